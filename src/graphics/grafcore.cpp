/*
 * Turns drawing calls in world coordinates into commands on the frame's current list. A call maps
 * its points with the frame's origin and extent and appends the result to `frame.list`; points in
 * space are first projected to world coordinates and then take the same path. `select_layer` comes
 * first, because it sets the list and the layer whose aspect `scaledrawing` asks for, and
 * `scaledrawing` must come before any point is mapped. Recorded points are already in pane units,
 * so a later change of scale leaves them as they are. The colour functions at the end turn a band
 * number into a palette index by the frame's style.
 */
#include "graphics/grafcore.h"

#include <algorithm>
#include <cmath>

#include "graphics/plotpanel.h"

namespace grafcore {
namespace {

template <class Point>
std::span<const Point> as_span(const vector1<Point>& points) {
    // A view without a copy, valid only while the vector keeps its storage. Its indices start at
    // 0, whatever the vector's own start at.
    return {points.begin(), points.end()};
}

pane_box box_map(const drawframe& frame, const dbox& box) {
    return {point_map(frame, box.min), point_map(frame, box.max)};
}

// `frame.pane_points` is a scratch buffer that is emptied and refilled on each call, so its memory
// is reused. Nothing may rely on its content afterwards, as the list holds its own copy.
void record_points(drawframe& frame, std::span<const point2> points, draw_op op) {
    frame.pane_points.clear();
    for (const point2 p : points) frame.pane_points.push_back(point_map(frame, p));
    frame.list->polycmd(frame.pane_points, op);
}

}  // namespace

// List and layer number change together: the primitives record through `frame.list`, while
// `scaledrawing` looks up the aspect by `frame.layer`.
void select_layer(drawframe& frame, int layer) {
    if (!frame.window) return;
    frame.list = &frame.window->plotlayer(layer);
    frame.layer = layer;
}

void clear_frame(drawframe& frame) {
    if (frame.window)
        frame.window->clear();
    else if (frame.list)
        frame.list->clear();
}

void explode(const drawframe& frame) {
    if (frame.window) current_panel().explode(frame.window->pane);
}

void redraw(const drawframe& frame) {
    if (frame.window) current_panel().redraw(frame.window->pane);
}

void scaledrawing(drawframe& frame, const dbox& box, bool equal_scales) {
    frame.origin = box.min;
    frame.extent = box.max - box.min;
    if (!equal_scales) return;
    // The extent is stretched by the aspect, not computed from both sides, so the scales come out
    // equal only for a square box. For an aspect of 2, a box from 0 to 1 gets an x extent of 2 and
    // fills the left half of the pane; for 0.5 the y extent doubles instead. The origin stays put.
    const double aspect = plotpane::getwindowaspect(frame.window, frame.layer);
    if (aspect > 1)
        frame.extent.x *= aspect;
    else
        frame.extent.y /= aspect;
}

void scaledrawing_xy(drawframe& frame, double xmin, double ymin, double xmax, double ymax,
                     bool equal_scales) {
    scaledrawing(frame, {{xmin, ymin}, {xmax, ymax}}, equal_scales);
}

// With origin 2 and extent 4, x = 3 becomes 0.25. Points outside the world box give values below 0
// or above 1, which are recorded as they are and cut at replay. Both extents must be nonzero, or
// the division gives infinity or NaN.
pane_point point_map(const drawframe& frame, point2 p) {
    return {static_cast<float>((p.x - frame.origin.x) / frame.extent.x),
            static_cast<float>((p.y - frame.origin.y) / frame.extent.y)};
}

// Only the point takes the natural logarithm. The origin and extent of a logarithmic axis must
// therefore already be logarithms, and coordinates on it must be positive.
pane_point point_map(const drawframe& frame, point2 p, int log_mask) {
    if (log_mask & log_axis::x) p.x = std::log(p.x);
    if (log_mask & log_axis::y) p.y = std::log(p.y);
    return point_map(frame, p);
}

// The list's default arguments apply here, so choosing a colour also sets the pen width back to 1
// and the style to 0.
void setcolor(drawframe& frame, int color) { frame.list->setcolor(color); }

void settextcolor(drawframe& frame, int color) { frame.list->settextcolor(color); }

// The box is mapped with the scale in force now. The clip then holds for later commands of the
// list until another clip or `fullclip`.
void setclip(drawframe& frame, const dbox& box) { frame.list->setclip(box_map(frame, box)); }

void fullclip(drawframe& frame) { frame.list->fullclip(); }

void moveto(drawframe& frame, point2 p) { frame.list->moveto(point_map(frame, p)); }

void moveto_xy(drawframe& frame, double x, double y) { moveto(frame, {x, y}); }

void lineto(drawframe& frame, point2 p) { frame.list->lineto(point_map(frame, p)); }

void lineto_xy(drawframe& frame, double x, double y) { lineto(frame, {x, y}); }

// On replay the current point moves to the end of the line, so a following `lineto` continues from
// `to`.
void drawline(drawframe& frame, point2 from, point2 to) {
    frame.list->drawline(point_map(frame, from), point_map(frame, to));
}

void drawline_xy(drawframe& frame, double x1, double y1, double x2, double y2) {
    drawline(frame, {x1, y1}, {x2, y2});
}

void drawline_log(drawframe& frame, point2 from, point2 to, int log_mask) {
    frame.list->drawline(point_map(frame, from, log_mask), point_map(frame, to, log_mask));
}

void drawrect(drawframe& frame, const dbox& box) {
    frame.list->boxcmd(box_map(frame, box), draw_op::rect);
}

void fillrect(drawframe& frame, const dbox& box) {
    frame.list->boxcmd(box_map(frame, box), draw_op::fill_rect);
}

void drawpoly(drawframe& frame, std::span<const point2> points) {
    record_points(frame, points, draw_op::polyline);
}

void drawpoly(drawframe& frame, const dpointvector& points) { drawpoly(frame, as_span(points)); }

// `first` counts from 1 and the span from 0: first = 3 and count = 2 take the elements 2 and 3,
// the third and fourth points. A count of zero or less records nothing; otherwise the range must
// lie within the vector.
void drawpoly_part(drawframe& frame, const dpointvector& points, int first, int count) {
    if (count > 0) drawpoly(frame, as_span(points).subspan(first - 1, count));
}

void fillpoly(drawframe& frame, std::span<const point2> points) {
    record_points(frame, points, draw_op::fill_polygon);
}

void fillpoly(drawframe& frame, const dpointvector& points) { fillpoly(frame, as_span(points)); }

void arrow(drawframe& frame, point2 tail, point2 tip, double head) {
    // The head lines make about 19.5 degrees with the shaft.
    constexpr float along = 0.943f, across = 0.333f;
    // The head is built from the mapped points, so its shape does not depend on the world scales.
    // For a shaft from (0, 0) to (0.5, 0) and head = 0.2, dx is 0.1 and the head lines run from
    // the tip to (0.4057, -0.0333) and (0.4057, 0.0333).
    const pane_point from = point_map(frame, tail);
    const pane_point to = point_map(frame, tip);
    frame.list->drawline(from, to);
    const float dx = (to.x - from.x) * static_cast<float>(head);
    const float dy = (to.y - from.y) * static_cast<float>(head);
    for (const float side : {across, -across})
        frame.list->drawline(to,
                             {to.x - (along * dx - side * dy), to.y - (along * dy + side * dx)});
}

void arrow_vec(drawframe& frame, point2 tail, double dx, double dy, double head) {
    arrow(frame, tail, tail + point2{dx, dy}, head);
}

// Follows the curve by its tangent, so the centre is never needed. Each chord is recorded as a
// line of its own, and the sign of `sweep` gives the direction.
void tracearc(drawframe& frame, point2 start, double a, double b, double start_angle, double sweep,
              double max_step) {
    constexpr double ten_degrees = 0.17453;
    constexpr double most_chords = 32767;
    const double radius = std::min(std::abs(a), std::abs(b));
    // Written as a negated comparison so that a NaN radius returns as well.
    if (sweep == 0 || !(radius > 0)) return;
    // The finest of three limits wins: a fifth of the sweep, ten degrees, or the angle that spans
    // `max_step` on the smaller radius. A quarter circle of radius 1 with max_step = 1 gets
    // 0.17453, hence 9 chords.
    const double step_angle = std::min({std::abs(sweep) / 5, ten_degrees, max_step / radius});
    // The cap is applied before the conversion, so even an infinite quotient, from a `max_step` of
    // 0, fits an int.
    const int chords = static_cast<int>(std::min(most_chords, std::abs(sweep / step_angle)));
    if (chords == 0) return;

    const double step = sweep / chords;
    point2 from = start;
    for (int k = 0; k < chords; ++k) {
        // The direction is taken at the middle of the chord, not at its start. Errors then cancel
        // over a full turn, and a closed ellipse ends where it began, up to rounding.
        const double middle = start_angle + (k + 0.5) * step;
        const point2 to = from + point2{-a * step * std::sin(middle), b * step * std::cos(middle)};
        drawline(frame, from, to);
        from = to;
    }
}

// The font word has 12 bits for an angle and no sign, so -90 is recorded as 270. One turn is added
// at most: angles must not lie below -360.
void textfont(drawframe& frame, int family, int size, int style, int angle) {
    frame.list->textfont(family, size, style, angle < 0 ? angle + 360 : angle);
}

void textcenter(drawframe& frame, double horizontal, double vertical) {
    frame.list->textcenter(static_cast<float>(horizontal), static_cast<float>(vertical));
}

// A text command carries no position, so the move must come right before it. The current point
// stays changed for whatever is recorded next.
void printtext(drawframe& frame, point2 p, std::string_view text) {
    moveto(frame, p);
    printtext_here(frame, text);
}

void printtext_xy(drawframe& frame, double x, double y, std::string_view text) {
    printtext(frame, {x, y}, text);
}

void printtext_here(drawframe& frame, std::string_view text) { frame.list->text(text); }

point2 project(const drawframe& frame, point3 p) {
    point2 seen;
    frame.rotation.project(seen, p);
    return seen;
}

pane_point threed_map(const drawframe& frame, point3 p) {
    return point_map(frame, project(frame, p));
}

void moveto3(drawframe& frame, point3 p) { frame.list->moveto(threed_map(frame, p)); }

void lineto3(drawframe& frame, point3 p) { frame.list->lineto(threed_map(frame, p)); }

void drawline3(drawframe& frame, point3 from, point3 to) {
    frame.list->drawline(threed_map(frame, from), threed_map(frame, to));
}

void drawline3_z(drawframe& frame, point2 from, point2 to, double z) {
    drawline3(frame, {from.x, from.y, z}, {to.x, to.y, z});
}

// Recorded as a move and lines, not as one polyline command, so the current point ends at the last
// vertex. A single point gives just the move.
void drawpoly3(drawframe& frame, std::span<const point3> points) {
    if (points.empty()) return;
    moveto3(frame, points.front());
    for (const point3& p : points.subspan(1)) lineto3(frame, p);
}

void drawpoly3(drawframe& frame, const dpoint3vector& points) { drawpoly3(frame, as_span(points)); }

void printtext3(drawframe& frame, point3 p, std::string_view text) {
    printtext(frame, project(frame, p), text);
}

}  // namespace grafcore

namespace plotcore {
namespace {

/// Spreads n bands evenly over the colours; more bands than colours wrap round.
int color_step(int i, int n, int colors) {
    // Without bands the middle colour serves. Without colours the result is 0, which `tablecolor`
    // turns into white. Both cases would otherwise divide by zero.
    if (n == 0 || colors == 0) return colors / 2;
    const double per_band = static_cast<double>(colors) / n;
    // With 64 colours and 128 bands, band 65 gets colour 1 again.
    if (per_band < 1) return (i - 1) % colors + 1;
    // Takes the colour at the middle of the band, rounded: 4 bands over 64 colours give 8, 24, 40
    // and 56.
    return static_cast<int>(0.5 + (i - 0.5) * per_band);
}

}  // namespace

int tablecolor(const drawframe& frame, int i, int n) {
    constexpr int spectrum_slots = 31, gray_slots = 95;
    const plotframe& style = *frame.style;
    const int step = color_step(i, n, style.colour_count);
    if (step < 1 || step > style.colour_count) return palette::white;
    switch (style.mode) {
    case colour_mode::colour:
        // Reversal mirrors the step within the colours in use: of 64, step 1 becomes 64. The other
        // modes ignore it.
        return colour_index(spectrum_slots +
                            (style.reverse_colours ? style.colour_count - step + 1 : step));
    case colour_mode::grey: return colour_index(gray_slots + step);
    // Steps lie 16 greys apart, so step 1 lands on grey step 8 and step 2 on grey step 24.
    case colour_mode::black: return colour_index(gray_slots + 16 * step - 8);
    }
    return palette::black;
}

// Lines and texts take their colours from separate commands, so both are recorded.
void set_tablecolor(drawframe& frame, int i, int n) {
    const int color = tablecolor(frame, i, n);
    grafcore::setcolor(frame, color);
    grafcore::settextcolor(frame, color);
}

}  // namespace plotcore
