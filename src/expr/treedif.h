// Symbolic differentiation, by a coordinate or by the nodal values of a variable.
//
// The derivative by a variable turns that variable's leaves into the basis function (`febasis`)
// with the same direction tags. Parameters must have been substituted and vector operators
// expanded beforehand.
#pragma once

#include "expr/tree.h"
#include "expr/treecontext.h"

namespace treedif {

/// The direction that stands for the nodal values of variable k.
constexpr int by_variable(int k) { return -k; }

/// The simplified derivative in a direction: `tag_x` to `tag_t`, or `by_variable(k)`.
tree_ptr differ(const treecontext& context, tree_ptr root, int direction);

/// Carries out every `deriv` operator of the tree.
tree_ptr differ_tree(const treecontext& context, tree_ptr root);

/// Records one more derivative on a leaf or `deriv` node.
void tag_deriv(tree& node, int direction);

/// The classified vector (df/dx, df/dy, df/dz).
tree_ptr gradient3(const treecontext& context, tree_ref function);

/// From the gradient of f, the classified vector (fxx, fxy, fyy).
tree_ptr gradient3_pair(const treecontext& context, tree_ref gradient);

}  // namespace treedif
