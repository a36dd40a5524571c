// Small drawing services shared by the renderers and the progress displays: a frame with axes,
// a triangle mesh, and the outline of a domain.
#pragma once

#include <string>

#include "baselib/numeric/box.h"

class coremesh;
class domain;
struct drawframe;

namespace plot {

/// The box with the same centre and `factor` times the size.
dbox expand_box(const dbox& box, double factor);

/// Selects the picture layer, maps `box` with a border around it and draws the axes.
/// `log_axes` holds `log_axis` bits.
void show_frame(drawframe& frame, const dbox& box, int log_axes, bool equal_scale,
                const std::string& x_title, const std::string& y_title);

/// Draws the active triangles of a mesh, filled or in outline, in the colours of their regions.
void draw_mesh(const coremesh& mesh, drawframe& frame, bool paint, int colour_count);

/// `draw_mesh` inside a frame with axes. Does nothing for a mesh without nodes.
void show_mesh(const coremesh& mesh, drawframe& frame, const dbox& box, const std::string& x_title,
               const std::string& y_title, bool paint, int colour_count);

/// Draws one live edge of a domain in a palette colour.
void show_segment(const domain& shape, drawframe& frame, int edge, int colour);

/// Draws the loops of every region into a frame that is already mapped: in black, or each in the
/// colour of its region.
void show_domain(const domain& shape, drawframe& frame, bool by_region);

/// Maps the frame to one region and draws its axes and edges.
void show_region(const domain& shape, drawframe& frame, int region);

}  // namespace plot
