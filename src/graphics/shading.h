// Filled triangles and patches. All points are world points of the frame, already projected.
#pragma once

#include <array>

#include "baselib/containers/vector1.h"
#include "graphics/grafcore.h"

namespace core3d {

/// Fills a triangle with linearly varying values band by band: the part between `levels[k]` and
/// `levels[k + 1]` (ascending) takes table colour k. What lies above the top level stays unfilled;
/// what lies below the first takes the colour of band 1, or stays unfilled with `no_floor`.
void paint(drawframe& frame, point2 p1, point2 p2, point2 p3, double f1, double f2, double f3,
           const dvector& levels, bool no_floor);

/// A filled and outlined triangle: straight, quadratic or cubic, with its points in boundary order.
void patch(drawframe& frame, point2 p1, point2 p2, point2 p3, int fill_color, int edge_color);
void patch6(drawframe& frame, const std::array<point2, 6>& points, int fill_color, int edge_color);
void patch9(drawframe& frame, const std::array<point2, 9>& points, int fill_color, int edge_color);

/// Bits of the mask of `patch_edges`.
inline constexpr int edge_12 = 1, edge_31 = 2, edge_23 = 4;

/// A filled triangle of which only the edges in `edge_mask` are outlined.
void patch_edges(drawframe& frame, point2 p1, point2 p2, point2 p3, int fill_color, int edge_color,
                 int edge_mask);

}  // namespace core3d
