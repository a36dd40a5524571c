// Repairs and relaxation of finished meshes, on small hand-made patches.
#include "mesh/generate/cleanup3.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "domain/kits/cutpolygon.h"
#include "domain/plane/domain.h"
#include "mesh/core/compmesh.h"
#include "mesh/core/coremesh3.h"
#include "mesh/generate/relaxer.h"
#include "support/mesh_validity.h"
#include "support/recording_ui.h"

namespace {

/// A wall round a relaxed node: the plane of a side or face opposite it, and its scale.
struct wall {
    point3 normal;  ///< towards the node
    double offset, scale;
};

/// Where the relaxation's functional of a node over the walls round it, the sum of
/// b·h² + exp(−a·h) over the walls' scaled heights h, is least: a pattern search with a shrinking
/// step, along the first `dimension` axes, from `start` (the functional is convex).
point3 least_of_walls(const std::vector<wall>& walls, point3 start, int dimension) {
    // The shape constant: the root of exp(2a)/4 − 2a·exp(a) + 1 beyond 2, by bisection.
    double low = 2, high = 5;
    for (int step = 0; step < 60; ++step) {
        const double a = (low + high) / 2;
        (std::exp(2 * a) / 4 - 2 * a * std::exp(a) + 1 < 0 ? low : high) = a;
    }
    const double a = low, b = 0.5 * a * std::exp(-a);
    const auto functional = [&](point3 p) {
        double sum = 0;
        for (const wall& w : walls) {
            const double height = (dot(w.normal, p) - w.offset) / w.scale;
            sum += b * height * height + std::exp(-a * height);
        }
        return sum;
    };
    point3 p = start;
    for (double step = 0.1; step > 1e-10;) {
        bool moved = false;
        for (int axis = 0; axis < dimension; ++axis)
            for (const double sign : {1.0, -1.0})
                if (functional(p + sign * step * unit_axes[axis]) < functional(p)) {
                    p += sign * step * unit_axes[axis];
                    moved = true;
                }
        if (!moved) step /= 2;
    }
    return p;
}

using std::numbers::pi;

constexpr int top = 1, bottom = 2;  ///< the nodes of the edge inside the ring

/// The cells around the edge from (0, 0, -1) to (0, 0, 1), each with one side of a polygon of nodes
/// in the plane z = 0, which runs anticlockwise. Every node is an inner node of region 1, of
/// spacing 1. The outer faces of cell k lie on domain face k, or all on face 1 when `one_face`.
std::unique_ptr<compmesh> ring_mesh(const dpoint3vector& polygon, bool one_face = false) {
    auto mesh = std::make_unique<compmesh>(nullptr, basis_id::tet4, true, false);
    mesh->new_node({0, 0, 1}, 1);
    mesh->new_node({0, 0, -1}, 1);
    for (const point3 p : polygon) mesh->new_node(p, 1);
    const int count = polygon.size();
    for (int k = 0; k < count; ++k) mesh->new_cell3(3 + k, 3 + (k + 1) % count, bottom, top, 1);
    coremesh3::resolve_nabors3(*mesh);
    for (int cell = 1; cell <= count; ++cell)
        for (int side = 1; side <= 4; ++side)
            if (mesh->NABOR(cell, side) == 0)
                mesh->BDID(cell, side) = static_cast<std::uint16_t>(one_face ? 1 : cell);
    mesh->SCALE.fill(1);
    return mesh;
}

/// Around a regular polygon of `count` nodes on the unit circle.
std::unique_ptr<compmesh> ring_mesh(int count, bool one_face = false) {
    dpoint3vector polygon;
    for (int k = 0; k < count; ++k)
        polygon.push({std::cos(2 * pi * k / count), std::sin(2 * pi * k / count), 0});
    return ring_mesh(polygon, one_face);
}

int live_cells(const compmesh& mesh) {
    int count = 0;
    for (int cell = 1; cell <= mesh.cell_count(); ++cell) count += mesh.cell_active(cell);
    return count;
}

double total_volume(const compmesh& mesh) {
    double sum = 0;
    for (int cell = 1; cell <= mesh.cell_count(); ++cell)
        if (mesh.cell_active(cell)) sum += compmesh3::cell_volume(mesh, cell);
    return sum;
}

TEST(Reconnect, ReplacesTheRingOfAnEdgeByTwoCellsOnEachTriangleOfItsPolygon) {
    for (int count = 3; count <= cutpolygon::largest_ring; ++count) {
        SCOPED_TRACE(count);
        const auto mesh = ring_mesh(count);
        const double volume = total_volume(*mesh);
        compmesh3::cleaner cleaner{*mesh, 1};
        // Across a square, the diagonals are exactly 2 spacings long.
        const bool made = cleaner.reconnect(top, bottom, 2);
        EXPECT_EQ(made, count != 4);
        ASSERT_TRUE(made || cleaner.reconnect(top, bottom, 2.5));
        EXPECT_EQ(live_cells(*mesh), 2 * (count - 2));
        // The new cells take the numbers of the old ones before any more are made.
        EXPECT_EQ(mesh->cell_count(), std::max(count, 2 * (count - 2)));
        EXPECT_EQ(mesh->common_cell(top, bottom), 0);
        mesh->compress_cells();
        EXPECT_EQ(mesh_fault(*mesh), "");
        EXPECT_NEAR(total_volume(*mesh), volume, 1e-12);
        // The same edge is never made again in the pass.
        if (count == 3) {
            EXPECT_FALSE(cleaner.reconnect(3, 4, 2));
        }
    }
}

TEST(Reconnect, RefusesRingsItCannotRebuildSoundly) {
    const struct {
        const char* why;
        int count;
        int region_of_first_cell;
        double spacing;  ///< at both ends of the edge
    } cases[] = {
        {"ring of ten", 10, 1, 1},
        {"two regions", 6, 2, 1},
        // The new cells would be below a fifth of the regular cell of the spacing.
        {"thin cells", 6, 1, 3},
    };
    for (const auto& [why, count, region, spacing] : cases) {
        SCOPED_TRACE(why);
        const auto mesh = ring_mesh(count);
        mesh->CELLREG[1] = static_cast<std::uint16_t>(region);
        mesh->SCALE[top] = mesh->SCALE[bottom] = spacing;
        const lmatrix cells = mesh->NODIX;
        EXPECT_FALSE(compmesh3::cleaner(*mesh, 1).reconnect(top, bottom, 2));
        EXPECT_TRUE(mesh->NODIX == cells);
    }
    // Where the ring's outer faces are all one face of the domain, as on a sharp crest, any cut
    // gives a cell two of them: a polygon always has a triangle with two of its sides.
    for (int count = 3; count <= 6; ++count) {
        SCOPED_TRACE(count);
        const auto mesh = ring_mesh(count, true);
        const lmatrix cells = mesh->NODIX;
        EXPECT_FALSE(compmesh3::cleaner(*mesh, 1).reconnect(top, bottom, 2.5));
        EXPECT_TRUE(mesh->NODIX == cells);
    }
    // A ring with an open side is not a ring.
    const auto mesh = ring_mesh(6);
    for (const int node : mesh->NODIX.row(3)) mesh->delete_nodecell(node, 3);
    mesh->delete_cell(3);
    EXPECT_FALSE(compmesh3::cleaner(*mesh, 1).reconnect(top, bottom, 2));
}

TEST(Reconnect, NeverCutsTheRingAlongADomainFace) {
    // A hexagon squashed across its corners 3 and 6, so that the best cut joins them; 6 is the last
    // corner of the ring.
    const point3 across{-0.5, std::sqrt(3.0) / 2, 0};
    dpoint3vector polygon;
    for (int k = 0; k < 6; ++k) {
        const point3 p{std::cos(pi * k / 3), std::sin(pi * k / 3), 0};
        polygon.push(p - 0.75 * dot(p, across) * across);
    }
    const int corner3 = 5, corner6 = 8;
    for (const bool on_face : {false, true}) {
        SCOPED_TRACE(on_face);
        const auto mesh = ring_mesh(polygon);
        domain solid;
        mesh->domain = &solid;
        if (on_face)
            for (const int node : {corner3, corner6}) mesh->set_node_kind(node, node_kind::face, 1);
        ASSERT_TRUE(compmesh3::cleaner(*mesh, 1).reconnect(top, bottom, 3));
        EXPECT_EQ(mesh->common_cell(corner3, corner6) != 0, !on_face);
    }
}

TEST(ScanLegs, RemovesOnlyLegsLongerThanTheFactor) {
    // The leg top–bottom is 2 long; with these spacings it is exactly `factor` = 2 spacings long.
    for (const double factor : {2.0, 1.999}) {
        for (const int region : {1, 0}) {
            const auto mesh = ring_mesh(6);
            for (int node = 3; node <= mesh->node_count(); ++node) mesh->SCALE[node] = 1000;
            mesh->SCALE[top] = 0.5;
            mesh->SCALE[bottom] = 2;
            const int repairs = compmesh3::cleaner(*mesh, region).scan_legs3(factor);
            EXPECT_EQ(repairs, factor < 2 ? 1 : 0) << factor << " region " << region;
            EXPECT_EQ(mesh->common_cell(top, bottom) == 0, repairs == 1);
        }
    }
    // Nodes of another region are left alone.
    const auto mesh = ring_mesh(6);
    EXPECT_EQ(compmesh3::cleaner(*mesh, 2).scan_legs3(0.5), 0);
}

TEST(ScanLegs, JudgesANodeAgainOnceItsCellsOrTheFactorNoLongerKeepItsRingWhole) {
    // The leg top–bottom is 2 long, 2 sizes; the hexagon's short diagonals, √3 long, are what a cut
    // of its ring would make, so the first scan, at 1.5 sizes, leaves the ring whole. The second
    // mends it only because something changed after the first, which a scan that remembers the
    // first must notice.
    struct change {
        const char* why;
        double second_factor;
        std::function<void(compmesh&)> between;
    };
    const change changes[] = {
        {"the ring's nodes drew in", 1.5,
         [](compmesh& mesh) {
             for (int node = 3; node <= mesh.node_count(); ++node) mesh.POS[node] *= 0.7;
         }},
        {"the leg's nodes were given larger sizes", 1.5,
         [](compmesh& mesh) { mesh.SCALE[top] = mesh.SCALE[bottom] = 1.25; }},
        {"the factor rose", 1.8, [](compmesh&) {}},
        {"nothing", 1.5, [](compmesh&) {}},
    };
    for (const auto& [why, second_factor, between] : changes)
        for (const bool remembered : {false, true}) {
            SCOPED_TRACE(testing::Message() << why << (remembered ? ", remembered" : ""));
            const auto mesh = ring_mesh(6);
            for (int node = 3; node <= mesh->node_count(); ++node) mesh->SCALE[node] = 1000;
            compmesh3::leg_memory memory;
            compmesh3::leg_memory* kept = remembered ? &memory : nullptr;
            EXPECT_EQ(compmesh3::cleaner(*mesh, 1, kept).scan_legs3(1.5), 0);
            between(*mesh);
            const int repairs = compmesh3::cleaner(*mesh, 1, kept).scan_legs3(second_factor);
            EXPECT_EQ(repairs, std::string{why} == "nothing" ? 0 : 1);
            EXPECT_EQ(mesh->common_cell(top, bottom) == 0, repairs == 1);
        }
}

TEST(ScanFlatCells, RemovesAFlatOrInvertedCell) {
    // The first side of the triangle passes just beside the edge inside the ring, or just across
    // it.
    for (const double y : {0.02, -0.02})
        for (const int region : {1, 0}) {
            SCOPED_TRACE(testing::Message() << y << " region " << region);
            const auto mesh = ring_mesh({{1, y, 0}, {-1, y, 0}, {0, -1, 0}});
            ASSERT_EQ(compmesh3::cell_volume(*mesh, 1) < 0, y < 0);
            const double volume = total_volume(*mesh);
            compmesh3::cleaner repair{*mesh, region};
            EXPECT_EQ(repair.scan_flat_cells(), 1);
            mesh->compress_cells();
            EXPECT_EQ(mesh->cell_count(), 2);
            EXPECT_EQ(mesh_fault(*mesh), "");
            EXPECT_NEAR(total_volume(*mesh), volume, 1e-12);
            // The repair names the nodes of the cells it made, which the relaxation then moves.
            lvector made;
            for (int cell = 1; cell <= mesh->cell_count(); ++cell)
                for (const int node : mesh->NODIX.row(cell).first(4)) made.push_unique(node);
            lvector named;
            for (const int node : repair.repaired_nodes()) named.push_unique(node);
            EXPECT_THAT(named, testing::UnorderedElementsAreArray(made));
        }
    // Sound cells are left as they are.
    const auto mesh = ring_mesh(6);
    compmesh3::cleaner repair{*mesh, 1};
    EXPECT_EQ(repair.scan_flat_cells(), 0);
    EXPECT_TRUE(repair.repaired_nodes().empty());
}

TEST(Reconnect, ListsForRelaxingAgainTheInnerNodesWhoseCellsItRemadeAndNoOthers) {
    // A cell outside the ring hangs on the ring's first side; its far node keeps its cells, and
    // one ring node lies on a face of the domain.
    const auto mesh = ring_mesh(6);
    const point3 outside = 1.6 * midpoint(mesh->POS[3], mesh->POS[4]);
    const int far = mesh->new_node(outside, 1);
    const bool turned =
        coremesh3::tet4_vol(mesh->POS[3], mesh->POS[4], mesh->POS[top], outside) < 0;
    mesh->new_cell3(turned ? 4 : 3, turned ? 3 : 4, top, far, 1);
    coremesh3::resolve_nabors3(*mesh);
    for (int cell = 1; cell <= mesh->cell_count(); ++cell)
        for (int side = 1; side <= 4; ++side)
            mesh->BDID(cell, side) =
                mesh->NABOR(cell, side) == 0 ? static_cast<std::uint16_t>(cell) : 0;
    mesh->SCALE.fill(1);
    mesh->set_node_kind(5, node_kind::face, 1);
    ASSERT_EQ(mesh_fault(*mesh), "");

    compmesh3::cleaner repair{*mesh, 1};
    ASSERT_TRUE(repair.reconnect(top, bottom, 2));
    EXPECT_THAT(repair.remade_inner_nodes(), testing::ElementsAre(top, bottom, 3, 4, 6, 7, 8));
    EXPECT_THAT(compmesh3::cleaner(*mesh, 1).remade_inner_nodes(), testing::IsEmpty());
}

TEST(ScanFlatCells, JudgesASoundCellAgainOnceItsVerticesMove) {
    // Around a hexagon, sound at first; then the hexagon's first side is moved to 0.1 from the
    // inner edge, which flattens its cell.
    const auto moved = [](compmesh& mesh) {
        const point3 middle = midpoint(mesh.POS[3], mesh.POS[4]);
        for (const int node : {3, 4}) mesh.POS[node] -= middle * (1 - 0.1 / norm(middle));
    };
    const auto fresh = ring_mesh(6);
    moved(*fresh);
    const int repairs = compmesh3::cleaner(*fresh, 1).scan_flat_cells();
    ASSERT_GT(repairs, 0);
    const auto mesh = ring_mesh(6);
    compmesh3::leg_memory memory;
    EXPECT_EQ(compmesh3::cleaner(*mesh, 1, &memory).scan_flat_cells(), 0);
    EXPECT_EQ(compmesh3::cleaner(*mesh, 1, &memory).scan_flat_cells(), 0);
    moved(*mesh);
    EXPECT_EQ(compmesh3::cleaner(*mesh, 1, &memory).scan_flat_cells(), repairs);
    EXPECT_TRUE(mesh->NODIX == fresh->NODIX);
}

/// A patch of cells around one inner node at the origin, displaced by `offset`: six equilateral
/// triangles, or the eight cells of a regular octahedron. The outer nodes stay in place.
std::unique_ptr<compmesh> star(int dimension, point3 offset) {
    auto mesh = std::make_unique<compmesh>(
        nullptr, dimension == 2 ? basis_id::tri3 : basis_id::tet4, true, false);
    const int centre = mesh->new_node(offset, 1);
    if (dimension == 2) {
        for (int k = 0; k < 6; ++k)
            mesh->new_node({std::cos(pi * k / 3), std::sin(pi * k / 3), 0}, 1);
        for (int k = 0; k < 6; ++k) mesh->new_cell({centre, 2 + k, 2 + (k + 1) % 6}, 1);
    } else {
        for (const point3 axis : unit_axes) {
            mesh->new_node(axis, 1);
            mesh->new_node(-axis, 1);
        }
        // Nodes 2 and 3 on x, 4 and 5 on y, 6 and 7 on z.
        for (const int x : {2, 3})
            for (const int y : {4, 5})
                for (const int z : {6, 7}) {
                    if (coremesh3::tet4_vol_nodes(*mesh, centre, x, y, z) > 0)
                        mesh->new_cell3(centre, x, y, z, 1);
                    else
                        mesh->new_cell3(centre, y, x, z, 1);
                }
    }
    for (int node = 2; node <= mesh->node_count(); ++node)
        mesh->set_node_kind(node, node_kind::face, 1);
    mesh->SCALE.fill(1);
    return mesh;
}

TEST(Relaxer, MovesTheNodeOfASymmetricPatchToItsCentre) {
    for (const int dimension : {2, 3})
        for (const point3 offset : {point3{}, point3{0.1, -0.05, dimension == 3 ? 0.08 : 0}}) {
            SCOPED_TRACE(dimension);
            const auto mesh = star(dimension, offset);
            const dpoint3vector before = mesh->POS;
            if (dimension == 2)
                relaxer::relax2(*mesh, 1e-8);
            else
                relaxer::relax3(*mesh, 1e-8, 1);
            EXPECT_LT(norm(mesh->POS[1]), offset == point3{} ? 1e-12 : 1e-4);
            for (int node = 2; node <= mesh->node_count(); ++node)
                EXPECT_EQ(mesh->POS[node], before[node]);
        }
}

TEST(Relaxer, MovesOnlyTheInnerNodesOfTheRegionOrTheListAsked) {
    const point3 offset{0.1, -0.05, 0.08};
    for (const int region : {0, 1, 2}) {
        const auto mesh = star(3, offset);
        relaxer::relax3(*mesh, 1e-8, region);
        EXPECT_EQ(mesh->POS[1] == offset, region == 2) << region;
    }
    for (const bool listed : {true, false}) {
        const auto mesh = star(3, offset);
        relaxer::relax3(*mesh, 1e-8, listed ? lvector{1} : lvector{});
        EXPECT_EQ(mesh->POS[1] == offset, !listed) << listed;
        EXPECT_LT(norm(mesh->POS[1]), listed ? 1e-4 : 1) << listed;
    }
}

TEST(Relaxer, LetsTheInterfaceRunAfterEverySweepAndStopsAtTheTwentieth) {
    // Each plane sweep ends with one pass of the event pump, so the pumps count the sweeps.
    const struct {
        bool inner;
        double tolerance;
        int sweeps;
    } cases[] = {{false, 0.01, 1}, {true, 0, 20}};
    for (const auto& [inner, tolerance, sweeps] : cases) {
        recording_ui ui;
        int pumps = 0;
        ui.on_pump = [&] { ++pumps; };
        const auto mesh = star(2, {0.1, -0.05, 0});
        if (!inner) mesh->set_node_kind(1, node_kind::face, 1);
        relaxer::relax2(*mesh, tolerance);
        EXPECT_EQ(pumps, sweeps) << inner;
    }
}

TEST(Relaxer, PlacesTheNodeOfAnUnevenPatchAtTheLeastOfItsFunctional) {
    // Six uneven triangles around one node, their spacing wider than the patch, so that each
    // side's scale is the spread of the ring above it: √(½·mean of the squared heights of the
    // four ring nodes off the side).
    const auto mesh = star(2, {});
    const double radii[] = {1, 1.3, 0.8, 1.1, 0.9, 1.2}, turns[] = {0, 0.1, -0.1, 0.05, 0, -0.05};
    for (int k = 0; k < 6; ++k) {
        const double angle = pi * k / 3 + turns[k];
        mesh->POS[2 + k] = {radii[k] * std::cos(angle), radii[k] * std::sin(angle), 0};
    }
    mesh->SCALE.fill(5);
    std::vector<wall> sides;
    for (int k = 0; k < 6; ++k) {
        const point3 from = mesh->POS[2 + k], to = mesh->POS[2 + (k + 1) % 6];
        const point3 normal = unit(point3{from.y - to.y, to.x - from.x, 0});
        double squares = 0;
        for (int other = 2; other <= 3; ++other) {
            const double height = dot(normal, mesh->POS[2 + (k + other) % 6] - from);
            squares += height * height;
        }
        for (int other = 4; other <= 5; ++other) {
            const double height = dot(normal, mesh->POS[2 + (k + other) % 6] - from);
            squares += height * height;
        }
        sides.push_back({normal, dot(normal, from), std::min(5.0, std::sqrt(0.5 * squares / 4))});
    }
    const point3 least = least_of_walls(sides, {0, 0, 0}, 2);
    ASSERT_GT(norm(least), 0.01);
    relaxer::relax2(*mesh, 1e-10);
    EXPECT_LT(distance(mesh->POS[1], least), 1e-5);
}

TEST(Relaxer, PlacesEachListedNodeOfUnevenSolidPatchesAtTheLeastOfItsOwnFunctional) {
    // Two uneven octahedra, each round an inner node of its own, listed last first. One is
    // spaced more widely than its ring, so that each face's scale is the spread of the ring
    // above it, √(mean of the squared heights of the three nodes off the face); the other more
    // finely, so that the spacing is the scale.
    const struct {
        point3 centre;
        double radii[6], spacing;
    } patches[] = {{{0, 0, 0}, {1, 1.3, 0.8, 1.1, 0.9, 1.2}, 5},
                   {{10, 0, 0}, {0.9, 1.2, 1.25, 0.85, 1.1, 1}, 0.6}};
    auto mesh = std::make_unique<compmesh>(nullptr, basis_id::tet4, true, false);
    for (const auto& patch : patches) {
        const int centre = mesh->new_node(patch.centre, 1);
        for (int k = 0; k < 3; ++k) {
            mesh->new_node(patch.centre + patch.radii[2 * k] * unit_axes[k], 1);
            mesh->new_node(patch.centre - patch.radii[2 * k + 1] * unit_axes[k], 1);
        }
        for (const int x : {1, 2})
            for (const int y : {3, 4})
                for (const int z : {5, 6}) {
                    const auto [p, q] = coremesh3::tet4_vol_nodes(*mesh, centre, centre + x,
                                                                  centre + y, centre + z) > 0
                                            ? std::pair{x, y}
                                            : std::pair{y, x};
                    mesh->new_cell3(centre, centre + p, centre + q, centre + z, 1);
                }
        for (int k = 1; k <= 6; ++k) {
            mesh->set_node_kind(centre + k, node_kind::face, 1);
            mesh->SCALE[centre + k] = patch.spacing;
        }
        mesh->SCALE[centre] = patch.spacing;
    }
    std::vector<point3> least;
    for (int k = 0; k < 2; ++k) {
        const int centre = 1 + 7 * k;
        std::vector<wall> faces;
        for (const int cell : mesh->nodecells[centre]) {
            std::vector<point3> corners;
            for (const int node : mesh->NODIX.row(cell).first(4))
                if (node != centre) corners.push_back(mesh->POS[node]);
            point3 normal = unit(cross(corners[1] - corners[0], corners[2] - corners[0]));
            if (dot(normal, patches[k].centre - corners[0]) < 0) normal = -normal;
            double squares = 0;
            for (int node = centre + 1; node <= centre + 6; ++node) {
                const double height = dot(normal, mesh->POS[node] - corners[0]);
                if (std::abs(height) > 1e-12) squares += height * height;
            }
            faces.push_back({normal, dot(normal, corners[0]),
                             std::min(patches[k].spacing, std::sqrt(squares / 3))});
        }
        const point3 p = least_of_walls(faces, patches[k].centre, 3);
        ASSERT_GT(distance(p, patches[k].centre), 0.01) << k;
        least.push_back(p);
    }
    relaxer::relax3(*mesh, 1e-10, lvector{8, 1});
    EXPECT_LT(distance(mesh->POS[1], least[0]), 1e-5);
    EXPECT_LT(distance(mesh->POS[8], least[1]), 1e-5);
}

}  // namespace
