// Integrals over one cell and its sides: plain integrals, Galerkin vectors and element Jacobians.
//
// For each cell: load it into a cell record, call `volume_weights` (and `surface_weights` for
// boundary terms, `upwind_weights` for an upwinded equation), then any of the integrals. Results
// are sized here; reuse them from cell to cell and nothing is allocated. A null tree gives zeros.
//
// A Galerkin tree is a sum of `integral` (on sides: `bintegral`) terms. The tag of an `integral`
// names the derivative of the weight function that multiplies its body; that of a `bintegral` the
// component of the outward normal. Rows of Jacobians are weight functions, columns nodal unknowns.
#pragma once

#include <array>
#include <memory>
#include <utility>

#include "baselib/containers/matrix1.h"
#include "expr/evaluator.h"
#include "expr/tree.h"
#include "mesh/core/basis.h"

class locvector;

namespace treeval {

/// Makes the cell current, places its volume points, sums their weights into the cell record's
/// measure and switches upwinding off. The weight functions are the cell's own basis, or the one
/// given.
void volume_weights(evaluator& ev, elements& cell);
void volume_weights(evaluator& ev, elements& cell, basis_id weight_basis);

/// As `volume_weights`, but a straight cell's points are placed only when an integral first asks
/// for them: an element block or vector that its basis products give reads none.
void volume_weights_when_asked(evaluator& ev, elements& cell);
/// As `volume_weights` with the weight functions given, but a straight cell's points are placed
/// only when an integral asks for them: a Galerkin vector whose terms the reference cell gives,
/// at every point as placed points would, needs none.
void deferred_volume_weights(evaluator& ev, elements& cell, basis_id weight_basis);

/// While it lives, each tree of one kind that the evaluator reads is read once, not at every
/// cell: the innermost that lives stands in its slot of the evaluator's cell points, and its
/// readings are of a type known only where they are made.
class tree_memory {
public:
    tree_memory(const tree_memory&) = delete;
    tree_memory& operator=(const tree_memory&) = delete;

    [[nodiscard]] void* readings() const { return readings_.get(); }

protected:
    tree_memory(tree_memory*& slot, std::shared_ptr<void> readings)
        : slot_{slot}, readings_{std::move(readings)}, outer_{slot} {
        slot = this;
    }
    ~tree_memory() { slot_ = outer_; }

private:
    tree_memory*& slot_;
    std::shared_ptr<void> readings_;
    tree_memory* outer_;
};

/// Each Galerkin tree that the evaluator takes from the basis products is read once: for a loop
/// over many cells of one dimension in which neither the trees nor the evaluator's solution and
/// rates change.
class galerkin_memory : public tree_memory {
public:
    explicit galerkin_memory(evaluator& ev);
};

/// Each Jacobian tree that the evaluator integrates is read once, not for every block of every
/// cell: for a loop over cells in which the trees do not change.
class jacobian_memory : public tree_memory {
public:
    explicit jacobian_memory(evaluator& ev);
};

/// Makes the cell current again with the volume points that `volume_weights` placed for it, as
/// the same call would, provided that no other cell and no other weight functions were placed
/// since; otherwise places them.
void reuse_volume_weights(evaluator& ev, elements& cell);

/// Makes the cell current and prepares the points of its sides, which are placed on first use.
/// Side s lies opposite vertex s. The ends of a line have no points: integrals over them are 0.
void surface_weights(evaluator& ev, elements& cell);

/// The placed points of the current cell, and of one of its sides; each holds its own weight.
locvector& volume_points(evaluator& ev);
locvector& side_points(evaluator& ev, int side);

/// Pairs the points of a side with those at the same places on the facing side of another
/// evaluator's cell, both ways, so that JUMP can be evaluated. Lasts until `surface_weights`.
void link_sides(evaluator& ev, int side, evaluator& partner, int partner_side);

/// Adds streamline upwinding, times `factor`, to the weight functions of the current cell. A null
/// velocity switches it off.
void upwind_weights(evaluator& ev, tree_ref diffusivity, tree_ref velocity, double factor);

double vol_integrate(evaluator& ev, tree_ref root);
double surf_integrate(evaluator& ev, tree_ref root, int side);

/// The integrals of the value and of its square over the cell.
void square_integrate(evaluator& ev, double& sum, double& sum_of_squares, tree_ref root);

void vol_galerkin(evaluator& ev, dvector& result, tree_ref root);
void surf_galerkin(evaluator& ev, dvector& result, tree_ref root, int side);

/// The Galerkin vector of a plain expression: its integral against each weight function.
void vol_moments(evaluator& ev, dvector& result, tree_ref expression);

void vol_jacobian(evaluator& ev, dmatrix& result, tree_ref root);

/// A tree without basis leaves (the derivative by a global variable) fills column 1 only.
void surf_jacobian(evaluator& ev, dmatrix& result, tree_ref root, int side);

/// The one column of the derivative by a global variable.
void scalar_jacobian(evaluator& ev, dmatrix& result, tree_ref root);

/// The cell's part of the row of a constraint or global equation: one value per node, or a single
/// value when the tree does not reach this cell's unknowns. Needs `volume_weights` only.
void constraint_jacobian(evaluator& ev, dvector& result, tree_ref root,
                         const constraintrec& record);

/// The derivatives of a Galerkin vector by the x, y and z of the nodes; null blocks are skipped.
void motion_jacobian(evaluator& ev, const std::array<dmatrix*, 3>& blocks, tree_ref root);

}  // namespace treeval
