/*
 * Checks bounding boxes and their tolerances, nearest points and crossings of segments and lines,
 * and the roots of cubics. Most expected values are worked out by hand for simple positions. The
 * nearest points of two segments are instead tested by their properties on thousands of random
 * pairs.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

#include "domain/kits/bounds.h"
#include "domain/kits/crossing.h"
#include "domain/kits/lines.h"

namespace {

using testing::DoubleNear;
using testing::Pointwise;

TEST(Bounds, TolerancesFollowTheExtentUnlessChosen) {
    // The tolerance is a millionth of the power of ten at or below the extent: 3000 gives 1000 and
    // so 1e-3, 0.5 gives 0.1 and so 1e-7.
    for (const auto& [extent, fuzz] : {std::pair{2.0, 1e-6}, {3000.0, 1e-3}, {0.5, 1e-7}}) {
        boundsrec bounds;
        // A merge distance set beforehand is kept for its axis; the other two axes take the fuzz.
        bounds.axismerge.y = 0.25;
        check_bounds_xy(bounds, 0, 0);
        check_bounds_xy(bounds, extent, 0);
        EXPECT_DOUBLE_EQ(bounds.fuzz, fuzz);
        EXPECT_EQ(bounds.axislock, (point3{bounds.fuzz, 0.25, bounds.fuzz}));
    }
    boundsrec flat;
    flat.fuzzdist = 0.01;
    check_bounds(flat, 1, 2, 3);
    check_bounds(flat, 5, 2, 3);
    // The box is 4 long in x and has no extent in y and z, which are given a thousandth of the
    // longest side, 0.004.
    EXPECT_EQ(flat.range, (point3{4, 0.004, 0.004}));
    EXPECT_EQ(flat.ref, (point3{3, 2, 3}));
    EXPECT_EQ(flat.fuzz, 0.01);
    EXPECT_EQ(flat.gridlock, 0);
}

TEST(Lines, NoPointOfOneSegmentIsCloserToTheOtherThanTheirDistance) {
    // A coarse lattice gives many parallel, antiparallel, touching and degenerate pairs.
    std::mt19937 random{1};
    // The lattice has only 4 * 3 * 2 = 24 points, so equal endpoints and parallel segments turn up
    // often.
    const auto point = [&] {
        return point3{random() % 4 * 1., random() % 3 * 1., random() % 2 * 1.};
    };
    for (int trial = 0; trial < 3000; ++trial) {
        const point3 a = point(), b = point(), c = point(), d = point();
        point3 q1, q2;
        const double gap = line_closest_segs(q1, a, b, q2, c, d);
        ASSERT_NEAR(distance(q1, q2), gap, 1e-12);
        ASSERT_LT(line_distance(q1, a, b) + line_distance(q2, c, d), 1e-12);
        // Walks along a-b in 31 points; none may be nearer to c-d than the gap, or the result was
        // not the minimum.
        for (int k = 0; k <= 30; ++k)
            ASSERT_LE(gap, line_distance(lerp(a, b, k / 30.), c, d) + 1e-12);
    }
}

TEST(Lines, CrossingsRespectTheirTolerances) {
    point2 p;
    // The segments only share the endpoint (4, 0), which does not count as a crossing at tolerance
    // 0.
    EXPECT_FALSE(insect({0, 0}, {4, 0}, {4, 0}, {4, 1}, 0, p));
    // The crossing lies 1 of 4 along the first segment, a fraction of 0.25. The tolerance is a
    // share cut off at the ends, so 0.3 excludes it and 0.2 admits it.
    EXPECT_FALSE(insect({0, 0}, {4, 0}, {1, -1}, {1, 1}, 0.3, p));
    ASSERT_TRUE(insect({0, 0}, {4, 0}, {1, -1}, {1, 1}, 0.2, p));
    EXPECT_EQ(p, (point2{1, 0}));

    for (int along = 1; along <= 3; ++along) {
        point3 u, v;
        // v points along the next axis in cyclic order, with 3 followed by 1, so each axis serves
        // once as the line's direction.
        u[along] = v[along % 3 + 1] = 1;
        parline3 line;
        line.params(u, 3 * u);
        EXPECT_TRUE(intersect(line, 5 * u - v, 5 * u + 3 * v, 0));
        // This segment starts 0.25 away from the line and leads off, so it is met only if the
        // tolerance reaches that far.
        EXPECT_TRUE(intersect(line, 0.25 * v, 1.25 * v, 0.25));
        EXPECT_FALSE(intersect(line, 0.25 * v, 1.25 * v, 0.2));
        EXPECT_FALSE(intersect(line, v, u + v, 0));
        // tmin and tmax gather the hits as distances from u: the origin lies 1 before it and 5u
        // lies 4 beyond.
        EXPECT_EQ(line.tmin, -1);
        EXPECT_EQ(line.tmax, 4);
    }
}

TEST(Crossing, FindsTheRootsInRange) {
    // Coefficients run from the cube down. Both ends of the range 0 to 1 belong to it, a double
    // root such as that of (t − 1)² is listed twice, and a constant has no roots.
    const struct {
        double a, b, c, d;
        std::vector<double> roots;
    } cases[] = {
        {1, 0, -1, 0, {1, 0}},  // and −1, out of range
        {1, -0.5, 1, -0.5, {0.5}},
        {0, 1, -2, 1, {1, 1}},
        {0, 0, 0, 3, {}},
        // (t − ½)(εt² + 1), on either side of the cut-off of the degree
        {2e-6, -1e-6, 1, -0.5, {0.5}},
        {8e-7, -4e-7, 1, -0.5, {0.5}},
    };
    for (const auto& [a, b, c, d, roots] : cases) {
        crossing found{{}, 0.5, 0.5};
        found.bcross3(a, b, c, d);
        EXPECT_THAT(std::vector(found.roots.begin(), found.roots.end()),
                    Pointwise(DoubleNear(1e-13), roots));
    }
}

}  // namespace
