/*
 * Carries plot requests through to panes, stored frames and export files. Every request passes
 * through handle_request, whose flags decide what is stored, counted and printed; the public
 * functions differ in the flags, the modes they run through and the grouping around the calls. A
 * recording function announces its number of frames before it draws, so that number must agree
 * with the frames stored afterwards. The run's current mode is shared state: enter_mode changes it
 * and drops the fits that depend on the solution, and prepare validates a request's fits before it
 * is drawn.
 */
#include "plot/doplot.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "baselib/runtime/debug.h"
#include "baselib/runtime/errors.h"
#include "baselib/runtime/scope_guard.h"
#include "baselib/runtime/timeutil.h"
#include "baselib/runtime/trace.h"
#include "baselib/text/bstring.h"
#include "domain/plane/domain.h"
#include "expr/evaluator.h"
#include "graphics/dialog.h"
#include "graphics/displaypad.h"
#include "graphics/plotfile.h"
#include "graphics/plotpanel.h"
#include "graphics/program/modes.h"
#include "graphics/program/verdat.h"
#include "mesh/core/compmesh.h"
#include "plot/export/exporter.h"
#include "plot/picture.h"
#include "plot/plot_state.h"
#include "plot/text_plots.h"
#include "solve/fitting.h"
#include "solve/pdedat.h"

namespace doplot {
namespace {

/// What is done with one drawing of a request.
struct showing {
    bool write;  ///< it is recorded in the stored-plot file
    bool show;   ///< it is counted, and exported as graphics
    bool print;  ///< PRINT and TRACE files are written
};

/// In the order of `plot_kind`, from its first export on.
constexpr void (*export_writers[])(plotrec&) = {exporter::cdf_export,   exporter::tecp_export,
                                                exporter::table_export, exporter::transfer_export,
                                                exporter::vtk_export,   exporter::vtklin_export};

/// In the order in which the files are written.
constexpr std::pair<graphic_format, const char*> graphic_formats[] = {
    {graphic_format::emf, "EMF"}, {graphic_format::eps, "EPS"}, {graphic_format::png, "PNG"},
    {graphic_format::xpm, "XPM"}, {graphic_format::bmp, "BMP"}, {graphic_format::ppm, "PPM"}};

/// Evaluates what every kind of request needs: its global operators and its extent.
void prepare(pdedat& run, plotrec& request) {
    evaluator& context = run.evaluator_for(eval_role::assembly);
    // An export has the evaluator read the run's present solution and time. The solution is set as
    // a pointer, so later changes to it show through, while the time is assigned here for each
    // export.
    if (is_export(request.kind)) {
        context.solution = &run.state.solution;
        context.time = run.time.current_time;
    }
    fitting::validate_fits(run, request.fits, run.state.solution, run.time.current_time);

    // Base numbers start at 1. The range is checked before request.base() is used below.
    if (request.base_number < 1 || request.base_number > run.plots->plot_bases.size()) {
        exec_err("BAD MESH NUMBER");
    }
    plotbase& base = request.base();
    // A width that is zero, negative or NaN counts as no extent, and the domain's bounds take its
    // place. The negated comparison is what catches NaN. This comes before the zoom, which works
    // on the same base.
    if (!(base.extent.size().x > 0)) base.extent = run.mesh->domain->bounds.box;
    if (base.zoomed && !base.zoomonly) plot::zoom_box(base);
}

void export_graphics(plotrec& request, int pane) {
    const trace_scope trace{"doplot::check_bmp"};
    for (const auto& [format, name] : graphic_formats) {
        const graphic_export& wanted = request.graphic(format);
        // A width of 0 means that this format was not asked for.
        if (wanted.width != 0)
            current_panel().exportplot(pane, name, wanted.width, wanted.pen_width);
    }
}

void store_frame(pdedat& run, const plotrec& request, int mode, int slot) {
    std::string caption = request.captions.get(1);
    // In a run with modes the caption "U" becomes "U #3" for mode 3, which tells apart frames of
    // the same request.
    if (run.is_eigen_run()) caption += strformat(" #%d", mode);
    plotfile::write_frame(*run.plot_file, current_panel(), request.panes[slot],
                          request.frames[slot], {request.number, mode, request.write_count},
                          caption);
}

void handle_request(pdedat& run, int number, int mode, showing how) {
    const trace_scope trace{"doplot::do_plot"};
    plotrec& request = run.plots->plot_requests[number];
    // Panes and frames are numbered from 1, so mode 0 shares slot 1 with mode 1; mode 3 uses slot
    // 3.
    const int slot = std::max(mode, 1);
    const int pane = request.panes[slot];
    current_panel().setmodemap(pane, number, mode, request.write_count);
    if (how.show) {
        // The count rises before the drawing, so a frame stored below carries the number of this
        // showing: a request that stood at 4 is stored with 5.
        ++request.write_count;
        if (pane > 0) current_panel().setplotseq(pane, request.write_count);
    }
    std::optional<redraw_barrier> barrier{*run.plots};
    prepare(run, request);

    const pad_line progress{run.pad(), "Plotting Frame", pane};
    if (is_export(request.kind)) {
        // Subtracting cdf turns the kind into a table index: cdf gives 0 and the next kind 1. A
        // new export kind therefore needs its writer at the matching place in export_writers.
        export_writers[static_cast<int>(request.kind) - static_cast<int>(plot_kind::cdf)](request);
    } else {
        plotwindow unseen{plotpanel::no_pane};
        // A request without a pane is still drawn, into `unseen`, so draw_picture runs and can
        // write its print files. The graphic exports below need a real pane.
        plotwindow* window = pane > 0 ? current_panel().setplot(pane, true) : nullptr;
        const bool drawn = draw_picture(request, window ? *window : unseen, how.print);
        if (drawn && window && how.show) export_graphics(request, pane);
        // Storing does not depend on `drawn`: a picture that came to nothing still fills its
        // frame, which keeps the group at the length announced by in_group.
        if (how.write && run.plot_file) store_frame(run, request, mode, slot);
    }
    // The barrier is released by hand, because at the end of the scope it would still stand while
    // pump_events runs its handlers.
    barrier.reset();
    dialog::pump_events();
}

/// Runs `draw`, which records `frames` pictures, inside one group of the stored-plot file.
template <class Drawing>
void in_group(pdedat& run, int frames, Drawing draw) {
    // `frames` must equal the number of frames that `draw` stores, since it is written ahead of
    // them. With 0 frames or no file, `draw` runs without a group around it.
    const bool stored = frames > 0 && run.plot_file;
    if (stored) run.put_group(frames);
    draw();
    if (stored) plotfile::end_group(*run.plot_file);
}

enum class pane_group { plots, monitors };

/// A time-dependent run shows all its panes at once; any other shows one group at a time.
void bring_on_show(pdedat& run, pane_group group) {
    plot_state& plots = *run.plots;
    const bool is_plots = group == pane_group::plots;
    if (is_plots ? plots.plots_on_show : plots.monitors_on_show) return;
    const nvector& panes = is_plots ? plots.plot_panes : plots.monitor_panes;
    if (run.time_dependent) {
        current_panel().displayall();
    } else {
        current_panel().displayplotgroup({panes.begin(), panes.end()});
    }
    // In a time-dependent run, showing the plots marks the monitors as on show too, so they need
    // no new layout; showing the monitors clears the mark of the plots.
    plots.plots_on_show = is_plots;
    plots.monitors_on_show = !is_plots || run.time_dependent;
}

void enter_mode(pdedat& run, int mode) {
    run.mode = mode;
    // Fits made from another mode's solution no longer hold, so a change of mode must go through
    // here and not set run.mode alone.
    fitting::invalidate_fits(run, fit_level::solution);
}

void pause_if_asked(const pdedat& run) {
    if (run.settings.pauseplots && !unattended())
        dialog::message_box(verdat::product_name, "Pause");
}

void draw_monitors(pdedat& run, const nvector& requests, int mode) {
    // One setting drives three things: the group, the recording and the counting. When it is off
    // the frame count is 0, so no empty group is written.
    const bool hard = run.settings.hardmonitor;
    in_group(run, hard ? requests.size() : 0, [&] {
        for (const int request : requests) do_plot(run, request, mode, hard, hard);
    });
}

}  // namespace

void do_plot(pdedat& run, int request, int mode, bool write, bool show) {
    handle_request(run, request, mode, {write, show, true});
}

void redraw_plot(pdedat& run, int request, int mode) {
    const int previous_mode = run.mode;
    // Set up before the mode changes, so the old mode returns on every way out, an exception
    // included. Going back drops the fits once more, as they then belong to the redrawn mode.
    const scope_exit back{[&] { enter_mode(run, previous_mode); }};
    enter_mode(run, mode);
    handle_request(run, request, mode, {false, false, false});
}

void show_plots(pdedat& run, const nvector& requests) {
    bring_on_show(run, pane_group::plots);
    int pictures = 0;
    // The whole list is checked and counted before anything is drawn. Exports store no frame, so
    // two grids and one table count as 2.
    for (const int number : requests) {
        const plot_kind kind = run.plots->plot_requests[number].kind;
        if (kind > plot_kind::vtklin) {
            exec_err(strformat("Plot type %d not handled in Show_Plots!", static_cast<int>(kind)));
        }
        pictures += !is_export(kind);
    }
    in_group(run, pictures, [&] {
        for (const int request : requests) do_plot(run, request, 0, true, true);
    });
    pause_if_asked(run);
}

int show_monitors(pdedat& run, const nvector& requests, int interval) {
    if (requests.empty()) return 0;
    const std::uint32_t start = timeutil::cpu_msec();
    // The difference stays right when the millisecond clock wraps at 32 bits: a start of 5 and a
    // stamp of 4294967290 give 11.
    const auto idle = static_cast<int>(start - run.cpu.monitor_stamp);
    if (idle < interval && !run.settings.busymon) return 0;

    bring_on_show(run, pane_group::monitors);
    draw_monitors(run, requests, 0);
    // The stamp is taken after the drawing, so the interval counts from its end and slow monitors
    // do not use up their own waiting time.
    run.cpu.monitor_stamp = timeutil::cpu_msec();
    return static_cast<int>(run.cpu.monitor_stamp - start);
}

void do_exports(pdedat& run, const nvector& requests) {
    // With 4 modes an eigenvalue run goes from 1 to 4. Any other run starts at 0, where the mode
    // is left as it is, and makes a single pass when the modes setting is 0.
    for (int mode = run.is_eigen_run() ? 1 : 0; mode <= run.settings.modes; ++mode) {
        if (mode > 0) enter_mode(run, mode);
        for (const int request : requests) do_plot(run, request, mode, false, true);
    }
}

void show_eig_plots(pdedat& run) {
    const plot_state& plots = *run.plots;
    bring_on_show(run, pane_group::plots);
    // The extra 1 is the eigenvalue list: 4 modes of 3 requests make 13 frames. The last mode
    // stays current afterwards.
    in_group(run, 1 + run.settings.modes * plots.plot_list.size(), [&] {
        eig_list(run, true);
        debug_print("DUMP PLOT %d %s\n", 1, "Eigenvalues:");
        if (run.plot_file) {
            plotfile::write_frame(*run.plot_file, current_panel(), 1, 1, {1, 0, 1}, "Eigenvalues:");
        }
        for (int mode = 1; mode <= run.settings.modes; ++mode) {
            enter_mode(run, mode);
            for (const int request : plots.plot_list) do_plot(run, request, mode, true, true);
        }
    });
    pause_if_asked(run);
}

void show_eig_monitors(pdedat& run, int mode) {
    const nvector& requests = run.plots->monitor_list;
    if (requests.empty()) return;
    bring_on_show(run, pane_group::monitors);
    // The list of eigenvalues is drawn with the first mode only, ahead of the monitors and outside
    // their group.
    if (mode == 1) eig_list(run, false);
    enter_mode(run, mode);
    draw_monitors(run, requests, mode);
}

}  // namespace doplot
