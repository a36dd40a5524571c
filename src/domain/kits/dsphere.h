// Solid angles.
#pragma once

#include "baselib/numeric/point.h"

namespace dsphere {

/// The solid angle of the triangle a, b, c seen from `p`, as a fraction of the sphere in [0, 0.5).
/// It is 0 when two corners lie in nearly the same or in nearly opposite directions.
double spharea(point3 p, point3 a, point3 b, point3 c);

}  // namespace dsphere
