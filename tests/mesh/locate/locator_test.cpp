/*
 * Checks point location on generated block meshes: local coordinates are mapped to a point and
 * back, fields sampled at the nodes are differentiated, and points are searched for by cell. Many
 * of the checks run once per basis through a fixture whose locator is bound to one cell record, so
 * loading a cell into the record changes what the locator works on. The usual path is to load a
 * cell, set a local point, let the locator derive the point in space, and compare with a closed
 * form or with the cell the point came from. Searches run both with and without the finder's tree,
 * and they write to the locator passed in.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <stdexcept>

#include "baselib/runtime/errors.h"
#include "mesh/core/coremesh2.h"
#include "mesh/refine/comprefine.h"
#include "mesh/refine/corerefine.h"
#include "support/block_mesh.h"

namespace {

using enum basis_id;

// Values are pushed in the order of mesh.POS, so a value has the same number as its node and the
// result can be passed to the interpolation calls as a nodal field.
dvector nodal(const coremesh& mesh, const std::function<double(point3)>& f) {
    dvector values;
    for (const point3& p : mesh.POS) values.push(f(p));
    return values;
}

// Members are initialized in the order of their declaration: dimension needs basis, and the
// locator needs the record it is bound to. The generator has a fixed seed, so a failure can be
// repeated.
class Located : public testing::TestWithParam<basis_id> {
protected:
    /// Zeroes the coordinates that the mesh lacks.
    point3 in_space(point3 p) const {
        return {p.x, dimension > 1 ? p.y : 0, dimension > 2 ? p.z : 0};
    }

    /// A shear; lines are turned to run toward −x.
    point3 skew(point3 p) const {
        // The determinant is 2 · 1 − 0.3 · 0.1 = 1.97 in the plane and 1.946 in space, so
        // triangles and tetrahedra keep their orientation; only lines are reversed.
        return dimension == 1
                   ? -2 * p
                   : in_space({2 * p.x + 0.3 * p.y, p.y - 0.2 * p.z + 0.1 * p.x, p.z + 0.4 * p.x});
    }
    // Adds quadratic terms to the shear, which curves the sides where the basis can follow them.
    // Lines get the shear alone and stay straight.
    point3 bend(point3 p) const {
        return dimension == 1 ? skew(p)
                              : in_space(skew(p) + 0.15 * point3{p.y * p.y, p.x * p.x, p.x * p.y});
    }

    // Dividing by the sum makes the coordinates add up to 1. The 0.01 keeps the point strictly
    // inside the cell: in a tetrahedron no coordinate falls below 0.01 / 3.04, about 0.003, so no
    // neighbour can claim the point.
    local_coords random_local() {
        local_coords local;
        double sum = 0;
        for (int k = 1; k <= dimension + 1; ++k) sum += local[k] = 0.01 + uniform();
        for (double& l : local.value) l /= sum;
        return local;
    }
    double uniform() { return std::uniform_real_distribution{}(random); }

    /// Points of random cells must be found in just those cells.
    void expect_points_found(compmesh& mesh) {
        for (int trial = 0; trial < 300; ++trial) {
            const int cell = 1 + static_cast<int>(random() % mesh.cell_count());
            // Inactive cells are skipped, not redrawn, so fewer than 300 points may be tried.
            if (!mesh.cell_active(cell)) continue;
            mesh.load_cell(record, cell);
            const point3 p = record.interp(random_local());
            // Puts another cell into the record, so that the search does not begin with the answer
            // already loaded.
            mesh.load_cell(record, 1);
            at.point = p;
            ASSERT_EQ(mesh.finder.find_cell(at, 1e-3), cell);
            // The record gives back p only if the search has left the found cell loaded in it. The
            // comparison is with p because a search may overwrite at.point.
            ASSERT_LT(distance(record.interp(at.local), p), 1e-6);
        }
    }

    const basis_id basis = GetParam();
    const int dimension = basis_of(basis).dimension;
    std::mt19937 random{7};
    elements record{basis};
    locator at{record};
};

INSTANTIATE_TEST_SUITE_P(All, Located, testing::ValuesIn(mesh_bases),
                         testing::PrintToStringParamName());

TEST_P(Located, CurvedCellsMapBothWaysAndDifferentiateLinearFieldsExactly) {
    const auto mesh =
        block_mesh(basis, {.bricks = {2, 2, 2}, .warp = [&](point3 p) { return bend(p); }});
    // Components along missing axes are zeroed because the field cannot vary there and its
    // derivative must come out as 0; on a line the slope is (3, 0, 0).
    const point3 slope = in_space({3, -2, 5});
    const dvector u = nodal(*mesh, [&](point3 p) { return 1 + dot(slope, p); });
    for (int cell = 1; cell <= mesh->cell_count(); ++cell) {
        mesh->load_cell(record, cell);
        const local_coords local = random_local();
        at.localize_ac(local);
        EXPECT_GT(at.measure_factor, 0);
        EXPECT_NEAR(at.interpu(u), 1 + dot(slope, at.point), 1e-12);
        EXPECT_LT(distance({at.interpux(u), at.interpuy(u), at.interpuz(u)}, slope), 1e-11);
        EXPECT_LT(distance(at.interp_gradient(u), slope), 1e-11);
        // Goes the other way, from the point that localize_ac derived back to the local
        // coordinates it started from.
        at.localize_gc(at.point);
        for (int k = 1; k <= 4; ++k) EXPECT_NEAR(at.local[k], local[k], 1e-6);
    }
}

TEST_P(Located, AReportedPointIsLocatedToRoundOff) {
    for (const bool curved : {false, true}) {
        const auto warp = [&](point3 p) { return curved ? bend(p) : skew(p); };
        const auto mesh = block_mesh(basis, {.bricks = {2, 2, 2}, .warp = warp});
        for (int cell = 1; cell <= mesh->cell_count(); ++cell) {
            mesh->load_cell(record, cell);
            const local_coords local = random_local();
            at.localize_ac(local);
            // Held to 1e-14, where the test of localize_gc above allows 1e-6.
            at.localize_exact(at.point);
            for (int k = 1; k <= dimension + 1; ++k)
                ASSERT_NEAR(at.local[k], local[k], 1e-14)
                    << (curved ? "curved" : "straight") << " cell " << cell << " coordinate " << k;
        }
    }
}

// The walk of a search stops at a cell that the point lies a hair outside of; the value reported
// there would be that of the wrong side of a contact.
TEST_P(Located, APointAHairBeyondASideIsGivenTheCellThatHoldsIt) {
    for (const bool curved : {false, true}) {
        const auto warp = [&](point3 p) { return curved ? bend(p) : skew(p); };
        const auto mesh = block_mesh(basis, {.bricks = {2, 2, 2}, .warp = warp});
        mesh->finder.build_finder();
        int crossings = 0;
        for (int cell = 1; cell <= mesh->cell_count(); ++cell)
            for (int k = 1; k <= dimension + 1; ++k) {
                // Coordinate k vanishes on side k of a triangle or tetrahedron. On a line,
                // coordinate 1 vanishes at end 2, so the neighbour is looked up under 3 − k.
                const int beyond = mesh->NABOR(cell, dimension == 1 ? 3 - k : k);
                if (beyond <= 0) continue;
                local_coords local = random_local();
                // Puts the point just outside side k, then rescales the other coordinates so that
                // the total is 1 again. For (0.2, 0.3, 0.5) and k = 1 the others add up to 0.8 and
                // are multiplied by about 1.25, giving (−1e-9, 0.375, 0.625).
                local[k] = -1e-9;
                double sum = 0;
                for (int j = 1; j <= dimension + 1; ++j) sum += local[j];
                for (int j = 1; j <= dimension + 1; ++j)
                    if (j != k) local[j] *= (1 + 1e-9) / (sum + 1e-9);
                mesh->load_cell(record, cell);
                at.point = record.interp(local);
                // The tolerance is far wider than the 1e-9 overshoot, so the near cell would also
                // pass as a match; the neighbour is required all the same.
                ASSERT_EQ(mesh->finder.find_holding_cell(at, 1e-3), beyond)
                    << (curved ? "curved" : "straight") << " cell " << cell << " side " << k;
                ++crossings;
            }
        // Without a single inner side the loops would pass having tested nothing.
        EXPECT_GT(crossings, 0);
    }
}

TEST_P(Located, StayingOnOneLocalPointGivesEachCellItsOwnDerivatives) {
    const auto mesh =
        block_mesh(basis, {.bricks = {2, 2, 2}, .warp = [&](point3 p) { return skew(p); }});
    // Declares the cells linear in shape, which is exact here because the shear maps straight
    // cells to straight cells.
    mesh->XBASIS.fill(mesh->linear_basis);
    const int degree = std::min(mesh->order(), 2);
    const point3 slope = in_space({1, -2, 3});
    const dvector u = nodal(*mesh, [&](point3 p) { return std::pow(dot(slope, p), degree); });
    // Drawn once, outside the loop: derivatives carried over from the previous cell would then
    // give wrong values in the next.
    const local_coords local = random_local();
    for (int cell = 1; cell <= mesh->cell_count(); ++cell) {
        mesh->load_cell(record, cell);
        at.init(record);
        at.localize_ac(local);
        at.local_weight(mesh->linear_basis);
        for (int k = 1; k <= at.weight_count; ++k) EXPECT_NEAR(at.weight_slope(1)[k], at.G[k].x, 1e-12);
        // Chain rule for s = slope · p: the first derivative of s² is 2s · slope[a] and the second
        // 2 · slope[a] · slope[b], for example 2 · 1 · (−2) = −4 for x and y. For degree 1 the
        // factor degree − 1 makes the second derivative 0.
        const double outer = degree == 2 ? 2 * dot(slope, at.point) : 1;
        for (int a = 1; a <= 3; ++a) {
            EXPECT_NEAR(at.interpu_deriv(a, 0, 0, u), outer * slope[a], 1e-10);
            for (int b = 1; b <= 3; ++b)
                EXPECT_NEAR(at.interpu_deriv(a, b, 0, u), 2 * (degree - 1) * slope[a] * slope[b],
                            1e-9);
        }
    }
}

TEST_P(Located, ThirdDerivativesOfCubicFieldsAreExactOnStraightCells) {
    const auto mesh =
        block_mesh(basis, {.bricks = {2, 2, 2}, .warp = [&](point3 p) { return skew(p); }});
    const int degree = basis == tri9 ? 2 : mesh->order();  // tri9 holds only the quadratics
    const point3 slope = in_space({1, -2, 3});
    const dvector u = nodal(*mesh, [&](point3 p) { return std::pow(dot(slope, p), degree); });
    for (int cell = 1; cell <= mesh->cell_count(); ++cell) {
        mesh->load_cell(record, cell);
        at.localize_ac(random_local());
        for (int a = 1; a <= 3; ++a)
            for (int b = 1; b <= 3; ++b)
                for (int c = 1; c <= 3; ++c) {
                    // The third derivative of s³ is 6 times the product of three slopes: 6 · 1 ·
                    // (−2) · 3 = −36 for x, y, z in space. Fields of lower degree must give 0.
                    const double third = degree == 3 ? 6 * slope[a] * slope[b] * slope[c] : 0;
                    ASSERT_NEAR(at.interpu_deriv(a, b, c, u), third, 1e-8)
                        << "cell " << cell << " axes " << a << b << c;
                }
    }
}

TEST_P(Located, NormalsOfTheWallsPointOutward) {
    const auto mesh = block_mesh(basis);
    for (int cell = 1; cell <= mesh->cell_count(); ++cell)
        for (int side = 1; side <= mesh->sides(); ++side) {
            const int wall = mesh->BDID(cell, side);
            if (wall == 0) continue;
            const int node = mesh->NODIX(cell, numbering::side_nodes(basis, side)[1]);
            // A node is shared between cells, so the wanted cell is passed along; the call must
            // keep to it and load it into the record.
            ASSERT_EQ(mesh->localize_node(at, node, cell), cell);
            EXPECT_LT(distance(record.interp(at.local), mesh->POS[node]), 1e-14);
            // The locator numbers a side by the coordinate that vanishes there, which on a line is
            // the other end's number.
            at.side = dimension == 1 ? 3 - side : side;
            ASSERT_TRUE(at.unit_normal());
            // Walls come in pairs along the axes, odd ones facing the negative direction: wall 3
            // gives −unit_axes[1] and wall 4 gives +unit_axes[1].
            EXPECT_LT(distance(at.normal, (wall % 2 ? -1 : 1) * unit_axes[(wall - 1) / 2]), 1e-12);
            if (dimension != 2) continue;
            ASSERT_TRUE(at.unit_tangent());
            // The tangent is the normal turned a quarter counterclockwise: (1, 0) goes with (0,
            // 1).
            EXPECT_NEAR(cross(at.normal, at.tangent).z, 1, 1e-12);
        }
    // Side 0 stands for no side, and the call reports failure by returning false.
    at.side = 0;
    EXPECT_FALSE(at.unit_normal());
}

TEST_P(Located, TheFinderFollowsRefinementMergingCompressionAndMotion) {
    const auto mesh = block_mesh(basis, {.bricks = {dimension == 1 ? 150 : 4, 4, 3},
                                         .warp = [&](point3 p) { return bend(p); }});
    expect_points_found(*mesh);  // by hunting
    mesh->finder.build_finder();
    // The band of cells marked 3 sits at |x| near 0 for three rounds and then moves to |x| near
    // 1.5, so cells marked earlier now get 0. The absolute value serves the lines, which run to
    // negative x: a mean of −1.7 is 0.2 from the focus and is marked.
    for (const double focus : {0.0, 0.0, 0.0, 1.5, 1.5, 1.5}) {
        for (int cell = 1; cell <= mesh->cell_count(); ++cell)
            mesh->MEASURE[cell] =
                std::abs(std::abs(mesh->vertex_mean(cell).x) - focus) < 0.4 ? 3 : 0;
        comprefine::refine(*mesh, 1, 0.1, 20000, true);
        expect_points_found(*mesh);
    }
    for (point3& p : mesh->POS) p = in_space(p * 3 + point3{-7, 5, 2});
    // Positions were written directly, so the mesh has to be told before the next search; the tree
    // is not rebuilt here by hand.
    mesh->nodes_moved();
    expect_points_found(*mesh);
}

TEST_P(Located, TheFinderCrossesSteepGrading) {
    const auto mesh = block_mesh(basis, {.bricks = {1, 1, 1}});
    mesh->finder.build_finder();
    for (int level = 0; level < 14 * dimension; ++level) {
        // Set anew on each pass because a search may overwrite the point. The cell around it is
        // split each time, 14 times on a line and 42 times in space.
        at.point = in_space({0.47, 0.49, 0.48});
        corerefine::subdivide(*mesh, mesh->finder.find_cell(at, 1e-3));
    }
    expect_points_found(*mesh);
}

TEST_P(Located, PointsOutsideGiveNegativeCellsUnlessWithinTheTolerance) {
    const auto mesh = block_mesh(basis);
    for (const bool with_tree : {false, true}) {
        if (with_tree) mesh->finder.build_finder();
        at.point = in_space({1.001, 0.5, 0.6});
        EXPECT_GT(mesh->finder.find_cell(at, 0.1), 0);
        // Within the tolerance the point is left where it was, whereas a point too far out is
        // replaced by the position of a mesh node.
        EXPECT_EQ(at.point.x, 1.001);
        at.point = in_space({3, 0.5, 0.6});
        EXPECT_LT(mesh->finder.find_cell(at, 0.1), 0);
        EXPECT_TRUE(mesh->POS.contains(at.point));
    }
    coremesh empty{basis};
    empty.finder.build_finder();
    // With no cells there is nothing to be nearest to, so the answer is 0, distinct from the
    // negative numbers for points outside.
    EXPECT_EQ(empty.finder.find_cell(at, 0.1), 0);
}

TEST(Locator, MeasuresCurvedCells) {
    // The area under y = 1 + x², and the volume under z = 1 + x².
    const auto plane = block_mesh(tri6, {.warp = [](point3 p) {
                                      // The comparison acts as a factor of 0 or 1, so only nodes
                                      // on the top edge are lifted: (0.5, 1) goes to (0.5, 1.25).
                                      // Quadratic sides follow the parabola exactly, and the area
                                      // is 1 + 1/3.
                                      return point3{p.x, p.y + (p.y > 0.999) * p.x * p.x, 0};
                                  }});
    EXPECT_NEAR(mesh_measures(*plane)[0], 4.0 / 3, 1e-12);
    const auto solid = block_mesh(tet20, {.warp = [](point3 p) {
                                      // The term z · x² is of third degree, which the cubic
                                      // tetrahedron represents exactly.
                                      return point3{p.x, p.y, p.z * (1 + p.x * p.x)};
                                  }});
    EXPECT_NEAR(mesh_measures(*solid)[0], 4.0 / 3, 1e-12);

    // Nodes moved inside, each its own way, leave the square or cube as it was: the measure of a
    // cubic triangle or tetrahedron, whose Jacobian is then of the fourth or sixth degree, must
    // not change with them.
    // Unfolding curved cells takes a change of measure for a change of the domain's shape.
    for (const basis_id basis : {tri6, tri9, tet10, tet20}) {
        const auto moved = block_mesh(basis, {.warp = [](point3 p) { return p; }});
        std::mt19937 random{3};
        std::uniform_real_distribution<double> offset{-0.03, 0.03};
        for (int node = 1; node <= moved->node_count(); ++node)
            if (moved->node_interior(node))
                moved->POS[node] += point3{offset(random), offset(random),
                                           moved->dimension == 3 ? offset(random) : 0};
        EXPECT_NEAR(mesh_measures(*moved)[0], 1, 1e-13) << basis_of(basis).name;
    }
}

TEST(Locator, RefusesDerivativesThatTheCellLacks) {
    const auto mesh = block_mesh(lin4);
    locator& at = mesh->work[0].at;
    mesh->localize_node(at, 1);
    dvector out;
    EXPECT_THROW(at.basis(out, 2, 0), rt_exception);
    EXPECT_THROW(at.basis(out, 1, 3), rt_exception);
    EXPECT_THROW(at.basis(out, 0, 1), rt_exception);
    EXPECT_THROW(at.interpu_deriv(0, 1, 1, mesh->SCALE), rt_exception);
}

TEST(InCellMeasure, IsMinusTheSmallestBarycentricCoordinate) {
    const point3 a{0, 0, 0}, b{2, 0, 0}, c{0, 1, 0};
    // At the centroid each coordinate is 1/3, so the result is negative inside. The next point has
    // −0.1 for c and gives +0.1, and swapping a and b does not change the sign.
    EXPECT_NEAR(coremesh2::intri3(a, b, c, (a + b + c) / 3), -1.0 / 3, 1e-15);
    EXPECT_NEAR(coremesh2::intri3(b, a, c, {1, -0.1, 0}), 0.1, 1e-15);
    // Three points on one line have no barycentric coordinates; the huge value puts any point
    // outside.
    EXPECT_EQ(coremesh2::intri3(a, b, 2 * b, c), 1e300);
    // The weights at (1, 0.25) are 0.25, 0.5 and 0.25, so the value is 0.25 + 1.5 + 2.25 = 4.
    EXPECT_EQ(coremesh2::interp_tri3(a, 1, b, 3, c, 9, {1, 0.25, 0}), 4);
    const auto mesh = block_mesh(tet4);
    EXPECT_NEAR(mesh->incell(5, mesh->centroid(5, tet4)), -0.25, 1e-14);
    // Moving one corner onto another flattens the cell to zero volume, the same case in space.
    mesh->POS[mesh->NODIX(5, 2)] = mesh->cell_point(5, 1);
    EXPECT_EQ(mesh->incell(5, a), 1e300);
}

}  // namespace

namespace {

// The tree over a large plot mesh takes long enough to build that the window is let in meanwhile;
// what it lets in may search, and a halt may break the build off.
TEST(Finder, ALargeTreeLetsTheCallerInWhileItIsBuiltAndAHaltLeavesNoHalfOfIt) {
    const auto mesh = block_mesh(basis_id::tri3, {.bricks = {250, 250, 1}});
    // An equal mesh whose tree is built without interruption supplies the expected cells.
    const auto reference = block_mesh(basis_id::tri3, {.bricks = {250, 250, 1}});
    reference->finder.build_finder();
    elements record{basis_id::tri3};
    locator at{record};
    std::mt19937 random{11};
    const auto expect_same_cells = [&](int trials) {
        for (int trial = 0; trial < trials; ++trial) {
            const point3 p{std::uniform_real_distribution{}(random),
                           std::uniform_real_distribution{}(random), 0};
            at.point = p;
            const int expected = reference->finder.find_cell(at, 1e-3);
            // The first search may have changed the point, so it is restored before the second.
            at.point = p;
            ASSERT_EQ(mesh->finder.find_cell(at, 1e-3), expected) << p.x << ' ' << p.y;
        }
    };

    int ticks = 0;
    const auto halt_at = [&](int halting_tick) {
        // The halting tick is captured by value because the parameter is gone by the time the
        // callback runs; the counter is shared by reference.
        return [&, halting_tick] {
            if (++ticks == halting_tick) throw std::runtime_error{"halt"};
            mesh->finder.build_finder();  // a redraw's own build waits for this one
            expect_same_cells(3);
        };
    };
    EXPECT_THROW(mesh->finder.build_finder(halt_at(2)), std::runtime_error);
    EXPECT_FALSE(mesh->finder.built());
    // With the build broken off, searches must still work without a tree.
    expect_same_cells(20);

    ticks = 0;
    // Ticks count from 1, so 0 matches none of them and the build runs to its end.
    mesh->finder.build_finder(halt_at(0));
    // Integer division rounds down: 63001 nodes would call for at least 3 ticks.
    EXPECT_GE(ticks, mesh->node_count() / 16384);
    EXPECT_TRUE(mesh->finder.built());
    expect_same_cells(300);
}

}  // namespace
