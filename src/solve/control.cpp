/*
 * Runs a problem through its phases: parsing, meshing, analysis, solution, final plots and the
 * step to the next stage. Each do_ function carries out one phase on the shared pdedat and returns
 * the run_state that names what follows, so control moves by these return values and not by calls
 * from phase to phase. A staged run loops: do_nextstage raises the stage number and goes back to
 * parsing or, if the mesh is kept, to analysis, until no further stage is wanted and finish ends
 * the run. Phases rely on what earlier ones left in pdedat, such as the open log, the mesh and the
 * saved histories.
 */
#include "solve/control.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>

#include "baselib/numeric/mathfn.h"
#include "baselib/runtime/binfile.h"
#include "baselib/runtime/errors.h"
#include "baselib/runtime/platform.h"
#include "baselib/runtime/timeutil.h"
#include "baselib/runtime/trace.h"
#include "baselib/text/bstring.h"
#include "domain/layered/domainspec.h"
#include "expr/formulas.h"
#include "expr/treeval.h"
#include "graphics/dialog.h"
#include "graphics/displaypad.h"
#include "graphics/plotpanel.h"
#include "graphics/program/modes.h"
#include "graphics/program/verdat.h"
#include "mesh/core/basisfun.h"
#include "mesh/core/compmesh.h"
#include "mesh/generate/mesher.h"
#include "plot/doplot.h"
#include "plot/export/exporter.h"
#include "plot/history.h"
#include "plot/plot_state.h"
#include "reader/idtable.h"
#include "reader/parse_pde.h"
#include "solve/cgsolve.h"
#include "solve/discrete_system.h"
#include "solve/eigensol.h"
#include "solve/fitting.h"
#include "solve/init.h"
#include "solve/pdedat.h"
#include "solve/timsolve.h"

namespace control {
namespace {

/// A later stage that is parsed anew continues the log of the stages before it.
void open_log(pdedat& run) {
    const bool continues = run.stage > 1;
    run.log_stream = std::fopen(run.log_path.c_str(), continues ? "a" : "w");
    // The writes that follow use the stream unchecked, so parse_error must not return here.
    if (!run.log_stream)
        parse_error({}, platform::get_errno() == EACCES ? "Problem folder is not writable\n"
                                          " Use Save_As to move to a writable folder"
                                        : "Can't Open Log File " + run.log_path);
    if (!continues)
        std::fprintf(run.log_stream, "%s\n(Times listed are wall-clock times, not charged CPU).\n",
                     verdat::banner().c_str());
}

// False means that no mesh was made; do_gridgen then goes to show_script instead of analysis.
bool build_mesh(pdedat& run) {
    if (run.dimension == 3) {
        const bool built = mesher3::grid3d(run);
        // The regions are counted after the mesher has run, whether or not it succeeded.
        run.region_count = run.mesh->domain->regionlist.size();
        return built;
    }
    run.domain->phoney_sheets();
    if (run.dimension == 1) {
        run.domain->build_1d_domain();
        return mesher1::grid1d(run);
    }
    run.domain->build_2d_domain();
    return mesher2::grid2d(run);
}

// Gives each cell the material of its region. The material number must fit the 16 bits of a
// CELLMAT entry.
void assign_materials(compmesh& mesh) {
    mesh.domain->sort_materials();
    for (int c = 1; c <= mesh.cell_count(); ++c)
        mesh.CELLMAT[c] = static_cast<std::uint16_t>(mesh.domain->regmat.get(mesh.CELLREG[c]));
}

bool another_stage_wanted(pdedat& run) {
    // With stages = 3, stages 1 and 2 get past this test and stage 3 does not; with 0 or 1 the
    // first stage is also the last.
    if (run.stage >= run.settings.stages || run.stop_level != stop_request::none) return false;
    dialog::pump_events();
    // The question is put only when AUTOSTAGE is off and someone is there to answer it.
    return run.settings.autostage || unattended() ||
           dialog::yesnodlg("Pause", "Start Next Stage?", "Yes", "No");
}

void write_results(pdedat& run) {
    if (run.is_eigen_run()) eig_write(run);
    exporter::close_exports(run);
}

// Both finish and do_close come here in the course of one run; the is_open test makes the second
// call do nothing.
void close_plot_file(pdedat& run) {
    if (run.plot_file && run.plot_file->is_open()) run.plot_file->close_write();
}

/// The results stand without their log, so its loss is reported but ends nothing.
void check_log(const pdedat& run) {
    if (!run.log_stream || !std::ferror(run.log_stream)) return;
    std::clearerr(run.log_stream);  // The next run of a batch shares the stream.
    count_failure();
    warningmsg("Error", "Can't Write Log File");
}

run_state finish(pdedat& run) {
    write_results(run);
    close_plot_file(run);
    run.do_status(run.time_dependent   ? status_panel::transient
                  : run.is_eigen_run() ? status_panel::eigen
                                       : status_panel::steady);
    run.pad().report(0, "--DONE--");
    run.log_line("--DONE--\n");
    // A stream's error flag stays set until it is cleared, so one check after the last line covers
    // the earlier writes as well.
    check_log(run);
    if (run.settings.notify_done && !batch_mode && !exit_when_done)
        dialog::message_box(verdat::product_name, "DONE\nClick to continue");
    return batch_mode ? run_state::close : run_state::finished;
}

/// Relaxed meshes, start vectors and RANDOM draw from the process-wide generator. Each step that
/// draws starts it afresh, so that a script gives the same results however often it runs and
/// whatever other jobs run between its steps.
void restart_random() { mathfn::seed_random(mathfn::first_seed); }

}  // namespace

// The run keeps the address of the script, which must therefore outlive its use through
// run.script. A later stage that is parsed anew finds the log already open and writes on in it.
run_state do_parse(pdedat& run, parse_pde& script) {
    const trace_scope trace{"control::do_parse"};
    run.script = &script;
    restart_random();
    if (!run.log_stream) open_log(run);
    build_header(run);
    std::fprintf(run.log_stream, "\nSTART %s%s\n", run.problem_folder.c_str(),
                 run.run_header.c_str());
    // Puts the START line in the file before parsing, which may end in an error.
    std::fflush(run.log_stream);

    const run_state next = parse_file(run, script);
    // The names can be looked up only once the script is parsed. A handle of 0 stands for a limit
    // that is not a parameter.
    run.error_limits.errlim_handle = find_magic(run, "ERRLIM");
    run.error_limits.xerrlim_handle = find_magic(run, "XERRLIM");
    run.error_limits.terrlim_handle = find_magic(run, "TERRLIM");
    if (parse_only) return run_state::finished;
    initialize_plots(run);
    // Later stages that are parsed anew keep adding to the CPU time of the first.
    if (run.stage == 1) run.cpu.cpu_total = run.cpu.cpu_shown = 0;
    return next;
}

void build_header(pdedat& run) {
    run.run_start = timeutil::local_now();
    run.run_date = timeutil::date_time_text();
    run.run_header = run.problem_name + "." + verdat::script_extension + "  " + run.run_date;
    run.pad().unreport(1);
    run.update_cpu_time(0);
}

// The aliases come last because they read the STAGES setting and fill only the axis names that are
// still empty.
run_state parse_file(pdedat& run, parse_pde& script) {
    const trace_scope trace{"control::parse_file"};
    preset(run);
    script.link_parser(run);
    script.parse();
    set_debug(run);
    aliases(run);
    return run_state::gridgen;
}

// Searches scope 1 alone. A name that is missing and one that belongs to something other than a
// parameter both give 0.
int find_magic(pdedat& run, std::string_view name) {
    const idrec* record = psymtab::lookup(run.scopes->scope(1), name);
    if (!record) return 0;
    const bool is_parameter =
        record->kind == id_kind::parameter || record->kind == id_kind::staged_parameter;
    return is_parameter ? record->index : 0;
}

void aliases(pdedat& run) {
    // The fourth axis is that of time, or of the stages of a staged run.
    constexpr int stage_axis = 4;
    for (int axis = 1; axis <= std::ssize(run.axis_names); ++axis) {
        std::string& name = run.axis_names[axis - 1];
        if (!name.empty()) continue;
        // axis_names counts from 0 and coordinate_names from 1: an empty first name,
        // axis_names[0], takes coordinate_names[1].
        name = axis == stage_axis && run.settings.stages != 0 ? "STAGE" : run.coordinate_names[axis];
    }
}

run_state do_gridgen(pdedat& run) {
    const trace_scope trace{"control::do_gridgen"};
    restart_random();
    sizes(run);
    const run_settings& settings = run.settings;
    for (plotframe& style : run.plots->plot_frames)
        plot::fixcolors(style, static_cast<colour_mode>(settings.colors), settings.colorcycle,
                        settings.thermal_colors);
    const pad_line progress{run.pad(), "Gridding"};  // with the mesher's lines, gone on every way out
    if (!build_mesh(run)) return run_state::show_script;
    ulinks(run);
    return run_state::analyze;
}

// Stages that keep their mesh start again here, so whatever must be renewed for them has to happen
// from this phase on.
run_state do_analyze(pdedat& run) {
    const trace_scope trace{"control::do_analyze"};
    formulas::analyze_eq(run);
    return run_state::solve;
}

run_state do_runjob(pdedat& run) {
    const trace_scope trace{"control::do_runjob"};
    restart_random();
    // Takes back what do_nextstage saved before the script was parsed again. The condition must
    // match the one there: the first stage has nothing saved, and without STAGEGRID the histories
    // were never put away.
    if (run.stage > 1 && run.settings.stagegrid)
        plot::restore_histories(run.plots->plot_requests, run.plots->history_times);
    assign_materials(*run.mesh);
    // A script without variables has nothing to solve and goes straight to its plots.
    if (run.variable_count == 0) return run_state::final_plots;

    treeval::check_errlim(run.evaluator_for(eval_role::assembly));
    basisfun::node_links(run.mesh->basis, run.node_links);
    run.mesh->split_log = run.time_dependent;
    run.system->solver.reset();
    init::initial_val(run, run.settings.starttime);

    // From this debug level on, the initial values stand as the solution.
    if (run.debug.init >= 2) return run_state::final_plots;
    // The order decides: time dependence comes before an eigenvalue run, and NONLINEAR matters
    // only to a steady problem that is neither.
    if (run.time_dependent) return timsolve::evolve(run);
    if (run.is_eigen_run()) return eigensol::do_eigen(run);
    return run.settings.nonlinear ? cgsolve::do_nonlinear(run) : cgsolve::do_linear(run);
}

run_state do_finalplots(pdedat& run) {
    const trace_scope trace{"control::do_finalplots"};
    if (run.time_dependent) return run_state::next_stage;
    // The stage number serves as the history's abscissa, so stage 3 adds its point at 3. It is
    // added before the plots are drawn, so that they can include it.
    if (run.settings.stages > 1) doplot::history_point(run, run.state.solution, run.stage);
    if (run.is_eigen_run())
        doplot::show_eig_plots(run);
    else
        doplot::show_plots(run, run.plots->plot_list);
    doplot::do_exports(run, run.plots->export_list);
    return run_state::next_stage;
}

run_state do_nextstage(pdedat& run) {
    const trace_scope trace{"control::do_nextstage"};
    if (run.settings.stages > 1) run.log_line(strformat("END STAGE %d\n", run.stage));
    if (!another_stage_wanted(run)) return finish(run);
    // Raised before either return, since the phases that follow choose by it whether to append to
    // the log, keep the CPU total and restore histories.
    ++run.stage;
    fitting::invalidate_fits(run, fit_level::mesh);
    if (!run.settings.stagegrid) return run_state::analyze;
    // Parsing sets up the plots anew, so the histories gathered so far are put aside for do_runjob
    // to restore.
    plot::save_histories(run.plots->plot_requests, run.plots->history_times);
    return run_state::parse;
}

// A run that is already finished, or only parsed, keeps its state. Otherwise the results so far
// are written and do_nextstage decides; there a stop level other than none leads to finish.
run_state do_stop(pdedat& run, run_state state) {
    if (parse_only || state == run_state::finished) return state;
    write_results(run);
    run.pad().report(0, "--STOP--");
    run.log_line("--STOP--\n");
    return run_state::next_stage;
}

run_state do_close(pdedat& run) {
    run.log_elapsed_time("END\n");
    // When only parsing, do_parse returns before the plots are set up, so there is no panel or
    // plot file to deal with.
    if (!parse_only) {
        current_panel().clearplotpanel();
        close_plot_file(run);
    }
    run.pad().unreport(1);
    return run_state::none;
}

}  // namespace control
