// Transformations of whole trees: substitution of definitions, searches through definitions, and
// the expansion of the vector operators for the problem's coordinate system.
#pragma once

#include <functional>

#include "expr/tree.h"
#include "expr/treecontext.h"

namespace treemods {

/// Consumes the tree and returns it with every parameter, staged parameter and function call
/// replaced by its definition for the context's compartment. With `mark`, the parameters met are
/// entered in the used-parameter list.
tree_ptr copy_params(const treecontext& context, tree_ptr root, bool mark = false);

/// The first node of that opcode, searching into definitions and global operators; or null.
const tree* find_op(const treecontext& context, tree_ref root, opcode op);

/// The first node that passes the test, searching into definitions and global operators; or null.
const tree* find_if(const treecontext& context, tree_ref root,
                    const std::function<bool(const tree&)>& test);

/// Adds to the list, without repeats, every global operator the tree uses, directly or not.
void find_fits(const treecontext& context, nvector& list, tree_ref root);

/// Whether the value can change with time or mode while the solution stays the same.
bool depends_on_time(const treecontext& context, tree_ref root);

/// Whether the tree reads a variable, at the current time level, outside global operators.
bool depends_on_variable(const treecontext& context, tree_ref root, int variable);

/// Writes GRAD, DIV, CURL and DEL2 as `deriv` operators over components.
tree_ptr expand_vecops(const treecontext& context, tree_ptr root);

/// Consumes the tree and returns it with every time derivative of the variable's own leaf
/// replaced by a copy of `replacement`.
tree_ptr floatdt(tree_ptr root, int variable, tree_ref replacement);

/// Substitutes the definitions, expands the vector operators, carries out the derivatives and
/// simplifies. Time derivatives remain as tags on the leaves.
tree_ptr expand_all(const treecontext& context, tree_ptr root);

}  // namespace treemods
