// The values of a request's expressions at the nodes of a valid plot mesh, and their integrals.
//
// Each node is evaluated once, inside the parent of the first plot cell that holds it. A formula
// list has one tree per region. The builders widen the data extremes of `range`.
#pragma once

#include "plot/plotbase.h"
#include "plot/plotrange.h"

struct plotrec;

namespace plot {

/// A scalar over an area. Each node is evaluated a little way into its cell.
dvector build_contour_data(const plotbase& base, const treevector& formulas, plotrange& range);

/// The two components of a vector in the plane of the picture; `range` takes their magnitude.
dpointvector build_vector_data(const plotbase& base, const treevector& formulas, plotrange& range);

/// One curve per expression along a path, whose tangent and normal the formulas may use.
dvector2 build_line_data(const plotbase& base, const treevector2& formulas, plotrange& range);

/// For GRID(x): makes the formula's values the abscissae of the nodes, and returns their numbers.
dvector build_grid_data(plotbase& base, const treevector& formulas, plotrange& range);

/// The integral of each curve along the request's path, measured between the nodes' places in
/// space. In cylindrical coordinates SURF_INTEGRATE takes it over the surface of revolution.
dvector integrate_1dplot(const plotrec& request, const dvector2& curves);

/// The integral of nodal values over the request's plane plot mesh, a section or a surface, over
/// its true area in space. In cylindrical coordinates VOL_INTEGRATE takes it over the solid of
/// revolution, with the radius where the node is drawn.
double integrate_2dplot(const plotrec& request, const dvector& values);

}  // namespace plot
