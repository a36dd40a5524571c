// Substitution of definitions, and searches that look through them.
#include "expr/treemods.h"

#include <algorithm>
#include <set>

#include "baselib/runtime/errors.h"
#include "expr/formularec.h"
#include "expr/operator_analysis.h"
#include "expr/treebuild.h"
#include "expr/treedif.h"
#include "expr/treesimp.h"
#include "solve/fitting.h"
#include "solve/pdedat.h"

namespace {

/// The parameter that a `param`, `stageparam` or `function` node names; 0 for any other node.
int parameter_of(const treecontext& context, const tree& node) {
    // A staged parameter is resolved through the run's current stage, so the same node can name
    // different parameters in different stages.
    if (node.is(opcode::stageparam))
        return params::staged_number(*context.parameters, node.index, context.run->stage);
    return node.is(opcode::param) || node.is(opcode::function) ? node.index : 0;
}

/// Puts the arguments of a call in place of the function's `fargop` leaves, and tells whether there
/// were any. A global operator that holds one is exchanged for an operator over the bound body.
bool bind_arguments(const treecontext& context, tree_ptr& node, const tree& call) {
    if (!node) return false;
    if (node->is(opcode::fargop)) {
        const int argument = trees::number_of_argument(node->index);
        // A leaf that belongs to another function, or whose number exceeds the arguments given,
        // stays as it is: argument 3 of a call with two arguments is not bound.
        if (trees::function_of_argument(node->index) != call.index || argument > call.arity)
            return false;
        // The copied argument is not searched again, so `fargop` leaves inside it are not mistaken
        // for those of this call. An empty argument becomes zero.
        node = treebuild::or_zero(trees::copy(call.child(argument)));
        return true;
    }
    if (is_global_operator(node->op)) {
        const fitrec& fit = *context.formulas->fits[node->index];
        // The operator's body belongs to the table and may serve other uses, so the binding is
        // tried on a copy. A new operator is derived only if something was bound; otherwise the
        // node keeps its index.
        tree_ptr body = trees::copy(fit.argument);
        if (!bind_arguments(context, body, call)) return false;
        node->index = formulas::derived_operator(*context.run, fit, std::move(body));
        return true;
    }
    bool bound = false;
    // The non-short-circuit `|=` matters: every child has to be bound even after one has reported
    // success.
    for (int k = 1; k <= node->arity; ++k) bound |= bind_arguments(context, node->child(k), call);
    return bound;
}

/// `elsewhere` is set within the body of EVAL, whose compartment is not known before it is
/// evaluated: there the definitions that differ by compartment stay.
tree_ptr substitute(const treecontext& context, tree_ptr node, bool mark, bool elsewhere) {
    if (!node) return nullptr;
    const treebuild::nesting_guard nesting{*node};
    const int number = parameter_of(context, *node);
    if (number && !(elsewhere && (*context.parameters)[number].by_compartment)) {
        tree_ptr definition =
            trees::copy(params::find_param_tree(*context.parameters, number, context.compartment));
        if (node->is(opcode::function)) {
            if (!definition) exec_err("Missing FPARAM definition");
            // Binding comes before the recursive call below, so parameters inside the arguments
            // are substituted in the same pass. With F(a) = a + 1 and p = 3, F(p) becomes p + 1
            // and then 3 + 1.
            bind_arguments(context, definition, *node);
        }
        // A parameter without a definition for this compartment stays in the tree as a named node,
        // and is not marked as used.
        if (!definition) return node;
        if (mark) context.parameters->used.insert_sorted(number);
        // Errors found later in the substituted text then point to the place of use rather than to
        // the definition.
        if (node->loc) definition->loc = node->loc;
        return substitute(context, std::move(definition), mark, elsewhere);
    }
    // The flag is raised for the first child of EVAL and inherited by everything below it, through
    // definitions too. The other children keep the flag of their surroundings.
    for (int k = 1; k <= node->arity; ++k)
        node->child(k) = substitute(context, std::move(node->child(k)), mark,
                                    elsewhere || (node->is(opcode::evalop) && k == 1));
    return node;
}

/// A depth-first search that enters the definitions of parameters, each once, and optionally the
/// bodies of global operators.
template <class Test>
class definition_search {
public:
    definition_search(const treecontext& context, bool into_operators, Test test)
        : context_{context}, into_operators_{into_operators}, test_{test} {}

    const tree* find(const tree* node) {
        // The node itself is tested before its definition, and the definition before its children.
        // A test that never answers true therefore makes `find` a complete walk.
        if (!node || test_(*node)) return node;
        if (const tree* found = find_behind(*node)) return found;
        for (int k = 1; k <= node->arity; ++k)
            if (const tree* found = find(node->child(k))) return found;
        return nullptr;
    }

private:
    const tree* find_once(const tree* root) {
        // Remembering the roots already entered saves repeated work and also ends the search when
        // definitions refer to one another in a circle. An empty definition is harmless, as `find`
        // returns null for it.
        return entered_.insert(root).second ? find(root) : nullptr;
    }

    const tree* find_in_parameter(int number) {
        return find_once(
            params::find_param_tree(*context_.parameters, number, context_.compartment));
    }

    const tree* find_behind(const tree& node) {
        // For a function call this looks at the body alone; when it finds nothing, the caller's
        // loop goes on to the arguments, which are the node's children.
        if (const int number = parameter_of(context_, node)) return find_in_parameter(number);
        // Table sources are coded numbers: a parameter is stored as `parameter_base` plus its
        // number, and is followed like a direct reference. Other sources lead to no tree, so tests
        // must recognise them on the table node itself.
        if (node.is(opcode::tableval))
            for (const int source : params::table_sources(*context_.parameters, node))
                if (table_source::is_parameter(source))
                    if (const tree* found =
                            find_in_parameter(source - table_source::parameter_base))
                        return found;
        if (node.is(opcode::arrayref))
            for (const tree_ptr& element :
                 arys::find_array_def(context_.formulas->arrays, node.index))
                if (const tree* found = find_once(element.get())) return found;
        if (!into_operators_ || !is_global_operator(node.op)) return nullptr;
        const fit_table& fits = context_.formulas->fits;
        // An operator can hold two trees, and both are searched: the one for the context's
        // compartment first, then `second`.
        if (const tree* found =
                find_once(fitting::find_fit_tree(fits, node.index, context_.compartment, 0)))
            return found;
        return find_once(fits[node.index]->second.get());
    }

    const treecontext& context_;
    bool into_operators_;
    Test test_;
    std::set<const tree*> entered_;
};

bool is_table_of(const treecontext& context, const tree& node, int source) {
    return node.is(opcode::tableval) &&
           std::ranges::count(params::table_sources(*context.parameters, node), source) > 0;
}

}  // namespace

namespace treemods {

tree_ptr copy_params(const treecontext& context, tree_ptr root, bool mark) {
    return substitute(context, std::move(root), mark, false);
}

const tree* find_op(const treecontext& context, tree_ref root, opcode op) {
    // The result points into the given tree or into a stored definition, not into a copy, so it is
    // valid only while that tree is left in place.
    return definition_search{context, true, [op](const tree& node) { return node.is(op); }}.find(
        root.get());
}

const tree* find_if(const treecontext& context, tree_ref root,
                    const std::function<bool(const tree&)>& test) {
    return definition_search{context, true, test}.find(root.get());
}

void find_fits(const treecontext& context, nvector& list, tree_ref root) {
    const auto collect = [&](const tree& node) {
        // The test does its work as a side effect and always answers false, so the search runs
        // through everything reachable instead of stopping at the first operator.
        if (is_global_operator(node.op)) list.push_unique(node.index);
        return false;
    };
    definition_search{context, true, collect}.find(root.get());
}

bool depends_on_time(const treecontext& context, tree_ref root) {
    const auto is_timed = [&](const tree& node) {
        using enum opcode;
        // A timed operator settles the question by itself. For another one the answer stays open
        // here, and the search goes on into its body.
        if (is_global_operator(node.op) &&
            context.formulas->fits[node.index]->time_level == fit_level::timed)
            return true;
        return node.is(tcoord) || node.is(deltat) || node.is(timeint) || node.is(mode) ||
               is_table_of(context, node, table_source::time);
    };
    return definition_search{context, true, is_timed}.find(root.get());
}

bool depends_on_variable(const treecontext& context, tree_ref root, int variable) {
    const auto reads_it = [&](const tree& node) {
        using enum opcode;
        // For these leaves both the index and the time level must fit; a value from an earlier
        // level does not count as a dependence.
        if (node.is(varble) || node.is(vardot) || node.is(jump) || node.is(eigvec))
            return node.index == variable && trees::reads_present(node);
        // Variables follow time in the numbering of table sources, so variable 2 has the source
        // `table_source::time` + 2.
        return is_table_of(context, node, table_source::time + variable);
    };
    return definition_search{context, false, reads_it}.find(root.get());
}

tree_ptr floatdt(tree_ptr root, int variable, tree_ref replacement) {
    if (!root) return nullptr;
    const tree* operand = root->child(1).get();
    // The operand must be the bare variable: the time derivative of 2*u is not matched as a whole.
    // The copy is returned without a further search, so a replacement that itself contains this
    // derivative does not lead to endless recursion.
    if (root->is(opcode::deriv) && root->tags[0] == tag_t && operand &&
        operand->is(opcode::varble) && operand->index == variable)
        return trees::copy(replacement);
    for (int k = 1; k <= root->arity; ++k)
        root->child(k) = floatdt(std::move(root->child(k)), variable, replacement);
    return root;
}

tree_ptr expand_all(const treecontext& context, tree_ptr root) {
    // The three stages depend on each other: a vector operator on a parameter can be split only
    // once the definition is in place, and the `deriv` nodes this yields are what `differ_tree`
    // then carries out.
    root = treesimp::simplify(context, copy_params(context, std::move(root)));
    root = treesimp::simplify(context, expand_vecops(context, std::move(root)));
    return treesimp::simplify(context, treedif::differ_tree(context, std::move(root)));
}

}  // namespace treemods
