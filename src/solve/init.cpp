#include "solve/init.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "baselib/numeric/mathfn.h"
#include "baselib/runtime/trace.h"
#include "domain/plane/domain.h"
#include "expr/cellint.h"
#include "expr/formularec.h"
#include "graphics/dialog.h"
#include "mesh/refine/comprefine.h"
#include "plot/plot_state.h"
#include "solve/boundary.h"
#include "solve/discrete_system.h"
#include "solve/fit_values.h"
#include "solve/fitting.h"

namespace {

/// Values are sampled this far towards each vertex of a cell, so that one that jumps at a region's
/// edge is read on the region's side.
constexpr double nudge = 0.001;
/// Resolving the initial values may multiply the nodes by this much.
constexpr long node_growth_limit = 10;
/// The default smoothing length, in cell sizes.
constexpr double smoothing_fraction = 0.1;

const tree* initial_tree(const pdedat& run, int variable, int region) {
    return trees::entry(run.formulas->analysed_initial_values, variable, region);
}

void nudge_into_cell(locator& at) {
    const int vertices = at.element->dimension + 1;
    local_coords local = at.local;
    point3 point = at.point;
    for (int k = 1; k <= vertices; ++k) {
        local[k] = (local[k] + nudge) / (1 + nudge * vertices);
        point += nudge * at.element->positions[k];
    }
    at.localize_ag(local, point / (1 + nudge * vertices));
}

void set_global_values(pdedat& run, double time) {
    dvector2& u = run.state.solution;
    mesh_cursor cursor{run, eval_role::assembly, u, time};
    cursor.stand_anywhere();
    for (int k = run.field_count + 1; k <= run.variable_count; ++k)
        u[k][1] = cursor.eval(initial_tree(run, k, cursor.region()));
}

void set_nodal_values(pdedat& run, double time) {
    dvector2& u = run.state.solution;
    fitting::validate_fits(run, run.operators.initial_values, u, time);
    mesh_cursor cursor{run, eval_role::assembly, u, time};
    for_each_node(run, cursor, [&](int node) {
        nudge_into_cell(cursor.at);
        for (int k = 1; k <= run.field_count; ++k) {
            const int axis = run.variables[k].mover_coordinate;
            u[k][node] = axis != 0 ? run.mesh->POS[node][axis]
                                   : cursor.eval(initial_tree(run, k, cursor.region()));
        }
    });
}

void impose_boundary_values(pdedat& run, double time) {
    operate::tabulate_bcs(run);
    fitting::refresh_fits(run, run.operators.boundary, run.state.solution, time);
    operate::set_bvals(run, run.state.solution, time, 0);
}

/// Compares in each cell the integral of the squared initial value with that of its interpolant.
/// Returns for each field the mean square of the cells' differences relative to that of the
/// integrals (0 for a field that has none); with `measure`, also fills MEASURE with the cells'
/// differences.
dvector interpolation_misfits(pdedat& run, double time, bool measure) {
    compmesh& mesh = *run.mesh;
    mesh_cursor cursor{run, eval_role::assembly, run.state.solution, time};
    const auto integral_of_square = [&](tree_ref root) {
        double sum = 0, squares = 0;
        treeval::square_integrate(cursor.ev, sum, squares, root);
        return squares;
    };

    if (measure) mesh.MEASURE.fill(0);
    dvector misfits(mesh.cell_count());
    dvector relative(run.field_count);
    for (int k = 1; k <= run.field_count; ++k) {
        if (run.variables[k].mover_coordinate != 0) continue;
        const tree_ptr interpolant = trees::new_node(opcode::varble, k);
        double size = 0, misfit = 0;
        for_active_cells(run, [&](int c) {
            cursor.integrate_over(c);
            const double exact = integral_of_square(initial_tree(run, k, cursor.region()));
            misfits[c] = exact - integral_of_square(interpolant);
            size += exact * exact;
            misfit += misfits[c] * misfits[c];
        });
        size = std::max(size, misfit);
        if (size == 0) continue;
        relative[k] = misfit / size;
        if (!measure) continue;
        const double typical = std::sqrt(size / mesh.cell_count());
        for (int c = 1; c <= mesh.cell_count(); ++c)
            mesh.MEASURE[c] = std::hypot(mesh.MEASURE[c], misfits[c] / typical);
    }
    return relative;
}

/// Fills MEASURE and returns the relative RMS difference over the fields.
double measure_interpolation(pdedat& run, double time) {
    double overall = 0;
    for (const double relative : interpolation_misfits(run, time, true)) overall += relative;
    return std::sqrt(overall / run.field_count);
}

/// True when the mesh was refined.
bool resolve_initial_values(pdedat& run, double time, int starting_nodes) {
    const int nodes = run.mesh->node_count();
    const double limit = run.error_limits.xerrlim;
    if (!run.time_dependent || !run.settings.regrid || run.field_count == 0 ||
        nodes >= run.settings.nodelimit || nodes >= node_growth_limit * starting_nodes ||
        run.stop_level != stop_request::none || measure_interpolation(run, time) <= limit)
        return false;
    const redraw_barrier barrier{*run.plots};
    if (comprefine::refine(*run.mesh, limit, limit, run.settings.nodelimit, false) <= 0)
        return false;
    run.ss_status();
    run.pad().report(0, "Resolving Initial Values");
    run.mesh_changed();
    return true;
}

/// Keeps, for the error that a time run carries, what the first mesh's interpolant misses of the
/// initial values of each evolving field: the mean square of the difference over each cell. No
/// residual of the run makes it, so no measure of the run sees it.
void keep_first_mesh_errors(pdedat& run, double time) {
    dvector2& errors = run.errors.carried.first_mesh;
    errors.assign(run.field_count, dvector{});
    mesh_cursor cursor{run, eval_role::assembly, run.state.solution, time};
    for (int k = 1; k <= run.field_count; ++k) {
        const variable_info& variable = run.variables[k];
        if (variable.mover_coordinate != 0 || !variable.time_dependent_equation) continue;
        treevector misses;
        dvector& squares = errors[k];
        squares.assign(run.mesh->cell_count(), 0);
        for_active_cells(run, [&](int c) {
            cursor.integrate_over(c);
            const int region = cursor.region();
            if (!initial_tree(run, k, region)) return;
            misses.grow_to(region);
            if (!misses[region])
                misses[region] =
                    trees::join(opcode::subop, trees::copy(initial_tree(run, k, region)),
                                trees::new_node(opcode::varble, k));
            double sum = 0, integral = 0;
            treeval::square_integrate(cursor.ev, sum, integral, misses[region]);
            if (cursor.cell.measure > 0) squares[c] = integral / cursor.cell.measure;
        });
    }
}

/// The harmonic RMS of the lengths of the cells' first edges.
double typical_cell_size(const compmesh& mesh) {
    double sum = 0;
    for (int c = 1; c <= mesh.cell_count(); ++c)
        for (int k = 1; k <= mesh.dimension && mesh.cell_active(c); ++k)
            if (const double squared = norm2(mesh.cell_point(c, k + 1) - mesh.cell_point(c, k)))
                sum += 1 / squared;
    return std::sqrt(mesh.cell_count() / sum);
}

/// Replaces each evolving variable by its smoothed fit, which keeps the boundary values. Smoothing
/// is for values that jump: at the length it chooses itself it leaves alone a field that the mesh
/// already represents to XERRLIM, the test by which the initial values are resolved, since the fit
/// would take some of every smooth field off too (a sine mode by 1 / (1 + 4 lambda L^2)). A length
/// that the script gives smooths every evolving field.
void smoothinit(pdedat& run, double time) {
    const trace_scope trace{"init::smoothinit"};
    impose_boundary_values(run, time);
    double& length = run.settings.smoothinit;
    const bool chosen_here = length < 0;
    if (chosen_here) length = smoothing_fraction * typical_cell_size(*run.mesh);
    const double resolved = run.error_limits.xerrlim;
    const dvector misfits = chosen_here ? interpolation_misfits(run, time, false) : dvector{};

    fitrec smoother;
    smoother.kind = fit_kind::fitfun;
    smoother.run = &run;
    smoother.second = trees::constant(length);
    fitting::make_fitrees(smoother, run.basis);
    dvector2& u = run.state.solution;
    run.errors.carried.smoothing.assign(run.field_count, dvector{});
    for (int k = 1; k <= run.field_count; ++k) {
        const variable_info& variable = run.variables[k];
        if (variable.mover_coordinate != 0 || !variable.time_dependent_equation) continue;
        if (chosen_here && std::sqrt(misfits[k]) <= resolved) continue;
        lvector fixed;
        for (const node_condition& value : run.system->conditions.by_variable[k].values)
            fixed.push(value.node);
        smoother.argument = trees::new_node(opcode::varble, k);
        smoother.nodal = u[k];
        fitting::mass_matrix(smoother, u, time, true, fixed);
        fitting::fit(smoother, u, time, fixed);
        dvector& change = run.errors.carried.smoothing[k];
        change.assign(u[k].size(), 0);
        for (int node = 1; node <= u[k].size(); ++node)
            change[node] = std::abs(smoother.nodal[node] - u[k][node]);
        u[k] = smoother.nodal;
    }
}

void init_ss(pdedat& run, double time) {
    const trace_scope trace{"init::init_ss"};
    set_global_values(run, time);
    const int starting_nodes = run.mesh->node_count();
    const int pass_limit = run.settings.initgridlimit;
    for (int pass = 1;; ++pass) {
        set_nodal_values(run, time);
        impose_boundary_values(run, time);
        const bool refined =
            pass <= pass_limit && resolve_initial_values(run, time, starting_nodes);
        dialog::pump_events();
        if (!refined || pass >= pass_limit || run.stop_level >= stop_request::finish_grid) break;
    }
    if (run.time_dependent) keep_first_mesh_errors(run, time);
    if (run.time_dependent && run.settings.smoothinit_on) smoothinit(run, time);
}

double starting_mode_value(const pdedat& run, int mode, point3 p) {
    if (!run.settings.triginit)
        return run.settings.oneinit ? run.state.subspace_size : mathfn::ranf();
    const dbox3& box = run.mesh->domain->bounds.box;
    double value = 1;
    for (int axis = 1; axis <= run.dimension; ++axis)
        value *= std::sin(mode * std::numbers::pi / 2 * (p[axis] - box.min[axis]) /
                          (box.max[axis] - box.min[axis]));
    return value;
}

void init_eigen(pdedat& run) {
    const trace_scope trace{"init::init_eigen"};
    solution_state& state = run.state;
    const tree_ptr& guess = run.formulas->initial_lambda;
    for (int m = 1; m <= state.subspace_size; ++m) {
        run.mode = m;
        state.eigenvalues[m] =
            guess ? treeval::eval_constant(run.evaluator_for(eval_role::assembly), guess) : 1;
        for (int k = 1; k <= run.field_count; ++k)
            for (int node = 1; node <= run.mesh->node_count(); ++node)
                state.eigenvectors[m][k][node] = starting_mode_value(run, m, run.mesh->POS[node]);
    }
    run.mode = 0;
}

}  // namespace

void init::initial_val(pdedat& run, double start_time) {
    if (run.stage > 1 && !run.settings.stagegrid && !run.settings.reinitialize) return;
    run.time.current_time = start_time;
    const pad_line status{run.pad(), "Initial Values"};
    if (run.state.subspace_size > 0)
        init_eigen(run);
    else
        init_ss(run, start_time);
    fitting::invalidate_fits(run, fit_level::solution);
}
