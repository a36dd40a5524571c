// The small Newton systems by which single nodes are placed.
#pragma once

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
        const point3 first = cross(row2, row3);
        return (right.x * first + right.y * cross(row3, row1) + right.z * cross(row1, row2)) /
               dot(row1, first);
    }
};
