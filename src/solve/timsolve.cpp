// The cycles of a time-dependent run, with their plots, measures and regrids.
#include "solve/timsolve.h"

#include <algorithm>
#include <string>
#include <type_traits>

#include "baselib/containers/listing.h"
#include "baselib/runtime/debug.h"
#include "baselib/runtime/platform.h"
#include "baselib/runtime/scope_guard.h"
#include "baselib/runtime/trace.h"
#include "baselib/text/bstring.h"
#include "expr/cell_quadrature.h"
#include "graphics/dialog.h"
#include "graphics/plotpanel.h"
#include "graphics/program/modes.h"
#include "plot/doplot.h"
#include "plot/history.h"
#include "plot/plot_state.h"
#include "solve/boundary.h"
#include "solve/cgsolve.h"
#include "solve/fitting.h"
#include "solve/loading.h"
#include "solve/measures.h"
#include "solve/mesh_cursor.h"

namespace timsolve {
namespace {

/// The iterations that each solve of a step may take when ITERATE is not given.
constexpr int default_iterate = 500;
/// Without DELTAT the first step is this fraction of the time range.
constexpr double first_step_fraction = 0.0001;
/// A step may stretch by this factor to land on a plot time.
constexpr double landing_stretch = 1.25;
/// A plot time counts as reached within this fraction of a step; ENDTIME within the smaller one.
constexpr double plot_time_slack = 0.01;
constexpr double end_time_slack = 0.0001;

std::string real_text(double value) { return bstring::assign_real_default(value); }

class time_loop {
public:
    explicit time_loop(pdedat& run)
        : run_{run}, settings_{run.settings}, time_{run.time}, plots_{*run.plots} {}

    run_state evolve() {
        start();
        if (!settings_.fixdt) take_first_steps();
        while (run_.stop_level < stop_request::finish_grid && !at_end()) {
            open_cycle();
            if (halt_condition_holds()) return halt();
            take_step();
        }
        time_.current_dt = time_.planned_dt;
        run_.tr_status(true);
        return run_.stop_level == stop_request::none ? run_state::final_plots : run_state::stop;
    }

private:
    [[nodiscard]] bool at_end() const {
        return time_.current_time + end_time_slack * (time_.cycle > 0 ? time_.current_dt : 0) >=
               settings_.endtime;
    }

    /// A picture drawn in mid-step would evaluate the global operators at the wrong time level.
    template <class Step>
    std::invoke_result_t<Step> undisturbed(Step step) {
        const scoped_value barrier{plots_.redraw_barriers, plots_.redraw_barriers + 1};
        return step();
    }

    void start() {
        if (settings_.iterate == 0) settings_.iterate = default_iterate;
        if (settings_.nrupdate == 0) settings_.nrupdate = run_.field_count;
        double dt = settings_.deltat;
        if (dt <= 0) dt = first_step_fraction * (settings_.endtime - settings_.starttime);
        if (dt == 0) dt = first_step_fraction;
        time_.current_dt = time_.planned_dt = time_.starting_dt = dt;
        time_.cycle = time_.steps_taken = 0;
        time_.level.fill(time_.current_time = settings_.starttime);
        for (dvector2& level : run_.state.time_history.level) level = run_.state.solution;
        for (timerec& group : plots_.plot_times) {
            group.cursor = 1;
            group.next_cycle = 0;
        }

        find_time_variation(run_);
        forget_carried_errors(run_);
        run_.tr_status(true);
        loading::map_matrix(run_, status_panel::transient);
        current_panel().displayall();
        plots_.plots_on_show = plots_.monitors_on_show = true;
        accumulate(time_.current_time, time_.current_time, run_.state.solution);
        doplot::history_point(run_, run_.state.solution, time_.current_time);
        showplots();
    }

    void take_first_steps() {
        const double start = time_.current_time;
        const double gap = next_plot_time(start) - start;
        if (gap > 0) time_.current_dt = std::min(time_.current_dt, gap / 2);
        treeval::check_errlim(run_.evaluator_for(eval_role::assembly));
        if (!undisturbed([&] { return startup(run_); })) return;
        time_.planned_dt = time_.current_dt;

        dvector2& first = run_.state.time_history.level[0];
        if (settings_.moving) move_nodes(run_, first);
        accumulate(start, time_.at_level(1), first);
        record_history(first, time_.at_level(1));
        if (settings_.moving) move_nodes(run_, run_.state.solution);
        fitting::invalidate_fits(run_, fit_level::solution);
        close_cycle();
        if (regrid(settings_.merge) && (settings_.print_grid || run_.debug.grid)) print_regrid();
        rebuild_ = true;
    }

    void open_cycle() {
        ++time_.cycle;
        treeval::check_errlim(run_.evaluator_for(eval_role::assembly));
        run_.tr_status(false);
        auto& levels = run_.state.time_history.level;
        for (int k = 1; k <= run_.variable_count; ++k) {
            for (int i = 3; i > 0; --i) levels[i][k].swap(levels[i - 1][k]);
            levels[0][k] = run_.state.solution[k];
        }
        std::shift_right(time_.level.begin(), time_.level.end(), 1);
        time_.level[0] = time_.current_time;
        if (settings_.moving) save_node_positions(run_, levels[0]);
    }

    void take_step() {
        const double now = time_.current_time;
        const double gap = next_plot_time(now) - now;
        const bool lands = landing_stretch * time_.planned_dt > gap;
        const double dt = lands ? gap : time_.planned_dt;
        debug_print("CYCLE %d TIME (%g,%g), DT=%g\n", time_.cycle, now, now + dt, dt);
        const double proposal = undisturbed([&] { return gearstep(run_, dt, rebuild_); });
        if (!settings_.fixdt) {
            if (!lands)
                time_.planned_dt = std::min(proposal, settings_.tgrowth * time_.planned_dt);
            else if (proposal < gap)
                time_.planned_dt = proposal;
        }
        close_cycle();
        rebuild_ = rebuild_after(regrid(settings_.merge && !lands));
    }

    void close_cycle() {
        accumulate(time_.at_level(1), time_.current_time, run_.state.solution);
        measures::measure_solution(run_);
        carry_errors(run_);
        run_.tr_status(false);
        run_.tr_step_status();
        log_step();
        if (run_.uses_error) fitting::invalidate_fits(run_, fit_level::solution);
        record_history(run_.state.solution, time_.current_time);
        showplots();
    }

    /// Takes an accepted level into the operators that span the history.
    void accumulate(double from, double to, const dvector2& solution) {
        fitting::time_integrals(run_, run_.operators.time_integrals, from, to, solution);
        fitting::sample_time_extrema(run_, solution, to);
    }

    void record_history(dvector2& solution, double time) {
        if (!plots_.history_list.empty()) doplot::history_point(run_, solution, time);
    }

    /// True when the mesh changed. The Jacobians are then built on the new mesh if the history
    /// was aligned to it, else the next step must build them.
    bool regrid(bool allow_merge) {
        if (!settings_.regrid || run_.stop_level >= stop_request::finish_grid ||
            cgsolve::regrid(run_, run_.error_limits.xerrlim, allow_merge) <= 0)
            return false;
        loading::map_matrix(run_, status_panel::transient);
        reimpose_boundary_values();
        aligned_ = !settings_.moving;
        if (aligned_) align_history(run_);
        return true;
    }

    /// Whether the next step must build its Jacobians after a regrid.
    [[nodiscard]] bool rebuild_after(bool regridded) const {
        return (regridded && !aligned_) || settings_.nonlinear;
    }

    /// Refinement interpolates every level onto a new node, also onto one where a VALUE condition
    /// holds; the next step would then take the gap between that interpolant and the condition for
    /// a change in time. Each level takes its own time's values again, as its step left them, where
    /// its nodes stood: on a moving mesh that is where the level's movers put them.
    void reimpose_boundary_values() {
        operate::set_bvals(run_, run_.state.solution, time_.current_time, 0);
        if (!settings_.moving) {
            for (int level = 1; level < 5; ++level)
                operate::set_bvals(run_, mutable_level(level), time_.at_level(level), 0);
            return;
        }
        const dpoint3vector standing = run_.mesh->POS;
        for (int level = 1; level < 5; ++level) {
            move_nodes(run_, mutable_level(level));
            operate::set_bvals(run_, mutable_level(level), time_.at_level(level), 0);
        }
        run_.mesh->POS = standing;
        run_.mesh->nodes_moved();
    }

    dvector2& mutable_level(int level) {
        return level == 0 ? run_.state.solution : run_.state.time_history.level[level - 1];
    }

    void print_regrid() {
        run_.mesh->print(debug_stream(), "REFINED");
        for (const dvector& u : run_.state.solution)
            listing::print(debug_stream(), u, "REGRID UVAR");
    }

    void log_step() const {
        const error_state& errors = run_.errors;
        run_.log_line(strformat(
            "Step %d Time=%s Dt=%s Nodes=%d Cells=%d RMS ERR=%s MAX ERR=%s TIME ERR=%s MEM=%ld\n",
            time_.cycle, real_text(time_.current_time).c_str(), real_text(time_.current_dt).c_str(),
            run_.mesh->node_count(), run_.mesh->cell_count(), real_text(errors.rms_error).c_str(),
            real_text(errors.max_error).c_str(), real_text(errors.rms_time_error).c_str(),
            platform::allocated_kilobytes()));
    }

    /// A condition that is not a number holds too.
    bool halt_condition_holds() {
        if (!run_.halt_condition) return false;
        const dvector2& u = run_.state.solution;
        fitting::validate_fits(run_, run_.operators.halt, u, time_.current_time);
        mesh_cursor cursor{run_, eval_role::assembly, u, time_.current_time};
        cursor.stand_anywhere();
        return cursor.eval(run_.halt_condition) != 0;
    }

    void forceplots() {
        for (const timerec& group : plots_.plot_times)
            if (!group.monitor) draw(group);
    }

    run_state halt() {
        forceplots();
        run_.log_line("Halt on User Condition\n");
        if (!unattended()) dialog::message_box("Halt", "Halt on User Condition");
        return run_state::final_plots;
    }

    /// The earliest listed time after `now`, or ENDTIME.
    double next_plot_time(double now) {
        double next = settings_.endtime;
        for (timerec& group : plots_.plot_times) {
            if (group.cycle_interval >= 1) continue;
            while (group.times.has(group.cursor) && group.times[group.cursor] <= now)
                ++group.cursor;
            if (group.times.has(group.cursor)) next = std::min(next, group.times[group.cursor]);
        }
        return next;
    }

    /// Whether the group's time or cycle has come; if so, it moves on to the next.
    bool falls_due(timerec& group) const {
        const bool halting = run_.stop_level >= stop_request::halt;
        if (group.cycle_interval >= 1) {
            if (group.next_cycle > time_.cycle && !halting) return false;
            group.next_cycle += group.cycle_interval;
            return true;
        }
        const double slack = plot_time_slack * time_.planned_dt;
        if (!group.times.has(group.cursor) ||
            (time_.current_time + slack <= group.times[group.cursor] && !halting))
            return false;
        ++group.cursor;
        return true;
    }

    void draw(const timerec& group) {
        if (group.monitor) {
            doplot::show_monitors(run_, group.plots, 0);
            return;
        }
        doplot::show_plots(run_, group.plots);
        doplot::do_exports(run_, group.exports);
    }

    void showplots() {
        bool drew = false;
        for (timerec& group : plots_.plot_times) {
            if (!falls_due(group)) continue;
            draw(group);
            drew = true;
        }
        if (drew && settings_.autohist) doplot::show_monitors(run_, plots_.history_list, 0);
    }

    pdedat& run_;
    run_settings& settings_;
    time_state& time_;
    plot_state& plots_;
    bool rebuild_ = true;
    bool aligned_ = false;
};

}  // namespace

run_state evolve(pdedat& run) {
    const trace_scope trace{"timsolve::evolve"};
    // Every step integrates the same cells again while the mesh stands still.
    point_cache& placed = run.evaluator_for(eval_role::assembly).cell_points->placed;
    placed.keep(true);
    const scope_exit forget{[&placed] { placed.keep(false); }};
    return time_loop{run}.evolve();
}

void log_retry(pdedat& run) {
    run.log_line("STEP FAILED. RETRY at Dt=" + real_text(run.time.current_dt) + "\n");
}

}  // namespace timsolve
