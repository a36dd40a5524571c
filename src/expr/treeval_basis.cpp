// Evaluation of Jacobian trees as basis arrays: one value for each basis function of the cell.
#include <array>
#include <cmath>
#include <functional>

#include "baselib/containers/listing.h"
#include "baselib/runtime/debug.h"
#include "baselib/runtime/errors.h"
#include "baselib/runtime/scope_guard.h"
#include "expr/elementary.h"
#include "expr/evaluation.h"
#include "expr/formularec.h"
#include "expr/treeprint.h"
#include "solve/fitrec.h"
#include "solve/pdedat.h"

namespace treeval {
namespace {

// Stricter than the scalar quotient: a vanishing divisor stops the run with an error, with no
// large substitute value. A zero numerator still gives 0, so entries that are 0 pass even over 0.
double checked_quotient(const tree& node, double p, double q) {
    if (p == 0) return 0;
    if (q == 0 || std::abs(q) < std::abs(p) * elementary::tiny) {
        debug_print("DIVIDE %g / %g : %g\n", std::abs(p), std::abs(q), elementary::tiny);
        parse_error_at(node, "DIVIDE BY ZERO");
    }
    return p / q;
}

/// a = a (op) b, for the node's operation.
void apply_binop(evaluator& ev, const tree& node, basis_array& a, const basis_array& b) {
    switch (node.op) {
    case opcode::addop: return combine(node, a, b, std::plus{});
    case opcode::subop: return combine(node, a, b, std::minus{});
    case opcode::mulop: return combine(node, a, b, std::multiplies{});
    case opcode::divop:
        return combine(node, a, b,
                       [&](double p, double q) { return checked_quotient(node, p, q); });
    default:
        // Operators beyond the four arithmetic ones are defined here for single values alone,
        // where the scalar code can do the work.
        if (!a.is_single() || !b.is_single()) trees::trapop(node);
        a.set(eval_binop(ev, node, a.values[0], b.values[0]));
    }
}

/// Arrays of two lengths meet only in a tree that was analysed wrongly: the operation is listed
/// whole before the mismatch is reported.
void list_mismatch(const tree& node, const basis_array& a, const basis_array& b) {
    // A single value goes with an array of any length, so only two real arrays of different size
    // count.
    if (!a.is_single() && !b.is_single() && a.size != b.size)
        trees::print_tree(node, debug_stream(), "FAILED:");
}

void ba_binop(evaluator& ev, basis_array& result, const tree& node) {
    basis_array second;
    // The left operand is built directly in `result`, which then serves as accumulator. It is
    // evaluated first because the right one may refer to a definition inside it.
    eval_ba(ev, result, node.child(1));
    eval_ba(ev, second, node.child(2));
    list_mismatch(node, result, second);
    apply_binop(ev, node, result, second);
}

void ba_unop(evaluator& ev, basis_array& result, const tree& node) {
    eval_ba(ev, result, node.child(1));
    // A single value may pass through any scalar function. A true array holds values per basis
    // function, for which only negation and `passive`, which leaves it unchanged, are accepted.
    if (result.is_single())
        result.set(eval_unop(ev, node, result.values[0]));
    else if (node.is(opcode::negateop))
        result.scale(-1);
    else if (!node.is(opcode::passive))
        exec_err("Illegal Unary Operator in Basis Array");
}

/// The derivative of VAL by a field variable belongs to the cell that holds its point.
void ba_point_value(evaluator& ev, basis_array& result, const tree& leaf) {
    result.set(eval_leafop(ev, leaf));
    // An untagged leaf is no derivative, and for a global variable the plain value stands as well.
    if (!leaf.vartag || ev.run->variables[leaf.vartag].is_global) return;
    const fitrec& fit = *ev.formulas->fits[leaf.index];
    // In any other cell the point's value does not depend on the local basis functions, so the
    // contribution is 0.
    if (fit.found_cell == ev.cell->cell && fit.derivatives.has(leaf.vartag))
        result.set(fit.derivatives[leaf.vartag]);
    else
        result.set(0);
}

void ba_blend(evaluator& ev, basis_array& result, const tree& node) {
    constexpr double reach = elementary::switch_reach;
    const double s = eval(ev, node.child(3));
    // Below the upper end of the transition the first branch is needed, from there on the second.
    // Far to either side that is the whole result, and the other branch is not evaluated.
    eval_ba(ev, result, node.child(s < reach ? 1 : 2));
    if (!(std::abs(s) < reach)) return;
    basis_array second;
    eval_ba(ev, second, node.child(2));
    list_mismatch(node, result, second);
    // Same weights as in the scalar `blend`; the two must change together, or the Jacobian would
    // no longer fit the value it belongs to.
    combine(node, result, second,
            [s](double a, double b) { return (reach - s) * a + (reach + s) * b; });
}

void ba_summation(evaluator& ev, basis_array& result, const tree& node) {
    // Starts as a single 0, which can be combined with terms of any length.
    result.set(0);
    basis_array term;
    for_each_index(ev, node, [&] {
        eval_ba(ev, term, node.child(3));
        combine(node, result, term, std::plus{});
    });
}

// Vectors whose components are basis arrays.

using vector_array = std::array<basis_array, 3>;

void set_vector(vector_array& result, point3 value) {
    // Points count their coordinates from 1, the array from 0.
    for (int k = 1; k <= 3; ++k) result[k - 1].set(value[k]);
}

/// A scalar fills every component, so that it can be a factor.
void eval_vector_ba(evaluator& ev, vector_array& result, const tree* node) {
    if (!node || node->valueclass == value_class::scalar) {
        eval_ba(ev, result[0], node);
        // With s copied to all three places, s * v is worked out component by component as (s*v1,
        // s*v2, s*v3).
        result[1].set(result[0]);
        result[2].set(result[0]);
    } else if (node->is(opcode::vector)) {
        for (int k = 1; k <= 3; ++k) eval_ba(ev, result[k - 1], node->child(k));
    } else if (node->is(opcode::negateop)) {
        eval_vector_ba(ev, result, node->child(1));
        for (basis_array& component : result) component.scale(-1);
    } else if (node->is(opcode::ifthen)) {
        // Follows the one branch that applies, as the scalar evaluation does.
        eval_vector_ba(ev, result, chosen_branch(ev, *node));
    } else if (node->kind() == opclass::binop) {
        vector_array second;
        eval_vector_ba(ev, result, node->child(1));
        eval_vector_ba(ev, second, node->child(2));
        for (int k = 0; k < 3; ++k) apply_binop(ev, *node, result[k], second[k]);
    } else {
        // The fallback evaluates the vector as plain numbers, which would lose the dependence on
        // the basis functions; a tree that contains them is therefore refused.
        if (trees::contains(node, opcode::febasis)) trees::trapop(*node);
        point3 value;
        eval_vec(ev, value, node);
        set_vector(result, value);
    }
}

// Uses `a` as scratch space: afterwards its components hold the products, not the vector.
void dot_product(const tree& node, basis_array& result, vector_array& a, const vector_array& b,
                 int dimension) {
    result.set(0);
    for (int k = 0; k < dimension; ++k) {
        combine(node, a[k], b[k], std::multiplies{});
        combine(node, result, a[k], std::plus{});
    }
}

void vscalar_ba(evaluator& ev, basis_array& result, const tree& node) {
    using enum opcode;
    const int dimension = ev.run->dimension;
    vector_array a, b;
    eval_vector_ba(ev, a, node.child(1));
    switch (node.op) {
    case vxcomp: return result.set(a[0]);
    case vycomp: return result.set(a[1]);
    case vzcomp: return result.set(a[2]);
    case vdot: eval_vector_ba(ev, b, node.child(2)); break;
    case vcross:
        eval_vector_ba(ev, b, node.child(2));
        // Turns the planar cross product into a dot product by replacing b = (b1, b2) with (b2,
        // -b1). For a = (1, 2) and b = (3, 4), b becomes (4, -3) and the result is 1*4 - 2*3 = -2.
        std::swap(b[0], b[1]);
        b[1].scale(-1);
        return dot_product(node, result, a, b, 2);
    case vlength:
    case vlength2:
        // A real copy is needed because `dot_product` overwrites its first operand while reading
        // the second.
        for (int k = 0; k < dimension; ++k) b[k].set(a[k]);
        break;
    // In one dimension the normal is fixed as the x direction and the tangent is zero, so no
    // geometry is consulted.
    case vncomp: set_vector(b, dimension == 1 ? point3{1, 0, 0} : unit_normal(ev, node)); break;
    case vtcomp: set_vector(b, dimension == 1 ? point3{} : unit_tangent(ev, node)); break;
    default: trees::trapop(node);
    }
    dot_product(node, result, a, b, dimension);
    // The sum of squares is complete at this point, so the root is taken entry by entry.
    if (node.is(vlength))
        for (double& value : result) value = std::sqrt(value);
}

void ba_node(evaluator& ev, basis_array& result, const tree& node) {
    using enum opcode;
    // Whole operator classes are settled first; the opcode switch below handles what remains.
    switch (node.kind()) {
    case opclass::binop: return ba_binop(ev, result, node);
    case opclass::unop: return ba_unop(ev, result, node);
    case opclass::integrop: return unweighted_integral(ev, result, node);
    case opclass::vectorop: return vscalar_ba(ev, result, node);
    default: break;
    }
    switch (node.op) {
    case febasis: return result.set(basis_vector(ev, node));
    case valop: return ba_point_value(ev, result, node);
    case ifthen: return eval_ba(ev, result, chosen_branch(ev, node));
    case smoothif:
    case rampif: return ba_blend(ev, result, node);
    case opcode::floor:
    case opcode::ceil: return ba_binop(ev, result, node);
    case sumop: return ba_summation(ev, result, node);
    case subdef:
        eval_ba(ev, result, node.child(1));
        // Stores the full array, not one number, so that references later in the same tree get
        // every basis value back.
        return ev.state->common(node.index).set(result);
    case subref: return result.set(ev.state->common(node.index));
    // Leaves and operators without a basis form give one value through the scalar walk.
    default: return result.set(eval(ev, node));
    }
}

}  // namespace

void eval_ba(evaluator& ev, basis_array& result, const tree* node) {
    // Null and constant trees are answered without a trace frame.
    if (!node || node->is_constant()) return result.set(node ? node->value : 0);
    treetrace::frame frame{*node};
    ba_node(ev, result, *node);
    // Must be the last step: a frame left without it is taken for a failed evaluation and records
    // its position, so an early return in between would leave a false one.
    frame.finish();
}

void eval_ba(evaluator& ev, dvector& result, tree_ref root) {
    basis_array values;
    eval_ba(ev, values, root.get());
    values.copy_to(result);
}

// Lists both sizes, the tree and the two arrays before raising the error, since nothing after
// `exec_err` would run.
void trapmismatch(const tree& node, const basis_array& a, const basis_array& b) {
    debug_print("MISMATCH LEFT=%d, RIGHT=%d\n", a.size, b.size);
    trees::print_tree(node, debug_stream(), "SIZE MISMATCH");
    dvector values;
    a.copy_to(values);
    listing::print(debug_stream(), values, "V1");
    b.copy_to(values);
    listing::print(debug_stream(), values, "V2");
    exec_err("SIZE MISMATCH");
}

}  // namespace treeval
