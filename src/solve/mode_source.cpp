/*
 * Gives the source vector of each mode of an eigenvalue problem, by a product with a tabulated
 * matrix where that is exact enough and by integration otherwise. The constructor fills the table
 * from unit modes and then compares both ways on the first and the last mode of the subspace. Both
 * build routines make a mode current before using it, and they leave the run's mode and the
 * system's source changed.
 */
#include "solve/mode_source.h"

#include <algorithm>

#include "baselib/numeric/vecops.h"
#include "baselib/runtime/scope_guard.h"
#include "baselib/runtime/trace.h"
#include "expr/formularec.h"
#include "solve/boundary.h"
#include "solve/cell_rows.h"
#include "solve/discrete_system.h"
#include "solve/fitting.h"
#include "solve/operate.h"

namespace {

/// The table must reproduce the integrated source to this relative accuracy.
constexpr double table_tolerance = 1e-11;

}  // namespace

mode_source::mode_source(pdedat& run) : run_{run} {
    // The table holds only how a cell's source responds to that cell's own nodes. Solution
    // operators are refreshed from a whole mode, so with them each source is integrated.
    if (!run.operators.solution.empty()) return;
    tabulate();
    tabulated_ = table_agrees(1) && table_agrees(run.state.subspace_size);
}

void mode_source::build(int mode) {
    make_current(mode);
    if (!tabulated_) return operate::build_source(run_, 0);
    operate::unmap_variable(run_, values_, run_.state.eigenvectors[mode]);
    table_.mv(run_.system->source, values_);
    // The table covers the cells' integrals only, so the boundary's part is added after the
    // product.
    operate::boundary_source(run_);
}

void mode_source::build_all(dvector2& sources) {
    const int size = run_.state.subspace_size;
    sources.resize(size);
    if (!tabulated_) {
        for (int k = 1; k <= size; ++k) {
            build(k);
            sources[k] = run_.system->source;
        }
        return;
    }
    for (int k = 1; k <= size; ++k) {
        make_current(k);
        operate::unmap_variable(run_, sources[k], run_.state.eigenvectors[k]);
    }
    table_.mv_all(sources, sources);
    dvector& source = run_.system->source;
    for (dvector& each : sources) {
        // The boundary routine works on the system's source, so each vector is swapped in for the
        // call and back again, without a copy.
        source.swap(each);
        operate::boundary_source(run_);
        source.swap(each);
    }
    if (size > 0) source = sources[size];  // as `build` leaves it for the last mode
}

void mode_source::make_current(int mode) {
    dvector2& set = run_.state.eigenvectors[mode];
    run_.mode = mode;
    fitting::invalidate_fits(run_, fit_level::solution);
    fitting::validate_fits(run_, run_.operators.solution, set, 0);
    operate::set_bvals(run_, set, 0, 0);
}

/// Column by column: the source of the mode that is 1 at one node of a cell and 0 elsewhere.
void mode_source::tabulate() {
    const trace_scope trace{"mode_source::tabulate"};
    const discrete_system& system = *run_.system;
    table_.image(system.space_matrix);
    run_.mode = 1;
    dvector2& probe = run_.state.eigenvectors[1];
    // The first mode's storage serves as the probe; its values are put back on every way out of
    // the function.
    const dvector2 first_mode = probe;
    const scope_exit restore{[&] { std::ranges::copy(first_mode, probe.begin()); }};
    for (dvector& values : probe) values.fill(0);

    mesh_cursor cursor{run_, eval_role::assembly, probe, 0};
    const int nodes = cursor.mesh.nodes_per_cell;
    dmatrix block{nodes, nodes};
    dvector column;
    lvector rows, columns;
    const auto add_block = [&](int k, int j) {
        const tree* terms = trees::entry(run_.formulas->equations[k].source, cursor.region());
        for (int b = 1; b <= nodes; ++b) {
            // One node at a time holds 1, and the cell's source vector is then column b of the
            // block. The value returns to 0 before the next node.
            const scoped_value unit{probe[j][cursor.cell.nodes[b]], 1};
            treeval::vol_galerkin(cursor.ev, column, terms);
            for (int a = 1; a <= nodes; ++a) block(a, b) = column[a];
        }
        list_cell_rows(rows, system.equation_map[k], cursor.cell);
        list_cell_rows(columns, system.equation_map[j], cursor.cell);
        table_.add_block(rows, columns, block);
    };
    for_active_cells(run_, [&](int c) {
        cursor.integrate_over(c);
        for (int k = 1; k <= run_.field_count; ++k) {
            operate::choose_weights(run_, cursor, k);
            for (int j = 1; j <= run_.field_count; ++j) add_block(k, j);
        }
    });
}

bool mode_source::table_agrees(int mode) {
    build(mode);
    dvector difference = run_.system->source;
    const double size = vecops::norm(difference);
    // The first build integrated, as the flag was still false; the second one uses the table. The
    // flag reverts on return.
    const scoped_value trying{tabulated_, true};
    build(mode);
    vecops::sub(difference, run_.system->source);
    // The test is strict, so a source that is zero throughout fails it (0 < 0) and goes on being
    // integrated.
    return vecops::norm(difference) < table_tolerance * size;
}
