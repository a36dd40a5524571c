// Curves that carry a tag, written in a gap near their middle.
//
// The frame must be mapped, and the caller sets the drawing and text colours. `placed` holds the
// centres of the plot's earlier tags, which a new tag avoids and joins. A curve that is too short
// or too crowded goes without its tag. Points without finite plot coordinates break the curve.
#pragma once

#include <string_view>

#include "baselib/numeric/point.h"
#include "plot/plotmesh.h"

struct drawframe;

namespace plotcore {

/// The points (xs[i], ys[i]) in the plot coordinates of the mapped frame: natural logarithms on a
/// logarithmic axis. Lists of different lengths are an internal error.
dpointvector map_data(const drawframe& frame, const dvector& xs, const dvector& ys);

/// The same for a list of points.
dpointvector map_data_1(const drawframe& frame, const dpointvector& points);

void draw_tagged(drawframe& frame, const dpointvector& points, dpointvector& placed,
                 std::string_view tag);

/// With `flags`, one per point, the curve is drawn in pieces that are tagged one by one.
void draw_tagged(drawframe& frame, const dvector& xs, const dvector& ys, dpointvector& placed,
                 std::string_view tag, const vector1<point_flag>& flags = {});

}  // namespace plotcore
