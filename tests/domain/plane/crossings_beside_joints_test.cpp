// A line that crosses a circle right beside one of the joints that part the circle into arcs
// passes through that joint, so that no sliver of arc is left for the meshes to resolve.
#include <gmock/gmock.h>

#include <numbers>
#include <string>

#include "baselib/text/bstring.h"
#include "mesh/core/compmesh.h"
#include "prepared_outline.h"
#include "support/mesh_validity.h"
#include "support/script_run.h"

namespace {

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
    // Within a thousandth of the quarter arc's length (0.785) the crossing is taken at the joint;
    // farther out it is a joint of its own, and the short arc beside it is real.
    const struct {
        double offset;
        bool bent;
    } cases[] = {{1e-4, true}, {-1e-4, true}, {6e-4, true}, {0.02, false}, {-0.02, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        const prepared_outline prepared{wedge_over_a_hole(c.offset), "select ngrid=2"};
        const domain& shape = prepared.shape;
        double shortest = 1e300;
        bool line_at_joint = false;
        for (const edgerec& edge : shape.edgelist) {
            if (!edge.live) continue;
            shortest = std::min(shortest, edge.length);
            for (const int end : {edge.from, edge.to})
                line_at_joint |= edge.type == curve_type::line &&
                                 shape.jointlist[end].point.xy() == point2{0.5, 1};
        }
        EXPECT_EQ(line_at_joint, c.bent);
        if (c.bent) {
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
