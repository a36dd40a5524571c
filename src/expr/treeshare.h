// Common-subexpression sharing. Each repeat of a subexpression becomes a `subref` to its first
// occurrence, which is wrapped in a numbered `subdef`; the evaluator stores a definition's value
// under its number and reads it back at the references. Shared trees must not be rewritten.
#pragma once

#include "expr/tree.h"

namespace trees {

/// Replaces every subtree of `later` that equals an earlier subtree of `earlier` by a reference.
/// With the same tree twice, shares the repeats inside it. Nothing refers into code that may not
/// be evaluated, or is evaluated elsewhere: branches, summands, integrands, EVAL bodies.
void find_common(tree* earlier, tree* later);

/// Shares the repeats inside a weak form, also between its integrands: the cell integrals evaluate
/// all of those in order at each point.
void find_common_integrands(tree* weak_form);

/// Numbers the references of the tree, turning each node referred to into a definition with the
/// next free number. `definitions` counts the numbers given out in the run.
void link_common(tree* root, int& definitions);

}  // namespace trees
