// The matrices of the discrete system: their assembly, scaling and preconditioning.
#pragma once

#include "baselib/containers/vector1.h"
#include "baselib/numeric/sparsecg.h"

class sparsemx;
struct pdedat;
namespace operate {
class residual_alongside;
}

namespace coupling {

/// Assembles and scales `space_matrix` and, in a time-dependent run, `time_matrix` at a solution,
/// and renews the error factors. loading::map_matrix must have laid out the grid. A residual made
/// at the same solution and time is integrated cell by cell on the way; its caller finishes it.
void build_matrix(pdedat& run, const dvector2& solution, double time,
                  operate::residual_alongside* residual = nullptr);

/// Fills `row_scale` and `variable_scale` by the two digits of SCALING.
void scale_factors(pdedat& run);
void scale_matrix(pdedat& run);
void unscale_matrix(pdedat& run);
/// Scales the matrices and the residual anew, for the ranges of the current solution.
void rescale_matrix(pdedat& run);

/// Turns to a method for unsymmetric systems unless the matrix is symmetric.
void symmetry_check(pdedat& run, const sparsemx& matrix);
void build_precon(pdedat& run, const sparsemx& matrix);

/// What the sparse solver is told about a system of `variables` blocks on the run's mesh.
sparsecg::settings mesh_solver_settings(pdedat& run, int variables);
/// The same for the run's own system, with its method and preconditioner.
sparsecg::settings solver_settings(pdedat& run);

}  // namespace coupling

namespace operate {

/// Chooses the method and the preconditioner from the selectors.
void set_method(pdedat& run);
/// Finds for each nodal equation the sign that makes its diagonal block positive: from its time
/// coefficient, else its diffusivity, else the direction of its convection.
void equation_signs(pdedat& run, const dvector2& solution, double time);

}  // namespace operate
