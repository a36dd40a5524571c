/*
 * Cuts an equation's tree down to the terms that belong to one part of it, and reshapes or reads
 * vector and planar expressions. The time-derivative erasers share one recursive walk and differ
 * in the leaf test they pass to it; that test may rewrite the leaf it recognises. Finds travel
 * upwards as booleans, and a sum drops one side when the other side alone reported a find. The
 * trees change in place, so a caller that wants several parts of one equation needs a separate
 * copy for each.
 */
#include "expr/treeedit.h"

#include <algorithm>

#include "baselib/runtime/errors.h"
#include "expr/treebuild.h"

using namespace treebuild;

namespace {

bool is_unknown(const tree& node) { return node.is(opcode::varble) || node.is(opcode::eigvec); }

/// Removes the time direction from a leaf's tags and tells whether it was there.
bool remove_time_tag(tree& leaf) {
    // Closes the gap so that the tags in use stay at the front: t, x becomes x, 0. The length of
    // the leftover tail is the number of time tags.
    const auto kept = std::remove(leaf.tags.begin(), leaf.tags.end(), tag_t);
    const auto removed = leaf.tags.end() - kept;
    if (removed > 1) parse_error_at(leaf, "Illegal Second Time Derivative");
    std::fill(kept, leaf.tags.end(), 0);
    return removed == 1;
}

void mark_time_derivative(tree& leaf) {
    if (is_unknown(leaf) && remove_time_tag(leaf)) trees::modify(leaf, opcode::vardot);
}

/// Children 1 and 2 of a sum or conditional enter the value linearly: when only one of them holds
/// what is wanted, the other is dropped.
bool keep_either(tree& node, bool in_first, bool in_second) {
    // With finds on both sides or on neither, nothing is dropped here; in the second case a sum
    // further up may still drop this whole node.
    if (in_first != in_second)
        if (const tree_ptr& other = node.child(in_first ? 2 : 1)) trees::replace(*other, 0);
    return in_first || in_second;
}

/// Keeps the terms that have a leaf for which `wanted`, which may change it, answers true.
template <class Wanted>
bool keep_terms(tree* node, const Wanted& wanted, bool refuse_products = false) {
    if (!node) return false;
    if (node->arity == 0) return wanted(*node);
    std::array<bool, 3> found{};
    // Visits every child before deciding anything, because `wanted` may have to rewrite leaves in
    // each of them. With a test for u_t, a*u_t + b yields true and false, and b becomes 0.
    for (int k = 1; k <= node->arity; ++k)
        found[k - 1] = keep_terms(node->child(k).get(), wanted, refuse_products);
    // The third child of a conditional is its condition: a find there keeps the node but does not
    // choose between the branches.
    if (is_sum(*node) || is_conditional(*node))
        return keep_either(*node, found[0], found[1]) || found[2];
    if (refuse_products && node->is(opcode::mulop) && found[0] && found[1])
        parse_error_at(node, "Illegal Product of Time Derivatives");
    return found[0] || found[1] || found[2];
}

template <class Visit>
void for_each_leaf(tree* node, const Visit& visit) {
    if (!node) return;
    if (node->arity == 0) return visit(*node);
    for (int k = 1; k <= node->arity; ++k) for_each_leaf(node->child(k).get(), visit);
}

/// Applies the node's operation to each child of its operand `side`, the other operand repeated.
tree_ptr distribute(tree_ptr node, int side) {
    if (!node || !node->child(side)) exec_err("INVALID TREE ADDRESS");
    // The operand leaves the node before the copies are made, so each copy has an empty slot at
    // `side` for one component. For a * (p, q), the emptied vector ends up holding a*p and a*q.
    tree_ptr whole = std::move(node->child(side));
    for (int k = 1; k <= whole->arity; ++k) {
        tree_ptr part = trees::copy(node);
        part->child(side) = std::move(whole->child(k));
        part->valueclass = value_class::scalar;
        whole->child(k) = std::move(part);
    }
    return whole;
}

}  // namespace

namespace trees {

bool erase_alldots(tree* root) {
    const auto is_dotted = [](tree& leaf) {
        if (is_unknown(leaf) || leaf.is(opcode::febasis)) return remove_time_tag(leaf);
        if (leaf.is(opcode::vardot)) modify(leaf, opcode::varble);
        return false;
    };
    return keep_terms(root, is_dotted, true);
}

bool erase_dot(tree* root) {
    return keep_terms(root, [](tree& leaf) {
        // Unknowns are marked in passing. The answer depends on the basis leaf alone, so a term
        // with just a variable's time derivative does not count as a find.
        mark_time_derivative(leaf);
        return leaf.is(opcode::febasis) && remove_time_tag(leaf);
    });
}

bool erase_betadot(tree* root) {
    return keep_terms(root, [](tree& leaf) {
        mark_time_derivative(leaf);
        return leaf.is(opcode::febasis) && std::ranges::count(leaf.tags, tag_t) == 0;
    });
}

bool erase_dotwate(tree* root) {
    return keep_terms(root, [](tree& leaf) {
        if (!leaf.is(opcode::dotwate)) return false;
        replace(leaf, 1);
        return true;
    });
}

bool erase_var(tree* root, int variable, int tag1, int tag2) {
    if (!root) return false;
    const auto erase_in = [&](int k) {
        return erase_var(root->child(k).get(), variable, tag1, tag2);
    };
    if (is_sum(*root)) {
        const bool in_first = erase_in(1);
        return keep_either(*root, in_first, erase_in(2));
    }
    // A quotient is searched in its numerator only, since a derivative in the denominator does not
    // enter linearly.
    if (root->is(opcode::negateop) || root->is(opcode::divop)) return erase_in(1);
    // The second factor is searched only when the first has no match, so u * u becomes 1 * u and
    // not 1 * 1.
    if (root->is(opcode::mulop)) return erase_in(1) || erase_in(2);
    if (!is_unknown(*root) || root->index != variable || root->tags[0] != tag1 ||
        root->tags[1] != tag2)
        return false;
    replace(*root, 1);
    return true;
}

void replace_leaves(tree* root, opcode op, double value) {
    for_each_leaf(root, [&](tree& leaf) {
        if (leaf.is(op)) replace(leaf, value);
    });
}

void patch_basis(tree* root) {
    for_each_leaf(root, [](tree& leaf) {
        // The first tag alone decides, since tags are kept packed at the front.
        if (leaf.is(opcode::febasis)) replace(leaf, leaf.tags[0] ? 0 : 1);
    });
}

const tree* find_dif(const tree& term, int variable) {
    const auto is_product = [](const tree& node) {
        return node.is(opcode::mulop) || node.is(opcode::divop);
    };
    if (!is_product(term)) return nullptr;
    const tree& a = *term.child(1);
    const tree& b = *term.child(2);
    if (term.is(opcode::mulop) && b.is(opcode::deriv)) {
        // Beside an order0 factor, b is taken at once, whatever variable it differentiates.
        // Otherwise b goes ahead of a only for the wanted variable, and not when a is a derivative
        // and b is order0.
        if (a.orderclass == order_class::order0) return &b;
        const bool a_stands_alone = a.is(opcode::deriv) && b.orderclass == order_class::order0;
        if (!a_stands_alone && is_unknown(*b.child(1)) && b.child(1)->index == variable) return &b;
    }
    if (a.is(opcode::deriv)) return &a;
    if (b.is(opcode::deriv)) return &b;
    return find_dif(is_product(a) ? a : b, variable);
}

tree_ptr distribute_left(tree_ptr node) { return distribute(std::move(node), 2); }

tree_ptr distribute_right(tree_ptr node) { return distribute(std::move(node), 1); }

tree_ptr component_sum(tree_ptr node) {
    tree_ptr sum;
    for (int k = 1; k <= node->arity; ++k) sum = plus(std::move(sum), std::move(node->child(k)));
    return or_zero(std::move(sum), node->loc);
}

int vector_dim(tree_ref root) {
    if (!root) return 0;
    int components = root->is(opcode::vector) ? root->arity : 0;
    for (int k = 1; k <= root->arity; ++k)
        components = std::max(components, vector_dim(root->child(k)));
    return components;
}

// Contributions are added, so the plane must start out cleared. For 2 * (x - 3) with factor 1, the
// product passes on 2, x adds 2 to plane[0], and the constant 3 arrives with factor -2 and adds -6
// to plane[3], giving {2, 0, 0, -6}.
void planarize(const tree& root, std::array<double, 4>& plane, double factor) {
    if (root.is_constant()) {
        plane[3] += factor * root.value;
    } else if (const int axis = trees::coordinate_axis(root); is_space_direction(axis)) {
        plane[axis - 1] += factor;
    } else if (root.is(opcode::negateop)) {
        planarize(*root.child(1), plane, -factor);
    } else if (is_sum(root)) {
        planarize(*root.child(1), plane, factor);
        planarize(*root.child(2), plane, root.is(opcode::addop) ? factor : -factor);
    } else if (root.is(opcode::mulop) && root.child(1)->is_constant()) {
        planarize(*root.child(2), plane, factor * root.child(1)->value);
    } else if (root.is(opcode::mulop) && root.child(2)->is_constant()) {
        planarize(*root.child(1), plane, factor * root.child(2)->value);
    } else {
        parse_error_at(root, "Planar Surface Required");
    }
}

}  // namespace trees
