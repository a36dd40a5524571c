/*
 * Prepares expression trees for the steps of the equation analysis: expands, differentiates,
 * simplifies and classifies them, and shares their repeated parts. The methods pass trees on by
 * ownership, while those that take a `tree_ref` to build something new work on a copy. They read
 * the compartment from `context`, so `enter` must come before work on a compartment's trees.
 * Findings such as nonlinearity, used parameters and common subexpressions are gathered in the run
 * and its formulas, which the steps share.
 */
#include "expr/analysis.h"

#include <algorithm>

#include "domain/layered/domainspec.h"
#include "expr/treebuild.h"
#include "expr/treeclas.h"
#include "expr/treedif.h"
#include "expr/treeedit.h"
#include "expr/treemods.h"
#include "expr/treeshare.h"
#include "expr/treesimp.h"
#include "mesh/core/compmesh.h"
#include "solve/fitrec.h"

namespace formulas {
namespace {

/// The domain whose regions are the compartments.
const domain& meshed_domain(const pdedat& run) {
    // The mesh's own domain comes first, then the extruded one, then the plane one. Without a mesh
    // that has a domain, `run.domain` must be set.
    if (run.mesh && run.mesh->domain) return *run.mesh->domain;
    return run.domain->extruded ? *run.domain->extruded : *run.domain;
}

void classify(const treecontext& context, tree* root) {
    treeclas::classify_rhs(context, root);
    treeclas::classify_value(context, root);
}

/// Whether a tree holds a global operator over the variables. With `differentiated`, outermost
/// integrals and point values count only by the operators within them.
bool reads_solution_globally(const fit_table& fits, tree_ref root, bool differentiated) {
    // The search follows an operator's index into `fits` and looks through its tree for each
    // region. With `differentiated`, a `volint` over a variable alone does not count, but one
    // whose body holds a second integral over a variable does, since the inner search runs with
    // the flag off.
    return trees::find_if(root, [&](const tree& node) {
        using enum opcode;
        // FIT, SAVE and LUMP are stored fields, with which scripts keep earlier values.
        if (!is_global_operator(node.op) || node.is(fitfun) || node.is(SAVE) || node.is(LUMP))
            return false;
        const bool in_jacobian = differentiated && (node.is(volint) || node.is(surfint) ||
                                                    node.is(bdryint) || node.is(valop));
        return std::ranges::any_of(fits[node.index]->region_trees, [&](tree_ref body) {
            return (!in_jacobian && trees::contains(body, varble)) ||
                   reads_solution_globally(fits, body, false);
        });
    });
}

}  // namespace

// `compartments` is counted from `geometry`, so `geometry` must stay declared before it in the
// class. A coded script gets listing level 0, which keeps its trees out of the listing.
analysis::analysis(pdedat& root)
    : run{root},
      formulas{*root.formulas},
      geometry{meshed_domain(root)},
      context{root},
      compartments{geometry.regionlist.size()},
      listing_level{root.coded_script ? 0 : root.debug.formulas} {}

bool analysis::is_plain(int compartment) const {
    return geometry.regionlist[compartment].included();
}

bool analysis::has_equations(int compartment) const {
    return is_plain(compartment) && !geometry.regionlist[compartment].isvoid;
}

tree_ptr analysis::simplified(tree_ptr root) const {
    return treesimp::simplify(context, std::move(root));
}

tree_ptr analysis::carried_out(tree_ptr root) const {
    // Simplified before differentiating as well as after, so that the derivative is taken of the
    // smaller tree.
    return simplified(
        treedif::differ_tree(context, simplified(treebuild::or_zero(std::move(root)))));
}

tree_ptr analysis::prepared(tree_ref expression) const {
    // Classification comes last, so that it describes the tree as it will be evaluated.
    tree_ptr root = treemods::expand_all(context, treebuild::or_zero(trees::copy(expression)));
    trees::erase_dot(root.get());
    classify(context, root.get());
    return root;
}

tree_ptr analysis::prepared_without_basis(tree_ref expression) const {
    tree_ptr root = treemods::expand_all(context, trees::copy(expression));
    trees::patch_basis(root.get());
    // `prepared` makes its own copy, so this patched tree is dropped on return.
    return prepared(root);
}

tree_ptr analysis::derivative(tree_ref root, int variable) const {
    return treedif::differ(context, trees::copy(root), treedif::by_variable(variable));
}

tree_ptr analysis::shared(tree_ptr root) const {
    classify(context, root.get());
    if (run.settings.cse) {
        // The tree is compared with itself to find repeats; they are then linked into one table
        // that serves the whole run.
        trees::find_common(root.get(), root.get());
        trees::link_common(root.get(), formulas.common_subexpressions);
    }
    return root;
}

tree_ptr analysis::shared_weak_form(tree_ptr root) const {
    classify(context, root.get());
    if (run.settings.cse) {
        trees::find_common_integrands(root.get());
        trees::link_common(root.get(), formulas.common_subexpressions);
    }
    return root;
}

void analysis::check_linearity(tree& jacobian) const {
    if (treeclas::classify_rhs(context, &jacobian) == rhs_class::varex) set_nonlin(jacobian);
}

void analysis::set_nonlin(tree_ref cause) const {
    if (run.is_eigen_run())
        parse_error_at(cause,
                       "Morvane cannot solve nonlinear Eigenvalue problems.\n"
                       "(the Jacobian matrix cannot depend on eigenfunctions)");
    // `run` is a reference, so a const method may still change the settings behind it.
    run.settings.nonlinear = true;
}

bool analysis::feeds_back(tree_ref root) const {
    // Time-dependent and eigenvalue runs answer false before the tree is searched.
    return !run.time_dependent && !run.is_eigen_run() &&
           reads_solution_globally(formulas.fits, root, context.differentiate_integrals);
}

void analysis::note_parameters(tree_ref root) const {
    // Marks go to the table's own `used` set, which `list_unused_parameters` reads at the end.
    params::trace_params(formulas.parameters, root, formulas.parameters.used);
}

void analysis::note_operators(nvector& list, tree_ref root) const {
    treemods::find_fits(context, list, root);
}

tree_ptr analysis::variable_leaf(opcode op, int variable) const {
    return trees::named_leaf(op, variable, run.variables[variable].name);
}

}  // namespace formulas
