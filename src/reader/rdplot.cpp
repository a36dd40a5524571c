// The output sections, their plot times, and the forms that open a request.
#include "reader/rdplot.h"

#include <algorithm>
#include <memory>
#include <string>

#include "baselib/runtime/errors.h"
#include "domain/layered/domainspec.h"
#include "graphics/dialog.h"
#include "plot/plot_state.h"
#include "reader/name_table.h"
#include "reader/rdexpr.h"
#include "reader/reader_state.h"
#include "solve/pdedat.h"

namespace rdplot {
namespace {

/// A BY series leaves out a time that falls within this share of a step before its end.
constexpr double end_margin = 0.1;
/// A BY series longer than this comes from a mistake.
constexpr double most_plot_times = 1e7;

// The monitors flag stays in reader.output, where new_timerec and enter_in_lists copy it to the
// selectors and requests that follow. Entering region 0 also clears the layer and surface.
void start_section(reader_state& reader, bool monitors) {
    reader.output.monitors = monitors;
    reader.enter_region(0);
    reader.domain.bound_regions();
}

// The new selector becomes the current one by its position in plot_times. Position 0 stands for no
// selector yet, which is what starthists and new_plotrec test for.
timerec& new_timerec(reader_state& reader) {
    timerecvector& selectors = reader.run.plots->plot_times;
    reader.output.time_selector = selectors.push({});
    selectors.back().monitor = reader.output.monitors;
    return selectors.back();
}

/// The latest FOR clause, which must be one that lists times.
timerec& time_list(reader_state& reader, const textloc& where) {
    timerec& selector = reader.run.plots->plot_times[reader.output.time_selector];
    // A positive cycle_interval marks a selector made by FOR CYCLE, which has no list of times to
    // extend.
    if (selector.cycle_interval > 0) parse_error(where, "Mixed Plot Time Forms");
    return selector;
}

// Besides extending the selector, this keeps last_plot_time as the maximum over the selectors, so
// times may arrive in any order.
void add_time(reader_state& reader, timerec& selector, double time) {
    selector.times.push(time);
    double& latest = reader.run.time.last_plot_time;
    latest = std::max(latest, time);
}

/// What the SELECT section gives a kind of request.
struct request_defaults {
    int resolution = 0;
    bool resampled = false;
    bool painted = false;
};

// Values are given in the order of the struct's fields, and those left out keep zero or false. So
// grid3 gets no resolution but may be painted, and cdf gets a resolution but is not resampled.
request_defaults defaults_for(plot_kind kind, const run_settings& settings) {
    switch (kind) {
    case plot_kind::elevation: return {settings.elevationgrid, true};
    case plot_kind::grid1:
    case plot_kind::grid2: return {settings.ngrid, false, settings.paintgrid};
    case plot_kind::grid3: return {0, false, settings.paintgrid};
    case plot_kind::contour: return {settings.contourgrid, true, settings.painted};
    case plot_kind::surface: return {settings.surfacegrid, true, settings.painted};
    case plot_kind::vector: return {settings.vectorgrid, true};
    case plot_kind::streamline: return {settings.contourgrid, true};
    case plot_kind::cdf: return {settings.cdfgrid};
    case plot_kind::table:
    case plot_kind::transfer: return {settings.contourgrid};
    default: return {};
    }
}

/// Makes `request` the current one, with a new plot-data record.
void open_request(reader_state& reader, plotrec& request, int number, plot_kind kind,
                  const textloc& where) {
    pdedat& run = reader.run;
    const request_defaults defaults = defaults_for(kind, run.settings);
    // A run without modes still counts as one here, so setup never receives a mode count below 1.
    request.setup(number, std::max(run.settings.modes, 1), kind, defaults.painted, run);
    request.base_number = run.plots->plot_bases.push(run);
    plotbase& base = run.plots->plot_bases[request.base_number];
    base.setup(request.base_number, defaults.resolution, defaults.resampled, where);
    // The modifier actions reach the request and its plot data through these two pointers, so they
    // must be set before any modifier is read. The base pointer lasts until pack clears it.
    reader.output.request = &request;
    reader.output.base = &base;
}

void enter_in_lists(reader_state& reader, plotrec& request) {
    plot_state& plots = *reader.run.plots;
    // Exports have a list of their own and leave here, so they get no monitor flag, no pane number
    // and no history entry.
    if (is_export(request.kind)) {
        request.list_position = plots.export_list.push(request.number);
        return;
    }
    request.monitor = reader.output.monitors;
    request.list_position =
        (request.monitor ? plots.monitor_list : plots.plot_list).push(request.number);
    // The pane number counts monitors and plots together, this request included: with two monitors
    // and three plots already listed, the next one gets 6. It must therefore follow the push
    // above.
    request.panes[1] = plots.monitor_list.size() + plots.plot_list.size();
    if (request.kind == plot_kind::history) plots.history_list.push(request.number);
}

// Creates the request in plot_requests, opens it, enters it in the output lists and, in a
// time-dependent run, ties its number to the latest time selector. Lists and selectors hold the
// number, so the request is found again through plot_requests.
plotrec& new_plotrec(reader_state& reader, plot_kind kind, const textloc& where) {
    plot_state& plots = *reader.run.plots;
    const int number = plots.plot_requests.push();
    plotrec& request = plots.plot_requests[number];
    open_request(reader, request, number, kind, where);
    enter_in_lists(reader, request);
    if (reader.run.time_dependent) {
        // The request takes its times from the latest FOR clause, so one must have been read
        // first. For histories starthists supplies a selector if there is none.
        if (reader.output.time_selector == 0) parse_error(where, "No Plot Time Specified");
        timerec& selector = plots.plot_times[reader.output.time_selector];
        (is_export(kind) ? selector.exports : selector.plots).push(number);
    }
    return request;
}

/// keyword ( value , ... -- opens a request over all the values, named by the text of the first
/// `named_values` of them.
plotrec& start_plotlist(reader_state& reader, right_side item, plot_kind kind,
                        int named_values = 1) {
    plotrec& request = new_plotrec(reader, kind, item[1].loc);
    // Values stand at the odd places from 3 on, with commas between them. For "keyword ( x , y )"
    // the size is 6, so k takes 3 and 5, and two named values end at item 5.
    for (int k = 3; k <= item.size(); k += 2) request.expressions.push(item.take(k));
    request.names = request.captions = {reader.source_text(item[3], item[2 * named_values + 1])};
    return request;
}

// Applies the plotintegrate setting when the request opens, so modifiers read later can still
// change the result.
plotrec& with_integral(reader_state& reader, plotrec& request) {
    if (reader.run.settings.plotintegrate) request.integrate = request.integrate_volume = true;
    return request;
}

void require_history_axis(const reader_state& reader, const textloc& where) {
    if (reader.run.settings.stages <= 0 && !reader.run.time_dependent) {
        parse_error(where, "Problem is neither time dependent nor staged.");
    }
}

// A format that can be exported, with the message to show when the basis is cubic; null means that
// there is nothing to warn about.
struct exporter {
    plot_kind kind;
    const char* cubic_warning = nullptr;
};

// TECPLOT and ACUMESH share one kind and differ in their warning; startexport tells them apart
// afterwards through the acumesh flag.
constexpr named<exporter> exporters[] = {
    {"CDF", {plot_kind::cdf}},
    {"TECPLOT", {plot_kind::tecplot, "Can't Generate TECPLOT Output from CUBIC basis"}},
    {"ACUMESH", {plot_kind::tecplot, "Can't Generate AcuMesh Output from CUBIC basis"}},
    {"TABLE", {plot_kind::table}},
    {"TRANSFER", {plot_kind::transfer}},
    {"VTK", {plot_kind::vtk, "VTK format does not support CUBIC basis"}},
    {"VTKLIN", {plot_kind::vtklin}},
};

[[noreturn]] void refuse_export(const parse_item& keyword) {
    parse_error(keyword.loc,
                keyword.text == "TRANSFERMESH"
                    ? "TRANSFERMESH output\nis the same as TRANSFER output!\nUse TRANSFER instead."
                    : "Unrecognized plot control");
}

/// Kinds that are drawn over an area, which in a solid must be chosen.
bool needs_area(plot_kind kind) {
    return kind != plot_kind::elevation && kind != plot_kind::grid3 && kind != plot_kind::summary &&
           !is_export(kind);
}

/// Closes the current request; it shares the plot mesh of an earlier one where it can.
plotrec& pack(reader_state& reader) {
    // The base pointer is dropped first because assign_plot_mesh may settle on another record,
    // whose number then replaces the request's own. The request pointer stays set, so the caller
    // can still finish the request.
    reader.output.base = nullptr;
    reader.output.request->base_number = reader.run.plots->plot_bases.assign_plot_mesh();
    return *reader.output.request;
}

}  // namespace

// Starting PLOTS resets the latest plot time, while startmons leaves it alone, so times from both
// sections count when MONITORS follows.
void startplots(reader_state& reader, right_side) {
    reader.run.time.last_plot_time = 0;
    start_section(reader, false);
}

void startmons(reader_state& reader, right_side) { start_section(reader, true); }

// Histories need a selector in a time-dependent run. If no FOR clause came before, one is made
// here with the end time as its single entry; otherwise the latest selector is reused.
void starthists(reader_state& reader, right_side) {
    reader.output.monitors = false;
    if (reader.output.time_selector == 0)
        new_timerec(reader).times.push(reader.run.settings.endtime);
}

/// FOR CYCLE = interval, or FOR TIME = first, under either name of time
void fortime(reader_state& reader, right_side item) {
    const std::string& name = item[2].text;
    timerec& selector = new_timerec(reader);
    if (name == "CYCLE") {
        selector.cycle_interval = rdexpr::constant_integer(reader, item[3]);
    } else if (name == "TIME" || name == reader.run.coordinate_names.get(tag_t)) {
        // The time may have been renamed in the coordinates, so the name in use for tag_t is
        // accepted beside TIME.
        add_time(reader, selector, rdexpr::constize(reader, item[3]));
    } else {
        parse_error(item[2].loc, "Illegal name");
    }
}

void nextime(reader_state& reader, right_side item) {
    timerec& selector = time_list(reader, item[2].loc);
    add_time(reader, selector, rdexpr::constize(reader, item[2]));
}

/// BY step TO end
void bytime(reader_state& reader, right_side item) {
    timerec& selector = time_list(reader, item[2].loc);
    const double step = rdexpr::constize(reader, item[3]);
    const double end = rdexpr::constize(reader, item[5]);
    // The series continues from the last time already listed, or from 0 if the list is empty; that
    // starting time is not added again.
    const double last = selector.times.empty() ? 0 : selector.times.back();
    if (step < 0) parse_error(item[3].loc, "NEGATIVE time interval");
    // Adding the step must change both ends in floating point. This catches zero and also steps
    // too small to register: at 1e17 a step of 1 is lost, and the series would repeat one time.
    if (last + step == last || end + step == end) parse_error(item[3].loc, "ZERO time interval");
    // The count is estimated before anything is pushed: from 0 to 1 by 1e-8 would be 1e8 times,
    // above the limit of 1e7.
    if ((end - last) / step > most_plot_times) parse_error(item[3].loc, "Too Many Plot Times");
    // Multiples of the step, lest a long series drift from the times that were meant.
    for (int k = 1; last + k * step < end - end_margin * step; ++k)
        selector.times.push(last + k * step);
    // The end itself is added exactly. From 0 by 1 to 10.05 the loop stops below 9.95, so the list
    // runs 1 to 9 and then 10.05, without 10. Only the end goes through add_time, since the times
    // before it are smaller.
    add_time(reader, selector, end);
}

void packplot(reader_state& reader, right_side item) {
    const plotbase& base = *reader.output.base;
    // This has to be tested before pack, which clears the base pointer. A surface number or a cut
    // plane counts as a choice of area.
    if (reader.domain.dim == 3 && needs_area(reader.output.request->kind) && base.surface == 0 &&
        !base.cutplane) {
        parse_error(item[2].loc, "2D Localization Required");
    }
    pack(reader);
}

// Histories close without the area check of packplot, and are sized once their plot data has been
// settled.
void packhist(reader_state& reader, right_side) { pack(reader).size_histories(); }

void startctour(reader_state& reader, right_side item) {
    with_integral(reader, start_plotlist(reader, item, plot_kind::contour));
}

void startsurf(reader_state& reader, right_side item) {
    plotrec& request = with_integral(reader, start_plotlist(reader, item, plot_kind::surface));
    // The view is copied when the plot opens, so a VIEW modifier on this request leaves the
    // default as it was.
    request.view = reader.run.plots->default_view;
}

void startgrid1(reader_state& reader, right_side item) {
    plotrec& request = start_plotlist(reader, item, plot_kind::grid1);
    reader.output.base->axistag = axis_tag::grid_coordinate;
    // The text of the coordinate, which start_plotlist stored as the name, becomes the axis label.
    // It must be read before the next line replaces the names.
    reader.output.base->xlabel = request.names[1];
    request.names = request.captions = {"Mesh Nodes"};
}

/// GRID of two or three coordinates
void startgrid(reader_state& reader, right_side item) {
    // "GRID ( x , y )" has 6 items and gives 6 / 2 - 1 = 2 coordinates; with a third it has 8
    // items and gives 3.
    const int coordinates = item.size() / 2 - 1;
    const plot_kind kind = coordinates == 2 ? plot_kind::grid2 : plot_kind::grid3;
    plotrec& request = start_plotlist(reader, item, kind, coordinates);
    request.paint_regions = reader.output.base->byregion = reader.run.settings.paintregions;
}

void startvec1(reader_state& reader, right_side item) {
    start_plotlist(reader, item, plot_kind::vector);
    reader.output.base->vectors = true;
}

/// VECTOR ( x , y ) -- the components make one expression.
void startvec2(reader_state& reader, right_side item) {
    treevector& values = start_plotlist(reader, item, plot_kind::vector, 2).expressions;
    // The second component is taken off the list and joined to the first, so two expressions
    // become one while the name still quotes both.
    tree_ptr y = values.pop();
    values[1] = trees::join(opcode::vector, std::move(values[1]), std::move(y));
    reader.output.base->vectors = true;
}

// The two components stay separate expressions here, unlike those of a vector plot.
void startflow2(reader_state& reader, right_side item) {
    start_plotlist(reader, item, plot_kind::streamline, 2);
}

void startelev(reader_state& reader, right_side item) {
    with_integral(reader, start_plotlist(reader, item, plot_kind::elevation));
}

/// In a run with modes the bare SUMMARY is on no list: its reports go with each eigenvalue.
void startsummary(reader_state& reader, right_side item) {
    if (reader.run.is_eigen_run()) {
        // This request is owned by plot_state outside plot_requests, hence the number 0. A second
        // bare SUMMARY replaces the first. Going through open_request alone also skips the time
        // selector.
        auto& summary = reader.run.plots->eigen_summary = std::make_unique<plotrec>();
        open_request(reader, *summary, 0, plot_kind::summary, item[1].loc);
    } else {
        new_plotrec(reader, plot_kind::summary, item[1].loc);
    }
    reader.output.request->captions = {"SUMMARY"};
}

// A labelled summary goes through new_plotrec in a run with modes too, so it is listed like other
// plots.
void labeledsummary(reader_state& reader, right_side item) {
    new_plotrec(reader, plot_kind::summary, item[1].loc).captions = {item[3].text};
}

void startexport(reader_state& reader, right_side item) {
    const auto form = find_named(exporters, item[1].text);
    if (!form) refuse_export(item[1]);
    // The warning pauses the reader but does not stop the export, which is opened as usual.
    if (form->cubic_warning && reader.run.settings.order == 3) pause_box(form->cubic_warning);
    plotrec& request = start_plotlist(reader, item, form->kind);
    request.acumesh = item[1].text == "ACUMESH";
    // These are starting values that a later MERGE or NOMERGE can override; the other formats keep
    // what setup gave them.
    if (form->kind == plot_kind::tecplot) request.merge = true;
    if (form->kind == plot_kind::vtk || form->kind == plot_kind::vtklin) request.merge = false;
}

/// Only a TRANSFER makes sense without values: it still holds the mesh.
void startexport0(reader_state& reader, right_side item) {
    // Any other keyword without values is an error, even one that startexport would accept, such
    // as TABLE.
    if (item[1].text != "TRANSFER") refuse_export(item[1]);
    new_plotrec(reader, plot_kind::transfer, item[1].loc);
}

void histarg1(reader_state& reader, right_side item) {
    // The check comes before start_plotlist, so a history without an axis never enters the lists.
    require_history_axis(reader, item[1].loc);
    start_plotlist(reader, item, plot_kind::history);
}

/// A further value of an ELEVATION, a HISTORY or an export.
void nextvalue(reader_state& reader, right_side item) {
    reader.output.request->expressions.push(item.take(3));
    // Only the names grow; the caption keeps the text of the first value.
    reader.output.request->names.push(reader.source_text(item[3], item[3]));
}

void histat(reader_state& reader, right_side item) {
    // The point is the last item, so the number of items before it does not matter.
    reader.output.request->history_points.push(item.take(item.size()));
}

void histvs(reader_state& reader, right_side item) {
    reader.output.request->versus = item.take(3);
    reader.output.request->versus_text = reader.source_text(item[3], item[3]);
}

void histwindow(reader_state&, right_side item) {
    parse_error(item[2].loc, "WINDOW not implemented");
}

}  // namespace rdplot
