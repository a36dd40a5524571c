// What stands between the assembled matrix and the sparse solver: signs, scaling, the method and
// the preconditioner.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "baselib/numeric/vecops.h"
#include "baselib/runtime/errors.h"
#include "baselib/runtime/trace.h"
#include "baselib/runtime/worker.h"
#include "domain/plane/domain.h"
#include "expr/formularec.h"
#include "solve/boundary.h"
#include "solve/coupling.h"
#include "solve/discrete_system.h"
#include "solve/measures.h"

using sparsecg::method;
using sparsecg::precon;

namespace {

// Picks the solve method and preconditioner, finds the equations' signs, and scales the assembled
// matrices for the sparse solver. During a build, `set_method` and `equation_signs` run before the
// assembly; `symmetry_check`, in steady runs, and then the scaling follow it. The choices and the
// scale factors live in `run.system`, where `solver_settings` and `build_precon` read them later.
// The stored factors must be those the matrices were last scaled with, since unscaling divides by
// them.
constexpr double symmetry_tolerance = 1e-6;
// The units digit is the rule for columns and the tens digit that for rows: 11 scales both by the
// square root of the variable's range.
constexpr int default_scaling = 11;
/// About how often one matrix is solved with; the solver weighs a factorisation against it.
constexpr int solves_per_subspace_vector = 10;
constexpr int solves_per_time_grid = 50;
/// Matrices of fewer entries than this between them are scaled on the calling thread: well
/// within a tick, and a thread started for them would find none of what the assembly has just
/// left in this one's cache.
constexpr std::int64_t most_entries_scaled_here = 8'000'000;

// An unset selector counts as not on. Where unset and off must differ, the code compares with
// `tristate::off` or `tristate::unset` itself.
bool is_on(tristate selector) { return selector == tristate::on; }

/// The block preconditioner where there are blocks and it is not refused, else the given one.
precon block_or(const pdedat& run, precon otherwise) {
    const bool allowed = run.settings.biprecon != tristate::off && run.field_count > 1;
    return allowed ? precon::block_diagonal : otherwise;
}

// The first match wins: with both `diprecon` and `iccg` on, the result is diagonal. `unchosen`
// leaves the decision to `default_precon`.
precon selected_precon(const pdedat& run) {
    const run_settings& settings = run.settings;
    if (settings.precondition == tristate::off) return precon::none;
    if (is_on(settings.diprecon)) return precon::diagonal;
    if (is_on(settings.iccg)) return precon::cholesky;
    if (is_on(settings.bandlu)) {
        if (run.constraint_count > 0) exec_err("BANDLU Cannot Support Constraints");
        return precon::band_lu;
    }
    if (is_on(settings.ataprecon)) return precon::ata_diagonal;
    return is_on(settings.biprecon) ? precon::block_diagonal : precon::unchosen;
}

method selected_method(const run_settings& settings) {
    if (is_on(settings.fill_lu)) return method::fill_lu;
    if (is_on(settings.vandenberg)) return method::vandenberg;
    return is_on(settings.lanczos) ? method::lanczos : method::conjugate_gradient;
}

precon default_precon(const pdedat& run, method solve_method) {
    if (solve_method == method::fill_lu) return precon::unchosen;
    if (solve_method == method::vandenberg) return block_or(run, precon::ata_diagonal);
    // Cholesky is the default only for a steady run with conjugate gradients, and only while
    // `iccg` is unset; switching it off leads to the block or diagonal kind.
    const bool factorise = solve_method == method::conjugate_gradient &&
                           run.settings.iccg == tristate::unset && !run.time_dependent;
    return factorise ? precon::cholesky : block_or(run, precon::diagonal);
}

// Chooses anew once the matrix has proved unsymmetric. Cholesky must then be asked for explicitly,
// and with several fields the block kind goes before `ataprecon` unless `biprecon` is off.
precon unsymmetric_precon(const pdedat& run) {
    if (run.settings.precondition == tristate::off) return precon::none;
    if (is_on(run.settings.iccg)) return precon::cholesky;
    return block_or(run, is_on(run.settings.ataprecon) ? precon::ata_diagonal : precon::diagonal);
}

/// Rules 0, 1 and 2 give the variable's range to the power 0, 1/2 and 1; an unknown rule gives 1.
double range_factor(int rule, double range) {
    return rule == 1 ? std::sqrt(range) : rule == 2 ? range : 1;
}

/// Rules 3 to 5 are the reciprocals of 0 to 2, divided by the size of the equation's blocks.
double row_factor(int rule, double range, double weight, double block_size) {
    // With rule 4, range 100 and block size 5 the factor is 1 / (10 · 5) = 0.02. The weight is not
    // lost: `find_magnitudes` has already multiplied it into the block size, so the factor keeps
    // the equation's sign.
    if (rule >= 3 && rule <= 5) return 1 / (range_factor(rule - 3, range) * block_size);
    return weight * range_factor(rule, range);
}

// Applies one change to the space matrix and, in a time-dependent run, to the time matrix, so that
// both keep the same scaling. For large matrices the change runs while ticks are served, so it
// must not touch what a tick may use.
template <class Change>
void change_matrices(pdedat& run, Change change) {
    const pad_line status{run.pad(), "Scaling Matrix"};
    const auto change_both = [&] {
        change(run.system->space_matrix);
        if (run.time_dependent) change(run.system->time_matrix);
    };
    const std::int64_t entries = run.system->space_matrix.entry_count() +
                                 (run.time_dependent ? run.system->time_matrix.entry_count() : 0);
    if (entries < most_entries_scaled_here) {
        change_both();
        run.cpu_tick();
        return;
    }
    // Events let in meanwhile read neither matrix.
    worker::while_ticking(change_both, [&] { run.cpu_tick(); });
}

/// The strongest flow through a side that has a value condition, counted inwards.
double inflow(const pdedat& run, mesh_cursor& cursor, int variable, const tree* velocity) {
    const compmesh& mesh = cursor.mesh;
    double strongest = 0;
    for (const node_condition& value : run.system->conditions.by_variable[variable].values)
        for (const int cell : mesh.nodecells[value.node])
            for (int side = 1; side <= mesh.sides(); ++side) {
                const bool held = mesh.dimension == 1
                                      ? mesh.NODIX(cell, side) == value.node
                                      : side_condition(run, cell, side, variable, bc_kind::value) != nullptr;
                // Only sides on the outer boundary count; a side with a neighbour is skipped, as
                // is a node on which the cursor cannot stand.
                if (!held || mesh.NABOR(cell, side) != 0 || !cursor.stand_on_node(value.node, cell))
                    continue;
                // In one dimension a side is numbered by its own node, so side 1 has vertex 2
                // opposite; otherwise a side bears the number of the vertex opposite.
                const int opposite_vertex = mesh.dimension == 1 ? 3 - side : side;
                point3 flow;
                treeval::eval_vec(cursor.ev, flow, velocity);
                // The gradient of the shape function of the opposite vertex points from the side
                // into the cell, so a positive product is flow inwards. The value kept is the
                // largest in magnitude, with its sign.
                const double inward = dot(unit(cursor.at.G[opposite_vertex]), flow);
                if (std::abs(inward) > std::abs(strongest)) strongest = inward;
            }
    return strongest;
}

/// The coefficient that leads an equation in the region of a cell; 0 when there is none.
double leading_coefficient(const pdedat& run, mesh_cursor& cursor, int variable, int cell) {
    const eqnrec& equation = run.formulas->equations[variable];
    const int region = cursor.mesh.CELLREG[cell];
    cursor.stand_on_node(cursor.mesh.NODIX(cell, 1), cell);
    // The first coefficient that is not zero decides, so diffusion and convection are looked at
    // only where the time coefficient vanishes.
    if (const double capacity = cursor.eval(trees::entry(equation.time_jacobian, region, variable)))
        return capacity;
    cursor.stand_at_centroid(cell);
    if (const double diffusivity = cursor.eval(trees::entry(equation.upwind_diffusion, region)))
        return -diffusivity;
    const tree* velocity = trees::entry(equation.upwind_velocity, region);
    return velocity ? inflow(run, cursor, variable, velocity) : 0;
}

}  // namespace

// Each matrix build calls this again, which discards a switch to Lanczos made by `symmetry_check`
// or a fallback made by `build_precon` for the matrix before.
void operate::set_method(pdedat& run) {
    discrete_system& system = *run.system;
    system.solve_method = selected_method(run.settings);
    system.precon_kind = selected_precon(run);
    // Tested before the default is filled in, so only a Cholesky or band LU that the selectors
    // asked for turns on `reorder`.
    if (system.precon_kind == precon::cholesky || system.precon_kind == precon::band_lu)
        run.settings.reorder = true;
    if (system.precon_kind == precon::unchosen)
        system.precon_kind = default_precon(run, system.solve_method);
}

void operate::equation_signs(pdedat& run, const dvector2& solution, double time) {
    const trace_scope trace{"operate::equation_signs"};
    const compmesh& mesh = *run.mesh;
    lvector first_cells(mesh.domain->regionlist.size());
    // Walks downwards so that the lowest active cell of each region is the one that remains.
    for (int c = mesh.cell_count(); c >= 1; --c)
        if (mesh.cell_active(c)) first_cells[mesh.CELLREG[c]] = c;
    // Drops regions without an active cell. The index is then no longer the region number, which
    // is why `leading_coefficient` reads the region from the cell.
    first_cells.drop_zeros();

    mesh_cursor cursor{run, eval_role::assembly, solution, time};
    dvector& signs = run.system->equation_sign;
    signs.assign(run.field_count, 0);
    for (int k = 1; k <= run.field_count; ++k)
        for (int i = 1; i <= first_cells.size() && signs[k] == 0; ++i) {
            const double leading = leading_coefficient(run, cursor, k, first_cells[i]);
            // The search stops at the first region that gives a sign. If none does, the sign stays
            // 0, which `weigh_equations` treats as positive.
            signs[k] = (leading > 0) - (leading < 0);
        }
}

void coupling::symmetry_check(pdedat& run, const sparsemx& matrix) {
    bool& symmetric = run.settings.symmetric_flag;
    // Once cleared, the flag is not set again here: later matrices skip the check and count as
    // unsymmetric.
    if (symmetric) {
        const pad_line status{run.pad(), "Checking Symmetry"};
        const auto check = [&] { return matrix.check_symmetry(symmetry_tolerance); };
        // Events let in meanwhile do not read the matrix.
        symmetric = matrix.entry_count() < worker::fewest_entries
                        ? check()
                        : worker::while_ticking(check, [&] { run.cpu_tick(); });
    }
    discrete_system& system = *run.system;
    // Only conjugate gradients give way; another method chosen by the selectors stands, with its
    // preconditioner.
    if (symmetric || system.solve_method != method::conjugate_gradient) return;
    system.solve_method = method::lanczos;
    system.precon_kind = unsymmetric_precon(run);
}

sparsecg::settings coupling::mesh_solver_settings(pdedat& run, int variables) {
    sparsecg::settings how;
    how.variable_count = variables;
    how.node_count = run.mesh->node_count();
    how.dimension = run.dimension;
    how.debug = run.debug.sparsecg || run.debug.sparsemx;
    // Returning true asks the solver to stop. The lambda refers to the run, which must therefore
    // outlive these settings.
    how.tick = [&run] {
        run.cpu_tick();
        return run.stop_level >= stop_request::stop_solver;
    };
    return how;
}

sparsecg::settings coupling::solver_settings(pdedat& run) {
    sparsecg::settings how = mesh_solver_settings(run, run.field_count);
    how.places = [&run](std::vector<std::array<double, 2>>& where) {
        const discrete_system& system = *run.system;
        const dpoint3vector& nodes = run.mesh->POS;
        // Marks rows that no entry of the equation maps reaches. One such row makes the function
        // return false, telling the solver that the places are incomplete.
        constexpr double unplaced = std::numeric_limits<double>::quiet_NaN();
        where.assign(system.equation_count, {unplaced, unplaced});
        for (int k = 1; k <= std::min(run.variable_count, system.equation_map.size()); ++k) {
            const lvector& row_of = system.equation_map[k];
            for (int v = 1; v <= std::min(row_of.size(), nodes.size()); ++v) {
                const int row = row_of[v];
                // Rows count from 1 and `where` from 0. Entries outside the system are skipped,
                // since they would write beyond the vector.
                if (row < 1 || row > system.equation_count) continue;
                where[row - 1] = {nodes[v].x, nodes[v].y};
            }
        }
        return std::ranges::all_of(where, [](const auto& place) {
            return std::isfinite(place[0]) && std::isfinite(place[1]);
        });
    };
    how.solve_method = run.system->solve_method;
    how.kind = run.system->precon_kind;
    if (run.settings.iterate > 0) how.iteration_limit = run.settings.iterate;
    if (run.time_dependent)
        how.expected_solves = solves_per_time_grid;
    else if (run.is_eigen_run())
        how.expected_solves = solves_per_subspace_vector * run.state.subspace_size;
    return how;
}

void coupling::build_precon(pdedat& run, const sparsemx& matrix) {
    const trace_scope trace{"coupling::build_precon"};
    const pad_line status{run.pad(), "Building Preconditioner"};
    // The kind recorded here reaches the solver the next time `solver_settings` is called.
    if (!run.system->solver.prepare(matrix, solver_settings(run)))
        run.system->precon_kind = block_or(run, precon::diagonal);
}

void coupling::scale_factors(pdedat& run) {
    discrete_system& system = *run.system;
    run_settings& settings = run.settings;
    if (!settings.scaling_on)
        settings.scaling = 0;
    else if (settings.scaling == 0)
        settings.scaling = default_scaling;
    const int column_rule = settings.scaling % 10;
    // A symmetric matrix needs the same rule on both sides to stay symmetric, so the tens digit is
    // then ignored. Otherwise 32 means rule 2 for columns and rule 3 for rows.
    const int row_rule = settings.symmetric_flag ? column_rule : settings.scaling / 10;

    system.row_scale.resize(system.equation_count);
    system.variable_scale.resize(system.equation_count);
    // Without scaling the mean starts with one entry of size 1. Two variables of scaled size 3 and
    // 4 then give √(26/3) ≈ 2.94, against √(25/2) ≈ 3.54 with scaling.
    int count = settings.scaling_on ? 0 : 1;
    double squares = count;
    for (int k = 1; k <= run.variable_count; ++k, ++count) {
        const double range = run.state.variable_range[k];
        const double size = system.space_eigen_scale[k];
        const double column = range_factor(column_rule, range);
        const double row = row_factor(row_rule, range, system.equation_weight[k], size);
        squares += std::pow(size * column, 2);
        for (const int q : system.equation_map[k]) {
            system.variable_scale[q] = column;
            system.row_scale[q] = row;
        }
    }

    const double typical_size = std::sqrt(squares / count);
    // The first border rows belong to the global equations, whose variables were scaled in the
    // loop above; only constraints are left.
    for (int i = run.global_count + 1; i <= system.constraint_row_norm.size(); ++i) {
        const double norm = system.constraint_row_norm[i];
        // Balances a constraint against the typical block: size 8 and norm 0.5 give √16 = 4. An
        // empty row has norm zero or no number at all, fails the test and keeps 1.
        const double factor = norm > 0 ? std::sqrt(typical_size / norm) : 1;
        system.variable_scale[system.nodal_equations + i] = factor;
        // In a symmetric system with weight -1, a field's row factor is -s where its column factor
        // is s. A mirrored entry a then becomes -s·a·f in the column and, thanks to this minus, in
        // the row as well.
        system.row_scale[system.nodal_equations + i] = -factor;
    }
}

void coupling::scale_matrix(pdedat& run) {
    change_matrices(run, [&](sparsemx& matrix) {
        matrix.scale_matrix(run.system->row_scale, run.system->variable_scale);
    });
}

// Correct only while the stored factors are still those that scaled the matrices.
void coupling::unscale_matrix(pdedat& run) {
    change_matrices(run, [&](sparsemx& matrix) {
        matrix.pre_unscale_matrix(run.system->row_scale);
        matrix.post_unscale_matrix(run.system->variable_scale);
    });
}

void coupling::rescale_matrix(pdedat& run) {
    discrete_system& system = *run.system;
    // The matrices and the residual must both shed the old factors before `scale_factors`
    // overwrites them. The block sizes are not measured anew; they remain those of the last
    // assembly, and only the ranges change.
    unscale_matrix(run);
    vecops::div(system.residual, system.row_scale);
    measures::get_range(run, run.state.solution);
    scale_factors(run);
    scale_matrix(run);
    vecops::mul(system.residual, system.row_scale);
}
