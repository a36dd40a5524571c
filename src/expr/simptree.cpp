/*
 * Computes a scalar tree's value by recursion, with a point as the sole input. Coordinates and
 * constants end the recursion, references are followed to their shared node, and unary or binary
 * operators without a case of their own go to the elementary functions. An empty result from those
 * becomes a script error at the node.
 */
#include "expr/simptree.h"

#include <cmath>
#include <optional>

#include "baselib/runtime/errors.h"
#include "expr/elementary.h"

namespace {

double value_or_trap(const tree& node, std::optional<double> value) {
    if (!value) trees::trapop(node);
    return *value;
}

// The divisor is judged relative to the numerator, not against a fixed bound. A zero numerator
// returns first, which makes 0/0 equal to 0.
double quotient(double a, double b) {
    if (a == 0) return 0;
    if (std::abs(b) < std::abs(a) * elementary::tiny) MB::uncle("DIVIDE BY ZERO");
    return a / b;
}

}  // namespace

namespace simptree {

double simpeval(tree_ref root, const point3& point) {
    if (!root) return 0;
    const tree& node = *root;
    if (node.valueclass != value_class::scalar) MB::uncle("RESULT MUST BE SCALAR!");
    const auto child = [&](int k) { return simpeval(node.child(k), point); };
    switch (node.op) {
    case opcode::realzero:
    case opcode::realval: return node.value;
    case opcode::xcoord: return point.x;
    case opcode::ycoord: return point.y;
    case opcode::zcoord: return point.z;
    case opcode::varble:
    case opcode::vardot:
    case opcode::smoothif:
    case opcode::rampif: return 1;
    case opcode::divop: return quotient(child(1), child(2));
    case opcode::integral:
    case opcode::bintegral:
    case opcode::subdef: return child(1);
    case opcode::subref: return simpeval(node.shared, point);
    // Only the chosen branch is evaluated, so an error in the other one does not arise.
    case opcode::ifthen: return child(child(3) != 0 ? 1 : 2);
    default: break;
    }
    if (node.kind() == opclass::unop)
        return value_or_trap(node, elementary::unary(node.op, node.index, child(1)));
    if (node.kind() == opclass::binop)
        return value_or_trap(node, elementary::binary(node.op, child(1), child(2)));
    trees::trapop(node);
}

double simpeval(tree_ref root, const point2& point) { return simpeval(root, lift(point)); }

}  // namespace simptree
