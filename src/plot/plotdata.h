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

/// The integral of nodal values over the request's plot mesh. In cylindrical coordinates
/// SURF_INTEGRATE and VOL_INTEGRATE take it over the figure of revolution.
double integrate_plot(const plotrec& request, dvector values);

}  // namespace plot
