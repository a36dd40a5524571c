// The renderer of VECTOR: arrows on a regular grid, coloured by magnitude.
#include <algorithm>
#include <cmath>

#include "graphics/grafcore.h"
#include "plot/axes.h"
#include "plot/display.h"
#include "plot/plotbase.h"
#include "plot/plotmesh.h"
#include "plot/renderers.h"
#include "plot/ticks.h"

namespace plot {
namespace {

// The number of colour steps asked of `getlevels`; `draw_arrows` takes its band count from the
// levels that come back, not from this.
constexpr int magnitude_intervals = 10;
/// The frame is this much larger than the data, to hold the arrows that start near the rim.
constexpr double arrow_room = 1.1;
constexpr double arrow_head = 0.333;
/// The colours span at least this fraction of the largest magnitude.
constexpr double least_relative_span = 0.01;

// Entry k of `arrow_cells` names the cell that holds entry k of `arrow_points`. The locator is
// built on `cell`, so each cell must be loaded before its point is localized and the field
// interpolated there.
dpointvector sample_arrows(const plotbase& base, const dpointvector& field) {
    const plotmesh& mesh = *base.pmesh;
    elements cell{mesh.basis};
    locator at{cell};
    dpointvector arrows(base.arrow_points.size());
    for (int k = 1; k <= arrows.size(); ++k) {
        mesh.load_cell(cell, base.arrow_cells[k]);
        at.localize_gc(base.arrow_points[k]);
        arrows[k] = at.interpv(field);
    }
    return arrows;
}

/// The magnitudes that are shown.
plotrange magnitude_range(const plotrec& request, const dpointvector& arrows) {
    plotrange range;
    for (const point2& arrow : arrows) range.include(norm(arrow));
    range.cover_data();
    if (request.fixed_range) {
        range.low = request.range.low;
        range.high = request.range.high;
    }
    // Keeps the span open for a nearly uniform field: magnitudes from 4.99 to 5 give 4.95 to 5. It
    // applies to a fixed range too, and so lowers the cut-off in `draw_arrows`.
    range.low = std::min(range.low, range.high * (1 - least_relative_span));
    return range;
}

void draw_arrows(const plotrec& request, drawframe& frame, const dpointvector& arrows,
                 const plotrange& range, const dvector& levels) {
    const plotbase& base = request.base();
    // With grid steps 0.2 and 0.3, normalised arrows are all 0.2 long; otherwise one of magnitude
    // `range.high` is 0.4 long and the rest are in proportion.
    const double longest =
        std::min(base.arrowstep.x, base.arrowstep.y) * (request.normalise ? 1 : 2);
    const double shape = frame.mapped_height / frame.mapped_width;
    const point2 squeeze{std::min(shape, 1.0), std::min(1 / shape, 1.0)};
    // At least 1, since `std::clamp` below needs an upper bound no smaller than its lower one.
    const int bands = std::max(levels.size() - 1, 1);

    for (int k = 1; k <= arrows.size(); ++k) {
        const point2 v = arrows[k];
        const double magnitude = norm(v);
        // Written as a negation so that a NaN magnitude is skipped too. Zero must go because the
        // scaling below may divide by the magnitude.
        if (!(magnitude > 0 && magnitude >= range.low && magnitude <= range.high)) continue;
        // Counts the levels not above the magnitude: with levels 0, 1, 2, a magnitude of 1.5 gives
        // band 2, and 2 itself gives 3, clamped to 2.
        const auto band = std::ranges::upper_bound(levels, magnitude) - levels.begin();
        plotcore::set_tablecolor(frame, std::clamp(static_cast<int>(band), 1, bands), bands);

        // Under ZOOM the axes have unequal scales, which must not change the length drawn.
        const double stretch =
            base.zoomed ? magnitude / norm(point2{v.x * squeeze.x, v.y * squeeze.y}) : 1;
        const point2 shaft = v * (stretch * longest / (request.normalise ? magnitude : range.high));
        const auto along = [&](double t) {
            return plotcore::plot_coordinates(frame, base.arrow_points[k].xy() + shaft * t);
        };
        // Without tips the line is centred on its grid point; with them the arrow starts there.
        if (request.no_tips) {
            grafcore::drawline(frame, along(-0.5), along(0.5));
        } else {
            grafcore::arrow(frame, along(0), along(1), arrow_head);
        }
    }
}

}  // namespace

void vector_plot(plotrec& request, drawframe& frame, const dpointvector& field) {
    const plotbase& base = request.base();
    const dpointvector arrows = sample_arrows(base, field);
    const plotrange range = magnitude_range(request, arrows);
    const dvector levels =
        plotcore::getlevels(range.low, range.high, magnitude_intervals, true, false);

    show_frame(frame, expand_box(request.plot_box, arrow_room), request.log_axes, !base.zoomed,
               base.xlabel, base.ylabel);
    grafcore::setclip(frame, frame.mapped_box);
    draw_arrows(request, frame, arrows, range, levels);
    // Drawn after the arrows, so that they do not cover the boundary.
    show_boundary(base, frame);
    grafcore::fullclip(frame);

    grafcore::select_layer(frame, side_layer);
    plotcore::band_table(frame, {request.captions, levels, false, true, range.low, range.high});
}

}  // namespace plot
