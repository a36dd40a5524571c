// The small Newton systems by which single nodes are placed.
#pragma once

#include <limits>

#include "baselib/numeric/dense.h"
#include "baselib/numeric/point.h"

/// A symmetric 3×3 matrix, built as a sum of terms w·n·nᵀ.
struct symmetric3 {
    point3 row1, row2, row3;

    void add(double weight, point3 n) {
        row1 += weight * n.x * n;
        row2 += weight * n.y * n;
        row3 += weight * n.z * n;
    }
    /// By Cramer's rule; not finite when the matrix is singular.
    point3 solve(point3 right) const {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        return dense::cramer3(row1, row2, row3, right).value_or(point3{nan, nan, nan});
    }
};
