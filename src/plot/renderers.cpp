// What several renderers share.
#include "plot/renderers.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "baselib/runtime/debug.h"
#include "baselib/text/bstring.h"
#include "domain/layered/domainspec.h"
#include "graphics/dialog.h"
#include "graphics/grafcore.h"
#include "graphics/program/modes.h"
#include "plot/axes.h"
#include "plot/display.h"
#include "plot/plotbase.h"
#include "plot/plotmesh.h"
#include "solve/pdedat.h"

namespace plot {
namespace {

/// No range shown is narrower than this fraction of its magnitude.
constexpr double least_relative_range = 1e-4;
// Horizontal units across a text block, whatever the text size.
constexpr double text_block_width = 20;

/// What `check_logs` says of an axis, x to z, that cannot be logarithmic: in a box, and with the
/// offending minimum in the debug stream.
struct log_warning {
    const char* box;
    const char* debug;
};
// Indexed by axis number minus one.
constexpr log_warning log_warnings[] = {
    {"Negative X reverts to Linear scale", "Negative X (%g) reverts to Linear scale\n"},
    {"Negative Y reverts to Linear scale", "Negative Y (%g) reverts to Linear scale\n"},
    {"Negative Z reverts to Linear scale", "Negative Z (%g) reverts to Linear scale\n"},
};

/// FEATUREPLOT names a grey by its percentage or, from 200 on, a palette index by its low byte.
int feature_colour(int setting) {
    // Palette indices below 200 are reached by adding 256: 259 selects index 3. Smaller settings
    // round down to a grey, so 80 gives `gray75`, and anything below 60 gives `gray50`.
    if (setting >= 200) return setting & 0xff;
    if (setting >= 90) return palette::gray90;
    if (setting >= 75) return palette::gray75;
    return setting >= 60 ? palette::gray60 : palette::gray50;
}

}  // namespace

// The order of steps matters: the bounds first take in the data, are then spread if too close, and
// only then is the lower one lifted for a logarithmic axis.
int ranger(const plotrec& request, plotrange& range, int level_count) {
    if (request.fixed_range) return level_count;
    range.cover_data();
    const double least = least_relative_range * std::max(std::abs(range.low), std::abs(range.high));
    // Data constant at 100 has a least width of 0.01 and is shown from 99.995 to 100.005, with 2
    // levels. The level count shrinks with the share of the range that the data fill. All-zero
    // data give a least width of 0 and stay as they are.
    if (const double width = range.high - range.low; width < least) {
        const double centre = (range.low + range.high) / 2;
        range.low = centre - least / 2;
        range.high = centre + least / 2;
        level_count = static_cast<int>(level_count * (width / least)) + 2;
    }
    const bool over_a_line =
        request.kind == plot_kind::elevation || request.kind == plot_kind::history;
    // Curves have their values on y, the other kinds on z. With a high of 1000 and a limit of 4,
    // the low is at least 0.1. A high that is not positive is left out, as a negative one would
    // put the low above it.
    if (request.log_axes & (over_a_line ? log_axis::y : log_axis::z) && range.high > 0) {
        range.low = std::max(range.low, range.high / std::pow(10.0, request.log_limit));
    }
    return level_count;
}

int check_logs(int log_axes, point3 minimum) {
    for (int axis = 1; axis <= 3; ++axis) {
        // Bits 1, 2 and 4 stand for x, y and z. Zero fails the test below just as a negative
        // minimum does, having no logarithm.
        const int bit = 1 << (axis - 1);
        if (!(log_axes & bit) || minimum[axis] > 0) continue;
        log_axes &= ~bit;
        // An unattended run still loses the logarithmic axis, but without the debug line or the
        // box.
        if (unattended()) continue;
        const log_warning& warning = log_warnings[axis - 1];
        debug_print(warning.debug, minimum[axis]);
        warningmsg("Warning", warning.box);
    }
    return log_axes;
}

std::string view_string(const view3d& view) {
    const auto text = [](double value) { return bstring::assign_real(value, 4); };
    // The polar angle is in radians from the vertical, so pi / 3 becomes an elevation of 30
    // degrees.
    const double elevation = 90 - view.polar * 180 / std::numbers::pi;
    return "(" + text(view.viewpoint.x) + "," + text(view.viewpoint.y) + "," + text(elevation) +
           ")";
}

// Expects `mark_sides` to have turned the boundary ids into marks; otherwise a plain id would be
// read as one.
void show_boundary(const plotbase& base, drawframe& frame) {
    const plotmesh& mesh = *base.pmesh;
    const int feature = feature_colour(base.problem->settings.featureplot);
    for (int cell = 1; cell <= mesh.cell_count(); ++cell) {
        for (int side = 1; side <= 3; ++side) {
            const int mark = mesh.BDID(cell, side);
            if (mark == side_mark::none) continue;
            grafcore::setcolor(frame, mark == side_mark::feature ? feature : palette::black);
            const position_list& chain = numbering::edge_chain(mesh.basis, side);
            // The chain lists the nodes along the side in order, so a side with n nodes is drawn
            // as n - 1 straight pieces.
            for (int k = 1; k < chain.size(); ++k) {
                grafcore::drawline_log(frame, mesh.cell_point(cell, chain[k]).xy(),
                                       mesh.cell_point(cell, chain[k + 1]).xy(), frame.log_mask());
            }
        }
    }
}

// Leaves the side layer selected, so the caller has to choose another layer before drawing
// elsewhere.
void sketch_domain(const pdedat& run, drawframe& frame) {
    grafcore::select_layer(frame, side_layer);
    plotcore::set_font(frame, frame.style->title_size);
    plotcore::border_map(frame, run.domain->bounds.box.xy(), log_axis::none, true);
    show_domain(*run.domain, frame, false);
    grafcore::textcenter(frame, 0.5, 0.5);
}

int start_text_block(drawframe& frame) {
    // The title size serves as the number of lines in the layer's height, so a larger value gives
    // smaller text.
    const int lines = frame.style->title_size;
    grafcore::scaledrawing_xy(frame, 0, 0, text_block_width, lines, false);
    plotcore::set_font(frame, lines);
    grafcore::textcenter(frame, 0, 0);
    grafcore::settextcolor(frame, frame.style->text_pen);
    return lines;
}

}  // namespace plot
