// Coordinate systems: their names, derivative operators and scale terms.
#pragma once

#include <array>
#include <functional>
#include <numbers>
#include <string>

#include "expr/tree.h"

enum class metric_kind { none = 0, cartesian, cylindrical, spherical };

enum class metric_code {
    none = 0,
    cartesian1,
    cartesian2,
    cartesian3,
    cylinder1,
    xcylinder,  ///< two dimensions, the axis along the first coordinate
    ycylinder,  ///< two dimensions, the axis along the second
    cylinder3,
    sphere1,
    sphere2,
    sphere3,
    special1,
    special2,
    special3
};

/// The problem's coordinate system. With scale factors h, divergence weights w and volume factor
/// J, grad(u)_k = (du/dx_k) / h_k and div(v) = sum_k d(w_k v_k)/dx_k / J.
struct metricrec {
    bool coordinates_defined = false;
    bool time_defined = false;
    int dimension = 0;
    metric_kind kind = metric_kind::none;
    metric_code code = metric_code::none;
    int axis = 0;  ///< cylinders: the coordinate (1 or 2) along the axis
    double circumference_factor = 2 * std::numbers::pi;
    std::array<tree_ptr, 8> terms;  ///< built by `metrics::coords`

    bool is_cartesian() const { return kind == metric_kind::cartesian; }
    const tree* scale_factor(int k) const { return terms[k - 1].get(); }
    const tree* divergence_weight(int k) const { return terms[k + 2].get(); }
    /// Weights natural boundary conditions.
    const tree* boundary_factor() const { return terms[3].get(); }
    /// J, which weights the equations.
    const tree* volume_factor() const { return terms[6].get(); }
    /// Weights the script's integrals: J, times the circumference factor in the plane cylinders.
    const tree* integral_factor() const { return terms[7].get(); }
};

/// Where the names of a coordinate system are entered: the reader's identifier table.
struct coordinate_registry {
    /// A coordinate with its key: 1 to 3 for space, 4 for time.
    std::function<void(const std::string& name, int key)> new_coord;
    /// A `deriv` operator of one argument; the second tag is 0 for a first derivative.
    std::function<void(const std::string& name, int tag1, int tag2)> newop;
};

namespace metrics {

/// Sets up the system a keyword names, in the given dimension (2 when not above 0) unless the
/// keyword fixes one, and the four default names. Returns the dimension, 0 for an unknown keyword.
int get_metric(metricrec& metric, const std::string& keyword, int dimension, bstringvector& names);

/// Registers the space coordinates and all derivative operators, and builds the metric terms. A
/// record not yet set up becomes two-dimensional Cartesian.
void coords(metricrec& metric, const coordinate_registry& registry, bstringvector& names);

/// Registers the time coordinate, once.
void timecoord(metricrec& metric, const coordinate_registry& registry, const bstringvector& names);

/// The prefix followed by the names of the directions: ("D", {1, 2}) is "DXY".
std::string dlabel(const std::string& prefix, const deriv_tags& tags, const bstringvector& names);

}  // namespace metrics
