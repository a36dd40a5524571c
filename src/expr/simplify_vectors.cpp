// Vector algebra: making vectors explicit, and writing their operations in components.
#include "baselib/runtime/errors.h"
#include "expr/params.h"
#include "expr/simplify_rules.h"
#include "expr/treebuild.h"
#include "expr/treeedit.h"
#include "expr/treesimp.h"

using namespace treebuild;

namespace treesimp {
namespace {

// Accepts an absent operand, which lets callers test the result of make_explicit directly.
bool is_explicit(const tree_ptr& node) { return node && node->is(opcode::vector); }

bool vanishes(const tree_ptr& node) { return trees::is_zero(node) || node->is(opcode::nullvector); }

/// The number of components, when children 1 and 2 are explicit vectors or one of them is and the
/// other vanishes; else 0.
int common_length(const tree& node) {
    int length = 0;
    for (const int k : {1, 2}) {
        const tree_ptr& operand = node.children[k - 1];
        // A vanishing operand fits a vector of any length, so it neither sets the length nor rules
        // it out. If both vanish the result is 0, and the caller leaves the node whole.
        if (vanishes(operand)) continue;
        if (!is_explicit(operand)) return 0;
        // Two explicit vectors of different lengths are an error, not a reason to return 0.
        if (length && length != operand->arity) exec_err("Incompatible vector dimensions");
        length = operand->arity;
    }
    return length;
}

/// The vector whose components are the node's operation on the components of its children 1 and 2.
/// The condition of a conditional is repeated in each.
tree_ptr by_components(tree& node, int length) {
    // Components are moved out of the operands, so the node is spent afterwards and callers must
    // replace it with the result. A vanishing operand supplies 0 to each component: vector(a, b) +
    // 0 gives vector(a + 0, b + 0).
    return vector_of(length, node.loc, [&](int k) {
        tree_ptr part = trees::copy_node(node);
        part->valueclass = value_class::scalar;
        for (const int side : {1, 2}) {
            tree_ptr& operand = node.child(side);
            part->child(side) =
                or_zero(is_explicit(operand) ? std::move(operand->child(k)) : nullptr);
        }
        // Copied, not moved, since the next component needs the condition again.
        part->child(3) = trees::copy(node.child(3));
        return part;
    });
}

/// Looks into parameters only when given a context: their definitions may differ by compartment.
tree_ptr make_explicit(const treecontext* context, tree_ptr node) {
    // Absent operands come back as null, so the loop below can treat unary and binary nodes alike.
    if (!node) return nullptr;
    if (node->kind() == opclass::complexop) trees::trapop(*node);
    const nesting_guard nesting{*node};
    if (node->is(opcode::param) && context) {
        // Works on a copy, as the definition belongs to the parameters. Unless it turns out to be
        // an explicit vector, the reference to the parameter is kept.
        tree_ptr definition =
            make_explicit(context, trees::copy(params::find_param_tree(
                                       *context->parameters, node->index, context->compartment)));
        return is_explicit(definition) ? std::move(definition) : std::move(node);
    }
    const bool combines = is_sum(*node) || is_conditional(*node);
    const bool scales = node->is(opcode::mulop) || node->is(opcode::divop);
    if (!combines && !scales && !is_negation(node) && !node->is(opcode::deriv)) return node;

    // Operands come first, since the node can be split only once they are explicit. They may
    // change even when the node itself does not become a vector.
    for (const int k : {1, 2}) node->child(k) = make_explicit(context, std::move(node->child(k)));
    if (combines) {
        const int length = common_length(*node);
        return length ? by_components(*node, length) : std::move(node);
    }
    // The vector may be either factor of a product; for a quotient, negation or derivative only
    // operand 1 counts. 2 * vector(a, b) becomes vector(2 a, 2 b).
    if (node->is(opcode::mulop) && is_explicit(node->child(2)))
        return trees::distribute_left(std::move(node));
    return is_explicit(node->child(1)) ? trees::distribute_right(std::move(node)) : std::move(node);
}

tree_ptr cross_component(const tree& a, const tree& b, int k) {
    // The two indices that follow k in cyclic order: k = 1 gives a2 b3 - a3 b2, and k = 3 gives a1
    // b2 - a2 b1. Components are copied because a full cross product uses each of them twice.
    const int i = k % 3 + 1, j = i % 3 + 1;
    return minus(times(trees::copy(a.child(i)), trees::copy(b.child(j))),
                 times(trees::copy(a.child(j)), trees::copy(b.child(i))));
}

/// Operand k, made explicit where possible.
tree_ptr& explicit_operand(tree& node, int k = 1) {
    // The attempt is made on a copy, as make_explicit may alter parts of a tree that it cannot
    // turn into a vector. With no context, parameters stay closed. The result refers to the
    // operand's place, so it holds after a replacement.
    tree_ptr attempt = make_explicit(nullptr, trees::copy(node.child(k)));
    if (is_explicit(attempt)) node.child(k) = std::move(attempt);
    return node.child(k);
}

}  // namespace

tree_ptr vectorize(const treecontext& context, tree_ptr root) {
    // Without parameters the context is dropped, because make_explicit would follow the pointer to
    // look up a definition.
    return make_explicit(context.parameters ? &context : nullptr, std::move(root));
}

// Reports false if just one side is explicit, which leaves a null operand to the caller's own
// rules.
bool componentwise(tree_ptr& node) {
    tree_ptr& a = node->child(1);
    tree_ptr& b = node->child(2);
    if (is_explicit(a) && is_explicit(b))
        return become(node, by_components(*node, common_length(*node)));
    if (!a->is(opcode::complexf) || !b->is(opcode::complexf)) return false;
    // (a + bi) - (c + di) becomes (a - c) + (b - d)i. The first operand's node is reused for the
    // result, and the second is emptied.
    for (const int k : {1, 2})
        a->child(k) = trees::join(node->op, std::move(a->child(k)), std::move(b->child(k)));
    return become_child(node, 1);
}

bool vectors(tree_ptr& node) {
    int zeros = 0, negated_components = 0;
    for (int k = 1; k <= node->arity; ++k) {
        zeros += trees::is_zero(node->child(k));
        negated_components += is_negation(node->child(k));
    }
    if (zeros == node->arity) {
        // A null vector has no components, so they are released before the operator changes.
        trees::free_leaves(*node);
        trees::modify(*node, opcode::nullvector);
        return true;
    }
    // A single minus sign comes out only if each component has one: vector(-a, -b) becomes
    // -vector(a, b), while vector(-a, 0) stays. Nothing has been changed up to this point.
    if (negated_components < node->arity) return false;
    for (int k = 1; k <= node->arity; ++k) become_child(node->child(k), 1);
    node = negated(std::move(node));
    return true;
}

bool v_products(tree_ptr& node) {
    if (vanishes(node->child(1)) || vanishes(node->child(2))) return become(node, 0);
    // Returns at once, because the node may now be a negation whose child is the product.
    if (mult_signs(node)) return true;
    const tree_ptr& a = explicit_operand(*node, 1);
    const tree_ptr& b = explicit_operand(*node, 2);
    if (!is_explicit(a) || !is_explicit(b) || a->arity != b->arity) return false;
    if (node->is(opcode::vdot)) {
        // The sum starts out null, and the product of each pair goes in front of those before it.
        // Components can be moved, as a dot product uses each once.
        tree_ptr sum;
        for (int k = 1; k <= a->arity; ++k)
            sum = plus(times(std::move(a->child(k)), std::move(b->child(k))), std::move(sum));
        return become(node, std::move(sum));
    }
    if (a->arity == 1) return false;
    // Two plane vectors have a cross product along the third axis only, so the result is that
    // component as a scalar, a1 b2 - a2 b1.
    if (a->arity == 2) return become(node, cross_component(*a, *b, 3));
    return become(node, vector_of(3, node->loc, [&](int k) { return cross_component(*a, *b, k); }));
}

bool lengths(tree_ptr& node) {
    tree_ptr& operand = explicit_operand(*node);
    if (vanishes(operand)) return become(node, 0);
    // The sign of a vector does not affect its length, nor the sum of its squares.
    if (is_negation(operand)) return become_child(operand, 1);
    if (!is_explicit(operand)) return false;
    for (int k = 1; k <= operand->arity; ++k)
        operand->child(k) = trees::insert(std::move(operand->child(k)), opcode::square);
    // vector(3, 4) gives 9 + 16 = 25. For vlength a root is put on top, giving 5; the other
    // operator that comes here keeps the 25.
    tree_ptr sum = trees::component_sum(std::move(operand));
    return become(node, node->is(opcode::vlength) ? trees::insert(std::move(sum), opcode::sqrt)
                                                  : std::move(sum));
}

bool components(tree_ptr& node) {
    tree_ptr& operand = explicit_operand(*node);
    // Whichever component is asked for, it is 0, so the number is not looked at.
    if (vanishes(operand)) return become(node, 0);
    if (!is_explicit(operand)) return false;
    const int k = component_number(*node);
    // Must come before the selection below, which takes the operand away from the node that the
    // check is given.
    check_component(*operand, k, node);
    return become(node, trees::select_leaf(std::move(operand), k));
}

}  // namespace treesimp
