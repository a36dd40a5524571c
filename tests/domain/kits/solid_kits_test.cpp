// Planes, patches, solid angles, box grids and ring triangulations.
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <set>
#include <tuple>
#include <utility>

#include "domain/kits/boxarray.h"
#include "domain/kits/cutpolygon.h"
#include "domain/kits/dsphere.h"
#include "domain/kits/planed.h"
#include "mesh/core/coremesh.h"

namespace {

using std::numbers::pi;

point3 random_point(std::mt19937& engine) {
    std::uniform_real_distribution<double> coordinate{-1, 1};
    return {coordinate(engine), coordinate(engine), coordinate(engine)};
}

TEST(Patch, ClosestPointAgreesWithSampling) {
    std::mt19937 engine{1};
    for (int trial = 0; trial < 50; ++trial) {
        const point3 a = random_point(engine), b = random_point(engine), c = random_point(engine);
        const point3 p = random_point(engine);
        constexpr int steps = 100;
        double sampled = 1e300;
        for (int i = 0; i <= steps; ++i)
            for (int j = 0; i + j <= steps; ++j)
                sampled = std::min(sampled, distance(p, a + (i * (b - a) + j * (c - a)) / steps));
        point3 q;
        const double found = patchd::params_patch(a, b, c).closest(q, p, true, true);
        EXPECT_NEAR(found, distance(p, q), 1e-12);
        EXPECT_LE(found, sampled + 1e-12);
        EXPECT_GT(found, sampled - 0.02);
    }
}

TEST(Patch, RaysHitByRangeMarginAndSide) {
    patchd patch = patchd::params_patch({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    constexpr double miss = 5;
    const struct {
        point3 from, direction;
        double margin;
        bool one_sided;
        double expected;
    } cases[] = {
        {{0.2, 0.2, 2}, {0, 0, -1}, 0, true, 2},     {{0.2, 0.2, 6}, {0, 0, -1}, 0, true, miss},
        {{0.2, 0.2, -2}, {0, 0, 1}, 0, true, miss},  {{0.2, 0.2, 2}, {0, 0, 1}, 0, false, -2},
        {{-0.1, 0.2, 2}, {0, 0, -1}, 0, true, miss}, {{-0.1, 0.2, 2}, {0, 0, -1}, 0.2, true, 2},
        {{0.2, 0.2, 0}, {1, 0, 0}, 0, false, miss},
    };
    for (const auto& ray : cases)
        EXPECT_EQ(patch.hit_plane(ray.from, ray.direction, miss, ray.margin, ray.one_sided),
                  ray.expected);
}

TEST(Plane, FoldGrowsWithTheDihedralAngleAndIsExactAtRightAngles) {
    double previous = -1;
    for (int degrees = 0; degrees < 360; degrees += 15) {
        const double angle = degrees * pi / 180;
        const double fold =
            planed::angle({0, 0, 1}, {0, std::sin(angle), -std::cos(angle)}, {-2, 0, 0});
        EXPECT_GT(fold, previous);
        if (degrees % 90 == 0) {
            EXPECT_NEAR(fold, angle, 1e-12);
        }
        previous = fold;
    }
}

TEST(SolidAngle, TheFacesOfATetrahedronFillTheSphereAroundAnInnerPoint) {
    std::mt19937 engine{2};
    for (int trial = 0; trial < 20; ++trial) {
        const point3 a = random_point(engine), b = random_point(engine), c = random_point(engine),
                     d = random_point(engine), p = 0.1 * a + 0.2 * b + 0.3 * c + 0.4 * d;
        EXPECT_NEAR(dsphere::spharea(p, a, b, c) + dsphere::spharea(p, a, b, d) +
                        dsphere::spharea(p, a, c, d) + dsphere::spharea(p, b, c, d),
                    1, 1e-9);
    }
}

TEST(BoxGrid, FindsEveryNearItemAfterMovesAndRenumbering) {
    boxarray grid;
    EXPECT_NEAR(grid.create({{0, 0, 0}, {10, 10, 0}}, 0.1, 0), 0.202, 1e-12);
    EXPECT_EQ(grid.counts(), (cube_index{50, 50, 1}));
    grid.create(dbox3::empty(), 0.1, 2);  // as for a front without nodes
    EXPECT_EQ(grid.counts(), (cube_index{1, 1, 1}));
    EXPECT_EQ(grid.insert(1, {5, -5, 5}), (cube_index{1, 1, 1}));

    std::mt19937 engine{3};
    const double size = grid.create({{-1, -1, -1}, {1, 1, 1}}, 0.2, 2);
    dpoint3vector kept;
    lvector map;
    for (int item = 1; item <= 600; ++item) {
        const point3 end = 1.3 * random_point(engine);  // some end up outside the grid
        grid.move_item(item, grid.insert(item, random_point(engine)), end);
        map.push(item % 3 ? kept.push(end) : 0);
    }
    grid.renumber(map);
    for (const point3 p : kept) {
        // A point lies in the box of its cube, or beyond the grid on the side of a border cube.
        const cube_index at = grid.box_index(p);
        const point3 offset = p - grid.centre(at);
        const cube_index last = grid.counts();
        for (const auto& [off, index, count] : {std::tuple{offset.x, at.i, last.i},
                                                {offset.y, at.j, last.j},
                                                {offset.z, at.k, last.k}}) {
            if (!(off < 0 && index == 1) && !(off > 0 && index == count)) {
                EXPECT_LE(std::abs(off), size / 2 * (1 + 1e-12));
            }
        }
        grid.near_items(p, true);
        grid.near_items(p, false);
        ASSERT_EQ(grid.found_cubes().size(), grid.found().size());
        for (std::size_t c = 0; c < grid.found().size(); ++c) {
            EXPECT_EQ(&grid.items(grid.found_cubes()[c]), grid.found()[c]);
            EXPECT_FALSE(grid.found()[c]->empty());  // as most cubes of this grid are
        }
        std::multiset<int> found;
        for (const auto* cube : grid.found()) found.insert(cube->begin(), cube->end());
        for (int item = 1; item <= kept.size(); ++item)
            if (distance(kept[item], p) < 2 * size) {
                EXPECT_EQ(found.count(item), 1);
            }
    }
}

TEST(RingCut, TheTableHoldsEveryTriangulationOnce) {
    for (int n = 3; const std::size_t catalan : {1, 2, 5, 14, 42, 132, 429, 1430}) {
        std::set<std::set<std::pair<int, int>>> distinct;
        for (const auto& triangles : cutpolygon::triangulations(n)) {
            std::set<std::pair<int, int>> diagonals;
            for (int t = 0; t < n - 3; ++t)
                diagonals.insert(std::minmax(triangles[t][0], triangles[t][2]));
            EXPECT_EQ(std::ssize(diagonals), n - 3);
            distinct.insert(diagonals);
        }
        EXPECT_EQ(cutpolygon::triangulations(n++).size(), catalan);
        EXPECT_EQ(distinct.size(), catalan);
    }
    EXPECT_EQ(cutpolygon::triangulations(5).back(),
              (cutpolygon::triangulation{{2, 3, 4}, {4, 5, 1}, {1, 2, 4}}));
}

TEST(RingCut, TakesTheShortestAllowedDiagonal) {
    coremesh mesh{basis_id::tet4};
    for (const point3 p :
         {point3{2, 0, 0}, {0, 1, 0}, {-2, 0, 0}, {0, -1, 0}, {0, 0, -1}, {0, 0, 1}})
        mesh.new_node(p);
    const auto diagonal = [&](int apex, lvector forbidden) {
        cutpolygon cut;
        return cut.cutup(mesh, apex, {1, 2, 3, 4}, forbidden) == 2 ? cut.rms : 0;
    };
    EXPECT_EQ(diagonal(5, {}), 2);
    EXPECT_EQ(diagonal(5, {cutpolygon::pack(4, 2)}), 4);
    EXPECT_EQ(diagonal(6, {}), 0);  // the apex is on the wrong side
}

TEST(RingCut, NoCutIsShorterThanTheShortestChords) {
    // Rings of random radii around an apex below them.
    std::mt19937 engine{5};
    std::uniform_real_distribution<double> radius{0.3, 2}, wobble{-0.3, 0.3};
    int cuts = 0;
    for (int n = 4; n <= cutpolygon::largest_ring; ++n)
        for (int trial = 0; trial < 40; ++trial) {
            coremesh mesh{basis_id::tet4};
            const int apex = mesh.new_node({0, 0, -1});
            lvector ring;
            for (int k = 0; k < n; ++k) {
                const double angle = 2 * pi * (k + wobble(engine)) / n, r = radius(engine);
                ring.push(mesh.new_node({r * std::cos(angle), r * std::sin(angle), 0}));
            }
            lvector forbidden;
            cutpolygon cut;
            if (cut.cutup(mesh, apex, ring, forbidden) == 0) continue;
            ++cuts;
            const double bound = cutpolygon::least_rms(mesh, ring);
            EXPECT_LE(bound, cut.rms * (1 + 1e-14)) << n << " " << trial;
        }
    EXPECT_GT(cuts, 100);
}

}  // namespace
