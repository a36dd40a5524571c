// The main sequence of the equation analysis, with its simple steps: parameters, initial values and
// plot expressions.
#include "expr/formulas.h"

#include "baselib/runtime/debug.h"
#include "baselib/runtime/errors.h"
#include "baselib/runtime/trace.h"
#include "domain/plane/domain.h"
#include "expr/analysis.h"
#include "expr/treeclas.h"
#include "expr/treemods.h"
#include "graphics/displaypad.h"
#include "plot/plot_state.h"
#include "solve/fitting.h"

namespace formulas {
namespace {

/// Forgets what an earlier stage compiled, so that nothing is read from it by mistake.
void begin_stage(analysis& work) {
    paramtable& table = work.formulas.parameters;
    table.places.clear();
    // Compartments are numbered in the order of this list. A region with number 7, base 3 and
    // layer 2 gets the place {3, 2}; with base 0 it would keep its own number 7.
    for (const regionrec& region : work.geometry.regionlist)
        table.places.push({region.base ? region.base : region.number, region.layer});
    // Only the expansions go. The parsed definitions stay, since this stage expands them again.
    for (const auto& record : table.records) {
        record->expanded_global_tree.reset();
        record->expanded_trees.clear();
    }
    for (const auto& fit : work.formulas.fits) fit->region_trees.clear();
    operator_lists& lists = work.run.operators;
    for (nvector* list : {&lists.solution, &lists.initial_values, &lists.boundary, &lists.halt})
        list->clear();
    // `build_plots` appends to this list, so plot numbers left from an earlier stage would appear
    // twice.
    work.run.plots->error_plots.clear();
}

void expand_param(analysis& work, int number, int compartment) {
    paramtable& table = work.formulas.parameters;
    // The compartment must be entered before expanding, because the expansion and both
    // classifications read it from the context. Compartment 0 stands for the global definition.
    // The expansion works on a copy, which leaves the parsed tree intact for later stages.
    work.enter(compartment);
    tree_ptr expanded = treemods::expand_all(
        work.context, trees::copy(params::find_param_tree(table, number, compartment)));
    treeclas::classify_value(work.context, expanded.get());
    treeclas::classify_rhs(work.context, expanded.get());
    params::define_expanded_param(table, number, compartment, std::move(expanded));
}

void lock_param(analysis& work, int number) {
    // A parameter with one definition for the whole domain is expanded once, under compartment 0.
    if (!work.formulas.parameters[number].by_compartment) return expand_param(work, number, 0);
    // An error in one of these expansions passes on to the caller. Only the global expansion after
    // the loop may fail quietly.
    for (int c = 1; c <= work.compartments; ++c)
        if (work.is_plain(c)) expand_param(work, number, c);
    try {
        expand_param(work, number, 0);
    } catch (const parserror&) {
        // The global values may be mere placeholders, such as a 0 that every region replaces.
        // Whatever does use this definition expands it again and meets the error then.
        error_raised = false;
    }
}

void lock_params(analysis& work) {
    paramtable& table = work.formulas.parameters;
    // Cycles must be ruled out before anything is expanded: with a = b + 1 and b = 2*a, putting in
    // the definitions would never end.
    if (const param_cycle cycle = params::param_dependencies(table))
        parse_error_at(cycle.definition, "Recursive Definition of " + table[cycle.parameter].name);
    // The loop runs over a copy because its body adds to `table.used`. The merge makes a parameter
    // that is needed only through another one count as used too.
    for (const int number : nvector{table.used})
        table.used.merge_sorted(table[number].dependencies);

    list_heading(work, "PARAMETER DEFINITIONS");
    const pad_line progress{work.run.pad(), "Parameter"};
    for (const int number : table.order) {
        const paramrec& record = table[number];
        progress.update_str(record.name);
        if (record.kind == param_kind::plain || record.kind == param_kind::staged)
            lock_param(work, number);
    }
    if (work.listing_level >= 1) params::print_params(table, debug_stream());
    params::summarize_expanded_params(table, debug_stream());
    if (work.listing_level >= 2) params::print_expanded_params(table, debug_stream());
}

void build_init(analysis& work) {
    formularec& formulas = work.formulas;
    nvector& operators = work.run.operators.initial_values;
    const pad_line progress{work.run.pad(), "Initial Value"};
    formulas.initial_values.resize(work.run.variable_count);
    formulas.analysed_initial_values.resize(work.run.variable_count);
    for (int v = 1; v <= work.run.variable_count; ++v) {
        progress.update_num(v);
        tree_ptr& given = formulas.initial_values[v];
        // The default is written into the formula record itself, so after this step no variable
        // has a null initial value.
        if (!given) given = trees::constant(0);
        work.note_parameters(given);
        treevector& compiled = formulas.analysed_initial_values[v] = treevector{work.compartments};
        for (int c = 1; c <= work.compartments; ++c) {
            // Compartments passed over here keep an empty slot, so that the index remains the
            // compartment number.
            if (!work.is_plain(c)) continue;
            work.enter(c);
            tree_ptr value = work.prepared_without_basis(given);
            // The operators are noted while the tree is still at hand; the next statement moves it
            // away.
            work.note_operators(operators, value);
            compiled[c] = work.shared(std::move(value));
        }
    }
    // The closure waits until the operators of all variables and compartments are in the list.
    fitting::fit_closure(work.run, operators);
}

/// An expression of a request, prepared for the current compartment but not yet shared.
tree_ptr prepare_for_plot(analysis& work, plotrec& request, tree_ref expression) {
    work.note_parameters(expression);
    tree_ptr formula = work.prepared_without_basis(expression);
    work.note_operators(request.fits, formula);
    // The flag gathers over all expressions and compartments of the request: one use of the nodal
    // error anywhere sets it, and nothing here clears it. `build_plot` therefore resets it first.
    request.uses_nodal_error |= treemods::find_op(work.context, formula, opcode::error) != nullptr;
    return formula;
}

void build_plot_expression(analysis& work, plotrec& request, int number) {
    const tree_ptr& expression = request.expressions[number];
    treevector& compiled = request.formulas[number] = treevector{work.compartments};
    request.base_complexity[number].assign(work.compartments, 0);
    for (int c = 1; c <= work.compartments; ++c) {
        // Such a compartment gets the expression as it was given, neither prepared nor shared, and
        // its complexity stays 0.
        if (!work.is_plain(c)) {
            compiled[c] = trees::copy(expression);
            continue;
        }
        work.enter(c);
        tree_ptr formula = prepare_for_plot(work, request, expression);
        dbpl(work, request.number, formula, "PLOT");
        // The count is taken before common subexpressions are shared, so it measures the formula
        // as prepared and not its shortened form.
        request.base_complexity[number][c] = trees::count(formula);
        compiled[c] = work.shared(std::move(formula));
        dbpl(work, request.number, compiled[c], "CSE PLOT", 2);
    }
}

void build_plot(analysis& work, plotrec& request) {
    // The operators and the error flag are gathered by `prepare_for_plot` across the whole
    // request, so they must start empty each time the plot is compiled.
    request.fits.clear();
    request.uses_nodal_error = false;
    request.formulas.resize(request.expressions.size());
    request.base_complexity.resize(request.expressions.size());
    for (int i = 1; i <= request.expressions.size(); ++i) build_plot_expression(work, request, i);

    // Reports and the versus expression are compiled once, for no particular region. Without this
    // call they would be prepared for whichever compartment the loop above entered last.
    work.enter(0);
    const auto compile = [&](const tree_ptr& expression) {
        // A null expression gives a null formula, so a request without a versus expression passes
        // through, and each report keeps its position in the list.
        return expression ? work.shared(prepare_for_plot(work, request, expression)) : nullptr;
    };
    request.report_formulas.clear();
    for (const tree_ptr& report : request.reports) request.report_formulas.push(compile(report));
    request.versus_formula = compile(request.versus);
    fitting::fit_closure(work.run, request.fits);
}

void build_plots(analysis& work) {
    plot_state& plots = *work.run.plots;
    list_heading(work, "PLOTS");
    const pad_line progress{work.run.pad(), "Plot"};
    for (int p = 1; p <= plots.plot_requests.size(); ++p) {
        progress.update_num(p);
        build_plot(work, plots.plot_requests[p]);
        // This must follow `build_plot`, which decides the flag. Plot numbers enter the list in
        // ascending order.
        if (plots.plot_requests[p].uses_nodal_error) plots.error_plots.push(p);
    }
    // The eigenvalue summary is compiled like a plot, but has no number in the request list and is
    // never entered among the error plots.
    if (plots.eigen_summary) build_plot(work, *plots.eigen_summary);
}

}  // namespace

void analyze_eq(pdedat& run) {
    const trace_scope trace{"formulas::analyze_eq"};
    analysis work{run};
    list_legend(work);
    const pad_line progress{run.pad(), "Analyzing Equations"};
    // Clearing comes first because the later steps append to lists that it empties, and
    // `build_equations` reads the compartment places that it fills.
    begin_stage(work);
    // Parameters are expanded before any step that compiles expressions which may refer to them.
    lock_params(work);
    build_fits(work);
    build_equations(work);
    summarize_equations(work);
    build_bcs(work);
    summarize_bcs(work);
    build_scalars(work);
    build_constraints(work);
    build_init(work);
    // Field equations, global equations and constraints all note their operators in the solution
    // list, so its closure can be taken only after the last of them. Initial values and plots keep
    // lists of their own and close them themselves.
    fitting::fit_closure(run, run.operators.solution);
    fitting::notints(run, run.operators.solution);
    build_plots(work);
    if (run.settings.cse) cse_fits(work);
    summarize_fits(work);
    summarize_plots(work);
    // This comes last because parameters are still being noted as used while the plots are
    // compiled.
    list_unused_parameters(work);
}

}  // namespace formulas
