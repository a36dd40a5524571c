/*
 * Builds simplex meshes of the unit block and measures them. block_mesh lays bricks through
 * add_brick, which hands simplices to add_simplex, where nodes shared between cells are merged by
 * position. Neighbours are resolved next, because label_walls knows an outer side by its missing
 * neighbour. Labels and periodic pairing read unit-block coordinates, so the warp must follow
 * them. expect_sound_mesh compares the sums from mesh_measures with expected ones.
 */
#include "support/block_mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "baselib/runtime/errors.h"
#include "mesh/core/basisfun.h"
#include "mesh/core/coremesh1.h"
#include "mesh/core/coremesh2.h"
#include "mesh/core/coremesh3.h"
#include "support/recording_ui.h"

namespace {

// Cells reach a shared node through different sums, so its coordinates can differ by rounding.
// This tolerance merges them and must stay far below the node spacing.
constexpr double same_place = 1e-9;

/// The boundary id of the wall across an axis that holds the point, or 0.
int wall_at(point3 p, int axis) {
    if (std::abs(p[axis]) < same_place) return 2 * axis - 1;
    return std::abs(p[axis] - 1) < same_place ? 2 * axis : 0;
}

void add_simplex(compmesh& mesh, std::vector<point3> vertices) {
    const auto& v = vertices;
    // Swapping two vertices flips a negative orientation. On a unit square the axis order y, x
    // gives (0,0), (0,1), (1,1) with a cross product of -1, so the first two trade places.
    if ((mesh.dimension == 2 && cross(v[1] - v[0], v[2] - v[0]).z < 0) ||
        (mesh.dimension == 3 && coremesh3::tet4_vol(v[0], v[1], v[2], v[3]) < 0))
        std::swap(vertices[0], vertices[1]);
    const int cell = mesh.new_cell(1);
    for (int k = 1; k <= mesh.nodes_per_cell; ++k) {
        point3 p;
        for (int i = 1; i <= mesh.sides(); ++i)
            p += basisfun::node_coords(mesh.basis, k)[i] * vertices[i - 1];
        mesh.NODIX(cell, k) = mesh.make_node(p, same_place);
        mesh.new_nodecell(mesh.NODIX(cell, k), cell);
    }
}

void add_brick(compmesh& mesh, std::array<int, 3> corner, const block_options& options) {
    const auto place = [&](const std::array<int, 3>& index) {
        point3 p;
        // Powers leave 0 and 1 fixed, so outer nodes stay on the walls that wall_at tests for.
        // With 3 bricks, x index 1 lands near 0.299 instead of 0.333.
        for (int i = 0; i < mesh.dimension; ++i)
            p[i + 1] = std::pow(static_cast<double>(index[i]) / options.bricks[i], 1.1 + 0.13 * i);
        return p;
    };
    std::array<int, 3> axes{0, 1, 2};
    // Each order of the axes walks from the low corner to the opposite one and yields one simplex:
    // 2 in 2D, 6 in 3D. The axes must start sorted, or next_permutation would skip orders.
    // Neighbouring bricks use the same diagonals, so their cuts match on shared faces.
    do {
        auto index = corner;
        std::vector vertices{place(index)};
        for (int i = 0; i < mesh.dimension; ++i) {
            ++index[axes[i]];
            vertices.push_back(place(index));
        }
        add_simplex(mesh, vertices);
    } while (std::next_permutation(axes.begin(), axes.begin() + mesh.dimension));
}

void label_walls(compmesh& mesh) {
    for (int cell = 1; cell <= mesh.cell_count(); ++cell)
        for (int side = 1; side <= mesh.sides(); ++side) {
            if (mesh.NABOR(cell, side) != 0) continue;
            const position_list& positions = numbering::side_nodes(mesh.basis, side);
            // The mean of a side's nodes lies within one wall, away from the block's edges, so
            // only one axis adds to the sum below; a corner node could add several.
            point3 centre;
            for (const int k : positions) centre += mesh.cell_point(cell, k) / positions.size();
            int wall = 0;
            for (int axis = 1; axis <= mesh.dimension; ++axis) wall += wall_at(centre, axis);
            mesh.BDID(cell, side) = static_cast<std::uint16_t>(wall);
            const auto kind = static_cast<node_kind>(mesh.dimension);
            for (const int k : positions) mesh.set_node_kind(mesh.NODIX(cell, k), kind, wall);
        }
}

void join_x_walls(compmesh& mesh) {
    // Both x walls have the same y and z positions, so a shift by 1 in x lands on a node that
    // already exists.
    for (int node = 1; node <= mesh.node_count(); ++node)
        if (wall_at(mesh.POS[node], 1) == 1)
            mesh.pair_images(node, mesh.make_node(mesh.POS[node] + unit_axes[0], same_place));
    for (int node = 1; node <= mesh.node_count(); ++node)
        if (mesh.IMAGE[node] != 0) mesh.match_nabors(node, mesh.IMAGE[node]);
}

// Uses the corners only, so a curved side counts as its chord or flat triangle. In 1D an end point
// counts as 1.
double side_measure(const compmesh& mesh, int cell, int side) {
    if (mesh.dimension == 1) return 1;
    const position_list& k = numbering::side_nodes(mesh.linear_basis, side);
    const auto leg = [&](int i) {
        return mesh.cell_point(cell, k[i]) - mesh.cell_point(cell, k[1]);
    };
    return mesh.dimension == 2 ? norm(leg(2)) : norm(cross(leg(2), leg(3))) / 2;
}

}  // namespace

std::unique_ptr<compmesh> block_mesh(basis_id basis, const block_options& options) {
    auto mesh = std::make_unique<compmesh>(nullptr, basis, true, true);
    mesh->split_log = mesh->split_images = true;
    // Axes beyond the dimension count one brick: {3, 3, 3} in 2D gives 9 bricks and 18 triangles.
    const auto count = [&](int i) { return i < mesh->dimension ? options.bricks[i] : 1; };
    for (int i = 0; i < count(0); ++i)
        for (int j = 0; j < count(1); ++j)
            for (int k = 0; k < count(2); ++k) add_brick(*mesh, {i, j, k}, options);
    if (mesh->dimension == 1) coremesh1::resolve_nabors1(*mesh);
    if (mesh->dimension == 2) coremesh2::resolve_nabors2(*mesh);
    if (mesh->dimension == 3) coremesh3::resolve_nabors3(*mesh);
    label_walls(*mesh);
    if (options.periodic) join_x_walls(*mesh);
    if (options.warp) {
        for (point3& p : mesh->POS) p = options.warp(p);
        mesh->nodes_moved();
        mesh->XBASIS.fill(basis);
    }
    mesh->SCALE.fill(1.0 / options.bricks[0]);
    return mesh;
}

std::map<int, double> mesh_measures(compmesh& mesh) {
    std::map<int, double> measures;
    for (int cell = 1; cell <= mesh.cell_count(); ++cell) {
        if (!mesh.cell_active(cell)) continue;
        measures[0] += mesh.cell_area(cell);
        for (int side = 1; side <= mesh.sides(); ++side)
            if (const int id = mesh.BDID(cell, side))
                measures[id] += side_measure(mesh, cell, side);
    }
    return measures;
}

void expect_sound_mesh(compmesh& mesh, const std::map<int, double>& measures) {
    const recording_ui ui;
    // A trapcode ends the checks early but not the test; the recorded messages decide the outcome.
    try {
        mesh.check_mesh(mesh.basis, mesh_check::standard | mesh_check::duplicates);
        mesh.check_periodics();
    } catch (const trapcode&) {
    }
    EXPECT_EQ(ui.messages, std::vector<std::string>{});
    for (int node = 1; node <= mesh.node_count(); ++node)
        ASSERT_EQ(mesh.node_active(node), !mesh.nodecells[node].empty()) << "node " << node;
    auto found = mesh_measures(mesh);
    for (const auto& [id, measure] : measures)
        EXPECT_NEAR(found[id], measure, 1e-11) << "id " << id;
}
