/*
 * Compiles global operators into one body per compartment and records what their values depend on.
 * build_fits compiles the whole table through build_fit, which resets a record, maps its extent,
 * prepares the bodies and rejects an operator that depends on itself. derived_operator can add
 * records while this is going on and compiles them through the same build_fit. cse_fits works on
 * the finished bodies, so it must follow build_fits; compiling a record again replaces the bodies
 * it has rewritten.
 */
#include "expr/operator_analysis.h"

#include <algorithm>

#include "baselib/runtime/trace.h"
#include "expr/analysis.h"
#include "expr/elementary.h"
#include "expr/treeclas.h"
#include "expr/treemods.h"
#include "solve/fitting.h"

namespace formulas {
namespace {

// The X and Y position operators act on faces in three dimensions but on boundaries in two, so
// only they need the dimension. Kinds not listed here are left unmapped.
void map_extent(fitrec& fit, int dimension) {
    switch (fit.kind) {
    case fit_kind::volint: return fitting::map_fit_regions(fit);
    case fit_kind::bdryint: return fitting::map_fit_boundaries(fit);
    case fit_kind::surfint:
    case fit_kind::bzposop: return fitting::map_fit_faces(fit);
    case fit_kind::bxposop:
    case fit_kind::byposop:
        if (dimension == 3) fitting::map_fit_faces(fit);
        if (dimension == 2) fitting::map_fit_boundaries(fit);
        return;
    default: return;
    }
}

// The running extrema start at the far end of the range, so that the first real value replaces the
// start: a minimum begins at huge and a maximum at -huge.
void forget_value(fitrec& fit) {
    fit.valid = false;
    fit.value = fit.kind == fit_kind::timemin   ? elementary::huge
                : fit.kind == fit_kind::timemax ? -elementary::huge
                                                : 0;
    fit.point = {};
}

/// An operator without a region mask acts everywhere.
bool covers(const fitrec& fit, int compartment) {
    return fit.region_mask.size() == 0 || fit.region_mask.test(compartment);
}

/// Whether a body reads a function's argument, or the index of a SUM that stands outside it.
bool has_free_name(const fit_table& fits, const tree* node, lvector bound = {}) {
    if (!node) return false;
    if (node->is(opcode::fargop)) return true;
    if (node->is(opcode::sumvar)) return !bound.contains(node->index);
    if (is_global_operator(node->op))
        return has_free_name(fits, fits[node->index]->argument.get(), bound);
    // The list is passed by value, so an index pushed here is bound only below this SUM. The same
    // index read beside the SUM still counts as free.
    if (node->is(opcode::sumop)) bound.push(node->index);
    for (int k = 1; k <= node->arity; ++k)
        if (has_free_name(fits, node->child(k), bound)) return true;
    return false;
}

void compile_body(analysis& work, fitrec& fit, int compartment) {
    work.enter(compartment);
    tree_ptr body = work.prepared(fit.argument);
    // The level can only rise from the one build_fit sets, so one body with a higher class decides
    // for the whole operator, whatever the order of the compartments.
    fit.level = std::max(fit.level, static_cast<int>(body->rhsclass));
    if (treemods::depends_on_time(work.context, body)) fit.time_level = fit_level::timed;
    work.note_operators(fit.dependencies, body);
    work.note_operators(fit.dependencies, fit.second);
    fit.complexity = trees::count(body);
    fit.region_trees[compartment] = std::move(body);
}

}  // namespace

void build_fit(pdedat& run, fitrec& fit) {
    analysis work{run};
    const bool running_extremum = fit.kind == fit_kind::timemin || fit.kind == fit_kind::timemax;
    fit.run = &run;
    fit.level = run.settings.moving ? fit_level::solution : fit_level::mesh;
    fit.time_level = running_extremum ? fit_level::timed : 0;
    fit.dependencies.clear();
    fit.layer_trees.clear();
    fit.has_derivatives = false;
    fit.has_argument = has_free_name(work.formulas.fits, fit.argument.get());
    forget_value(fit);
    if (fit.kind == fit_kind::fitfun) {
        fit.basis = run.basis;
        fitting::make_fitrees(fit, run.basis);
    }
    map_extent(fit, run.dimension);

    work.note_parameters(fit.argument);
    // A compartment that is not plain, or that the mask leaves out, keeps a null tree. Later
    // passes over region_trees must test for that, as cse_fits does. The mask is read only after
    // map_extent has run.
    fit.region_trees = treevector{work.compartments};
    for (int c = 1; c <= work.compartments; ++c)
        if (fit.argument && work.is_plain(c) && covers(fit, c)) compile_body(work, fit, c);
    fitting::fit_closure(run, fit.dependencies);
    if (fit.dependencies.contains(fit.index))
        parse_error_at(fit.argument, "Circular Reference\nA Definition Refers to Itself");
}

int derived_operator(pdedat& run, const fitrec& model, tree_ptr argument) {
    fit_table& fits = run.formulas->fits;
    const treecontext context{run};
    treeclas::classify_rhs(context, argument.get());
    treeclas::classify_value(context, argument.get());

    // The size is taken before the lookup to tell a reused record from a new one: with 7 records,
    // a result of 5 is an existing operator and 8 is a new one. Only a new one needs its position,
    // its time integral entry and compiling.
    const int known = fits.size();
    const int number =
        model.second
            ? fitting::make_fit(fits, std::move(argument), trees::copy(model.second), model.kind)
            : fitting::make_fit_selectors(fits, std::move(argument), model.selector1,
                                          model.selector2, model.selector_names, model.kind);
    if (number <= known) return number;
    fits[number]->position = model.position;
    if (model.kind == fit_kind::timeint) run.operators.time_integrals.push_unique(number);
    // The places are filled once the domain is prepared, which build_fit requires. Before that, a
    // new record waits for build_fits.
    const bool analysing = !run.formulas->parameters.places.empty();
    if (analysing) build_fit(run, *fits[number]);
    return number;
}

void build_fits(analysis& work) {
    const trace_scope trace{"formulas::build_fits"};
    const fit_table& fits = work.formulas.fits;
    // Compiling a body may add records.
    for (int i = 1; i <= fits.size(); ++i) build_fit(work.run, *fits[i]);
    // The halt condition is not tied to a compartment, so its parameters and operators are noted
    // under number 0.
    work.enter(0);
    work.note_parameters(work.run.halt_condition);
    work.note_operators(work.run.operators.halt, work.run.halt_condition);
}

void cse_fits(analysis& work) {
    for (const auto& fit : work.formulas.fits)
        for (int c = 1; c <= fit->region_trees.size(); ++c) {
            tree_ptr& body = fit->region_trees[c];
            if (!body) continue;
            work.enter(c);
            body = work.shared(std::move(body));
            fit->cse_complexity = trees::count(body);
        }
}

}  // namespace formulas
