/*
 * Composes the texts that surround a plot or stand in its place. Lines are built as strings from
 * the run's counters and from formulas evaluated by a plot_sampler, then printed at positions in a
 * layer that has been mapped beforehand. Summaries and the eigenvalue list also send the same
 * strings to a print file. For the eigenvalue list, the fits are rebuilt for each mode before its
 * reports are evaluated.
 */
#include "plot/text_plots.h"

#include <algorithm>
#include <optional>

#include "baselib/runtime/scope_guard.h"
#include "baselib/text/bstring.h"
#include "graphics/grafcore.h"
#include "graphics/plotpanel.h"
#include "graphics/program/verdat.h"
#include "mesh/core/compmesh.h"
#include "plot/axes.h"
#include "plot/legend.h"
#include "plot/plot_geometry.h"
#include "plot/plot_state.h"
#include "plot/print_file.h"
#include "plot/sampler.h"
#include "solve/fitting.h"
#include "solve/pdedat.h"

namespace doplot {
namespace {

// The plot area of a pane, as fractions of its height.
constexpr double text_top = 0.95;
constexpr double text_bottom = 0.097;
// Where the head lines begin and end, as fractions of the pane's width.
constexpr double text_left = 0.02;
constexpr double text_right = 0.97;
constexpr int message_size = 20;

/// "label= value", or the label alone for a report of a string.
std::string report_text(const plotrec& request, int k, plot_sampler& sampler,
                        const char* equals = "= ") {
    const tree* formula = trees::entry(request.report_formulas, k);
    if (!formula) return request.report_labels[k];
    return request.report_labels[k] + equals +
           bstring::assign_real_default(sampler.constant(formula));
}

const char* integral_prefix(const plotrec& request) {
    // Where radial_axis gives 0, only a request on a surface gets a prefix. Otherwise the plot
    // kind and integrate_volume decide: a contour plot gives "Vol_" or "Area_", an elevation
    // "Surf_" or "Line_".
    if (radial_axis(*request.run) == 0) return request.base().surface > 0 ? "Surf_" : "";
    switch (request.kind) {
    case plot_kind::contour:
    case plot_kind::surface: return request.integrate_volume ? "Vol_" : "Area_";
    case plot_kind::elevation: return request.integrate_volume ? "Surf_" : "Line_";
    default: return "";
    }
}

std::string label_line(const plotrec& request, bool with_reports) {
    pdedat& run = *request.run;
    std::string line;
    if (run.mode > 0) {
        line += strformat("Mode %d  Lambda=", run.mode) +
                bstring::assign_real(run.state.eigenvalues.get(run.mode), 6) + "  ";
    }
    if (run.settings.stages > 0) line += strformat("Stage %d  ", run.stage);
    plot_sampler sampler{run};
    // Turning the reports off ends this loop before its first pass; the integrals below are
    // written regardless.
    for (int k = 1; with_reports && k <= request.report_labels.size(); ++k) {
        line += report_text(request, k, sampler) + "  ";
    }
    for (int k = 1; k <= request.integrals.size(); ++k) {
        line += integral_prefix(request);
        // A lone integral needs no tag; with several, each carries the tag character of its
        // number.
        line += request.integrals.size() == 1 ? "Integral= "
                                              : strformat("Integral(%c)= ", plotcore::tag_char(k));
        line += bstring::assign_real_default(request.integrals[k]) + " ";
    }
    return line;
}

/// Leaves the head layer mapped to the unit square, with texts starting at their points.
void write_head_lines(const pdedat& run, drawframe& frame) {
    const plotframe& style = *frame.style;
    grafcore::select_layer(frame, head_layer);
    grafcore::scaledrawing_xy(frame, 0, 0, 1, 1, false);
    grafcore::settextcolor(frame, style.text_pen);
    plotcore::set_font(frame, style.title_size);
    // The date ends at the right margin and stands on the text_top line. The version below uses 1
    // for the vertical fraction and so hangs from that same line, which keeps the two apart.
    grafcore::textcenter(frame, 1, 0);
    grafcore::printtext_xy(frame, text_right, text_top, run.run_date);
    grafcore::textcenter(frame, 1, 1);
    grafcore::printtext_xy(frame, text_right, text_top, verdat::product_and_version());
    // This alignment must be the last one set, since plot_labels prints its own line afterwards
    // without choosing one.
    grafcore::textcenter(frame, 0, 0);
    grafcore::printtext_xy(frame, text_left, text_top, run.title);
    // The title size counts text lines per pane height. At 40 the status line lies at 0.05, one
    // line above the label line that plot_labels puts at 0.025.
    grafcore::printtext_xy(frame, text_left, 2.0 / style.title_size, status_string(run));
}

/// The text lines per pane height at which all reports fit, in two columns if they are short.
int summary_lines(const plotrec& request, int lines, int heading_lines) {
    const int reports = request.report_labels.size();
    // With 40 lines and 3 heading lines, 40 * 0.853 - 3 leaves room for 31 reports in one column.
    if (reports <= static_cast<int>(lines * (text_top - text_bottom) - heading_lines)) return lines;
    std::size_t longest = 0;
    for (const std::string& label : request.report_labels)
        longest = std::max(longest, label.size());
    const int half = reports / 2;
    // Two columns are used when labels are short against the line count. For 50 reports at 40
    // lines, a longest label of 20 passes (160 >= 60), so 25 rows are planned and 40 lines remain
    // enough. A label of 60 fails (160 < 180), so all 50 rows go in one column and the result is
    // 62 lines.
    const int rows = 4 * std::max(lines, half) >= 3 * static_cast<int>(longest) ? half : reports;
    return std::max(lines, static_cast<int>((rows + heading_lines) / (text_top - text_bottom)));
}

std::string mode_line(pdedat& run, int mode) {
    std::string line = strformat("Mode %3d: ", mode);
    const plotrec* summary = run.plots->eigen_summary.get();
    if (!summary) return line + bstring::assign_real_default(run.state.eigenvalues.get(mode));

    const scoped_value current_mode{run.mode, mode};
    // Fits made for another mode must go first, or the reports could be evaluated from the wrong
    // eigenvector. The sampler is created only after the summary's fits have been rebuilt from
    // this mode's vector.
    fitting::invalidate_fits(run, fit_level::solution);
    fitting::validate_fits(run, summary->fits, run.state.eigenvectors[mode], 0);
    plot_sampler sampler{run};
    for (int k = 1; k <= summary->report_labels.size(); ++k) {
        line += report_text(*summary, k, sampler, "=") + "  ";
    }
    return line;
}

}  // namespace

std::string status_string(const pdedat& run) {
    std::string text = run.problem_name + ":  ";
    if (run.time_dependent) {
        text += strformat("Cycle=%d  Time=%s  dt=%s", run.time.cycle,
                          bstring::assign_real(run.time.current_time, 6).c_str(),
                          bstring::assign_real(run.time.current_dt, 6).c_str());
    } else {
        text += strformat("Grid#%d", run.grid_number);
    }
    const compmesh& mesh = *run.mesh;
    // Dead nodes and cells are left out: 120 nodes with 20 dead are shown as 100.
    return text +
           strformat("  P%d  Nodes=%d Cells=%d RMS Err=", run.settings.order,
                     mesh.node_count() - mesh.dead_nodes, mesh.cell_count() - mesh.dead_cells) +
           bstring::assign_real(run.errors.rms_error, 6, true, false);
}

void plot_labels(const plotrec& request, drawframe& frame, bool with_reports) {
    write_head_lines(*request.run, frame);
    grafcore::printtext_xy(frame, text_left, 1.0 / frame.style->title_size,
                           label_line(request, with_reports));
}

void summary_plot(plotrec& request, drawframe& frame, bool print) {
    print_file file{request, print, request.write_count};
    const std::string caption = request.captions.get(1);
    // A caption takes two more rows than a summary without one, matching the step of 2 made after
    // writing it below.
    const int lines = summary_lines(request, frame.style->title_size, caption.empty() ? 3 : 5);
    grafcore::settextcolor(frame, frame.style->text_pen);
    plotcore::set_font(frame, lines);
    grafcore::textcenter(frame, 0, 0);
    // One unit is now one text row, so the positions below can be counted in rows.
    grafcore::scaledrawing_xy(frame, 0, 0, lines, lines, false);
    const auto write = [&](point2 at, const std::string& text) {
        grafcore::printtext(frame, at, text);
        file.line(text);
    };

    point2 at{1, text_top * lines - 2};
    if (!caption.empty()) {
        write(at, caption);
        at.y -= 2;
    }
    const double first_row = at.y;
    plot_sampler sampler{*request.run};
    for (int k = 1; k <= request.report_labels.size(); ++k) {
        write(at, report_text(request, k, sampler));
        // At 40 lines without a caption, rows run from 36 down to 4. The next, 3, is below 3.88,
        // so writing continues at x = 21, again from row 36.
        if (--at.y < text_bottom * lines) at = {at.x + 0.5 * lines, first_row};
    }
    file.finish();
}

void eig_list(pdedat& run, bool print) {
    constexpr point2 first_row{0.05, 0.784};
    constexpr double row_height = 0.033, lowest_row = 0.1, column_width = 0.5;

    plot_state& plots = *run.plots;
    std::optional<print_file> file;
    if (plotrec* summary = plots.eigen_summary.get()) {
        file.emplace(*summary, print && summary->print, summary->write_count);
    }
    // Stands in when the eigenvalue pane does not exist. The loop below must still run then,
    // because it also writes the print file.
    plotwindow unseen{plotpanel::no_pane};
    plotwindow* window = current_panel().setplot(plots.eigenvalue_pane, true);
    drawframe frame{window ? window : &unseen, &plots.frame(plot_class::contour)};
    current_panel().setcaption(plots.eigenvalue_pane, "Eigenvalues");
    current_panel().hideview(plots.eigenvalue_pane, side_layer);
    // Also maps the layer to the unit square, on which the row positions below depend.
    write_head_lines(run, frame);
    grafcore::printtext_xy(frame, first_row.x, 0.85, "Eigenvalues:");

    point2 at = first_row;
    for (int mode = 1; mode <= run.settings.modes; ++mode) {
        const std::string line = mode_line(run, mode);
        grafcore::printtext(frame, at, line);
        if (file) file->line(line);
        at.y -= row_height;
        // A column holds 21 rows, from 0.784 down to 0.124; the next would fall to 0.091, so mode
        // 22 starts the second column at x = 0.55.
        if (at.y < lowest_row) at = {at.x + column_width, first_row.y};
    }
    if (file) file->finish();
    grafcore::redraw(frame);
}

void message_plot(drawframe& frame, std::string_view message) {
    grafcore::select_layer(frame, plot_layer);
    // Maps the pane to the unit square, so that 0.5, 0.5 is its middle.
    plotcore::plotmap(frame, {{0, 0}, {1, 1}}, log_axis::none, true);
    grafcore::textcenter(frame, 0.5, 0.5);
    grafcore::textfont(frame, font_family::times, message_size, font_style::plain, 0);
    grafcore::settextcolor(frame, palette::red);
    grafcore::printtext_xy(frame, 0.5, 0.5, message);
}

}  // namespace doplot
