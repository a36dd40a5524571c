// The listing of the equation analysis, and the summaries of the sizes of its formulas.
#include <string>

#include "baselib/runtime/debug.h"
#include "baselib/text/bstring.h"
#include "expr/analysis.h"
#include "expr/treeprint.h"
#include "plot/plot_state.h"
#include "solve/fitrec.h"

namespace formulas {
namespace {

// An estimate: the node count times a fixed size per node, so a tree of 10 nodes is listed at 10
// times `listed_node_size`.
int memory(tree_ref root) { return trees::listed_node_size * trees::count(root); }

// Prints two rows and two more for each variable, so 8 rows in a problem of 3 variables. The
// columns must stay in line with the heading that `summarize_equations` prints.
void summarize_equation(const analysis& work, int e, int c) {
    const eqnrec& record = work.formulas.equations[e];
    // The base figure was recorded with the equation, while the next two are counted now from the
    // stored tree; the difference between base and CSE shows what sharing saved.
    const auto row = [&](const std::string& function, int base, tree_ref stored) {
        debug_print("%6d %10d %26s %10d %12d %12d\n", e, c, function.c_str(), base,
                    trees::count(stored), memory(stored));
    };
    row("Source", record.source_complexity[c], record.source[c]);
    row("Galerkin", record.galerkin_complexity[c], record.galerkin[c]);
    for (int v = 1; v <= work.run.variable_count; ++v)
        row(strformat("Var %2d      Jacobian", v), record.volume_jacobian_complexity[c][v],
            record.volume_jacobian[c][v]);
    row("Surf Galerkin", record.surface_galerkin_complexity[c], record.surface_galerkin[c]);
    for (int v = 1; v <= work.run.variable_count; ++v)
        row(strformat("Var %2d Surf Jacobian", v), record.surface_jacobian_complexity[c][v],
            record.surface_jacobian[c][v]);
}

}  // namespace

void list_legend(const analysis& work) {
    if (work.listing_level < 1) return;
    debug_print("ENCRYPTED=%d\n", work.run.coded_script);
    // The text is itself the format string, so a percent sign added to it must be doubled. In the
    // example the right operand stands above the left one, as it does when a tree is turned on its
    // side.
    debug_print(
        "\n----------- EQUATION ANALYSIS ---------------\n"
        "Equations in the following listings are presented as computation trees turned sideways.\n"
        "Columns represent levels of the tree, and are delimited by '|'\n"
        "In this representation, the expression a+b*c appears as:\n"
        "|   + |   * |   C\n"
        "            |   B\n"
        "      |   A\n"
        "Derivatives are represented by appending a dot and the differentiated coordinate.\n"
        "The operator <V> represents volume integration weighted by basis function.\n"
        "A dotted volume integral represents volume integration weighted by the indicated\n"
        "derivative of the basis function.\n"
        "The operator <S>.c represents surface integration weighted by the indicated\n"
        "direction cosine.\n"
        "Vector components are listed top to bottom as Z,Y,X, so that turning\n"
        "the tree sideways produces X,Y,Z left to right.\n\n\n");
}

void list_heading(const analysis& work, const char* title) {
    constexpr const char* rule = "========================================================";
    // The title goes in as an argument and not as part of the format, so it may hold percent
    // signs.
    if (work.listing_level >= 1) debug_print("\n%s\n     %s\n%s\n", rule, title, rule);
}

void list_equation_heading(const analysis& work, int equation) {
    if (work.listing_level < 1) return;
    debug_print(
        "\n===============================\n     EQUATION %d  "
        "%s\n===============================\n",
        equation, work.run.variables[equation].name.c_str());
}

// The region shown is the compartment last entered, so the caller must have called `enter` for the
// tree's own compartment. Compartment 2, label `Jac`, equation 1 and variable 3 give the caption
// `REGION 2 Jac[1][3]`; a variable of 0 leaves out the last index.
void dbeqn(const analysis& work, int equation, int variable, tree_ref root, const char* label,
           int level) {
    // A call with level 2 at listing level 1 ends here, before a caption is built.
    if (work.listing_level < level) return;
    std::string caption =
        strformat("\nREGION %d %s[%d]", work.context.compartment, label, equation);
    if (variable >= 1) caption += strformat("[%d]", variable);
    trees::print_tree(root, debug_stream(), caption);
}

// Unlike `dbeqn`, this writes the numbers to the stream itself and leaves only the label to
// `print_tree`, so the two calls must write to the same debug stream to stay together.
void dbbc(const analysis& work, int condition, int variable, tree_ref root, const char* label,
          int level) {
    if (work.listing_level < level) return;
    debug_print("\nBC %d  REGION %d ", condition, work.context.compartment);
    if (variable >= 1) debug_print(" VARIABLE %d ", variable);
    trees::print_tree(root, debug_stream(), label);
}

// Takes no level, so these trees are listed from level 1 on. The region and the variable are named
// only when they are 1 or more, which lets a quantity that belongs to no single compartment be
// listed without a region.
void dbscal(const analysis& work, int equation, int variable, tree_ref root, const char* label) {
    if (work.listing_level < 1) return;
    debug_print("\nGLOBAL %d", equation);
    if (work.context.compartment >= 1) debug_print("  REGION %d", work.context.compartment);
    if (variable >= 1) debug_print("  VARIABLE %d", variable);
    debug_print("\n");
    trees::print_tree(root, debug_stream(), label);
}

// The region is again the one in `context`, and the heading is printed even when the tree behind
// it is small or constant.
void dbpl(const analysis& work, int plot, tree_ref root, const char* label, int level) {
    if (work.listing_level < level) return;
    debug_print("\nPLOT FUN %d  REGION %d\n", plot, work.context.compartment);
    trees::print_tree(root, debug_stream(), label);
}

// The summaries do not look at `listing_level`, so the caller decides whether they are printed.
void summarize_equations(const analysis& work) {
    debug_print(
        "\nSUMMARIZE EQUATIONS\n\n"
        "                                                    BASE         CSE\n"
        " EQUATION  COMPARTMENT              FUNCTION     COMPLEXITY  COMPLEXITY    MEMORY\n"
        "----------------------------------------------------------------------------------\n");
    const eqnvector& equations = work.formulas.equations;
    // Void and excluded compartments are passed over, as no equations are solved there.
    for (int e = 1; e <= equations.size(); ++e)
        for (int c = 1; c <= work.compartments; ++c)
            if (work.has_equations(c)) summarize_equation(work, e, c);
    // A second pass, so that the table above stays in one piece. The dependencies are kept by
    // equation and not by compartment, hence one list for each equation.
    for (int e = 1; e <= equations.size(); ++e) {
        debug_print("\nEQUATION %d PARAMETER DEPENDENCIES:\n", e);
        params::print_names(work.formulas.parameters, debug_stream(), equations[e].parameters_used);
    }
}

void summarize_bcs(const analysis& work) {
    debug_print(
        "\nSUMMARIZE BOUNDARY CONDITIONS\n\n"
        "    BC     COMPARTMENT              FUNCTION     COMPLEXITY    MEMORY\n"
        "----------------------------------------------------------------------\n");
    const auto& records = work.formulas.boundary_conditions.records;
    for (int b = 1; b <= records.size(); ++b)
        for (int j = 1; j <= records[b].regions.size(); ++j) {
            // Without a Galerkin tree the whole entry is skipped, its Jacobians included, so a
            // missing tree gives no rows of zeros.
            if (!records[b].galerkin[j]) continue;
            const auto row = [&](const std::string& function, tree_ref stored) {
                debug_print("%6d %10d %26s %10d %10d\n", b, j, function.c_str(),
                            trees::count(stored), memory(stored));
            };
            row("Surf Galerkin", records[b].galerkin[j]);
            for (int v = 1; v <= work.run.variable_count; ++v)
                row(strformat("Var %2d Surf Jacobian", v), records[b].jacobian[j][v]);
        }
}

void summarize_fits(const analysis& work) {
    // With no fits not even the heading is printed.
    if (work.formulas.fits.empty()) return;
    debug_print(
        "\n--------------------------------\nSUMMARIZE FITS AND "
        "INTEGRALS\n---------------------------------\n"
        "                                  REGION/       BASE        CSE\n"
        "    FIT         KIND            COMPARTMENT  COMPLEXITY  COMPLEXITY    MEMORY\n"
        "------------------------------------------------------------------------------\n");
    // The figures belong to the fit as a whole and repeat on each of its rows: a fit with trees in
    // compartments 1 and 3 gives two rows that differ only in the compartment. Adding up the
    // memory column would therefore count such a fit twice.
    for (const auto& fit : work.formulas.fits)
        for (int c = 1; c <= fit->region_trees.size(); ++c)
            if (fit->region_trees[c])
                debug_print("%6d %20s %10d %14d %10d %12d\n", fit->index,
                            info_of(static_cast<opcode>(fit->kind)).display_name, c,
                            fit->complexity, fit->cse_complexity,
                            trees::listed_node_size * fit->cse_complexity);
}

// One row for each plot, argument and included compartment, so 2 arguments over 3 compartments
// give 6 rows. The test is `is_plain` and not `has_equations`, so void compartments are listed
// here though the equation summary leaves them out.
void summarize_plots(const analysis& work) {
    debug_print(
        "\nSUMMARIZE PLOT EQUATIONS\n\n"
        "                                     BASE        CSE\n"
        "   PLOT    ARGUMENT COMPARTMENT  COMPLEXITY  COMPLEXITY    MEMORY\n"
        "------------------------------------------------------------------\n");
    for (const plotrec& request : work.run.plots->plot_requests)
        for (int a = 1; a <= request.formulas.size(); ++a)
            for (int c = 1; c <= work.compartments; ++c)
                if (work.is_plain(c))
                    debug_print("%6d %10d %10d %10d %10d %12d\n", request.number, a, c,
                                request.base_complexity[a][c], trees::count(request.formulas[a][c]),
                                memory(request.formulas[a][c]));
}

// Relies on the `used` set that `note_parameters` passes on to be filled, so it belongs after the
// steps that note parameters; called sooner, it would list parameters that a later step uses.
void list_unused_parameters(const analysis& work) {
    const paramtable& table = work.formulas.parameters;
    nvector unused;
    // Numbers are pushed in rising order, so the names come out in the order of the table.
    for (int number = 1; number <= table.size(); ++number)
        if (!table.used.contains(number)) unused.push(number);
    // Printed even when `unused` is empty, so the heading alone means that no definition went
    // unused.
    debug_print("\n==UNUSED== PARAMETER DEFINITIONS:\n");
    params::print_names(table, debug_stream(), unused);
    debug_print("\n");
}

}  // namespace formulas
