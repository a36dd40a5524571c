// Evaluation of trees at one point: scalars, vectors, complex numbers and basis arrays.
//
// Trees must be classified for value, and free of derivative operators. A null tree is 0. What
// cannot be evaluated is a script error at the node. Nothing here allocates per node.
#pragma once

#include <complex>

#include "baselib/numeric/point.h"
#include "expr/evaluator.h"
#include "expr/tree.h"

namespace treeval {

/// The value at the evaluator's current point, cell and time.
double eval(evaluator& ev, tree_ref root);

/// The vector at the current point, and the tree's value class: a scalar s gives (s, 0, 0).
/// A null tree leaves `result` unchanged.
value_class eval_vec(evaluator& ev, point3& result, tree_ref root);

std::complex<double> eval_complex(evaluator& ev, tree_ref root);

/// The basis array of a Jacobian tree at the current point: one value per basis function of the
/// cell, or a single value when the tree holds no `febasis` leaf.
void eval_ba(evaluator& ev, dvector& result, tree_ref root);

// Evaluation at a free point, which lies in no cell. These need no set-up and leave the current
// point and cell as they were. Parameters take the definitions of the given compartment.

double eval_at_xyz(evaluator& ev, tree_ref root, const point3& at, int compartment = 0);
double eval_at_xy(evaluator& ev, tree_ref root, const point2& at, int compartment = 0);
value_class eval_vec(evaluator& ev, point3& result, tree_ref root, const point3& at);

/// The value of a tree that does not depend on position.
double eval_constant(evaluator& ev, tree_ref root, int compartment = 0);

/// The global value of a parameter at the current stage; 0 for a number below 1.
double eval_param(evaluator& ev, int number);

/// The first `count` coordinates of a `pointval` node; the others are 0.
point3 eval_pointval(evaluator& ev, tree_ref node, int count = 3);

/// Evaluates ERRLIM, XERRLIM and TERRLIM into the run's error limits.
void check_errlim(evaluator& ev);

}  // namespace treeval
