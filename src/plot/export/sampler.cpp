/*
 * Evaluates a request's formulas at places given one at a time, and builds evenly spaced sample
 * points. Each place call moves the shared field state, and value and values read it wherever it
 * was left, so a place must be given first. The constant test goes by region instead of by place.
 */
#include "plot/export/sampler.h"

#include <algorithm>
#include <optional>

#include "domain/plane/domain.h"
#include "expr/treeclas.h"
#include "expr/treecontext.h"
#include "expr/treeval.h"
#include "mesh/core/compmesh.h"
#include "plot/plotbase.h"
#include "plot/plotrec.h"
#include "solve/pdedat.h"

namespace exporter {

sampler::sampler(const plotrec& request) : request_{request}, field_{*request.run} {}

// Runs after the move in each place method, so that on a cut plane the plane's normal replaces
// whatever the locator held.
void sampler::arrive() {
    if (request_.base().cutplane) field_.at.set_normal(request_.base().cutnormal.normal);
}

void sampler::place_on_node(int node, int cell) {
    request_.run->mesh->localize_node(field_.at, node, cell);
    arrive();
}

void sampler::place_in_cell(int cell, point3 p) {
    field_.move_to(cell, p);
    arrive();
}

bool sampler::place_anywhere(point3 p, double tolerance) {
    const bool inside = field_.find(p, tolerance);
    arrive();
    return inside;
}

double sampler::value(int expression) { return field_.value(request_.formulas[expression]); }

std::vector<double> sampler::values() {
    std::vector<double> all;
    for (int k = 1; k <= request_.expressions.size(); ++k) all.push_back(value(k));
    return all;
}

std::optional<double> sampler::constant_value(int expression) {
    std::optional<double> common;
    const treevector& by_region = request_.formulas[expression];
    for (int region = 1; region <= by_region.size(); ++region) {
        tree* formula = by_region[region].get();
        // Regions with no formula or not included have no say; if that leaves none, the result is
        // empty.
        if (!formula || !request_.run->mesh->domain->regionlist[region].included()) continue;
        const treecontext context{*request_.run, region};
        if (treeclas::classify_rhs(context, formula) != rhs_class::constex) return std::nullopt;
        const double here = treeval::eval_constant(field_.context, formula, region);
        // The comparison is exact: regions giving 2 and 2 yield 2, while 2 and 3 yield nothing.
        if (common && *common != here) return std::nullopt;
        common = here;
    }
    return common;
}

sample_grid::sample_grid(const plotrec& request, int dimension, const std::array<int, 3>& counts) {
    const plotbase& base = request.base();
    const dbox3 box =
        base.extent.size().x > 0 ? base.extent : request.run->mesh->domain->bounds.box;
    for (int axis = 1; axis <= 3; ++axis) {
        dvector& points = axes[axis - 1];
        int count = counts[axis - 1] > 0 ? counts[axis - 1] : base.points[axis - 1];
        if (count <= 0) count = axes[0].size();
        // Two points at least keep the divisor below from being zero. A box from 0 to 10 with a
        // count of 5 has step 2.5 and points 0, 2.5, 5, 7.5 and 10.
        points.resize(axis <= dimension ? std::max(count, 2) : 1);
        if (axis > dimension) continue;
        const double step = box.size()[axis] / (points.size() - 1);
        for (int i = 1; i <= points.size(); ++i) points[i] = box.min[axis] + (i - 1) * step;
    }
}

}  // namespace exporter
