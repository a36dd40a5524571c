/*
 * Builds integration rules from fixed tables and picks the size of the rule that suits a cell. A
 * table function yields a weight and the independent coordinates of a point, one fewer than the
 * corners of the simplex; quadrature::init adds the dependent one, so that the coordinates of a
 * point add up to 1. volume_rule and surface_rule turn a cell dimension and a basis order into a
 * point count, which the constructor passes to init. Unknown counts, dimensions and orders end in
 * the same error.
 */
#include "expr/quadrature.h"

#include <tuple>
#include <vector>

#include "baselib/runtime/errors.h"

namespace {

/// A weight and the independent barycentric coordinates of its point.
struct sample {
    // The tables rely on this order of members, weight first. Coordinates that a table leaves out
    // stay 0, as init's subtraction needs: {0.5, 0.2113} on a line has b = c = 0.
    double weight = 0;
    double a = 0, b = 0, c = 0;
};

using samples = std::vector<sample>;

constexpr double third = 1.0 / 3, sixth = 1.0 / 6;

// Being noreturn, it lets the table functions end in a default case without returning a value.
[[noreturn]] void bad_selector() { exec_err("Illegal quadrature selector"); }

samples line_quadrature(int count) {
    switch (count) {
    // The points lie on the unit interval, symmetric about 0.5, and a is the first barycentric
    // coordinate. An n-point Gauss rule is exact to degree 2n - 1, so these two points integrate
    // cubics.
    case 2: return {{0.5, 0.2113248654051871}, {0.5, 0.7886751345948129}};
    case 3:
        return {{0.2777777777777778, 0.11270166537925831},
                {0.4444444444444444, 0.5},
                {0.2777777777777778, 0.8872983346207417}};
    case 5:
        return {{0.11846344252809454, 0.046910077030668004},
                {0.23931433524968324, 0.23076534494715845},
                {0.28444444444444444, 0.5},
                {0.23931433524968324, 0.7692346550528415},
                {0.11846344252809454, 0.953089922969332}};
    case 7:
        return {
            {0.06474248308443485, 0.025446043828620736}, {0.13985269574463832, 0.12923440720030277},
            {0.19091502525255946, 0.2970774243113014},   {0.2089795918367347, 0.5},
            {0.19091502525255946, 0.7029225756886985},   {0.13985269574463832, 0.8707655927996972},
            {0.06474248308443485, 0.9745539561713793}};
    case 9:
        return {{0.040637194180787206, 0.015919880246186954},
                {0.0903240803474287, 0.0819844463366821},
                {0.13030534820146772, 0.1933142836497048},
                {0.15617353852000143, 0.33787328829809554},
                {0.1651196775006299, 0.5},
                {0.15617353852000143, 0.6621267117019045},
                {0.13030534820146772, 0.8066857163502952},
                {0.0903240803474287, 0.9180155536633179},
                {0.040637194180787206, 0.984080119753813}};
    default: bad_selector();
    }
}

samples area_quadrature(int count) {
    switch (count) {
    case 3: return {{third, sixth, sixth}, {third, 2 * third, sixth}, {third, sixth, 2 * third}};
    case 4: {
        // The centre has a negative weight: -27/48 + 3 * 25/48 = 1.
        constexpr double w = 25.0 / 48;
        return {{-27.0 / 48, third, third}, {w, 0.6, 0.2}, {w, 0.2, 0.6}, {w, 0.2, 0.2}};
    }
    case 7: {
        // Two orbits of three points and the centre: 3 wp + 3 wr + 0.225 = 1. The third coordinate
        // is implied, so {wp, p, p} is the point whose last coordinate is q, about 0.797.
        constexpr double wp = 0.12593918054482714, p = 0.10128650732345634, q = 1 - 2 * p;
        constexpr double wr = 0.13239415278850618, r = 0.47014206410511511, t = 1 - 2 * r;
        return {{wp, p, p}, {wp, q, p}, {wp, p, q},           {wr, r, t},
                {wr, r, r}, {wr, t, r}, {0.225, third, third}};
    }
    case 13: {
        constexpr double wp = 0.053347235608838, p = 0.065130102902216, q = 1 - 2 * p;
        constexpr double wr = 0.077113760890257, r = 0.312865496004874, s = 0.048690315425316;
        // r, s and u are all different, so their orbit has six points, one for each ordering. The
        // centre's weight is computed as the remainder, about -0.1496, which keeps the sum at 1.
        constexpr double u = 1 - r - s;
        constexpr double wv = 0.175615257433208, v = 0.260345966079040, z = 1 - 2 * v;
        return {{wp, p, p},
                {wp, q, p},
                {wp, p, q},
                {wr, r, s},
                {wr, u, r},
                {wr, s, u},
                {wr, u, s},
                {wr, r, u},
                {wr, s, r},
                {wv, v, v},
                {wv, z, v},
                {wv, v, z},
                {1 - 3 * wp - 6 * wr - 3 * wv, third, third}};
    }
    default: bad_selector();
    }
}

samples volume_quadrature(int count) {
    switch (count) {
    case 5:
        // The weights add up to -0.8 + 4 * 0.45 = 1. The last point has its implied fourth
        // coordinate equal to 0.5.
        return {{-0.8, 0.25, 0.25, 0.25},
                {0.45, 0.5, sixth, sixth},
                {0.45, sixth, 0.5, sixth},
                {0.45, sixth, sixth, 0.5},
                {0.45, sixth, sixth, sixth}};
    case 15: {
        constexpr double wp = 0.07193708377901863, p = 0.09197107805272303, q = 1 - 3 * p;
        constexpr double wr = 0.06906820722627238, r = 0.3197936278296299, t = 1 - 3 * r;
        // As s + l = 0.5, a point with two coordinates s and two l adds up to 1. There are six
        // such arrangements, and {s, s, l} implies a fourth coordinate l.
        constexpr double ws = 10.0 / 189, s = 0.05635083268962915, l = 0.5 - s;
        return {{16.0 / 135, 0.25, 0.25, 0.25},
                {wp, p, p, p},
                {wp, q, p, p},
                {wp, p, q, p},
                {wp, p, p, q},
                {wr, r, r, r},
                {wr, t, r, r},
                {wr, r, t, r},
                {wr, r, r, t},
                {ws, s, s, l},
                {ws, s, l, s},
                {ws, s, l, l},
                {ws, l, s, s},
                {ws, l, s, l},
                {ws, l, l, s}};
    }
    case 24: {
        // Of the sixth degree: the measure of a cubic tetrahedron, whose Jacobian is of that degree.
        constexpr double wa = 0.0399227502581678704, a = 0.214602871259151684, a1 = 1 - 3 * a;
        constexpr double wb = 0.0100772110553206572, b = 0.0406739585346113397, b1 = 1 - 3 * b;
        constexpr double wc = 0.0553571815436543906, c = 0.322337890142275646, c1 = 1 - 3 * c;
        constexpr double wd = 27.0 / 560, d = 0.0636610018750175299;
        constexpr double e = 0.269672331458315867, g = 1 - 2 * d - e;
        samples rule;
        // Four points for each triple: far takes each of the four places in turn, the last time as
        // the implied coordinate. The weights come to 4 (wa + wb + wc) + 12 wd = 1.
        for (const auto& [w, near, far] : {std::tuple{wa, a, a1}, {wb, b, b1}, {wc, c, c1}}) {
            rule.push_back({w, far, near, near});
            rule.push_back({w, near, far, near});
            rule.push_back({w, near, near, far});
            rule.push_back({w, near, near, near});
        }
        // The twelve arrangements of (d, d, e, g) over the four coordinates, by the three given.
        const double arranged[12][3] = {{d, d, e}, {d, e, d}, {e, d, d}, {d, d, g}, {d, g, d},
                                        {g, d, d}, {d, e, g}, {d, g, e}, {e, d, g}, {e, g, d},
                                        {g, d, e}, {g, e, d}};
        for (const auto& [l1, l2, l3] : arranged) rule.push_back({wd, l1, l2, l3});
        return rule;
    }
    default: bad_selector();
    }
}

/// Point counts, by the dimension of the cell and the order of its basis.
constexpr int volume_counts[3][3] = {{5, 5, 5}, {4, 7, 13}, {5, 15, 15}};
// Rows go by the dimension of the cell, not of the side: the last row holds triangle counts for
// the faces of a tetrahedron, the middle one line counts for the edges of a triangle.
constexpr int surface_counts[3][3] = {{2, 3, 5}, {3, 3, 5}, {4, 7, 7}};

int count_for(const int (&counts)[3][3], int dimension, int order) {
    // Checked before indexing, since the tables have no entries outside 1 to 3. Dimension 2 with
    // order 3 reads counts[1][2], which is 13 points for a volume rule.
    if (dimension < 1 || dimension > 3 || order < 1 || order > 3) bad_selector();
    return counts[dimension - 1][order - 1];
}

}  // namespace

void quadrature::init(int of_dimension, int point_count) {
    // Asking again for the rule already held costs nothing. The comparison relies on dimension and
    // count changing together with the tables below.
    if (dimension == of_dimension && count == point_count) return;
    // The lookup comes before any member changes, so an unknown count is reported while the former
    // rule is still intact.
    const samples rule = of_dimension == 1   ? line_quadrature(point_count)
                         : of_dimension == 2 ? area_quadrature(point_count)
                         : of_dimension == 3 ? volume_quadrature(point_count)
                                             : samples{};
    dimension = of_dimension;
    count = point_count;
    points.assign(count, {});
    weights.assign(count, 0);
    int i = 0;
    for (const auto& [weight, a, b, c] : rule) {
        // Rules are stored from element 1, hence the increment before the first write.
        weights[++i] = weight;
        points[i] = {a, b, c, 0};
        // The dependent coordinate goes right after the independent ones: on a line a = 0.2113
        // gives {0.2113, 0.7887, 0, 0}. This must follow the assignment above, which would
        // overwrite it.
        points[i][dimension] = 1 - a - b - c;
    }
}

quadrature quadrature::volume_rule(int cell_dimension, int order) {
    return {cell_dimension, count_for(volume_counts, cell_dimension, order)};
}

quadrature quadrature::surface_rule(int cell_dimension, int order) {
    // A side has one dimension less than its cell, while the count is still looked up by the cell.
    // For a cell of dimension 1 the rule has dimension 0, and init fills it with zeros.
    return {cell_dimension - 1, count_for(surface_counts, cell_dimension, order)};
}
