#include "graphics/core3d.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "baselib/runtime/debug.h"
#include "baselib/runtime/errors.h"
#include "baselib/runtime/trace.h"
#include "baselib/text/bstring.h"
#include "domain/kits/bounds.h"

namespace core3d {
namespace {

using std::numbers::pi;

/// Two corners of the display box, counted from 1: anticlockwise round the bottom face from the
/// minimum corner, then likewise round the top face.
struct box_edge {
    int from;
    int to;
};

constexpr box_edge box_edges[] = {{1, 2}, {2, 3}, {3, 4}, {4, 1}, {1, 5}, {2, 6},
                                  {3, 7}, {4, 8}, {5, 6}, {6, 7}, {7, 8}, {8, 5}};

/// The x, y and z edge that carry the labels, by the corner nearest the eye.
constexpr box_edge labelled_edges[8][3] = {
    {{4, 3}, {3, 2}, {4, 8}}, {{4, 3}, {1, 4}, {1, 5}}, {{2, 1}, {1, 4}, {2, 6}},
    {{2, 1}, {3, 2}, {3, 7}}, {{1, 2}, {4, 1}, {4, 8}}, {{1, 2}, {2, 3}, {1, 5}},
    {{3, 4}, {2, 3}, {2, 6}}, {{3, 4}, {4, 1}, {3, 7}},
};

point3 corner_of(const dbox3& box, int corner) {
    const int around = (corner - 1) % 4;
    return {around == 1 || around == 2 ? box.max.x : box.min.x, around >= 2 ? box.max.y : box.min.y,
            corner > 4 ? box.max.z : box.min.z};
}

[[noreturn]] void rangerr(double low, double high, const char* axis) {
    const std::string message = strformat("BAD %s-Coordinate Range in 3D Plot", axis);
    debug_print("%s (%g,%g)\n", message.c_str(), low, high);
    exec_err(message);
}

/// Takes the logarithms of one axis, if that is asked for and possible.
bool take_logarithms(dbox3& box, int axis, bool asked) {
    if (!asked || !(box.min[axis] > 0)) return false;
    box.min[axis] = std::log(box.min[axis]);
    box.max[axis] = std::log(box.max[axis]);
    return true;
}

/// Sets the display box and returns the extents of the data, none of them zero.
point3 set_display_box(boundsrec& bounds, double scale) {
    constexpr double flat = 1e-37;
    // A flat box is given this half-height, as a fraction of its larger extent across.
    constexpr double flat_half_height = 0.001;
    adjust_bounds(bounds);
    point3 extent = bounds.range;
    bounds.display = {bounds.ref - scale / 2 * extent, bounds.ref + scale / 2 * extent};
    if (!(extent.x > 0)) rangerr(bounds.box.min.x, bounds.box.max.x, "X");
    if (!(extent.y > 0)) rangerr(bounds.box.min.y, bounds.box.max.y, "Y");
    if (extent.z <= flat) {
        const double half_height = flat_half_height * std::max(extent.x, extent.y);
        bounds.display.min.z = bounds.ref.z - half_height;
        bounds.display.max.z = bounds.ref.z + half_height;
        extent.z = 2 * half_height;
    }
    return extent;
}

point3 equalized(point3 extent, bool equal_xy, bool equal_z) {
    if (equal_xy) extent.x = extent.y = std::max(extent.x, extent.y);
    if (equal_z && extent.x <= extent.z)
        extent.x = extent.y = extent.z;
    else if (equal_z)
        extent.z = extent.x;
    return extent;
}

/// Takes the box to a unit cube about the origin and turns that toward the eye.
drotation viewing_transform(point3 centre, point3 extent, const view3d& view) {
    drotation transform;
    transform.translate(centre);
    transform.scale({1 / extent.x, 1 / extent.y, 1 / extent.z});
    transform.zrotate(view.azimuth + pi / 2);
    transform.xrotate(view.polar - pi / 2);
    transform.distance = view.distance;
    return transform;
}

int nearest_corner(const drawframe& frame) {
    point2 seen;
    const auto depth = [&](point3 p) { return frame.rotation.project(seen, p); };
    return 1 + static_cast<int>(std::ranges::min_element(frame.corners, {}, depth) -
                                frame.corners.begin());
}

void backing_label(drawframe& frame, box_edge edge, double value_from, double value_to,
                   bool is_z_edge, std::string_view text) {
    constexpr int digits = 6;
    // How far the labels stand off the edge, as a fraction of its projected length.
    constexpr double label_offset = 0.05;
    const point2 from = frame.projected_corners[edge.from - 1];
    const point2 to = frame.projected_corners[edge.to - 1];
    const point2 along = to - from;
    const int angle = static_cast<int>(std::atan2(along.y, along.x) * 180 / pi);
    grafcore::textfont(frame, frame.style->font, frame.style->title_size, font_style::plain, angle);

    const point2 offset = (is_z_edge ? -label_offset : label_offset) * point2{along.y, -along.x};
    const auto print = [&](point2 at, double alignment, std::string_view label) {
        grafcore::textcenter(frame, alignment, is_z_edge ? 0 : 1);
        grafcore::printtext(frame, at + offset, label);
    };
    // Plotted positions come back through the cell maps, so a box side at zero may carry a
    // round-off of 1e-12; it is written as the zero it stands for.
    constexpr double round_off = 1e-9;
    const double span = std::abs(value_to - value_from);
    const auto shown = [&](double value) {
        return std::abs(value) < round_off * span ? 0.0 : value;
    };
    print(from + along / 2, 0.5, text);
    print(from, 0, bstring::assign_real(shown(value_from), digits, true));
    print(to, 1, bstring::assign_real(shown(value_to), digits, true));
}

}  // namespace

void reset_view(view3d& view) { view = {}; }

void validate_viewpoint(view3d& view, const boundsrec& box) {
    constexpr double least_distance = 10;
    if (view.set) return;
    const point3 given = view.viewpoint;
    if (given == point3{0, 0, 0}) return reset_view(view);
    view.polar = pi / 2 - given.z;
    view.azimuth = std::atan2(given.y - box.ref.y, given.x - box.ref.x);
    view.distance = std::max(least_distance, norm(given.xy()) / norm(box.range.xy()));
    view.set = true;
}

void get_eyepoint(view3d& view, const boundsrec& box, bool with_z) {
    const double reach = view.distance * (with_z ? norm(box.range) : norm(box.range.xy()));
    view.viewpoint = box.ref + reach * point3{std::cos(view.azimuth), std::sin(view.azimuth),
                                              std::cos(view.polar)};
}

void plotmap3(drawframe& frame, boundsrec& box, view3d& view, int log_mask, bool equal_xy,
              bool equal_z, double scale) {
    const trace_scope trace{"core3d::plotmap3"};
    // A viewpoint is measured against the centre and the extents, so they must be known.
    adjust_bounds(box);
    validate_viewpoint(view, box);
    frame.log_x = take_logarithms(box.box, 1, log_mask & log_axis::x);
    frame.log_y = take_logarithms(box.box, 2, log_mask & log_axis::y);
    frame.log_z = take_logarithms(box.box, 3, log_mask & log_axis::z);
    const point3 extent =
        equalized(set_display_box(box, scale), equal_xy && frame.log_x == frame.log_y,
                  equal_z && frame.log_x == frame.log_z);
    get_eyepoint(view, box, equal_z);
    frame.rotation = viewing_transform(box.ref, extent, view);

    double radius = 0;
    for (int k = 0; k < 8; ++k) {
        frame.corners[k] = corner_of(box.display, k + 1);
        frame.projected_corners[k] = grafcore::project(frame, frame.corners[k]);
        radius = std::max(radius, norm(frame.projected_corners[k]));
    }
    const double half = scale * radius;
    frame.frame_box = frame.mapped_box = {{-half, -half}, {half, half}};
}

void backing_box(drawframe& frame, const dbox& data, double z_low, double z_high,
                 std::string_view x_label, std::string_view y_label, std::string_view z_label) {
    const int hidden = nearest_corner(frame);
    grafcore::setcolor(frame, frame.style->axis_pen);
    for (const auto [from, to] : box_edges)
        if (from != hidden && to != hidden)
            grafcore::drawline(frame, frame.projected_corners[from - 1],
                               frame.projected_corners[to - 1]);

    grafcore::settextcolor(frame, frame.style->text_pen);
    const dbox3 values{lift(data.min, z_low), lift(data.max, z_high)};
    const std::string_view labels[] = {x_label, y_label, z_label};
    for (int axis = 1; axis <= 3; ++axis) {
        const box_edge edge = labelled_edges[hidden - 1][axis - 1];
        backing_label(frame, edge, corner_of(values, edge.from)[axis],
                      corner_of(values, edge.to)[axis], axis == 3, labels[axis - 1]);
    }
}

void showrotation(drawframe& frame, double distance, double polar, double azimuth) {
    // clang-format off
    constexpr point3 cube[] = {{0, 1, 1}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {1, 0, 1}, {1, 1, 1},
                               {0, 1, 1}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {1, 1, 0}};
    constexpr point3 y_arrow[] = {{0, 0, 0}, {0, 1, 0}, {-0.05, 1, 0}, {0.025, 1.15, 0},
                                  {0.1, 1, 0}, {0.05, 1, 0}, {0.05, 0.05, 0}};
    constexpr point3 x_arrow[] = {{0, 0, 0}, {1, 0, 0}, {1, -0.05, 0}, {1.15, 0.025, 0},
                                  {1, 0.1, 0}, {1, 0.05, 0}, {0.05, 0.05, 0}};
    constexpr point3 z_arrow[] = {{0, 0, 0}, {0, 0, 1}, {-0.035, -0.035, 1}, {0.018, 0.018, 1.15},
                                  {0.07, 0.07, 1}, {0.035, 0.035, 1}, {0, 0.035, 0.035}};
    // clang-format on
    view3d view{.distance = distance, .polar = polar, .azimuth = azimuth};
    boundsrec unit;
    unit.box = {{0, 0, 0}, {1, 1, 1}};
    plotmap3(frame, unit, view, log_axis::none, true, false);
    grafcore::scaledrawing(frame, frame.frame_box, false);

    grafcore::setcolor(frame, palette::gray75);
    grafcore::drawpoly3(frame, cube);
    grafcore::setcolor(frame, palette::black);
    grafcore::drawpoly3(frame, y_arrow);
    grafcore::drawpoly3(frame, x_arrow);
    grafcore::setcolor(frame, palette::blue);
    grafcore::drawpoly3(frame, z_arrow);
    grafcore::setcolor(frame, palette::red);
    for (int corner = 1; corner <= 4; ++corner)
        grafcore::drawline3(frame, {0.5, 0.5, 1}, corner_of(unit.box, corner));
}

}  // namespace core3d
