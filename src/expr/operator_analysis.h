// The analysis of global operators (FIT, integrals, extrema, VAL): where each acts, its body for
// each compartment, and what makes its value stale.
#pragma once

#include "expr/tree.h"

struct fitrec;
struct pdedat;

namespace formulas {

/// Compiles one record and leaves it without a value. The domain must be prepared.
void build_fit(pdedat& run, fitrec& fit);

/// The number of the operator that acts like `model` on another argument. One that is made during
/// the equation analysis is compiled at once.
int derived_operator(pdedat& run, const fitrec& model, tree_ptr argument);

}  // namespace formulas
