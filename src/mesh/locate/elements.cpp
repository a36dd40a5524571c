/*
 * Fills in the geometry of one cell from its vertex positions: its measure, its global points and
 * the map between local and global coordinates. `init` fixes what depends on the basis, then
 * positions are loaded and `set_geometry` discards the cached map. The straight map is worked out
 * at the first request after that and kept until the next reset.
 */
#include "mesh/locate/elements.h"

#include <cmath>

#include "baselib/runtime/errors.h"
#include "mesh/core/basisfun.h"

namespace {

double reciprocal_or_one(double det) { return det == 0 ? 1 : 1 / det; }

}  // namespace

void invert_cell_map(cell_map& map, int dimension) {
    auto& [J, G, det, measure_factor] = map;
    switch (dimension) {
    case 1:
        // The local coordinates sum to 1, so the last column is minus the others.
        J[2] = -J[1];
        det = measure_factor = std::abs(J[1].x);
        // The gradient keeps the sign that `det` drops: J[1].x = -2 gives det 2 and G[1].x = -0.5.
        G[1] = {reciprocal_or_one(J[1].x), 0, 0};
        G[2] = -G[1];
        G[3] = G[4] = {};
        return;
    case 2: {
        J[3] = -J[1] - J[2];
        det = cross(J[1].xy(), J[2].xy());
        measure_factor = det / 2;
        const double r = reciprocal_or_one(det);
        G[1] = {J[2].y * r, -J[2].x * r, 0};
        G[2] = {-J[1].y * r, J[1].x * r, 0};
        G[3] = {(J[1].y - J[2].y) * r, (J[2].x - J[1].x) * r, 0};
        G[4] = {};
        return;
    }
    case 3: {
        // The columns start from vertex 4, so those of a well-oriented cell are left-handed.
        J[4] = -(J[1] + J[2] + J[3]);
        const point3 cofactors = cross(J[3], J[2]);
        det = dot(J[1], cofactors);
        measure_factor = det * (1.0 / 6);
        const double r = std::abs(reciprocal_or_one(det));
        G[1] = cofactors * r;
        G[2] = cross(J[1], J[3]) * r;
        G[3] = cross(J[2], J[1]) * r;
        G[4] = -(G[1] + G[2] + G[3]);
        return;
    }
    default: exec_err("ILLEGAL JACOBIAN");
    }
}

void elements::init(basis_id b) {
    const basis_info& info = basis_of(b);
    basis = b;
    linear_basis = info.linear;
    node_count = info.nodes;
    dimension = info.dimension;
    centroid = reference_centroid(dimension);
    // The shape starts out with the basis of the values; a straight cell of a quadratic mesh needs
    // a later call with the linear one.
    set_geometry(b);
}

double elements::simplex_area() {
    const point3 a = positions[2] - positions[1];
    const point3 b = positions[3] - positions[1];
    switch (dimension) {
    case 1: return measure = norm(a);
    case 2: return measure = norm(cross(a, b)) / 2;
    // Vertices (0,0,0), (1,0,0), (0,1,0), (0,0,1) give +1/6; swapping two of them gives -1/6.
    case 3: return measure = dot(cross(a, b), positions[4] - positions[1]) / 6;
    default: return measure = 0;
    }
}

point3 elements::interp(const local_coords& local) const {
    point3 p;
    // At order 1 the local coordinates are themselves the vertex weights.
    if (basis_of(xbasis).order == 1) {
        for (int k = 1; k <= xnode_count; ++k) p += local[k] * positions[k];
        return p;
    }
    // Kept between calls to reuse its storage, one per thread.
    static thread_local dvector values;
    basisfun::basis(local, values, xbasis);
    for (int k = 1; k <= xnode_count; ++k) p += values[k] * positions[k];
    return p;
}

void elements::compute_straight_map() const {
    for (int j = 1; j <= dimension; ++j)
        straight_map_.J[j] = positions[j] - positions[dimension + 1];
    invert_cell_map(straight_map_, dimension);
    straight_map_valid_ = true;
}
