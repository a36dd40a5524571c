#include "domain/kits/bounds.h"

#include <algorithm>
#include <cmath>

namespace {

/// The extent that a flat axis is given, as a fraction of the largest.
constexpr double flat_extent = 0.001;

/// `fuzz` lies within these fractions of the largest extent.
constexpr double least_fuzz = 1e-7;
constexpr double greatest_fuzz = 1e-6;

/// Moves `fuzz` by powers of ten to between `least_fuzz` and `greatest_fuzz` of the largest
/// extent; a `fuzz` not yet set starts at `greatest_fuzz`.
void rescale_fuzz(boundsrec& bounds) {
    const double extent = bounds.gridrange;
    double& fuzz = bounds.fuzz;
    if (extent > 0 && std::isfinite(extent)) {
        if (fuzz <= 0) fuzz = greatest_fuzz;
        while (fuzz < extent * least_fuzz) fuzz *= 10;
        while (fuzz > extent * greatest_fuzz) fuzz /= 10;
    }
    fuzz = std::max(fuzz, bounds.fuzzdist);
}

}  // namespace

void boundsrec::set_merge_distance(double distance) {
    gridlock = mergedist > 0 ? mergedist : distance;
    for (int axis = 1; axis <= 3; ++axis)
        axislock[axis] = axismerge[axis] > 0 ? axismerge[axis] : gridlock;
}

void check_bounds_xy(boundsrec& bounds, double x, double y) {
    dbox plane = bounds.box.xy();
    if (plane.contains({x, y})) return;
    plane.extend({x, y});
    bounds.box.set_xy(plane);
    bounds.range = lift(plane.size(), bounds.range.z);
    bounds.gridrange = std::max(bounds.range.x, bounds.range.y);
    rescale_fuzz(bounds);
    bounds.afuzz = plane_afuzz;
    bounds.set_merge_distance(bounds.fuzz);
}

void check_bounds(boundsrec& bounds, double x, double y, double z) {
    if (bounds.box.contains({x, y, z})) return;
    bounds.box.extend({x, y, z});
    adjust_bounds(bounds);
    rescale_fuzz(bounds);
    bounds.afuzz = space_afuzz;
}

void check_bounds_point(boundsrec& bounds, point3 p) { check_bounds(bounds, p.x, p.y, p.z); }

void check_bounds_box(boundsrec& bounds, const dbox3& other) {
    check_bounds_point(bounds, other.min);
    check_bounds_point(bounds, other.max);
}

void adjust_bounds(boundsrec& bounds) {
    bounds.box.extend(bounds.box.min);  // an axis that holds nothing collapses to a point
    bounds.range = bounds.box.size();
    bounds.gridrange = std::max({bounds.range.x, bounds.range.y, bounds.range.z});
    for (int axis = 1; axis <= 3; ++axis)
        if (bounds.range[axis] == 0) bounds.range[axis] = bounds.gridrange * flat_extent;
    bounds.ref = bounds.box.centre();
}
