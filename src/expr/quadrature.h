// Integration rules over the unit simplex.
#pragma once

#include <array>

#include "baselib/containers/vector1.h"

/// A rule in barycentric coordinates whose weights add up to 1, so that its sum times the measure
/// of a cell is the integral over the cell.
///
/// Lines: Gauss-Legendre of 2, 3, 5, 7, 9 points. Triangles: Dunavant's 3, 4, 7, 13 points (degree
/// 2, 3, 5, 7). Tetrahedra: Keast's 5 and 15 points (degree 3, 5). Some weights are negative.
struct quadrature {
    /// Barycentric coordinates, from element 0; the unused places are 0.
    using point = std::array<double, 4>;

    quadrature() = default;
    quadrature(int of_dimension, int point_count) { init(of_dimension, point_count); }

    /// Fills the rule; an unknown count is an internal error. A dimension other than 1 to 3 gives
    /// points and weights that are all 0.
    void init(int of_dimension, int point_count);

    /// The rules used over a cell and over its sides, by dimension and basis order (1 to 3).
    static quadrature volume_rule(int cell_dimension, int order);
    static quadrature surface_rule(int cell_dimension, int order);

    int count = 0;
    int dimension = 0;
    vector1<point> points;
    dvector weights;
};
