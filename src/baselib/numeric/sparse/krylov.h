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
    /// A use of the preconditioner costs many passes over a vector, as one with factors does:
    /// GMRES then keeps each vector that it gave, and sums its correction from them rather than
    /// use it once more on the sum of the basis.
    bool costly_inverse = false;
};

/// For a matrix that is definite once its rows have their signs. False on meeting non-positive
/// curvature, which proves that it is not.
bool conjugate_gradients(const iteration& run, dvector& d, dvector r);

/// Ends early on a breakdown.
void bicgstab(const iteration& run, dvector& d, dvector r);

/// One cycle of GMRES; the caller restarts. A step is a use of the preconditioner, and without
/// `costly_inverse` one more use makes the correction.
void gmres(const iteration& run, dvector& d, dvector r);

}  // namespace sparsecg
