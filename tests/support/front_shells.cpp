#include "support/front_shells.h"

#include <array>
#include <map>
#include <utility>

#include "mesh/core/compmesh.h"

std::unique_ptr<compmesh> cube_surface(pdedat& run, int n, double squash) {
    auto mesh = std::make_unique<compmesh>(&run, basis_id::tri3, true, false);
    mesh->coord_dimension = 3;
    std::map<std::array<int, 3>, int> nodes;
    const auto node = [&](std::array<int, 3> at) {
        auto [place, fresh] = nodes.try_emplace(at, 0);
        if (fresh) {
            const point3 p{at[0] / double(n), at[1] / double(n), squash * at[2] / n};
            place->second = mesh->new_node(p);
            mesh->set_node_kind(place->second, node_kind::face, 1);
            mesh->SCALE[place->second] = 1.0 / n;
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

std::unique_ptr<compmesh> octahedron_surface(pdedat& run, const std::array<point3, 6>& corners,
                                             const std::array<double, 6>& sizes) {
    auto surface = std::make_unique<compmesh>(&run, basis_id::tri3, true, false);
    surface->coord_dimension = 3;
    for (int k = 0; k < 6; ++k) {
        const int node = surface->new_node(corners[k]);
        surface->set_node_kind(node, node_kind::face, 1);
        surface->SCALE[node] = sizes[k];
    }
    for (const int x : {1, 2})
        for (const int y : {3, 4})
            for (const int z : {5, 6}) {
                // Against the octant's outward turn.
                const bool outward_xyz = ((x == 1) == (y == 3)) == (z == 5);
                if (outward_xyz)
                    surface->new_cell({x, z, y}, 1);
                else
                    surface->new_cell({x, y, z}, 1);
            }
    return surface;
}
