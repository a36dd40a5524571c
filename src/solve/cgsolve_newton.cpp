// The driver of nonlinear steady problems: Newton's method with a backtracking line search on
// f = |R|^2 / 2, a limit on the change of each value, and a Jacobian that is kept while it serves.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "baselib/numeric/vecops.h"
#include "baselib/runtime/debug.h"
#include "baselib/runtime/trace.h"
#include "graphics/dialog.h"
#include "graphics/displaypad.h"
#include "solve/cgsolve.h"
#include "solve/coupling.h"
#include "solve/discrete_system.h"
#include "solve/operate.h"
#include "solve/pdedat.h"

namespace cgsolve {
namespace {

/// During the search no value changes by much more than this many times the variable's RMS.
constexpr double search_damping = 5;
/// A CHANGELIM from here on sets no limit of its own.
constexpr double unlimited_change = 1000;
/// A larger relative change makes the Jacobian stale.
constexpr double stale_change = 0.1;
/// The change that is always allowed, as a fraction of the variable's range.
constexpr double free_change = 0.01;
/// Without NEWTON, a grid has the steps that changes of CHANGELIM need to cross this many ranges,
/// and so many more.
constexpr double ranges_to_cross = 5;
constexpr int spare_steps = 40;
/// A line search cuts the step to no less than this fraction of the last trial, and from the third
/// trial on to no more than the second fraction.
constexpr double least_cut = 0.1;
constexpr double most_cut = 0.5;

int step_limit(const run_settings& settings) {
    if (settings.newton != 0) return settings.newton;
    // A CHANGELIM that sets no limit counts as the steady default.
    const double changelim =
        settings.changelim > 0 ? settings.changelim : run_settings::steady_changelim;
    const double needed = std::min(ranges_to_cross / changelim, double{INT16_MAX});
    return static_cast<int>(needed) + spare_steps;
}

constexpr const char* newton_step_line = "Newton Step %d Error=%s\n";

/// A step length and the merit f that it gave.
struct trial {
    double length;
    double merit;
};

/// The minimum of the parabola, or with two trials of the cubic, that fits f along the step.
double next_length(double f0, double slope, trial last, const trial* before) {
    const double parabola = -slope / (2 * (last.merit - f0 - slope));
    if (!before) return parabola;
    const auto curvature = [&](trial t) {
        return (t.merit - f0 - t.length * slope) / (t.length * t.length);
    };
    const double spread = last.length - before->length;
    const double a = (curvature(last) - curvature(*before)) / spread;
    const double b = (last.length * curvature(*before) - before->length * curvature(last)) / spread;
    const double discriminant = b * b - 3 * a * slope;
    const double length = a == 0             ? -slope / (2 * b)
                          : discriminant < 0 ? parabola
                                             : (std::sqrt(discriminant) - b) / (3 * a);
    return std::min(length, most_cut * last.length);
}

class newton_driver : public steady_driver {
public:
    explicit newton_driver(pdedat& run) : steady_driver{run}, system_{*run.system} {
        run.errors.rms_error = run.errors.max_error = 1;
    }

private:
    outcome solve_grid() override {
        const pad_line step_line{run_.pad(), "Nonlinear", 1};
        coupling::build_matrix(run_, run_.state.solution, 0);
        dialog::pump_events();
        if (run_.stop_level >= stop_request::finish_iteration) return outcome::abandoned;
        start_iteration();

        double error = newton_step(tolerance());
        const pad_line error_line{run_.pad(), "Step Error"};
        error_line.force_real(error);
        log_step(newton_step_line, 1, error);

        int step = 1, jacobian_age = 1;
        do {
            show_monitors(false);
            step_line.force_num(++step);
            if (error > 0) {
                if (++jacobian_age >= run_.settings.nrmatrix || step_length_ < 1 ||
                    relative_change_ > stale_change) {
                    rebuild_jacobian();
                    jacobian_age = 0;
                }
                error = newton_step(solve_tolerance(error));
            }
            error_line.force_real(error);
            log_step(newton_step_line, step, error);
            debug_print("NEWTON STEP %d NORM=%g\n", step, error);
        } while (error > tolerance() && step < step_limit(run_.settings) &&
                 run_.stop_level < stop_request::finish_iteration);
        return note_exhaustion(run_, "Newton", error, tolerance()) ? outcome::exhausted
                                                                   : outcome::converged;
    }

    void rebuild_jacobian() {
        coupling::build_matrix(run_, run_.state.solution, 0);
        coupling::build_precon(run_, system_.space_matrix);
        // The rows of implicit values take their size from the new matrix.
        if (system_.conditions.has_implicit_values) operate::operate(run_, run_.state.solution, 0);
        residual(run_);
    }

    /// Returns the new residual norm.
    double newton_step(double relative_tolerance) {
        solve(run_, relative_tolerance);
        step_length_ = update();
        return residual_norm();
    }

    /// Searches along the correction, applies the step that it accepts and returns its length.
    double update() {
        const run_settings& settings = run_.settings;
        const pad_line status{run_.pad(), "Optimizing Step"};
        status.force_real(1);
        base_ = run_.state.solution;
        base_multipliers_ = system_.multipliers;
        const double f0 = merit();
        dvector gradient;
        system_.space_matrix.mtv(gradient, system_.residual);
        const double slope = -vecops::dot(gradient, system_.correction);

        trial last{1, res_test(1, search_damping)}, before{};
        for (bool first = true; !(last.merit <= f0 + settings.nrslope * last.length * slope);
             first = false) {
            // fmax passes over the NaN that a trial without a finite merit gives.
            const double length = std::fmax(next_length(f0, slope, last, first ? nullptr : &before),
                                            least_cut * last.length);
            if (length <= settings.nrminstep || length >= last.length) break;
            status.force_real(length);
            dialog::pump_events();
            before = std::exchange(last, {length, res_test(length, search_damping)});
        }
        if (settings.changelim > 0 && settings.changelim < unlimited_change)
            res_test(last.length, settings.changelim);
        return last.length;
    }

    /// Moves the solution from the base by a damped step and returns the merit there.
    double res_test(double length, double damping) {
        double change = 0;
        for (int k = 1; k <= run_.variable_count; ++k) change += move_variable(k, length, damping);
        relative_change_ = std::sqrt(change / run_.variable_count);
        for (int i = 1; i <= run_.constraint_count; ++i)
            system_.multipliers[i] =
                base_multipliers_[i] + length * change_of(system_.nodal_equations + run_.global_count + i);

        refresh_operators();
        operate::operate(run_, run_.state.solution, 0);
        residual(run_);
        return merit();
    }

    /// A change well below the limit passes almost whole; a larger one is cut to about the limit.
    /// Returns the mean square of the relative changes asked for.
    double move_variable(int k, double length, double damping) {
        const lvector& row_of = system_.equation_map[k];
        dvector& u = run_.state.solution[k];
        const double range = run_.state.variable_range[k];
        const double floor = free_change * range == 0 ? free_change : free_change * range;
        double size = 0, change = 0;
        for (int v = 1; v <= row_of.size(); ++v) {
            const double d = length * change_of(row_of[v]);
            size += std::pow(base_[k][v] + std::max(d, 0.0), 2);
            change += std::pow(d / (std::abs(u[v]) + floor), 2);
        }
        const double limit = floor + damping * std::sqrt(size / row_of.size());
        for (int v = 1; v <= row_of.size(); ++v) {
            const double d = length * change_of(row_of[v]);
            const double excess = std::abs(d / limit);
            u[v] = base_[k][v] + d * (1 + excess) / (1 + excess + excess * excess);
        }
        return change / row_of.size();
    }

    [[nodiscard]] double change_of(int row) const {
        return system_.correction[row] * system_.variable_scale[row];
    }
    [[nodiscard]] double merit() const { return 0.5 * vecops::dot(system_.residual, system_.residual); }

    discrete_system& system_;
    dvector2 base_;
    dvector base_multipliers_;
    double step_length_ = 1;
    double relative_change_ = 0;
};

}  // namespace

run_state do_nonlinear(pdedat& run) {
    const trace_scope trace{"cgsolve::do_nonlinear"};
    return newton_driver{run}.solve_grids();
}

}  // namespace cgsolve
