// The geometry of one cell while it is being evaluated.
#pragma once

#include <array>

#include "baselib/numeric/point.h"
#include "mesh/core/basis.h"

/// The derivatives of the map from local to global coordinates at one point. Both tables are
/// indexed by local coordinate, 1 to 4.
struct cell_map {
    /// J[j] = ∂x/∂ξj for the independent coordinates; J[dimension + 1] is minus their sum.
    std::array<point3, 5> J{};
    /// G[j] = grad ξj, which points into the cell from side j.
    std::array<point3, 5> G{};
    /// Positive for a well-oriented cell; |dx/dξ1| for a line.
    double det = 0;
    /// det, det/2 or det/6: the measure that a unit quadrature weight stands for.
    double measure_factor = 0;
};

/// Set up once for a basis by `init`, then filled for each cell by `coremesh::load_cell`.
///
/// Values are interpolated in `basis`, while the cell's shape follows `xbasis`: a straight cell of
/// a quadratic mesh has a linear `xbasis`. The arrays are indexed from 1.
class elements {
public:
    elements() = default;
    explicit elements(basis_id b) { init(b); }

    void init(basis_id b);

    /// Sets `xbasis` and what follows from it. To be called whenever `positions` are rewritten.
    void set_geometry(basis_id b) {
        xbasis = b;
        xnode_count = basis_of(b).nodes;
        curved = basis_of(b).order > 1;
        straight_map_valid_ = false;
    }

    /// The length, area (unsigned) or volume (signed) of the straight simplex on the vertices;
    /// also stored in `measure`.
    double simplex_area();

    /// The global point of a local one.
    point3 interp(const local_coords& local) const;

    /// The constant map of a cell that is not `curved`, computed once per cell.
    const cell_map& straight_map() const {
        if (!straight_map_valid_) compute_straight_map();
        return straight_map_;
    }

    bool curved = false;  ///< `xbasis` has an order above 1
    basis_id basis = basis_id::no_basis;
    basis_id xbasis = basis_id::no_basis;
    basis_id linear_basis = basis_id::no_basis;
    int node_count = 1;   ///< of `basis`
    int xnode_count = 1;  ///< of `xbasis`
    int dimension = 0;
    int region = 0;  ///< the compartment in which parameters are looked up
    int cell = 0;
    local_coords centroid;
    std::array<int, 5> neighbours{};
    std::array<int, max_cell_nodes + 1> nodes{};
    std::array<point3, max_cell_nodes + 1> positions{};
    double measure = 0;

private:
    void compute_straight_map() const;

    mutable cell_map straight_map_;
    mutable bool straight_map_valid_ = false;
};

/// Completes a map whose columns J[1] to J[dimension] are set. A zero determinant leaves G
/// unscaled.
void invert_cell_map(cell_map& map, int dimension);
