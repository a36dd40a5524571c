// Krylov iterations. Each improves a correction d, from zero, towards A·d = r.
#pragma once

#include <functional>

#include "baselib/numeric/sparse/preconditioner.h"

namespace sparsecg {

struct iteration {
    const equilibrated& a;
    preconditioner& inverse;
    double target;  ///< for the norm of the recurred residual, which may drift from the true one
    /// Asked before each step; a step is one product and one use of the preconditioner.
    std::function<bool()> may_step;
};

/// For a matrix that is definite once its rows have their signs. False on meeting non-positive
/// curvature, which proves that it is not.
bool conjugate_gradients(const iteration& run, dvector& d, dvector r);

/// Ends early on a breakdown.
void bicgstab(const iteration& run, dvector& d, dvector r);

/// One cycle of GMRES; the caller restarts.
void gmres(const iteration& run, dvector& d, dvector r);

}  // namespace sparsecg
