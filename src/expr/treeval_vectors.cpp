// Vector and complex values, and the scalar results of vector operations.
#include <algorithm>
#include <cmath>

#include "baselib/runtime/errors.h"
#include "domain/plane/cubic.h"
#include "expr/elementary.h"
#include "expr/evaluation.h"
#include "solve/pdedat.h"

namespace treeval {
namespace {

using complex = std::complex<double>;

// A null operand counts as scalar, in agreement with `eval_vec`.
bool is_scalar(const tree* node) { return !node || node->valueclass == value_class::scalar; }

point3 vector_of(evaluator& ev, const tree* node) {
    // `eval_vec` leaves its result alone for a null tree, so a missing operand yields the default
    // point.
    point3 result;
    eval_vec(ev, result, node);
    return result;
}

/// The first operand of a vector operation. Only in one dimension, or as 0, may it be a scalar.
point3 vector_operand(evaluator& ev, const tree& node) {
    const tree* operand = node.child(1);
    // A scalar lands in the x component, which is a full vector in one dimension but would
    // silently mean (s, 0, 0) in two or three.
    if (is_scalar(operand) && !trees::is_zero(operand) && ev.run->dimension > 1) trapvector(node);
    return vector_of(ev, operand);
}

// Both operands are evaluated as vectors, with a scalar held in x. The operand classes then decide
// which x is the factor.
point3 vector_arithmetic(evaluator& ev, const tree& node) {
    const point3 a = vector_of(ev, node.child(1));
    const point3 b = vector_of(ev, node.child(2));
    switch (node.op) {
    case opcode::addop: return a + b;
    case opcode::subop: return a - b;
    // For 2 * (1, 3, 0), `a` is (2, 0, 0) and the result is `a.x` * `b` = (2, 6, 0).
    case opcode::mulop: return is_scalar(node.child(1)) ? a.x * b : a * b.x;
    case opcode::divop: return a * (1 / b.x);
    case opcode::vcross: return cross(a, b);
    default: trees::trapop(node);
    }
}

point3 vector_value(evaluator& ev, const tree& node) {
    using enum opcode;
    switch (node.op) {
    case param:
    case stageparam: return vector_of(ev, definition_of(ev, node));
    case function: {
        // The frame must stay alive while the definition is evaluated, because the arguments are
        // read from inside it; the result is complete before the frame is destroyed.
        const call_frame frame{ev, node};
        return vector_of(ev, definition_of(ev, node));
    }
    case negateop: return -vector_of(ev, node.child(1));
    case passive: return vector_of(ev, node.child(1));
    case addop:
    case subop:
    case mulop:
    case divop:
    case vcross: return vector_arithmetic(ev, node);
    case vector: return {eval(ev, node.child(1)), eval(ev, node.child(2)), eval(ev, node.child(3))};
    case nullvector: return {};
    case unormop: return unit_normal(ev, node);
    // Only the chosen branch is evaluated, so the other may be undefined at this point.
    case ifthen: return vector_of(ev, chosen_branch(ev, node));
    case smoothif:
    case rampif: {
        constexpr double reach = elementary::switch_reach;
        // Clamping makes the weight `reach + s` start at 0, where the result is the first operand,
        // and stop at twice `reach`. Unlike `ifthen`, both operands are evaluated wherever the
        // switch stands.
        const double s = std::clamp(eval(ev, node.child(3)), -reach, reach);
        const point3 first = vector_of(ev, node.child(1));
        return lerp(first, vector_of(ev, node.child(2)), reach + s);
    }
    case cubicg: return node.spline->space_grad(position_of(ev).xy());
    default: trees::trapop(node);
    }
}

// `eval_complex` rejects scalar trees, so real operands are lifted to a complex number here and
// the two kinds can be mixed.
complex complex_or_real(evaluator& ev, const tree* node) {
    return is_scalar(node) ? complex{eval(ev, node)} : eval_complex(ev, node);
}

complex complex_value(evaluator& ev, const tree& node) {
    // Handled before the operands are evaluated below, since the first child of a conditional is
    // not an operand to compute unconditionally.
    if (node.is(opcode::ifthen)) return eval_complex(ev, chosen_branch(ev, node));
    if (node.is(opcode::complex0)) return 0;
    const complex a = complex_or_real(ev, node.child(1));
    const complex b = complex_or_real(ev, node.child(2));
    switch (node.op) {
    case opcode::negateop: return -a;
    case opcode::passive: return a;
    case opcode::addop: return a + b;
    case opcode::subop: return a - b;
    case opcode::mulop: return a * b;
    // `std::norm` is the squared magnitude. For 1 / 2i this is 1 * (-2i) / 4 = -0.5i.
    case opcode::divop: return a * std::conj(b) / std::norm(b);
    case opcode::cexpf: return std::conj(std::exp(a));
    default: trees::trapop(node);
    }
}

}  // namespace

point3 unit_normal(evaluator& ev, const tree& node) {
    // A normal that is already valid is reused; otherwise `unit_normal()` tries to compute it and
    // reports whether it could. The error is reached without a point or when that attempt fails.
    if (ev.point && (ev.point->normal_valid || ev.point->unit_normal())) return ev.point->normal;
    const bool solid = ev.run->dimension == 3 && node.is(opcode::vncomp);
    parse_error_at(node, solid ? "NORMAL() has been called with No Reference Surface"
                               : "NORMAL must be Evaluated on a Boundary.");
}

point3 unit_tangent(evaluator& ev, const tree& node) {
    // A tangent also needs the point to belong to an element, which is tested before the locator
    // is asked to compute one.
    if (ev.point && ev.point->element && (ev.point->tangent_valid || ev.point->unit_tangent()))
        return ev.point->tangent;
    parse_error_at(node, ev.run->dimension == 3 ? "Tangential is Ambiguous"
                                                : "TANGENTIAL must be Evaluated on a Boundary.");
}

// Returns the class of the tree and puts a scalar in x with zeros after it. A null tree returns
// scalar and does not touch `result`, so the caller must have initialized it. Complex trees are
// trapped.
value_class eval_vec(evaluator& ev, point3& result, tree_ref root) {
    if (!root) return value_class::scalar;
    const tree& node = *root;
    if (node.valueclass == value_class::scalar)
        result = {eval(ev, node), 0, 0};
    else if (node.valueclass == value_class::vector)
        result = traced(node, [&] { return vector_value(ev, node); });
    else
        trees::trapop(node);
    return node.valueclass;
}

complex eval_complex(evaluator& ev, tree_ref root) {
    if (!root) return 0;
    // A real tree is an error here; callers with mixed operands go through `complex_or_real`.
    if (root->valueclass != value_class::complex) trees::trapop(*root);
    return traced(*root, [&] { return complex_value(ev, *root); });
}

double vscalar(evaluator& ev, const tree& node) {
    using enum opcode;
    const int dimension = ev.run->dimension;
    // Below three dimensions a cross product has just a z component and so is a scalar: (1, 2) x
    // (3, 4) gives 1 * 4 - 2 * 3 = -2.
    if (node.is(vdot) || (node.is(vcross) && dimension < 3)) {
        const point3 a = vector_of(ev, node.child(1));
        const point3 b = vector_of(ev, node.child(2));
        return node.is(vdot) ? dot(a, b) : cross(a, b).z;
    }
    // The range test depends on the opcodes from `vlength` to `vtcomp` being declared together,
    // and it keeps foreign opcodes out of the `default` below.
    if (node.op < vlength || node.op > vtcomp || (node.is(vzcomp) && dimension == 2))
        trees::trapop(node);
    const point3 v = vector_operand(ev, node);
    switch (node.op) {
    case vlength: return norm(v);
    case vlength2: return norm2(v);
    case vxcomp: return v.x;
    case vycomp: return v.y;
    case vzcomp: return v.z;
    // In one dimension the x component serves as the normal one and the tangential one is 0, so
    // neither needs a boundary point there.
    case vncomp: return dimension == 1 ? v.x : dot(unit_normal(ev, node), v);
    default: return dimension == 1 ? 0 : dot(unit_tangent(ev, node), v);
    }
}

}  // namespace treeval
