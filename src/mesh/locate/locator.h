// The evaluation record at one point of one cell: coordinates, Jacobian, basis functions.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "baselib/containers/matrix1.h"
#include "baselib/containers/vector1.h"
#include "baselib/numeric/point.h"
#include "mesh/core/basisfun.h"
#include "mesh/locate/elements.h"

/// A locator is attached to an element record and placed at a point of the cell loaded there;
/// after another cell is loaded it must be placed again. It inherits J, G, `det` and
/// `measure_factor` at that point.
///
/// Basis values and local derivatives depend only on the local coordinates, and are kept until
/// those change. So a locator that stays on one quadrature point while cell after cell is loaded
/// evaluates its basis once; nobody else may write `values`, `local_derivs` or `weight_values`.
///
/// Derivative selectors are 0 none, 1 x, 2 y, 3 z.
class locator : public cell_map {
public:
    locator() = default;
    explicit locator(elements& record) { init(record); }

    /// Attaches the locator to a record and clears the side, the edge and the valid flags.
    void init(elements& record) {
        element = &record;
        side = edge = 0;
        clear_valid_flags();
    }

    // Placement. None of these fails for a point outside the cell.

    /// At a global point: directly in a straight cell, by Newton iteration in a curved one.
    void localize_gc(point3 p);
    void localize_gc2(point2 p) { localize_gc({p.x, p.y, 0}); }
    /// As `localize_gc`, but to round-off, for a value that is reported at the point: the
    /// coordinates in a straight triangle are not snapped near 0 and 1, and Newton iteration in a
    /// curved cell goes on until its steps stop shrinking. Meshing and assembly keep `localize_gc`,
    /// so that they do not change.
    void localize_exact(point3 p);
    /// At given local coordinates.
    void localize_ac(const local_coords& at);
    /// At a point whose local and global coordinates are both known.
    void localize_ag(const local_coords& at, point3 p);
    /// Computes the inherited map at `local`; the placements call it.
    void jacobian();
    /// Snaps a local coordinate to the single-precision grid near 1, so that 0 and 1 come out
    /// exact.
    static double limitsp(double x);

    // Basis functions.

    /// Fills `values` and `local_derivs`.
    void local_basis() {
        if (tabulated_basis_ != element->basis || tabulated_at_ != local) tabulate_basis();
        basis_valid = true;
    }
    /// Fills `dx`, `dy` and `dz`, as far as the cell has those axes.
    void local_basisx();
    /// Fills the `weight_` values for a second basis; their slopes follow on first request.
    void local_weight(basis_id weight_basis);
    /// The global derivatives along one axis (1 to the cell's dimension) of the second basis.
    const dvector& weight_slope(int axis) {
        if (!weight_gradient_valid_) weight_basisx();
        return axis == 1 ? weight_dx : axis == 2 ? weight_dy : weight_dz;
    }
    /// The values, first or second derivatives of the element basis.
    void basis(dvector& out, int d1, int d2);
    /// The derivatives along one axis of the functions whose local derivatives are given.
    void basis_deriv(dvector& out, int axis, const dmatrix& derivs) const;
    /// The second derivatives of the element basis. The curvature of the cell does not enter.
    void basis_second_deriv(dvector& out, int axis1, int axis2);
    [[noreturn]] static void trap_deriv(int d1, int d2, basis_id basis);

    // Interpolation of a vector indexed by mesh node. An axis that the cell lacks gives 0.

    double interpu(const dvector& u) {
        if (!basis_valid) local_basis();
        double sum = 0;
        for (int k = 1; k <= element->node_count; ++k) sum += values[k] * u[element->nodes[k]];
        return sum;
    }
    double interpux(const dvector& u) { return first_deriv(1, u); }
    double interpuy(const dvector& u) { return first_deriv(2, u); }
    double interpuz(const dvector& u) { return first_deriv(3, u); }
    double interpuxx(const dvector& u) { return second_deriv(1, 1, u); }
    double interpuxy(const dvector& u) { return second_deriv(1, 2, u); }
    double interpuxz(const dvector& u) { return second_deriv(1, 3, u); }
    double interpuyy(const dvector& u) { return second_deriv(2, 2, u); }
    double interpuyz(const dvector& u) { return second_deriv(2, 3, u); }
    double interpuzz(const dvector& u) { return second_deriv(3, 3, u); }
    /// The value or the derivative that the selectors name. Third derivatives are 0 below order
    /// 3; like the second, they take the cell's map as straight.
    double interpu_deriv(int d1, int d2, int d3, const dvector& u) {
        if ((d1 | d2 | d3) == 0) return interpu(u);
        if ((d2 | d3) == 0 && gradient_valid && d1 >= 1 && d1 <= element->dimension) {
            const double* slope = (d1 == 1 ? dx : d1 == 2 ? dy : dz).data();
            double sum = 0;
            for (int k = 0; k < element->node_count; ++k)
                sum += slope[k] * u[element->nodes[k + 1]];
            return sum;
        }
        return selected_deriv(d1, d2, d3, u);
    }
    /// All first derivatives at the cost of one.
    point3 interp_gradient(const dvector& u);
    /// Interpolates a vector indexed by position in the cell.
    double interpu_local(const dvector& v);
    point2 interpv(const dpointvector& field);
    point3 interpv(const dpoint3vector& field);

    // Normals, tangents and the cell's measure.

    /// Sets `normal` to the outward unit normal of `side`; false and zero when there is no side.
    bool unit_normal();
    /// Sets `tangent` from `side`, or from `edge` in three dimensions; false and zero without one.
    bool unit_tangent();
    /// These normalise the vector. A zero vector is stored only by `set_normal_xyz`.
    void set_normal(point3 v);
    void set_normal_xyz(double x, double y, double z);
    void set_tangent(point3 v);
    /// The length, area or volume of the loaded cell; areas are signed in a space of dimension 2.
    /// Moves the locator when the cell is curved.
    double cell_area(int space_dimension);
    /// Builds the rules that `cell_area` uses, which otherwise happens on first use.
    static void init_quadratures();

    elements* element = nullptr;  ///< not owned
    int side = 0;                 ///< 1 to 4, opposite that vertex (also for lines); 0 none
    int edge = 0;                 ///< 1 to 6 in a tetrahedron; 0 none
    int node_position = 0;        ///< set by `coremesh::localize_node`
    bool normal_valid = false;    ///< every placement clears the four flags
    bool tangent_valid = false;
    bool basis_valid = false;
    bool gradient_valid = false;
    point3 point{};
    local_coords local;
    point3 normal{};
    point3 tangent{};

    dvector values;        ///< the basis functions
    dvector dx, dy, dz;    ///< their global derivatives
    dmatrix local_derivs;  ///< (j, k): derivative of function k along local coordinate j

    int weight_count = 0;  ///< functions of the second basis
    dvector weight_values;

    // Written and read by the evaluator alone.
    double volume_weight = 0;   ///< rule weight × measure factor
    double surface_weight = 0;  ///< rule weight × side measure
    point3 weighted_normal{};   ///< surface weight × outward unit normal
    dvector upwind_values;
    dvector upwind_shift;          ///< upwind_values less the basis values
    locator* neighbour = nullptr;  ///< the same point seen from across the side; not owned

private:
    void clear_valid_flags() {
        normal_valid = tangent_valid = basis_valid = gradient_valid = false;
        weight_gradient_valid_ = false;
    }
    void tabulate_basis();
    void weight_basisx();
    void curved_jacobian(point3* image);
    void solve_straight();
    void solve_curved();
    /// One Newton step towards `point` from the present local coordinates; the size of the step.
    double newton_step();
    double first_deriv(int axis, const dvector& u);
    double second_deriv(int axis1, int axis2, const dvector& u);
    double third_deriv(int axis1, int axis2, int axis3, const dvector& u);
    double selected_deriv(int d1, int d2, int d3, const dvector& u);

    static constexpr auto nothing_tabulated = static_cast<basis_id>(basis_count);
    basis_id tabulated_basis_ = nothing_tabulated;
    local_coords tabulated_at_;
    bool second_tabulated_ = false;
    basis_id weight_basis_ = nothing_tabulated;
    local_coords weight_at_;
    dmatrix weight_derivs_;
    dvector weight_dx, weight_dy, weight_dz;
    bool weight_gradient_valid_ = false;
    dvector shape_values_;  ///< of a curved `xbasis` that differs from the element basis
    dmatrix shape_derivs_;
    std::array<dvector, 6> local_second_;  ///< 11, 12, 13, 22, 23, 33
    basisfun::third_derivatives local_third_;
    dvector second_;
};

/// Locators indexed from 1, which keep their addresses and their tabulated values across resizing.
class locvector {
public:
    int size() const { return size_; }
    void resize(int n) {
        while (static_cast<int>(locators_.size()) < n)
            locators_.push_back(std::make_unique<locator>());
        size_ = n;
    }
    locator& operator[](int i) { return *locators_[i - 1]; }
    const locator& operator[](int i) const { return *locators_[i - 1]; }

private:
    std::vector<std::unique_ptr<locator>> locators_;
    int size_ = 0;
};
