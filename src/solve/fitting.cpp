// The table of global operators, and the validity of their values.
#include "solve/fitting.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "baselib/runtime/errors.h"
#include "baselib/runtime/trace.h"
#include "expr/formularec.h"
#include "solve/discrete_system.h"
#include "solve/fit_values.h"
#include "solve/mesh_cursor.h"

// Keeps one record per distinct use of a global operator and computes its value on demand. The
// make_fit functions look a new use up in the table and hand back a number; validate_fit later
// brings the record's dependencies up to date, computes the result for its kind and sets `valid`
// last. Invalidation clears that flag but leaves the value in place. TIME_MIN, TIME_MAX and
// TIME_INTEGRAL build on that kept value, which sample_time_extrema and time_integrals carry from
// one time level to the next.
fitrec::fitrec() = default;
fitrec::~fitrec() = default;

namespace fitting {
namespace {

/// TIME_MIN and TIME_MAX start at this magnitude, until their first sample.
constexpr double unsampled = 1e300;

bool same_tree(const tree_ptr& a, const tree_ptr& b) { return (!a && !b) || trees::compare(a, b); }

// Position and label take no part, so the same expression written in two places shares one record
// and is computed once.
bool same_use(const fitrec& a, const fitrec& b) {
    return a.kind == b.kind && a.selector1 == b.selector1 && a.selector2 == b.selector2 &&
           a.selector_names == b.selector_names && a.value_integer == b.value_integer &&
           a.value_parameter == b.value_parameter && same_tree(a.argument, b.argument) &&
           same_tree(a.second, b.second);
}

std::unique_ptr<fitrec> define_fit(tree_ptr argument, fit_kind kind) {
    auto fit = std::make_unique<fitrec>();
    fit->argument = std::move(argument);
    fit->kind = kind;
    return fit;
}

int enter(fit_table& table, std::unique_ptr<fitrec> fit) {
    for (int number = table.size(); number >= 1; --number)
        if (same_use(*table[number], *fit)) return number;
    // The number of the slot that the push fills: a table of 4 records makes this one number 5.
    fit->index = table.size() + 1;
    return table.push(std::move(fit));
}

// Adds to the masks without clearing them, so they collect the union over the integrals found. The
// walk ends at an integral: whatever stands inside its argument marks nothing.
void find_integrals(const pdedat& run, constraintrec& constraint, const tree* node) {
    if (!node) return;
    const formularec& formulas = *run.formulas;
    switch (node->op) {
    case opcode::volint: return constraint.regions.sum(formulas.fits[node->index]->region_mask);
    case opcode::surfint:
    case opcode::bdryint: {
        const fitrec& fit = *formulas.fits[node->index];
        constraint.surface_regions.sum(fit.region_mask);
        constraint.faces.sum(fit.face_mask);
        return constraint.edges.sum(fit.edge_mask);
    }
    case opcode::timeint: return;
    default: break;
    }
    for (const tree_ptr& child : node->children) find_integrals(run, constraint, child.get());
}

// With level 3, a record of level 1 is spared unless its time_level is 2; with level 1, a record
// of the default level is reached as well.
bool is_reached(const fitrec& fit, int level) {
    return fit.level >= level || fit.time_level == fit_level::timed;
}

void validate_dependencies(pdedat& run, fitrec& fit, const dvector2& solution, double time) {
    fit.run = &run;
    // A record that listed itself would be found invalid by validate_fits, which would call
    // validate_fit on it again without end.
    fit.dependencies.remove(fit.index);
    validate_fits(run, fit.dependencies, solution, time);
}

/// The value of an argument that does not depend on position.
double scalar_argument(const fitrec& fit, const dvector2& solution, double time) {
    mesh_cursor cursor{*fit.run, eval_role::fitting, solution, time};
    cursor.stand_anywhere();
    // The cursor must stand somewhere before its region is read, because the region selects the
    // definition to evaluate.
    return cursor.eval(region_tree(fit, cursor.region()));
}

// Folds one sample into the running extremum, so the dependencies must be valid first. A TIME_MIN
// of 5 becomes 3 after a sample of 3 and stays 5 after a sample of 7.
void sample_extremum(fitrec& fit, const dvector2& solution, double time) {
    const double sample = scalar_argument(fit, solution, time);
    fit.value =
        fit.kind == fit_kind::timemin ? std::min(fit.value, sample) : std::max(fit.value, sample);
}

void evaluate(pdedat& run, fitrec& fit, const dvector2& solution, double time) {
    switch (fit.kind) {
        using enum fit_kind;
    case fitfun: {
        const pad_line status{run.pad(), "Fitting"};
        // The assembly comes first because the fit solves with the matrix it leaves in the run's
        // shared system. Records listed under `resolve` are fitted without smoothing.
        mass_matrix(fit, solution, time, !run.operators.resolve.contains(fit.index), {});
        return fitting::fit(fit, solution, time, {});
    }
    case save: {
        const pad_line status{run.pad(), "Saving"};
        status.force_str(fit.label);
        return do_save(fit, solution, time);
    }
    case lump: {
        const pad_line status{run.pad(), "Lumping"};
        return do_lump(fit, solution, time);
    }
    case globalmin:
    case globalmax: return find_minmax(fit, solution, time);
    // In a steady run each evaluation is a sample. In a time run only an unsampled record takes
    // one here, so that a use before the first accepted level does not see 1e300.
    case timemin:
    case timemax:
        // A time run samples its accepted levels only, not the iterates that equations see.
        if (!run.time_dependent || std::abs(fit.value) >= unsampled)
            sample_extremum(fit, solution, time);
        return;
    case volint:
    case surfint:
    case bdryint: {
        const pad_line status{run.pad(), "Integrating"};
        fit.value = (fit.kind == volint ? do_volint : do_surfint)(fit, solution, time);
        return;
    }
    case valop: fit.value = evalat(fit, solution, time); return;
    // Nothing is computed here for these kinds. A TIME_INTEGRAL keeps the sum that time_integrals
    // has built up, and evaluating it again does not advance it.
    case timeint:
    case jelem:
    case error: return;
    default: exec_err("Illegal FIT operator");
    }
}

// Null passes, since a region without its own definition has an empty entry in region_trees.
void require_scalar(const tree_ptr& argument) {
    if (argument && argument->valueclass != value_class::scalar)
        parse_error_at(argument, "Time_Integral must have a scalar argument");
}

}  // namespace

int make_fit(fit_table& table, tree_ptr argument, tree_ptr second, fit_kind kind) {
    auto fit = define_fit(std::move(argument), kind);
    fit->second = std::move(second);
    return enter(table, std::move(fit));
}

int make_fit_selectors(fit_table& table, tree_ptr argument, int selector1, int selector2,
                       const bstringvector& names, fit_kind kind) {
    auto fit = define_fit(std::move(argument), kind);
    fit->selector1 = selector1;
    fit->selector2 = selector2;
    fit->selector_names = names;
    return enter(table, std::move(fit));
}

int make_fit_named(fit_table& table, tree_ptr argument, int selector, const std::string& name,
                   fit_kind kind) {
    return make_fit_selectors(table, std::move(argument), selector, 0, {name}, kind);
}

int make_fit_valued(fit_table& table, tree_ptr argument, int integer, double value, fit_kind kind) {
    auto fit = define_fit(std::move(argument), kind);
    fit->value_integer = integer;
    fit->value_parameter = static_cast<float>(value);
    return enter(table, std::move(fit));
}

// Tries the layer's tree, then the region's, then the argument as written. A layer's tree counts
// only where the region has one too. The record keeps ownership of the result.
tree* find_fit_tree(const fit_table& table, int number, int region, int layer) {
    const fitrec& fit = *table[number];
    if (!trees::entry(fit.region_trees, region)) return fit.argument.get();
    // The second table of a VAL record holds derivatives, not layers.
    if (fit.kind != fit_kind::valop && trees::entry(fit.layer_trees, region, layer))
        return fit.layer_trees[region][layer].get();
    return fit.region_trees[region].get();
}

const tree* region_tree(const fitrec& fit, int region) {
    const tree* compiled = trees::entry(fit.region_trees, region);
    return compiled ? compiled : fit.argument.get();
}

void fit_closure(pdedat& run, nvector& list) {
    // The size is read again on each pass, so merged records are visited in turn: if 4 needs 2 and
    // 2 needs 1, the list {4} grows to {4, 2, 1}. This relies on the merge adding at the end.
    for (int i = 1; i <= list.size(); ++i) {
        const nvector needed = run.formulas->fits[list[i]]->dependencies;  // may be `list` itself
        list.merge_unique(needed);
    }
}

// Looks at the listed records only; indirect uses are caught if fit_closure has extended the list
// before.
void notints(pdedat& run, const nvector& list) {
    for (const int number : list)
        if (const fitrec& fit = *run.formulas->fits[number]; fit.kind == fit_kind::timeint)
            parse_error_at(fit.argument,
                           "Implicit dependences of variables\nin TIME_INTEGRALs are illegal.\n"
                           "Use a SCALAR VARIABLE");
}

void map_constraint_fits(pdedat& run, constraintrec& constraint) {
    // find_integrals only adds, so marks from an earlier call would otherwise remain. The masks of
    // the records themselves must be filled by now.
    for (bitvector* mask :
         {&constraint.regions, &constraint.surface_regions, &constraint.edges, &constraint.faces})
        mask->clear();
    find_integrals(run, constraint, constraint.residual.get());
}

// A record with has_argument is passed over because its value depends on an argument that is known
// only where it is used.
void validate_fits(pdedat& run, const nvector& list, const dvector2& solution, double time) {
    for (const int number : list)
        if (const fitrec& fit = *run.formulas->fits[number]; !fit.valid && !fit.has_argument)
            validate_fit(run, number, solution, time);
}

void validate_fit(pdedat& run, int number, const dvector2& solution, double time) {
    const trace_scope trace{"fitting::validate_fit"};
    fitrec& fit = *run.formulas->fits[number];
    // Recomputes even a valid record. The flag stays false until the end, so an evaluation that
    // stops with an error does not leave a value marked as valid.
    fit.valid = false;
    validate_dependencies(run, fit, solution, time);
    evaluate(run, fit, solution, time);
    fit.basis = run.mesh->basis;
    // A jelem record is valid only while its nodal values match the mesh: 480 values on a mesh of
    // 500 nodes leave it invalid.
    fit.valid = fit.kind != fit_kind::jelem || fit.nodal.size() == run.mesh->node_count();
}

void invalidate_fits(pdedat& run, int level) {
    const bool mesh_changed = level <= fit_level::mesh;
    // Makes the next mass_matrix call link the matrix to the new mesh and assemble it again.
    if (mesh_changed) run.system->fits.has_pattern = false;
    for (const auto& fit : run.formulas->fits) {
        if (is_reached(*fit, level)) fit->valid = false;
        if (mesh_changed) fit->selected_sides.clear();
    }
}

void refresh_fits(pdedat& run, const nvector& list, const dvector2& solution, double time) {
    // The flags are cleared before anything is evaluated; otherwise an early record could use the
    // old value of a later one. Dependencies outside the list keep their cached values if valid.
    for (const int number : list)
        if (fitrec& fit = *run.formulas->fits[number]; is_reached(fit, fit_level::solution))
            fit.valid = false;
    validate_fits(run, list, solution, time);
}

void sample_time_extrema(pdedat& run, const dvector2& solution, double time) {
    for (const auto& fit : run.formulas->fits) {
        if (fit->kind != fit_kind::timemin && fit->kind != fit_kind::timemax) continue;
        // Only invalid dependencies are recomputed, so those that changed with the new level must
        // have been invalidated before this call.
        validate_dependencies(run, *fit, solution, time);
        sample_extremum(*fit, solution, time);
        fit->valid = true;
    }
}

// A call with t1 equal to t0 adds nothing but stores the first integrand, which the next step
// needs as its left end.
void time_integrals(pdedat& run, const nvector& list, double t0, double t1,
                    const dvector2& solution) {
    const trace_scope trace{"fitting::time_integrals"};
    for (const int number : list) {
        fitrec& fit = *run.formulas->fits[number];
        if (fit.kind != fit_kind::timeint) continue;
        // A record may be listed once for each of its uses.
        if (t1 > t0 && fit.point.y == t1) continue;
        require_scalar(fit.argument);
        std::ranges::for_each(fit.region_trees, require_scalar);
        validate_dependencies(run, fit, solution, t1);
        const double integrand = scalar_argument(fit, solution, t1);
        // With an integrand of 2 stored at time 0 and 4 found at 0.5, this adds 0.5 * (4 + 2) *
        // 0.5 = 1.5.
        fit.value += 0.5 * (integrand + fit.point.x) * (t1 - t0);
        // The new right end serves as the left end of the next step, and its time marks the record
        // as already advanced to t1.
        fit.point = {integrand, t1};
        fit.valid = true;
    }
}

}  // namespace fitting
