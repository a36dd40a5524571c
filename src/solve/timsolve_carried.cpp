// The error that the earlier steps of a time run leave in its solution.
//
// The measure in space weighs the residual of the present level cell by cell: the error that it
// shows is the one the mesh makes now, where it is made. What a time run reports as its error must
// also hold what it has made before and still carries: the error of each step in time, held step
// by step near TERRLIM, what the first mesh's interpolant missed of the initial values (made
// before any residual of the run) and what SMOOTHINIT took off them. The solution carries those
// along as it carries its own values. For a linear system with data fixed in time, the error e of
// a level and the rate of change Udot both solve M de/dt + K e = 0; the modes that die away take
// both along, the modes that travel or swing keep both. So a carried error C falls as the rate of
// change of the evolving fields falls, and is kept where the rate is kept:
//
//     C <- min(1, R(n+1) / R(n)) * C + (the error of the step just taken),
//
// with R the relative rate of change over a step, and the error of a step in the same mean over
// cells as the measure in space. The run reports sqrt(L^2 + C^2), L the measure in space. The
// measure that refinement reads is left as it is: a regrid cannot take back an error in time.
#include <algorithm>
#include <cmath>

#include "baselib/numeric/weighting.h"
#include "mesh/core/compmesh.h"
#include "solve/mesh_cursor.h"
#include "solve/pdedat.h"
#include "solve/timsolve.h"

namespace timsolve {
namespace {

/// The share of a cell's mean squared error that its measure counts.
constexpr double measured_share = 0.5;

/// The fields whose errors the solution carries from level to level.
bool is_carried(const pdedat& run, int k) {
    const variable_info& variable = run.variables[k];
    return variable.mover_coordinate == 0 && variable.time_dependent_equation;
}

/// The p-mean over the active cells of the measure of an error of one field, in its units, from
/// each cell's mean square error, weighed as the last measure weighed the cell. The mean of the
/// squares is taken with half the exponent, which spares a root in every cell.
double mean_over_cells(const pdedat& run, const dvector& squares) {
    const compmesh& mesh = *run.mesh;
    const dvector& weights = run.errors.cell_weights;
    if (squares.size() != mesh.cell_count() || weights.size() < mesh.cell_count()) return 0;
    weighting mean{std::ldexp(1.0, run.settings.enorm - 1)};
    for (int c = 1; c <= mesh.cell_count(); ++c)
        if (mesh.cell_active(c)) mean.sumweight(weights[c] * measured_share * squares[c]);
    return std::sqrt(mean.average());
}

/// The same of nodal errors, each cell's mean square taken over its nodes.
double cell_mean(const pdedat& run, const dvector& errors) {
    const compmesh& mesh = *run.mesh;
    if (errors.size() != mesh.node_count()) return 0;
    dvector squares(mesh.cell_count());
    for (int c = 1; c <= mesh.cell_count(); ++c) {
        if (!mesh.cell_active(c)) continue;
        int count = 0;
        for (const int node : mesh.NODIX.row(c)) {
            if (node <= 0) continue;
            squares[c] += errors[node] * errors[node];
            ++count;
        }
        if (count > 0) squares[c] /= count;
    }
    return mean_over_cells(run, squares);
}

/// The share of the carried error that the step just taken keeps: the ratio of the relative rates
/// of change of the carried fields over this step and over the one before, each the root mean
/// square over the fields of the root mean square over the nodes, and at most 1.
double kept_share(const pdedat& run) {
    const double step = run.time.at_level(0) - run.time.at_level(1);
    const double before = run.time.at_level(1) - run.time.at_level(2);
    if (!(step > 0 && before > 0)) return 1;
    double now_sum = 0, before_sum = 0;
    for (int k = 1; k <= run.field_count; ++k) {
        if (!is_carried(run, k)) continue;
        const dvector& u = run.state.at_level(0)[k];
        const dvector& previous = run.state.at_level(1)[k];
        const dvector& earlier = run.state.at_level(2)[k];
        double now_squares = 0, before_squares = 0;
        for_each_value(run, k, [&](int v) {
            now_squares += (u[v] - previous[v]) * (u[v] - previous[v]);
            before_squares += (previous[v] - earlier[v]) * (previous[v] - earlier[v]);
        });
        // Each field counts relative to its range; the count of nodes is common to both.
        const double range = run.state.variable_range[k];
        now_sum += now_squares / (step * step * range * range);
        before_sum += before_squares / (before * before * range * range);
    }
    return before_sum > 0 ? std::min(1.0, std::sqrt(now_sum / before_sum)) : 1;
}

}  // namespace

void carry_errors(pdedat& run) {
    carried_errors& carried = run.errors.carried;
    carried.amounts.resize(run.field_count);
    const double kept = kept_share(run);
    double sum = 0;
    int judged = 0;
    for (int k = 1; k <= run.field_count; ++k) {
        const variable_info& variable = run.variables[k];
        if (variable.mover_coordinate != 0) continue;
        ++judged;
        if (!is_carried(run, k)) continue;
        double& amount = carried.amounts[k];
        if (carried.smoothing.has(k) && !carried.smoothing[k].empty())
            amount += cell_mean(run, carried.smoothing[k]);
        if (carried.first_mesh.has(k) && !carried.first_mesh[k].empty())
            amount += mean_over_cells(run, carried.first_mesh[k]);
        amount *= kept;
        if (carried.step_error.has(k)) amount += cell_mean(run, carried.step_error[k]);
        const double relative = variable.errweight * amount / run.state.variable_range[k];
        sum += relative * relative;
    }
    carried.smoothing = {};
    carried.first_mesh = {};
    const double local = run.errors.space_error;
    run.errors.rms_error = std::sqrt(local * local + (judged > 0 ? sum / judged : 0));
}

void forget_carried_errors(pdedat& run) {
    run.errors.carried.amounts.assign(run.field_count, 0);
    run.errors.carried.step_error = {};
}

}  // namespace timsolve
