// Linear algebra on small dense matrices.
#pragma once

#include <optional>

#include "baselib/containers/matrix1.h"
#include "baselib/numeric/point.h"

namespace dense {

/// Solves the system with the given rows by Cramer's rule; nothing when the determinant is 0.
inline std::optional<point3> cramer3(point3 row1, point3 row2, point3 row3, point3 b) {
    const point3 first = cross(row2, row3);
    const double determinant = dot(row1, first);
    if (determinant == 0) return std::nullopt;
    return (first * b.x + cross(row3, row1) * b.y + cross(row1, row2) * b.z) / determinant;
}

/// Replaces A by (A + Aᵀ)/2.
void symmetrize(dmatrix& a);

/// Solves A·x = b; false when A is singular to working precision.
bool lu_solve(const dmatrix& a, dvector& x, const dvector& b);

/// Replaces A by its inverse; false, with no change, when it is singular to working precision.
bool invert(dmatrix& a);

/// The largest magnitude of an eigenvalue, by power iteration to a relative change of `tolerance`.
/// Allocates nothing for the matrices of cells.
double big_eigen(const dmatrix& a, double tolerance);

/// The symmetric problem A·z = λ·B·z. The eigenvectors are the columns of `vectors`. False when B
/// is not positive definite.
bool gen_eig(dmatrix& vectors, dvector& values, const dmatrix& a, const dmatrix& b);

}  // namespace dense

namespace eispack {

/// Eigenvalue k is (real[k] + i·imaginary[k]) / denominator[k]. Column k of `vectors` is its
/// eigenvector; for a complex pair, the two columns are the real and the imaginary part.
struct eigensystem {
    dvector real, imaginary, denominator;
    dmatrix vectors;
};

/// The real problem A·z = λ·B·z by the QZ method; nothing when that fails.
std::optional<eigensystem> rgg(const dmatrix& a, const dmatrix& b);

}  // namespace eispack
