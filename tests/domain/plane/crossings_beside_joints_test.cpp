// A line that crosses a circle right beside one of the joints that part the circle into arcs
// passes through that joint, so that no sliver of arc is left for the meshes to resolve.
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "baselib/runtime/scope_guard.h"
#include "baselib/text/bstring.h"
#include "domain/layered/domainspec.h"
#include "domain/plane/edge_network.h"
#include "graphics/program/modes.h"
#include "mesh/core/compmesh.h"
#include "prepared_outline.h"
#include "solve/pdedat.h"
#include "support/mesh_validity.h"
#include "support/script_run.h"

namespace {

/// Meshes `job`'s solid, which must be sound and fill `volume`, and solves it: its `misfit` from
/// the linear solution must be nil to the solver's tolerance.
void expect_sound_and_linear(script_run& job, double volume) {
    compmesh& mesh = *job.run_until(run_state::analyze).mesh;
    ASSERT_EQ(job.state(), run_state::analyze) << testing::PrintToString(job.ui.messages);
    EXPECT_EQ(mesh_fault(mesh), "");
    EXPECT_NEAR(mesh_measure(mesh), volume, 1e-9);
    job.run();
    EXPECT_LT(job.value("misfit"), 1e-6);
}

/// Meshes `job`'s domain, which must be sound; the mesh, or null where the job stopped before its
/// analysis.
compmesh* sound_mesh(script_run& job) {
    compmesh& mesh = *job.run_until(run_state::analyze).mesh;
    EXPECT_EQ(job.state(), run_state::analyze) << testing::PrintToString(job.ui.messages);
    if (job.state() != run_state::analyze) return nullptr;
    EXPECT_EQ(mesh_fault(mesh), "");
    return &mesh;
}

/// `sound_mesh`, with regions 1, 2, ... holding `measures` (areas in the plane, volumes in a
/// solid) each to 1e-4 of itself.
compmesh* mesh_with_region_measures(script_run& job, std::span<const double> measures) {
    compmesh* const mesh = sound_mesh(job);
    for (int region = 1; mesh && region <= int(measures.size()); ++region)
        EXPECT_NEAR(mesh_measure(*mesh, region), measures[region - 1],
                    1e-4 * measures[region - 1] + 1e-15)
            << "region " << region;
    return mesh;
}

/// A square with a round hole, whose arcs meet at (0.5,1), and a wedge whose upper side crosses
/// the circle `offset` above that joint.
std::string wedge_over_a_hole(double offset) {
    return strformat(
        "region 1 start(0,0) line to (2,0) to (2,2) to (0,2) to close\n"
        "region 2 start(0.8,%.9g) line to (0.1,%.9g) to (0.1,0.3) to close\n"
        "exclude start(1.5,1) arc(center=1,1) angle=360\n",
        0.85 + offset, 1.2 + offset);
}

TEST(CrossingsBesideJoints, BendTheLineThroughTheJointAndLeaveNoSliver) {
    // Within a thousandth of the quarter arc's length (0.785) the line is bent through the joint;
    // within a hundredth of the radius (0.5) the joint moves along the circle onto the crossing;
    // farther out the crossing is a joint of its own, and the short arc beside it is real.
    enum class taken { bent, moved, apart };
    const struct {
        double offset;
        taken outcome;
    } cases[] = {{1e-4, taken::bent},   {-1e-4, taken::bent},   {6e-4, taken::bent},
                 {3e-3, taken::moved},  {-3e-3, taken::moved},  {0.02, taken::apart},
                 {-0.02, taken::apart}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        const prepared_outline prepared{wedge_over_a_hole(c.offset), "select ngrid=2"};
        const domain& shape = prepared.shape;
        double shortest = 1e300;
        bool line_at_joint = false, joint_kept = false;
        for (const edgerec& edge : shape.edgelist) {
            if (!edge.live) continue;
            shortest = std::min(shortest, edge.length);
            for (const int end : {edge.from, edge.to}) {
                const bool at_joint = shape.jointlist[end].point.xy() == point2{0.5, 1};
                joint_kept |= at_joint;
                line_at_joint |= edge.type == curve_type::line && at_joint;
            }
        }
        EXPECT_EQ(line_at_joint, c.outcome == taken::bent);
        EXPECT_EQ(joint_kept, c.outcome != taken::moved);
        if (c.outcome != taken::apart) {
            EXPECT_GT(shortest, 0.1);
            EXPECT_GT(shape.minspace, 0.01);
        } else {
            EXPECT_LT(shortest, 0.03);
        }
    }
}

TEST(CrossingsBesideJoints, LeaveTheExtrudedSolidAsCheapAsWithoutThem) {
    // A sliver of arc would be a wall a thousand times higher than wide, whose vertical edges
    // need nodes that close together all the way up, and the front tens of thousands of cells
    // around them: the node limit ends such a front at once.
    const std::string script =
        "coordinates cartesian3 select ngrid=2 nodelimit=8000\nvariables u\n"
        "equations u: div(grad(u)) = 0\nextrusion z = 0, 0.1\nboundaries\n" +
        wedge_over_a_hole(1e-4) + "end\n";
    script_run job{script};
    compmesh& mesh = *job.run_until(run_state::analyze).mesh;
    ASSERT_EQ(job.state(), run_state::analyze);
    EXPECT_THAT(job.ui.messages, testing::IsEmpty());
    EXPECT_EQ(mesh_fault(mesh), "");
    EXPECT_LT(mesh.node_count(), 4000);
    EXPECT_NEAR(mesh_measure(mesh), 0.1 * (4 - std::numbers::pi / 4), 1e-3);
}

}  // namespace

namespace {

/// A square with a round hole, whose arcs meet at (1,0.5), and a round region about (1.3,0.35)
/// that crosses the hole `offset` along the hole from that joint.
std::string circle_over_a_hole(double offset) {
    const double turn = offset / 0.5;
    const point2 crossing{1 + 0.5 * std::sin(turn), 1 - 0.5 * std::cos(turn)};
    const double radius = distance(crossing, point2{1.3, 0.35});
    return strformat(
        "region 1 start(0,0) line to (2,0) to (2,2) to (0,2) to close\n"
        "region 2 start(%.17g,0.35) arc(center=1.3,0.35) angle=360\n"
        "exclude start(1.5,1) arc(center=1,1) angle=360\n",
        1.3 + radius);
}

double shortest_live_edge(const domain& shape) {
    double shortest = 1e300;
    for (const edgerec& edge : shape.edgelist)
        if (edge.live) shortest = std::min(shortest, edge.length);
    return shortest;
}

std::string plane_script(const std::string& boundaries, const std::string& select = "") {
    return "select ngrid=4 " + select + "\nvariables u\nequations u: div(grad(u)) = 0\n" +
           "boundaries\n" + boundaries + "end\n";
}

TEST(CrossingsBesideJoints, MoveTheJointOfACircleOntoAnArcThatCrossesBesideIt) {
    // Within a hundredth of the radius (0.5) the circle's joint moves onto the crossing, and the
    // circle itself stays where it was; farther out the short arc is real.
    const struct {
        double offset;
        bool moved;
    } cases[] = {{6e-5, true}, {-6e-5, true}, {3e-3, true}, {0.02, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        const prepared_outline prepared{circle_over_a_hole(c.offset), "select ngrid=2"};
        const domain& shape = prepared.shape;
        bool joint_kept = false;
        for (const jointrec& joint : shape.jointlist)
            joint_kept |= joint.live && distance(joint.point.xy(), point2{1, 0.5}) < 1e-12;
        EXPECT_EQ(joint_kept, !c.moved);
        if (c.moved) {
            EXPECT_GT(shortest_live_edge(shape), 0.1);
        } else {
            EXPECT_LT(shortest_live_edge(shape), 0.03);
        }

        script_run job{plane_script(circle_over_a_hole(c.offset))};
        compmesh& mesh = *job.run_until(run_state::analyze).mesh;
        ASSERT_EQ(job.state(), run_state::analyze);
        EXPECT_EQ(mesh_fault(mesh), "");
        EXPECT_NEAR(mesh_measure(mesh), 4 - std::numbers::pi / 4, 1e-3);
    }
}

TEST(CrossingsOfCircles, AreFoundWhereTheCirclesNearlyTouch) {
    // The big circle cuts 5e-5 into the small hole, along a chord shorter than the steps of a
    // walk along the big one: both crossings must still be found, or the hole's arcs are told to
    // lie in the wrong regions and the region's boundary breaks.
    const std::string boundaries =
        "region 1 start(-1,-1) line to (1,-1) to (1,1) to (-1,1) to close\n"
        "region 2 start(0.3374057,0.1253938) arc(center=0.12686375,0.1253938) angle=360\n"
        "exclude start(0.28712258,0.28) arc(center=0.28,0.28) angle=360\n";
    const double hole = std::numbers::pi * 0.00712258 * 0.00712258;
    for (const char* select : {"", "ngrid=20"}) {
        SCOPED_TRACE(select);
        script_run job{plane_script(boundaries, select)};
        compmesh& mesh = *job.run_until(run_state::analyze).mesh;
        ASSERT_EQ(job.state(), run_state::analyze) << testing::PrintToString(job.ui.messages);
        EXPECT_EQ(mesh_fault(mesh), "");
        EXPECT_NEAR(mesh_measure(mesh), 4 - hole, 1e-5);
    }
}

TEST(Slivers, BetweenCirclesThatNearlyCoincideAreClosedOrGradedFromTheGap) {
    // Two circles of radius 0.3 whose centres lie `offset` apart on both axes cross at two points,
    // in angles of about offset/0.3, and leave crescents between. Beyond a thousandth of the
    // radius the cells are graded from the gap; within it the circles are drawn as one. A circle
    // `offset` inside another about the same centre, starting on the same ray, is kept: the ring
    // that thin all round is a region of its own (drawn as one, it was refused as "too close to a
    // Boundary" until the two starts became one joint, then lost its area).
    const struct {
        double offset;
        bool same_centre;
    } cases[] = {{1e-3, false}, {1e-4, false}, {1e-5, false}, {1e-4, true}, {1e-5, true}};
    for (const auto& [offset, same_centre] : cases) {
        SCOPED_TRACE(testing::Message() << offset << (same_centre ? " inside" : " crossing"));
        const std::string inner =
            same_centre
                ? strformat("region 3 start(%.17g,0) arc(center=0,0) angle=360\n", 0.3 - offset)
                : strformat("region 3 start(%.17g,%.17g) arc(center=%.17g,%.17g) angle=360\n",
                            0.3 + offset, offset, offset, offset);
        const std::string boundaries =
            "region 1 start(-1,-1) line to (1,-1) to (1,1) to (-1,1) to close\n"
            "region 2 start(0.3,0) arc(center=0,0) angle=360\n" +
            inner;
        script_run job{plane_script(boundaries, "ngrid=10")};
        compmesh& mesh = *job.run_until(run_state::analyze).mesh;
        ASSERT_EQ(job.state(), run_state::analyze) << testing::PrintToString(job.ui.messages);
        EXPECT_EQ(mesh_fault(mesh), "");
        EXPECT_NEAR(mesh_measure(mesh), 4, 1e-9);
        if (same_centre) {
            const double ring = std::numbers::pi * (0.09 - (0.3 - offset) * (0.3 - offset));
            EXPECT_NEAR(mesh_measure(mesh, 2), ring, 1e-3 * ring);
        }
        // A ring's nodes stand along it as its chords allow (below), a crescent's are closed.
        EXPECT_LT(mesh.cell_count(), same_centre ? 100000 : 20000);
    }
}

TEST(Slivers, ARingBetweenCirclesAboutOneCentreIsMeshedWithItsAreaAndFewCells) {
    // A ring between circles about the origin whose radii differ by `share` of the radius, a
    // region of its own round a region or a hole held to the linear solution. Drawn as one, the
    // circles left the ring no area; graded from its width, it took 270,000 cells at 2.5e-4 of the
    // radius, 690,000 at 1e-4, and more as it narrows. Its nodes stretch along it now, as far as
    // the chords of its sides allow: with straight cells too the ring keeps its area.
    const struct {
        double radius, share;
        int ngrid, order;
        bool hole;
        double turn;  ///< of the inner circle's start from the outer's, in degrees
    } rings[] = {{0.4, 2.5e-4, 4, 2, false, 0}, {0.4, 1e-5, 4, 1, false, 0},
                 {0.15, 3e-5, 7, 2, false, 37},  {0.33, 9e-4, 3, 1, true, 0},
                 {0.2, 1e-4, 10, 1, true, 120}};
    for (const auto& [radius, share, ngrid, order, hole, turn] : rings) {
        SCOPED_TRACE(testing::Message() << radius << " " << share << " ngrid " << ngrid
                                        << " order " << order << (hole ? " hole" : ""));
        const double inner = radius * (1 - share), angle = turn * std::numbers::pi / 180;
        script_run job{strformat(
            "select ngrid=%d order=%d\nvariables u\ndefinitions exact = 1 + 2*x - 3*y "
            "misfit = sqrt(integral((u - exact)^2))\nequations u: div(grad(u)) = 0\nboundaries\n"
            "region 1 start(-1,-1) value(u)=exact line to (1,-1) to (1,1) to (-1,1) to close\n"
            "region 2 start(%.17g,0) arc(center=0,0) angle=360\n"
            "%s start(%.17g,%.17g) value(u)=exact arc(center=0,0) angle=360\nend\n",
            ngrid, order, radius, hole ? "exclude" : "region 3", inner * std::cos(angle),
            inner * std::sin(angle))};
        compmesh& mesh = *job.run_until(run_state::analyze).mesh;
        ASSERT_EQ(job.state(), run_state::analyze) << testing::PrintToString(job.ui.messages);
        EXPECT_EQ(mesh_fault(mesh), "");
        const double ring = std::numbers::pi * (radius * radius - inner * inner);
        EXPECT_NEAR(mesh_measure(mesh, 2), ring, 1e-3 * ring);
        EXPECT_NEAR(mesh_measure(mesh), 4 - (hole ? std::numbers::pi * inner * inner : 0), 1e-3);
        EXPECT_LT(mesh.cell_count(), 100000);
        job.run();
        EXPECT_LT(job.value("misfit"), 1e-6);
    }
}

TEST(Slivers, BetweenCirclesThatCrossAtATinyAngleOrTouchThePointsOfTheLensesAreMeshed) {
    // A circle of radius 0.25 and one of 0.2503: about centres 5e-4 apart they cross at 0.09
    // degrees, leaving lenses 2e-4 and 8e-4 wide at most; about centres 3e-4 apart the larger
    // touches the smaller from outside it, leaving a crescent from nothing to 6e-4 wide. Near
    // their points the lenses were thinner than the chords of their sides sagged, and the
    // boundary crossed itself there: "The front is still open". With curved cells, or with straight
    // cells split in smoothing, a node put back onto an arc beside the touching point crossed the
    // crescent and turned a cell over. At the default size, with both orders.
    const struct {
        double centre;
        double start;  ///< on the larger circle, along the x axis
    } circles[] = {{5e-4, 0.2508}, {3e-4, 0.2506}};
    for (const auto& [centre, start] : circles)
        for (const int order : {1, 2}) {
            SCOPED_TRACE(testing::Message() << centre << " order " << order);
            script_run job{strformat(
                "select order=%d\nvariables u\ndefinitions exact = x + 2*y "
                "misfit = sqrt(integral((u - exact)^2))\nequations u: div(grad(u)) = 0\n"
                "boundaries\n"
                "region 1 start(-1,-1) value(u)=exact line to (1,-1) to (1,1) to (-1,1) to close\n"
                "region 2 start(0.25,0) arc(center=0,0) angle=360\n"
                "region 3 start(%.17g,0) arc(center=%.17g,0) angle=360\nend\n",
                order, start, centre)};
            compmesh& mesh = *job.run_until(run_state::analyze).mesh;
            ASSERT_EQ(job.state(), run_state::analyze) << testing::PrintToString(job.ui.messages);
            EXPECT_EQ(mesh_fault(mesh), "");
            EXPECT_NEAR(mesh_measure(mesh), 4, 1e-9);
            EXPECT_LT(mesh.cell_count(), 30000);
            job.run();
            EXPECT_LT(job.value("misfit"), 1e-6);
        }
}

TEST(Slivers, ThePointsOfALensUnderADegreeAreFoundNearThemAndNoOtherJoints) {
    // Circles of radius 0.25 and 0.2503 about centres 5e-4 apart cross at 0.09 degrees at
    // (-0.14984, +-0.20012); about centres 3e-4 apart they touch at (-0.25, 0). Circles of radius
    // 0.3 about centres 0.0105 apart cross at 2 degrees, and the square's corners are right angles:
    // neither is a thin lens's point. A place is named by its nearest joint only, of those where
    // outlines meet or turn.
    const std::string square = "region 1 start(-1,-1) line to (1,-1) to (1,1) to (-1,1) to close\n";
    const struct {
        const char* circles;
        point2 near;
        std::optional<point2> point;
    } cases[] = {
        {"region 2 start(0.25,0) arc(center=0,0) angle=360\n"
         "region 3 start(0.2508,0) arc(center=0.0005,0) angle=360\n",
         {-0.16, 0.19},
         point2{-0.14984, 0.20012}},
        {"region 2 start(0.25,0) arc(center=0,0) angle=360\n"
         "region 3 start(0.2508,0) arc(center=0.0005,0) angle=360\n",
         {-0.1, -0.21},
         point2{-0.14984, -0.20012}},
        // A circle's start only parts the circle, and is passed by: inside the lens beside the
        // starts the lens's point is named, though it lies 0.44 away (the layers of a solid part
        // circles so at their extremes too, and a front left open 0.06 from a lens's point, a
        // hair nearer to such a joint, was told of as beside a strip); nearer to the square's
        // corner, nothing is.
        {"region 2 start(0.25,0) arc(center=0,0) angle=360\n"
         "region 3 start(0.2508,0) arc(center=0.0005,0) angle=360\n",
         {0.2504, 0.01},
         point2{-0.14984, 0.20012}},
        {"region 2 start(0.25,0) arc(center=0,0) angle=360\n"
         "region 3 start(0.2508,0) arc(center=0.0005,0) angle=360\n",
         {0.9, 0.2},
         std::nullopt},
        {"region 2 start(0.25,0) arc(center=0,0) angle=360\n"
         "region 3 start(0.2506,0) arc(center=0.0003,0) angle=360\n",
         {-0.24, 0.01},
         point2{-0.25, 0}},

        {"region 2 start(0.3,0) arc(center=0,0) angle=360\n"
         "region 3 start(0.3074,0.0074) arc(center=0.0074,0.0074) angle=360\n",
         {0.2158, -0.2084},
         std::nullopt},
        {"", {0.99, 0.99}, std::nullopt},
    };
    for (const auto& [circles, near, point] : cases) {
        SCOPED_TRACE(testing::Message() << circles << near.x << ", " << near.y);
        const prepared_outline prepared{square + circles};
        const std::optional<point2> found = prepared.shape.thin_lens_near(near);
        ASSERT_EQ(found.has_value(), point.has_value());
        if (point) {
            EXPECT_LT(distance(*found, *point), 1e-5);
        }
    }
}

TEST(Slivers, BetweenALineAndTheArcThatItCrossesTwiceAreClosed) {
    // The line cuts a lens 7e-5 thick and 0.0094 long off the circle of radius 0.15, between two
    // of its joints: the line takes the arc there. In a solid the lens was a wall that thin, which the front could not
    // fill. A lens a tenth of the radius thick is kept, and so is one whose sides hold the
    // solution to different values.
    const struct {
        double depth;
        const char* line_value;
        bool closed;
    } cases[] = {{7.2e-5, "", true}, {7.2e-5, "value(u)=0", true}, {7.2e-5, "value(u)=1", false},
                 {0.015, "", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.depth << " " << c.line_value);
        const double y = -0.15 + c.depth;
        const std::string boundaries = strformat(
            "region 1 start(-1,-1) line to (1,-1) to (1,1) to (-1,1) to close\n"
            "region 2 start(0.10606601717798213,0.10606601717798213) value(u)=0 "
            "arc(center=0,0) angle=360\n"
            "region 3 start(-0.5,%.17g) %s line to (0.5,%.17g) to (0.5,-0.6) to (-0.5,-0.6) "
            "to close\n",
            y, c.line_value, y);
        const prepared_outline prepared{boundaries, "select ngrid=2"};
        int lens_sides = 0;
        for (const edgerec& a : prepared.shape.edgelist)
            for (const edgerec& b : prepared.shape.edgelist)
                lens_sides += a.live && b.live && a.number < b.number &&
                              ((a.from == b.from && a.to == b.to) ||
                               (a.from == b.to && a.to == b.from));
        EXPECT_EQ(lens_sides, c.closed ? 0 : 1);
        if (!c.closed && c.depth < 0.01) continue;  // the wall the front could not fill

        script_run job{
            "coordinates cartesian3 select ngrid=2\nvariables u\nequations u: div(grad(u)) = 0\n"
            "extrusion z = 0, 0.6\nboundaries\n" +
            boundaries + "end\n"};
        compmesh& mesh = *job.run_until(run_state::analyze).mesh;
        ASSERT_EQ(job.state(), run_state::analyze) << testing::PrintToString(job.ui.messages);
        EXPECT_EQ(mesh_fault(mesh), "");
        EXPECT_NEAR(mesh_measure(mesh), 2.4, 1e-6);
    }
}

TEST(CrossingsBesideJoints, AreFoundOnALineAlreadySplitWhereItFirstCrossedTheSameArc) {
    // A side of a triangle enters the circle through its lower right quarter and leaves it
    // `offset` inside the joint at (1.5,1) that ends that quarter. Split at its first crossing,
    // the rest of the side shares a joint with the quarter, and its second crossing, beside the
    // quarter's other end, went unseen: "Region 1 Boundary is broken at (1.5,1,0)". The side is
    // bent through the joint, as it is when it passes as near outside it.
    const point2 along = unit(point2{0.579, 0.815}), left{-along.y, along.x};
    for (const double offset : {3e-5, 8e-5, 2e-4, -3e-5}) {
        SCOPED_TRACE(offset);
        const point2 beside = point2{1.5, 1} - offset * left, first = beside - 0.8 * along;
        const point2 last = beside + 0.3 * along, apex = first - 0.5 * left;
        const std::string boundaries =
            "region 1 start(0,0) line to (2,0) to (2,2) to (0,2) to close\n"
            "region 2 start(1.5,1) arc(center=1,1) angle=360\n" +
            strformat(
                "region 3 start(%.17g,%.17g) line to (%.17g,%.17g) to (%.17g,%.17g) "
                "to close\n",
                first.x, first.y, apex.x, apex.y, last.x, last.y);
        const prepared_outline prepared{boundaries, "select ngrid=2"};
        bool line_at_joint = false;
        for (const edgerec& edge : prepared.shape.edgelist)
            for (const int end : {edge.from, edge.to})
                line_at_joint |= edge.live && edge.type == curve_type::line &&
                                 prepared.shape.jointlist[end].point.xy() == point2{1.5, 1};
        EXPECT_TRUE(line_at_joint);
        EXPECT_GT(shortest_live_edge(prepared.shape), 0.1);

        script_run job{plane_script(boundaries)};
        compmesh& mesh = *job.run_until(run_state::analyze).mesh;
        ASSERT_EQ(job.state(), run_state::analyze) << testing::PrintToString(job.ui.messages);
        EXPECT_EQ(mesh_fault(mesh), "");
        EXPECT_NEAR(mesh_measure(mesh), 4, 1e-9);
    }
}

}  // namespace

namespace {

/// Over a square, two layers: in the upper one only, a region whose lower side runs along y = 1
/// (or whose round end passes through (1,1)), and a triangle in both whose apex lies `offset`
/// below (1,1).
std::string apex_under_a_limited_region(double offset, bool round) {
    const char* upper =
        round ? "limited region layer 2 start(1.3535533905932737,1.8535533905932737) "
                "arc(center=1,1.5) angle=360\n"
              : "limited region layer 2 start(0.3,1) line to (1.7,1) to (1.7,1.6) to (0.3,1.6) "
                "to close\n";
    return strformat(
        "coordinates cartesian3 select ngrid=2 nodelimit=12000\nvariables u\n"
        "equations u: div(grad(u)) = 0\nextrusion z = 0, 0.1, 0.2\nboundaries\n"
        "region 1 start(0,0) line to (2,0) to (2,2) to (0,2) to close\n%s"
        "region 3 start(1,%.17g) line to (0.6,0.4) to (1.4,0.4) to close\nend\n",
        upper, 1 - offset);
}

TEST(CornersBesideEdges, MoveOntoTheEdgeInEveryLayerAndLeaveNoSliverWall) {
    // Within a thousandth of the edge's length (1.4 for the side, 0.785 for the quarter of the
    // circle) the apex is put onto the edge before any surface takes its copy, so the layer
    // without the upper region moves it as well and the walls of the two layers meet. Farther out
    // the gap is real and graded from. Left apart at 1e-4, the sliver wall took some 57,000 nodes.
    const struct {
        double offset;
        bool round, moved;
    } cases[] = {{1e-4, false, true},
                 {-1e-4, false, true},
                 {1e-4, true, true},
                 {0.02, false, false},
                 {0.02, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << (c.round ? " round" : " straight"));
        script_run job{apex_under_a_limited_region(c.offset, c.round)};
        pdedat& run = job.run_until(run_state::analyze);
        ASSERT_EQ(job.state(), run_state::analyze) << testing::PrintToString(job.ui.messages);
        compmesh& mesh = *run.mesh;
        EXPECT_EQ(mesh_fault(mesh), "");
        EXPECT_LT(mesh.node_count(), 12000);
        EXPECT_NEAR(mesh_measure(mesh), 0.8, 1e-6);
        int at_edge = 0, kept = 0;
        for (const jointrec& joint : run.domain->jointlist) {
            at_edge += distance(joint.point.xy(), point2{1, 1}) < 1e-12;
            kept += joint.point.xy() == point2{1, 1 - c.offset};
        }
        EXPECT_EQ(at_edge, c.moved ? 1 : 0);
        EXPECT_EQ(kept, c.moved ? 0 : 1);
    }
}

}  // namespace

namespace {

TEST(CornersBesideEdges, MoveOntoACircleThatPassesAHairFromThemInThePlane) {
    // A polygon whose corners lie a hair outside, or inside, a circle of radius 0.3: just outside,
    // both sides of each corner cross the circle beside it, which broke the outline of the region
    // around them; just inside, the slivers between corner and circle were graded from their
    // width. On the circle, the corners leave segments of the disc between polygon and arc.
    const struct {
        int corners;
        double offset, turn;
    } cases[] = {{7, 1e-5, 10}, {7, -1e-5, 10}, {5, 2e-5, 20}};
    for (const auto& [corners, offset, turn] : cases) {
        SCOPED_TRACE(testing::Message() << corners << " corners " << offset << " out");
        std::string polygon = "region 3 start";
        for (int k = 0; k < corners; ++k) {
            const double angle = 2 * std::numbers::pi * k / corners + turn * std::numbers::pi / 180;
            polygon += strformat("%s(%.17g,%.17g)", k == 0 ? "" : " to ",
                                 (0.3 + offset) * std::cos(angle), (0.3 + offset) * std::sin(angle));
            if (k == 0) polygon += " line";
        }
        script_run job{plane_script("region 1 start(-1,-1) line to (1,-1) to (1,1) to (-1,1) to "
                                    "close\nregion 2 start(0.3,0) arc(center=0,0) angle=360\n" +
                                    polygon + " to close\n")};
        compmesh& mesh = *job.run_until(run_state::analyze).mesh;
        ASSERT_EQ(job.state(), run_state::analyze) << testing::PrintToString(job.ui.messages);
        EXPECT_EQ(mesh_fault(mesh), "");
        EXPECT_NEAR(mesh_measure(mesh), 4, 1e-9);
        EXPECT_LT(mesh.cell_count(), 1000);
        int on_circle = 0;
        for (const jointrec& joint : job.root().domain->jointlist)
            on_circle += joint.live && std::abs(std::hypot(joint.point.x, joint.point.y) - 0.3) < 1e-12;
        EXPECT_GE(on_circle, corners);
    }
}

TEST(CrossingsBesideJoints, MoveTheJointOfACircleInEveryLayerWhereALimitedRegionCrossesIt) {
    // Only in the upper layer does a triangle cross the circle, 0.003 beside the joint at its top,
    // which moves onto the crossing; the lower layer, which has no triangle, must move it as well,
    // or the wall of that layer cannot be traced along the surface between them.
    script_run job{
        "coordinates cartesian3 select ngrid=3\nvariables u\nequations u: div(grad(u)) = 0\n"
        "extrusion z = 0, 0.1, 0.2\nboundaries\n"
        "region 1 start(0,0) line to (2,0) to (2,2) to (0,2) to close\n"
        "region 2 start(1.5,1) arc(center=1,1) angle=360\n"
        "limited region 3 layer 2 start(1.003,1.2) line to (1.003,1.8) to (1.6,1.8) to close\n"
        "end\n"};
    compmesh& mesh = *job.run_until(run_state::analyze).mesh;
    ASSERT_EQ(job.state(), run_state::analyze) << testing::PrintToString(job.ui.messages);
    EXPECT_EQ(mesh_fault(mesh), "");
    EXPECT_NEAR(mesh_measure(mesh), 0.8, 1e-9);
}

TEST(CornersBesideEdges, MoveOnlyByAHundredthOfTheirOwnSidesAndOnlyAcrossWallsTooThinToMesh) {
    // In a solid, an apex 4e-5 under a side 1.4 long is within reach of it, but a triangle 0.003
    // high would lose its shape if moved that far. An apex 1e-4 under the side stays where it is
    // at NGRID 10, as the wall it leaves is an 83rd as wide as the cells along it (its
    // sliver was lost, or the two outlines met in lenses too sharp for the layers), and is moved
    // at NGRID 5, where that wall would be too flat for them.
    const struct {
        const char* select;
        double apex;
        const char* rest;
        bool moved;
    } cases[] = {{"", 0.99996, "(0.6,0.4) to (1.4,0.4)", true},
                 {"", 0.99996, "(0.998,0.9975) to (1.002,0.9975)", false},
                 {"select ngrid=10", 0.9999, "(0.6,0.4) to (1.4,0.4)", false},
                 {"select ngrid=5", 0.9999, "(0.6,0.4) to (1.4,0.4)", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(strformat("%s apex %.5f, %s", c.select, c.apex, c.rest));
        script_run job{
            strformat("coordinates cartesian3 %s\nvariables u\nequations u: div(grad(u)) = 0\n"
                      "extrusion z = 0, 0.1\nboundaries\n"
                      "region 1 start(0,0) line to (2,0) to (2,2) to (0,2) to close\n"
                      "region 2 start(0.3,1) line to (1.7,1) to (1.7,1.6) to (0.3,1.6) "
                      "to close\nregion 3 start(1,%.5f) line to %s to close\nend\n",
                      c.select, c.apex, c.rest)};
        domainspec& shape = *job.run_until(run_state::gridgen).domain;
        edge_network::put_corners_on_edges(shape);
        bool on_edge = false, kept = false;
        for (const jointrec& joint : shape.jointlist) {
            on_edge |= std::abs(joint.point.y - 1) < 1e-12 && std::abs(joint.point.x - 1) < 1e-12;
            kept |= joint.point.xy() == point2{1, c.apex};
        }
        EXPECT_EQ(on_edge, c.moved);
        EXPECT_EQ(kept, !c.moved);
    }
}

TEST(NearlyCoincidentOutlines, ArePartedInAFewRoundsAndMeshedAroundTheirHole) {
    // A hole a hair off a region's outline, turned about (0.5,0.5). Its corners and the region's
    // lie a few millionths apart, each moved onto a side of the other. A corner moved past the end
    // of a side, or split a side there, and the two corners beside one another split the side from
    // each other round after round without end (the hexagon turned 5.9e-5); sides crossing at a
    // few hundred-thousandths of a radian were taken to be parallel, and a corner that a later
    // move left a billionth across a side, within the crossing's tolerance but farther than the
    // merge distance, was on neither side of it (the heptagon turned 1.4e-4): both broke the
    // outline of the region around them.
    const struct {
        const char *region, *hole;
        double area;
    } cases[] = {
        {"start(0.630006443,0.542131408) line to (0.554735425,0.613458447) to "
         "(0.433585333,0.633536598) to (0.412667072,0.63025684) to (0.349371667,0.49632069) to "
         "(0.332422773,0.461497901) to close",
         "start(0.630003943,0.542139119) value(u)=exact line to (0.554728696,0.613461694) to "
         "(0.433577413,0.633532658) to (0.412659346,0.630251659) to (0.349371886,0.496311755) to "
         "(0.332425057,0.461487961) to close",
         0.973315098067},
        {"start(0.638923574,0.594252651) line to (0.547127419,0.727437894) to "
         "(0.306485096,0.518461757) to (0.430373787,0.295930615) to (0.456915582,0.291872615) to "
         "(0.588605492,0.33298485) to (0.661452884,0.495729371) to close",
         "start(0.638910084,0.594272532) value(u)=exact line to (0.547094868,0.727444637) to "
         "(0.306482455,0.518434062) to (0.430402993,0.295920653) to (0.456945368,0.291866451) to "
         "(0.588629393,0.332997533) to (0.661453493,0.495752478) to close",
         0.906726805626},
    };
    for (const auto& [region, hole, area] : cases) {
        SCOPED_TRACE(region);
        const std::string script = strformat(
            "select ngrid=8\nvariables u\ndefinitions exact = 1+2*x-3*y "
            "misfit = sqrt(integral((u-exact)^2))\nequations u: div(grad(u)) = 0\nboundaries\n"
            "region 1 start(0,0) value(u)=exact line to (1,0) to (1,1) to (0,1) to close\n"
            "region 2 %s\nexclude %s\nend\n",
            region, hole);
        {
            script_run job{script};
            domainspec& shape = *job.run_until(run_state::gridgen).domain;
            edge_network::put_corners_on_edges(shape);
            EXPECT_LE(edge_network::split_edges(shape), 3);
            // Corners a hair off the other outline's sides are kept where they are drawn, and
            // those sides are split where the outlines cross.
            EXPECT_LE(shape.edgelist.size(), 48);
        }
        script_run job{script};
        compmesh& mesh = *job.run_until(run_state::analyze).mesh;
        ASSERT_EQ(job.state(), run_state::analyze) << testing::PrintToString(job.ui.messages);
        EXPECT_EQ(mesh_fault(mesh), "");
        EXPECT_NEAR(mesh_measure(mesh), area, 1e-4);
        EXPECT_LT(mesh.cell_count(), 20000);
        job.run();
        EXPECT_LT(job.value("misfit"), 1e-6);
    }
}

TEST(NearlyCoincidentOutlines, KeepEachRegionsAreaWithFewCellsAlongTheSliver) {
    // A polygon in the unit square and a copy of it shifted or scaled a hair, drawn as a region
    // over it or as a hole held to the linear solution. Corners put onto the other outline's sides
    // within a thousandth of their length moved by about the gap, and took from a quarter to all
    // of the sliver between them; the strip the sides left, with no joint in common, was spaced
    // along at its width (760,000 nodes at 1e-5); a corner a ten-millionth past the end of the
    // other outline's side, as where the copy's side crosses it beside its corner, stood at no
    // distance from that side's line, so that it asked for cells of no size along its own sides
    // (millions of nodes), or was refused as lying on the side, or made the side's short piece
    // look the same region on both of its sides, which broke the outline around it.
    const struct {
        const char *select, *polygon, *copy;
        double areas[3];  // of regions 1 to 3; the hole's region has none
    } cases[] = {
        {"order=1 ngrid=8",
         "start(0.803168162,0.582463897) line to (0.828827988,0.635363999) to "
         "(0.57483307,0.728223216) to (0.311447967,0.722525734) to (0.250367884,0.421285975) to "
         "(0.291996651,0.332794424) to (0.757238583,0.430509377) to close",
         "region 3 start(0.803158754,0.582467323) line to (0.82881858,0.635367424) to "
         "(0.574823662,0.728226642) to (0.311438559,0.72252916) to (0.250358476,0.421289401) to "
         "(0.291987243,0.33279785) to (0.757229175,0.430512802) to close",
         {0.832981841641, 4.68903100085e-06, 0.167013469328}},
        {"order=2 ngrid=4",
         "start(0.582840994,0.58872921) line to (0.558652214,0.58832798) to "
         "(0.435102048,0.423702953) to (0.46304757,0.386965666) to (0.535298898,0.394543018) to "
         "(0.58862043,0.392792914) to close",
         "region 3 start(0.582849783,0.588738624) line to (0.558658436,0.588337352) to "
         "(0.435095163,0.423694858) to (0.46304365,0.386953673) to (0.535302643,0.394531829) to "
         "(0.588629833,0.39278154) to close",
         {0.980956331857, 0, 0.0190436681433}},
        {"order=2 ngrid=3",
         "start(0.712240983,0.586853434) line to (0.658640196,0.622870648) to "
         "(0.493062797,0.69666777) to (0.411618187,0.718686772) to (0.732857317,0.395869759) to "
         "close",
         "region 3 start(0.712166817,0.586823084) line to (0.65858476,0.622827712) to "
         "(0.493065221,0.696599046) to (0.411649071,0.718610354) to (0.732775947,0.395906147) to "
         "close",
         {0.969574488206, 3.58219534793e-05, 0.0303896898408}},
        {"order=2 ngrid=9",
         "start(0.621022112,0.534258758) line to (0.63852823,0.595662178) to "
         "(0.54324531,0.655055761) to (0.392049873,0.593518195) to (0.394919917,0.583959708) to "
         "(0.407591321,0.366931724) to (0.438685987,0.403774573) to close",
         "exclude start(0.62101849,0.534261907) value(u)=exact line to (0.638524608,0.595665326) "
         "to (0.543241687,0.655058909) to (0.392046251,0.593521343) to (0.394916295,0.583962857) "
         "to (0.407587699,0.366934872) to (0.438682364,0.403777722) to close",
         {0.961128718308, 1.5557277239e-06, 0}},
        {"order=1 ngrid=3",
         "start(0.6019378,0.57118448) line to (0.432677952,0.609247042) to "
         "(0.369045391,0.498075672) to (0.412720224,0.427568855) to close",
         "exclude start(0.601933642,0.571180521) value(u)=exact line to (0.432673795,0.609243082) "
         "to (0.369041234,0.498071713) to (0.412716066,0.427564896) to close",
         {0.979572979356, 8.28423369325e-07, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.copy);
        script_run job{strformat(
            "select %s\nvariables u\ndefinitions exact = 1+2*x-3*y "
            "misfit = sqrt(integral((u-exact)^2))\nequations u: div(grad(u)) = 0\nboundaries\n"
            "region 1 start(0,0) value(u)=exact line to (1,0) to (1,1) to (0,1) to close\n"
            "region 2 %s\n%s\nend\n",
            c.select, c.polygon, c.copy)};
        const compmesh* const mesh = mesh_with_region_measures(job, c.areas);
        if (!mesh) continue;
        EXPECT_LT(mesh->cell_count(), 20000);
        job.run();
        EXPECT_LT(job.value("misfit"), 1e-6);
    }
}

TEST(NearlyCoincidentOutlines, CirclesWithinTheCoordinateToleranceAreDrawnAsOne) {
    // Circles whose centres lie 2e-7 apart, within the coordinate tolerance of a unit square, and
    // whose start points differ, were kept apart as two: their crossings, at a ten-thousandth of
    // a degree, broke region 1's outline after 13 s of sizing. They are one circle, which the
    // later region holds, and the earlier one is told to be left with no area.
    const double r = std::hypot(0.451203707 - 0.482119192, 0.751213164 - 0.543507056);
    script_run job{
        "select ngrid=3 order=2\nvariables u\nequations u: div(grad(u)) = 0\nboundaries\n"
        "region 1 start(0,0) value(u)=0 line to (1,0) to (1,1) to (0,1) to close\n"
        "region 2 'b' start(0.450850783,0.751160216) arc(center=0.482119379,0.543506972) "
        "angle=360\nregion 3 'c' start(0.451203707,0.751213164) "
        "arc(center=0.482119192,0.543507056) angle=360\nend\n"};
    compmesh* const mesh = sound_mesh(job);
    ASSERT_NE(mesh, nullptr);
    EXPECT_NEAR(mesh_measure(*mesh, 3), std::numbers::pi * r * r, 1e-5);
    EXPECT_NEAR(mesh_measure(*mesh, 1), 1 - std::numbers::pi * r * r, 1e-5);
    EXPECT_EQ(mesh_measure(*mesh, 2), 0);
    EXPECT_THAT(job.ui.messages,
                testing::Contains(testing::HasSubstr("Region 2 'b' Has No Area!")));
}

TEST(NearlyCoincidentOutlines, ARegionLeftWithNoAreaIsToldWhere) {
    // A region drawn under another, or beside it so near that their outlines are drawn as one
    // (corners a ten-millionth apart; circles whose centres lie a ten-thousandth apart, within a
    // thousandth of the radius), keeps no cell, and its name and a point of its outline are told.
    // Parted by more, it keeps its sliver, and nothing is said.
    const char* triangle = "start(0.3,0.3) line to (0.7,0.35) to (0.45,0.7) to close";
    const struct {
        std::string copy;
        const char* told;  ///< "" where nothing is lost
    } cases[] = {
        {"region 3 'c' start(0.3000001,0.3000001) line to (0.7000001,0.3500001) to "
         "(0.4500001,0.7000001) to close",
         "Region 2 'b' Has No Area!\nNear (0.3,0.3)"},
        {"exclude start(0.3,0.3) line to (0.7,0.35) to (0.45,0.7) to close",
         "Region 2 'b' Has No Area!\nNear (0.3,0.3)"},
        {"region 3 start(0.3001,0.3001) line to (0.7001,0.3501) to (0.4501,0.7001) to close", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.copy);
        script_run job{
            strformat("variables u\nequations u: div(grad(u)) = 0\nboundaries\n"
                      "region 1 start(0,0) value(u)=0 line to (1,0) to (1,1) to (0,1) "
                      "to close\nregion 2 'b' %s\n%s\nend\n",
                      triangle, c.copy.c_str())};
        job.run_until(run_state::analyze);
        ASSERT_EQ(job.state(), run_state::analyze) << testing::PrintToString(job.ui.messages);
        if (*c.told)
            EXPECT_THAT(job.ui.messages, testing::Contains(testing::HasSubstr(c.told)));
        else
            EXPECT_THAT(job.ui.messages,
                        testing::Each(testing::Not(testing::HasSubstr("No Area"))));
    }
    const std::string circles[] = {
        "region 2 'b' start(0.75,0.5) arc(center=0.5,0.5) angle=360\n"
        "exclude start(0.2501,0.5001) arc(center=0.5001,0.5001) angle=360",
        "region 2 'b' start(0.75,0.5) arc(center=0.5,0.5) angle=360\n"
        "exclude start(0.74999,0.5) arc(center=0.5,0.5) angle=360",
    };
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(circles[k]);
        script_run job{
            "variables u\nequations u: div(grad(u)) = 0\nboundaries\nregion 1 "
            "start(0,0) value(u)=0 line to (1,0) to (1,1) to (0,1) to close\n" +
            circles[k] + "\nend\n"};
        job.run_until(run_state::analyze);
        ASSERT_EQ(job.state(), run_state::analyze) << testing::PrintToString(job.ui.messages);
        // Circles about one centre keep the ring between them in the plane.
        const auto told = testing::Contains(testing::HasSubstr("Region 2 'b' Has No Area!"));
        if (k == 0)
            EXPECT_THAT(job.ui.messages, told);
        else
            EXPECT_THAT(job.ui.messages, testing::Not(told));
    }
}

}  // namespace

namespace {

/// Laplace's equation in a layer `top` high over `boundaries`, both lids held to the linear
/// solution `exact`; `select` and `definitions` add to those lines.
std::string linear_solid_script(const std::string& boundaries, const std::string& top,
                                const std::string& select = "",
                                const std::string& definitions = "") {
    return "coordinates cartesian3" + (select.empty() ? "" : " select " + select) +
           "\nvariables u\ndefinitions exact = 1+2*x-3*y+z" +
           (definitions.empty() ? "" : " " + definitions) +
           "\nequations u: div(grad(u)) = 0\nextrusion z = 0, " + top +
           "\nboundaries\nsurface 1 value(u)=exact surface 2 value(u)=exact\n" + boundaries +
           "end\n";
}

/// A circle of radius 0.2 about the origin, and a quadrilateral whose lower side passes it by
/// `gap` beyond the point at 1.36 radians, which no joint of the circle parts. The outline holds
/// `condition`.
std::string side_passing_a_circle(double gap, const std::string& condition = "") {
    const point2 out{std::cos(1.36), std::sin(1.36)}, along{out.y, -out.x};
    const point2 passing = (0.2 + gap) * out;
    const point2 first = passing - 0.09 * along, second = passing + 0.03 * along;
    return "region 1 start(-1,-1) " + condition +
           " line to (1,-1) to (1,1) to (-1,1) to close\n"
           "region 2 start(0.2,0) arc(center=0,0) angle=360\n" +
           strformat(
               "region 3 start(%.17g,%.17g) line to (%.17g,%.17g) to (%.17g,%.17g) to "
               "(%.17g,%.17g) to close\n",
               first.x, first.y, second.x, second.y, second.x + 0.15 * out.x,
               second.y + 0.15 * out.y, first.x + 0.15 * out.x, first.y + 0.15 * out.y);
}

TEST(Slivers, BetweenALineAndACircleThatItPassesAHairFromAreClosedWhereTheyPass) {
    // Within a thousandth of the radius the side is bent through the point where it passes,
    // which becomes a joint of the circle; in a solid the strip between them was a wall that
    // thin, and the front stayed open beside it. A wider strip is kept.
    const struct {
        double gap;
        bool touches;
    } cases[] = {{6e-5, true}, {1.5e-4, true}, {4e-4, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gap);
        const prepared_outline prepared{side_passing_a_circle(c.gap), "select ngrid=5"};
        bool on_circle = false;
        for (const edgerec& edge : prepared.shape.edgelist)
            for (const int end : {edge.from, edge.to})
                on_circle |= edge.live && edge.type == curve_type::line &&
                             std::abs(norm(prepared.shape.jointlist[end].point.xy()) - 0.2) < 1e-9;
        EXPECT_EQ(on_circle, c.touches);
    }
    script_run job{
        linear_solid_script(side_passing_a_circle(1.5e-4, "value(u)=exact"), "0.6", "ngrid=5")};
    compmesh& mesh = *job.run_until(run_state::analyze).mesh;
    ASSERT_EQ(job.state(), run_state::analyze) << testing::PrintToString(job.ui.messages);
    EXPECT_EQ(mesh_fault(mesh), "");
    EXPECT_NEAR(mesh_measure(mesh), 2.4, 1e-9);
}

/// Meshes `job`'s solid up to the analysis, checks that it is sound and fills `volume`, and gives
/// the plan places of the live joints at height `z`.
std::vector<point2> joints_meshed_at(script_run& job, double volume, double z) {
    compmesh& mesh = *job.run_until(run_state::analyze).mesh;
    if (job.state() != run_state::analyze) {
        ADD_FAILURE() << testing::PrintToString(job.ui.messages);
        return {};
    }
    EXPECT_EQ(mesh_fault(mesh), "");
    EXPECT_NEAR(mesh_measure(mesh), volume, 1e-9);
    std::vector<point2> places;
    for (const jointrec& joint : job.root().domain->extruded->jointlist)
        if (joint.live && joint.point.z == z) places.push_back(joint.point.xy());
    return places;
}

/// A unit square holding a circle of radius 0.1 about (0.5,0.5) that starts at `start`, and a
/// rectangle 0.12 high whose lower side runs along y = 0.6 + `gap`, over the top of the circle.
/// The square's outline holds `condition`.
std::string side_over_a_circle(const char* start, double gap, const char* condition = "") {
    const double y = 0.6 + gap;
    return strformat("region 1 start(0,0) %s line to (1,0) to (1,1) to (0,1) to close\n"
                     "region 2 start%s arc(center=0.5,0.5) angle=360\n"
                     "region 3 start(0.3,%.17g) line to (0.65,%.17g) to (0.65,%.17g) to "
                     "(0.3,%.17g) to close\n",
                     condition, start, y, y, y + 0.12, y + 0.12);
}

/// The circle's own start, which puts a joint of its arcs at its top.
constexpr const char* joint_on_top = "(0.6,0.5)";

TEST(Slivers, BetweenACircleAndASideAlongAnAxisThatPassesAHairFromItsTopAreClosedThere) {
    // A side along y = 0.6 + gap passes the top of a circle of radius 0.1. Its box stays clear of
    // the arc's by the gap, and where the circle starts on the axis its top is the joint of two
    // arcs, on neither of which the passing point was found; the strip was kept, and in a solid
    // the front stayed open beside it. Within a thousandth of the radius the side is now bent
    // through the top, mid-arc or at the joint; a wider strip is kept.
    const struct {
        const char* start;
        double gap;
        bool bent;
    } cases[] = {{joint_on_top, 5e-5, true},
                 {"(0.57071067811865475,0.57071067811865475)", 5e-5, true},
                 {joint_on_top, 2e-4, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " " << c.gap);
        const prepared_outline prepared{side_over_a_circle(c.start, c.gap), "select ngrid=4"};
        bool through_top = false;
        for (const edgerec& edge : prepared.shape.edgelist)
            for (const int end : {edge.from, edge.to})
                through_top |= edge.live && edge.type == curve_type::line &&
                               distance(prepared.shape.jointlist[end].point.xy(),
                                        point2{0.5, 0.6}) < 1e-12;
        EXPECT_EQ(through_top, c.bent);
    }
    script_run job{linear_solid_script(side_over_a_circle(joint_on_top, 5e-5, "value(u)=exact"), "0.3",
                                       "ngrid=4 order=1", "misfit = sqrt(integral((u-exact)^2))")};
    expect_sound_and_linear(job, 0.3);
}

TEST(Slivers, BesideAJointOfACircleInASolidMoveTheJointAlongTheCircleOffTheStrip) {
    // A side 2e-4 above the top of a circle of radius 0.1, where two of its arcs meet: kept as a
    // strip, and the joint's vertical edge, spaced by the arcs, stood in it. The front stayed open
    // beside it under a layer 0.6 high at NGRID 6, where the same strip with the joint 8 degrees
    // along the circle meshed. The joint now moves along the circle till the side is a hundredth
    // of the radius away; one that the side passes farther off stays.
    const struct {
        double gap;
        bool moved;
    } cases[] = {{2e-4, true}, {2e-3, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gap);
        script_run job{linear_solid_script(side_over_a_circle(joint_on_top, c.gap, "value(u)=exact"),
                                           "0.6", "ngrid=6 order=1")};
        int on_top = 0, on_circle = 0;
        for (const point2 p : joints_meshed_at(job, 0.6, 0)) {
            on_top += distance(p, point2{0.5, 0.6}) < 1e-9;
            if (std::abs(distance(p, point2{0.5, 0.5}) - 0.1) < 1e-9 && p.y > 0.55) {
                ++on_circle;
                EXPECT_GE(0.6 + c.gap - p.y, (c.moved ? 1e-3 : c.gap) * (1 - 1e-9));
            }
        }
        EXPECT_EQ(on_top, c.moved ? 0 : 1);
        EXPECT_EQ(on_circle, 1);
    }
}

TEST(Slivers, BesideAJointOfACircleInASolidMoveTheJointOffTheStripToAnotherCircle) {
    // Two circle regions of radius 0.07, `gap` apart, each drawn from its point farthest from the
    // other, so that a joint of each stands where they pass. 9e-5 apart (just farther than
    // circles are moved to touch), the joints' vertical edges, spaced by the arcs, stood in the
    // neck, and the front stayed open there under a layer from 0.1 to 0.6 at NGRID 3 after 17 s:
    // each joint now moves along its circle till the other is a hundredth of the radius away.
    // 2.5e-3 of the radius apart, the neck meshed with the joints in it, and they stay.
    constexpr double r = 0.07;
    const struct {
        double gap;
        bool moved;
    } cases[] = {{9e-5, true}, {2.5e-3 * r, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gap);
        const point2 left{0.5 - r - c.gap / 2, 0.5}, right{0.5 + r + c.gap / 2, 0.5};
        const std::string boundaries =
            "region 1 start(0,0) value(u)=exact line to (1,0) to (1,1) to (0,1) to close\n" +
            strformat("region 2 start(%.17g,0.5) arc(center=%.17g,0.5) angle=360\n"
                      "region 3 start(%.17g,0.5) arc(center=%.17g,0.5) angle=360\n",
                      left.x - r, left.x, right.x + r, right.x);
        std::string script = linear_solid_script(boundaries, "0.6", "ngrid=3 order=1",
                                                 "misfit = sqrt(integral((u-exact)^2))");
        script.replace(script.find("z = 0, "), 7, "z = 0.1, ");
        script_run job{script};
        int on_circles = 0, in_neck = 0;
        for (const point2 p : joints_meshed_at(job, 0.5, 0.1))
            for (const auto& [own, other] : {std::pair{left, right}, std::pair{right, left}})
                if (std::abs(distance(p, own) - r) < 1e-9) {
                    ++on_circles;
                    const double across = distance(p, other) - r;
                    in_neck += across < c.gap * (1 + 1e-6);
                    if (c.moved) {
                        EXPECT_GE(across, 1e-2 * r * (1 - 1e-9));
                    }
                }
        EXPECT_EQ(on_circles, 8);
        EXPECT_EQ(in_neck, c.moved ? 0 : 2);
        job.run();
        EXPECT_LT(job.value("misfit"), 1e-6);
    }
}

TEST(Slivers, CirclesDrawnAsOneMeetAtTheirJointsAndLeaveNoArcAHairLong) {
    // A circle of radius 0.2 about the origin and one whose centre and radius lie within a
    // thousandth of the radius of it are drawn as one. The later circle's quarter joints, taken
    // about its own centre, landed a hair from the first's along the circle, and the arcs between
    // were as short as the centres are apart: in a solid, walls 1e-4 wide up the whole layer, and
    // 0.03 degrees apart (centres 1e-4 apart along x) the front ran past five minutes. They now
    // become the first circle's joints: four to the circle, four to the square.
    const char* second_circles[] = {
        "start(0.2001,0) arc(center=0.0001,0)",        // from the same ray
        "start(-0.1999,0) arc(center=0.0001,0)",       // from the opposite ray
        "start(0.2,0.0001) arc(center=0,0.0001)",      // across the shift
        "start(0.20005,5e-5) arc(center=5e-5,5e-5)",   // diagonally
        "start(0.0001,0.19998) arc(center=0.0001,0)",  // smaller, from a quarter turn on
    };
    const auto outline = [](const char* second, const char* condition = "") {
        return strformat(
            "region 1 start(-1,-1) %s line to (1,-1) to (1,1) to (-1,1) to close\n"
            "region 2 start(0.2,0) arc(center=0,0) angle=360\n"
            "region 3 %s angle=360\n",
            condition, second);
    };
    for (const char* second : second_circles) {
        SCOPED_TRACE(second);
        const prepared_outline prepared{outline(second), "select ngrid=3"};
        int joints = 0;
        for (const jointrec& joint : prepared.shape.jointlist) joints += joint.live;
        EXPECT_EQ(joints, 8);
        EXPECT_GT(shortest_live_edge(prepared.shape), 0.3);
    }
    // The node limit stops a front that walls a hair wide would crowd.
    script_run job{linear_solid_script(outline(second_circles[0], "value(u)=exact"), "0.6",
                                       "ngrid=2 order=1 nodelimit=3000",
                                       "misfit = sqrt(integral((u-exact)^2))")};
    expect_sound_and_linear(job, 2.4);
}

TEST(Slivers, ARingBetweenCirclesAboutOneCentreInASolidIsRefusedWhereItHoldsARegion) {
    // Circles of radii 0.4 and 0.3999 about (0.1,0), the ring between them a region of its own,
    // with a region or a hole inside. A solid still draws the two as one, since its walls a hair
    // apart all round were refused in the lid or missed the ring's volume; drawn as one, the ring's
    // region was meshed with no volume at all, and the run went on after a warning. It is refused
    // now, naming the circles and the region.
    const char* const insides[] = {"region 3 start(0.4999,0) arc(center=0.1,0) angle=360\n",
                                   "exclude start(0.4999,0) arc(center=0.1,0) angle=360\n"};
    for (const char* inside : insides) {
        SCOPED_TRACE(inside);
        script_run job{linear_solid_script(
            "region 1 start(-1,-1) value(u)=exact line to (1,-1) to (1,1) to (-1,1) to close\n"
            "region 2 start(0.5,0) arc(center=0.1,0) angle=360\n" +
                std::string(inside),
            "0.6", "ngrid=4 order=1", "misfit = sqrt(integral((u-exact)^2))")};
        EXPECT_THAT(job.failure(),
                    testing::HasSubstr("Circles about (0.1,0) of Radii 0.4 and 0.3999 Are Too "
                                       "Close!\nThe ring between them, thinner than a thousandth "
                                       "of the radius,\nholds Region 2"));
    }
}

TEST(Slivers, CirclesAboutOneCentreDrawnAsOneInASolidWhereNoRegionIsLostAreMeshedWithoutAWord) {
    // A circle drawn again a hair from itself, as the outline of a region that overlays the first,
    // from inside or from outside, or as a feature: the ring between them belongs to one side,
    // and the two are drawn as one with nothing lost, as before, but without the warning that
    // the ring's region was lost.
    const struct {
        const char* circles;
        double disc;  ///< the volume of region 'a'
    } cases[] = {
        {"region 2 'a' start(0.5,0) arc(center=0.1,0) angle=360\n"
         "region 3 start(0.50004,0) arc(center=0.1,0) angle=360\n",
         0},
        {"region 3 start(0.4999,0) arc(center=0.1,0) angle=360\n"
         "region 2 'a' start(0.5,0) arc(center=0.1,0) angle=360\n",
         -1},
        {"region 2 'a' start(0.5,0) arc(center=0.1,0) angle=360\n"
         "feature start(0.49996,0) arc(center=0.1,0) angle=360\n",
         -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.circles);
        script_run job{linear_solid_script(
            "region 1 start(-1,-1) value(u)=exact line to (1,-1) to (1,1) to (-1,1) to close\n" +
                std::string(c.circles),
            "0.6", "ngrid=4 order=1",
            "misfit = sqrt(integral((u-exact)^2)) disc = vol_integral(1, 'a')")};
        expect_sound_and_linear(job, 2.4);
        EXPECT_THAT(job.ui.messages,
                    testing::Not(testing::Contains(testing::HasSubstr("Circles about (0.1,0)"))));
        const double disc = job.value("disc");
        if (c.disc == 0)
            EXPECT_EQ(disc, 0);
        else
            EXPECT_GT(disc, 0.95 * std::numbers::pi * 0.16 * 0.6);
    }
}

TEST(Slivers, BetweenCirclesThatNearlyTouchInASolidAreClosedWhereTheyPass) {
    // A circle `gap` inside a circle of radius 1, or `gap` apart from one of radius 0.4: within a
    // thousandth of the smaller radius the smaller is moved by the gap until the two touch, and
    // they part at a joint there. The strip between them was a wall that thin over the layer's
    // height: 1e-5 inside stopped with the front open after half a minute, 1e-4 inside ran past
    // two minutes, and 1e-4 apart made 98,000 nodes with angles of 0.02 degrees. In the plane
    // the strip is kept, and graded from the gap.
    const struct {
        const char* boundaries;
        double area;
        int plane_joints;  ///< four to each circle, and the corners: none shared
    } cases[] = {
        {"region 1 start(1,0) arc(center=0,0) angle=360\n"
         "region 2 start(0.99999,0) arc(center=0.3,0) angle=360\n",
         std::numbers::pi, 8},
        {"region 1 start(-1,-1) line to (1,-1) to (1,1) to (-1,1) to close\n"
         "region 2 start(0,0) arc(center=-0.4,0) angle=360\n"
         "region 3 start(0.6001,0) arc(center=0.3001,0) angle=360\n",
         4, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.boundaries);
        const prepared_outline prepared{c.boundaries, "select ngrid=5"};
        int joints = 0;
        for (const jointrec& joint : prepared.shape.jointlist) joints += joint.live;
        EXPECT_EQ(joints, c.plane_joints);
        script_run job{linear_solid_script(c.boundaries, "0.5")};
        compmesh& mesh = *job.run_until(run_state::analyze).mesh;
        ASSERT_EQ(job.state(), run_state::analyze) << testing::PrintToString(job.ui.messages);
        EXPECT_EQ(mesh_fault(mesh), "");
        EXPECT_NEAR(mesh_measure(mesh), c.area / 2, 1e-5);
        EXPECT_LT(mesh.node_count(), 20000);
    }
}

TEST(Slivers, BesideACurvedWallAHairFromAnotherOutlineAreNotMeshedAgainForNodesPulledInThere) {
    // A side 4e-4 from a circle of radius 0.2, kept as a strip. The cells across the strip are
    // flat and fold where their wall sides bend by a share of the gap, so unfolding pulls a few of
    // the wall's nodes in towards their chords. Meshing the solid again with its rims split does
    // not keep them on the wall: every new mesh draws other cells across the strip, which fold
    // alike, and the solid was meshed six times to keep the mesh that pulled fewest. Now it is
    // meshed again only for nodes pulled in where no strip faces the wall: in quadratic cells the
    // first mesh pulls three in, all across the strip, and serves; in coarse cubic cells it pulls
    // 17, one of them away from the strip, and the mesh made again for that one pulls none.
    const struct {
        const char* select;
        int meshings;
        bool pulled_at_last;  ///< whether the mesh kept pulled wall nodes in
    } cases[] = {{"ngrid=5", 1, true}, {"ngrid=3 order=3", 2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.select);
        script_run job{linear_solid_script(side_passing_a_circle(4e-4, "value(u)=exact"), "0.6",
                                           c.select, "misfit = sqrt(integral((u-exact)^2))")};
        compmesh& mesh = *job.run_until(run_state::analyze).mesh;
        ASSERT_EQ(job.state(), run_state::analyze) << testing::PrintToString(job.ui.messages);
        EXPECT_THAT(job.ui.messages, testing::IsEmpty());
        EXPECT_EQ(mesh_fault(mesh), "");
        EXPECT_NEAR(mesh_measure(mesh), 2.4, 1e-9);
        EXPECT_EQ(std::ranges::count(job.ui.pad.history, "Shaping Midsides"), c.meshings);
        EXPECT_EQ(!job.root().domain->pulled_from_walls.empty(), c.pulled_at_last);
        job.run();
        EXPECT_LT(job.value("misfit"), 1e-6);
    }
}

TEST(Slivers, BesideTheNeckOfTwoCirclesAHairApartCubicCellsAreNotMeshedAgainForNodesPulledIn) {
    // Circle regions of radius 0.07 about 9e-5 apart, each drawn from its point farthest from the
    // other, under a layer 0.6 high, with cubic cells at NGRID 2. The neck between them widens with
    // the square of the distance along it and stays thinner than the thin strips' gap till the
    // walls turn some 50 degrees apart, where the wall nodes that unfolding pulls in were counted
    // as mendable: the solid was meshed six times, 6 to 29 of them counted in each, to keep the
    // fourth (the last was refused). Such a neck is a strip like any other: the first mesh serves.
    const std::string boundaries =
        "region 1 start(-1,-1) value(u)=exact line to (1,-1) to (1,1) to (-1,1) to close\n"
        "region 2 start(0.07,0) arc(center=0,0) angle=360\n"
        "region 3 start(0.21009,0) arc(center=0.14009,0) angle=360\n";
    script_run job{linear_solid_script(boundaries, "0.6", "ngrid=2 order=3",
                                       "misfit = sqrt(integral((u-exact)^2))")};
    compmesh& mesh = *job.run_until(run_state::analyze).mesh;
    ASSERT_EQ(job.state(), run_state::analyze) << testing::PrintToString(job.ui.messages);
    EXPECT_THAT(job.ui.messages, testing::IsEmpty());
    EXPECT_EQ(mesh_fault(mesh), "");
    EXPECT_NEAR(mesh_measure(mesh), 2.4, 1e-9);
    EXPECT_EQ(std::ranges::count(job.ui.pad.history, "Shaping Midsides"), 1);
    job.run();
    EXPECT_LT(job.value("misfit"), 1e-6);
}

TEST(Slivers, AlongALongStripInASolidStretchSoThatTheLayersHoldFewCells) {
    // A strip 1e-3 wide and 0.5 long, as a region or between a FEATURE and the outline. The nodes
    // along it stand farther apart than ASPECT times its width, as across it: a 24th of the
    // largest size, in the plane as in a solid. In a solid the cells graded from the lids' rows
    // along the strip then fill the layer with far fewer cells (under a layer 0.1 high, 24,190
    // nodes for the region and 15,075 for the feature before; 9,201 and 5,698 now), still meeting
    // face to face, filling the layer and holding a linear solution.
    const std::string box = "region 1 start(0,0) line to (1,0) to (1,1) to (0,1) to close\n";
    const struct {
        const char* strip;
        point2 along;  ///< a point on the strip's side that the nodes line
        int most_nodes;
    } cases[] = {
        {"region 2 start(0.25,0.5) line to (0.75,0.5) to (0.75,0.501) to (0.25,0.501) to close\n",
         {0.5, 0.5}, 12000},
        {"feature start(0.25,0.001) line to (0.75,0.001)\n", {0.5, 0.001}, 8000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strip);
        const prepared_outline plane{box + c.strip, "select ngrid=4"};
        EXPECT_NEAR(plane.size_at(c.along), 0.25 / 24, 2e-4);

        script_run job{linear_solid_script(
            "region 1 start(0,0) value(u)=exact line to (1,0) to (1,1) to (0,1) to close\n" +
                std::string{c.strip},
            "0.1", "order=1", "misfit = sqrt(integral((u-exact)^2))")};
        compmesh& mesh = *job.run_until(run_state::analyze).mesh;
        ASSERT_EQ(job.state(), run_state::analyze) << testing::PrintToString(job.ui.messages);
        EXPECT_EQ(mesh_fault(mesh), "");
        EXPECT_NEAR(mesh_measure(mesh), 0.1, 1e-9);
        EXPECT_LT(mesh.node_count(), c.most_nodes);
        // The strip is found before the solid is meshed, and its stretched first mesh served.
        const domainspec& spec = *job.root().domain;
        EXPECT_TRUE(spec.has_thin_strips(job.root().settings.aspect, spec.basesize));
        EXPECT_TRUE(spec.stretch_strips);
        // The lid's nodes on the strip's side, along its middle half.
        std::vector<double> xs;
        for (int node = 1; node <= mesh.node_count(); ++node)
            if (const point3 p = mesh.POS[node]; p.z == 0 && std::abs(p.y - c.along.y) < 1e-9 &&
                                                 p.x > 0.375 && p.x < 0.625)
                xs.push_back(p.x);
        ASSERT_GT(xs.size(), 2u);
        EXPECT_GT(0.25 / (xs.size() + 1), 4e-3);

        job.run();
        EXPECT_LT(job.value("misfit"), 1e-6);
    }
    // A strip a twentieth of the box wide is meshed as the rest.
    script_run wide{linear_solid_script(
        box + "region 2 start(0.25,0.5) line to (0.75,0.5) to (0.75,0.55) to (0.25,0.55) to close\n",
        "0.1", "order=1")};
    wide.run_until(run_state::analyze);
    ASSERT_EQ(wide.state(), run_state::analyze) << testing::PrintToString(wide.ui.messages);
    const domainspec& spec = *wide.root().domain;
    EXPECT_FALSE(spec.has_thin_strips(wide.root().settings.aspect, spec.basesize));
}

/// A unit square held to the linear solution, holding the strip region `strip`, under a layer
/// `top` high; the run reports the misfit of that solution.
std::string strip_in_a_square(const std::string& strip, const std::string& top,
                              const std::string& select) {
    return linear_solid_script(
        "region 1 start(0,0) value(u)=exact line to (1,0) to (1,1) to (0,1) to close\n" + strip,
        top, select, "misfit = sqrt(integral((u-exact)^2))");
}

/// Fails and stops `job` once its front has pumped more than `limit` times, one pump for each 256
/// of its steps, while the strips' ends are capped at `cap`; `which` names that cap.
void limit_pumps_at_cap(script_run& job, double cap, int limit, const char* which) {
    struct front_too_long {};
    job.ui.on_pump = [&job, cap, limit, which, pumps = 0]() mutable {
        const domainspec* spec = job.root().domain.get();
        if (!spec || spec->wall_end_cap != cap) return;
        if (++pumps <= limit) return;
        ADD_FAILURE() << "the " << which << " cap's front is still at work after " << limit
                      << " pumps";
        throw front_too_long{};
    };
}

/// Meshes `job`'s strip and checks that a stretched mesh served, its wall ends stretched as
/// `wall_ends` says, with sound cells filling the layer's `volume`.
void expect_stretched_strip_mesh(script_run& job, double volume, bool wall_ends) {
    compmesh& mesh = *job.run_until(run_state::analyze).mesh;
    ASSERT_EQ(job.state(), run_state::analyze) << testing::PrintToString(job.ui.messages);
    EXPECT_TRUE(job.root().domain->stretch_strips);
    EXPECT_EQ(job.root().domain->stretch_wall_ends, wall_ends);
    EXPECT_EQ(mesh_fault(mesh), "");
    EXPECT_NEAR(mesh_measure(mesh), volume, 1e-9);
}

/// Runs `job`, answering its messages, and checks that the solid was refused with its strips kept
/// stretched, a message naming where the front stayed open; what the last attempt was is left
/// for the caller to check.
const domainspec& expect_refused_stretched(script_run& job) {
    job.ui.reply = answer::yes;
    EXPECT_EQ(job.failure(), "the mesh could not be built");
    const domainspec& spec = *job.root().domain;
    EXPECT_TRUE(spec.needle_faces);
    EXPECT_TRUE(spec.stretch_strips);
    EXPECT_THAT(job.ui.messages,
                testing::Contains(testing::HasSubstr("The front is still open near (")));
    return spec;
}

/// Solves `job` and checks that its linear solution is held.
void expect_linear_solution_held(script_run& job) {
    job.run();
    EXPECT_LT(job.value("misfit"), 1e-6);
}

/// Meshes `job`'s strip of a layer `volume` high, its first cap's front held to 6,000 pumps, and
/// checks that the second cap's stretched mesh served and holds the linear solution; gives the
/// domain for the caller's own checks.
const domainspec& expect_meshed_at_second_cap(script_run& job, double volume) {
    limit_pumps_at_cap(job, domainspec::first_wall_end_cap, 6000, "first");
    expect_stretched_strip_mesh(job, volume, true);
    const domainspec& spec = *job.root().domain;
    if (testing::Test::HasFatalFailure()) return spec;
    EXPECT_EQ(spec.wall_end_cap, domainspec::second_wall_end_cap);
    expect_linear_solution_held(job);
    return spec;
}

TEST(Slivers, AlongAStripFarThinnerThanTheCellsAndUpItsEndsNodesStandAShareOfTheLargestSizeApart) {
    // A strip region 1e-4 wide and 0.5 long under a layer 0.1 high. With the nodes along it and up
    // the corners of its ends three times ASPECT times its width apart, the cells graded from those
    // rows through the layer came to 103,615 nodes (and a strip 2e-4 wide under a layer 0.6 high
    // was refused after four minutes, the front open beside an end of the strip). Both rows now
    // stand a 24th of the largest size apart, as along a strip 7e-4 wide, and the layer is filled
    // with a fifth of the nodes, holding a linear solution.
    script_run job{strip_in_a_square(
        "region 2 start(0.25,0.5) line to (0.75,0.5) to (0.75,0.5001) to (0.25,0.5001) to close\n",
        "0.1", "order=1")};
    ASSERT_NO_FATAL_FAILURE(expect_stretched_strip_mesh(job, 0.1, true));
    const compmesh& mesh = *job.root().mesh;
    EXPECT_LT(mesh.node_count(), 30000);
    // The lid's nodes on the strip's side along its middle half, and those up its corner.
    int along = 0, up = 0;
    for (int node = 1; node <= mesh.node_count(); ++node) {
        const point3 p = mesh.POS[node];
        along += p.z == 0 && p.y == 0.5 && p.x > 0.375 && p.x < 0.625;
        up += p.x == 0.25 && p.y == 0.5;
    }
    ASSERT_GT(along, 2);
    EXPECT_GT(0.25 / (along + 1), 3e-3);
    EXPECT_GT(0.1 / (up - 1), 1.5e-3);
    expect_linear_solution_held(job);

    // A strip 8e-4 wide under a layer 1 high at NGRID 2, whose nodes three times ASPECT times its
    // width apart along it left the front open beside an end, and which was meshed again with
    // them as near along it as across: spaced from the largest size, its first mesh serves.
    script_run wider{strip_in_a_square(
        "region 2 start(0.15000000000000002,0.5) line to (0.85,0.5) to (0.85,0.5008) to "
        "(0.15000000000000002,0.5008) to close\n",
        "1", "ngrid=2 order=1")};
    ASSERT_NO_FATAL_FAILURE(expect_stretched_strip_mesh(wider, 1, true));
    expect_linear_solution_held(wider);
}

TEST(Slivers, BesideASlotFarThinnerThanTheCellsTheSidesOfASolidStandAsAlongAStrip) {
    // A slot 1e-4 wide cut 0.8 into a unit square. No part of the domain lies across it, and in
    // the plane its sides keep their own sizes, some 0.05 in its middle at NGRID 3. Under a layer
    // 0.94 high so, the two sides' faces stood a hair apart as coarse as the rest, the layer's
    // front beside them stayed open, and the solid was meshed again with the nodes up the slot's
    // end as near as up a wider wall's, for minutes. Spaced as along a strip, a 24th of the
    // largest size apart, the first mesh serves.
    const double x0 = 0.49995, x1 = 0.50005, depth = 0.8;
    const auto outline = [&](const char* condition) {
        return strformat(
            "region 1 start(0,0) %s line to (%g,0) to (%g,%g) to (%g,%g) to (%g,0) "
            "to (1,0) to (1,1) to (0,1) to close\n",
            condition, x0, x0, depth, x1, depth, x1);
    };
    const prepared_outline plane{outline(""), "select ngrid=3"};
    EXPECT_GT(plane.size_at({x0, 0.45}), 0.03);

    script_run job{linear_solid_script(outline("value(u)=exact"), "0.94", "ngrid=3 order=1",
                                       "misfit = sqrt(integral((u-exact)^2))")};
    ASSERT_NO_FATAL_FAILURE(expect_stretched_strip_mesh(job, 0.94 * (1 - (x1 - x0) * depth), true));
    const compmesh& mesh = *job.root().mesh;
    // The floor's nodes on each side along the slot's middle, 0.3 long.
    for (const double x : {x0, x1}) {
        int along = 0;
        for (int node = 1; node <= mesh.node_count(); ++node) {
            const point3 p = mesh.POS[node];
            along += p.z == 0 && p.x == x && p.y > 0.3 && p.y < 0.6;
        }
        EXPECT_GE(along, 15) << x;
    }
    expect_linear_solution_held(job);
}

TEST(Slivers, AStripUnderATallLayerIsMeshedWithItsNodesStretchedAlongIt) {
    // A strip 3e-4 wide under a layer 1 high. With the nodes up the corners of its ends a 24th of
    // the largest size apart, the faces up the ends are needles, and while the front asked every
    // cell for a hundredth of the regular one on its step, the layer's front stayed open beside an
    // end of the strip: the solid was meshed again with those nodes as up a wider wall's, three
    // times ASPECT times its width apart, which closed it in some 82 s. It was refused before,
    // also with the nodes along the strip as near as across it, after three minutes. With the
    // cells on the needles asked for as much height as on a regular face, the first mesh serves.
    // Such a front failure comes and goes with the last bit of a node: with the strip's ends at
    // 0.15 exactly the first mesh closed even so, so the ends stand at the double next to it.
    script_run job{strip_in_a_square(
        "region 2 start(0.15000000000000002,0.5) line to (0.85,0.5) to (0.85,0.5003) to "
        "(0.15000000000000002,0.5003) to close\n",
        "1", "order=1")};
    // The first attempt served: the ends' corners and the strip stretched.
    ASSERT_NO_FATAL_FAILURE(expect_stretched_strip_mesh(job, 1, true));
    expect_linear_solution_held(job);
}

TEST(Slivers, BesideTheEndOfAStripUnderATallLayerTheRescueRunsOnTillTheFirstMeshCloses) {
    // A strip 1e-4 wide and 0.6 long under a layer 0.94 high. The first mesh leaves faces open
    // beside an end of the strip; digging them out and growing again, round after round, opens
    // more before it closes (at NGRID 6 from 90 up to 10,000, for a dozen rounds). While
    // the rescue gave up after three rounds without a gain, the solid was meshed again with the
    // nodes up the ends' corners as near as up a wider wall's, for minutes. Bounded by what it
    // costs instead, the rescue closes the first mesh.
    script_run job{strip_in_a_square(
        "region 2 start(0.2,0.5) line to (0.8,0.5) to (0.8,0.5001) to (0.2,0.5001) to close\n",
        "0.94", "ngrid=6 order=1")};
    ASSERT_NO_FATAL_FAILURE(expect_stretched_strip_mesh(job, 0.94, true));
    expect_linear_solution_held(job);
}

TEST(Slivers, ARingFarThinnerThanTheCellsIsMeshedWithItsNodesStretchedAlongIt) {
    // Circles of radii 0.2 and 0.2003 about one centre at NGRID 3: the ring between them is a
    // strip 3e-4 wide with no ends, its nodes along it some 0.014 apart. Up the joints of its
    // circles the nodes stood 0.1 apart, as the bends ask, and beside each joint half way up the
    // ring's front stayed open: under a layer 0.6 high the solid was meshed again unstretched,
    // with 1.1 million cells in over three minutes, and under one 1 high it was refused after
    // five. With the nodes up those joints spaced as along the ring, the first mesh serves.
    for (const double top : {0.6, 1.0}) {
        SCOPED_TRACE(top);
        script_run job{
            strip_in_a_square("region 2 start(0.5,0.5) arc(center=0.5,0.3) angle=360\n"
                              "region 3 start(0.5,0.5003) arc(center=0.5,0.3) angle=360\n",
                              strformat("%g", top), "ngrid=3 order=1")};
        ASSERT_NO_FATAL_FAILURE(expect_stretched_strip_mesh(job, top, true));
        EXPECT_TRUE(job.root().domain->needle_faces);
        expect_linear_solution_held(job);
    }
}

TEST(Slivers, AThinStripLeavingAnotherAsTheStemOfATIsMeshedAtItsFirstAttempt) {
    // A bar 3e-4 wide and 0.7 long with a stem as wide leaving it, under a layer 0.6 high. Up the
    // stem's corners the nodes stand some 0.004 apart, and the bar's wall beside them is as fine;
    // the wall across the bar, with no joint of its own there, coarsened to some 0.05 half way up,
    // and the bar's front stayed open beside the stem over the layer's height, with the ends
    // spaced either way: the solid was refused after three minutes. With that wall kept as fine
    // near the stem's corners at every height, the first mesh serves, whether the stem is a
    // region of its own or the T is drawn as one outline.
    const char* tees[] = {
        "region 2 start(0.15,0.5) line to (0.85,0.5) to (0.85,0.5003) to (0.15,0.5003) to close\n"
        "region 3 start(0.4985,0.2) line to (0.4988,0.2) to (0.4988,0.5) to (0.4985,0.5) to "
        "close\n",
        "region 2 start(0.15,0.5) line to (0.85,0.5) to (0.85,0.5003) to (0.50015,0.5003) to "
        "(0.50015,0.85) to (0.49985,0.85) to (0.49985,0.5003) to (0.15,0.5003) to close\n"};
    for (const char* tee : tees) {
        SCOPED_TRACE(tee);
        script_run job{strip_in_a_square(tee, "0.6", "order=1")};
        ASSERT_NO_FATAL_FAILURE(expect_stretched_strip_mesh(job, 0.6, true));
        expect_linear_solution_held(job);
    }
}

/// Runs `script` unattended and checks that its stretched mesh, made once with the ends spaced
/// as at first, is refused where its front stayed open, within 0.02 in plan of (`x`, `y`).
void expect_refused_meshed_once(const std::string& script, double x, double y) {
    const scoped_value unattended_run{silent_mode, true};
    script_run job{script};
    struct spaced_again {};
    job.ui.on_pump = [&job] {
        const domainspec* spec = job.root().domain.get();
        if (!spec ||
            (spec->stretch_wall_ends && spec->wall_end_cap == domainspec::first_wall_end_cap))
            return;
        ADD_FAILURE() << "the solid is meshed again with its ends spaced otherwise";
        throw spaced_again{};
    };
    job.ui.reply = answer::yes;
    std::string ended;
    try {
        ended = job.ending();
    } catch (const spaced_again&) {
        return;
    }
    EXPECT_THAT(ended, testing::StartsWith("Mesh Construction Has Failed\nin Layer 1 Region"));
    const domainspec& spec = *job.root().domain;
    EXPECT_TRUE(spec.needle_faces);
    EXPECT_TRUE(spec.stretch_strips && spec.stretch_wall_ends);
    EXPECT_FALSE(spec.search_limit_reached);
    EXPECT_EQ(std::ranges::count_if(
                  job.ui.pad.history,
                  [](const std::string& line) { return line.starts_with("Mesh Layer"); }),
              1);
    point3 open;
    const std::size_t near = ended.find("The front is still open near (");
    ASSERT_NE(near, std::string::npos) << ended;
    ASSERT_EQ(std::sscanf(ended.c_str() + near, "The front is still open near (%lf, %lf, %lf)",
                          &open.x, &open.y, &open.z),
              3);
    EXPECT_LT(std::abs(open.x - x), 0.02);
    EXPECT_LT(std::abs(open.y - y), 0.02);
    EXPECT_THAT(ended, testing::HasSubstr("the domain holds a strip far thinner than the cells"));
}

TEST(Slivers, ATWhoseStretchedFrontStaysOpenAtItsJunctionIsRefusedWithoutMeshingAgain) {
    // Ts of strips 2e-4 wide: one outline under a layer 0.8 high at NGRID 4, and a bar and a stem
    // of regions of their own under a layer 0.6 high at NGRID 5. The stretched mesh leaves the
    // T's front open where the stem leaves the bar (1,288 faces after the passes of the first).
    // Meshed again with the nodes up the ends as near as up a wider wall's, the outer region's
    // front stayed open too (7,602 faces) once it had cost four times what the stretched mesh
    // did, and the T was refused after two and a half minutes or more. So too a T 1e-4 wide
    // under a layer 0.7 high at NGRID 4, whose ends are so thin that the spacing up their corners
    // is capped: it stayed open beside the junction at each of the three caps, and was refused
    // after 92 s. Unattended, each is now refused where the stretched front stayed open, meshed
    // once.
    struct tee_case {
        const char *tee, *top, *select;
        double x, y;  // the junction
    };
    const tee_case tees[] = {
        {"region 2 start(0.15,0.5) line to (0.85,0.5) to (0.85,0.5002) to (0.5001,0.5002) to "
         "(0.5001,0.85) to (0.4999,0.85) to (0.4999,0.5002) to (0.15,0.5002) to close\n",
         "0.8", "order=1 ngrid=4", 0.5, 0.5},
        {"region 2 start(0.15,0.5) line to (0.85,0.5) to (0.85,0.5002) to (0.15,0.5002) to "
         "close\n"
         "region 3 start(0.4999,0.5002) line to (0.5001,0.5002) to (0.5001,0.85) to "
         "(0.4999,0.85) to close\n",
         "0.6", "order=1 ngrid=5", 0.5, 0.5},
        {"region 2 start(0.2,0.45) line to (0.8,0.45) to (0.8,0.4501) to (0.50005,0.4501) to "
         "(0.50005,0.8501) to (0.49995,0.8501) to (0.49995,0.4501) to (0.2,0.4501) to close\n",
         "0.7", "order=1 ngrid=4", 0.5, 0.45}};
    for (const auto& [tee, top, select, x, y] : tees) {
        SCOPED_TRACE(tee);
        expect_refused_meshed_once(strip_in_a_square(tee, top, select), x, y);
    }
}

TEST(Slivers, BesideTheFreeEndsOfTwoFeatureLinesAHairApartTheFrontHasMorePassesAndCloses) {
    // Two FEATURE lines 0.6 long and 2e-4 apart under a layer 1 high at NGRID 3. The four passes
    // left faces open beside the lines' free ends, which the rescue grew to thousands for
    // minutes; the solid was then meshed again with the strip unstretched. Three more passes,
    // each halving the blocking limit again, leave few enough for the rescue to close: the
    // stretched mesh serves, filling the layer and holding a linear solution.
    script_run job{strip_in_a_square("feature start(0.2,0.5) line to (0.8,0.5)\n"
                                     "feature start(0.2,0.5002) line to (0.8,0.5002)\n",
                                     "1", "ngrid=3 order=1")};
    ASSERT_NO_FATAL_FAILURE(expect_stretched_strip_mesh(job, 1, true));
    EXPECT_TRUE(job.root().domain->needle_faces);
    expect_linear_solution_held(job);
}

TEST(Slivers, TwoFeatureLinesAHairApartWhoseFrontClosedOverAnInvertedCellAreMeshed) {
    // Two FEATURE lines 0.7 long and 1e-4 apart under a layer 0.3 high at NGRID 5. A taco beside
    // them was closed at an angle measured before a pair of facing cells left the front, by then
    // folded outward: the front closed over one inverted cell, and the solid was refused without
    // a place. Such a taco is no longer closed, and the stretched mesh serves.
    script_run job{strip_in_a_square("feature start(0.15,0.6) line to (0.85,0.6)\n"
                                     "feature start(0.15,0.6001) line to (0.85,0.6001)\n",
                                     "0.3", "ngrid=5 order=1")};
    ASSERT_NO_FATAL_FAILURE(expect_stretched_strip_mesh(job, 0.3, true));
    expect_linear_solution_held(job);
}

TEST(Slivers, TwoFeatureLinesAHairApartWhoseFrontStaysOpenAreRefusedWithoutAnUnstretchedMesh) {
    // Two FEATURE lines 0.3 long and 4e-4 apart at 135 degrees, under a layer 1.2 high at NGRID
    // 2. The stretched mesh leaves the front open beside the lines' free ends, and meshed again
    // with the strip unstretched it stayed open too, after two and a half minutes more. The
    // stretched attempt is now the last: refused with the strips' message and the place.
    script_run job{strip_in_a_square("feature start(0.656066017,0.393933983) line to "
                                     "(0.443933983,0.606066017)\n"
                                     "feature start(0.655783174,0.39365114) line to "
                                     "(0.44365114,0.605783174)\n",
                                     "1.2", "ngrid=2 order=1")};
    expect_refused_stretched(job);
    EXPECT_THAT(job.ui.messages,
                testing::Contains(testing::AllOf(
                    testing::HasSubstr("The front is still open near ("),
                    testing::HasSubstr("the domain holds a strip far thinner than the cells"))));
}

TEST(Slivers, AStripWhoseCappedEndsLeaveTheFirstFrontOpenGivesItUpBrieflyForTheSecondCap) {
    // A strip 1e-4 wide and 0.7 long under a layer 1 high at NGRID 3, its ends capped. The first
    // cap leaves faces open beside an end, and digging them out, round after round, opened more
    // (752 to 22,000) for two minutes before its budget gave up; the second cap closes. The first
    // cap's rescue is now brief: the front's pumps, one for each 256 of its steps, stay under
    // 6,000 at the first cap (its passes take some 2,700 and its brief rescue some 1,700; its long
    // rescue took 5,500).
    script_run job{strip_in_a_square(
        "region 2 start(0.15000000000000002,0.5) line to (0.85,0.5) to (0.85,0.5001) to "
        "(0.15000000000000002,0.5001) to close\n",
        "1", "order=1 ngrid=3")};
    const domainspec& spec = expect_meshed_at_second_cap(job, 1);
    EXPECT_TRUE(spec.has_capped_wall_ends(job.root().settings.aspect, spec.basesize));
}

TEST(Slivers, AStripWhoseFirstCapsPassesOutlastTheirBudgetIsMeshedAtTheSecondCap) {
    // A strip 2.5e-5 wide and 0.6 long at 145 degrees under a layer 0.8 high at NGRID 3. Its first
    // cap's passes went through some 7,400 pumps of the front, one for each 256 of its steps, and
    // left 1,700 faces open, which its brief rescue did not close (some 11,300 pumps in all); the
    // second cap closes. The first cap's passes are now brief too, stopping with the front open
    // within 6,000 pumps, and the second cap's mesh holds the linear solution.
    script_run job{strip_in_a_square(
        "region 2 start(0.745745613287,0.327927069095) line to (0.254254386713,0.672072930905) "
        "to (0.254240047302,0.672052452104) to (0.745731273876,0.327906590294) to close\n",
        "0.8", "order=1 ngrid=3")};
    EXPECT_TRUE(expect_meshed_at_second_cap(job, 0.8).rescue_cut_short);
}

TEST(Slivers, AStripWhoseCappedEndsLeftBothFrontsOpenIsMeshedAtTheSecondCap) {
    // A strip 3e-5 wide and 0.6 long at 20 degrees under a layer 0.9 high at NGRID 3. Its first
    // cap's brief rescue is cut short; the second cap's passes look at over a billion nodes, and
    // its rescue, allowed six times that, dug the front out for 14 minutes and more. That
    // rescue is brief too, and the second cap's first link-up stalled with a third of its faces
    // open, where the passes end unrescued (the front's pumps at the second cap, one for each
    // 256 of its steps, ended at some 8,300), and the solid was refused there; then meshed again
    // with a third cap, whose passes left some 4,700 faces open for its brief rescue to close,
    // four minutes more. The square's sides, 0.22 from the strip's ends, held cells far coarser
    // than those graded from the ends' corners; graded from those corners too, the second cap
    // closes, and the mesh holds the linear solution.
    script_run job{strip_in_a_square(
        "region 2 start(0.218092213764,0.397393957002) line to (0.781907786236,0.602606042998) "
        "to (0.781897525631,0.602634233776) to (0.21808195316,0.397422147781) to close\n",
        "0.9", "order=1 ngrid=3")};
    struct third_cap_begun {};
    job.ui.on_pump = [&job] {
        const domainspec* spec = job.root().domain.get();
        if (!spec || spec->wall_end_cap != domainspec::third_wall_end_cap) return;
        ADD_FAILURE() << "the strip is meshed again with the third cap";
        throw third_cap_begun{};
    };
    ASSERT_NO_FATAL_FAILURE(expect_stretched_strip_mesh(job, 0.9, true));
    const domainspec& spec = *job.root().domain;
    EXPECT_EQ(spec.wall_end_cap, domainspec::second_wall_end_cap);
    EXPECT_TRUE(spec.rescue_cut_short);
    expect_linear_solution_held(job);
}

TEST(Slivers, AStripWhoseEndsSpacedAsAWiderWallsLeaveItsFrontOpenIsRefusedWithoutAnUnstretchedMesh) {
    // A strip 3e-4 wide under a layer 0.6 high, its ends thin walls. Past NODELIMIT each mesh's
    // front stops open, as a T of such strips stayed open with its ends spaced either way. Meshed
    // again with the strip unstretched, that T ran for many minutes without a word; the mesh
    // with the ends spaced as a wider wall's is now the last, and told of. The strip's ends cut
    // its corners as well, but the cap on the spacing up such corners leaves thin walls' ends
    // alone: the solid is not meshed again with it, which made every mesh twice over.
    script_run job{strip_in_a_square(
        "region 2 start(0.15,0.5) line to (0.85,0.5) to (0.85,0.5003) to (0.15,0.5003) to close\n",
        "0.6", "order=1 nodelimit=10000")};
    const domainspec& spec = expect_refused_stretched(job);
    EXPECT_FALSE(spec.stretch_wall_ends);
    EXPECT_TRUE(spec.cut_corners);
    EXPECT_EQ(spec.cut_corner_cap, domainspec::first_cut_corner_cap);
}

TEST(Slivers, AStripFarThinnerThanAWallsEndsUnderATallLayerIsMeshedAtItsFirstAttempt) {
    // A strip 4e-5 wide and 0.7 long under a layer 0.6 high. Up the corners of its ends the nodes
    // stood 20 times ASPECT times its width apart, the faces between them needles, and the front
    // refused nearly every advance from them: no cell on such a face holds a hundredth of the
    // regular one on the step. Its first mesh left region 1 open round the strip's ends among
    // 437,000 cells, and the meshes made again after it ran past a quarter of an hour. With the
    // needles' cells asked for as much height as a regular face's, and the corners' nodes twice
    // as far apart, the first mesh serves, holding a linear solution.
    script_run job{strip_in_a_square(
        "region 2 start(0.15000000000000002,0.5) line to (0.85,0.5) to (0.85,0.50004) to "
        "(0.15000000000000002,0.50004) to close\n",
        "0.6", "order=1")};
    ASSERT_NO_FATAL_FAILURE(expect_stretched_strip_mesh(job, 0.6, true));
    const domainspec& spec = *job.root().domain;
    EXPECT_TRUE(spec.needle_faces);
    EXPECT_TRUE(spec.has_capped_wall_ends(job.root().settings.aspect, spec.basesize));
    EXPECT_EQ(spec.wall_end_cap, domainspec::first_wall_end_cap);
    EXPECT_LT(job.root().mesh->cell_count(), 320000);
    expect_linear_solution_held(job);
}

TEST(Slivers, BesideTheCappedEndOfAStripTheSidesOfTheSolidAreGradedFromItsCorners) {
    // A strip 5e-5 wide and 0.8 long at 15 degrees under a layer 1.4 high at NGRID 4, its ends
    // 0.11 from the square's sides x = 0 and x = 1. Up the ends' corners, capped, the nodes stand
    // 0.004 apart, and the cells graded from them fill the layer well past the sides; the sides,
    // graded from their rims alone, held triangles with sides of 0.16 to 0.19 half way up across
    // from the ends, where the solid's cells were some six times smaller, and the front was left
    // open a few hundredths off the strip at every cap. Now the sides' cells across from the ends
    // are no larger than graded from the corners. The walls are looked at as the first brick is
    // filled.
    const double turn = 15 * std::numbers::pi / 180, width = 5e-5, length = 0.8;
    const point2 along{std::cos(turn), std::sin(turn)}, normal{-along.y, along.x};
    const point2 start = point2{0.5, 0.5} - length / 2 * along, end = start + length * along;
    script_run job{strip_in_a_square(
        strformat("region 2 start(%.17g,%.17g) line to (%.17g,%.17g) to (%.17g,%.17g) to "
                  "(%.17g,%.17g) to close\n",
                  start.x, start.y, end.x, end.y, end.x + width * normal.x,
                  end.y + width * normal.y, start.x + width * normal.x, start.y + width * normal.y),
        "1.4", "ngrid=4 order=1")};
    struct walls_done {};
    job.ui.on_pump = [&] {
        const auto& history = job.ui.pad.history;
        const auto layer =
            std::ranges::find_if(history.rbegin(), history.rend(),
                                 [](const auto& line) { return line.starts_with("Mesh Layer"); });
        if (layer == history.rend() ||
            std::none_of(history.rbegin(), layer,
                         [](const std::string& line) { return line.starts_with("Region"); }))
            return;
        const domainspec& spec = *job.root().domain;
        EXPECT_TRUE(spec.has_capped_wall_ends(job.root().settings.aspect, spec.basesize));
        for (const point2 facing : {start, end}) {
            const double side = facing.x < 0.5 ? 0 : 1;
            SCOPED_TRACE(side);
            double longest = 0;
            int cells = 0;
            for (const facerec& wall : spec.extruded->facelist) {
                if (!wall.mesh) continue;
                const compmesh& triangles = *wall.mesh;
                for (int cell = 1; cell <= triangles.cell_count(); ++cell) {
                    if (!triangles.cell_active(cell)) continue;
                    const point3 a = triangles.cell_point(cell, 1),
                                 b = triangles.cell_point(cell, 2),
                                 c = triangles.cell_point(cell, 3);
                    const point3 middle = (a + b + c) / 3.0;
                    if (a.x != side || b.x != side || c.x != side ||
                        std::abs(middle.y - facing.y) > 0.05 || middle.z < 0.4 || middle.z > 1)
                        continue;
                    ++cells;
                    longest = std::max({longest, distance(a, b), distance(b, c), distance(c, a)});
                }
            }
            // The corners' spacing, 40 times ASPECT times the width, and a quarter of the 0.11
            // across: some 0.03, which a triangle's longest side may pass by half.
            EXPECT_GT(cells, 0);
            EXPECT_LT(longest, 0.06);
        }
        throw walls_done{};
    };
    EXPECT_THROW(job.run_until(run_state::analyze), walls_done);
}

TEST(NearlyCoincidentOutlines, KeepTheSliversVolumeInASolidWhereItsWallsCanBeMeshed) {
    // A square and its copy shifted (2e-4, 1e-4), drawn as a region over it or as a hole, under a
    // layer 0.2 high: each corner of the copy lies 1e-4 from a side of the square, and was put
    // onto it, so that the outlines met in lenses 1.4e-5 degrees sharp and the solid was refused
    // as drawn within a hair of itself. Kept, the walls between them mesh.
    const std::string square =
        "start(0.3,0.3) line to (0.7,0.3) to (0.7,0.7) to (0.3,0.7) to close";
    const auto copy = [](const char* condition) {
        return strformat(
            "start(0.3002,0.3001) %s line to (0.7002,0.3001) to (0.7002,0.7001) to "
            "(0.3002,0.7001) to close",
            condition);
    };
    const double overlap = 0.3998 * 0.3999;
    const struct {
        std::string copy;
        double volumes[3];  // of regions 1 to 3; the hole's region has none
    } cases[] = {
        {"region 3 " + copy(""), {0.2 * (1 - 0.32 + overlap), 0.2 * (0.16 - overlap), 0.032}},
        {"exclude " + copy("value(u)=exact"),
         {0.2 * (1 - 0.32 + overlap), 0.2 * (0.16 - overlap), 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.copy);
        script_run job{linear_solid_script(
            "region 1 start(0,0) value(u)=exact line to (1,0) to (1,1) to (0,1) to close\n"
            "region 2 " +
                square + "\n" + c.copy + "\n",
            "0.2", "ngrid=6 order=1", "misfit = sqrt(integral((u-exact)^2))")};
        if (mesh_with_region_measures(job, c.volumes)) expect_linear_solution_held(job);
    }
}

}  // namespace
