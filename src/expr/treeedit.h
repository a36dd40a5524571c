// In-place rewriting: erasing the terms that do not belong to one part of an equation,
// distributing operations over components, and reading a plane from a tree.
#pragma once

#include <array>

#include "expr/tree.h"

namespace trees {

// The erasers keep the terms they look for, replace the other terms of a sum by 0, and tell
// whether they found any. A tree without any is left whole.

/// Keeps the terms with a time derivative of a variable or of the basis, without that derivative.
bool erase_alldots(tree* root);

/// Keeps the terms with a time derivative of the basis, without that derivative, and turns time
/// derivatives of variables into `vardot` leaves.
bool erase_dot(tree* root);

/// Keeps the terms whose basis function has no time derivative; makes `vardot` leaves likewise.
bool erase_betadot(tree* root);

/// Keeps the terms with the time-derivative weight, with that factor replaced by 1.
bool erase_dotwate(tree* root);

/// Keeps the terms linear in the given derivative of a variable, with that factor replaced by 1.
bool erase_var(tree* root, int variable, int tag1, int tag2);

/// Replaces every leaf of that opcode by a constant.
void replace_leaves(tree* root, opcode op, double value);

/// Replaces the eigenvalue by 1.
inline void erase_lambda(tree* root) { replace_leaves(root, opcode::lambda, 1); }

/// Replaces the basis function by 1 and its derivatives by 0.
void patch_basis(tree* root);

/// The `deriv` factor of a product or quotient, preferring that of the given variable; or null.
const tree* find_dif(const tree& term, int variable);

/// a o (p, q, r) becomes (a o p, a o q, a o r), for any node of two or three children.
tree_ptr distribute_left(tree_ptr node);

/// (p, q, r) o b becomes (p o b, q o b, r o b).
tree_ptr distribute_right(tree_ptr node);

/// The sum of a node's children: (c1 + c2) + c3.
tree_ptr component_sum(tree_ptr node);

/// The largest number of components of any `vector` node in the tree.
int vector_dim(tree_ref root);

/// Adds factor * tree to the plane a x + b y + c z + d, held as {a, b, c, d}. Anything but a linear
/// expression is the script error "Planar Surface Required".
void planarize(const tree& root, std::array<double, 4>& plane, double factor = 1);

}  // namespace trees
