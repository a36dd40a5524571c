// Step control: the time error of a step, and whether to accept it or repeat it with a shorter one.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "baselib/containers/listing.h"
#include "baselib/numeric/vecops.h"
#include "baselib/numeric/weighting.h"
#include "baselib/runtime/debug.h"
#include "baselib/runtime/errors.h"
#include "baselib/runtime/trace.h"
#include "baselib/text/bstring.h"
#include "solve/discrete_system.h"
#include "solve/mesh_cursor.h"
#include "solve/timsolve.h"

namespace timsolve {
namespace {

/// Without a HALT step, the run stops at this fraction of its first step.
constexpr double relative_step_floor = 1e-9;
/// A step is repeated when the proposal is below this fraction of it...
constexpr double acceptable_fraction = 0.5;
/// ...but with no less than this fraction, which is also what a disaster leaves.
constexpr double deepest_cut = 0.1;
/// A proposal up to this factor above the step does not change it.
constexpr double steady_band = 1.25;
constexpr double growth_without_error = 1.3;
/// The volume ratio that stands for an inverted cell.
constexpr double inverted_ratio = 4;
/// Newton passes within a step need a tolerance this much looser than a single solve.
constexpr double iterated_tolerance_factor = 10;
/// OPTION values that estimate the error at the order of the predictor, or one above it.
constexpr int option_predictor_order = 3;
constexpr int option_above_predictor_order = 4;
/// The highest order that an error estimate uses.
constexpr int highest_error_order = 3;

bool stopped(const pdedat& run) { return run.stop_level >= stop_request::finish_grid; }

void check_dtmin(const pdedat& run) {
    const double dt = run.time.current_dt;
    if (run.settings.halt_dt > 0) {
        if (dt < run.settings.halt_dt) fatal_err("Timestep has fallen below halt threshhold!\n");
        if (run.time.current_time > run.time.at_level(1)) return;
    }
    // A step that the clock cannot tell from zero is below every floor.
    if (!(dt >= relative_step_floor * run.time.starting_dt) ||
        run.time.current_time == run.time.at_level(1))
        fatal_err(
            strformat("Timestep has fallen below %g of starting value!\n"
                      "You may have a temporal discontinuity in parameters\n"
                      "(see Help|TechNotes|Avoid Discontinuities)\n"
                      "or you may simply need a smaller BY clause\nin the TIME section.",
                      relative_step_floor));
}

void aim_step(pdedat& run, double from, double dt) {
    run.time.level[0] = from;
    run.time.current_dt = dt;
    run.time.current_time = from + dt;
}

/// The coefficients of U, U(n), U(n-1) and U(n-2) in an estimate of the local error.
using stencil = std::array<double, 4>;

/// The divided difference over the levels `first` to `last`, times a factor, added to a stencil.
void add_difference(stencil& weights, const time_state& time, int first, int last, double factor) {
    for (int i = first; i <= last; ++i) {
        double weight = factor;
        for (int j = first; j <= last; ++j)
            if (j != i) weight /= time.at_level(i) - time.at_level(j);
        weights[i] += weight;
    }
}

stencil error_stencil(const time_state& time, int order) {
    const double h = time.current_time - time.at_level(1);
    stencil weights{};
    if (order < 1 || order > 5) exec_err("Illegal Validsteps");
    if (order == 1) {
        add_difference(weights, time, 0, 1, h);
    } else if (order <= 3) {
        const double factor = order == 2 ? h : h * h / 2;
        add_difference(weights, time, 0, order - 1, factor);
        add_difference(weights, time, 1, order, -factor);
    } else {
        add_difference(weights, time, 0, 3, h * h * h / 6);
    }
    return weights;
}

bool same_bits(const dpoint3vector& a, const dpoint3vector& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(&a[1], &b[1], a.size() * sizeof(point3)) == 0);
}

double cell_volume(compmesh& mesh, int cell, const dpoint3vector& positions) {
    auto& [element, at] = mesh.work[0];
    mesh.localcell(element, cell, mesh.XBASIS[cell], positions);
    return at.cell_area(mesh.dimension);
}

/// The largest nodal time error of an estimate, and where it lies.
struct worst_error {
    double error = 0;
    int variable = 0;
    int entry = 0;
};

/// Fills each variable's p-mean relative time error and returns the largest at a single value.
worst_error variable_time_errors(pdedat& run, int order, dvector& errors) {
    const run_settings& settings = run.settings;
    const double limit = run.error_limits.terrlim;
    const stencil of_evolving = error_stencil(run.time, order);
    const double change_weight = settings.changelim > 0 ? limit / settings.changelim : 0;
    const stencil of_steady{change_weight, -change_weight};

    errors.assign(run.variable_count, 0);
    // Without an earlier level a first-order estimate is the whole change of the step, not its
    // error: such a step leaves no error to carry.
    const bool estimates_the_step = order > 1 || run.time.at_level(2) < run.time.at_level(1);
    dvector2& step_errors = run.errors.carried.step_error;
    step_errors.resize(run.field_count);
    worst_error worst;
    for (int k = 1; k <= run.variable_count; ++k) {
        const bool evolves = run.variables[k].time_dependent_equation || settings.check_ss;
        const stencil& weights = evolves ? of_evolving : of_steady;
        weighting mean{std::ldexp(1.0, settings.tnorm)};
        dvector* kept = k <= run.field_count ? &step_errors[k] : nullptr;
        if (kept) kept->assign(estimates_the_step ? run.mesh->node_count() : 0, 0);
        if (!estimates_the_step) kept = nullptr;
        const dvector &now = run.state.at_level(0)[k], &last = run.state.at_level(1)[k],
                      &before = run.state.at_level(2)[k], &earliest = run.state.at_level(3)[k];
        const double range = run.state.variable_range[k];
        for_each_value(run, k, [&](int v) {
            // The weights add up to zero, so a common offset of the levels is left out.
            const double base = last[v];
            double error = 0;
            error += weights[0] * (now[v] - base);
            error += weights[2] * (before[v] - base);
            error += weights[3] * (earliest[v] - base);
            error = std::abs(error);
            if (kept) (*kept)[v] = error;
            error /= range;
            mean.sumweight(error);
            if (error > worst.error) worst = {error, k, v};
        });
        errors[k] = mean.average();
    }
    return worst;
}

/// Sets the run's time errors for the step just solved.
void estimate_time_error(pdedat& run, int order) {
    const run_settings& settings = run.settings;
    dvector errors;
    const worst_error worst = variable_time_errors(run, order, errors);
    run.errors.rms_time_error = vecops::max_abs(errors);
    run.errors.max_time_error = worst.error;

    debug_print("Cycle %d ", run.time.cycle);
    if (settings.moving) {
        const double change = volume_change(*run.mesh, run.system->step_volumes);
        debug_print("Volume Change=%g ", change);
        run.errors.rms_time_error = std::max(
            run.errors.rms_time_error, change * run.error_limits.terrlim / settings.volchange);
    }
    listing::print_inline(debug_stream(), errors, "Time Errors");
    if (worst.error == 0) return;
    const point3 p = worst.variable <= run.field_count ? run.mesh->POS[worst.entry] : point3{};
    debug_print("MAX TIME ERR=%g VAR %d AT NODE %d (%g,%g,%g)\n", worst.error, worst.variable,
                worst.entry, p.x, p.y, p.z);
}

/// Returns the step that would bring the time error to TERRLIM.
double check_dt(pdedat& run, int order) {
    estimate_time_error(run, order);
    const double dt = run.time.current_dt;
    if (run.errors.rms_time_error <= 0) return growth_without_error * dt;
    const double ratio = run.error_limits.terrlim / run.errors.rms_time_error;
    return dt * (order <= 2 ? ratio : order <= 4 ? std::sqrt(ratio) : std::cbrt(ratio));
}

int error_order(const pdedat& run) {
    const int taken = run.time.steps_taken;
    const int option = run.settings.option;
    const int predictor_order = std::min(taken, run.settings.torder);
    if (option == option_predictor_order) return predictor_order;
    if (option == option_above_predictor_order) return predictor_order + 1;
    return std::min(taken + 1, highest_error_order);
}

/// Shows and logs the repeats of one step.
class retry_notice {
public:
    explicit retry_notice(pdedat& run) : run_{run} {}
    void post() {
        if (!line_) line_ = std::make_unique<pad_line>(run_.pad(), "STEP FAILED. RETRY");
        log_retry(run_);
    }

private:
    pdedat& run_;
    std::unique_ptr<pad_line> line_;
};

/// The first two steps from the initial values, which U(n-1) holds throughout.
class step_doubling {
public:
    explicit step_doubling(pdedat& run)
        : run_{run}, u_{run.state.solution}, previous_{run.state.time_history.level[0]} {}

    /// Returns `dt` when the steps are accepted, else the step to try next.
    double attempt(double dt) {
        const dvector2& initial = run_.state.at_level(2);
        const double start = run_.time.at_level(2);
        u_ = initial;
        begin_from(initial, 1);
        aim_step(run_, start, dt);
        check_dtmin(run_);

        if (!solve(start, 2 * dt, rebuild_)) return deepest_cut * dt;
        const dvector2 long_step = u_;
        for (int k = 1; k <= run_.variable_count; ++k) {
            vecops::add(u_[k], initial[k]);
            vecops::scale(u_[k], 0.5);
        }
        begin_from(initial, 1);
        if (!solve(start, dt, false)) return deepest_cut * dt;
        begin_from(u_, 2);
        u_ = long_step;
        if (!solve(start + dt, dt, run_.settings.nonlinear)) return deepest_cut * dt;
        rebuild_ = run_.settings.nonlinear;

        const double error = run_.errors.rms_time_error = difference_from(long_step);
        const double fraction = error > 0 ? std::cbrt(run_.error_limits.terrlim / error) : 1;
        if (fraction >= acceptable_fraction) return dt;
        return dt * (fraction < deepest_cut ? deepest_cut : acceptable_fraction);
    }

private:
    void begin_from(const dvector2& values, int cycle) {
        previous_ = values;
        run_.time.cycle = cycle;
        if (!run_.settings.moving) return;
        move_nodes(run_, previous_);
        save_node_positions(run_, previous_);
    }

    bool solve(double from, double dt, bool rebuild) {
        aim_step(run_, from, dt);
        run_.tr_status(false);
        run_.pad().force_real(run_.lines.time_line, run_.time.current_time);
        run_.pad().force_real(run_.lines.dt_line, dt);
        const double tolerance = run_.error_limits.xerrlim * run_.settings.overshoot;
        return onestep(run_, 1, tolerance, rebuild) == step_result::solved && !stopped(run_);
    }

    /// The relative RMS difference of the time-dependent variables; the difference at each node
    /// is the error of the two steps.
    [[nodiscard]] double difference_from(const dvector2& other) const {
        dvector2& step_errors = run_.errors.carried.step_error;
        step_errors.resize(run_.field_count);
        weighting overall;
        for (int k = 1; k <= run_.variable_count; ++k) {
            if (!run_.variables[k].time_dependent_equation) continue;
            weighting mean;
            dvector* kept = k <= run_.field_count ? &step_errors[k] : nullptr;
            if (kept) kept->assign(run_.mesh->node_count(), 0);
            for_each_value(run_, k, [&](int v) {
                const double difference = other[k][v] - u_[k][v];
                if (kept) (*kept)[v] = std::abs(difference);
                mean.sumweight(difference);
            });
            overall.sumweight(mean.average() / run_.state.variable_range[k]);
        }
        return overall.average();
    }

    pdedat& run_;
    dvector2& u_;
    dvector2& previous_;
    bool rebuild_ = true;
};

}  // namespace

double volume_change(compmesh& mesh, measured_volumes& last) {
    constexpr double unmeasured = std::numeric_limits<double>::quiet_NaN();
    const bool starts_where_measured = last.volumes.size() == mesh.cell_count() &&
                                       same_bits(last.positions, mesh.saved_positions) &&
                                       last.nodes == mesh.NODIX && last.shapes == mesh.XBASIS;
    dvector volumes(mesh.cell_count(), unmeasured);
    double largest = 0;
    for (int c = 1; c <= mesh.cell_count(); ++c) {
        if (!mesh.cell_active(c)) continue;
        const double now = volumes[c] = cell_volume(mesh, c, mesh.POS);
        const double kept = starts_where_measured ? last.volumes[c] : unmeasured;
        const double before = std::isnan(kept) ? cell_volume(mesh, c, mesh.saved_positions) : kept;
        const double ratio = now / before;
        const double stretch = std::pow(ratio > 0 ? ratio : inverted_ratio, 1.0 / mesh.dimension);
        largest = std::max(largest, std::abs(1 - stretch));
    }
    last = {mesh.POS, mesh.NODIX, mesh.XBASIS, std::move(volumes)};
    return largest;
}

double gearstep(pdedat& run, double requested, bool rebuild) {
    const trace_scope trace{"timsolve::gearstep"};
    const run_settings& settings = run.settings;
    int& taken = run.time.steps_taken;
    // Solved mesh first with linear parts, a step takes a single solve of each.
    const mesh_first_steps& motion = run.system->motion;
    const bool single_solves = motion.chosen && motion.mesh_is_linear && motion.fields_are_linear;
    const bool iterates = settings.nonlinear && settings.nrupdate >= 2 && !single_solves;
    const double tolerance =
        run.error_limits.xerrlim * settings.overshoot * (iterates ? iterated_tolerance_factor : 1);

    retry_notice notice{run};
    double dt = requested;
    for (bool retried = false;; retried = true) {
        aim_step(run, run.time.at_level(1), dt);
        if (retried) {
            notice.post();
            if (settings.moving) move_nodes(run, run.state.at_level(1));
        }
        run.cpu_tick();
        run.pad().force_real(run.lines.dt_line, dt);
        check_dtmin(run);
        guess_u(run, std::min(taken, settings.torder));
        const step_result result =
            onestep(run, std::min(taken + 1, settings.torder), tolerance, rebuild);
        if (stopped(run)) return requested;

        if (settings.fixdt) {
            if (result == step_result::unsolved)
                fatal_err(
                    strformat("The time step to %g has no finite solution,\n"
                              "and FIXDT forbids a shorter one.",
                              run.time.current_time));
            check_dt(run, std::min(++taken, highest_error_order));
            return dt;
        }
        if (result != step_result::solved) {
            dt *= deepest_cut;
            debug_print("Disaster Retry at Dt=%g\n", dt);
            continue;
        }
        const double proposal = check_dt(run, error_order(run));
        if (proposal >= acceptable_fraction * dt) {
            ++taken;
            const bool keep = retried || (proposal >= dt && proposal <= steady_band * dt);
            return keep ? dt : proposal;
        }
        dt = std::fmax(proposal, deepest_cut * dt);
    }
}

bool startup(pdedat& run) {
    const trace_scope trace{"timsolve::startup"};
    step_doubling steps{run};
    for (double dt = run.time.current_dt;;) {
        const double next = steps.attempt(dt);
        if (stopped(run)) return false;
        if (next == dt) break;
        run.time.current_dt = dt = next;
        debug_print("STEP FAILED. RETRY\n");
        run.tr_status(true);
        run.pad().report(0, "STEP FAILED. RETRY");
        log_retry(run);
    }
    run.time.steps_taken = 2;
    return true;
}

}  // namespace timsolve
