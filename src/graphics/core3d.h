// Three-dimensional pictures: the view, the projection of a box of data and its backing box.
#pragma once

#include <string_view>

#include "graphics/grafcore.h"
#include "graphics/view3d.h"

struct boundsrec;

namespace core3d {

/// How much larger than the data the display box of every picture is.
inline constexpr double display_scale = 1.1;

void reset_view(view3d& view);

/// Turns a script's VIEWPOINT into a distance and angles, unless the view is set already.
void validate_viewpoint(view3d& view, const boundsrec& box);

/// Puts the eye's position into `view.viewpoint`. `with_z` counts the box's height in its size.
void get_eyepoint(view3d& view, const boundsrec& box, bool with_z);

/// Sets up the frame's projection. The box is finished in place, and holds logarithms afterwards on
/// the axes of `log_mask` whose values are all positive. The caller then sets the world box with
/// `grafcore::scaledrawing(frame, frame.frame_box, true)`. A box without extent is an `exec_err`.
void plotmap3(drawframe& frame, boundsrec& box, view3d& view, int log_mask, bool equal_xy,
              bool equal_z, double scale = display_scale);

/// Draws the nine edges of the display box that lie behind the picture, and labels three of them
/// with the axis names and with the ranges given by `data`, `z_low` and `z_high`.
void backing_box(drawframe& frame, const dbox& data, double z_low, double z_high,
                 std::string_view x_label, std::string_view y_label, std::string_view z_label);

/// Draws the small cube with three arrows that shows a view in the rotation panel.
void showrotation(drawframe& frame, double distance, double polar, double azimuth);

}  // namespace core3d
