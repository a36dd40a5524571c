// Algebraic simplification: constant folding, the identities of sums, products, quotients, powers
// and relations, and the expansion of vector algebra into components.
#pragma once

#include "expr/tree.h"
#include "expr/treecontext.h"

namespace treesimp {

/// A smaller equivalent of the tree; null gives null. Sets `changed` when anything was rewritten.
/// Division by the constant 0 is a script error. Must come before subexpressions are shared.
tree_ptr simplify(const treecontext& context, tree_ptr root, bool& changed);
tree_ptr simplify(const treecontext& context, tree_ptr root);

/// Turns a vector-valued expression into an explicit `vector` node where that is possible.
tree_ptr vectorize(const treecontext& context, tree_ptr root);

}  // namespace treesimp
