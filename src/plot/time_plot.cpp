/*
 * Plots recorded histories against time or another quantity and prints them on request. The
 * abscissae are chosen first; then the history points are evaluated, the integrals added and the
 * plot box set, before the key and the curves are drawn. Curves are numbered expression by
 * expression and, within each, point by point. The key, the curves and the printed samples all
 * follow that numbering, so a change to it must be made in each of them.
 */
#include "plot/time_plot.h"

#include <string>

#include "baselib/text/bstring.h"
#include "graphics/grafcore.h"
#include "plot/history.h"
#include "plot/plot_state.h"
#include "plot/print_file.h"
#include "plot/renderers.h"
#include "plot/sampler.h"
#include "solve/pdedat.h"

namespace doplot {
namespace {

int curve_count(const plotrec& request) {
    return request.history_values.size() * request.series_per_expression();
}

/// The side layer: where the points lie in the domain, and the names of the expressions.
void draw_key(const plotrec& request, drawframe& frame) {
    plot::sketch_domain(*request.run, frame);
    for (int p = 1; p <= request.history_positions.size(); ++p) {
        // A point takes the colour of its curve in the first expression, since those curves are
        // numbered from 1 in the order of the points.
        plotcore::set_tablecolor(frame, p, curve_count(request));
        grafcore::printtext(frame, request.history_positions[p].xy(),
                            std::string{plotcore::tag_char(p)});
    }
    const int top = plot::start_text_block(frame);
    grafcore::printtext_xy(frame, 1, top - 2, "HISTORY");
    for (int e = 1; e <= request.names.size(); ++e) {
        // With 3 series per expression, expression 2 begins at curve 4. This agrees with the
        // offset of 3 that time_plot passes when it adds that expression's curves.
        const int first_curve = (e - 1) * request.series_per_expression() + 1;
        plotcore::set_tablecolor(frame, first_curve, curve_count(request));
        grafcore::printtext_xy(frame, 1, top - 3 - e, std::to_string(e) + ": " + request.names[e]);
    }
}

std::string series_name(const plotrec& request, int expression, int point) {
    std::string name = request.captions.get(1) + " : " + request.names[expression];
    // Without positions there is no place to name, and the opening bracket is never written. In
    // two dimensions a point at 1, 2 adds " AT (1,2)".
    if (request.history_positions.empty()) return name;
    for (int axis = 1; axis <= request.run->dimension; ++axis) {
        name += strformat(axis == 1 ? " AT (%g" : ",%g", request.history_positions[point][axis]);
    }
    return name + ")";
}

/// In the layout of a TABLE file: the abscissae, then one block per series.
void print_series(const plotrec& request, output_file& file, const dvector& xs,
                  const std::string& x_title) {
    file.print("\n %s  %d\n", exporter::quote_name(x_title).c_str(), xs.size());
    exporter::print_values(file, xs);
    for (int e = 1; e <= request.history_values.size(); ++e) {
        for (int p = 1; p <= request.series_per_expression(); ++p) {
            const dvector& series = request.history_values[e][p];
            file.print("\n DATA { %s }\n", series_name(request, e, p).c_str());
            if (request.integrate) file.print("{ Integral=%14.10e }\n", simpsint(xs, series));
            exporter::print_values(file, series);
        }
    }
}

/// One line of the FORMAT per sample.
void print_samples(const plotrec& request, output_file& file, const dvector& xs) {
    dvector values;
    for (int k = 1; k <= xs.size(); ++k) {
        // Emptied for each sample, so that the values keep their curve order: with 2 expressions
        // of 3 series, the second expression starts at value 4.
        values.clear();
        for (const dvector2& expression : request.history_values) {
            for (const dvector& series : expression) values.push(series[k]);
        }
        // The abscissa is passed both as distance and as time, whichever quantity the plot runs
        // against.
        exporter::print_point(request, file, {.distance = xs[k], .time = xs[k], .values = values});
    }
}

/// A RANGE only widens the value axis, unless it is FIXED.
dbox history_box(plotrec& request, const dvector& xs) {
    plotrange across;
    for (const double x : xs) across.include(x);
    plotrange& range = request.range;
    for (const dvector2& expression : request.history_values) {
        for (const dvector& series : expression) {
            for (const double value : series) range.include(value);
        }
    }
    // Has to follow the includes, because the box takes the range's low and high, while the
    // horizontal axis uses the plain extremes of the data.
    if (!request.fixed_range) range.cover_data();
    return {{across.minimum, range.low}, {across.maximum, range.high}};
}

}  // namespace

void time_plot(plotrec& request, drawframe& frame, bool print) {
    pdedat& run = *request.run;
    const dvector& xs = request.versus ? request.versus_values : run.plots->history_times;
    const std::string& x_title = request.versus ? request.versus_text : run.axis_names[3];
    // At least two abscissae are needed for a curve. This return also skips the print file, and it
    // guarantees that series[1] exists below.
    if (xs.size() < 2 || request.history_values.empty()) return;

    plot_sampler sampler{run};
    // The positions are evaluated anew on each call; without this, a repeated drawing would append
    // them to the old ones.
    request.history_positions.clear();
    for (const tree_ptr& point : request.history_points) {
        request.history_positions.push(sampler.point(point));
    }
    if (request.integrate) {
        for (const dvector2& expression : request.history_values) {
            for (const dvector& series : expression) request.integrals.push(simpsint(xs, series));
        }
    }
    request.plot_box = history_box(request, xs);
    draw_key(request, frame);
    // The series of [expression][point]; with several expressions each tag names its expression.
    const dvector3& series = request.history_values;
    const int points = request.series_per_expression();
    const int colours = series.size() * points;
    // The first expression goes through line_plot and the rest are added to it. The tag stays
    // empty for a single expression, which needs no number to tell it apart.
    plot::line_plot(request, frame, xs, series[1], x_title, series.size() > 1 ? "1" : "", colours);
    for (int e = 2; e <= series.size(); ++e) {
        // The offset is the number of curves already drawn: with 4 points, expression 3 starts
        // after 8.
        plot::add_line_plot(request, frame, xs, series[e], std::to_string(e), (e - 1) * points,
                            colours);
    }

    print_file file{request, print, 1};
    // With no file open there is nothing to print, and the picture is already complete.
    if (!file.get()) return;
    if (request.has_format) {
        print_samples(request, *file.get(), xs);
    } else {
        print_series(request, *file.get(), xs, x_title);
    }
    file.finish();
}

}  // namespace doplot
