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

// Braces evaluate from left to right, so x, y and z are drawn in a fixed order, which a plain
// function call would not ensure.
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
        // The samples form a triangular lattice over the patch, with i + j up to 100 and its edges
        // included.
        for (int i = 0; i <= steps; ++i)
            for (int j = 0; i + j <= steps; ++j)
                sampled = std::min(sampled, distance(p, a + (i * (b - a) + j * (c - a)) / steps));
        point3 q;
        const double found = patchd::params_patch(a, b, c).closest(q, p, true, true);
        EXPECT_NEAR(found, distance(p, q), 1e-12);
        EXPECT_LE(found, sampled + 1e-12);
        // The corners come from a cube of diagonal 2√3, so a lattice triangle has edges of at most
        // 2√3/100. No point of a triangle is farther from its nearest corner than the longest edge
        // over √3, here 0.02.
        EXPECT_GT(found, sampled - 0.02);
    }
}

TEST(Patch, RaysHitByRangeMarginAndSide) {
    patchd patch = patchd::params_patch({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    // Serves both as the range of the ray and as the result when nothing is hit, so a start 6
    // above the patch reports 5.
    constexpr double miss = 5;
    // One-sided rays must come from above. Without that limit a patch behind the start counts too,
    // with a negative distance. The margin widens the patch beyond its edges, so x = -0.1 is hit
    // at a margin of 0.2. A ray within the plane misses.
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
    // Below any fold, so that the first one, close to 0, passes the comparison.
    double previous = -1;
    for (int degrees = 0; degrees < 360; degrees += 15) {
        const double angle = degrees * pi / 180;
        // The result need not equal the angle between the right angles, only grow with it. Going
        // on past 180 degrees shows that the edge vector tells a fold to one side from a fold to
        // the other.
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
        // The weights are positive and add up to 1, so p lies strictly inside the tetrahedron.
        const point3 a = random_point(engine), b = random_point(engine), c = random_point(engine),
                     d = random_point(engine), p = 0.1 * a + 0.2 * b + 0.3 * c + 0.4 * d;
        // The areas are fractions of the full sphere. The corners are listed without care for
        // orientation, so each face must count as positive.
        EXPECT_NEAR(dsphere::spharea(p, a, b, c) + dsphere::spharea(p, a, b, d) +
                        dsphere::spharea(p, a, c, d) + dsphere::spharea(p, b, c, d),
                    1, 1e-9);
    }
}

TEST(BoxGrid, FindsEveryNearItemAfterMovesAndRenumbering) {
    boxarray grid;
    // 50 cubes of 0.202 span 10.1, a little more than the extent of 10, so the far border lies
    // within the last cube. The flat direction gets a single cube.
    EXPECT_NEAR(grid.create({{0, 0, 0}, {10, 10, 0}}, 0.1, 0), 0.202, 1e-12);
    EXPECT_EQ(grid.counts(), (cube_index{50, 50, 1}));
    grid.create(dbox3::empty(), 0.1, 2);  // as for a front without nodes
    EXPECT_EQ(grid.counts(), (cube_index{1, 1, 1}));
    // The one cube of an empty grid takes in points from anywhere.
    EXPECT_EQ(grid.insert(1, {5, -5, 5}), (cube_index{1, 1, 1}));

    std::mt19937 engine{3};
    const double size = grid.create({{-1, -1, -1}, {1, 1, 1}}, 0.2, 2);
    dpoint3vector kept;
    lvector map;
    for (int item = 1; item <= 600; ++item) {
        const point3 end = 1.3 * random_point(engine);  // some end up outside the grid
        // A move needs the cube in which the item is filed now, which is what insert returns.
        grid.move_item(item, grid.insert(item, random_point(engine)), end);
        // The map gives each old item its new number, and 0 drops it. Every third item goes, so
        // 400 of the 600 stay, numbered as in kept.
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
        // Searching again without clearing must list nothing twice; the count of exactly 1 below
        // relies on it.
        grid.near_items(p, false);
        ASSERT_EQ(grid.found_cubes().size(), grid.found().size());
        for (std::size_t c = 0; c < grid.found().size(); ++c) {
            EXPECT_EQ(&grid.items(grid.found_cubes()[c]), grid.found()[c]);
            EXPECT_FALSE(grid.found()[c]->empty());  // as most cubes of this grid are
        }
        std::multiset<int> found;
        for (const auto* cube : grid.found()) found.insert(cube->begin(), cube->end());
        // Items closer than two cube sizes lie at most two cubes away along each axis, which the 2
        // layers given to create cover. Farther items may be found as well, so nothing is asked of
        // them.
        for (int item = 1; item <= kept.size(); ++item)
            if (distance(kept[item], p) < 2 * size) {
                EXPECT_EQ(found.count(item), 1);
            }
    }
}

/// The cubes that a search lists, walked one by one: the point's own cube, then those within the
/// layers and the box in the order of their places, each that holds items and is not yet listed.
class plain_search {
public:
    plain_search(const boxarray& grid, int layers) : grid_{grid}, layers_{layers} {}
    // Returns just the cubes added by this call, while listed_ remembers those of earlier calls
    // until one clears it.
    std::vector<cube_index> near_items(point3 p, bool clear, const dbox3* within) {
        if (clear) listed_.clear();
        std::vector<cube_index> found;
        const auto add = [&](cube_index at) {
            if (grid_.items(at).empty() || std::ranges::count(listed_, at)) return;
            listed_.push_back(at);
            found.push_back(at);
        };
        const cube_index at = grid_.box_index(p), last = grid_.counts();
        const cube_index low = within ? grid_.box_index(within->min) : cube_index{1, 1, 1};
        const cube_index high = within ? grid_.box_index(within->max) : last;
        // The point's own cube comes first and is not clipped, so it is listed even when it lies
        // outside the box.
        add(at);
        for (int i = std::max(at.i - layers_, low.i); i <= std::min(at.i + layers_, high.i); ++i)
            for (int j = std::max(at.j - layers_, low.j); j <= std::min(at.j + layers_, high.j);
                 ++j)
                for (int k = std::max(at.k - layers_, low.k); k <= std::min(at.k + layers_, high.k);
                     ++k)
                    add({i, j, k});
        return found;
    }

private:
    // A reference, so the walk sees items move between calls; the grid must outlive this object.
    const boxarray& grid_;
    int layers_;
    std::vector<cube_index> listed_;
};

TEST(BoxGrid, ListsTheCubesOfAPlainWalkInItsOrderWhileCubesFillAndEmpty) {
    // Columns of 40 cubes are read as words, those of 70 cube by cube.
    for (const double height : {2.0, 3.5}) {
        boxarray grid;
        const double size = grid.create({{0, 0, 0}, {0.5, 0.3, height}}, 0.05, 2, 80);
        // Pins the column lengths, so that a change of cube size cannot quietly leave one of the
        // two ways of reading untested.
        ASSERT_EQ(grid.counts().k, height == 2 ? 41 : 71);
        std::mt19937 engine{7};
        std::uniform_real_distribution<double> unit{0, 1};
        const auto anywhere = [&] {
            // Some fall beyond the grid, into its border cubes.
            return point3{0.6 * unit(engine) - 0.05, 0.4 * unit(engine) - 0.05,
                          (height + 0.1) * unit(engine) - 0.05};
        };
        // Holds the present cube of each item, counted from 1 like the items. It has to follow
        // each move, because move_item and take_from are told where the item is filed.
        vector1<cube_index> filed;
        dpoint3vector places;
        for (int item = 1; item <= 150; ++item) {
            places.push(anywhere());
            filed.push(grid.insert(item, places[item]));
        }
        plain_search plain{grid, 2};
        for (int series = 0; series < 300; ++series) {
            const point3 p = anywhere();
            const dbox3 within = dbox3{p, p}.widened(size * 3 * unit(engine));
            // Two series in three are clipped to a box that reaches up to three cube sizes from
            // the first point on each side.
            const bool clipped = series % 3 != 0;
            for (int call = 0; call < 4; ++call) {
                // The later points of a series lie a cube or two away, so that their cubes overlap.
                const auto shift = [&] { return size * (4 * unit(engine) - 2); };
                const point3 q = call == 0 ? p : p + point3{shift(), shift(), shift()};
                const dbox3* clip = clipped ? &within : nullptr;
                // A clearing search starts the list anew, so its results count from 0; later ones
                // are appended, and only that tail is compared.
                const std::size_t before = call == 0 ? 0 : grid.found_cubes().size();
                grid.near_items(q, call == 0, clip);
                const std::vector<cube_index> expected = plain.near_items(q, call == 0, clip);
                const auto& cubes = grid.found_cubes();
                ASSERT_EQ(std::vector<cube_index>(cubes.begin() + before, cubes.end()), expected);
                for (std::size_t c = 0; c < cubes.size(); ++c)
                    EXPECT_EQ(grid.found()[c], &grid.items(cubes[c]));
                // Between the searches of a series cubes empty and fill: moves, and an item
                // taken out and filed again in another cube.
                const int item = std::uniform_int_distribution<int>{1, 150}(engine);
                // Even calls move the item in one step, odd ones take it out and file it by hand.
                // Both ways must keep the grid's record of occupied cubes right for the next
                // search.
                if (call % 2 == 0) {
                    filed[item] = grid.move_item(item, filed[item], places[item] = anywhere());
                } else {
                    grid.take_from(filed[item], item);
                    filed[item] = grid.box_index(places[item] = anywhere());
                    grid.file_in(filed[item], item);
                }
            }
        }
        // After renumbering, the items of the emptied cubes are gone from the searches too.
        lvector map;
        // Odd items keep their numbers and even ones are dropped, which empties many cubes at
        // once.
        for (int item = 1; item <= 150; ++item) map.push(item % 2 ? item : 0);
        grid.renumber(map);
        for (int series = 0; series < 100; ++series) {
            const point3 p = anywhere();
            grid.near_items(p, true);
            EXPECT_EQ(grid.found_cubes(), plain.near_items(p, true, nullptr));
        }
    }
}

TEST(RingCut, TheTableHoldsEveryTriangulationOnce) {
    // A ring of n corners has as many triangulations as the Catalan number listed for it, from 1
    // for a triangle to 1430 for ten corners.
    for (int n = 3; const std::size_t catalan : {1, 2, 5, 14, 42, 132, 429, 1430}) {
        std::set<std::set<std::pair<int, int>>> distinct;
        for (const auto& triangles : cutpolygon::triangulations(n)) {
            std::set<std::pair<int, int>> diagonals;
            // Each of the first n - 3 triangles is cut off by the side between its first and third
            // corners; the last is what remains. minmax makes 2-4 and 4-2 the same diagonal, so
            // sets of them identify a triangulation.
            for (int t = 0; t < n - 3; ++t)
                diagonals.insert(std::minmax(triangles[t][0], triangles[t][2]));
            EXPECT_EQ(std::ssize(diagonals), n - 3);
            distinct.insert(diagonals);
        }
        // n moves on to the next ring size here, so nothing after this in the loop may use it.
        EXPECT_EQ(cutpolygon::triangulations(n++).size(), catalan);
        EXPECT_EQ(distinct.size(), catalan);
    }
    // In the pentagon {2, 3, 4} is cut off along 2-4, then {4, 5, 1} along 4-1, which leaves {1,
    // 2, 4}.
    EXPECT_EQ(cutpolygon::triangulations(5).back(),
              (cutpolygon::triangulation{{2, 3, 4}, {4, 5, 1}, {1, 2, 4}}));
}

TEST(RingCut, TakesTheShortestAllowedDiagonal) {
    coremesh mesh{basis_id::tet4};
    for (const point3 p :
         {point3{2, 0, 0}, {0, 1, 0}, {-2, 0, 0}, {0, -1, 0}, {0, 0, -1}, {0, 0, 1}})
        mesh.new_node(p);
    // Two triangles share one diagonal, so rms is simply its length; a refused cut shows as 0.
    const auto diagonal = [&](int apex, lvector forbidden) {
        cutpolygon cut;
        return cut.cutup(mesh, apex, {1, 2, 3, 4}, forbidden) == 2 ? cut.rms : 0;
    };
    EXPECT_EQ(diagonal(5, {}), 2);
    // Node 2 to node 4 measures 2 and node 1 to node 3 measures 4, so forbidding the short one
    // leaves the long one.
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
                // The wobble shifts a corner by at most 0.3 of a step, so neighbours stay at least
                // 0.4 of a step apart and the ring keeps its order.
                const double angle = 2 * pi * (k + wobble(engine)) / n, r = radius(engine);
                ring.push(mesh.new_node({r * std::cos(angle), r * std::sin(angle), 0}));
            }
            lvector forbidden;
            cutpolygon cut;
            if (cut.cutup(mesh, apex, ring, forbidden) == 0) continue;
            ++cuts;
            const double bound = cutpolygon::least_rms(mesh, ring);
            // The bound is found from the mesh and ring alone, without the apex, and must not
            // exceed the rms of a cut that was made; the factor allows for rounding.
            EXPECT_LE(bound, cut.rms * (1 + 1e-14)) << n << " " << trial;
        }
    // Rings that could not be cut are skipped above, so this makes sure that enough were really
    // compared.
    EXPECT_GT(cuts, 100);
}

}  // namespace
