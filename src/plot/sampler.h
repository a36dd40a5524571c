// Evaluation of a request's formulas at points of the computational mesh.
#pragma once

#include "expr/evaluator.h"
#include "expr/tree.h"
#include "mesh/locate/elements.h"
#include "mesh/locate/locator.h"

struct pdedat;

/// Has an evaluator, a cell record and a locator of its own: a pane can be turned and drawn again
/// while the solver, waiting in the event pump, is in the middle of a cell.
class plot_sampler {
public:
    /// Reads the run's current solution at its current time.
    explicit plot_sampler(pdedat& run);

    /// Goes to a point of a computational cell. The exact form locates to round-off, for values
    /// that are reported at the point itself rather than drawn.
    void move_to(int cell, point3 p);
    void move_exactly_to(int cell, point3 p);

    /// Goes to a point anywhere; false when no cell holds it within the tolerance.
    bool find(point3 p, double tolerance);

    /// The value here of the formula for the region of the current cell.
    double value(const treevector& by_region);
    point3 vector_value(const treevector& by_region);

    /// The value of a formula that does not depend on position.
    double constant(tree_ref formula);
    double constant(const treevector& by_region);

    /// The coordinates of a point expression, in the run's dimension.
    point3 point(tree_ref formula);

    evaluator context;
    elements cell;
    locator at{cell};

private:
    pdedat& run_;
};
