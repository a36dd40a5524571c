// The renderers: each draws one kind of request from values on its plot mesh.
//
// The picture goes to the frame's plot layer and its legend to the side layer. The frame is bound
// to the style of the request's class; the request's `plot_box` and `range` are set.
#pragma once

#include <string>

#include "baselib/numeric/box.h"
#include "graphics/drawframe.h"
#include "plot/legend.h"
#include "plot/plotrec.h"

class output_file;

namespace plot {

/// Unless the request's range is fixed, widens the bounds of `range` to the data and to a least
/// width, and lifts the lower one to LOGLIMIT decades below the upper on a logarithmic value axis.
/// Returns the number of levels that suits the range, given the number asked for.
int ranger(const plotrec& request, plotrange& range, int level_count);

/// Returns `log_axes` without the axes whose `minimum` is not positive, warning of each.
int check_logs(int log_axes, point3 minimum);

/// The direction of a view for its legend: the eye's x and y, and its elevation in degrees.
std::string view_string(const view3d& view);

/// Draws the marked sides of a triangle plot mesh.
void show_boundary(const plotbase& base, drawframe& frame);

/// Level lines or colour bands. The points of the lines also go to `trace`, unless that is null.
void contour_plot(plotrec& request, drawframe& frame, const dvector& values, output_file* trace);

/// The untagged lines of a second set of values, over the last `contour_plot`.
void add_contour_plot(plotrec& request, drawframe& frame, plotrange range, const dvector& values);

void surface_plot(plotrec& request, drawframe& frame, const dvector& values);

void vector_plot(plotrec& request, drawframe& frame, const dpointvector& field);

/// The cells of the plot mesh, with its nodes moved to the given coordinates.
void grid_plot(plotrec& request, drawframe& frame, const dvector& xs, const dvector& ys);

/// Curves along the request's path, beside a map of that path.
void elevation(plotrec& request, drawframe& frame, const dvector2& curves);

/// Maps the request's plot box with a margin, draws its axes, and draws the curves over `xs` in
/// the first of `colour_count` table colours. Curve k is tagged by `prefix` and its letter.
void line_plot(plotrec& request, drawframe& frame, const dvector& xs, const dvector2& curves,
               const std::string& x_title, const std::string& prefix, int colour_count);

/// Draws further curves on the frame that `line_plot` mapped, in the table colours after
/// `colour_offset`. Their tags keep clear of those already placed.
void add_line_plot(plotrec& request, drawframe& frame, const dvector& xs, const dvector2& curves,
                   const std::string& prefix, int colour_offset, int colour_count);

/// Draws the outline of the run's domain into the side layer, which stays mapped to it.
void sketch_domain(const pdedat& run, drawframe& frame);

/// Maps the current layer so that one unit is one line of title-sized text, and returns the number
/// of lines.
int start_text_block(drawframe& frame);

}  // namespace plot
