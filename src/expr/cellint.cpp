#include "expr/cellint.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "baselib/containers/listing.h"
#include "baselib/runtime/debug.h"
#include "baselib/runtime/errors.h"
#include "baselib/runtime/scope_guard.h"
#include "expr/cell_quadrature.h"
#include "expr/evaluation.h"
#include "expr/formularec.h"
#include "expr/treeprint.h"
#include "mesh/core/compmesh.h"
#include "solve/fitrec.h"
#include "solve/pdedat.h"

namespace treeval {
namespace {

/// Makes each point current in turn.
template <class Visit>
void for_each_point(evaluator& ev, locvector& points, const Visit& visit) {
    for (int q = 1; q <= points.size(); ++q) visit(*(ev.point = &points[q]));
}

/// Hands the terms of a weak form, in order, to `visit` with their signs.
template <class Visit>
void for_each_term(const tree* node, double sign, const Visit& visit) {
    if (trees::is_zero(node)) return;
    switch (node->op) {
    case opcode::negateop: return for_each_term(node->child(1), -sign, visit);
    case opcode::passive: return for_each_term(node->child(1), sign, visit);
    case opcode::addop:
    case opcode::subop:
        for_each_term(node->child(1), sign, visit);
        return for_each_term(node->child(2), node->is(opcode::addop) ? sign : -sign, visit);
    default: return visit(*node, sign);
    }
}

const dvector& basis_slope(locator& at, int axis) {
    if (!at.gradient_valid) at.local_basisx();
    return slope_along(at, axis);
}

/// The weight functions at the current point, differentiated as the tags say.
const dvector& nodal_weights(evaluator& ev, const deriv_tags& tags) {
    locator& at = *ev.point;
    const int axis = tags[0];
    if (axis == 0 && tags[1] == tag_upwind_shift) {
        if (ev.upwinding && ev.cell_points->own_weights) return at.upwind_shift;
        ev.no_weights.assign(ev.cell_points->weight_count, 0);
        return ev.no_weights;
    }
    if (ev.cell_points->own_weights && tags[1] == 0) {
        if (axis == 0) return ev.upwinding ? at.upwind_values : at.values;
        if (at.gradient_valid && axis <= at.element->dimension) return slope_along(at, axis);
    }
    if (axis && tags[1]) exec_err("HIGH-ORDER BASIS");
    if (axis > at.element->dimension) exec_err("Illegal Coord");
    if (ev.cell_points->own_weights)
        return axis ? basis_slope(at, axis) : ev.upwinding ? at.upwind_values : at.values;
    return axis == 0       ? at.weight_values
           : axis == tag_x ? at.weight_dx
           : axis == tag_y ? at.weight_dy
                           : at.weight_dz;
}

/// The weight of a side point for a `bintegral`: plain, or times a component of the normal.
double side_weight(const locator& at, const tree& term) {
    const int axis = term.tags[0];
    return axis == 0 ? at.surface_weight : axis <= tag_z ? at.weighted_normal[axis] : 0;
}

void add_multiple(double* __restrict sum, double factor, const double* __restrict values,
                  int count) {
    for (int i = 0; i < count; ++i) sum[i] += factor * values[i];
}

/// matrix += factor * column * row, for rows of `Width` entries (any width when that is 0).
template <int Width>
void add_rows(dmatrix& matrix, double factor, const double* column, const double* __restrict row,
              int width) {
    double* __restrict entries = matrix.entries().data();
    const int rows = matrix.rows(), columns = matrix.columns();
    for (int i = 0; i < rows; ++i, entries += columns) {
        const double scale = factor * column[i];
#pragma GCC unroll 10
        for (int j = 0; j < (Width ? Width : width); ++j) entries[j] += scale * row[j];
    }
}

/// matrix += factor * column * row. The widths of the quadratic cells have loops of their own.
void add_rowcol(dmatrix& matrix, double factor, const double* column, const double* row,
                int width) {
    const auto add = width == 6 ? add_rows<6> : width == 10 ? add_rows<10> : add_rows<0>;
    add(matrix, factor, column, row, width);
}

/// Adds `scale` times the integrand of a Galerkin tree at the current point, by weight function.
void eval_vg(evaluator& ev, double* sum, const tree* root, double scale) {
    const int count = ev.cell_points->weight_count;
    for_each_term(root, scale, [&](const tree& term, double factor) {
        if (term.is(opcode::integral)) {
            const double value = eval(ev, term.child(1));
            add_multiple(sum, factor * value, nodal_weights(ev, term.tags).data(), count);
        } else if (term.is(opcode::square)) {
            basis_array inner;
            inner.set_zeros(count);
            eval_vg(ev, inner.values, term.child(1), 1);
            for (int i = 0; i < count; ++i) sum[i] += factor * inner.values[i] * inner.values[i];
        } else if (term.is(opcode::realval)) {
            for (int i = 0; i < count; ++i) sum[i] += factor * term.value;
        } else {
            trees::trapop(term);
        }
    });
}

/// The weighted value of a surface Galerkin tree at the current point.
double eval_sg(evaluator& ev, const tree* root) {
    double sum = 0;
    for_each_term(root, 1, [&](const tree& term, double sign) {
        if (term.is(opcode::realval))
            sum += sign * term.value;
        else if (term.is(opcode::bintegral))
            sum += sign * eval(ev, term.child(1)) * side_weight(*ev.point, term);
        else
            trees::trapop(term);
    });
    return sum;
}

/// A term whose row does not span the cell's unknowns cannot be added, and without it the
/// Jacobian would be wrong: lists the term, the Jacobian so far and the row, and stops.
[[noreturn]] void trap_width(const tree& term, const dmatrix& matrix, const basis_array& row) {
    debug_print("MISMATCH LEFT=(%d,%d) RIGHT=(%d,%d)\n", matrix.rows(), matrix.columns(),
                matrix.rows(), row.size);
    trees::print_tree(term, debug_stream(), "VOL_JACOBIAN");
    listing::print_blocked(debug_stream(), matrix, "JM");
    dvector values;
    row.copy_to(values);
    listing::print(debug_stream(), values, "JW");
    exec_err("SIZE MISMATCH");
}

/// Adds the point Jacobian at the current point, times its weight. A term that vanishes there may
/// have any width.
void eval_vj(evaluator& ev, dmatrix& matrix, const tree* root) {
    basis_array row;
    for_each_term(root, ev.point->volume_weight, [&](const tree& term, double factor) {
        if (term.is(opcode::bintegral)) return;
        if (!term.is(opcode::integral)) trees::trapop(term);
        eval_ba(ev, row, term.child(1));
        if (row.size == matrix.columns())
            add_rowcol(matrix, factor, nodal_weights(ev, term.tags).data(), row.values, row.size);
        else if (std::ranges::any_of(row, [](double value) { return value != 0; }))
            trap_width(term, matrix, row);
    });
}

/// The weighted row of a surface Jacobian tree at the current point.
void eval_sj(evaluator& ev, basis_array& sum, const tree* root) {
    basis_array row;
    sum.set(0);
    for_each_term(root, 1, [&](const tree& term, double sign) {
        if (term.is(opcode::integral)) return;
        if (term.is(opcode::bintegral)) {
            eval_ba(ev, row, term.child(1));
            sign *= side_weight(*ev.point, term);
        } else {
            if (!term.is(opcode::realval)) trees::trapop(term);
            row.set(term.value);
        }
        combine(term, sum, row, [sign](double a, double b) { return a + sign * b; });
    });
}

void volume_matrix(evaluator& ev, dmatrix& result, tree_ref root, int columns) {
    result.reset(ev.cell_points->weight_count, columns);
    if (trees::is_zero(root)) return;
    for_each_point(ev, volume_points(ev), [&](locator&) { eval_vj(ev, result, root.get()); });
}

/// The share of a side of the current cell in a boundary or surface integral: none off its
/// boundary, and half where the cell across the side takes part too.
double share_of_side(const evaluator& ev, const fitrec& fit, int side) {
    const compmesh& mesh = *ev.run->mesh;
    const int boundary = mesh.BDID(ev.cell->cell, side);
    if (boundary == 0 || !(fit.edge_mask.test(boundary) || fit.face_mask.test(boundary))) return 0;
    const int listed = mesh.NABOR(ev.cell->cell, side);
    const int across = ev.cell->dimension == 3 ? std::abs(listed) : listed;
    return across > 0 && fit.region_mask.test(mesh.CELLREG[across]) ? 0.5 : 1;
}

}  // namespace

double vol_integrate(evaluator& ev, tree_ref root) {
    double sum = 0;
    for_each_point(ev, volume_points(ev),
                   [&](locator& at) { sum += at.volume_weight * eval(ev, root); });
    return sum;
}

double surf_integrate(evaluator& ev, tree_ref root, int side) {
    double sum = 0;
    for_each_point(ev, side_points(ev, side),
                   [&](locator& at) { sum += at.surface_weight * eval(ev, root); });
    return sum;
}

void square_integrate(evaluator& ev, double& sum, double& sum_of_squares, tree_ref root) {
    sum = sum_of_squares = 0;
    for_each_point(ev, volume_points(ev), [&](locator& at) {
        const double value = eval(ev, root);
        sum += at.volume_weight * value;
        sum_of_squares += at.volume_weight * value * value;
    });
}

void vol_galerkin(evaluator& ev, dvector& result, tree_ref root) {
    result.assign(ev.cell_points->weight_count, 0);
    if (trees::is_zero(root)) return;
    for_each_point(ev, volume_points(ev),
                   [&](locator& at) { eval_vg(ev, result.data(), root.get(), at.volume_weight); });
}

void vol_moments(evaluator& ev, dvector& result, tree_ref expression) {
    result.assign(ev.cell_points->weight_count, 0);
    for_each_point(ev, volume_points(ev), [&](locator& at) {
        const double value = eval(ev, expression);
        add_multiple(result.data(), at.volume_weight * value, nodal_weights(ev, {}).data(),
                     result.size());
    });
}

void surf_galerkin(evaluator& ev, dvector& result, tree_ref root, int side) {
    result.assign(ev.cell->node_count, 0);
    if (trees::is_zero(root)) return;
    for_each_point(ev, side_points(ev, side), [&](locator& at) {
        add_multiple(result.data(), eval_sg(ev, root.get()), at.values.data(), result.size());
    });
}

void vol_jacobian(evaluator& ev, dmatrix& result, tree_ref root) {
    volume_matrix(ev, result, root, ev.cell->node_count);
}

void scalar_jacobian(evaluator& ev, dmatrix& result, tree_ref root) {
    volume_matrix(ev, result, root, 1);
}

void surf_jacobian(evaluator& ev, dmatrix& result, tree_ref root, int side) {
    result.reset(ev.cell->node_count, ev.cell->node_count);
    if (trees::is_zero(root)) return;
    basis_array row;
    for_each_point(ev, side_points(ev, side), [&](locator& at) {
        eval_sj(ev, row, root.get());
        add_rowcol(result, 1, at.values.data(), row.values, row.size);
    });
}

void constraint_jacobian(evaluator& ev, dvector& result, tree_ref root,
                         const constraintrec& record) {
    const scoped_value constraint{ev.constraint, &record};
    eval_ba(ev, result, root);
}

void motion_jacobian(evaluator& ev, const std::array<dmatrix*, 3>& blocks, tree_ref root) {
    const int count = ev.cell_points->weight_count, nodes = ev.cell->node_count;
    for (dmatrix* block : blocks)
        if (block) block->reset(count, nodes);
    if (trees::is_zero(root)) return;
    basis_array integrand;
    for_each_point(ev, volume_points(ev), [&](locator& at) {
        integrand.set_zeros(count);
        eval_vg(ev, integrand.values, root.get(), at.volume_weight);
        for (int axis = 1; axis <= ev.cell->dimension; ++axis)
            if (dmatrix* block = blocks[axis - 1])
                add_rowcol(*block, 1, integrand.values, basis_slope(at, axis).data(), nodes);
    });
}

void unweighted_integral(evaluator& ev, basis_array& result, const tree& node) {
    const scoped_value restore{ev.point};
    result.set_zeros(ev.cell->node_count);
    const auto add = [&](double weight) {
        basis_array integrand;
        eval_ba(ev, integrand, node.child(1));
        if (!integrand.is_single() && integrand.size != result.size) exec_err("MATRIX MISMATCH");
        combine(node, result, integrand,
                [weight](double sum, double value) { return sum + weight * value; });
    };
    if (node.is(opcode::integral)) {
        if (!ev.constraint || ev.constraint->regions.test(ev.cell->region))
            for_each_point(ev, volume_points(ev), [&](locator& at) { add(at.volume_weight); });
        return;
    }
    const fitrec& fit = *ev.formulas->fits[node.index];
    if (!fit.region_mask.test(ev.cell->region)) return;
    for (int side = 1; side <= ev.cell->dimension + 1; ++side)
        if (const double share = share_of_side(ev, fit, side); share > 0)
            for_each_point(ev, side_points(ev, side),
                           [&](locator& at) { add(share * side_weight(at, node)); });
}

}  // namespace treeval
