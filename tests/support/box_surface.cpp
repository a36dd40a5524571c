/*
 * Covers the six sides of a box with a lattice of n × n rectangles and cuts each into two
 * triangles. Corners are looked up by integer lattice index, so sides that meet at an edge share
 * nodes and the surface is closed. With n = 2 that makes 26 nodes and 48 triangles.
 */
#include "support/box_surface.h"

#include <array>
#include <map>
#include <utility>

#include "mesh/core/compmesh.h"

std::unique_ptr<compmesh> box_surface(pdedat& run, point3 low, point3 high, int n, double size) {
    auto mesh = std::make_unique<compmesh>(&run, basis_id::tri3, true, false);
    mesh->coord_dimension = 3;
    std::map<std::array<int, 3>, int> nodes;
    const auto node = [&](std::array<int, 3> at) {
        // The 0 only holds the place until the new node's number is stored; later lookups of the
        // same index return that number.
        auto [place, fresh] = nodes.try_emplace(at, 0);
        if (fresh) {
            const point3 p{low.x + (high.x - low.x) * at[0] / n,
                           low.y + (high.y - low.y) * at[1] / n,
                           low.z + (high.z - low.z) * at[2] / n};
            place->second = mesh->new_node(p);
            mesh->set_node_kind(place->second, node_kind::face, 1);
            mesh->SCALE[place->second] = size;
        }
        return place->second;
    };
    for (int axis = 0; axis < 3; ++axis)
        for (const int side : {0, n})
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) {
                    const auto corner = [&](int di, int dj) {
                        std::array<int, 3> at{};
                        at[axis] = side;
                        // Taking the other two axes in cyclic order makes a, b, c turn about the
                        // positive axis, which points inwards on the low side, provided low lies
                        // below high.
                        at[(axis + 1) % 3] = i + di;
                        at[(axis + 2) % 3] = j + dj;
                        return node(at);
                    };
                    // Seen from inside, (i, j) turns clockwise on the far side of each axis.
                    int a = corner(0, 0), b = corner(1, 0), c = corner(1, 1), d = corner(0, 1);
                    if (side == n) std::swap(b, d);
                    mesh->new_cell({a, b, c}, 1);
                    mesh->new_cell({a, c, d}, 1);
                }
    return mesh;
}
