/*
 * Solves the scaled step system for the correction, forms the residual it starts from, and carries
 * a steady problem from grid to grid. solve_grids runs the loop: it prepares a grid, solves on it,
 * measures the errors and may refine the grid and go round again. Within a grid, start_iteration
 * builds the preconditioner and then the residual that a solve needs. The functions pass their
 * results through run: system holds matrix, residual and correction, errors holds what the regrid
 * decision reads, and settings holds limits, some of which are filled in here on first use.
 */
#include "solve/cgsolve.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "baselib/numeric/vecops.h"
#include "baselib/runtime/errors.h"
#include "baselib/runtime/platform.h"
#include "baselib/runtime/timeutil.h"
#include "baselib/runtime/trace.h"
#include "baselib/text/bstring.h"
#include "graphics/dialog.h"
#include "graphics/program/modes.h"
#include "graphics/program/verdat.h"
#include "mesh/refine/comprefine.h"
#include "plot/doplot.h"
#include "plot/plot_state.h"
#include "solve/boundary.h"
#include "solve/coupling.h"
#include "solve/discrete_system.h"
#include "solve/fitting.h"
#include "solve/loading.h"
#include "solve/measures.h"
#include "solve/operate.h"

namespace {

constexpr double default_mergerr = 0.01;
/// When fewer than one cell in this many is above the limit, OVERSPLIT widens the net.
constexpr int few_cells = 20;
/// The worst cell may exceed ERRLIM by this factor without asking for a regrid.
constexpr double max_error_allowance = 10;
/// Without ITERATE, a solve may take this many iterations beyond the square root of the size of
/// the system; VANDENBERG twice as many.
constexpr int spare_iterations = 1000;

std::string real_text(double value) { return bstring::assign_real_default(value); }

/// True when the grid may be refined; at the limit the user may allow GRIDLIMIT more.
bool regrid_allowed(pdedat& run, int cells_to_split) {
    // The question comes up only at the limit and outside batch mode. With GRIDLIMIT 8, a yes on
    // grid 8 raises the limit to 16; a no leaves 8 < 8, which is false.
    if (run.grid_number >= run.regrid_limit && !batch_mode &&
        dialog::ask_yes_no(
            verdat::product_name,
            strformat("Exceeded Regrid Limit.\n %d Cells exceed errlim\nMax err is %s\n"
                      "Continue gridding?\n\n(This limit can be redefined.\n"
                      "See GRIDLIMIT in the Help Index.)",
                      cells_to_split, real_text(run.errors.max_error).c_str())))
        run.regrid_limit += run.settings.gridlimit;
    return run.grid_number < run.regrid_limit;
}

/// ITERATE, unless the script gives it.
void choose_iteration_limit(pdedat& run) {
    const discrete_system& system = *run.system;
    if (run.settings.iterate != 0) return;
    // For 10000 equations this is 100 + 1000 = 1100, or 2200 with VANDENBERG. It is stored in the
    // settings, so later calls keep it while it is not 0.
    const int limit = static_cast<int>(std::sqrt(system.equation_count)) + spare_iterations;
    run.settings.iterate = system.solve_method == sparsecg::method::vandenberg ? 2 * limit : limit;
}

}  // namespace

void cgsolve::trap_not_finite() {
    fatal_err("The solution is not finite.\nAn expression has overflowed or has no value.");
}

void cgsolve::solve(pdedat& run, double tolerance, int divisor) {
    const trace_scope trace{"cgsolve::solve"};
    const pad_line status{run.pad(), "Solving:"};
    discrete_system& system = *run.system;
    if (!vecops::all_finite(system.residual)) trap_not_finite();
    choose_iteration_limit(run);

    const auto attempt = [&] {
        // Asked for again at each attempt, since the method may have changed in between.
        sparsecg::settings how = coupling::solver_settings(run);
        how.tolerance = tolerance;
        how.iteration_limit = std::max(run.settings.iterate / divisor, 1);
        const auto cg = run.settings.dodd ? &sparsecg::solver::cg_dd : &sparsecg::solver::cg;
        return (system.solver.*cg)(system.correction, system.space_matrix, system.residual, how) !=
               sparsecg::result::failed;
    };
    if (attempt()) return;
    if (system.solve_method == sparsecg::method::lanczos) {
        // The change is kept in the system, so later solves start with VANDENBERG rather than fail
        // with LANCZOS again.
        system.solve_method = sparsecg::method::vandenberg;
        if (attempt()) return;
    }
    parse_error_here(
        "Solver Failed.\nYour system appears to have no unique solution.\n"
        "It may be overdetermined or underdetermined.\n"
        "(One common cause is all natural boundary conditions)");
}

bool cgsolve::solve_exactly(pdedat& run, dvector2& residuals, double tolerance) {
    const trace_scope trace{"cgsolve::solve_exactly"};
    discrete_system& system = *run.system;
    if (run.settings.dodd) return false;
    // Unlike solve, this declines a non-finite residual instead of calling trap_not_finite; the
    // caller learns from false that it has no solution.
    for (const dvector& residual : residuals)
        if (!vecops::all_finite(residual)) return false;
    choose_iteration_limit(run);
    sparsecg::settings how = coupling::solver_settings(run);
    how.tolerance = tolerance;
    how.iteration_limit = std::max(run.settings.iterate, 1);
    return system.solver.solve_exactly(residuals, system.space_matrix, how);
}

void cgsolve::residual(pdedat& run) {
    discrete_system& system = *run.system;
    system.residual = system.source;
    vecops::sub(system.residual, system.space_residual);
    vecops::mul(system.residual, system.row_scale);
    for (int i = 1; i <= run.constraint_count; ++i) {
        // Constraint columns follow those of the nodes and globals: with 100 nodal equations and 2
        // globals, the first is 103. The matrix is scaled already, so the multiplier is divided by
        // its column's scale and the product is taken off after row_scale was applied.
        const int column = system.nodal_equations + run.global_count + i;
        const double multiplier = system.multipliers[i] / system.variable_scale[column];
        if (multiplier == 0) continue;
        for (int row = 1; row <= system.nodal_equations; ++row)
            system.residual[row] -= system.space_matrix.fetch(row, column) * multiplier;
    }
}

void cgsolve::log_linstep(pdedat& run) {
    run.log_line(strformat("GRID %d Nodes=%d Cells=%d RMS ERR=%s MAX ERR=%s MEM=%ld\n",
                           run.grid_number, run.mesh->node_count(), run.mesh->cell_count(),
                           real_text(run.errors.rms_error).c_str(),
                           real_text(run.errors.max_error).c_str(),
                           platform::allocated_kilobytes()));
}

bool cgsolve::note_exhaustion(pdedat& run, const char* iteration, double error, double limit) {
    // An iteration cut short by a stop request is not reported, as its error says nothing about
    // convergence.
    if (error <= limit || run.stop_level >= stop_request::finish_iteration) return false;
    run.log_line(strformat("NOT CONVERGED: %s iteration ended with Error=%s above%s\n", iteration,
                           real_text(error).c_str(), real_text(limit).c_str()));
    return true;
}

int cgsolve::regrid(pdedat& run, double split_level, bool allow_merge) {
    run_settings& settings = run.settings;
    if (settings.mergerr < 0) settings.mergerr = default_mergerr;
    const redraw_barrier barrier{*run.plots};
    const int changes =
        comprefine::refine(*run.mesh, split_level, settings.mergerr * run.error_limits.xerrlim,
                           settings.nodelimit, allow_merge);
    if (changes > 0) run.mesh_changed();
    return changes;
}

int cgsolve::split_check(pdedat& run) {
    const trace_scope trace{"cgsolve::split_check"};
    const double limit = run.error_limits.xerrlim;
    const int wanted = comprefine::count_splits(*run.mesh, limit);
    if (wanted <= 0) return wanted;
    // At the limit the count is returned although the grid is unchanged; measure_and_regrid still
    // stops, because it also compares grid_number with regrid_limit.
    if (!regrid_allowed(run, wanted)) {
        run.log_line("GRID LIMIT\n");
        return wanted;
    }
    // Integer division: of 1000 cells, up to 49 are few; below 20 cells the bound is 0 and the
    // plain limit applies.
    const bool few = wanted < run.mesh->cell_count() / few_cells;
    const int changes =
        regrid(run, few ? limit * run.settings.oversplit : limit, run.settings.merge);
    if (changes > 0) run.ss_status();
    return changes;
}

namespace cgsolve {

steady_driver::steady_driver(pdedat& run) : run_{run} {
    run.grid_number = 0;
    run.regrid_limit = run.settings.gridlimit;
    run.errors.resolve_error = run.errors.front_error = 0;
    run.cpu.monitor_interval = std::max(run.cpu.monitor_interval, run.settings.deadtime);
    run.cpu.monitor_stamp = timeutil::cpu_msec();
}

run_state steady_driver::solve_grids() {
    outcome last{};
    do {
        prepare_grid();
        last = solve_grid();
        fitting::invalidate_fits(run_, fit_level::solution);
        if (last == outcome::abandoned) return run_state::final_plots;
        show_monitors(true);
    } while (measure_and_regrid());
    // Only the last grid counts: an earlier one that ran out of iterations has been superseded.
    if (last == outcome::exhausted) run_.unconverged = true;
    run_.ss_status();
    return run_state::final_plots;
}

void steady_driver::prepare_grid() {
    ++run_.grid_number;
    run_.ss_status();
    loading::map_matrix(run_, status_panel::steady);
    // Fits are made current before set_bvals evaluates expressions, and again after it, because it
    // writes into the solution.
    fitting::validate_fits(run_, run_.operators.solution, run_.state.solution, 0);
    operate::set_bvals(run_, run_.state.solution, 0, 0);
    refresh_operators();
}

/// True when another grid follows.
bool steady_driver::measure_and_regrid() {
    measures::measure_solution(run_);
    run_.ss_status();
    log_linstep(run_);
    if (run_.uses_error) doplot::show_monitors(run_, run_.plots->error_plots, 0);

    const error_state& errors = run_.errors;
    const double errlim = run_.error_limits.errlim;
    // With errlim 0.001, a worst cell at 0.005 passes if the other errors are within 0.001, but
    // one at 0.02 exceeds 10 · 0.001 and asks for a finer grid.
    const bool too_coarse =
        std::max({errors.rms_error, errors.resolve_error, errors.front_error}) > errlim ||
        errors.max_error > max_error_allowance * errlim;
    if (!run_.settings.regrid || run_.stop_level >= stop_request::finish_grid || !too_coarse)
        return false;
    const int changes = split_check(run_);
    dialog::pump_events();
    return changes > 0 && run_.grid_number < run_.regrid_limit &&
           run_.stop_level < stop_request::finish_grid;
}

double steady_driver::tolerance() const {
    return run_.settings.overshoot * run_.error_limits.xerrlim;
}

double steady_driver::solve_tolerance(double error) const {
    // Loosens the solve once the error falls below degradecg: with 0.1, an error of 0.01 gives ten
    // times the tolerance and an error of 1 the plain one.
    return tolerance() * std::max(1.0, run_.settings.degradecg / error);
}

void steady_driver::refresh_operators() {
    fitting::invalidate_fits(run_, fit_level::solution);
    fitting::validate_fits(run_, run_.operators.solution, run_.state.solution, 0);
}

void steady_driver::start_iteration(operate::residual_alongside* alongside) {
    coupling::build_precon(run_, run_.system->space_matrix);
    // Given alongside, the source and space residual come from there, and finish must complete
    // them before residual reads both.
    if (alongside) {
        alongside->finish();
    } else {
        operate::build_source(run_, 0);
        operate::operate(run_, run_.state.solution, 0);
    }
    residual(run_);
}

double steady_driver::residual_norm() {
    // Checked before the range and norm are taken from it; the norm is checked again, as finite
    // values can still overflow in it.
    if (!std::ranges::all_of(run_.state.solution, vecops::all_finite)) trap_not_finite();
    measures::get_range(run_, run_.state.solution);
    const double norm = measures::res_norm(run_);
    if (!std::isfinite(norm)) trap_not_finite();
    return norm;
}

void steady_driver::show_monitors(bool forced) {
    const int spent = doplot::show_monitors(run_, run_.plots->monitor_list,
                                            forced ? 0 : run_.cpu.monitor_interval);
    // The interval grows with the time that drawing took and does not shrink here, so costly plots
    // are drawn less often.
    run_.cpu.monitor_interval = std::max(run_.cpu.monitor_interval, monitor_rest_factor * spent);
}

void steady_driver::log_step(const char* format, int step, double error) {
    run_.log_line(strformat(format, step, real_text(error).c_str()));
    run_.cpu_tick();
}

}  // namespace cgsolve
