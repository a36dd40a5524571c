// Classification: four bottom-up passes, each of which writes one class into every node.
// All accept null trees, and raise script errors for what they cannot classify.
#pragma once

#include "expr/tree.h"
#include "expr/treecontext.h"

namespace treeclas {

/// What each node depends on; returns the root's class.
rhs_class classify_rhs(const treecontext& context, tree* root);

/// Whether time derivatives or the eigenvalue occur. With `bare_time`, a root that is the time
/// coordinate itself counts as `timex` too.
time_class classify_time(const treecontext& context, tree* root, bool bare_time = false);

/// How many derivatives act on the variables. Needs the rhs classes.
order_class classify_order(const treecontext& context, tree* root);

/// Scalar, vector or complex, checking that operands fit together. `basis` is the class of
/// `febasis` leaves. A null tree is `badtag`.
value_class classify_value(const treecontext& context, tree* root,
                           value_class basis = value_class::scalar);

/// The rhs class contributed by one coordinate source of a table.
rhs_class tableclass(const treecontext& context, int source);

}  // namespace treeclas
