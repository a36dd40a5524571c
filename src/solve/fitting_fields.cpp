// The global operators that turn an expression into a field on the mesh: FIT, SAVE and LUMP.
#include <algorithm>
#include <cstdint>
#include <numeric>

#include "baselib/runtime/trace.h"
#include "expr/cellint.h"
#include "solve/cell_rows.h"
#include "solve/coupling.h"
#include "solve/discrete_system.h"
#include "solve/fit_values.h"
#include "solve/fitting.h"
#include "solve/loading.h"
#include "solve/mesh_cursor.h"

namespace {

// Computes fields from expressions: FIT by solving a linear system for nodal values, SAVE by
// sampling at nodes and LUMP by averaging over cells. For FIT, make_fitrees builds the weak forms,
// mass_matrix integrates them into a matrix, and fit assembles the right side and solves, so they
// must run in that order. The matrix and solver belong to the run and are shared by its FIT
// records, which lets a plain mass matrix serve several fits on one mesh. The results go to the
// record's `nodal`.
constexpr double fit_tolerance = 1e-6;
constexpr int fit_iteration_limit = 500;

tree_ptr basis_leaf(basis_id basis, int axis) {
    tree_ptr leaf = trees::new_node(opcode::febasis, static_cast<int>(basis));
    leaf->tags[0] = static_cast<std::uint8_t>(axis);
    return leaf;
}

/// The integral of the basis against the weights, both differentiated along an axis (0: neither).
tree_ptr weak_term(basis_id basis, int axis) {
    tree_ptr term = trees::insert(basis_leaf(basis, axis), opcode::integral);
    term->tags[0] = static_cast<std::uint8_t>(axis);
    return term;
}

// Overwrites `block`, so the caller must have added its mass block to the matrix already.
void add_smoothing(const fitrec& fit, mesh_cursor& cursor, const lvector& rows, dmatrix& block,
                   sparsemx& matrix) {
    // The smoothing length may vary in space; its mean over the cell is used. A mean of 0.5 gives
    // a strength of 4 * 0.25 = 1.
    const double length = treeval::vol_integrate(cursor.ev, fit.second) / cursor.cell.measure;
    const double strength = 4 * length * length;
    treeval::vol_jacobian(cursor.ev, block, fit.stiffness_template);
    matrix.add_block(rows, rows, block, strength);

    const compmesh& mesh = cursor.mesh;
    const int c = cursor.cell.cell;
    for (int side = 1; side <= mesh.sides(); ++side) {
        // Only sides on the outer boundary go on: those with a boundary number and no neighbouring
        // cell. Boundaries between two cells are passed over.
        if (mesh.BDID(c, side) == 0 || mesh.NABOR(c, side) != 0) continue;
        treeval::surface_weights(cursor.ev, cursor.cell);
        treeval::surf_jacobian(cursor.ev, block, fit.boundary_template, side);
        // The gradient product alone would pull the normal derivative of the fit towards zero at
        // the boundary. Subtracting the flux term takes that condition away.
        matrix.add_block(rows, rows, block, -strength);
    }
}

/// The equation map of a system whose unknowns are the nodes themselves.
lvector node_numbers(const compmesh& mesh) {
    lvector numbers(mesh.node_count());
    std::iota(numbers.begin(), numbers.end(), 1);
    return numbers;
}

}  // namespace

// The forms depend on the basis alone, not on the record's argument. Counting the axes down nests
// the sum to the right: in three dimensions, x + (y + z).
void fitting::make_fitrees(fitrec& fit, basis_id basis) {
    const int dimension = basis_of(basis).dimension;
    tree_ptr gradient = trees::new_node(opcode::vector);
    gradient->arity = static_cast<std::uint8_t>(dimension);
    gradient->valueclass = value_class::vector;
    tree_ptr laplacian;
    for (int axis = dimension; axis >= 1; --axis) {
        gradient->child(axis) = basis_leaf(basis, axis);
        tree_ptr term = weak_term(basis, axis);
        laplacian = laplacian ? trees::join(opcode::addop, std::move(term), std::move(laplacian))
                              : std::move(term);
    }
    tree_ptr outward = trees::insert(std::move(gradient), opcode::vncomp);
    outward->valueclass = value_class::scalar;
    fit.mass_template = weak_term(basis, 0);
    fit.stiffness_template = std::move(laplacian);
    fit.boundary_template = trees::insert(std::move(outward), opcode::bintegral);
}

void fitting::mass_matrix(fitrec& fit, const dvector2& solution, double time, bool smooth,
                          const lvector& fixed) {
    const trace_scope trace{"fitting::mass_matrix"};
    pdedat& run = *fit.run;
    fit_system& system = run.system->fits;
    smooth = smooth && fit.second;
    // Only a matrix without smoothing, held nodes or a moving mesh depends on nothing but the
    // mesh, and so can be reused by a later call.
    const bool plain = !smooth && fixed.empty() && !run.settings.moving;
    if (system.has_pattern && system.is_plain_mass && plain) return;
    // Stays false until the assembly is complete, so that an interrupted one is not taken for a
    // finished mass matrix.
    system.is_plain_mass = false;
    if (!system.has_pattern) loading::link_matrix(run, system.matrix);
    system.has_pattern = true;
    system.matrix.clear();

    mesh_cursor cursor{run, eval_role::fitting, solution, time};
    const lvector nodes = node_numbers(cursor.mesh);
    lvector rows;
    dmatrix block;
    for_active_cells(run, [&](int c) {
        cursor.integrate_over(c);
        list_cell_rows(rows, nodes, cursor.cell);
        treeval::vol_jacobian(cursor.ev, block, fit.mass_template);
        system.matrix.add_block(rows, rows, block);
        if (smooth) add_smoothing(fit, cursor, rows, block, system.matrix);
    });

    // A held row keeps the size of its diagonal, so that it does not dominate the residual.
    const auto hold = [&](int node) {
        // Read before the row is cleared. A row that received nothing has a zero diagonal and gets
        // 1 instead, which keeps the matrix solvable.
        const double diagonal = system.matrix.fetch(node, node);
        system.matrix.clear_row(node);
        system.matrix.store(node, node, diagonal > 0 ? diagonal : 1);
    };
    std::ranges::for_each(fixed, hold);
    for (const int node : nodes)
        if (!cursor.mesh.node_active(node)) hold(node);
    system.is_plain_mass = plain;
}

void fitting::fit(fitrec& fit, const dvector2& solution, double time, const lvector& fixed) {
    const trace_scope trace{"fitting::fit"};
    pdedat& run = *fit.run;
    fit_system& system = run.system->fits;
    mesh_cursor cursor{run, eval_role::fitting, solution, time};
    const lvector nodes = node_numbers(cursor.mesh);
    // The values already there are the solver's starting guess and, at fixed nodes, the values to
    // keep.
    fit.nodal.resize(nodes.size());

    dvector moments(nodes.size()), local;
    for_active_cells(run, [&](int c) {
        cursor.integrate_over(c);
        treeval::vol_moments(cursor.ev, local, region_tree(fit, cursor.region()));
        add_cell_vector(moments, nodes, cursor.cell, local);
    });
    // Replaces what the cells added, so it must follow the loop. A diagonal of 0.02 and a value of
    // 5 give 0.1, and the held row then yields 0.1 / 0.02 = 5.
    for (const int node : fixed) moments[node] = system.matrix.fetch(node, node) * fit.nodal[node];

    sparsecg::settings how = coupling::mesh_solver_settings(run, 1);
    how.kind = sparsecg::precon::diagonal;
    how.tolerance = fit_tolerance;
    how.iteration_limit = fit_iteration_limit;
    system.solver.reset();
    // Only `failed` raises the error; with another result the nodal values that the solver reached
    // are kept.
    if (system.solver.cg(fit.nodal, system.matrix, moments, how) == sparsecg::result::failed)
        parse_error_at(fit.argument, "Solver Failed.\nThe expression has no finite FIT.");
}

void fitting::do_save(fitrec& fit, const dvector2& solution, double time) {
    mesh_cursor cursor{*fit.run, eval_role::fitting, solution, time};
    fit.nodal.resize(cursor.mesh.node_count());
    // A node on the border of two regions gets a single value, from the region in which the cursor
    // stands there.
    for_each_node(*fit.run, cursor, [&](int node) {
        fit.nodal[node] = cursor.eval(region_tree(fit, cursor.region()));
    });
}

void fitting::do_lump(fitrec& fit, const dvector2& solution, double time) {
    mesh_cursor cursor{*fit.run, eval_role::fitting, solution, time};
    fit.nodal.resize(cursor.mesh.cell_count());
    for_active_cells(*fit.run, [&](int c) {
        cursor.integrate_over(c);
        // integrate_over must come first, as it sets up the cell and its measure: an integral of 6
        // over a measure of 2 gives 3. Inactive cells are not written.
        fit.nodal[c] = treeval::vol_integrate(cursor.ev, region_tree(fit, cursor.region())) /
                       cursor.cell.measure;
    });
}
