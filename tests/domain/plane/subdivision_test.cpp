// Outlines become consistent subdivisions, at any scale, or are refused with a reason and a place.
#include <gmock/gmock.h>

#include <cmath>
#include <numbers>
#include <random>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "baselib/text/bstring.h"
#include "expr/formularec.h"
#include "prepared_outline.h"

namespace {

using std::numbers::pi;
using std::numbers::sqrt2;
using std::numbers::sqrt3;
using testing::HasSubstr;

const std::string square = " start(0,0) line to (2,0) to (2,2) to (0,2) to close\n";

// The outline starts at the rightmost point and makes one full counterclockwise turn about the
// centre, so no closing clause is needed.
std::string circle(double x, double y, double r) {
    return " start(" + std::to_string(x + r) + "," + std::to_string(y) +
           ") arc(center=" + std::to_string(x) + "," + std::to_string(y) + ") angle=360\n";
}

/// Multiplies every coordinate and radius by the definition `s`.
std::string scaled(const std::string& outline) {
    // A pair is two numbers joined by a bare comma, so outlines must be written without a blank
    // after it. For example "(2,0) fillet(0.5)" becomes "(2*s,0*s) fillet(s*0.5)", while
    // "angle=360" has no comma and stays as it is.
    const std::regex pair{R"((-?[\d.]+),(-?[\d.]+))"}, length{R"((radius=|fillet\(|bevel\())"};
    return std::regex_replace(std::regex_replace(outline, pair, "$1*s,$2*s"), length, "$1s*");
}

/// Points along an edge, the ends being its joints exactly.
std::vector<point2> polyline(const domain& shape, const edgerec& edge, int pieces) {
    // The ends come from the joint list rather than from move_dist, so that edges meeting at a
    // joint share the very same point and a chain of them closes without a gap. A straight edge
    // skips the loop and yields just these two points.
    std::vector<point2> points{shape.jointlist[edge.from].point.xy()};
    for (int i = 1; i < pieces && !edge.is_straight(); ++i)
        points.push_back(edge.move_dist(shape.jointlist, edge.length * i / pieces).xy());
    points.push_back(shape.jointlist[edge.to].point.xy());
    return points;
}

// Expected values are given for scale 1. Found ones are in the units of the outline until the
// caller divides them.
struct measures {
    double area = 0, perimeter = 0;
};

/// By Green's theorem over the edges that have the region on one side only.
measures measure(const domain& shape, int region) {
    measures sum;
    for (const edgerec& edge : shape.edgelist) {
        // This is 1 with the region on the left, -1 with it on the right, and 0 when it lies on
        // both sides or on neither. An edge inside the region, such as a feature, therefore adds
        // nothing to the area or the perimeter.
        const int sense = (edge.left == region) - (edge.right == region);
        if (sense == 0) continue;
        const std::vector<point2> points = polyline(shape, edge, 2000);
        // Each chord adds the signed triangle it spans with the origin. Edges that run clockwise
        // round the region have it on their right, and the sign turns their share positive again.
        for (std::size_t i = 1; i < points.size(); ++i)
            sum.area += sense * cross(points[i - 1], points[i]) / 2;
        // The length is the edge's own, not the sum of the chords, so the perimeter carries no
        // error from the polyline.
        sum.perimeter += edge.length;
    }
    return sum;
}

// Checks that each edge of a loop ends at the joint where the next one starts. A negative entry
// stands for an edge walked from its `to` back to its `from`.
bool loops_close(const domain& shape, const regionrec& region) {
    for (const int loop : region.loops) {
        const lvector& list = shape.looplist[loop].edges;
        const auto start = [&](int e) {
            return e > 0 ? shape.edgelist[e].from : shape.edgelist[-e].to;
        };
        // Entries count from 1. The start of the reversed edge is the end of the edge, and the
        // remainder wraps the last entry round to the first: with 4 entries, k = 4 is compared
        // with entry 1. A loop of one edge must end where it began.
        for (int k = 1; k <= list.size(); ++k)
            if (start(-list[k]) != start(list[k % list.size() + 1])) return false;
    }
    return true;
}

// `regions` holds the expected values in the order of the region numbers, starting at 1. It stays
// empty for outlines that serve the lookup tests alone.
struct outline_case {
    const char* name;
    std::string boundaries;
    std::vector<measures> regions;
};

// The overlap is two circular segments of 120 degrees, each pi/3 - sqrt3/4, together about 1.228.
const double lens = 2 * pi / 3 - sqrt3 / 2;  // of two unit circles through each other's centres

// Where regions overlap, the later one takes the area. The overlapping squares leave region 1 with
// 4 - 1 = 3, but its perimeter stays 8, since the notch swaps two sides of 1 for two others. A
// fillet of radius r removes r^2 - pi r^2/4 from a right angle. The number of a bevel is the
// length of the cut itself: bevel(1) takes sqrt2/2 off both sides and an area of 1/4, so the
// square with fillet(0.5) and bevel(1) keeps 4 - 1/4 + pi/16 - 1/4 = 3.5 + pi/16.
const outline_case outlines[] = {
    {"L",
     "region 1 start(0,0) line to (2,0) to (2,2) to (1,2) to (1,1) to (0,1) to close",
     {{3, 8}}},
    {"clockwise triangle",
     "region 1 start(0,0) line to (1,1) to (2,0) to close",
     {{1, 2 + 2 * sqrt2}}},
    {"slot whose fillets use up its ends",
     "region 1 start(0,0) line to (4,0) fillet(1) to (4,2) fillet(1) to (0,2) fillet(1) to close "
     "fillet(1)",
     {{4 + pi, 4 + 2 * pi}}},
    {"holed disc", "region 1" + circle(0, 0, 2) + circle(0.5, 0, 1), {{3 * pi, 6 * pi}}},
    {"two half circles",
     "region 1 start(-1,0) arc(radius=1) to (1,0) arc(radius=1) to (-1,0)",
     {{pi, 2 * pi}}},
    {"overlapping squares",
     "region 1" + square + "region 2 start(1,1) line to (3,1) to (3,3) to (1,3) to close",
     {{3, 8}, {4, 8}}},
    {"doubled side",
     "region 1" + square + "region 2 start(2,0) line to (3,0) to (3,2) to (2,2) to close",
     {{4, 8}, {2, 6}}},
    {"T-junctions",
     "region 1" + square + "region 2 start(2,0.5) line to (3,0.5) to (3,1.5) to (2,1.5) to close",
     {{4, 8}, {1, 4}}},
    {"circle across a side",
     "region 1" + square + "region 2 start(2.3,1.4) arc(center=2,1) angle=360",
     {{4 - pi / 8, 7 + pi / 2}, {pi / 4, pi}}},
    {"crossing circles",
     "region 1" + circle(0, 0, 1) + "region 2 start(1.6,0.8) arc(center=1,0) angle=360",
     {{pi - lens, 2 * pi}, {pi, 2 * pi}}},
    {"one circle drawn twice",
     "region 1" + square + circle(1, 1, 0.5) + "region 2 start(1.3,1.4) arc(center=1,1) angle=-360",
     {{4 - pi / 4, 8 + pi}, {pi / 4, pi}}},
    {"excluded corner",
     "region 1" + square + "exclude" + circle(2, 2, 1),
     {{4 - pi / 4, 6 + pi / 2}}},
    {"fillet and bevel",
     "region 1 start(0,0) line to (2,0) fillet(0.5) line to (2,2) bevel(1) line to (0,2) to close",
     {{3.5 + pi / 16, 8 + pi / 4 - sqrt2}}},
    {"fillets that use up a side",
     "region 1 start(0,0) line to (2,0) fillet(0.5) line to (2,1) fillet(0.5) line to (0,1) to "
     "close",
     {{1.5 + pi / 8, 4 + pi / 2}}},
    {"three features through a point",
     "region 1" + square +
         "feature start(0.5,0.5) line to (1.5,1.5) start(0.5,1.5) line to (1.5,0.5)"
         " start(0.25,1) line to (1.5,1)",
     {{4, 8}}},
};

TEST(Subdivision, RegionsHaveTheirClosedFormAreasAndPerimetersAtAnyScale) {
    for (const outline_case& outline : outlines)
        for (const char* scale : {"1", "1e-6", "1e6"}) {
            SCOPED_TRACE(std::string{outline.name} + " at " + scale);
            // The same text gives both the number used here and the script's `s`, so the two
            // cannot drift apart.
            const double s = std::stod(scale);
            const prepared_outline prepared{scaled(outline.boundaries), "", scale};
            int region = 0;
            for (const measures& expected : outline.regions) {
                // The region number is advanced before use because regions count from 1, in step
                // with the rows of expected values.
                const measures found = measure(prepared.shape, ++region);
                // Dividing by s^2, and by s for the perimeter, makes the tolerance relative. At
                // 1e-6 the raw areas are of the order of 1e-12, and an absolute 1e-5 would accept
                // any of them.
                EXPECT_NEAR(found.area / (s * s), expected.area, 1e-5);
                EXPECT_NEAR(found.perimeter / s, expected.perimeter, 1e-5);
                EXPECT_TRUE(loops_close(prepared.shape, prepared.shape.regionlist[region]));
            }
        }
}

/// The turns that the region's loops make about `p`, by summing angles.
int winding(const domain& shape, const regionrec& region, point2 p) {
    double angle = 0;
    for (const int loop : region.loops)
        for (const int e : shape.looplist[loop].edges) {
            // The chords must stay closer to the edge than the 0.01 that callers keep away from
            // it. Even a whole circle of radius 2 in 60 chords departs by only 2(1 - cos 3°),
            // about 0.0027.
            const std::vector<point2> points = polyline(shape, shape.edgelist[std::abs(e)], 60);
            for (std::size_t i = 1; i < points.size(); ++i) {
                const point2 a = points[i - 1] - p, b = points[i] - p;
                // atan2 gives the signed angle that the chord spans as seen from p. An edge listed
                // as negative is walked backwards, so its angle counts with the opposite sign.
                angle += (e > 0 ? 1 : -1) * std::atan2(cross(a, b), dot(a, b));
            }
        }
    // The sum of a closed loop is a multiple of 2 pi up to rounding, so rounding to the nearest
    // integer recovers the count. On the edge itself the angle would have no definite value.
    return static_cast<int>(std::lround(angle / (2 * pi)));
}

// An independent answer to "which region is here", to hold the lookup against. It relies on the
// order of regionlist, because a later region replaces an earlier one.
int region_by_winding(const domain& shape, point2 p) {
    int found = 0;
    for (const regionrec& region : shape.regionlist) {
        // An odd number of turns means inside, whichever way the loops were drawn. In the hole of
        // the holed disc the two circles make 2 turns or cancel to 0, and both count as outside.
        if (region.kind == region_kind::featurereg || winding(shape, region, p) % 2 == 0) continue;
        // An excluded region ends the search at once, so it beats included regions that come
        // before it and after it alike.
        if (!region.included()) return 0;
        found = region.number;
    }
    return found;
}

TEST(Subdivision, LookupAgreesWithWindingOnALatticeLevelWithEveryJoint) {
    std::vector<outline_case> cases(std::begin(outlines), std::end(outlines));
    cases.push_back(
        {"bulging spline", "region 1 start(0,0) spline to (2,0) to (2,2) to (0,2) to (0,0)", {}});
    cases.push_back({"ellipse",
                     "region 1 start(2,0) arc(center=0,0) to (0,-1) to (-2,0) to (0,1) to close",
                     {}});
    for (const outline_case& outline : cases) {
        const prepared_outline prepared{outline.boundaries};
        const domain& shape = prepared.shape;
        // The heights of the joints are added because a horizontal ray at such a height runs
        // exactly through corners, where a crossing counted twice or missed would flip the answer.
        std::vector<double> levels{-0.1, 0.37, 1.21, 2.1};
        for (const jointrec& joint : shape.jointlist) levels.push_back(joint.point.y);
        for (const double y : levels)
            for (double x = -2.25; x < 3.3; x += 0.125) {
                const point2 p{x, y};
                bool near_edge = false;
                for (const edgerec& edge : shape.edgelist)
                    near_edge |= edge.edge_distance(shape.jointlist, lift(p), 0) < 0.01;
                // Close to an edge the chords used for winding may lie on the other side of the
                // point than the true curve, so the two answers need not agree there.
                if (near_edge) continue;
                ASSERT_EQ(shape.find_region(p), region_by_winding(shape, p))
                    << outline.name << " at " << x << "," << y;
            }
    }
}

TEST(Subdivision, TheRegionIndexFindsWhatTheLookupFindsOnAndBesideEveryEdge) {
    // The index tests only the edges that a ray could meet; points on the edges, a rounding off
    // them and level with their ends are where an edge left out too boldly would change an answer.
    std::vector<outline_case> cases(std::begin(outlines), std::end(outlines));
    cases.push_back(
        {"bulging spline", "region 1 start(0,0) spline to (2,0) to (2,2) to (0,2) to (0,0)", {}});
    // Two flat ellipses, one cut out of the other, put strongly curved ends next to long, nearly
    // level stretches.
    cases.push_back({"ellipse",
                     "region 1 start(2,0) arc(center=0,0) to (0,-0.5) to (-2,0) to (0,0.5) to "
                     "close exclude start(1,0) arc(center=0,0) to (0,-0.1) to (-1,0) to (0,0.1) "
                     "to close",
                     {}});
    cases.push_back({"copy a hair apart",
                     "region 1" + square +
                         "region 2 start(0.5,0.5) line to (1.5,0.6) to (1.2,1.5) to close "
                         "exclude start(0.5000004,0.5000003) line to (1.5000004,0.6000003) to "
                         "(1.2000004,1.5000003) to close region 3" +
                         circle(1, 1, 0.7) + "region 4" + circle(1.0000002, 1.0000001, 0.7),
                     {}});
    for (const outline_case& outline : cases) {
        const prepared_outline prepared{outline.boundaries};
        const domain& shape = prepared.shape;
        // The index is built once from the finished shape and then asked for every point. The
        // plain lookup is the reference, which the lattice test checks against winding numbers.
        const region_index index{shape};
        std::vector<point2> points;
        for (const jointrec& joint : shape.jointlist)
            for (double x = -2.25; x < 3.3; x += 0.125) points.push_back({x, joint.point.y});
        for (const edgerec& edge : shape.edgelist)
            for (int i = 0; i <= 40; ++i) {
                // The samples include both ends of the edge. The small step ahead gives the
                // direction by difference, and with it a normal for curved and straight edges
                // alike.
                const double s = edge.length * i / 40, step = 1e-6 * edge.length;
                const point2 at = edge.move_dist(shape.jointlist, s).xy();
                const point2 ahead = edge.move_dist(shape.jointlist, s + step).xy();
                const point2 normal = left_normal(unit(ahead - at));
                // Shifts are made along the normal and also along either axis in addition. For
                // coordinates between 1 and 4, 1e-15 is a few units in the last place, whereas
                // 1e-6 is clearly off the edge.
                for (const double off : {0.0, 1e-15, -1e-15, 1e-13, -1e-13, 1e-9, -1e-9, 1e-6})
                    for (const point2 along : {point2{0, 0}, point2{off, 0}, point2{0, off}})
                        points.push_back(at + off * normal + along);
            }
        for (const point2 p : points)
            ASSERT_EQ(index.find_region(p), shape.find_region(p))
                << outline.name << " at " << p.x << "," << p.y;
    }
}

/// Whether as many edges enter each joint as leave it, taken with any one region on their left.
bool sides_balance(const domain& shape) {
    for (const regionrec& region : shape.regionlist) {
        // One counter per joint: an edge with the region on its left takes 1 from its start and
        // adds 1 to its end, and one with the region on its right does the reverse. A closed
        // border leaves every counter at zero, while a missing or doubled piece leaves a nonzero
        // one at its ends.
        lvector balance(shape.jointlist.size());
        for (const edgerec& edge : shape.edgelist) {
            const int sense = (edge.left == region.number) - (edge.right == region.number);
            balance[edge.from] -= sense;
            balance[edge.to] += sense;
        }
        balance.drop_zeros();
        if (!balance.empty()) return false;
    }
    return true;
}

TEST(Subdivision, RandomOverlapsLeaveEveryRegionAClosedBorder) {
    // On a coarse lattice, shapes share sides and corners and touch each other.
    for (const int steps : {4, 1000})
        for (int seed = 1; seed <= 150; ++seed) {
            // The generator's sequence is fixed by the standard, so a failing seed gives the same
            // outline on every platform.
            std::mt19937 random(seed);
            // Draws run from 1/steps up to 1, never 0, so radii and legs are positive. With 4
            // steps just the values 0.25, 0.5, 0.75 and 1 occur, which makes coincidences common;
            // with 1000 they are rare.
            const auto draw = [&] { return static_cast<double>(random() % steps + 1) / steps; };
            std::string outline;
            for (int r = 1; r <= 4; ++r) {
                // Declarators are evaluated from left to right, which keeps the draws in a fixed
                // order. As arguments of a single call they would have none.
                const double x = draw(), y = draw(), a = draw(), b = draw();
                outline += "region " + std::to_string(r);
                outline += random() % 2
                               ? circle(x, y, a)
                               : strformat(" start(%g,%g) line to (%g,%g) to (%g,%g) to close\n", x,
                                           y, x + a, y, x, y + b);
            }
            SCOPED_TRACE(outline);
            // A refused outline counts as a failure too, but the loop goes on to the other seeds.
            EXPECT_NO_THROW(EXPECT_TRUE(sides_balance(prepared_outline{outline}.shape)));
        }
}

TEST(Subdivision, BoundariesBelongToTheLaterRegionAndExcludeWinsInAnyOrder) {
    // The exclusion is region 2, so the wing is region 3. The exclusion spans x from 1 to 2.5 and
    // thus cuts into both the square and the wing that follows it.
    const prepared_outline prepared{
        "region 1" + square +
        "exclude start(1,0.5) line to (2.5,0.5) to (2.5,1) to (1,1) to close\n"
        "region 'Wing' start(2,0) line to (3,0) to (3,2) to (2,2) to close"};
    const domain& shape = prepared.shape;
    // The name is found although its case differs from the script's.
    const int wing = shape.find_region_name("WING");
    EXPECT_EQ(shape.regionid(wing), " Region 3('Wing')");
    EXPECT_EQ(shape.find_region(point2{2, 1.5}), wing);
    // This point lies on the upper rim of the exclusion. The rim belongs to the region beside it,
    // not to the hole.
    EXPECT_EQ(shape.find_region(point2{1.5, 1}), 1);
    EXPECT_EQ(shape.find_region(point2{2.25, 0.75}), 0);
    // Membership includes the border: the shared side counts as part of region 1 here, although
    // the lookup above gives the same point to the wing.
    EXPECT_TRUE(shape.check_region(1, {2, 1.5}));
    EXPECT_FALSE(shape.check_region(1, {1.5, 0.75}));
    // The shared side x = 2 runs through the exclusion between y = 0.5 and 1, and no edge is left
    // on that stretch.
    EXPECT_THROW(prepared.edge_at({2, 0.75}), std::invalid_argument);
}

TEST(Subdivision, FeaturesMeetAtOneJointAndDieOutsideTheDomain) {
    const prepared_outline prepared{"region 1" + square +
                                    "feature start(0.5,0.5) line to (1.5,1.5) start(0.5,1.5) line "
                                    "to (1.5,0.5) start(0.25,1) line to (3,1)"};
    const jointvec& joints = prepared.shape.jointlist;
    // Three lines cross at (1,1) and each is cut in two there, which makes 6 edges. The tolerance
    // allows for a crossing point that was computed rather than written.
    EXPECT_EQ(joints[joints.find_joint(point2{1, 1}, {1e-9, 1e-9})].edges.size(), 6);
    // The third feature leaves the square at x = 2, so its written end at (3,1) belongs to
    // nothing.
    EXPECT_FALSE(joints[joints.find_joint(point2{3, 1}, {1e-9, 1e-9})].live);
    EXPECT_TRUE(prepared.edge_at({1.5, 1}).feature);
    EXPECT_FALSE(prepared.edge_at({2, 0.5}).feature);
}

TEST(Subdivision, ALoneStartPointKeepsItsPointConditionsAsAFixedPoint) {
    const prepared_outline prepared{"region 1" + square +
                                    "start(0.5,0.5) point load(u)=1 start(1.5,1.5) start(1,1.5) "
                                    "point value(u)=2"};
    const domain& shape = prepared.shape;
    const jointvec& joints = shape.jointlist;
    const auto at = [&](double x, double y) { return joints.find_joint(point2{x, y}, {}); };
    // The lookup returns an index into the condition records; 1 is the number of the variable u.
    const auto kind = [&](int joint) {
        return prepared.run.formulas->boundary_conditions.records[shape.find_joint_bc(joint, 1)]
            .kind;
    };
    for (const int joint : {at(0.5, 0.5), at(1, 1.5)}) {
        EXPECT_TRUE(joints[joint].live);
        EXPECT_EQ(joints[joint].kind, joint_kind::fixpoint);
        // The point lies on no edge, but it still knows the region that surrounds it.
        EXPECT_EQ(joints[joint].regions, (lvector{1}));
    }
    EXPECT_EQ(kind(at(0.5, 0.5)), bc_kind::point_load);
    EXPECT_EQ(kind(at(1, 1.5)), bc_kind::point_value);
    EXPECT_FALSE(joints[at(1.5, 1.5)].live);  // nothing written there, nothing to mesh
}

TEST(Subdivision, ConditionsSurviveSplittingAndMergingAndMaterialsFollowDefinitions) {
    // Region 1 is a 3 by 1 strip. Its top is one line with a value condition, which regions 2 and
    // 3 cut at x = 1 and x = 2, and those regions also redraw parts of its border without any
    // condition.
    const prepared_outline prepared{
        "region 1 start(0,0) natural(u)=1 line to (3,0) to (3,1) value(u)=5 line to (0,1) nobc(u) "
        "line to close\n"
        "region 2 k=2 start(1,0) line to (2,0) to (2,1) to (1,1) to close\n"
        "region 3 k=2 start(2,0) line to (3,0) to (3,1) to (2,1) to close"};
    const domain& shape = prepared.shape;
    const auto kind = [&](int bc) {
        return prepared.run.formulas->boundary_conditions.records[bc].kind;
    };
    // One point on each of the three pieces of the top.
    for (const double x : {0.5, 1.5, 2.5})
        EXPECT_EQ(kind(shape.find_surf_bc(prepared.edge_at({x, 1}).number, 1)), bc_kind::value);
    // The side between regions 1 and 2 was drawn without a condition, and 0 means none.
    EXPECT_EQ(shape.find_edge_bc(prepared.edge_at({1, 0.5}).number, 1), 0);
    // At this corner the natural condition of the right side meets the value of the top, and the
    // value takes precedence.
    EXPECT_EQ(kind(shape.find_joint_bc(shape.jointlist.find_joint(point2{3, 1}, {}), 1)),
              bc_kind::value);
    // Regions 2 and 3 both define k = 2 and share material 2, while region 1 keeps the plain
    // definitions as material 1.
    EXPECT_EQ(shape.regmat, (lvector{1, 2, 2}));
}

TEST(Subdivision, AJointWhereAContactMeetsAValueBoundaryKeepsTheValue) {
    // The contact at x = 1 ends on the floor and on the lid, drawn with it in either order.
    for (const auto& [ends, at_ends] :
         {std::pair{"value(u)=0", bc_kind::value}, {"natural(u)=0", bc_kind::jump}}) {
        SCOPED_TRACE(ends);
        const prepared_outline prepared{strformat(
            "region 1 start(0,0) %s line to (2,0) nobc(u) line to (2,1) %s line to (0,1) nobc(u) "
            "line to close\n"
            "region 2 start(1,0) line to (2,0) to (2,1) to (1,1) contact(u)=jump(u) line to close",
            ends, ends)};
        const domain& shape = prepared.shape;
        const auto kind = [&](int bc) {
            return prepared.run.formulas->boundary_conditions.records[bc].kind;
        };
        // The contact edge itself keeps its jump in both runs; what changes is the condition at
        // its ends.
        EXPECT_EQ(kind(shape.find_edge_bc(prepared.edge_at({1, 0.5}).number, 1)), bc_kind::jump);
        for (const double y : {0.0, 1.0})
            EXPECT_EQ(kind(shape.find_joint_bc(shape.jointlist.find_joint(point2{1, y}, {}), 1)),
                      at_ends)
                << y;
    }
}

TEST(Subdivision, OverlappingLineRegionsAreSplitAndTheLaterOneWins) {
    // Region 2 is drawn backwards, from 2 to 1, across the middle of region 1. The cuts at 1 and 2
    // give three edges.
    const prepared_outline prepared{"region 1 start(0) line to (3) region 2 start(2) line to (1)",
                                    "coordinates cartesian1"};
    EXPECT_EQ(prepared.shape.edgelist.size(), 3);
    EXPECT_EQ(prepared.edge_at({0.5, 0}).left, 1);
    EXPECT_EQ(prepared.edge_at({1.5, 0}).left, 2);
    // The edge remembers both regions that cover it, while `left` names just the one that wins.
    EXPECT_EQ(prepared.edge_at({1.5, 0}).regions, (lvector{1, 2}));
    EXPECT_EQ(prepared.edge_at({2.5, 0}).right, 1);
}

std::string square_with_right_side(const std::string& clause) {
    return "region 1 start(0,0) line to (2,0)\n" + clause +
           " line to (2,2)\nnobc(u) line to (0,2) to close";
}

TEST(Subdivision, ImpossibleGeometryIsAScriptErrorThatSaysWhere) {
    // Periodic clauses must carry points onto existing joints: x-1.5 sends (2,0) to (0.5,0), where
    // there is none. Setting x to 0 squeezes the side into a point, hence singular. In one
    // mismatch the ends agree but the middle (2,1) lands on the chord of an arc; in the next, two
    // arcs of equal radius bulge opposite ways. In the double image (2,0) is sent to (2,2) by one
    // side and to (0,0) by the other. Of the two history points, 2.01 is accepted as near enough
    // and 2.5 is refused.
    const struct {
        std::string boundaries;
        const char* message;
        int line;  ///< within the section
        // Script text that goes before the section. It must hold no line break, or the expected
        // line numbers would shift.
        const char* head = "";
    } cases[] = {
        {"region 1" + square + "fixed point(3,1)", "Fixed Point is Outside Domain!", 2},
        {"region 1" + square + "start(3,1) point load(u)=1", "Fixed Point is Outside Domain!", 2},
        {square_with_right_side("value(u)=0") +
             "\nregion 2 start(2,0)\nvalue(u)=1 line to (2,1)\nline to (3,1) to close",
         "Multiple BC's Declared", 2},
        {square_with_right_side("contact(u)=jump(u)"), "JUMP condition on exterior boundary", 2},
        {square_with_right_side("periodic(x-1.5,y)"), "No Image for (2,0)", 2},
        {square_with_right_side("periodic(0,y)"), "Transformation is Singular", 2},
        {square_with_right_side("mesh_spacing=1e-9"), "Mesh Control Size is too small!", 2},
        {"region 1 start(0,0) line to (2,0)\nperiodic(x-2,y) line to (2,2)\nnobc(u) line to (0,2) "
         "arc(radius=3) to close",
         "Periodic Boundaries Don't Match\nNo Image for (2,1)", 2},
        {"region 1 start(0,0) line to (2,0)\nperiodic(x-2,y) arc(radius=3) to (2,2)\nnobc(u) line "
         "to (0,2) arc(radius=3) to close",
         "Periodic Arc Centers Don't Match", 2},
        {"region 1 start(0,0) periodic(x,y+2) line to (2,0)\nperiodic(x-2,y) line to "
         "(2,2)\nnobc(u) line to (0,2) to close",
         "Multiple Periodic Images of Point (2,0)", 2},
        {"region 1 start(0,0) spline to (1,0) to (2,0) line to (1,2) to close\nfeature "
         "start(0.5,0) line to (1,1)",
         "Illegal Spline Split\nat (0.5,0)", 1},
        {"region 1 start(0)\nperiodic(x+1) line to (1)", "one dimension", 2,
         "coordinates cartesian1"},
        {"region 1" + square + "histories history(u) at (2.01,1) (2.5,1)",
         "2.5000000, 1.0000000) is outside domain", 2, "select stages=2"},
    };
    // The number of lines that prepared_outline writes before the boundaries; it has to change
    // with that helper.
    constexpr int lines_before = 5;
    for (const auto& bad : cases) {
        try {
            prepared_outline{bad.boundaries, bad.head};
            // Reached when nothing was thrown. It records the failure and lets the remaining cases
            // run.
            ADD_FAILURE() << "no error: " << bad.message;
        } catch (const parserror& error) {
            EXPECT_THAT(error.what(), HasSubstr(bad.message));
            EXPECT_EQ(error.where.line, lines_before + bad.line) << bad.message;
        }
    }
}

TEST(Subdivision, AReviewPausesAtEachRegionAndAtTheWholeBoundary) {
    script_run job{
        "select debug(domain) variables u equations del2(u)=0 boundaries region 'Plate'" + square +
        "region 2" + circle(1, 1, 0.5) + "end"};
    // The reply is set before the domain is built, since the questions come up during the build.
    job.ui.reply = answer::yes;
    job.run_until(run_state::gridgen).domain->build_2d_domain();
    // The matcher requires exactly these three messages in this order, with a region's name on the
    // line below its number.
    EXPECT_THAT(job.ui.messages,
                testing::ElementsAre(HasSubstr("Region 1\nPlate"), HasSubstr("Region 2"),
                                     HasSubstr("Domain Boundaries")));
}

}  // namespace
