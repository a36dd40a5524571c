// Splitting and merging of meshes that scripts make: curved, periodic and contact boundaries.
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>
#include <random>
#include <string>
#include <tuple>

#include "baselib/text/bstring.h"
#include "mesh/core/compmesh.h"
#include "mesh/refine/comprefine.h"
#include "support/mesh_validity.h"
#include "support/script_run.h"

namespace {

using std::numbers::pi;

// One domain to test. The two texts are pasted into a script as they stand, while measure and map
// state independently what the resulting mesh must satisfy, so a change to a text needs a matching
// change there.
struct shape {
    const char* name;
    std::string extrusion;  ///< empty for a plane domain
    std::string boundaries;
    double measure;
    point3 (*map)(point3);  ///< from a node to its image, or back
};

// Lets the test framework print a failing parameter by its name instead of its bytes.
std::ostream& operator<<(std::ostream& out, const shape& s) { return out << s.name; }

// The unit square, whose side x = 1 is tied to x = 0 by the given map. With "x-1,y" the point (1,
// 0.3) goes to (0, 0.3), with "x-1,1-y" to (0, 0.7). The nobc(u) ends the periodic condition
// before the top side.
std::string strip(const std::string& map) {
    return "start(0,0) line to (1,0) periodic(" + map +
           ") line to (1,1) nobc(u) line to (0,1) to close";
}

/// The sector of the unit disk up to the angle pi/n.
std::string wedge(int n) {
    // The map turns the side along the x axis onto the other straight side. The arc's angle is a
    // whole number of degrees from an integer division, so n must divide 180: 6 gives 30. The area
    // is pi/(2n), hence pi/12 for n = 6.
    return strformat("start(0,0) periodic(x*cos(pi/%d)-y*sin(pi/%d), x*sin(pi/%d)+y*cos(pi/%d)) ",
                     n, n, n, n) +
           strformat("line to (1,0) nobc(u) arc(center=0,0) angle=%d line to close", 180 / n);
}

// The angle is a template argument because shape::map is a plain function pointer and cannot carry
// one. N must equal the n given to wedge.
template <int N>
point3 turn(point3 p) {
    const double c = std::cos(pi / N), s = std::sin(pi / N);
    return {c * p.x - s * p.y, s * p.x + c * p.y, p.z};
}
point3 shift(point3 p) { return {p.x - 1, p.y, p.z}; }
point3 mirror(point3 p) { return {p.x - 1, 1 - p.y, p.z}; }
point3 lower(point3 p) { return {p.x, p.y, p.z - 1}; }
// The two nodes of a contact lie at the same place, so the map from one to the other changes
// nothing.
point3 stay(point3 p) { return p; }

// Defined ahead of shapes, which copies this text and the next one while it is initialised.
const std::string disk = "start(1,0) arc(center=0,0) angle=360";
const std::string slab = "extrusion z = 0, 1";

// The measures are exact values for the ideal domains. The contact ring has the area of the whole
// disk, as region 2 lies inside region 1. In the ball, max(...,0) keeps the square root real where
// round-off puts a rim point just outside the unit circle.
const shape shapes[] = {
    {"strip", "", strip("x-1,y"), 1, shift},
    {"mirrored_strip", "", strip("x-1,1-y"), 1, mirror},
    {"narrow_wedge", "", wedge(6), pi / 12, turn<6>},
    {"contact_ring", "",
     disk + " region 2 start(0.5,0) contact(u)=jump(u) arc(center=0,0) angle=360", pi, stay},
    {"walls", slab, strip("x-1,y"), 1, shift},
    {"mirrored_walls", slab, strip("x-1,1-y"), 1, mirror},
    {"solid_wedge", slab, wedge(2), pi / 4, turn<2>},
    {"narrow_solid_wedge", slab, wedge(6), pi / 12, turn<6>},
    {"lids", "periodic " + slab, disk, pi, lower},
    {"ball", "extrusion z = -sqrt(max(1-x^2-y^2,0)), sqrt(max(1-x^2-y^2,0))", disk, 4 * pi / 3,
     stay},
};

/// Images must be mutual and in their places, and a linked side must hold the images of its
/// partner.
void expect_images_joined(const compmesh& mesh, point3 (*map)(point3)) {
    // The map is written for one of two joined sides, and a node does not tell which one it is on.
    // Hence both directions are tried and the smaller distance counts.
    for (int node = 1; node <= mesh.node_count(); ++node)
        if (const int image = mesh.image_of(node)) {
            const point3 p = mesh.POS[node], q = mesh.POS[image];
            ASSERT_EQ(mesh.image_of(image), node);
            ASSERT_LT(std::min(distance(map(p), q), distance(map(q), p)), 1e-6) << "node " << node;
        }
    for (int cell = 1; cell <= mesh.cell_count(); ++cell)
        for (int side = 1; side <= mesh.sides(); ++side) {
            const int partner = -mesh.NABOR(cell, side);
            if (partner <= 0) continue;
            // The link must lead back: the partner needs a side whose neighbour entry is the
            // negative of this cell.
            ASSERT_NE(mesh.find_side(partner, -cell), 0) << "cell " << cell;
            for (const int k : numbering::side_nodes(mesh.basis, side))
                ASSERT_NE(mesh.find_node(partner, mesh.image_of(mesh.NODIX(cell, k))), 0)
                    << "cell " << cell;
        }
}

/// Conditions are applied by a node's kind, so just the nodes of boundary sides may have one.
void expect_boundary_nodes_marked(const compmesh& mesh) {
    // Collected over all cells first, because a cell may touch the boundary with a single corner
    // and have no boundary side that would show it.
    bvector on_boundary(mesh.node_count());
    for (int cell = 1; cell <= mesh.cell_count(); ++cell)
        for (int side = 1; side <= mesh.sides(); ++side)
            for (const int k : numbering::side_nodes(mesh.basis, side))
                if (mesh.BDID(cell, side) != 0) on_boundary[mesh.NODIX(cell, k)] = 1;
    // Compares both ways: an inner node taken for a boundary node fails just like the reverse.
    for (int node = 1; node <= mesh.node_count(); ++node)
        ASSERT_EQ(mesh.node_interior(node), !on_boundary[node]) << "node " << node;
}

// Counts the sides of one boundary that have neither a neighbour nor a partner. On a joined
// boundary there must be none, or a split has cut a link.
int open_sides(const compmesh& mesh, int boundary) {
    int count = 0;
    for (int cell = 1; cell <= mesh.cell_count(); ++cell)
        for (int side = 1; side <= mesh.sides(); ++side)
            count += mesh.BDID(cell, side) == boundary && mesh.NABOR(cell, side) == 0;
    return count;
}

// Ten shapes and three orders give thirty tests.
class ScriptedRefinement : public testing::TestWithParam<std::tuple<shape, int>> {};

INSTANTIATE_TEST_SUITE_P(All, ScriptedRefinement,
                         testing::Combine(testing::ValuesIn(shapes), testing::Values(1, 2, 3)),
                         [](const auto& test) {
                             // Gives names such as ball_order2. They must be unique and made of
                             // letters, digits and underscores, which also binds the names in
                             // shapes.
                             return strformat("%s_order%d", std::get<0>(test.param).name,
                                              std::get<1>(test.param));
                         });

TEST_P(ScriptedRefinement, RandomSplitsAndMergesKeepShapeAndImages) {
    const auto& [domain, order] = GetParam();
    // Also serves as a number below: 2 + solid selects cartesian2 or cartesian3.
    const bool solid = !domain.extrusion.empty();
    script_run job{strformat("coordinates cartesian%d select ngrid=3 order=%d ", 2 + solid, order) +
                   "variables u equations u: div(grad(u)) = 0 " + domain.extrusion +
                   " boundaries region 1 " + domain.boundaries + " end"};
    // The run stops once the mesh is ready for analysis. The mesh is a reference into what the job
    // holds, so job must stay in scope.
    compmesh& mesh = *job.run_until(run_state::analyze).mesh;
    ASSERT_THAT(job.ui.messages, testing::IsEmpty());
    mesh.split_log = true;
    // Read from the mesh before any split, as the sides that are linked now are those that must
    // stay linked.
    lvector joined_boundaries;
    for (int cell = 1; cell <= mesh.cell_count(); ++cell)
        for (int side = 1; side <= mesh.sides(); ++side)
            if (mesh.NABOR(cell, side) < 0) joined_boundaries.push_unique(mesh.BDID(cell, side));
    // Linear cells start on their chords; vertices that splits add may only bring them nearer the
    // curve.
    const double chords = mesh_measure(mesh);

    // The raw output of this generator is fixed by the C++ standard, so taking remainders below
    // gives the same choice of cells on each platform.
    std::mt19937 random{5};
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        // The checks come before the refinement, so round 0 judges the mesh that the script made.
        ASSERT_EQ(mesh_fault(mesh), "");
        if (order == 1) {
            // Straight cells are inscribed in a convex outline, so the measure lies between that
            // of the first mesh and the exact one.
            ASSERT_GE(mesh_measure(mesh) / chords, 1 - 1e-12);
            ASSERT_LE(mesh_measure(mesh) / domain.measure, 1 + 1e-12);
        } else {
            // Curved cells may lie slightly inside or outside the true outline, so the error is
            // bounded on both sides.
            ASSERT_NEAR(mesh_measure(mesh) / domain.measure, 1, 3e-3);
        }
        ASSERT_NO_FATAL_FAILURE(expect_images_joined(mesh, domain.map));
        ASSERT_NO_FATAL_FAILURE(expect_boundary_nodes_marked(mesh));
        for (const int boundary : joined_boundaries) ASSERT_EQ(open_sides(mesh, boundary), 0);

        // Three rounds of splitting, thickest at the z axis, alternate with three of merging.
        for (int cell = 1; cell <= mesh.cell_count(); ++cell) {
            const bool at_axis = norm(mesh.vertex_mean(cell).xy()) < 0.25;
            // Outside the axis region, one cell in 20 is split in solids and one in 4 in the
            // plane. At the axis, where the wedges have their tip, it is one in 3. The type is
            // unsigned to match the generator's output.
            const unsigned odds = at_axis ? 3 : solid ? 20 : 4;
            // Rounds 0 to 2 and 6 to 8 split, 3 to 5 and 9 merge. In a merging round the first
            // condition fails, so no random number is drawn.
            mesh.MEASURE[cell] = round % 6 < 3 && random() % odds == 0 ? 2 : 0;
        }
        comprefine::refine(mesh, 1, 0.01, 1 << 30, true);
    }
}

}  // namespace
