// Arcs, splines, fillets and bevels, made directly and measured against their closed forms.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "baselib/runtime/errors.h"
#include "domain/plane/domain.h"

namespace {

using std::numbers::pi;
using testing::HasSubstr;
using testing::ThrowsMessage;

// Builds outlines straight into a domain's joint and edge lists, with no script to parse. Both
// lists count from 1 in order of creation, and the tests name joints and edges by those numbers,
// so an added or reordered call shifts them.
struct sketch : domain {
    // A point within the merge distance of an existing joint gives back that joint, which is how
    // separate calls come to share an end.
    int joint(point2 p) { return jointlist.make_joint(p.x, p.y, bounds); }
    int line(int from, int to) { return edgelist.make_line_edge(jointlist, from, to, bounds); }

    // The third point becomes a joint even for forms that ignore it, so the default leaves a joint
    // at the origin.
    int arc(point2 from, point2 to, arc_request request, point2 third = {}) {
        request.from = joint(from);
        request.to = joint(to);
        request.third = joint(third);
        return edgelist.make_arc_edge(jointlist, request, bounds, {});
    }
    // A positive radius runs counter-clockwise, a negative one clockwise: from (1,0) to (0,1),
    // radius 1 has its center at (0,0) and -1 at (1,1).
    int arc(point2 from, point2 to, double radius) {
        return arc(from, to, {.form = arc_form::radius_end, .radius = radius});
    }

    void spline(const dpointvector& points) {
        lvector joints, pieces;
        for (const point2 p : points) joints.push(joint(p));
        for (int k = 1; k < joints.size(); ++k)
            pieces.push(edgelist.new_edge(joints[k], joints[k + 1]));
        make_spline_edges(joints, pieces);
    }

    /// Marks a cut at a joint and returns the joint from which the path goes on.
    int mark_corner(int corner, corner_cut cut, double size) {
        // The marker edge leads from the corner to a copy at the same place, so it has no length
        // until filletize works on it. Calling joint() instead would give back the corner itself.
        edgerec& edge =
            edgelist[edgelist.new_edge(corner, jointlist.copy_joint(jointlist[corner]))];
        edge.corner = cut;
        edge.corner_size = size;
        return edge.to;
    }
    /// Edges 1 and 3 are legs of length 10 at the given angle; edge 2 cuts their corner.
    void cut_corner(double angle, corner_cut cut, double size) {
        line(joint({10, 0}), joint({0, 0}));
        const int twin = mark_corner(joint({0, 0}), cut, size);
        // The second leg has to start at the twin; from the corner itself it would bypass the
        // marker edge.
        line(twin, joint({10 * std::cos(angle), 10 * std::sin(angle)}));
        filletize();
    }

    point2 at(int edge, double fraction) const {
        return edgelist[edge].move_dist(jointlist, fraction * edgelist[edge].length).xy();
    }
    /// The sine of the angle between the end of one edge and the start of another.
    double kink(int in, int out) const {
        // For unit vectors turned by a, this distance is 2 sin(a/2): about a for small turns, and
        // 2 for a full reversal, so a cusp cannot pass as smooth.
        const point2 before = unit(at(in, 1) - at(in, 1 - 1e-6));
        const point2 after = unit(at(out, 1e-6) - at(out, 0));
        return distance(before, after);
    }
    /// The even–odd test against all edges.
    region_side side(point2 p) const {
        bool inside = false;
        for (const edgerec& edge : edgelist) {
            const ray_hit hit = edge.cross_lineseg(jointlist, p);
            if (hit == ray_hit::on_edge) return region_side::on_boundary;
            inside ^= hit == ray_hit::crosses;
        }
        return inside ? region_side::inside : region_side::outside;
    }
};

/// Every live edge leads from joint to joint inside its box, and measures its own points rightly.
void expect_consistent(const sketch& shape) {
    for (const edgerec& edge : shape.edgelist) {
        if (!edge.live) continue;
        SCOPED_TRACE(edge.number);
        const double tolerance = 1e-8 * edge.length;
        EXPECT_LT(distance(shape.at(edge.number, 0), shape.jointlist[edge.from].point.xy()),
                  tolerance);
        EXPECT_LT(distance(shape.at(edge.number, 1), shape.jointlist[edge.to].point.xy()),
                  tolerance);
        for (int k = 0; k <= 20; ++k) {
            const point3 p = lift(shape.at(edge.number, k / 20.0));
            EXPECT_LT(edge.box_distance(p), tolerance);
            EXPECT_LT(edge.edge_distance(shape.jointlist, p, 0), tolerance);
            EXPECT_NEAR(edge.get_dist(shape.jointlist, p), k / 20.0 * edge.length, tolerance);
        }
    }
}

// The expected lock is the spacing times 1e-5, rounded up to a power of ten: 0.02 gives 2e-7 and
// thus 1e-6, while 10 gives 1e-4 exactly.
TEST(Joints, MergeDistanceIsAPowerOfTenOfTheSmallestSpacing) {
    for (const auto& [spacing, lock] :
         {std::pair{0.02, 1e-6}, {3.0, 1e-4}, {0.1, 1e-6}, {10.0, 1e-4}, {100.0, 1e-3}}) {
        sketch shape;
        for (const point2 p : {point2{0, 0}, {0, 500}, {spacing, 0}}) shape.joint(p);
        // The copy lies at distance zero from joint 1 and must not count as the smallest spacing.
        // It also takes number 4, so the next new joint is 5.
        shape.jointlist.copy_joint(shape.jointlist[1]);
        shape.jointlist.quantize(shape.bounds);
        EXPECT_DOUBLE_EQ(shape.bounds.gridlock, lock) << spacing;
        EXPECT_EQ(shape.joint({lock / 2, 500}), 2);
        EXPECT_EQ(shape.joint({lock * 2, 500}), 5);
    }
}

TEST(Arcs, EveryFormGivesItsCurveAtEveryScale) {
    using enum arc_form;
    // Sweeps are positive counter-clockwise. With three points, the third lies on the circle but
    // outside the arc: (1,0) to (-1,0) with (0,1) runs through (0,-1). On an ellipse the sweep is
    // in the curve's parameter: (10,0) to (-6,0.8) has semi-axes 10 and 1, so cos t = -0.6. With
    // center_angle the angle sets the end, here near (1.95,0.69) and not at the listed (0,0).
    const struct {
        arc_form form;
        point2 from, to, third;
        double radius, angle;
        point2 center;
        double sweep;
    } cases[] = {
        {radius_end, {1, 0}, {0, 1}, {}, 1, 0, {0, 0}, pi / 2},
        {radius_end, {1, 0}, {0, 1}, {}, -1, 0, {1, 1}, -pi / 2},
        {radius_end, {-1, 0}, {1, 0}, {}, 1, 0, {0, 0}, pi},
        {radius_end, {1, 0}, {-1, 0}, {}, -1, 0, {0, 0}, -pi},
        {three_points, {3, 1}, {2, 2}, {1, 1}, 0, 0, {2, 1}, pi / 2},
        {three_points, {1, 0}, {-1, 0}, {0, 1}, 0, 0, {0, 0}, -pi},
        {three_points, {-1, 0}, {1, 0}, {0, 1}, 0, 0, {0, 0}, pi},
        {center_end, {1, -1}, {1, 1}, {}, 0, 0, {0, 0}, pi / 2},
        {center_end, {0, 10}, {1, 0}, {}, 0, 0, {0, 0}, -pi / 2},
        {center_end, {10, 0}, {-6, 0.8}, {}, 0, 0, {0, 0}, std::acos(-0.6)},
        {center_angle, {1, 2}, {}, {}, 0, -0.6 * pi, {1, 1}, -0.6 * pi},
    };
    for (const double scale : {1e-6, 1.0, 1e6}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "case " << &c - cases << " at " << scale);
            sketch shape;
            shape.arc(scale * c.from, scale * c.to,
                      {c.form, 0, 0, 0, scale * c.center, scale * c.radius, c.angle},
                      scale * c.third);
            const edgerec& edge = shape.edgelist[1];
            EXPECT_LT(distance(edge.arc.center, scale * c.center), 1e-7 * scale);
            EXPECT_NEAR(edge.arc.sweep, c.sweep, 1e-7);
            EXPECT_TRUE(shape.bounds.box.contains(edge.box.max));
            expect_consistent(shape);
        }
    }
}

TEST(Arcs, EllipsesOfAnyShapeHaveTheirLengthAndAreWalkedInOrder) {
    for (const double ratio : {1.0, 2.0, 10.0, 0.1}) {
        for (const double begin : {0.0, 0.2, 1.6}) {
            SCOPED_TRACE(testing::Message() << "ratio " << ratio << " from " << begin);
            const double sweep = 3.0;
            const auto on_curve = [&](double t) {
                return point2{ratio * std::cos(t), std::sin(t)};
            };
            sketch shape;
            const edgerec& edge = shape.edgelist[shape.arc(
                on_curve(begin), on_curve(begin + sweep), {.center = {0, 0}})];
            ASSERT_NEAR(edge.arc.sweep, sweep, 1e-9);
            double exact = 0;
            constexpr int steps = 100000;
            for (int k = 0; k < steps; ++k)
                exact += distance(on_curve(begin + sweep * (k + 1) / steps),
                                  on_curve(begin + sweep * k / steps));
            EXPECT_NEAR(edge.length / exact, 1, 1e-4);

            double reached = begin;
            for (int k = 1; k <= 50; ++k) {
                const point2 p = shape.at(edge.number, k / 50.0);
                // Dividing x by the ratio maps the ellipse to the unit circle, so atan2 gives the
                // parameter. It jumps from pi to -pi, hence the added turn: 3.2 comes out as -3.08
                // and is put back to 3.2.
                const double t = std::atan2(p.y, p.x / ratio);
                const double turned = t < reached - 1e-9 ? t + 2 * pi : t;
                EXPECT_GT(turned, reached) << k;
                reached = turned;
            }
            expect_consistent(shape);
        }
    }
}

TEST(Arcs, ImpossibleDataAreScriptErrors) {
    const auto refused = [](const char* text) { return ThrowsMessage<parserror>(HasSubstr(text)); };
    // An upright ellipse about the origin through both points would need 1/a^2 + 1/b^2 = 1 and
    // 4/a^2 + 9/b^2 = 1, which makes 1/b^2 = -0.6.
    EXPECT_THAT([] { sketch().arc({1, 1}, {2, 3}, arc_request{}); }, refused("ambiguous"));
    EXPECT_THAT([] { sketch().arc({1, 0}, {2, 0}, arc_request{}); }, refused("ambiguous"));
    EXPECT_THAT(
        [] {
            sketch().arc({1, 1}, {2, 2}, {.form = arc_form::three_points}, {3, 3});
        },
        refused("ambiguous"));
    EXPECT_THAT([] { sketch().arc({1, 1}, {2, 2}, arc_request{}); }, refused("Zero-Radius"));
    for (const double scale : {1e-6, 1.0, 1e6})
        EXPECT_THAT(
            [=] {
                // A chord of 2 needs a radius of at least 1, so 0.999 falls just short.
                sketch().arc({0, 0}, {2 * scale, 0}, 0.999 * scale);
            },
            refused("too small"));
}

TEST(Arcs, TwoHalvesOfACircleStayApartAndSplitCleanly) {
    sketch shape;
    EXPECT_EQ(shape.arc({1, 0}, {-1, 0}, 1), 1);
    // This lower half has the same two joints as edge 1, so comparing joints alone would take the
    // two for one edge.
    EXPECT_EQ(shape.arc({-1, 0}, {1, 0}, 1), 2);
    // Clockwise from (-1,0) to (1,0) retraces edge 1 backwards, and the minus sign reports the
    // reversed sense.
    EXPECT_EQ(shape.arc({-1, 0}, {1, 0}, -1), -1);
    const int first =
        shape.edgelist.split(2, shape.jointlist, shape.joint({0.6, -0.8}), shape.bounds);
    // The new edge takes the part before the split and edge 2 keeps the rest: 2.214 up to
    // (0.6,-0.8), then 0.927, together pi.
    EXPECT_NEAR(shape.edgelist[first].length, std::acos(-0.6), 1e-12);
    EXPECT_NEAR(shape.edgelist[2].length, std::acos(0.6), 1e-12);
    expect_consistent(shape);
}

TEST(Crossings, ArcsMeetSegmentsAndArcsButNotAtEndsOrTouches) {
    sketch shape;
    const jointvec& joints = shape.jointlist;
    const edgerec& dome = shape.edgelist[shape.arc({5, 0}, {-5, 0}, 5)];
    const dpointvector hits = dome.cross_edge(joints, {-9, 3}, {9, 3}, 1e-4);
    ASSERT_EQ(hits.size(), 2);
    // Hits come in order along the dome, which starts at (5,0), although the segment meets (-4,3)
    // first.
    EXPECT_LT(distance(hits[1], {4, 3}) + distance(hits[2], {-4, 3}), 1e-12);
    EXPECT_TRUE(dome.cross_edge(joints, {-9, 0}, {9, 0}, 1e-4).empty());

    // This adds an edge while dome still refers into the list, so edges must stay in place as the
    // list grows.
    const auto meet = [&](point2 from, point2 to, double radius) {
        return dome.cross_arc_arc(shape.edgelist[shape.arc(from, to, radius)], joints, 1e-4);
    };
    // The circles about (0,0) and (8,0) meet at (4,3) and (4,-3); this upper half holds just the
    // first.
    const dpointvector crossed = meet({13, 0}, {3, 0}, 5);
    ASSERT_EQ(crossed.size(), 1);
    EXPECT_LT(distance(crossed[1], {4, 3}), 1e-12);
    EXPECT_TRUE(meet({3, 0}, {13, 0}, 5).empty());  // the other half of that circle
    EXPECT_TRUE(meet({4, 3}, {-4, 3}, 5).empty());  // along the dome
    EXPECT_TRUE(meet({1, 4}, {-1, 4}, 1).empty());  // touching its top
}

TEST(Crossings, RaysThroughJointsAndApexesCountRightly) {
    const auto expect_sides = [](const sketch& shape, const auto& level) {
        // Steps of 0.25 are exact in binary, so grid points fall exactly on joints and the level
        // is exactly zero there.
        for (double y = -3; y <= 3; y += 0.25) {
            for (double x = -3; x <= 3; x += 0.25) {
                const double depth = level(point2{x, y});
                EXPECT_EQ(static_cast<int>(shape.side({x, y})), (depth > 0) - (depth < 0))
                    << x << ", " << y;
            }
        }
    };
    sketch ell;
    const point2 corners[] = {{0, 0}, {2, 0}, {2, 2}, {1, 2}, {1, 1}, {0, 1}};
    for (int k = 0; k < 6; ++k) ell.line(ell.joint(corners[k]), ell.joint(corners[(k + 1) % 6]));
    expect_sides(ell, [](point2 p) {
        // The last term removes the upper left square: at (0.5,1.5) it is -0.5, outside, and at
        // the inner corner (1,1) it is 0.
        return std::min({p.x, p.y, 2 - p.x, 2 - p.y, std::max(p.x - 1, 1 - p.y)});
    });

    for (const double sense : {1, -1}) {
        sketch ring;
        // The outer circle is split at left and right, the inner one at top and bottom, so grid
        // lines meet joints as well as smooth apexes.
        for (const point2 end : {point2{2, 0}, {0, 1}}) {
            ring.arc(end, -end, sense * norm(end));
            ring.arc(-end, end, sense * norm(end));
        }
        expect_sides(ring, [](point2 p) { return std::min(4 - norm2(p), norm2(p) - 1); });
    }
}

TEST(Splines, AreSmoothAndHoldTheirBulges) {
    for (const double sense : {1, -1}) {
        sketch shape;
        // The path runs counter-clockwise for sense 1 and clockwise for -1. Its last point merges
        // with the first joint; smoothness is checked at the three knots between.
        shape.spline({{1, -sense}, {1, sense}, {-1, sense}, {-1, -sense}, {1, -sense}});
        expect_consistent(shape);
        for (int k = 1; k < 4; ++k) EXPECT_LT(shape.kink(k, k + 1), 1e-5);
        EXPECT_GT(shape.bounds.box.max.x, 1.2);
        for (int k = 0; k < 40; ++k) {
            const int edge = k / 10 + 1;
            const point2 p = shape.at(edge, k % 10 / 10.0);
            EXPECT_EQ(shape.side(0.99 * p), region_side::inside);
            EXPECT_EQ(shape.side(1.01 * p), region_side::outside);
            // The function is positive to the right of travel. Outside lies right on the
            // counter-clockwise path and left on the clockwise one, so the factor makes both
            // positive.
            EXPECT_GT(sense * shape.edgelist[edge].cubic.space_fun(1.01 * p), 0);
        }
        for (const double y : {-1, 1}) {  // level with the knots
            EXPECT_EQ(shape.side({0, y}), region_side::inside);
            EXPECT_EQ(shape.side({3, y}), region_side::outside);
        }
    }
}

TEST(Corners, FilletsAreTangentAndBevelsHaveTheirLength) {
    for (const double degrees : {30, 90, 150, -30, -90, -150}) {
        SCOPED_TRACE(degrees);
        const double angle = degrees * pi / 180;
        sketch round, cut;
        round.cut_corner(angle, corner_cut::fillet, 2);
        // The size is the radius, and the arc turns by what the legs lack to a straight line: at
        // 150 degrees that is 30, giving 2 * pi/6 = 1.05.
        EXPECT_NEAR(round.edgelist[2].length, 2 * (pi - std::abs(angle)), 1e-12);
        EXPECT_LT(round.kink(1, 2) + round.kink(2, 3), 1e-5);
        expect_consistent(round);
        cut.cut_corner(angle, corner_cut::bevel, 2);
        // For a bevel the size is the length of the new edge, not the distance cut from each leg.
        EXPECT_NEAR(cut.edgelist[2].length, 2, 1e-12);
        expect_consistent(cut);
    }
}

TEST(Corners, CurvedLegsAreCutBackAlongThemselves) {
    sketch shape;
    shape.spline({{-2, 0}, {0, 1}, {2, 0}});
    const int twin = shape.mark_corner(shape.joint({2, 0}), corner_cut::fillet, 0.1);
    // The arc is made from joint numbers because a lookup of (2,0) by coordinates could find the
    // corner instead of its twin.
    shape.edgelist.make_arc_edge(shape.jointlist, {.from = twin, .to = 1, .center = {0, 4}},
                                 shape.bounds, {});
    shape.filletize();
    expect_consistent(shape);
    EXPECT_LT(shape.kink(1, 2), 1e-5);
}

TEST(Corners, TwoFilletsMayUseUpTheEdgeBetweenThem) {
    sketch slot;
    slot.line(slot.joint({0, 0}), slot.joint({5, 0}));
    int from = slot.mark_corner(slot.joint({5, 0}), corner_cut::fillet, 1);
    slot.line(from, slot.joint({5, 2}));
    from = slot.mark_corner(slot.joint({5, 2}), corner_cut::fillet, 1);
    slot.line(from, slot.joint({0, 2}));
    slot.filletize();
    // Each right-angled fillet of radius 1 takes 1 from this side of length 2. Nothing is left, so
    // the two arcs join directly into a half circle.
    EXPECT_FALSE(slot.edgelist[3].live);
    EXPECT_EQ(slot.edgelist[2].to, slot.edgelist[4].from);
    EXPECT_LT(slot.kink(2, 4), 1e-5);
    expect_consistent(slot);
}

TEST(Corners, CutsThatDoNotFitAreScriptErrors) {
    // Size 15 does not fit legs of 10: the fillet needs 15 from each, the bevel 15/sqrt(2) = 10.6.
    // At angle pi there is no corner to cut, and size 0 gives no cut.
    for (const corner_cut cut : {corner_cut::fillet, corner_cut::bevel})
        for (const auto& [angle, size] : {std::pair{pi / 2, 15.0}, {pi, 1.0}, {pi / 2, 0.0}})
            EXPECT_THROW(sketch().cut_corner(angle, cut, size), parserror);
}

}  // namespace
