// What the symbolic operations share: arithmetic on trees in which a null tree stands for 0, small
// tests of nodes, and a bound on their recursion.
#pragma once

#include <utility>

#include "expr/tree.h"

namespace treebuild {

inline tree_ptr or_zero(tree_ptr a, const textloc& loc = {}) {
    return a ? std::move(a) : trees::constant(0, loc);
}

inline tree_ptr negated(tree_ptr a) {
    return a ? trees::insert(std::move(a), opcode::negateop) : nullptr;
}

inline tree_ptr plus(tree_ptr a, tree_ptr b) {
    if (a && b) return trees::join(opcode::addop, std::move(a), std::move(b));
    return a ? std::move(a) : std::move(b);
}

inline tree_ptr minus(tree_ptr a, tree_ptr b) {
    if (a && b) return trees::join(opcode::subop, std::move(a), std::move(b));
    return a ? std::move(a) : negated(std::move(b));
}

inline tree_ptr times(tree_ptr a, tree_ptr b) {
    return a && b ? trees::join(opcode::mulop, std::move(a), std::move(b)) : nullptr;
}

inline tree_ptr times(double factor, tree_ptr b) {
    return times(trees::constant(factor), std::move(b));
}

/// The divisor must not be null.
inline tree_ptr over(tree_ptr a, tree_ptr b) {
    return a ? trees::join(opcode::divop, std::move(a), std::move(b)) : nullptr;
}

/// A linear operator with one direction tag (`deriv`, `integral`, `bintegral`) applied to `a`.
inline tree_ptr tagged(opcode op, int direction, tree_ptr a) {
    if (!a) return nullptr;
    tree_ptr node = trees::insert(std::move(a), op);
    node->tags[0] = direction;
    return node;
}

/// A copy of a node of one child, over another operand.
inline tree_ptr reapplied(const tree& operation, tree_ptr a) {
    if (!a) return nullptr;
    tree_ptr node = trees::copy_node(operation);
    node->child(1) = std::move(a);
    return node;
}

/// The `vector` of the components 1 to `count` that the function gives.
template <class Component>
tree_ptr vector_of(int count, const textloc& loc, const Component& component) {
    tree_ptr node = trees::new_node(opcode::vector, 0, loc);
    node->arity = count;
    node->valueclass = value_class::vector;
    for (int k = 1; k <= count; ++k) node->child(k) = or_zero(component(k), loc);
    return node;
}

inline bool is_sum(const tree& node) { return node.is(opcode::addop) || node.is(opcode::subop); }

inline bool is_conditional(const tree& node) {
    return node.is(opcode::ifthen) || node.is(opcode::smoothif) || node.is(opcode::rampif);
}

inline bool is_space_direction(int tag) { return tag >= tag_x && tag <= tag_z; }

/// The component, 1 to 3, that `vxcomp`, `vycomp` or `vzcomp` takes.
inline int component_number(const tree& node) {
    return static_cast<int>(node.op) - static_cast<int>(opcode::vxcomp) + 1;
}

/// Refuses to take component k of an explicit `vector` that has fewer, with the error at `where`.
inline void check_component(const tree& vector, int k, tree_ref where) {
    if (k > vector.arity)
        parse_error_at(where, k == 2 ? "Illegal Y-Component" : "Illegal Z-Component");
}

/// Counts one level of recursion over a tree, and refuses a depth that would exhaust the stack.
class nesting_guard {
public:
    explicit nesting_guard(const tree& node) {
        if (depth_ == limit) parse_error_at(node, "Expression is nested too deeply");
        ++depth_;
    }
    nesting_guard(const nesting_guard&) = delete;
    nesting_guard& operator=(const nesting_guard&) = delete;
    ~nesting_guard() { --depth_; }

private:
    static constexpr int limit = 3000;
    static inline int depth_ = 0;
};

}  // namespace treebuild
