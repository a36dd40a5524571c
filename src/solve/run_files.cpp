// The plot panes of a run, its records in the stored-plot file, and the eigenvalue file.
#include <string>

#include "baselib/runtime/errors.h"
#include "baselib/runtime/output_file.h"
#include "baselib/runtime/platform.h"
#include "baselib/runtime/trace.h"
#include "baselib/text/bstring.h"
#include "graphics/plotfile.h"
#include "graphics/plotpanel.h"
#include "graphics/program/verdat.h"
#include "mesh/core/compmesh.h"
#include "plot/plot_state.h"
#include "solve/control.h"
#include "solve/pdedat.h"

namespace {

constexpr int eigenvalue_digits = 10;

/// A pane of one mode shows its number after the caption.
void eig_caption_0(int mode, int pane, const std::string& caption) {
    // For mode 2 the caption "Flux" becomes "Flux #2".
    current_panel().setcaption(pane, caption + strformat(" #%d", mode));
}

/// Each request of the list gets a pane for each mode, numbered on from `last_pane`.
void hand_out_mode_panes(pdedat& run, const nvector& requests, nvector& panes, int& last_pane) {
    // The eigenvalue pane leads the list and uses up no new number. With 2 requests, 3 modes and
    // last_pane at 1, mode 1 takes panes 2 and 3, mode 2 takes 4 and 5, and mode 3 takes 6 and 7.
    panes.push(run.plots->eigenvalue_pane);
    for (int mode = 1; mode <= run.settings.modes; ++mode)
        for (const int number : requests) {
            plotrec& request = run.plots->plot_requests[number];
            const int pane = ++last_pane;
            panes.push(pane);
            eig_caption_0(mode, pane, request.captions.get(1));
            current_panel().setmodemap(pane, number, mode, 0);
            // Both arrays are indexed by mode and must reach that slot before the write below. In
            // an eigenvalue run a pane and its frame share one number.
            request.panes.grow_to(mode);
            request.frames.grow_to(mode);
            request.panes[mode] = request.frames[mode] = pane;
        }
}

/// The requests have their panes from the reader; their frames are numbered on from `last_frame`.
void list_panes(pdedat& run, const nvector& requests, nvector& panes, int& last_frame) {
    for (const int number : requests) {
        plotrec& request = run.plots->plot_requests[number];
        // Slot 1 must already hold the pane number, since nothing here grows the array. Only the
        // frames are counted: after 3 plots on frames 1 to 3, the first monitor gets frame 4.
        current_panel().setcaption(request.panes[1], request.captions.get(1));
        panes.push(request.panes[1]);
        request.frames[1] = ++last_frame;
    }
}

}  // namespace

// Rebuilds the pane lists for the stage in hand. The panel and the header of the plot file are
// made in stage 1 only, so later stages go on with those.
void control::initialize_plots(pdedat& run) {
    const trace_scope trace{"control::initialize_plots"};
    plot_state& plots = *run.plots;
    const run_settings& settings = run.settings;
    // The helpers append, so without clearing, a later stage would list its panes twice.
    plots.plot_panes.clear();
    plots.monitor_panes.clear();
    const int requests = plots.plot_list.size() + plots.monitor_list.size();
    if (run.stage == 1)
        current_panel().createplotpanel(run.is_eigen_run() ? requests * settings.modes + 1 : requests);
    current_panel().set_export_target(run.problem_name, run.status_pad);

    // An eigenvalue run reserves pane 1, so its first request gets 2; in other runs the first
    // frame is 1.
    int last = plots.eigenvalue_pane = run.is_eigen_run() ? 1 : 0;
    const auto set_up = run.is_eigen_run() ? hand_out_mode_panes : list_panes;
    // The counter is passed by reference, so the plots must be set up first for the monitors to be
    // numbered after them.
    set_up(run, plots.plot_list, plots.plot_panes, last);
    set_up(run, plots.monitor_list, plots.monitor_panes, last);

    // The header records the number of panes, so it has to wait until the lists are filled.
    if (run.stage != 1 || !run.plot_file) return;
    plotfile::write_header(
        *run.plot_file,
        {.banner = verdat::product_and_version(),
         .text = run.run_header,
         .panes = plots.plot_panes.size() + (settings.hardmonitor ? plots.monitor_panes.size() : 0),
         .modes = settings.modes,
         .time_dependent = run.time_dependent,
         .stages = settings.stages});
}

// Does nothing without a plot file. The CPU time stored is the one last shown on the pad, so it
// can trail the true total, and the stage is stored as 0 when the run has no stages.
void pdedat::put_group(int plot_count) {
    if (!plot_file) return;
    plotfile::write_group(*plot_file, {.nodes = mesh->node_count(),
                                       .cells = mesh->cell_count(),
                                       .rms_error = errors.rms_error,
                                       .time = time.current_time,
                                       .cycle = time.cycle,
                                       .cpu_msec = static_cast<int>(cpu.cpu_shown),
                                       .stage = settings.stages < 1 ? 0 : stage,
                                       .grid = grid_number,
                                       .frames = plot_count});
}

// Writes one line for each mode, numbered from 1, to a file named after the problem; the folder
// already ends in a separator, so the path is simply joined.
void control::eig_write(pdedat& run) {
    const trace_scope trace{"control::eig_write"};
    output_file file;
    if (!file.open(run.problem_folder + run.problem_name + ".eig"))
        parse_error({}, "Can't open Eigenvalue File");
    file.print("%s\n\nEIGENVALUES\n", run.run_header.c_str());
    for (int mode = 1; mode <= run.settings.modes; ++mode)
        file.print("%4d: %s\n", mode,
                   bstring::assign_real(run.state.eigenvalues.get(mode), eigenvalue_digits).c_str());
    // The prints are not checked one by one, so the result of close decides whether the file
    // counts as written.
    if (!file.close()) fatal_err("Can't write Eigenvalue File\n" + platform::error_text());
}
