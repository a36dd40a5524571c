// The renderers of CONTOUR and SURFACE.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "baselib/numeric/vecops.h"
#include "baselib/runtime/debug.h"
#include "baselib/runtime/output_file.h"
#include "domain/kits/bounds.h"
#include "graphics/core3d.h"
#include "graphics/grafcore.h"
#include "graphics/shading.h"
#include "plot/axes.h"
#include "plot/contours.h"
#include "plot/curves.h"
#include "plot/display.h"
#include "plot/mesh_builders.h"
#include "plot/renderers.h"
#include "plot/ticks.h"

namespace plot {
namespace {

/// The box of a surface plot is this much wider than its data.
constexpr double surface_margin = 1.05;
/// Data that differ by no more than this fraction of their magnitude differ by round-off only.
constexpr double roundoff_spread = 1e-12;

/// A field that is constant up to round-off is drawn as the constant that it is, lest the noise
/// of its last bits cross a level and show as lines or patches of bands. `flat` holds the copy.
const dvector& drawn_values(const dvector& values, const plotrange& range, dvector& flat) {
    const double magnitude = std::max(std::abs(range.minimum), std::abs(range.maximum));
    if (!range.has_data || range.maximum - range.minimum > roundoff_spread * magnitude) {
        return values;
    }
    flat = values;
    const double middle = (range.minimum + range.maximum) / 2;
    for (double& value : flat) {
        if (std::isfinite(value)) value = middle;
    }
    return flat;
}

/// Values below the lowest level stay unpainted when the script chose that level.
bool has_fixed_levels(const plotrec& request) {
    return request.fixed_range || !request.levels.empty();
}

/// The script's LEVELS, or else round levels over the range.
dvector choose_levels(const plotrec& request, const plotrange& range, int count, bool logarithmic,
                      bool extend) {
    if (!request.levels.empty()) {
        dvector levels = request.levels;
        std::ranges::sort(levels);
        return levels;
    }
    if (logarithmic) return plotcore::getlnlevels(range.low, range.high, count, extend);
    return plotcore::getlevels(range.low, range.high, count, extend, request.fixed_range);
}

plotcore::legend_contents legend_of(const plotrec& request, dvector levels, bool logarithmic) {
    return {request.captions,       std::move(levels),     logarithmic,
            request.range.has_data, request.range.minimum, request.range.maximum};
}

/// Fills one triangle by bands, given where its nodes are drawn.
void paint_cell(drawframe& frame, const plotmesh& mesh, int cell, const dpointvector& points,
                const dvector& values, const dvector& levels, bool no_floor) {
    const int a = mesh.NODIX(cell, 1), b = mesh.NODIX(cell, 2), c = mesh.NODIX(cell, 3);
    if (levels.empty() || !std::isfinite(values[a] + values[b] + values[c])) return;
    core3d::paint(frame, points[a], points[b], points[c], values[a], values[b], values[c], levels,
                  no_floor);
}

void paint_contours(const plotrec& request, drawframe& frame, const dvector& values,
                    const dvector& levels) {
    const plotbase& base = request.base();
    const plotmesh& mesh = *base.pmesh;
    dpointvector points;
    for (const point3& position : mesh.POS)
        points.push(plotcore::plot_coordinates(frame, position.xy()));
    for (int cell = 1; cell <= mesh.cell_count(); ++cell) {
        paint_cell(frame, mesh, cell, points, values, levels, has_fixed_levels(request));
        tick_at(base, cell);
    }
}

void print_trace(output_file& file, char tag, double level, const dpointvector& line) {
    file.print("CONTOUR %c %g\n", tag, level);
    for (const point2& p : line) file.print(" %.12g %.12g\n", p.x, p.y);
}

void show_contour(plotrec& request, drawframe& frame, const dvector& values, const dvector& levels,
                  bool tagged, output_file* trace) {
    request.placed_labels.clear();
    for (int i = 1; i <= levels.size(); ++i) {
        plotcore::set_tablecolor(frame, i, levels.size());
        const char tag = plotcore::tag_char(i);
        for (const dpointvector& line : trace_contours(*request.base().pmesh, values, levels[i])) {
            if (trace) print_trace(*trace, tag, levels[i], line);
            plotcore::draw_tagged(frame, line, request.placed_labels, std::string(tagged, tag));
        }
        request.run->cpu_tick();
    }
}

void clip_to_plot_box(const plotrec& request, drawframe& frame) {
    grafcore::setclip(frame, plotcore::plot_coordinates(frame, request.plot_box));
}

void mark_extremes(drawframe& frame, const plotrange& range) {
    grafcore::settextcolor(frame, frame.style->text_pen);
    grafcore::textcenter(frame, 0.5, 0.5);
    grafcore::printtext(frame, plotcore::plot_coordinates(frame, range.minimum_at), "o");
    grafcore::printtext(frame, plotcore::plot_coordinates(frame, range.maximum_at), "x");
}

/// Sets the bounds shown and returns the number of levels wanted. Listed levels span the range
/// whatever the data, so that a surface's box and its labels agree with them.
int choose_range(const plotrec& request, plotrange& range) {
    if (request.levels.empty()) return ranger(request, range, request.contour_count);
    const auto [lowest, highest] = std::ranges::minmax(request.levels);
    range.low = lowest;
    range.high = highest;
    return request.levels.size();
}

/// Where a value stands on the value axis of a surface plot.
double surface_height(const drawframe& frame, const plotrange& range, double value) {
    return frame.log_z ? std::log(std::max(value, range.low)) : value;
}

/// Where a value over a place stands in the box of a surface plot.
point3 surface_point(const drawframe& frame, const plotrange& range, point2 place, double value) {
    return lift(plotcore::plot_coordinates(frame, place), surface_height(frame, range, value));
}

/// The rim of the plot mesh on the floor of the box, or on its lid when seen from below.
void draw_3d_boundary(const plotrec& request, drawframe& frame) {
    const plotmesh& mesh = *request.base().pmesh;
    const plotrange& range = request.range;
    const double seen_from = request.view.polar >= std::numbers::pi / 2 ? range.high : range.low;
    const double height = surface_height(frame, range, seen_from);
    grafcore::setcolor(frame, palette::black);
    for (int cell = 1; cell <= mesh.cell_count(); ++cell) {
        for (int side = 1; side <= 3; ++side) {
            if (mesh.BDID(cell, side) == side_mark::none) continue;
            const auto end = [&](int k) {
                const int vertex = numbering::edge_chain(basis_id::tri3, side)[k];
                return plotcore::plot_coordinates(frame, mesh.cell_point(cell, vertex).xy());
            };
            grafcore::drawline3_z(frame, end(1), end(2), height);
        }
        tick_at(request.base(), cell);
    }
}

/// A cell of a wire mesh: white from above, grey from below.
void draw_facet(drawframe& frame, const plotmesh& mesh, int cell, const dpointvector& points) {
    const auto corner = [&](int k) { return points[mesh.NODIX(cell, k)]; };
    const double turn = cross(corner(2) - corner(1), corner(3) - corner(1));
    if (!std::isfinite(turn)) return;
    core3d::patch(frame, corner(1), corner(2), corner(3),
                  turn > 0 ? palette::white : palette::gray90,
                  turn > 0 ? palette::black : palette::gray60);
}

/// Draws the cells from the farthest to the nearest, measured in the plane.
void show_surface(const plotrec& request, drawframe& frame, const dvector& values,
                  const dvector& levels) {
    const plotbase& base = request.base();
    const plotmesh& mesh = *base.pmesh;
    dpointvector points(mesh.node_count());
    dvector depths(mesh.cell_count(), no_distance);
    for (int node = 1; node <= mesh.node_count(); ++node) {
        const point3 p = surface_point(frame, request.range, mesh.POS[node].xy(), values[node]);
        points[node] = grafcore::project(frame, p);
        const double depth = norm2(p.xy() - request.view.viewpoint.xy());
        for (const int cell : mesh.nodecells[node]) depths[cell] = std::min(depths[cell], depth);
    }
    const lvector order = vecops::sortix(depths, [&] { request.run->cpu_tick(); });
    for (int k = order.size(); k >= 1; --k) {
        if (request.wire_mesh) {
            draw_facet(frame, mesh, order[k], points);
        } else {
            paint_cell(frame, mesh, order[k], points, values, levels, has_fixed_levels(request));
        }
        tick_at(base, k);
    }
}

}  // namespace

void contour_plot(plotrec& request, drawframe& frame, const dvector& data, output_file* trace) {
    const plotbase& base = request.base();
    dvector flat;
    const dvector& values = drawn_values(data, request.range, flat);
    if (request.run->debug.plot) {
        debug_print("\nCONTOUR PLOT  %s(%s,%s)\n", request.captions.get(1).c_str(),
                    base.xlabel.c_str(), base.ylabel.c_str());
    }
    plotrange& range = request.range;
    const int count = choose_range(request, range);
    const int log_axes = check_logs(request.log_axes, lift(request.plot_box.min, range.low));
    const bool logarithmic = log_axes & log_axis::z;
    const dvector levels = choose_levels(request, range, count, logarithmic, request.painted);

    grafcore::select_layer(frame, side_layer);
    (request.painted ? plotcore::band_table : plotcore::level_table)(
        frame, legend_of(request, levels, logarithmic));

    show_frame(frame, request.plot_box, log_axes, !base.zoomed, base.xlabel, base.ylabel);
    frame.log_z = logarithmic;
    clip_to_plot_box(request, frame);
    if (request.painted) {
        paint_contours(request, frame, values, levels);
    } else {
        show_contour(request, frame, values, levels, !request.no_tags, trace);
    }
    show_boundary(base, frame);
    if (!request.no_minmax && range.has_data) mark_extremes(frame, range);
    grafcore::fullclip(frame);
}

void add_contour_plot(plotrec& request, drawframe& frame, plotrange range, const dvector& data) {
    dvector flat;
    const dvector& values = drawn_values(data, range, flat);
    const int count = choose_range(request, range);
    const dvector levels =
        choose_levels(request, range, count, frame.log_z && range.low > 0, false);
    clip_to_plot_box(request, frame);
    show_contour(request, frame, values, levels, false, nullptr);
    show_boundary(request.base(), frame);
    grafcore::fullclip(frame);
}

void surface_plot(plotrec& request, drawframe& frame, const dvector& data) {
    const plotbase& base = request.base();
    plotrange& range = request.range;
    dvector flat;
    const dvector& values = drawn_values(data, range, flat);
    const int count = choose_range(request, range);
    const dbox floor = expand_box(request.plot_box, surface_margin);
    boundsrec bounds;
    bounds.box = {lift(floor.min, range.low), lift(floor.max, range.high)};
    adjust_bounds(bounds);
    core3d::plotmap3(frame, bounds, request.view, request.log_axes, !base.zoomed, false);

    // A wire mesh has no bands: its levels only label the ends of the value axis.
    const dvector levels = request.wire_mesh && request.levels.empty()
                               ? dvector{range.low, range.high}
                               : choose_levels(request, range, count, frame.log_z, true);
    plotcore::legend_contents legend =
        request.wire_mesh ? legend_of(request, {}, true) : legend_of(request, levels, frame.log_z);
    legend.titles.push(view_string(request.view));
    grafcore::select_layer(frame, side_layer);
    (request.wire_mesh ? plotcore::level_table : plotcore::band_table)(frame, legend);

    grafcore::select_layer(frame, plot_layer);
    grafcore::scaledrawing(frame, frame.frame_box, true);
    core3d::backing_box(frame, floor, levels.get(1), levels.get(levels.size()), base.xlabel,
                        base.ylabel, request.captions.get(1));
    draw_3d_boundary(request, frame);
    show_surface(request, frame, values, levels);
}

}  // namespace plot
