// One backward-difference step: Newton passes on (w0 M + K) du = S - F - T.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "baselib/numeric/vecops.h"
#include "baselib/numeric/weighting.h"
#include "baselib/runtime/debug.h"
#include "baselib/runtime/errors.h"
#include "baselib/runtime/timeutil.h"
#include "baselib/runtime/trace.h"
#include "expr/formularec.h"
#include "mesh/core/compmesh.h"
#include "solve/block_solve.h"
#include "solve/boundary.h"
#include "solve/coupling.h"
#include "solve/discrete_system.h"
#include "solve/fitting.h"
#include "solve/operate.h"
#include "solve/timsolve.h"

namespace timsolve {
namespace {

/// A change of this many ranges in one pass is a disaster.
constexpr double runaway_change = 100;
/// Equal steps give weights that differ by the rounding of the times; they share one matrix.
constexpr double same_weight = 1e-9;

/// Lists the processor time of each phase under DEBUG(TIMEDEP).
class phase_clock {
public:
    explicit phase_clock(bool listing) : listing_{listing}, start_{listing ? timeutil::cpu_msec() : 0} {}
    void done(const char* phase) {
        if (!listing_) return;
        debug_print("%s %u ms\n", phase, timeutil::cpu_msec(start_));
        start_ = timeutil::cpu_msec();
    }

private:
    bool listing_;
    std::uint32_t start_;
};

/// to = 0 + w0 L0 + w1 L1 + ... over the first `count` levels, added in that order.
template <int count>
void sum_levels(dvector& to, const std::array<double, 4>& weight,
                const std::array<const dvector*, 4>& level) {
    std::array<const double*, 4> from{};
    for (int i = 0; i < count; ++i) from[i] = level[i]->data();
    double* const out = to.data();
    for (int v = 0, n = to.size(); v < n; ++v) {
        double sum = 0;
        for (int i = 0; i < count; ++i) sum += weight[i] * from[i][v];
        out[v] = sum;
    }
}

void sum_levels(dvector& to, const std::array<double, 4>& weight,
                const std::array<const dvector*, 4>& level, int count) {
    switch (count) {
    case 0: return to.fill(0);
    case 1: return sum_levels<1>(to, weight, level);
    case 2: return sum_levels<2>(to, weight, level);
    case 3: return sum_levels<3>(to, weight, level);
    default: return sum_levels<4>(to, weight, level);
    }
}

/// Udot = w0 U + w1 U(n) + ..., summed in that order, in one pass over the levels.
void set_udot(pdedat& run, int order) {
    const int levels = std::clamp(order + 1, 0, 4);
    const std::array<double, 4> weight = run.time.weight;
    for (int k = 1; k <= run.variable_count; ++k) {
        dvector& udot = run.state.time_history.udot[k];
        std::array<const dvector*, 4> level{};
        bool alike = true;
        for (int i = 0; i < levels; ++i) {
            level[i] = &run.state.at_level(i)[k];
            alike = alike && level[i]->size() == udot.size();
        }
        if (!alike) {
            udot.fill(0);
            for (int i = 0; i < levels; ++i) vecops::zaxpy(udot, weight[i], *level[i]);
            continue;
        }
        sum_levels(udot, weight, level, levels);
    }
}

void tresidual(discrete_system& system) {
    system.residual = system.source;
    vecops::sub(system.residual, system.space_residual);
    vecops::sub(system.residual, system.time_residual);
    vecops::mul(system.residual, system.row_scale);
}

// The residual of an affine system from its matrices.

/// The residual from the matrices may differ from the integrated one by rounding alone.
constexpr double affine_agreement = 1e-9;

/// Gathers per-variable nodal vectors into equation order, divided by the column scales.
void gather_scaled(const pdedat& run, dvector& out, const dvector2& by_variable) {
    const discrete_system& system = *run.system;
    out.assign(system.equation_count, 0);
    for (int k = 1; k <= run.field_count; ++k) {
        const lvector& row_of = system.equation_map[k];
        for (int v = 1; v <= row_of.size(); ++v)
            out[row_of[v]] = by_variable[k][v] / system.variable_scale[row_of[v]];
    }
}

/// The rows whose columns the value conditions take out of K, with their present values: the
/// nodes of explicit values, and dead nodes.
void list_held_rows(const pdedat& run, lvector& rows, dvector& values) {
    const discrete_system& system = *run.system;
    const compmesh& mesh = *run.mesh;
    rows.clear();
    values.clear();
    for (int k = 1; k <= run.field_count; ++k) {
        const lvector& row_of = system.equation_map[k];
        const auto hold = [&](int node) {
            rows.push(row_of[node]);
            values.push(run.state.solution[k][node]);
        };
        for (const auto [node, bc] : system.conditions.by_variable[k].values)
            if (!run.formulas->boundary_conditions.records[bc].coupled) hold(node);
        for (int node = 1; node <= mesh.node_count(); ++node)
            if (!mesh.node_active(node)) hold(node);
    }
}

/// Whether the base still describes the system. At a held node the time derivative is the
/// difference formula applied to equal values, which is zero but for rounding, so only the values
/// are compared.
bool base_holds(const pdedat& run) {
    const discrete_system& system = *run.system;
    const affine_terms& base = system.affine;
    if (base.space_revision == 0 || base.space_revision != system.space_matrix.revision() ||
        base.time_revision != system.time_matrix.revision())
        return false;
    lvector rows;
    dvector values;
    list_held_rows(run, rows, values);
    return rows == base.held_rows && values == base.held_values;
}

/// Makes the present solution the base, with the residual just integrated there.
void take_base(pdedat& run) {
    discrete_system& system = *run.system;
    affine_terms& base = system.affine;
    base.terms = system.space_residual;
    vecops::add(base.terms, system.time_residual);
    vecops::mul(base.terms, system.row_scale);
    gather_scaled(run, base.unknowns, run.state.solution);
    gather_scaled(run, base.rates, run.state.time_history.udot);
    list_held_rows(run, base.held_rows, base.held_values);
    base.space_revision = system.space_matrix.revision();
    base.time_revision = system.time_matrix.revision();
    base.compared = false;
}

/// What `gather_scaled` gives less `from`, entry by entry, in one pass.
void gather_scaled_change(const pdedat& run, dvector& out, const dvector2& by_variable,
                          const dvector& from) {
    const discrete_system& system = *run.system;
    out.resize(system.equation_count);
    for (int q = 1; q <= system.equation_count; ++q) out[q] = 0.0 - from[q];
    for (int k = 1; k <= run.field_count; ++k) {
        const lvector& row_of = system.equation_map[k];
        for (int v = 1; v <= row_of.size(); ++v) {
            const int q = row_of[v];
            out[q] = by_variable[k][v] / system.variable_scale[q] - from[q];
        }
    }
}

/// R = Dr S - Dr (F + T) from the base and the matrices: Dr S less the base's terms, less K and M
/// times the changes since the base, both products in one pass where K and M share a pattern.
void residual_from_matrices(pdedat& run) {
    discrete_system& system = *run.system;
    affine_terms& base = system.affine;
    dvector& residual = system.residual;
    const int rows = system.source.size();
    if (system.row_scale.size() == rows && base.terms.size() == rows) {
        residual.resize(rows);
        for (int q = 1; q <= rows; ++q)
            residual[q] = system.source[q] * system.row_scale[q] - base.terms[q];
    } else {
        residual = system.source;
        vecops::mul(residual, system.row_scale);
        vecops::sub(residual, base.terms);
    }
    dvector& change = base.change;
    dvector& rate_change = base.rate_change;
    gather_scaled_change(run, change, run.state.solution, base.unknowns);
    gather_scaled_change(run, rate_change, run.state.time_history.udot, base.rates);
    if (system.space_matrix.subtract_products(residual, change, system.time_matrix, rate_change))
        return;
    dvector product;
    system.space_matrix.mv(product, change);
    vecops::sub(residual, product);
    system.time_matrix.mv(product, rate_change);
    vecops::sub(residual, product);
}

/// Whether two residuals agree but for rounding, measured by the larger of them.
bool agree(const dvector& taken, const dvector& integrated) {
    const double size = std::max(vecops::max_abs(taken), vecops::max_abs(integrated));
    for (int q = 1; q <= taken.size(); ++q)
        if (std::abs(taken[q] - integrated[q]) > affine_agreement * size) return false;
    return true;
}

/// Forms the residual of the step, by integration or, for an affine system, from the matrices.
/// The first residual taken from the matrices on each base is compared with the integrated one;
/// if they differ, the system is integrated from then on.
void step_residual(pdedat& run, const dvector2& u, double time,
                   operate::equations wanted = operate::equations::all) {
    discrete_system& system = *run.system;
    if (wanted != operate::equations::all) {
        operate::operate(run, u, time, wanted);
        return tresidual(system);
    }
    const bool affine = system.residual_is_affine && system.conditions.jump_cells.empty();
    if (affine && base_holds(run)) {
        residual_from_matrices(run);
        if (system.affine.compared) return;
        system.affine.compared = true;
        const dvector taken = system.residual;
        operate::operate(run, u, time);
        tresidual(system);
        if (!agree(taken, system.residual)) system.residual_is_affine = false;
        return;
    }
    operate::operate(run, u, time);
    tresidual(system);
    if (affine) take_base(run);
}

/// Forms w0 M + K, unless it holds already; false when it did.
bool combine_step_matrix(pdedat& run) {
    discrete_system& system = *run.system;
    const double w0 = run.time.weight[0];
    if (std::abs(w0 - system.step_weight) <= same_weight * w0) return false;
    system.step_matrix.set_threads(run.settings.threads);
    system.step_matrix.copyto_scaled(system.time_matrix, w0);
    system.step_matrix.add(system.space_matrix, 1);
    if (system.step_weight == 0) coupling::symmetry_check(run, system.step_matrix);
    system.step_weight = w0;
    return true;
}

/// Forms w0 M + K on the rows of one block. Solved mesh first, a step solves the blocks alone, so
/// their rows are all that it needs: the other rows stay as they were, and the whole matrix counts
/// as not formed. It is formed whole while it may still prove symmetric, and where K and M do not
/// share one pattern.
void combine_block(pdedat& run, unknown_block& block) {
    discrete_system& system = *run.system;
    const double w0 = run.time.weight[0];
    const bool whole_holds =
        system.step_weight != 0 && std::abs(w0 - system.step_weight) <= same_weight * w0;
    if (run.settings.symmetric_flag || whole_holds) {
        combine_step_matrix(run);
        return;
    }
    // Known to be unsymmetric, the matrix is not read by the check, which only sets the solver
    // that each assembly resets.
    if (system.step_weight == 0) coupling::symmetry_check(run, system.step_matrix);
    const std::uint64_t space = system.space_matrix.revision();
    const std::uint64_t time = system.time_matrix.revision();
    if (block.space_revision == space && block.time_revision == time &&
        std::abs(w0 - block.weight) <= same_weight * w0)
        return;
    if (!system.step_matrix.combine_rows(system.time_matrix, w0, system.space_matrix, block.rows)) {
        combine_step_matrix(run);
        return;
    }
    system.step_weight = 0;
    block.space_revision = space;
    block.time_revision = time;
    block.weight = w0;
}

void form_step_matrix(pdedat& run) {
    if (combine_step_matrix(run)) coupling::build_precon(run, run.system->step_matrix);
}

/// Leaves the unscaled change in `correction`.
bool tsolve(pdedat& run, double tolerance) {
    discrete_system& system = *run.system;
    form_step_matrix(run);
    sparsecg::settings how = coupling::solver_settings(run);
    how.tolerance = tolerance;
    system.correction.fill(0);
    if (system.solver.cg(system.correction, system.step_matrix, system.residual, how) ==
        sparsecg::result::failed)
        return false;
    vecops::mul(system.correction, system.variable_scale);
    return true;
}

/// The changes of one pass, relative to the variables' ranges.
struct pass_change {
    double overall = 0;
    double evolving = 0;  ///< over the time-dependent variables
    int worst_variable = 0;
    int worst_entry = 0;
};

pass_change advance(pdedat& run) {
    const discrete_system& system = *run.system;
    const double exponent = std::ldexp(1.0, run.settings.tnorm);
    weighting overall{exponent}, evolving{exponent};
    pass_change change;
    double worst = 0;
    const double w0 = run.time.weight[0];
    for (int k = 1; k <= run.variable_count; ++k) {
        weighting mean{exponent};
        const lvector& row_of = system.equation_map[k];
        dvector &u = run.state.solution[k], &udot = run.state.time_history.udot[k];
        const double range = run.state.variable_range[k];
        for_each_value(run, k, [&](int v) {
            const double du = system.correction[row_of[v]];
            u[v] += du;
            udot[v] += w0 * du;
            const double relative = du / range;
            mean.sumweight(relative);
            if (relative <= worst) return;
            worst = relative;
            change.worst_variable = k;
            change.worst_entry = v;
        });
        overall.sumweight(mean.average());
        if (run.variables[k].time_dependent_equation) evolving.sumweight(mean.average());
    }
    change.overall = overall.average();
    change.evolving = evolving.average();
    return change;
}

void report_disaster(const pdedat& run, const pass_change& change) {
    const bool at_node = change.worst_variable >= 1 && change.worst_variable <= run.field_count;
    const point3 p = at_node ? run.mesh->POS[change.worst_entry] : point3{};
    debug_print("Disaster at Eq %d Node %d (%g,%g,%g)\n", change.worst_variable, change.worst_entry,
                p.x, p.y, p.z);
}

/// Solved mesh first, a step needs the Jacobian of the mesh equations on its start-of-step mesh.
/// The last step assembled where its motion left the nodes, which is that mesh, so its assembly
/// serves unless the mesh equations change in time. The fields are assembled afresh on the moved
/// mesh.
bool needs_assembly(const pdedat& run) {
    const mesh_first_steps& motion = run.system->motion;
    return motion.mesh_changes_in_time || motion.assembled_at != run.mesh->POS;
}

void prepare_step(pdedat& run, int order, bool rebuild, phase_clock& clock) {
    discrete_system& system = *run.system;
    dvector2& u = run.state.solution;
    const double time = run.time.current_time;
    run.time.weight = get_wates(run.time, order);
    fitting::invalidate_fits(run, fit_level::solution);
    fitting::validate_fits(run, run.operators.solution, u, time);
    clock.done("Validate");

    if (system.motion.chosen ? needs_assembly(run) : rebuild || system.jacobian_varies) {
        coupling::build_matrix(run, run.state.at_level(1),
                               system.jacobian_varies ? time : run.time.at_level(1));
        if (system.motion.chosen) system.motion.assembled_at = run.mesh->POS;
        clock.done("Build Matrix");
    }
    if (!run.settings.moving && (system.source_varies || system.source.empty())) operate::build_source(run, time);
    operate::set_bvals(run, u, time, order);
    set_udot(run, order);
    fitting::refresh_fits(run, run.operators.solution, u, time);
    clock.done("Source/Bvals/Udot");
}

/// Moves the nodes to the present iterate. Boundary values and sources depend on where they are.
void follow_mesh(pdedat& run, int order) {
    dvector2& u = run.state.solution;
    move_nodes(run, u);
    operate::set_bvals(run, u, run.time.current_time, order);
    set_udot(run, order);
    operate::build_source(run, run.time.current_time);
}

step_result newton_passes(pdedat& run, int order, double tolerance, phase_clock& clock) {
    const run_settings& settings = run.settings;
    const dvector2& u = run.state.solution;
    const double time = run.time.current_time;
    std::optional<pad_line> counter;
    if (settings.nonlinear) counter.emplace(run.pad(), "NonLinear", 1);
    for (int pass = 1;; ++pass) {
        if (counter) counter->force_num(pass);
        if (settings.moving) follow_mesh(run, order);
        if (pass > 1 || settings.moving)
            fitting::refresh_fits(
                run, settings.nrupfit ? run.operators.solution : run.system->scalar_operators, u, time);
        step_residual(run, u, time);
        clock.done("Operate");
        if (!tsolve(run, pass == 1 ? tolerance : run.error_limits.xerrlim)) {
            report_disaster(run, {});
            return step_result::unsolved;
        }
        clock.done("Solve");
        const pass_change change = advance(run);
        clock.done("Advance");
        if (!std::isfinite(change.overall) || change.evolving > runaway_change) {
            report_disaster(run, change);
            return std::isfinite(change.overall) ? step_result::runaway : step_result::unsolved;
        }
        run.cpu_tick();
        if (pass >= settings.nrupdate || !settings.nonlinear || change.overall <= tolerance ||
            run.stop_level >= stop_request::finish_iteration)
            return step_result::solved;
    }
}

/// One pass on a block of the unknowns, the others held: the residual where the nodes stand now,
/// assembled there first if `assemble`, then the block's change. Unless `followed`, the nodes,
/// boundary values, rates and sources are first brought to the present unknowns; a pass may skip
/// that only where no unknown has changed since it was done. Returns false after a disaster,
/// which `result` then tells.
bool block_pass(pdedat& run, int order, unknown_block& block, operate::equations rows,
                bool assemble, double tolerance, pass_change& change, step_result& result,
                phase_clock& clock, bool followed = false) {
    const dvector2& u = run.state.solution;
    const double time = run.time.current_time;
    if (!followed) follow_mesh(run, order);
    const nvector& refreshed =
        run.settings.nrupfit ? run.operators.solution : run.system->scalar_operators;
    // Where no global operator is refreshed between them, the residual is integrated with the
    // Jacobians, at the points that they place.
    std::optional<operate::residual_alongside> residual;
    if (assemble && refreshed.empty()) residual.emplace(run, u, time, rows);
    if (assemble) {
        coupling::build_matrix(run, u, time, residual ? &*residual : nullptr);
        run.system->motion.assembled_at = run.mesh->POS;
        clock.done("Build Matrix");
    }
    fitting::refresh_fits(run, refreshed, u, time);
    if (residual) {
        residual->finish();
        tresidual(*run.system);
    } else {
        step_residual(run, u, time, rows);
    }
    clock.done("Operate");
    combine_block(run, block);
    // The mesh starts from its extrapolated motion, which is often exact: its solve is judged
    // against that motion, so that it does not work on rounding.
    const bool mesh = rows == operate::equations::mesh;
    if (!block_solve::solve(run, block, tolerance, mesh, mesh ? &run.state.at_level(1) : nullptr)) {
        report_disaster(run, {});
        result = step_result::unsolved;
        return false;
    }
    clock.done("Solve");
    change = advance(run);
    clock.done("Advance");
    if (!std::isfinite(change.overall) || change.evolving > runaway_change) {
        report_disaster(run, change);
        result = std::isfinite(change.overall) ? step_result::runaway : step_result::unsolved;
        return false;
    }
    run.cpu_tick();
    return true;
}

/// The step of a mesh whose equations refer to no field: the mesh on its start-of-step positions,
/// then the fields on the mesh where that motion leaves it, assembled there afresh. Each part
/// takes one pass where its Jacobian does not change with the values, or passes until its change
/// is within the tolerance.
step_result mesh_first_passes(pdedat& run, int order, double tolerance, phase_clock& clock) {
    discrete_system& system = *run.system;
    mesh_first_steps& motion = system.motion;
    const run_settings& settings = run.settings;
    const auto moves = [&](int k) { return run.variables[k].mover_coordinate != 0; };
    block_solve::take_rows(run, motion.mesh, moves);
    block_solve::take_rows(run, motion.fields, [&](int k) { return !moves(k); });
    combine_block(run, motion.mesh);
    if (!block_solve::is_closed(run, motion.mesh)) {
        motion.chosen = false;  // the analysis missed a coupling; the run goes on coupled
        return newton_passes(run, order, tolerance, clock);
    }

    pass_change change;
    step_result result = step_result::solved;
    const auto enough = [&](int pass, bool linear) {
        return linear || pass >= settings.nrupdate || change.overall <= tolerance ||
               run.stop_level >= stop_request::finish_iteration;
    };
    for (int pass = 1;; ++pass) {
        if (!block_pass(run, order, motion.mesh, operate::equations::mesh, false, tolerance,
                        change, result, clock))
            return result;
        if (enough(pass, motion.mesh_is_linear)) break;
    }
    // Where the mesh's last pass left every unknown as it was, as a prediction that stands does,
    // the nodes and all that follows them stand where that pass brought them.
    const dvector& last_change = system.correction;
    const bool unmoved =
        std::all_of(last_change.begin(), last_change.end(), [](double du) { return du == 0; });
    for (int pass = 1;; ++pass) {
        if (!block_pass(run, order, motion.fields, operate::equations::fields, pass == 1, tolerance,
                        change, result, clock, pass == 1 && unmoved))
            return result;
        if (enough(pass, motion.fields_are_linear)) break;
    }
    return step_result::solved;
}

/// The weights with which the levels, given by number, extrapolate to `current_time`.
std::array<double, 5> lagrange_weights(const time_state& time, const lvector& levels) {
    std::array<double, 5> weights{};
    for (const int i : levels) {
        weights[i] = 1;
        for (const int j : levels)
            if (j != i)
                weights[i] *= (time.current_time - time.at_level(j)) /
                              (time.at_level(i) - time.at_level(j));
    }
    return weights;
}

void place_nodes(const pdedat& run, dpoint3vector& positions, const dvector2& solution) {
    for (int axis = 1; axis <= run.dimension; ++axis)
        if (const int variable = run.mover_variable[axis - 1])
            for (int node = 1; node <= positions.size(); ++node)
                positions[node][axis] = solution[variable][node];
}

/// The change dr of the rate at the present level that the new mesh makes, M dr = S - F - T,
/// unscaled and in equation order, with M and K built there. The rows of equations without a time
/// term, held rows and constraints keep their rates. False when the solve fails.
bool new_mesh_rate(pdedat& run, dvector& rate) {
    discrete_system& system = *run.system;
    const dvector2& u = run.state.solution;
    const double time = run.time.current_time;
    fitting::validate_fits(run, run.operators.solution, u, time);
    coupling::build_matrix(run, u, time);
    operate::build_source(run, time);
    operate::operate(run, u, time);
    tresidual(system);
    system.source.clear();  // the next step takes it at its own time

    std::vector<bool> evolving(system.equation_count + 1, false);
    for (int k = 1; k <= run.variable_count; ++k)
        if (run.variables[k].time_dependent_equation)
            for (const int q : system.equation_map[k]) evolving[q] = true;
    sparsemx mass = system.time_matrix;
    dvector& residual = system.residual;
    for (int q = 1; q <= system.equation_count; ++q) {
        if (evolving[q] && mass.fetch(q, q) != 0) continue;
        mass.clear_row(q);
        mass.store(q, q, 1);
        residual[q] = 0;
    }
    sparsecg::settings how = coupling::solver_settings(run);
    how.kind = sparsecg::precon::diagonal;
    how.tolerance = run.error_limits.xerrlim * run.settings.overshoot;
    rate.assign(system.equation_count, 0);
    sparsecg::solver solver;
    if (solver.cg(rate, mass, residual, how) == sparsecg::result::failed) return false;
    vecops::mul(rate, system.variable_scale);
    return true;
}

/// Moves each earlier level by (t(i) - t) dr, so that the history leaves the present level, which
/// stays, at the rate of the new mesh.
void turn_history(pdedat& run, const dvector& rate) {
    const discrete_system& system = *run.system;
    solution_state& state = run.state;
    const double time = run.time.current_time;
    for (int k = 1; k <= run.variable_count; ++k)
        for_each_value(run, k, [&](int v) {
            const double turn = rate[system.equation_map[k][v]];
            for (int level = 1; level < 5; ++level)
                state.time_history.level[level - 1][k][v] +=
                    (run.time.at_level(level) - time) * turn;
            state.time_history.udot[k][v] += turn;
        });
}

}  // namespace

std::array<double, 4> get_wates(const time_state& time, int order) {
    const auto gap = [&](int i, double otherwise) {
        const double h = time.at_level(i) - time.at_level(i + 1);
        return h == 0 ? otherwise : h;
    };
    const double h3 = gap(2, 0), h2 = gap(1, h3), h1 = gap(0, h2);
    const double s = h1 + h2, s3 = h2 + h3, s4 = h1 + s3;
    switch (order) {
    case 1: return {1 / h1, -1 / h1, 0, 0};
    case 2: return {1 / s + 1 / h1, -s / (h2 * h1), h1 / (h2 * s), 0};
    case 3:
        return {1 / s4 + 1 / h1 + 1 / s, -s4 * s / (h2 * s3 * h1), h1 * s4 / (h3 * h2 * s),
                -s * h1 / (h3 * s3 * s4)};
    default: exec_err("Illegal Order in Get_Wates");
    }
}

void guess_u(pdedat& run, int order) {
    lvector levels;
    if (run.settings.stagger && order >= 2) {
        levels = {1, 3};  // skipping a level damps an oscillation from step to step
    } else {
        if (order < 0 || order > 3) exec_err("Illegal Order in Guess_U");
        for (int i = 1; i <= order + 1; ++i) levels.push(i);
    }
    const auto weights = lagrange_weights(run.time, levels);
    for (int k = 1; k <= run.variable_count; ++k) {
        dvector& u = run.state.solution[k];
        u = run.state.at_level(1)[k];
        // A mesh solved first goes on as it has moved, so that its solve has only the change of
        // that motion to find.
        const bool moves_first = run.system->motion.chosen && k <= run.field_count &&
                                 run.variables[k].mover_coordinate != 0;
        if (!run.variables[k].time_dependent_equation && !run.settings.check_ss && !moves_first)
            continue;
        std::array<const dvector*, 4> taken{};
        std::array<double, 4> taken_weights{};
        int count = 0;
        for (const int i : levels) {
            taken[count] = &run.state.at_level(i)[k];
            taken_weights[count++] = weights[i];
        }
        for_each_value(run, k, [&](int v) {
            double sum = 0;
            for (int j = 0; j < count; ++j) sum += taken_weights[j] * (*taken[j])[v];
            u[v] = sum;
        });
    }
}

step_result onestep(pdedat& run, int order, double tolerance, bool rebuild) {
    const trace_scope trace{"timsolve::onestep"};
    phase_clock clock{run.debug.timedep != 0};
    prepare_step(run, order, rebuild, clock);
    const step_result result = run.system->motion.chosen
                                   ? mesh_first_passes(run, order, tolerance, clock)
                                   : newton_passes(run, order, tolerance, clock);
    if (run.settings.moving && result != step_result::unsolved) {
        move_nodes(run, run.state.solution);
        run.invalidate_plotmeshes();
    }
    fitting::invalidate_fits(run, fit_level::solution);
    return result;
}

void align_history(pdedat& run) {
    const trace_scope trace{"timsolve::align_history"};
    dvector rate;
    if (new_mesh_rate(run, rate)) turn_history(run, rate);
}

void move_nodes(pdedat& run, const dvector2& solution) {
    place_nodes(run, run.mesh->POS, solution);
    run.mesh->nodes_moved();
}

void save_node_positions(pdedat& run, const dvector2& solution) {
    run.mesh->saved_positions = run.mesh->POS;
    place_nodes(run, run.mesh->saved_positions, solution);
}

}  // namespace timsolve
