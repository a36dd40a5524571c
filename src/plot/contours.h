// Contour lines: where linearly interpolated values on a triangle mesh equal a level.
#pragma once

#include <vector>

#include "baselib/numeric/point.h"

class coremesh;

namespace plot {

/// The lines of one level: first those that start on the rim, then those that start on a material
/// interface, then the closed ones. A value equal to the level counts as above it. A line goes on
/// across an interface where the level also crosses the other side, and ends at a cell with a value
/// that is not finite.
std::vector<dpointvector> trace_contours(const coremesh& mesh, const dvector& values, double level);

}  // namespace plot
