/*
 * Solves the linear system of a run for a subset of its unknowns. take_rows fixes the block's
 * global rows, is_closed tells whether those rows are free of coupling to other unknowns, and
 * solve copies the block out, runs the iterative solver on it and writes the answer back into the
 * correction of the whole system. Inside the block rows are numbered from 1 in the order of
 * block.rows, and local_numbers maps global rows to these. solve does not check closure itself,
 * and coupling to outside unknowns would be left out of its answer.
 */
#include "solve/block_solve.h"

#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "baselib/numeric/vecops.h"
#include "baselib/runtime/trace.h"
#include "mesh/core/compmesh.h"
#include "solve/coupling.h"
#include "solve/discrete_system.h"
#include "solve/pdedat.h"

namespace {

/// The block's number of each global row; 0 outside it.
lvector local_numbers(const discrete_system& system, const unknown_block& block) {
    lvector local(system.equation_count);
    for (int i = 1; i <= block.rows.size(); ++i) local[block.rows[i]] = i;
    return local;
}

/// The size of the block's residual that the prediction of the step from `start` takes away:
/// ‖A·d‖ with d the block's change of scaled unknowns since the start. The block is closed, so
/// its rows of the step matrix see no other change.
double motion_residual(const pdedat& run, const unknown_block& block, const dvector2& start) {
    // The matrix acts on scaled unknowns, so the change is divided by the scale: a variable of
    // scale 10 that moved by 5 enters as 0.5. solve multiplies by the same scale on the way back.
    const discrete_system& system = *run.system;
    dvector change(system.equation_count), product;
    const lvector local = local_numbers(system, block);
    for (int k = 1; k <= run.field_count; ++k) {
        const lvector& row_of = system.equation_map[k];
        for (int v = 1; v <= row_of.size(); ++v)
            if (local[row_of[v]] != 0)
                change[row_of[v]] =
                    (run.state.solution[k][v] - start[k][v]) / system.variable_scale[row_of[v]];
    }
    system.step_matrix.mv_rows(product, change, block.rows);
    double squares = 0;
    for (const int row : block.rows) squares += product[row] * product[row];
    return std::sqrt(squares);
}

}  // namespace

void block_solve::take_rows(const pdedat& run, unknown_block& block,
                            const std::function<bool(int)>& takes) {
    // The rows are chosen once; a block that already has rows keeps them, whatever takes would now
    // say.
    if (!block.rows.empty()) return;
    const discrete_system& system = *run.system;
    lvector taken(system.equation_count);
    for (int k = 1; k <= run.field_count; ++k)
        if (takes(k))
            for (const int row : system.equation_map[k]) taken[row] = 1;
    // Marking first and collecting afterwards gives ascending rows without duplicates, even where
    // several entries of the equation map lead to the same row.
    for (int row = 1; row <= system.equation_count; ++row)
        if (taken[row] != 0) block.rows.push(row);
}

sparsecg::row_places block_solve::block_places(sparsecg::row_places whole, const lvector& rows) {
    if (!whole) return whole;
    // The rows are captured by copy, so the returned function does not depend on the block's
    // lifetime. It returns false, meaning no places, if the inner function does or if a row lies
    // outside its list.
    return [whole = std::move(whole), rows](std::vector<std::array<double, 2>>& where) {
        std::vector<std::array<double, 2>> all;
        if (!whole(all)) return false;
        where.clear();
        where.reserve(rows.size());
        for (const int row : rows) {
            if (row < 1 || static_cast<std::size_t>(row) > all.size()) return false;
            where.push_back(all[row - 1]);
        }
        return true;
    };
}

bool block_solve::is_closed(const pdedat& run, const unknown_block& block) {
    const discrete_system& system = *run.system;
    const lvector local = local_numbers(system, block);
    for (const int row : block.rows) {
        const auto columns = system.step_matrix.columns(row);
        const auto values = system.step_matrix.values(row);
        // A stored entry of value zero does not count as coupling, so the answer depends on the
        // present values and not on the sparsity pattern alone.
        for (std::size_t k = 0; k < columns.size(); ++k)
            if (local[columns[k]] == 0 && values[k] != 0) return false;
    }
    return true;
}

bool block_solve::solve(pdedat& run, unknown_block& block, double tolerance, bool expect_definite,
                        const dvector2* start) {
    const trace_scope trace{"block_solve::solve"};
    discrete_system& system = *run.system;
    dvector right(block.rows.size()), change;
    for (int i = 1; i <= block.rows.size(); ++i) right[i] = system.residual[block.rows[i]];
    const double motion = start ? motion_residual(run, block, *start) : 0;
    // With a tolerance of 0.001 and a motion of 50, a residual of up to 0.05 is accepted without
    // solving. The correction must still be zeroed, or the caller would find an earlier one.
    if (start && vecops::norm(right) <= tolerance * motion) {
        system.correction.assign(system.equation_count, 0);  // the prediction stands
        return true;
    }
    // The copy is reused until the step matrix reports another revision, which saves extracting
    // the block for repeated solves.
    if (const std::uint64_t revision = system.step_matrix.revision();
        revision != block.copied_revision) {
        // The whole pattern of the block is kept, so that it lasts as long as the grid.
        block.matrix.take_block(system.step_matrix, block.rows, local_numbers(system, block));
        block.copied_revision = revision;
    }
    sparsecg::settings how = coupling::solver_settings(run);
    how.tolerance = tolerance;
    // Unknowns per node: 200 rows on 100 nodes give 2.
    how.variable_count = block.rows.size() / run.mesh->node_count();
    how.places = block_places(std::move(how.places), block.rows);
    if (expect_definite) {
        // The mesh equations are as a rule a Laplacian: factors pay at once.
        how.solve_method = sparsecg::method::conjugate_gradient;
        how.kind = sparsecg::precon::cholesky;
    }
    // The same absolute bound as in the early exit above; without a start it is 0.
    how.second_tolerance = tolerance * motion;
    // On failure the system's correction is left as it was.
    if (block.solver.cg(change, block.matrix, right, how) == sparsecg::result::failed)
        return false;
    // Unknowns outside the block get a zero correction, so applying the whole vector moves the
    // block alone.
    system.correction.assign(system.equation_count, 0);
    for (int i = 1; i <= block.rows.size(); ++i) {
        const int row = block.rows[i];
        system.correction[row] = change[i] * system.variable_scale[row];
    }
    return true;
}
