// Linear interpolation in single-precision tables of one to three coordinates.
#pragma once

#include <array>
#include <vector>

#include "baselib/containers/vector1.h"
#include "baselib/numeric/point.h"

/// Values on a rectangular grid. Each axis has at least two points, in ascending or descending
/// order. Beyond the ends of an axis the table keeps the value it has there.
struct slintab {
    int dimension = 0;
    bool simplex = false;  ///< linear on the simplices of each box instead of multilinear
    std::array<svector, 3> axes;
    std::vector<float> data;  ///< the first coordinate varies fastest

    double linterp(point3 at) const;
    /// The derivative along coordinate `direction`, 1 to 3.
    double linderiv(point3 at, int direction) const;
};
