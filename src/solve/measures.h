// Error measures: the numbers that drive regridding and end the solvers' iterations.
//
// A residual becomes an error of the solution through the error factors: per cell, the matrix of
// the Frobenius norms of its Jacobian blocks, the time blocks of a time run weighed by the inverse
// of its range of time. Every error is relative to its variable's range.
#pragma once

#include "baselib/containers/matrix1.h"
#include "baselib/containers/vector1.h"

class compmesh;
class mesh_cursor;
struct pdedat;

namespace measures {

/// Fills each variable's magnitude, extremes and range. A time-dependent variable that is zero
/// throughout and has no threshold is a script error.
void get_range(pdedat& run, const dvector2& solution);

// The assembly records the error factors as it forms the blocks.

double sum_of_squares(const dmatrix& block);
/// Sets one factor from the sums of squares of a space block and a time block.
void set_error_factor(pdedat& run, int cell, int equation, int variable, double space_squares,
                      double time_squares);
/// Sets the factors of one equation in the cursor's cell, forming its blocks in `block`.
void measure_equation(pdedat& run, mesh_cursor& cursor, int equation, dmatrix& block);

/// Fills the mesh's MEASURE from the residuals against bubble functions, and returns its p-mean.
/// `factor` multiplies the sources (an eigenvalue); `accumulate` adds in quadrature to MEASURE.
double measure_zgalerkin(pdedat& run, const dvector2& solution, double factor, bool accumulate);
double max_measure(const compmesh& mesh);

/// The RMS over the variables of the relative change that the residual asks for, node by node.
double res_norm(pdedat& run);

/// Raises MEASURE to each RESOLVE item's misfit with its own fit; returns the largest misfit.
double resolve(pdedat& run, double time);
/// Raises MEASURE in the cells that a FRONT crosses; returns the RMS of what was added.
double map_fronts(pdedat& run);

/// Measures the run's solution in all these ways, into its `errors`.
void measure_solution(pdedat& run);

}  // namespace measures
