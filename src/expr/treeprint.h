// Listings of expression trees, printed sideways: one fixed-width label per node, the last child
// on the same line and the others below it.
#pragma once

#include <cstdio>
#include <string>

#include "expr/tree.h"

namespace trees {

/// The caption (unless empty), the tree and a closing rule.
void print_tree(tree_ref root, std::FILE* stream, const std::string& caption = {});

/// Every entry i of the list under the caption "caption[i]".
void print(const treevector& list, std::FILE* stream, const std::string& caption);

/// The prefix, the letters of the direction tags, and "Var" with the variable tag when it is set.
std::string dlabel(const std::string& prefix, const deriv_tags& tags, int vartag);

}  // namespace trees
