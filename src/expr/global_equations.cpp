// Compiling the equations of global variables and the integral constraints. Their Jacobians, unlike
// those of the field equations, include the derivatives of the integrals they hold.
#include "baselib/runtime/scope_guard.h"
#include "baselib/runtime/trace.h"
#include "expr/analysis.h"
#include "expr/treebuild.h"
#include "expr/treeclas.h"
#include "expr/treeedit.h"
#include "expr/treemods.h"
#include "expr/weakform.h"
#include "graphics/displaypad.h"
#include "solve/fitting.h"

using namespace treebuild;

namespace formulas {
namespace {

/// Stores the Jacobian of the residual for every compartment. `passed_on` holds further terms, by
/// variable. Only the equations of global variables, which have a number, are listed.
void build_jacobian(analysis& work, constraintrec& record, const treevector& passed_on,
                    int listed_as) {
    // The switch holds for this function only and returns to its former value on every exit,
    // including an error. Left on, it would make later derivatives go through integrals as well.
    const scoped_value through_integrals{work.context.differentiate_integrals, true};
    if (work.feeds_back(record.residual)) work.set_nonlin(record.statement);
    // The table is replaced as a whole, since the terms are appended below and a second stage
    // would otherwise add to the old rows.
    record.jacobian = treevector2{work.compartments};
    for (int c = 1; c <= work.compartments; ++c) {
        if (!work.is_plain(c)) continue;
        work.enter(c);
        work.note_operators(work.run.operators.solution, record.residual);
        for (int v = 1; v <= work.run.variable_count; ++v) {
            // `passed_on` is empty for constraints and for equations without a time step, so its
            // term is looked up through `trees::entry` and not by a direct index.
            tree_ptr jacobian = work.simplified(
                plus(work.derivative(record.residual, v), trees::copy(trees::entry(passed_on, v))));
            work.check_linearity(*jacobian);
            // Terms are pushed in the order of the variables, which makes the position in the row
            // equal to v; the listing below relies on this.
            record.jacobian[c].push(work.shared(std::move(jacobian)));
            if (listed_as) dbscal(work, listed_as, v, record.jacobian[c][v], "VOLUME JACOBIAN");
        }
    }
    fitting::map_constraint_fits(work.run, record);
}

/// Compiles the time part and its derivatives by the rates of the global variables. Returns, by
/// variable, its derivatives by their values, which belong to the spatial Jacobian.
treevector scalar_timedep(analysis& work, int equation, tree_ptr time_part) {
    constraintrec& record = work.formulas.global_equations[equation];
    record.time_part = work.prepared(time_part);
    work.note_operators(work.run.operators.solution, record.time_part);
    treevector by_value{work.run.variable_count};
    // Only global variables get a time Jacobian here, so its first entry belongs to variable
    // `field_count` + 1: with two field variables, entry 1 is variable 3. `by_value` is indexed by
    // the full variable number instead, and its field entries stay null.
    for (int v = work.run.field_count + 1; v <= work.run.variable_count; ++v) {
        tree_ptr jacobian = work.derivative(record.time_part, v);
        // The derivative holds two kinds of terms. For c(g) dt(g) they are c'(g) dt(g), by the
        // value, and c(g), by the rate, which carries the `dotwate` leaf. Setting that leaf to 0
        // in a copy leaves the first kind. The copy must be made before the original is edited in
        // place.
        by_value[v] = trees::copy(jacobian);
        trees::replace_leaves(by_value[v].get(), opcode::dotwate, 0);
        // When no term depends on the rate, the whole tree becomes 0, so the entry still exists
        // and later ones keep their positions.
        if (!trees::erase_dotwate(jacobian.get())) trees::replace(*jacobian, 0);
        jacobian = work.simplified(std::move(jacobian));
        dbscal(work, equation, v, jacobian, "TIME JACOBIAN");
        work.check_linearity(*jacobian);
        record.time_jacobian.push(work.shared(std::move(jacobian)));
    }
    dbscal(work, equation, 0, record.time_part, "TIME GALERKIN");
    return by_value;
}

void build_scalar(analysis& work, int equation) {
    constraintrec& record = work.formulas.global_equations[equation];
    work.enter(0);
    work.note_parameters(record.statement);
    tree_ptr whole =
        work.simplified(treemods::copy_params(work.context, trees::copy(record.statement)));
    // The split into terms with and without variables below depends on this classification.
    treeclas::classify_value(work.context, whole.get());
    auto [with_variables, known] = treemods::segregate_rhs(work.context, std::move(whole));
    if (!with_variables)
        parse_error_at(
            record.statement,
            "Equation is Empty in " + work.run.variables[work.run.field_count + equation].name);
    auto [time_part, spatial_part] =
        treemods::segregate_time(work.context, std::move(with_variables));

    // Both are cleared here because a steady run skips `scalar_timedep`, and would otherwise keep
    // the time terms of an earlier stage.
    record.time_part.reset();
    record.time_jacobian.clear();
    treevector passed_on;
    if (time_part || work.run.time_dependent)
        passed_on = scalar_timedep(work, equation, std::move(time_part));
    // The known terms return to the residual, whereas a field equation stores them apart as its
    // source. For dt(g) + 2*g - 3, the residual is 2*g - 3.
    record.residual = work.prepared(plus(std::move(spatial_part), std::move(known)));
    dbscal(work, equation, 0, record.residual, "GLOBAL SPATIAL EQUATION");
    build_jacobian(work, record, passed_on, equation);
}

}  // namespace

void build_scalars(analysis& work) {
    const trace_scope trace{"formulas::build_scalars"};
    list_heading(work, "GLOBAL VARIABLES");
    const pad_line progress{work.run.pad(), "Global"};
    for (int g = 1; g <= work.formulas.global_equations.size(); ++g) {
        progress.update_num(g);
        build_scalar(work, g);
    }
}

void build_constraints(analysis& work) {
    const trace_scope trace{"formulas::build_constraints"};
    const pad_line progress{work.run.pad(), "Constraint"};
    for (int k = 1; k <= work.formulas.constraints.size(); ++k) {
        progress.update_num(k);
        constraintrec& record = work.formulas.constraints[k];
        work.enter(0);
        work.note_parameters(record.statement);
        // A constraint is not split: its whole statement is the residual. It has no time part to
        // pass on, and the 0 below keeps its Jacobian out of the listing.
        record.residual = work.prepared(record.statement);
        build_jacobian(work, record, {}, 0);
    }
}

}  // namespace formulas
