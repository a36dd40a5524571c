/*
 * Keeps a cell record and locator of its own on the run's mesh and evaluates formulas there.
 * Position comes first: value and vector_value use the cell and point left by the last move or
 * successful find, and pick the formula by that cell's region.
 */
#include "plot/sampler.h"

#include "domain/plane/domain.h"
#include "expr/treeval.h"
#include "mesh/core/compmesh.h"
#include "solve/pdedat.h"

plot_sampler::plot_sampler(pdedat& run) : cell{run.mesh->basis}, run_{run} {
    context.init(run);
    context.move_to(at, cell);
}

void plot_sampler::move_to(int cell_number, point3 p) {
    // The record is reloaded only when the cell changes, so successive points in one cell cost
    // just a localisation.
    if (cell.cell != cell_number) run_.mesh->load_cell(cell, cell_number);
    at.localize_gc(p);
}

void plot_sampler::move_exactly_to(int cell_number, point3 p) {
    if (cell.cell != cell_number) run_.mesh->load_cell(cell, cell_number);
    at.localize_exact(p);
}

bool plot_sampler::find(point3 p, double tolerance) {
    finder& search = run_.mesh->finder;
    search.build_finder();
    // The point is overwritten even when the search fails, so evaluate nothing here after a false
    // result.
    at.point = p;
    const int found = search.find_cell(at, tolerance);
    if (found > 0) at.localize_exact(p);  // the search has loaded the cell
    return found > 0;
}

double plot_sampler::value(const treevector& by_region) {
    return treeval::eval(context, trees::entry(by_region, cell.region));
}

point3 plot_sampler::vector_value(const treevector& by_region) {
    point3 result;
    treeval::eval_vec(context, result, trees::entry(by_region, cell.region));
    return result;
}

double plot_sampler::constant(tree_ref formula) { return treeval::eval_constant(context, formula); }

double plot_sampler::constant(const treevector& by_region) {
    // Only the formulas of regions that have cells are compiled.
    const regionvec& regions = run_.mesh->domain->regionlist;
    // Regions count from 1. If region 1 is void and region 2 is included, 2 is used; the last
    // region is taken untested.
    int region = 1;
    while (region < regions.size() && (!regions[region].included() || regions[region].isvoid)) {
        ++region;
    }
    return treeval::eval_constant(context, trees::entry(by_region, region), region);
}

point3 plot_sampler::point(tree_ref formula) {
    return treeval::eval_pointval(context, formula, run_.dimension);
}
