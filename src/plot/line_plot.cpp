// The renderers of curves: elevations along a path, and histories.
#include <algorithm>
#include <string>

#include "domain/layered/domainspec.h"
#include "graphics/grafcore.h"
#include "plot/axes.h"
#include "plot/curves.h"
#include "plot/plotbase.h"
#include "plot/renderers.h"
#include "solve/pdedat.h"

namespace plot {
namespace {

/// A path is closed when its ends are nearer than this fraction of the domain's diagonal.
constexpr double closing_fraction = 0.001;
constexpr double history_margin = 0.05;

/// The name of corner k of the path; the last one of a closed path is the first again.
std::string corner_name(const plotbase& base, int k) {
    // On a closed path with five labelled nodes, corner 5 takes the name of corner 1.
    const bool closes = base.closedpath && k == base.labelnodes.size();
    return {plotcore::hex_char(closes ? 1 : k)};
}

// Besides drawing, this sets closedpath, which corner_name reads here and again in label_path; the
// sketch must therefore come before the labels under the plot. It needs at least one labelled
// node.
void sketch_path(plotbase& base, drawframe& frame) {
    const auto corner = [&](int k) { return base.pmesh->plot_points[base.labelnodes[k]]; };
    const int corners = base.labelnodes.size();
    const double diagonal = norm(base.problem->domain->bounds.box.xy().size());
    base.closedpath = distance(corner(1), corner(corners)) < closing_fraction * diagonal;

    grafcore::settextcolor(frame, palette::red);
    grafcore::setcolor(frame, palette::blue);
    for (int k = 1; k <= corners; ++k) {
        grafcore::printtext(frame, corner(k).xy(), corner_name(base, k));
        // A path along a boundary need not run straight between its corners, so no strokes join
        // them then.
        if (k < corners && base.boundary == 0) {
            grafcore::drawline(frame, corner(k).xy(), corner(k + 1).xy());
        }
    }
}

/// The side layer of an elevation: a map of the path, the captions and the names of the curves.
void lineout_labeling(const plotrec& request, drawframe& frame) {
    sketch_domain(*request.run, frame);
    sketch_path(request.base(), frame);

    // Each line steps y down before it prints. If the block starts at 20, two captions go to rows
    // 18 and 17, row 16 stays blank and the first curve name is on row 15.
    int y = start_text_block(frame) - 1;
    for (const std::string& caption : request.captions)
        grafcore::printtext_xy(frame, 1, --y, caption);
    --y;
    for (int k = 1; k <= request.names.size(); ++k) {
        plotcore::set_tablecolor(frame, k, request.names.size());
        grafcore::printtext_xy(frame, 1, --y, plotcore::tag_char(k) + (": " + request.names[k]));
    }
}

void show_lineout(plotrec& request, drawframe& frame, const dvector& xs, const dvector2& curves) {
    // The list is shared by all curves of one picture; labels left from an earlier drawing must
    // not count in this one.
    request.placed_labels.clear();
    grafcore::setclip(frame, frame.mapped_box);
    for (int k = 1; k <= curves.size(); ++k) {
        // A copy, because the clamp below is for display and draw_elevation prints the same curves
        // afterwards with their own values.
        dvector curve = curves[k];
        if (frame.log_y) {
            // Zero and negative values have no logarithm, so they are raised to the lower end of
            // the range.
            for (double& value : curve) value = std::max(value, request.range.low);
        }
        plotcore::set_tablecolor(frame, k, curves.size());
        // The condition serves as the character count: one tag letter, or an empty string when
        // tags are off.
        plotcore::draw_tagged(frame, xs, curve, request.placed_labels,
                              std::string(!request.no_tags, plotcore::tag_char(k)),
                              request.base().pmesh->point_flags);
    }
    grafcore::fullclip(frame);
}

/// Marks the path's breaks and names its corners along the bottom of the plot.
void label_path(const plotbase& base, drawframe& frame, const dvector& xs, double label_line) {
    // Just the x of the mapped point is used. The 1 is a stand-by y that can be mapped on a
    // logarithmic axis too.
    const auto under = [&](int node) {
        return point2{plotcore::plot_coordinates(frame, point2{xs[node], 1}).x, label_line};
    };
    grafcore::textcenter(frame, 0.5, 0.5);
    grafcore::settextcolor(frame, palette::gray75);
    for (const int node : base.marknodes) grafcore::printtext(frame, under(node), "^");
    grafcore::textcenter(frame, 0.5, 0);
    grafcore::settextcolor(frame, palette::red);
    for (int k = 1; k <= base.labelnodes.size(); ++k) {
        grafcore::printtext(frame, under(base.labelnodes[k]), corner_name(base, k));
    }
}

// Widens both axes. A linear 0 to 10 becomes -0.5 to 10.5; a logarithmic 1 to 100 becomes 0.95 to
// 105, where taking a share of each bound keeps the lower one above 0. An axis whose lower bound
// is not positive gets the linear margin even if it is flagged logarithmic.
dbox with_margins(dbox box, int log_axes) {
    for (const int axis : {1, 2}) {
        const bool logarithmic =
            log_axes & (axis == 1 ? log_axis::x : log_axis::y) && box.min[axis] > 0;
        // Taken before either bound moves, so that both sides get the same linear margin.
        const double size = box.size()[axis];
        box.min[axis] -= history_margin * (logarithmic ? box.min[axis] : size);
        box.max[axis] += history_margin * (logarithmic ? box.max[axis] : size);
    }
    return box;
}

}  // namespace

// The range is settled by ranger before the box is made from it, and the box and the checked axis
// flags are stored back in the request. The plot mesh must already be the line mesh on whose nodes
// the curves were computed.
void elevation(plotrec& request, drawframe& frame, const dvector2& curves) {
    const plotbase& base = request.base();
    lineout_labeling(request, frame);

    ranger(request, request.range, 0);
    const dbox box{{base.meshbox.min.x, request.range.low},
                   {base.meshbox.max.x, request.range.high}};
    request.plot_box = box;
    request.log_axes = check_logs(request.log_axes, lift(box.min, 1));
    grafcore::select_layer(frame, plot_layer);
    const double label_line = plotcore::border_map(frame, box, request.log_axes, false);
    plotcore::draw_axes(frame, base.xlabel, request.captions.get(1));

    dvector xs(base.pmesh->node_count());
    // Abscissas follow the record's axis tag: distance along the path, or one coordinate of the
    // point in space.
    for (int node = 1; node <= xs.size(); ++node) xs[node] = base.plot_spot(node);
    show_lineout(request, frame, xs, curves);
    label_path(base, frame, xs, label_line);
}

// The caller must have set plot_box and log_axes. Labels are cleared here and not in
// add_line_plot, so that curves added later still take account of the tags already placed.
void line_plot(plotrec& request, drawframe& frame, const dvector& xs, const dvector2& curves,
               const std::string& x_title, const std::string& prefix, int colour_count) {
    grafcore::select_layer(frame, plot_layer);
    plotcore::plotmap(frame, with_margins(request.plot_box, request.log_axes), request.log_axes,
                      false);
    plotcore::draw_axes(frame, x_title, request.captions.get(1));
    request.placed_labels.clear();
    add_line_plot(request, frame, xs, curves, prefix, 0, colour_count);
}

// Colours carry on from the offset: with an offset of 3 and a count of 5, two curves take colours
// 4 and 5. The tag letters start again at "a", so the prefix is what tells the groups apart.
void add_line_plot(plotrec& request, drawframe& frame, const dvector& xs, const dvector2& curves,
                   const std::string& prefix, int colour_offset, int colour_count) {
    grafcore::setclip(frame, frame.mapped_box);
    for (int k = 1; k <= curves.size(); ++k) {
        plotcore::set_tablecolor(frame, colour_offset + k, colour_count);
        plotcore::draw_tagged(frame, xs, curves[k], request.placed_labels,
                              request.no_tags ? "" : prefix + plotcore::tag_char(k));
    }
    grafcore::fullclip(frame);
}

}  // namespace plot
