/*
 * Makes small closed triangle surfaces as input for a solid front, and tallies the tetrahedra of a
 * mesh. The surfaces have their triangles turned inwards and a size stored on each node.
 * tally_cells gathers the total volume, the nodes in use and how often each face occurs, while a
 * caller's function judges each active cell.
 */
#include "support/front_shells.h"

#include <algorithm>
#include <array>
#include <utility>

#include "mesh/core/compmesh.h"
#include "mesh/generate/cleanup3.h"
#include "support/box_surface.h"

std::unique_ptr<compmesh> cube_surface(pdedat& run, int n, double squash) {
    return box_surface(run, {0, 0, 0}, {1, 1, squash}, n, 1.0 / n);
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
    // Node pairs 1-2, 3-4 and 5-6 are opposite corners. With 1, 3 and 5 on the positive axes, (1,
    // 3, 5) turns outwards, so the cell becomes {1, 5, 3}. Changing one corner to its opposite
    // reverses the turn, so {2, 3, 5} is kept as it is.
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

std::unique_ptr<compmesh> tetrahedron(pdedat& run, const std::array<point3, 4>& corners,
                                      double size) {
    auto mesh = std::make_unique<compmesh>(&run, basis_id::tri3, true, false);
    mesh->coord_dimension = 3;
    for (const point3 p : corners) {
        const int node = mesh->new_node(p);
        mesh->set_node_kind(node, node_kind::face, 1);
        mesh->SCALE[node] = size;
    }
    for (int far = 0; far < 4; ++far) {
        std::array<int, 3> face{};
        for (int k = 0, n = 0; k < 4; ++k)
            if (k != far) face[n++] = k;
        const auto [p, q, r] = face;
        // A normal pointing away from the corner left out means an outward turn, so two corners
        // are swapped. This makes the order of the given corners irrelevant.
        if (dot(cross(corners[q] - corners[p], corners[r] - corners[p]),
                corners[far] - corners[p]) < 0)
            std::swap(face[1], face[2]);
        mesh->new_cell({face[0] + 1, face[1] + 1, face[2] + 1}, 1);
    }
    return mesh;
}

std::string tally_cells(const compmesh& target, cell_tally& tally,
                        const std::function<std::string(int cell, double volume)>& fault) {
    // Node numbers start at 1, hence the extra entry. Only this list is reset; volume and faces
    // add to what the tally already holds.
    tally.used.assign(target.node_count() + 1, false);
    for (int cell = 1; cell <= target.cell_count(); ++cell) {
        if (!target.cell_active(cell)) continue;
        const double v = compmesh3::cell_volume(target, cell);
        // The first fault ends the tally, which then covers only the cells before it.
        if (std::string found = fault(cell, v); !found.empty()) return found;
        tally.volume += v;
        for (int k = 1; k <= 4; ++k) tally.used[target.NODIX(cell, k)] = true;
        for (int face = 1; face <= 4; ++face) {
            auto nodes = target.face_vertices(cell, face);
            // Sorting gives both cells at a shared face the same key, so an inner face counts 2
            // and an outer one 1.
            std::ranges::sort(nodes);
            ++tally.faces[nodes];
        }
    }
    return "";
}
