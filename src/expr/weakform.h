// From an equation to its weak form: splitting it into the parts that the finite-element method
// treats differently, and integration by parts. Throughout, a null tree is a part without terms.
#pragma once

#include <array>

#include "expr/tree.h"
#include "expr/treecontext.h"

namespace treemods {

/// Two parts whose sum is the tree that was split.
struct split_tree {
    tree_ptr chosen;
    tree_ptr rest;
};

/// Chooses the terms that depend on the variables. What stands under a differential operator stays
/// together: it is the flux that natural boundary conditions refer to.
split_tree segregate_rhs(const treecontext& context, tree_ptr root);

/// Chooses the terms with a time derivative, also from under space derivatives.
split_tree segregate_time(const treecontext& context, tree_ptr root);

/// Chooses the terms with the eigenvalue, multiplying sums out. A term that is not linear in it is
/// a script error.
split_tree segregate_lambda(tree_ptr root);

/// Writes each term that has derivatives of variables, where possible, as a `deriv` node times a
/// factor free of them, and classifies the result's order. Vector operators must be expanded.
tree_ptr pullup(const treecontext& context, tree_ptr root);

/// The terms of order 0, 1 and 2 (or more) of a tree that has been pulled up.
std::array<tree_ptr, 3> segregate_order(const treecontext& context, tree_ptr root);

/// The terms of a pulled-up tree by the direction, x, y or z, in which they differentiate the
/// variable. Terms without such a direction are dropped.
std::array<tree_ptr, 3> segregate_coord(tree_ptr root, int variable);

/// An expression written as  volume + sum_k d(flux_k)/dx_k.
struct weak_form {
    tree_ptr volume;
    std::array<tree_ptr, 3> flux;
};

/// Adds the terms of a tree to a weak form. Those of second order, and with `first_parts` those of
/// first order too, are integrated by parts: a df/dx = d(a f)/dx - f da/dx.
void galerkinize(const treecontext& context, tree_ptr root, weak_form& form, bool first_parts);

/// The sum over the directions k of `op` (`integral` or `bintegral`), tagged k, of flux k.
tree_ptr combine_xyz(const weak_form& form, opcode op);

}  // namespace treemods
