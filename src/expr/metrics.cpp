/*
 * Turns a coordinate system keyword into a code, a dimension and default names, then registers the
 * coordinates with their derivative operators and builds the eight scale terms. get_metric fills
 * the metricrec from a keyword table, coords turns its code and the names into terms and
 * operators, and timecoord adds time. The record carries the state between these calls: coords
 * clears time_defined, so timecoord has to follow it for time to be registered again. Axis numbers
 * run from 1 and index the names directly.
 */
#include "expr/metrics.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "baselib/runtime/errors.h"
#include "expr/treebuild.h"

namespace {

struct system_keyword {
    std::string_view keyword;
    metric_kind kind;   ///< `none` for a metric of the user's
    int dimension = 0;  ///< 0: as given
    int axis = 0;
};

constexpr system_keyword keywords[] = {
    {"CARTESIAN", metric_kind::cartesian},
    {"CARTESIAN1", metric_kind::cartesian, 1},
    {"CARTESIAN2", metric_kind::cartesian, 2},
    {"CARTESIAN3", metric_kind::cartesian, 3},
    {"CYLINDER", metric_kind::cylindrical, 0, 1},
    {"CYLINDER1", metric_kind::cylindrical, 1, 1},
    {"CYLINDER2", metric_kind::cylindrical, 2, 1},
    {"CYLINDER3", metric_kind::cylindrical, 3, 1},
    {"XCYLINDER", metric_kind::cylindrical, 0, 1},
    {"XCYLINDER2", metric_kind::cylindrical, 2, 1},
    {"XCYLINDER3", metric_kind::cylindrical, 3, 1},
    {"YCYLINDER", metric_kind::cylindrical, 0, 2},
    {"YCYLINDER2", metric_kind::cylindrical, 2, 2},
    {"YCYLINDER3", metric_kind::cylindrical, 3, 2},
    {"SPHERE", metric_kind::spherical},
    {"SPHERE1", metric_kind::spherical, 1},
    {"SPHERE2", metric_kind::spherical, 2},
    {"SPHERE3", metric_kind::spherical, 3},
    {"SPECIAL", metric_kind::none},
};

// Counts up from the one-dimensional code, which works only for families whose three codes stand
// in a row in metric_code: cartesian1 with dimension 3 gives 1 + 3 - 1 = 3, which is cartesian3.
// The cylinders have two plane codes between cylinder1 and cylinder3, so they choose theirs case
// by case.
metric_code in_dimension(metric_code one_dimensional, int dimension) {
    return static_cast<metric_code>(static_cast<int>(one_dimensional) + dimension - 1);
}

void cartesian_names(metricrec& metric, bstringvector& names) {
    metric.code = in_dimension(metric_code::cartesian1, metric.dimension);
    names = {"X", "Y", "Z", "T"};
}

// In two dimensions the axis sets the order of the names: with axis 1, Z comes first and the
// radius second; otherwise the radius comes first. metric_terms relies on this order, since it
// reads the radius from coordinate 2 for xcylinder and from coordinate 1 for the other codes.
void cylinder_names(metricrec& metric, bstringvector& names) {
    if (metric.dimension != 2) {
        metric.code = metric.dimension == 1 ? metric_code::cylinder1 : metric_code::cylinder3;
        names = {"R", "PHI", "Z", "T"};
    } else if (metric.axis == 1) {
        metric.code = metric_code::xcylinder;
        names = {"Z", "R", "PHI", "T"};
    } else {
        metric.code = metric_code::ycylinder;
        names = {"R", "Z", "PHI", "T"};
    }
}

void sphere_names(metricrec& metric, bstringvector& names) {
    metric.code = in_dimension(metric_code::sphere1, metric.dimension);
    names = {"R", "THETA", "PHI", "T"};
}

/// The terms h1, h2, h3, w1, w2, w3, J and the factor of integrals. Always wk = J / hk.
std::array<tree_ptr, 8> metric_terms(const metricrec& metric, const bstringvector& names) {
    using treebuild::times;
    const auto coordinate = [&](int axis) {
        tree_ptr leaf = trees::coord_node(axis);
        leaf->name = names[axis];
        return leaf;
    };
    const auto one = [] { return trees::constant(1); };
    const auto r = [&] { return coordinate(metric.code == metric_code::xcylinder ? 2 : 1); };
    const auto r2 = [&] { return trees::insert(r(), opcode::square); };
    const auto sine = [&] { return trees::insert(coordinate(2), opcode::sinop); };
    const auto r_sine = [&] { return times(r(), sine()); };
    const auto r2_sine = [&] { return times(r2(), sine()); };

    // The rule wk = J / hk can be checked row by row. For sphere3, h is 1, r, r sin(theta) and J
    // is r^2 sin(theta), so w is r^2 sin(theta), r sin(theta), r.
    switch (metric.code) {
    case metric_code::cartesian1:
    case metric_code::cartesian2:
    case metric_code::cartesian3: return {one(), one(), one(), one(), one(), one(), one(), one()};
    case metric_code::cylinder1:
    case metric_code::cylinder3: return {one(), r(), one(), r(), one(), r(), r(), r()};
    case metric_code::xcylinder:
    case metric_code::ycylinder:
        return {one(), one(), r(), r(), r(), one(), r(), times(metric.circumference_factor, r())};
    case metric_code::sphere1: return {one(), r2(), one(), r2(), one(), r2(), r2(), r2()};
    case metric_code::sphere2:
    case metric_code::sphere3:
        return {one(), r(), r_sine(), r2_sine(), r_sine(), r(), r2_sine(), r2_sine()};
    default: exec_err("USER METRIC UNIMPLEMENTED");
    }
}

void register_derivative(const coordinate_registry& registry, const bstringvector& names,
                         std::uint8_t first, std::uint8_t second = 0) {
    registry.newop(metrics::dlabel("D", {first, second, 0}, names), first, second);
}

}  // namespace

namespace metrics {

int get_metric(metricrec& metric, const std::string& keyword, int dimension, bstringvector& names) {
    names.resize(4);
    const auto* system = std::ranges::find(keywords, keyword, &system_keyword::keyword);
    // A failed lookup has already resized the names to four, but it leaves the code, kind and axis
    // as they were. Only the zero dimension marks the failure.
    if (system == std::end(keywords) || dimension > 3) return metric.dimension = 0;

    // A dimension fixed by the keyword wins, then a positive request, then 2: SPHERE1 asked for in
    // 3 gives 1, and SPHERE asked for in 0 gives 2.
    metric.dimension = system->dimension ? system->dimension : dimension > 0 ? dimension : 2;
    metric.axis = system->axis;
    // SPECIAL keeps the previous kind, and its case below sets no names either.
    if (system->kind != metric_kind::none) metric.kind = system->kind;
    switch (system->kind) {
    case metric_kind::cartesian: cartesian_names(metric, names); break;
    case metric_kind::cylindrical: cylinder_names(metric, names); break;
    case metric_kind::spherical: sphere_names(metric, names); break;
    case metric_kind::none:
        metric.code = in_dimension(metric_code::special1, metric.dimension);
        break;
    }
    return metric.dimension;
}

void coords(metricrec& metric, const coordinate_registry& registry, bstringvector& names) {
    if (metric.code == metric_code::none) get_metric(metric, "CARTESIAN", 2, names);
    metric.terms = metric_terms(metric, names);
    // For X and Y this registers X, DX, DXX, then Y, DY, DYY, DXY, DYX. Both orders of a mixed
    // derivative get an operator, so either spelling can be found.
    for (int axis = 1; axis <= metric.dimension; ++axis) {
        registry.new_coord(names[axis], axis);
        register_derivative(registry, names, axis);
        register_derivative(registry, names, axis, axis);
        for (int earlier = 1; earlier < axis; ++earlier) {
            register_derivative(registry, names, earlier, axis);
            register_derivative(registry, names, axis, earlier);
        }
    }
    register_derivative(registry, names, tag_t);
    metric.time_defined = false;
    metric.coordinates_defined = true;
}

void timecoord(metricrec& metric, const coordinate_registry& registry, const bstringvector& names) {
    if (metric.time_defined) return;
    registry.new_coord(names[tag_t], tag_t);
    // Under the default name, the DT that coords registers is enough; another name gets its
    // operator here.
    if (names[tag_t] != "T") register_derivative(registry, names, tag_t);
    metric.time_defined = true;
}

std::string dlabel(const std::string& prefix, const deriv_tags& tags, const bstringvector& names) {
    std::string label = prefix;
    for (const int tag : tags) {
        // A zero tag ends the list, so {1, 0, 0} gives "DX" and the unused places add nothing.
        if (tag == 0) break;
        label += names[tag];
    }
    return label;
}

}  // namespace metrics
