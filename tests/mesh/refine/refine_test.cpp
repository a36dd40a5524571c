/*
 * Builds small block meshes, refines and coarsens them, and checks that they stay sound. Most
 * tests follow one path: block_mesh makes a mesh, its MEASURE vector is filled with a wish for
 * each cell, comprefine::refine acts on it, and the result is compared with measures, positions or
 * values taken before the first split. A wish above the split level asks for splitting, one below
 * the merge level offers the cell for merging. Reference values must therefore be taken before
 * refining, and MEASURE must be filled anew before each call.
 */
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "mesh/refine/comprefine.h"
#include "mesh/refine/corerefine.h"
#include "support/block_mesh.h"
#include "support/mesh_validity.h"

namespace {

using enum basis_id;

// Far above the node count of any mesh here, so the limit never ends a refinement.
constexpr int no_limit = 1 << 30;

/// Splits a share of the cells, once or twice, and offers the others for merging.
void stir(compmesh& mesh, std::mt19937& random, double share) {
    std::uniform_real_distribution uniform;
    // A chosen cell gets a value from 1 up to 7, against the split level 1 passed below. The
    // others get 0, which lies under the merge level 0.01.
    for (double& measure : mesh.MEASURE)
        measure = uniform(random) < share ? 1 + 6 * uniform(random) : 0;
    comprefine::refine(mesh, 1, 0.01, no_limit, true);
}

// With all measures at zero no cell asks for a split, so the count returned is one of merges. Each
// merge removes cells, hence the loop ends, at the first pass that finds nothing to merge.
void coarsen_fully(compmesh& mesh) {
    do mesh.MEASURE.fill(0);
    while (comprefine::refine(mesh, 1, 0.01, no_limit, true) > 0);
}

/// Every node and side on the two x walls must have its image on the other.
void expect_walls_joined(const compmesh& mesh) {
    // Node and cell numbers start at 1, which leaves 0 free to mean "no image" and "not found".
    for (int node = 1; node <= mesh.node_count(); ++node) {
        const point3 p = mesh.POS[node];
        // Folds both walls onto zero: x = 0 and x = 1 both give |0.5 - 0.5| = 0, while x = 0.5
        // gives 0.5.
        const bool on_wall = std::abs(std::abs(p.x - 0.5) - 0.5) < 1e-12;
        // A fatal assertion leaves just this helper, so a caller that must stop too wraps the call
        // in ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(mesh.IMAGE[node] != 0, on_wall) << "node " << node;
        if (on_wall) {
            ASSERT_LT(distance(mesh.POS[mesh.IMAGE[node]], {1 - p.x, p.y, p.z}), 1e-12);
        }
    }
    for (int cell = 1; cell <= mesh.cell_count(); ++cell)
        for (int side = 1; side <= mesh.sides(); ++side) {
            // A negative NABOR names the cell joined through a periodic wall. An ordinary
            // neighbour thus gives a negative partner and an open side gives 0, and both are
            // skipped once the wall number has been compared.
            const int partner = -mesh.NABOR(cell, side), wall = mesh.BDID(cell, side);
            ASSERT_EQ(partner > 0, wall == 1 || wall == 2) << "cell " << cell;
            if (partner <= 0) continue;
            // It is not enough that the cells are linked: the image of each node of the side must
            // belong to the partner.
            for (const int k : numbering::side_nodes(mesh.basis, side))
                ASSERT_NE(mesh.find_node(partner, mesh.IMAGE[mesh.NODIX(cell, k)]), 0)
                    << "cell " << cell;
        }
}

/// The smallest ratio of a cell's measure to the power of its longest edge.
double worst_shape(compmesh& mesh) {
    // A start of 1 is high enough for any cell: an interval has the ratio 1, and triangles and
    // tetrahedra stay below it.
    double worst = 1;
    for (int cell = 1; cell <= mesh.cell_count(); ++cell) {
        double longest = 0;
        // A simplex has as many corners as sides, so sides() bounds the corner loops too. With j <
        // i each edge is measured once, by its chord.
        for (int i = 1; i <= mesh.sides(); ++i)
            for (int j = 1; j < i; ++j)
                longest =
                    std::max(longest, distance(mesh.cell_point(cell, i), mesh.cell_point(cell, j)));
        // The power makes the ratio independent of size. A right triangle with unit legs has 0.5 /
        // 2 = 0.25, and so has its copy at half the scale.
        worst = std::min(worst, mesh.cell_area(cell) / std::pow(longest, mesh.dimension));
    }
    return worst;
}

// Runs each test once for each basis in mesh_bases, with a fresh generator, so that no test
// depends on the draws of another.
class Refinement : public testing::TestWithParam<basis_id> {
protected:
    // Must stay declared before share, whose initialiser reads it.
    const basis_id basis = GetParam();
    const double share = basis_of(basis).dimension == 3 ? 0.05 : 0.25;
    // The fixed seed makes a failing round repeatable.
    std::mt19937 random{11};
};

INSTANTIATE_TEST_SUITE_P(All, Refinement, testing::ValuesIn(mesh_bases),
                         testing::PrintToStringParamName());

TEST_P(Refinement, RandomSplitsAndMergesKeepTheMeshSoundAndCarryPolynomials) {
    const auto mesh = block_mesh(basis, {.bricks = {3, 2, 2}});
    const auto measures = mesh_measures(*mesh);
    const double shape = worst_shape(*mesh);
    // The degree is one that the basis is expected to reproduce exactly, so that interpolation at
    // new nodes adds no error beyond round-off. For tri9 it is held at 2, whatever order()
    // returns.
    const int degree = basis == tri9 ? 2 : mesh->order();
    const auto f = [degree](point3 p) {
        // The base may be negative, as at (0,1,0), where it is -0.4. The exponent is a whole
        // number, so the power is still defined.
        return std::pow(0.3 + p.x - 0.7 * p.y + 0.4 * p.z, degree);
    };
    dvector u;
    for (const point3& p : mesh->POS) {
        u.push(f(p));
        // Half the position, not the position itself, so that a vector merely overwritten with POS
        // would fail the comparison below.
        mesh->saved_positions.push(0.5 * p);
    }
    // The mesh gets the address of u, and refinement reaches the vector through it. So u must
    // outlive the refine calls, and its size is expected to follow the node count.
    mesh->ULIST.push(&u);
    const int cells = mesh->cell_count();
    for (int round = 0; round < 12; ++round) {
        stir(*mesh, random, share);
        expect_sound_mesh(*mesh, measures);
        mesh->check_mesh(basis, mesh_check::balance);
        ASSERT_EQ(u.size(), mesh->node_count());
        for (int node = 1; node <= u.size(); ++node) {
            // Holds for nodes that survived, moved to another number or were added, since f is
            // evaluated at the place that the node has now.
            ASSERT_NEAR(u[node], f(mesh->POS[node]), 1e-6);
            ASSERT_LT(distance(mesh->saved_positions[node], 0.5 * mesh->POS[node]), 1e-6);
        }
    }
    // Without net growth the checks in the loop might have passed on a mesh that was hardly
    // changed.
    EXPECT_GT(mesh->cell_count(), cells);
    // Repeated splits may flatten cells, but the worst one must keep 15 percent of the worst ratio
    // at the start.
    EXPECT_GT(worst_shape(*mesh), 0.15 * shape);
}

TEST_P(Refinement, MergingUndoesEverySplit) {
    const auto mesh = block_mesh(basis, {.bricks = {2, 2, 2}, .periodic = true});
    // A second mesh from the same input serves as the reference, since the first is changed in
    // place.
    const auto original = block_mesh(basis, {.bricks = {2, 2, 2}, .periodic = true});
    for (int round = 0; round < 5; ++round) stir(*mesh, random, 2 * share);
    const int cells = mesh->cell_count();
    ASSERT_GT(cells, original->cell_count());
    coarsen_fully(*mesh);
    // For tet4 the coarsening is expected to merge nothing, so the cell count stays where the
    // splits left it and there is no original to compare with.
    if (basis == tet4) {
        EXPECT_EQ(mesh->cell_count(), cells);
        return;
    }
    // Whole vectors are compared, so the numbering of nodes and cells must come back as well, not
    // just the same set of points.
    EXPECT_EQ(mesh->POS, original->POS);
    EXPECT_EQ(mesh->IMAGE, original->IMAGE);
    EXPECT_EQ(mesh->NODIX, original->NODIX);
    EXPECT_EQ(mesh->NABOR, original->NABOR);
    EXPECT_EQ(mesh->BDID, original->BDID);
}

TEST_P(Refinement, PeriodicWallsStayImagesEvenOneCellApart) {
    // With a thickness of 1 a single brick reaches from wall to wall, so a split at one wall soon
    // meets its own image at the other.
    for (const int thickness : {3, 1}) {
        const auto mesh = block_mesh(basis, {.bricks = {thickness, 2, 2}, .periodic = true});
        const auto measures = mesh_measures(*mesh);
        for (int round = 0; round < 8; ++round) {
            // Checked before stirring, so round 0 judges the mesh as built and a later failure
            // names the round that follows the damage.
            ASSERT_NO_FATAL_FAILURE(expect_walls_joined(*mesh)) << "round " << round;
            stir(*mesh, random, share);
            expect_sound_mesh(*mesh, measures);
        }
    }
}

TEST(Refinement2D, NewNodesFollowCurvedSides) {
    for (const basis_id basis : {tri6, tri9}) {
        // The map shears the square along y. Its Jacobian is 1, which is why the area under key 0
        // must still be 1.0 after the splits.
        const auto mesh = block_mesh(basis, {.warp = [](point3 p) {
                                         return point3{p.x, p.y + 0.3 * p.x * p.x, 0};
                                     }});
        mesh->MEASURE.fill(100);
        comprefine::refine(*mesh, 1, 0, no_limit, false);
        expect_sound_mesh(*mesh, {{0, 1.0}});
        for (int node = 1; node <= mesh->node_count(); ++node) {
            const point3 p = mesh->POS[node];
            // Undoes the warp, so that the walls are straight again. The point (1, 1.3) returns to
            // y = 1, the smallest of the four distances is 0, and the node must count as a
            // boundary node.
            const double y = p.y - 0.3 * p.x * p.x;
            EXPECT_EQ(mesh->node_interior(node), std::min({p.x, 1 - p.x, y, 1 - y}) > 1e-12);
        }
    }
}

TEST(Refinement2D, BoundarySplitsEnterTheEdgeNodeList) {
    const auto mesh = block_mesh(tri3, {.bricks = {1, 4}});
    const int bottom = 3;
    // The list must be long enough to be indexed by the boundary number 3.
    mesh->edge_nodes.resize(4);
    mesh->edge_nodes[bottom] = {2, 1};
    // The ends get different scales, so that copying this end's value would show. The 2 expected
    // below is the mean if the other end has 1.
    mesh->SCALE[1] = 3;
    const int node = corerefine2::split_tri3(*mesh, 1, mesh->find_side2(1, 1, 2), 0, 0);
    // The new node must stand between the two ends, because the list runs along the edge;
    // appending it would break that order.
    EXPECT_THAT(mesh->edge_nodes[bottom], testing::ElementsAre(2, node, 1));
    EXPECT_EQ(mesh->KINDEX[node], bottom);
    EXPECT_EQ(mesh->SCALE[node], 2);
}

TEST(Refinement3D, SplitsLinearisedCubicMeshesWhoseRingsAreBroken) {
    const auto mesh = block_mesh(tet20, {.bricks = {1, 1, 1}});
    const auto measures = mesh_measures(*mesh);
    mesh->linearize();
    // Each split adds at least one cell, so the cell count keeps ahead of the loop, and cells made
    // by earlier splits are split in their turn.
    for (int cell = 1; cell <= 300; ++cell) ASSERT_GT(corerefine::subdivide(*mesh, cell), 0);
    mesh->check_mesh(tet4, mesh_check::shared_nodes | mesh_check::areas | mesh_check::nabors);
    // The measures were taken before linearising. The sides are flat, so the straight cells must
    // give the same values to round-off.
    for (const auto& [id, measure] : mesh_measures(*mesh))
        EXPECT_NEAR(measure, measures.at(id), 1e-12);
}

TEST(Refinement3D, SplitsOfCurvedCellsKeepTheirShape) {
    // A quadratic warp, which both bases follow exactly: inner edges bend too, and the new nodes
    // must follow the map of their cell wherever they are. (The areas of curved sides are not
    // polynomials, so their quadrature changes with the splits; the volume's is exact.)
    const auto warp = [](point3 p) {
        return point3{p.x + 0.1 * p.y * p.y, p.y + 0.1 * p.z * p.z, p.z + 0.1 * p.x * p.x};
    };
    for (const basis_id basis : {tet10, tet20}) {
        const auto mesh = block_mesh(basis, {.bricks = {2, 2, 2}, .warp = warp});
        // Taken from the unsplit mesh because this warp does not keep volume: its Jacobian is 1 +
        // 0.008xyz, which gives 1.001 over the unit cube.
        const double volume = mesh_measures(*mesh).at(0);
        for (int pass = 1; pass <= 3; ++pass) {
            mesh->MEASURE.fill(100);
            EXPECT_GT(comprefine::refine(*mesh, 1, 0, no_limit, false), 40);
        }
        expect_sound_mesh(*mesh, {{0, volume}});
    }
}

TEST(Refinement3D, ALoudPartnerBlocksTheMerge) {
    const auto mesh = block_mesh(tet10, {.bricks = {1, 1, 1}});
    comprefine3::subdivide3(*mesh, 1);
    // Takes off the mark of the fresh split, so that the outcome below turns on the measures.
    mesh->unmark_cell(1, cell_flag::just_split);
    mesh->MEASURE.back() = 5;
    // The last cell has 5, above the level 1, and blocks the merge for the whole group. At level 5
    // it no longer exceeds the level, and the same call succeeds.
    EXPECT_EQ(comprefine3::mergecell3(*mesh, 1, 1), 0);
    EXPECT_EQ(comprefine3::mergecell3(*mesh, 1, 5), 6);
}

TEST(RefinementDriver, HonoursLevelsLimitAndPermission) {
    struct row {
        double measure, merge_level;
        int node_limit;
        bool allow_merge;
        int changes, cells;
    };
    // Four cells, made by splitting two.
    const row rows[] = {
        {1, 0, no_limit, true, 0, 4},      // at the split level
        {1.1, 0, no_limit, true, 4, 8},    // just above it
        {1e9, 0, no_limit, true, 28, 32},  // clamped to three rounds
        {1e9, 6, no_limit, false, 4, 8},   // the rising merge level ends the passes
        {1e9, 0, 6, true, 2, 6},           // the last split passes the limit
        {0.001, 0.01, 0, true, 2, 2},      // merging goes on beyond the limit
        {0.001, 0.01, no_limit, false, 0, 4},
    };
    for (const row& r : rows) {
        const auto mesh = block_mesh(lin2, {.bricks = {2}});
        for (const int cell : {1, 2}) corerefine::subdivide(*mesh, cell);
        mesh->MEASURE.fill(r.measure);
        EXPECT_EQ(comprefine::refine(*mesh, 1, r.merge_level, r.node_limit, r.allow_merge),
                  r.changes);
        // The row number comes from the address, so r has to be a reference into rows and not a
        // copy.
        EXPECT_EQ(mesh->cell_count(), r.cells) << "row " << &r - rows;
    }
}

}  // namespace

// Stands outside the unnamed namespace, whose names, the bases and no_limit among them, remain
// visible in the rest of the file.
TEST(Refinement3D, RingsAreGatheredAgainWhenACellLeftWholeSplitItsNeighbours) {
    // A thin slab bent far against its cells' size: many rings cannot be split, and a cell of a
    // ring that asks for its own edge first may be left whole after cells around it were split.
    struct row {
        basis_id basis;
        double bend;
        int passes;
    };
    for (const auto& [basis, bend, passes] : {row{tet10, 0.2, 3}, row{tet20, 0.4, 2}}) {
        const auto warp = [bend](point3 p) {
            // The slab is 0.02 thick, so a bend of 0.2 is ten times its thickness.
            return point3{p.x, p.y, 0.02 * p.z + bend * std::sin(3 * p.x) * std::sin(2 * p.y)};
        };
        const auto mesh = block_mesh(basis, {.bricks = {3, 3, 1}, .warp = warp});
        for (int pass = 1; pass <= passes; ++pass) {
            mesh->MEASURE.fill(100);
            ASSERT_GT(comprefine::refine(*mesh, 1, 0, no_limit, false), 0);
            // mesh_fault returns an empty text for a sound mesh. The assertion is fatal because
            // another pass over a faulty mesh would tell nothing.
            ASSERT_EQ(mesh_fault(*mesh), "") << basis_of(basis).name << " pass " << pass;
        }
    }
}
