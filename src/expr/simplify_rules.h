// The simplifier's rules. Each looks at one node whose children are already simplified, rewrites it
// through its owner and tells whether it did. Only treesimp.cpp applies them.
#pragma once

#include "expr/tree.h"

namespace treesimp {

// Arithmetic (simplify_arithmetic.cpp).
bool negations(tree_ptr& node);
bool intpowers(tree_ptr& node);
bool powerfuns(tree_ptr& node);
bool sums(tree_ptr& node);
bool differences(tree_ptr& node);
bool products(tree_ptr& node);
bool quotients(tree_ptr& node);
bool relations(tree_ptr& node);

/// Turns a function of constants into its value, unless that is for the evaluator to refuse.
bool fold(tree_ptr& node);

/// f(-x) becomes -f(x).
bool pullneg(tree_ptr& node);

/// Moves the negations of the two factors of a product outside.
bool mult_signs(tree_ptr& node);

// Vectors (simplify_vectors.cpp).
bool vectors(tree_ptr& node);
bool v_products(tree_ptr& node);
bool lengths(tree_ptr& node);
bool components(tree_ptr& node);

/// The sum or difference of two vectors, or two complex numbers, part by part.
bool componentwise(tree_ptr& node);

// The steps that rules are made of. All return true.

inline bool become(tree_ptr& node, tree_ptr replacement) {
    if (!replacement->loc) replacement->loc = node->loc;
    node = std::move(replacement);
    return true;
}

inline bool become(tree_ptr& node, double value) {
    trees::replace(*node, value);
    return true;
}

inline bool become_child(tree_ptr& node, int k) { return become(node, std::move(node->child(k))); }

inline bool is_negation(const tree_ptr& node) { return node->is(opcode::negateop); }

}  // namespace treesimp
