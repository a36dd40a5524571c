// The evaluation context: where, when and with which solution trees are evaluated.
// The operations on it are in treeval.h (at a point) and cellint.h (over a cell).
#pragma once

#include <cstdint>
#include <memory>

#include "baselib/containers/vector1.h"
#include "expr/quadrature.h"

class elements;
class locator;
struct cell_quadrature;
struct constraintrec;
struct formularec;
struct pdedat;
struct evaluation_state;

/// Callers set `time`, `solution`, `udot` and, for point evaluation, `point` and `cell`; the cell
/// integrals set those two themselves. Trees of constants need none of them.
class evaluator {
public:
    /// Bits of `overflow_flags`.
    static constexpr std::uint8_t division_overflow = 1;
    static constexpr std::uint8_t negative_root = 2;

    evaluator();
    ~evaluator();
    evaluator(const evaluator&) = delete;
    evaluator& operator=(const evaluator&) = delete;

    /// Attaches the evaluator to a run, whose formula record must exist, at the run's time and
    /// solution, with no current point.
    void init(pdedat& root);

    /// Chooses the rules for cell and side integrals, by dimension and basis order (1 to 3).
    void set_rules(int dimension, int order);

    /// Makes a placed locator, and the cell record it is attached to, current.
    void move_to(locator& at, elements& in_cell) {
        point = &at;
        cell = &in_cell;
    }

    /// Only ever set here: a caller that wants to know clears it first.
    std::uint8_t overflow_flags = 0;
    bool stop_on_division_by_zero = false;

    pdedat* run = nullptr;
    formularec* formulas = nullptr;

    double time = 0;
    /// Per variable: the nodal values, or a global variable's one value.
    const dvector2* solution = nullptr;
    const dvector2* udot = nullptr;  ///< their time derivatives

    locator* point = nullptr;
    elements* cell = nullptr;  ///< its region chooses among the definitions of a parameter

    quadrature volume_rule;
    quadrature surface_rule;
    bool upwinding = false;  ///< whether the cell integrals use the upwinded weights
    /// Whether every term of a straight cell is integrated at the points, as those of a curved
    /// one are, rather than from the basis products where they can give it.
    bool points_only = false;
    dvector no_weights;  ///< zeros, for the upwind shift of a cell that is not upwinded

    /// While a constraint's row is evaluated: the constraint, whose integrals are differentiated.
    const constraintrec* constraint = nullptr;

    // The evaluator's own working state; these pointers are never null.
    std::unique_ptr<cell_quadrature> cell_points;  ///< see cell_quadrature.h
    std::unique_ptr<evaluation_state> state;       ///< see evaluation.h
};
