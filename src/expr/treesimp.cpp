/*
 * Rewrites a tree from the leaves upwards until no rule applies any more. At a node, a decidable
 * IF is settled first, then the children are simplified, then the one rule chosen by the opcode is
 * tried. Rules work in place on the owning pointer and return true when they rewrote the node,
 * which sends `simplify` round again on whatever now stands there. A rule that returned true
 * without making progress would therefore loop for ever. Rules may rely on children that are
 * present and already simplified.
 */
#include "expr/treesimp.h"

#include "expr/simplify_rules.h"
#include "expr/treebuild.h"

namespace treesimp {
namespace {

// Drops a sign inside the operand: cos(-x) becomes cos(x).
bool even_function(tree_ptr& node) {
    return fold(node) || (is_negation(node->child(1)) && become_child(node->child(1), 1));
}

bool linear_operator(tree_ptr& node) {
    const tree_ptr& operand = node->child(1);
    // A zero operand settles the whole node, whichever of these operators it is.
    if (trees::is_zero(operand) || operand->is(opcode::nullvector)) return become(node, 0);
    return pullneg(node);
}

/// The node, a function of `inner`(x), becomes `op`(x).
bool compose(tree_ptr& node, opcode inner, opcode op) {
    if (!node->child(1)->is(inner)) return false;
    // The inner node is renamed in place and then moves up over the outer one: sqrt(vlength2(v))
    // becomes vlength(v), and sqrt(square(x)) becomes abs(x).
    trees::modify(*node->child(1), op);
    return become_child(node, 1);
}

bool squares(tree_ptr& node) {
    tree_ptr& operand = node->child(1);
    if (operand->is(opcode::sqrt)) return become(node, std::move(operand->child(1)));
    // A scalar square is even, so square(-x) loses its sign; an explicit vector is not multiplied
    // out here but turns into its squared length.
    if (!operand->is(opcode::vector)) return even_function(node);
    trees::modify(*node, opcode::vlength2);
    return true;
}

/// A reference to a definition whose expression is a constant becomes that constant. The
/// definition itself stays: references that are not rewritten read the value it stores.
bool shared_constant(tree_ptr& node) {
    const tree* shared = node->shared;
    // The target may or may not be wrapped in its definition yet, so a wrapper is looked through
    // before the test.
    if (shared && shared->is(opcode::subdef)) shared = shared->child(1);
    return shared && shared->is_constant() && become(node, shared->value);
}

bool apply_rule(tree_ptr& node) {
    using enum opcode;
    switch (node->op) {
    case realval: return node->value == 0 && become(node, 0);
    case negateop: return negations(node);
    case intpower: return intpowers(node);
    case square: return squares(node);
    case opcode::sqrt:
        return fold(node) || compose(node, vlength2, vlength) || compose(node, square, opcode::abs);
    case opcode::abs:
    case cosop:
    case coshop: return even_function(node);
    case asinop:
    case atanop:
    case erfop:
    case recipop:
    case signop:
    case sinop:
    case sinhop:
    case tanop:
    case tanhop: return fold(node) || pullneg(node);
    case acosop:
    case erfcop:
    case expop:
    case log10op:
    case logop:
    case ustepf:
    case lognot:
    case modop:
    case atan2op:
    case minop:
    case maxop:
    case urampf:
    case upulsef: return fold(node);
    case addop: return sums(node);
    case subop: return differences(node);
    case mulop: return products(node);
    case divop: return quotients(node);
    case powerop: return powerfuns(node);
    case ltnop:
    case leqop:
    case equop:
    case neqop:
    case geqop:
    case gtrop:
    case logor:
    case logand: return relations(node);
    case integral:
    case bintegral:
    case deriv:
    case vdiv:
    case grad:
    case vcurl:
    case scurl:
    case del2:
    case vncomp:
    case vtcomp: return linear_operator(node);
    case vector: return vectors(node);
    case vdot:
    case vcross: return v_products(node);
    case vlength:
    case vlength2: return lengths(node);
    case vxcomp:
    case vycomp:
    case vzcomp: return components(node);
    case ifthen:
    case smoothif:
    // Equal branches make the condition irrelevant, and it is dropped with the node. The
    // comparison sees branches that are already simplified.
    case rampif: return trees::compare(node->child(1), node->child(2)) && become_child(node, 1);
    case sumop: return trees::is_zero(node->child(3)) && become(node, 0);
    case subref: return shared_constant(node);
    default: return false;
    }
}

/// Simplifies the condition of an IF first, so that a branch that is never taken raises no error.
bool decide_condition(tree_ptr& node, const treecontext& context, bool& changed) {
    if (!node->is(opcode::ifthen)) return false;
    tree_ptr& condition = node->child(3);
    // A missing condition counts as 0 and so selects the second branch.
    condition = simplify(context, treebuild::or_zero(std::move(condition)), changed);
    if (!condition->is_constant()) return false;
    // With condition 1, IF 1 THEN a ELSE 1/0 becomes a; the division is discarded before anything
    // tries to fold it. A missing branch becomes 0.
    return become(node, treebuild::or_zero(std::move(node->child(condition->value != 0 ? 1 : 2))));
}

void simplify_children(tree& node, const treecontext& context, bool& changed) {
    // Each child is moved out, rewritten and put back; a null child comes back as a zero, which
    // lets the rules dereference children without a test.
    for (int k = 1; k <= node.arity; ++k)
        node.child(k) = simplify(context, treebuild::or_zero(std::move(node.child(k))), changed);
}

}  // namespace

tree_ptr simplify(const treecontext& context, tree_ptr root, bool& changed) {
    if (!root) return nullptr;
    const treebuild::nesting_guard nesting{*root};
    // The increment runs after a rewrite but not before the final return, so `changed` is set
    // exactly when something happened, and it is not cleared here. For square(-sqrt(x)), the first
    // pass drops the sign, the second gives x, and the third finds no rule and returns.
    for (;; changed = true) {
        if (decide_condition(root, context, changed)) continue;
        simplify_children(*root, context, changed);
        if (!apply_rule(root)) return root;
    }
}

tree_ptr simplify(const treecontext& context, tree_ptr root) {
    bool changed = false;
    return simplify(context, std::move(root), changed);
}

}  // namespace treesimp
