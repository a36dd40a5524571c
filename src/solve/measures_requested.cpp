// The measures that a script asks for: RESOLVE and FRONT. Both only raise MEASURE.
#include <algorithm>
#include <cmath>
#include <limits>

#include "baselib/runtime/trace.h"
#include "expr/cellint.h"
#include "expr/formularec.h"
#include "solve/fitting.h"
#include "solve/measures.h"
#include "solve/mesh_cursor.h"

namespace {

/// weight (FIT(f) - f)^2 for a RESOLVE item whose expression in some region is f.
tree_ptr misfit_tree(const fitrec& item, const tree* expression) {
    // The tree owns its children, so the expression and the weight go in as copies while the
    // originals stay with the formulas. The fit itself is named by the item's number.
    tree_ptr difference = trees::join(opcode::subop, trees::new_node(opcode::fitfun, item.index),
                                      trees::copy(expression));
    tree_ptr square = trees::insert(std::move(difference), opcode::square);
    if (!item.second) return square;
    return trees::join(opcode::mulop, std::move(square), trees::copy(item.second));
}

/// Returns the item's largest misfit in a cell, relative to its size over the whole mesh.
double resolve_item(pdedat& run, mesh_cursor& cursor, const fitrec& item) {
    compmesh& mesh = cursor.mesh;
    treevector misfit_by_region;
    dvector misfits(mesh.cell_count());
    double size = 0;
    for_active_cells(run, [&](int c) {
        cursor.integrate_over(c);
        const int region = cursor.region();
        const tree* expression = fitting::find_fit_tree(run.formulas->fits, item.index, region, 0);
        // Each region's misfit tree is built at the first cell met there and serves the later
        // ones. The vector grows first, so that the index exists.
        misfit_by_region.grow_to(region);
        if (!misfit_by_region[region]) misfit_by_region[region] = misfit_tree(item, expression);
        double sum = 0, squares = 0;
        treeval::square_integrate(cursor.ev, sum, squares, expression);
        // The size sums the squares of the bare expression; a weight scales the misfit but not the
        // size. It is complete only after the last cell, hence the second loop.
        size += squares;
        misfits[c] = treeval::vol_integrate(cursor.ev, misfit_by_region[region]);
    });
    // An expression that is zero throughout gives no scale to divide by, and MEASURE stays as it
    // was.
    if (size <= 0) return 0;

    double largest = 0;
    for (int c = 1; c <= mesh.cell_count(); ++c) {
        if (misfits[c] <= 0) continue;
        // A misfit of 0.04 in a cell against a size of 4 gives sqrt(0.01) = 0.1.
        const double relative = std::sqrt(misfits[c] / size);
        mesh.MEASURE[c] = std::max(mesh.MEASURE[c], relative);
        largest = std::max(largest, relative);
    }
    return largest;
}

/// How much the expression changes over the nodes of a cell; 0 unless it changes sign there.
double crossing_span(mesh_cursor& cursor, int cell, const tree* expression) {
    double least = std::numeric_limits<double>::max(), greatest = -least;
    for (int a = 1; a <= cursor.mesh.nodes_per_cell; ++a) {
        cursor.stand_on_node(cursor.mesh.NODIX(cell, a), cell);
        const double value = cursor.eval(expression);
        least = std::min(least, value);
        greatest = std::max(greatest, value);
    }
    // Both signs must occur strictly: node values from -1 to 3 give 4, while values from 0 to 2
    // give 0.
    return least < 0 && greatest > 0 ? greatest - least : 0;
}

}  // namespace

double measures::resolve(pdedat& run, double time) {
    if (run.operators.resolve.empty()) return 0;
    const trace_scope trace{"measures::resolve"};
    const pad_line status{run.pad(), "Resolving"};
    // In a run over modes, the items are judged on the current eigenvector.
    const dvector2& solution = run.mode > 0 ? run.state.eigenvectors[run.mode] : run.state.solution;
    // The misfit trees evaluate FIT, so the fits must match this solution and time before a cell
    // is integrated.
    fitting::validate_fits(run, run.operators.resolve, solution, time);
    mesh_cursor cursor{run, eval_role::assembly, solution, time};
    double largest = 0;
    for (const int number : run.operators.resolve)
        largest = std::max(largest, resolve_item(run, cursor, *run.formulas->fits[number]));
    return largest;
}

double measures::map_fronts(pdedat& run) {
    const trace_scope trace{"measures::map_fronts"};
    const double time = run.time.current_time;
    double sum = 0;
    int crossed = 0;
    for (const int number : run.operators.front) {
        const fitrec& item = *run.formulas->fits[number];
        fitting::validate_fits(run, item.dependencies, run.state.solution, time);
        mesh_cursor cursor{run, eval_role::assembly, run.state.solution, time};
        for_active_cells(run, [&](int c) {
            const double span = crossing_span(
                cursor, c, fitting::find_fit_tree(run.formulas->fits, number, run.mesh->CELLREG[c], 0));
            if (span == 0) return;
            cursor.stand_at_centroid(c);
            // A span of 4 with an xerrlim of 0.001 and a second argument of 2 adds 0.002; in
            // quadrature, a MEASURE of 0.0015 then becomes 0.0025.
            const double added = span * run.error_limits.xerrlim / cursor.eval(item.second);
            run.mesh->MEASURE[c] = std::hypot(run.mesh->MEASURE[c], added);
            sum += added * added;
            ++crossed;
        });
    }
    // A cell that two fronts cross counts twice in this mean. Without a crossing the result is 0,
    // not 0/0.
    return crossed > 0 ? std::sqrt(sum / crossed) : 0;
}
