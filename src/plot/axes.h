// Mapping a box of data onto a drawing frame, and drawing its axes.
//
// Plot coordinates are natural logarithms on a logarithmic axis and user values otherwise.
#pragma once

#include <string>
#include <string_view>

#include "graphics/drawframe.h"

namespace plotcore {

/// Maps `box`, whose corners may come in any order, leaving margins for titles and labels. An axis
/// of `log_axes` that reaches down to 0 stays linear, after a warning. An empty side is widened.
void plotmap(drawframe& frame, const dbox& box, int log_axes, bool equal_scale);

/// `plotmap` of the box with a border of 5% on every side. Returns the plot coordinate of that
/// border's lower edge.
double border_map(drawframe& frame, const dbox& box, int log_axes, bool equal_scale);

/// The plot coordinates of a point, or a box, of a mapped frame.
point2 plot_coordinates(const drawframe& frame, point2 p);
dbox plot_coordinates(const drawframe& frame, const dbox& box);

/// Outlines the mapped box and draws the titles, ticks and labels of both axes.
void draw_axes(drawframe& frame, std::string_view x_title, std::string_view y_title);

/// Selects the style's font, upright or turned, at a size in lines per pane height.
void set_font(drawframe& frame, int size, int angle = 0);

/// A number as short as it can be written with so many significant digits.
std::string short_number(double value, int digits);

}  // namespace plotcore
