// The drawing layer: primitives that map world coordinates to pane units and record commands.
//
// Nothing is painted or clipped here. Colour, font, alignment and the current point are commands
// in the list, and hold until the next of their kind. Colours are palette indices.
#pragma once

#include <span>
#include <string_view>

#include "graphics/drawframe.h"

namespace grafcore {

// The frame and its pane. All but `clear_frame` do nothing on a frame without a window.
void select_layer(drawframe& frame, int layer);
void clear_frame(drawframe& frame);    ///< Empties all three layers.
void explode(const drawframe& frame);  ///< Shows the pane enlarged.
void redraw(const drawframe& frame);   ///< Repaints the pane and pumps events.

/// Sets the world box. With `equal_scales` a square box is widened to the right or upward until
/// a unit has the same length on both axes.
void scaledrawing(drawframe& frame, const dbox& box, bool equal_scales);
void scaledrawing_xy(drawframe& frame, double xmin, double ymin, double xmax, double ymax,
                     bool equal_scales);

/// World to pane units; the axes in `log_mask` take the logarithm first.
pane_point point_map(const drawframe& frame, point2 p);
pane_point point_map(const drawframe& frame, point2 p, int log_mask);

void setcolor(drawframe& frame, int color);
void settextcolor(drawframe& frame, int color);
void setclip(drawframe& frame, const dbox& box);
void fullclip(drawframe& frame);

void moveto(drawframe& frame, point2 p);
void moveto_xy(drawframe& frame, double x, double y);
void lineto(drawframe& frame, point2 p);
void lineto_xy(drawframe& frame, double x, double y);
void drawline(drawframe& frame, point2 from, point2 to);
void drawline_xy(drawframe& frame, double x1, double y1, double x2, double y2);
void drawline_log(drawframe& frame, point2 from, point2 to, int log_mask);
void drawrect(drawframe& frame, const dbox& box);
void fillrect(drawframe& frame, const dbox& box);

/// An open polyline; `drawpoly_part` takes `count` points from the 1-based index `first`.
void drawpoly(drawframe& frame, std::span<const point2> points);
void drawpoly(drawframe& frame, const dpointvector& points);
void drawpoly_part(drawframe& frame, const dpointvector& points, int first, int count);
void fillpoly(drawframe& frame, std::span<const point2> points);
void fillpoly(drawframe& frame, const dpointvector& points);

/// An arrow whose two head lines are `head` times as long as its shaft.
void arrow(drawframe& frame, point2 tail, point2 tip, double head);
void arrow_vec(drawframe& frame, point2 tail, double dx, double dy, double head);

/// An arc of the ellipse with radii `a` and `b` that begins at `start`, at the angle `start_angle`,
/// and turns through `sweep` (radians), as chords no longer than about `max_step`.
void tracearc(drawframe& frame, point2 start, double a, double b, double start_angle, double sweep,
              double max_step);

/// `size` counts text lines per pane height; `angle` is in degrees, counter-clockwise.
void textfont(drawframe& frame, int family, int size, int style, int angle);

/// Which point of a text lands on its position: (0, 0) the start of the baseline, (0.5, 1) the
/// middle of its top, (1, 0.5) the middle of its right end.
void textcenter(drawframe& frame, double horizontal, double vertical);

void printtext(drawframe& frame, point2 p, std::string_view text);
void printtext_xy(drawframe& frame, double x, double y, std::string_view text);
void printtext_here(drawframe& frame, std::string_view text);

// Points in space, seen through the projection of `core3d::plotmap3`. No logarithms are taken.
point2 project(const drawframe& frame, point3 p);  ///< To world coordinates.
pane_point threed_map(const drawframe& frame, point3 p);
void moveto3(drawframe& frame, point3 p);
void lineto3(drawframe& frame, point3 p);
void drawline3(drawframe& frame, point3 from, point3 to);
void drawline3_z(drawframe& frame, point2 from, point2 to, double z);
void drawpoly3(drawframe& frame, std::span<const point3> points);
void drawpoly3(drawframe& frame, const dpoint3vector& points);
void printtext3(drawframe& frame, point3 p, std::string_view text);

}  // namespace grafcore

namespace plotcore {

/// The palette index of band `i` of `n`, by the frame's style; white when `i` is out of range.
int tablecolor(const drawframe& frame, int i, int n);

/// Makes that colour the drawing colour and the text colour.
void set_tablecolor(drawframe& frame, int i, int n);

}  // namespace plotcore
