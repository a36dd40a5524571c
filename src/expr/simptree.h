// Evaluation of trees that need nothing but a point: no mesh, no variables, no run.
#pragma once

#include "baselib/numeric/point.h"
#include "expr/tree.h"

namespace simptree {

/// The value of a scalar tree of coordinates, constants and elementary functions; null is 0.
double simpeval(tree_ref root, const point3& point);
double simpeval(tree_ref root, const point2& point);

}  // namespace simptree
