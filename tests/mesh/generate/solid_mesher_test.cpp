// Tetrahedron meshes of layered domains, generated from scripts.
#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "baselib/runtime/errors.h"
#include "baselib/runtime/scope_guard.h"
#include "baselib/text/bstring.h"
#include "domain/kits/planed.h"
#include "domain/layered/domainspec.h"
#include "domain/plane/domain.h"
#include "graphics/displaypad.h"
#include "mesh/core/compmesh.h"
#include "mesh/core/coremesh3.h"
#include "mesh/generate/cleanup3.h"
#include "mesh/generate/midsides3.h"
#include "mesh/generate/nodefront3.h"
#include "mesh/refine/comprefine.h"
#include "plot/plot_state.h"
#include "solve/pdedat.h"
#include "support/front_shells.h"
#include "support/mesh_validity.h"
#include "support/script_run.h"

namespace {

using std::numbers::pi;

struct solid_case {
    const char* name;
    const char* surfaces;
    std::string boundaries;
    std::vector<double> volumes;  ///< By region, over all layers.
    double tolerance = 1e-8;
    const char* select = "";
};

void PrintTo(const solid_case& shape, std::ostream* out) { *out << shape.name; }

const std::string square = "region 1 start(0,0) line to (1,0) to (1,1) to (0,1) to close\n";
const std::string disc = "region 1 start(1,0) arc(center=0,0) angle=360\n";
const std::string right_half = "region 2 start(0.5,0) line to (1,0) to (1,1) to (0.5,1) ";

/// Counts the boundary nodes within `r` of the nearest of `axes` (vertical lines through these
/// points), and those that the mesh puts on the curved walls there, checking that each lies on
/// the wall. Beside a wall the floor and the lid have nodes farther out. No inner node may lie
/// inside a wall either: unfolding moves inner side nodes too.
int nodes_on_walls(const compmesh& mesh, const std::vector<std::pair<double, double>>& axes,
                   double r) {
    int on_wall = 0;
    for (int node = 1; node <= mesh.node_count(); ++node) {
        const point3 p = mesh.POS[node];
        double from_axis = HUGE_VAL;
        for (const auto& [x, y] : axes)
            from_axis = std::min(from_axis, std::hypot(p.x - x, p.y - y));
        if (mesh.node_interior(node)) {
            EXPECT_GE(from_axis, r * (1 - 1e-6)) << node;
        }
        if (mesh.node_interior(node) ||
            (from_axis > r * (1 + 1e-6) && !compmesh3::on_curved_wall(mesh, node)))
            continue;
        ++on_wall;
        EXPECT_NEAR(from_axis, r, 1e-6 * r) << node;
    }
    return on_wall;
}

/// Whether the script runs to its analysis with a sound mesh that fits its bricks and faces.
testing::AssertionResult meshed_soundly(script_run& job) {
    const compmesh& mesh = *job.run_until(run_state::analyze).mesh;
    if (job.state() != run_state::analyze)
        return testing::AssertionFailure() << "the run stopped before its analysis";
    if (const std::string fault = mesh_fault(mesh); !fault.empty())
        return testing::AssertionFailure() << fault;
    if (const std::string fault = brick_fault(mesh); !fault.empty())
        return testing::AssertionFailure() << fault;
    return testing::AssertionSuccess();
}

const solid_case solid_cases[] = {
    {"box", "0, 1", square, {1}},
    {"l_prism",
     "0, 1",
     "region 1 start(0,0) line to (2,0) to (2,1) to (1,1) to (1,2) to (0,2) to close",
     {3}},
    {"tube",
     "0, 1",
     "region 1 start(2,0) arc(center=0,0) angle=360\n" + disc.substr(9),
     {3 * pi},
     1e-3},
    {"half_cylinder",
     "0, 1",
     "region 1 start(1,0) arc(center=0,0) angle=180 line to close",
     {pi / 2},
     1e-3},
    {"wavy_top", "0, 1 + 0.2*sin(pi*x)*sin(pi*y)", square, {1 + 0.8 / (pi * pi)}, 1e-3},
    {"ball", "-sqrt(max(1-x^2-y^2, 0)), sqrt(max(1-x^2-y^2, 0))", disc, {4 * pi / 3}, 1e-2},
    {"lens", "-0.2*(1-x^2-y^2), 0.2*(1-x^2-y^2)", disc, {0.2 * pi}, 1e-2},
    {"aligned_waves",
     "0.2*sin(2*pi*x), 0.5 + 0.3*x*sin(2*pi*y)",
     square,
     {0.5},
     1e-2,
     "align_mesh"},
    {"wedge", "0, x", square, {0.5}},
    {"stacked_layers", "0, 0.3, 0.4, 1", square + right_half + "to close", {0.5, 0.5}},
    {"buried_void",
     "0, 0.3, 0.7, 1",
     square + "limited region 2 layer 2 void start(0.3,0.3) line to (0.7,0.3) to (0.7,0.7) to "
              "(0.3,0.7) to close",
     {0.936, 0}},
    {"aligned_sheet", "0, 0.5, 0.501, 1", square, {1}, 1e-8, "align_mesh"},
    {"pinched_layer", "0, max(0, x-0.5), 1", square + right_half + "to close", {0.5, 0.5}},
    // The middle lid touches the floor along x = 0.5, and each sidewall that it crosses pinches
    // to a point there. Coarse curved cells cannot follow the lid down to the floor.
    {"touching_lids", "0, (x-0.5)^2, 1", square, {1}, 1e-2},
    // The middle lid touches the floor at one point of the rim, where the floor has no node.
    {"lid_touching_rim", "0, (x-0.5)^2 + y^2, 1.5", square, {1.5}, 1e-2},
    {"feature_wall", "0, 1", square + "feature start(0.3,0.4) line to (0.7,0.5)", {1}},
    {"periodic_walls",
     "0, 1",
     "region 1 start(0,0) line to (1,0) periodic(x-1,y) line to (1,1) nobc(u) line to (0,1) to "
     "close",
     {1}},
    {"contact_wall",
     "0, 1",
     square + right_half + "contact(u)=jump(u) line to close",
     {0.5, 0.5},
     1e-8,
     "regrid=off"},
    // A hole's corner on region 2's side pinches off a wedge of 9.5 degrees, which touches the
    // rest of the region along one vertical line only.
    {"pinched_in_plan",
     "0, 0.25",
     square +
         "region 2 start(0.25,0.25) line to (0.75,0.25) to (0.75,0.75) to (0.25,0.75) to close\n"
         "exclude start(0.75,0.65) line to (0.725,0.8) to (0.6,0.675) to close",
     {0.25 * (0.75 - 0.05 * 0.35 / 12), 0.25 * (0.25 - 0.021875 / 2 + 0.05 * 0.35 / 12)}},
};

std::string script_of(const solid_case& shape, const std::string& select) {
    return strformat(
        "coordinates cartesian3 select %s %s\nvariables u equations u: div(grad(u)) = 0\n"
        "extrusion z = %s\nboundaries %s\nend\n",
        select.c_str(), shape.select, shape.surfaces, shape.boundaries.c_str());
}

class SolidMesher : public testing::TestWithParam<solid_case> {};

TEST_P(SolidMesher, CellsFillEveryRegionAtAnySizeAndOrder) {
    const solid_case& shape = GetParam();
    for (const auto& [ngrid, order] : {std::pair{2, 2}, {4, 3}, {5, 2}, {8, 1}}) {
        SCOPED_TRACE(strformat("ngrid %d, order %d", ngrid, order));
        script_run job{script_of(shape, strformat("ngrid=%d order=%d", ngrid, order))};
        compmesh& mesh = *job.run_until(run_state::analyze).mesh;
        ASSERT_EQ(job.state(), run_state::analyze);
        EXPECT_THAT(job.ui.messages, testing::IsEmpty());
        ASSERT_EQ(mesh_fault(mesh), "");
        // Linear cells only approximate a curved face.
        const double tolerance = order > 1 || shape.tolerance < 1e-6 ? shape.tolerance : 0.1;
        for (int region = 1; const double volume : shape.volumes)
            EXPECT_NEAR(mesh_measure(mesh, region++), volume, tolerance * volume);
        if (ngrid == 8) {
            EXPECT_GT(smallest_angles(mesh).mean, 40);
        }
    }
}

TEST_P(SolidMesher, RefinementKeepsThemSo) {
    for (const int order : {1, 2, 3}) {
        SCOPED_TRACE(order);
        script_run job{script_of(GetParam(), strformat("ngrid=3 order=%d", order))};
        compmesh& mesh = *job.run_until(run_state::analyze).mesh;
        const int cells = mesh.cell_count();
        const double volume = mesh_measure(mesh);
        for (int cell = 1; cell <= cells; ++cell) mesh.MEASURE[cell] = cell % 9 == 1;
        comprefine::refine(mesh, 0.5, 0, 1'000'000, false);
        EXPECT_GT(mesh.cell_count(), cells);
        EXPECT_EQ(mesh_fault(mesh), "");
        EXPECT_NEAR(mesh_measure(mesh), volume,
                    volume * (GetParam().tolerance < 1e-6 ? 1e-8 : 0.1));
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, SolidMesher, testing::ValuesIn(solid_cases),
                         [](const auto& instance) { return instance.param.name; });

TEST(SolidMesh, IsValidWithoutItsOptionalSteps) {
    for (const char* select :
         {"relax=off", "sheetlinks=off", "excluderange=0.1", "excluderange=0.9"}) {
        SCOPED_TRACE(select);
        script_run job{script_of({"", "0, 0.01, 1", square, {}}, strformat("ngrid=5 %s", select))};
        compmesh& mesh = *job.run_until(run_state::analyze).mesh;
        EXPECT_EQ(mesh_fault(mesh), "");
        EXPECT_NEAR(mesh_measure(mesh), 1, 1e-8);
    }
}

TEST(SolidMesh, CavitiesThatTheFrontCannotCloseAreRescued) {
    // A layer far thinner than its cells are wide.
    script_run job{script_of({"", "0, 0.002 + x*y", square, {}}, "ngrid=2 order=1")};
    const compmesh& mesh = *job.run_until(run_state::analyze).mesh;
    ASSERT_EQ(job.state(), run_state::analyze);
    EXPECT_THAT(job.ui.messages, testing::IsEmpty());
    EXPECT_EQ(mesh_fault(mesh), "");
}

TEST(SolidMesh, WallsThatMeetAlongAThinLensKeepNoFlatCellsBetweenThem) {
    // A line cuts the circle 0.0007 deep: between the lens's tips, the arc wall and the line wall
    // each have one strip of triangles, in the same place but with crossed diagonals. The cells
    // closed between them have no volume, and the arc wall inside the triangle gives way there.
    const std::string regions =
        "region 1 start(-1,-1) line to (1,-1) to (1,1) to (-1,1) to close\n"
        "region start(0.002229325671214602,0.062781493086367823) "
        "arc(center=-0.092263167537748825,0.062781493086367823) angle=360\n"
        "region start(0.045238735437758956,0.076527855726370983) "
        "line to (-0.11947413965118361,-0.10930175145990406) to (0.2,-0.3) to close\n";
    script_run job{script_of({"", "0, 1", regions, {}}, "")};
    compmesh& mesh = *job.run_until(run_state::analyze).mesh;
    ASSERT_EQ(job.state(), run_state::analyze);
    EXPECT_THAT(job.ui.messages, testing::IsEmpty());
    ASSERT_EQ(mesh_fault(mesh), "");
    EXPECT_NEAR(mesh_measure(mesh), 4, 1e-8);
}

TEST(SolidMesh, TheWallOfAnArcThatALineJoinsEndToEndHasNoLinkAcrossTheLens) {
    // A side of a polygon cuts a circle at about 20 degrees, under lids that slope in x and y.
    // The wall of the short arc was meshed with links from one end of the arc to the other,
    // which lie in the line's wall and cross its triangles there; the front could not close the
    // lens between them at any size. Two layers at size 2 made the link by a near node, one
    // layer at size 3 by a plain closure of the arc's only strip of triangles.
    const char* const heptagon =
        "region 2 start(0.0499475,0.1786091) line to (-0.0422996,0.2405009) "
        "to (-0.2143039,0.2572795) to (-0.3543148,0.2297734) to (-0.3215507,0.0465175) "
        "to (-0.2524756,-0.0732146) to (-0.0806306,0.0024518) to close\n"
        "region 3 start(0.2015924,0.0250602) arc(center=0.0791137,0.0250602) angle=360\n";
    const char* const square =
        "region 2 start(-0.006507457,-0.321918573) line to (0.331137575,0.291266417) "
        "to (-0.282047416,0.628911449) to (-0.619692448,0.015726459) to close\n"
        "region 3 start(0.18,0.03) arc(center=0.08,0.03) angle=360\n";
    const struct {
        const char* surfaces;
        double x, y;  ///< the outline's half sides
        const char* regions;
        double height;
        const char* select;
    } cases[] = {
        {"0.155*(2*x-y), 0.155*(2*x-y) + 0.6438118, 0.155*(2*x-y) + 1.1609855", 1.408016, 0.918459,
         heptagon, 1.1609855, "ngrid=2 order=1"},
        {"0.1*y - 0.2*x, 0.1*y - 0.2*x + 0.6438", 1.4, 0.92, square, 0.6438, "ngrid=3 order=1"}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.select);
        const std::string boundaries =
            strformat("region 1 start(%.9g,%.9g) line to (%.9g,%.9g) to (%.9g,%.9g) "
                      "to (%.9g,%.9g) to close\n",
                      -each.x, -each.y, each.x, -each.y, each.x, each.y, -each.x, each.y) +
            each.regions;
        script_run job{script_of({"", each.surfaces, boundaries, {}}, each.select)};
        compmesh& mesh = *job.run_until(run_state::analyze).mesh;
        ASSERT_EQ(job.state(), run_state::analyze);
        EXPECT_THAT(job.ui.messages, testing::IsEmpty());
        ASSERT_EQ(mesh_fault(mesh), "");
        const double volume = 4 * each.x * each.y * each.height;
        EXPECT_NEAR(mesh_measure(mesh), volume, 1e-8 * volume);
    }
}

TEST(SolidMesh, ABentSheetThinnerThanItsCellsMeshesOrSaysSo) {
    // The rescue closes some of these and not others; what it leaves must never be a hole.
    for (const int ngrid : {1, 2}) {
        SCOPED_TRACE(ngrid);
        script_run job{script_of({"", "0.3*sin(7*x), 0.01 + 0.3*sin(7*x)", square, {}},
                                 strformat("ngrid=%d order=1 regrid=off", ngrid))};
        job.ui.reply = answer::yes;
        const std::string failure = job.failure();
        if (failure.empty()) {
            EXPECT_THAT(job.ui.messages, testing::IsEmpty());
            EXPECT_EQ(mesh_fault(*job.root().mesh), "");
        } else {
            EXPECT_EQ(failure, "the mesh could not be built");
            EXPECT_THAT(job.ui.messages,
                        testing::Contains(testing::HasSubstr("Mesh Construction Has Failed")));
        }
    }
}

TEST(SolidMesh, ACurvedSheetThinnerThanItsCellsKeepsItsVolume) {
    // The lids sag by more than half the thickness over one cell: bending only the lids folds the
    // cells between them, and straightening the lids again loses volume.
    for (const int order : {2, 3}) {
        SCOPED_TRACE(order);
        script_run job{
            script_of({"",
                       "0.136*sin(2.8*x+y), 0.0275 + 0.136*sin(2.8*x+y)",
                       "region 1 start(-1,-1) line to (1,-1) to (1,1) to (-1,1) to close",
                       {}},
                      strformat("ngrid=8 order=%d", order))};
        compmesh& mesh = *job.run_until(run_state::analyze).mesh;
        ASSERT_EQ(mesh_fault(mesh), "");
        EXPECT_NEAR(mesh_measure(mesh), 4 * 0.0275, 5e-3 * 4 * 0.0275);
    }
}

TEST(SolidMesh, ABallShapedVoidKeepsItsVolume) {
    // Beside the equator the layers above and below the ball are horns between the sphere and the
    // cylinder over the equator, which touch there. A curved cell that follows both has a Jacobian
    // near zero at the equator; pulling its sphere nodes back to make more lost the void 1.3%.
    const std::string box = "region 1 start(-2,-2) line to (2,-2) to (2,2) to (-2,2) to close\n";
    const char* sphere = "-2, -sqrt(max(1-x^2-y^2, 0)), sqrt(max(1-x^2-y^2, 0)), 2";
    for (const auto& [ngrid, tolerance] : {std::pair{3, 1.5e-2}, {6, 8e-3}, {12, 3e-3}}) {
        SCOPED_TRACE(ngrid);
        script_run job{script_of({"", sphere, box + "region 2 layer 2 void " + disc.substr(9), {}},
                                 strformat("ngrid=%d order=2", ngrid))};
        compmesh& mesh = *job.run_until(run_state::analyze).mesh;
        ASSERT_EQ(mesh_fault(mesh), "");
        EXPECT_THAT(job.ui.messages, testing::IsEmpty());
        EXPECT_NEAR(64 - mesh_measure(mesh), 4 * pi / 3, tolerance * 4 * pi / 3);

        // Split cells of such horns carry the bend in their inner side nodes too, and are unfolded
        // by placing those before their boundary nodes are pulled off the faces.
        const int cells = mesh.cell_count();
        const double before = mesh_measure(mesh);
        for (int cell = 1; cell <= cells; ++cell) mesh.MEASURE[cell] = cell % 7 == 3;
        comprefine::refine(mesh, 0.5, 0, 1'000'000, false);
        EXPECT_EQ(mesh_fault(mesh), "") << "after refinement";
        // Refinement may straighten a cut edge so that both halves of its cells stay positive,
        // which costs the void a little; it may lose at most a tenth of what the mesh may miss.
        const double exact = 64 - 4 * pi / 3, after = mesh_measure(mesh);
        EXPECT_GE(after, std::min(before, exact) - tolerance / 10 * 4 * pi / 3)
            << "after refinement";
        EXPECT_LE(after, std::max(before, exact) + tolerance / 10 * 4 * pi / 3)
            << "after refinement";
    }
}

TEST(SolidMesh, SideNodesStayOnACoarseCurvedWallWhereTheyWouldFoldTheirCells) {
    // A thin hole through a slab, a few cells round. Bent onto the wall, a side node folds a cell
    // whose far vertex lies nearly along the wall from one of its ends; the inner sides of that
    // cell bend instead, and the straight cells beyond them are curved to follow. Where that is
    // not enough, as where a floor triangle's inner side runs across the curve, or a wall cell is
    // far wider than the cells on it are high, the solid is meshed again with its rims split and
    // the floor's and lid's inner sides turned away from the rim there. A side node follows the
    // wall's tangent at a vertex of the wall, where an inner side leaving it nearly along the
    // wall must bend as far: cubic sides do so along the whole height of the wall, and a vertex
    // inside may lie so near the wall's tangent plane that only wide steps of its side's nodes,
    // curving the straight cells around that side, unfold the cells.
    const struct {
        double radius;
        const char* select;
        int order;
    } cases[] = {{0.05, "gridarc=90", 2},          {0.1, "gridarc=60 ngrid=5", 2},
                 {0.07, "gridarc=90 ngrid=5", 2},  {0.05, "gridarc=90 ngrid=5", 2},
                 {0.05, "gridarc=120 ngrid=5", 2}, {0.07, "gridarc=120", 2},
                 {0.04, "gridarc=90 ngrid=5", 2},  {0.04, "gridarc=90 ngrid=5", 3},
                 {0.05, "gridarc=120 ngrid=5", 3}};
    for (const auto& [r, select, order] : cases) {
        SCOPED_TRACE(strformat("radius %g %s order %d", r, select, order));
        script_run job{script_of(
            {"",
             "0, 1",
             square + strformat("start(%.17g,0.5) arc(center=0.5,0.5) angle=360", 0.5 + r),
             {}},
            strformat("%s order=%d", select, order))};
        compmesh& mesh = *job.run_until(run_state::analyze).mesh;
        ASSERT_EQ(mesh_fault(mesh), "");
        EXPECT_EQ(brick_fault(mesh), "");
        EXPECT_GT(nodes_on_walls(mesh, {{0.5, 0.5}}, r), 0);
        if (std::string{select} != "gridarc=90" || order != 2) continue;
        // Four quarters of the wall, each meshed between the lines at its ends: parabolas through
        // the ends and the middle of each quarter, drawn straight up.
        const double chord = r * std::sqrt(2.0), sag = r * (1 - std::sqrt(0.5));
        const double missed = r * r / 2 * (pi / 2 - 1) - 2 * chord * sag / 3;
        EXPECT_NEAR(mesh_measure(mesh), 1 - pi * r * r + 4 * missed, 1e-8);
    }
}

/// The axes of four holes through the unit square, one in each quarter, none at its middle.
const std::vector<std::pair<double, double>> four_centres = {
    {0.27, 0.3}, {0.71, 0.26}, {0.3, 0.72}, {0.74, 0.69}};

/// The outlines of the four holes of radius `r`.
std::string four_holes(double r) {
    std::string holes;
    for (const auto& [x, y] : four_centres)
        holes += strformat(" start(%.17g,%.17g) arc(center=%.17g,%.17g) angle=360", x + r, y, x, y);
    return holes;
}

TEST(SolidMesh, InnerEdgesThatACoarseCubicWallLeavesBehindBendWithIt) {
    // Four holes through a slab, each a few cubic cells round. A wall cell whose fourth vertex lies
    // nearly in the wall's tangent plane at one of its wall vertices folds there, whatever its
    // side nodes do one at a time; its inner edge from that vertex bends as the wall turns, and no
    // wall node leaves the wall.
    for (const auto& [r, select] : {std::pair{0.07, "gridarc=90 ngrid=7"},
                                    {0.1, "gridarc=90 ngrid=7"},
                                    {0.04, "gridarc=90 ngrid=7"}}) {
        SCOPED_TRACE(strformat("radius %g %s", r, select));
        script_run job{
            script_of({"", "0, 1", square + four_holes(r), {}}, strformat("%s order=3", select))};
        compmesh& mesh = *job.run_until(run_state::analyze).mesh;
        ASSERT_EQ(mesh_fault(mesh), "");
        EXPECT_EQ(brick_fault(mesh), "");
        EXPECT_GT(nodes_on_walls(mesh, four_centres, r), 0);
    }
}

TEST(SolidMesh, RimSideNodesUnderASlopingLidLieOnTheWallAndTheLid) {
    // Under a sloping lid a rim is no arc: its two halves from the middle of a side differ in
    // length, so the middle of the side's traced points falls on a chord between two of them,
    // inside the wall. A quadratic side node was left there, 4e-4 of the radius in; it is put
    // onto the rim, wall and lid both, as a cubic one is.
    const auto lid = [](point3 p) { return 1 + 0.2 * p.x - 0.1 * p.y; };
    for (const auto& [r, order] : {std::pair{0.05, 2}, {0.08, 2}, {0.05, 3}}) {
        SCOPED_TRACE(strformat("radius %g order %d", r, order));
        script_run job{script_of({"", "0, 1 + 0.2*x - 0.1*y", square + four_holes(r), {}},
                                 strformat("gridarc=90 order=%d", order))};
        compmesh& mesh = *job.run_until(run_state::analyze).mesh;
        ASSERT_EQ(mesh_fault(mesh), "");
        EXPECT_GT(nodes_on_walls(mesh, four_centres, r), 0);
        int on_lid = 0;
        for (int node = 1; node <= mesh.node_count(); ++node) {
            const point3 p = mesh.POS[node];
            if (mesh.node_interior(node) || std::abs(p.z - lid(p)) > 1e-3) continue;
            ++on_lid;
            EXPECT_NEAR(p.z, lid(p), 1e-12) << node;
        }
        EXPECT_GT(on_lid, 0);
    }
}

TEST(SolidMesh, ARimSideSplitBeyondAFloorTrianglesInnerSideTurnsThatSideOver) {
    // Four holes through a slab, a quarter of a rim a side. Beside one of them a floor triangle's
    // inner side leaves a rim vertex so nearly along the rim that it crosses the arc: the cells
    // standing on that triangle fold at the vertex, however their side nodes lie, and their wall
    // node is pulled off. The solid is meshed again with that rim side split at the middle of its
    // arc; the new vertex lies beyond the crossing side, which turned that half of the triangle
    // over and failed the new mesh. The side is now turned to the vertex beyond it: the floor
    // keeps its measure, its triangles turned the right way, and no node leaves the wall. Where
    // a floor triangle reaches from the rim to the plate's edge, the first two meshes made again
    // mend its corner but pull nodes elsewhere; the third serves.
    const struct {
        double radius;
        const char* select;
        int order;
    } cases[] = {{0.055, "gridarc=120 ngrid=6", 2},
                 {0.055, "gridarc=90 ngrid=6", 2},
                 {0.055, "gridarc=90 ngrid=6", 3},
                 {0.13, "gridarc=90 ngrid=4", 3}};
    for (const auto& [r, select, order] : cases) {
        SCOPED_TRACE(strformat("radius %g %s order %d", r, select, order));
        script_run job{script_of({"", "0, 1", square + four_holes(r), {}},
                                 strformat("%s order=%d", select, order))};
        compmesh& mesh = *job.run_until(run_state::analyze).mesh;
        ASSERT_EQ(mesh_fault(mesh), "");
        EXPECT_EQ(brick_fault(mesh), "");
        EXPECT_GT(nodes_on_walls(mesh, four_centres, r), 0);
    }
}

/// A square plate with four holes of radius `radius` under `lid`, meshed with `select`.
struct holed_plate {
    double radius;
    const char* lid;
    const char* select;
};

/// Meshes each plate in cubic cells, and expects a sound mesh whose wall nodes all lie on the
/// walls.
void expect_cubic_walls_of_four_holes(std::initializer_list<holed_plate> plates) {
    for (const auto& [r, lid, select] : plates) {
        SCOPED_TRACE(strformat("radius %g lid %s %s", r, lid, select));
        script_run job{
            script_of({"", lid, square + four_holes(r), {}}, strformat("%s order=3", select))};
        compmesh& mesh = *job.run_until(run_state::analyze).mesh;
        const std::string fault = mesh_fault(mesh);
        EXPECT_EQ(fault, "");
        if (!fault.empty()) continue;
        EXPECT_EQ(brick_fault(mesh), "");
        EXPECT_GT(nodes_on_walls(mesh, four_centres, r), 0);
    }
}

TEST(SolidMesh, AWideCubicWallCellHalfWayUpIsNarrowedByRimSplitsMadeOverMoreRounds) {
    // Cubic wall cells half way up a coarse wall stand on the wall's own nodes, not on the rims:
    // splitting a rim side beside a node they pulled in narrows them only as the splits there
    // accumulate, and each mesh made again may pull a node elsewhere. Under a sloping lid the
    // same node is pulled in three meshes running and the fourth keeps it on the wall; on the
    // flat plate with small holes the fifth serves.
    expect_cubic_walls_of_four_holes({{0.05, "0, 1 + 0.2*x - 0.1*y", "gridarc=120"},
                                      {0.025, "0, 1", "gridarc=120 ngrid=4"}});
}

TEST(SolidMesh, CubicWallCellsThatFoldRoundAPulledNodeAreSplitInTheMeshKept) {
    // Small holes under a sloping lid, a few cells round. Cubic wall cells fold when bent
    // onto the wall; meshed again with the rims split, each new mesh pulled one to three nodes
    // in elsewhere, and the best kept three 9% of the radius inside. The cells folding round a
    // pulled node are now split in the mesh itself, their new nodes put on the wall, and the
    // halves unfold with every wall node on the wall. Under the lid tilted the other way, a half
    // of a split wall side keeps one old cubic node and gets one new; the two list their cells in
    // other orders, no cell took the leg for its own, and its nodes stayed where the split made
    // them, 2% of the radius off the wall on the solid's side. At radius 0.021 the folding
    // cells, split by their longest edges, were halved in height only: each new wall side still
    // spanned 45 degrees of arc, and its new cubic node was pulled in as far as the old (1.35% of
    // the radius) through every round and every mesh made again. The side that holds a pulled
    // node is now bisected itself.
    expect_cubic_walls_of_four_holes({{0.02, "0, 1 + 0.2*x - 0.1*y", "gridarc=150 ngrid=4"},
                                      {0.033, "0, 1 - 0.3*x + 0.25*y", "gridarc=150 ngrid=3"},
                                      {0.021, "0, 1 + 0.2*x - 0.1*y", "gridarc=125 ngrid=4"}});
}

TEST(SolidMesh, AFloorSideThatRunsInsideACoarseWallIsMeshedAgainAsAPulledNode) {
    // Small holes under a sloping lid, a quarter of a rim a side. A floor triangle's inner side
    // leaves a rim joint 21 degrees from the rim's tangent, into the hole; its cells, bent to
    // follow the rim, fold nowhere, so no wall node was pulled and nothing meshed the solid again,
    // but the side's cubic floor node stayed 3% of the radius inside the wall. In the second, the
    // cells folding round a pulled rim node are split in the mesh itself, and a half of a lid side
    // from a rim joint keeps one old cubic node and gets one new: the two list their cells in
    // other orders, so no cell took the leg for its own, its new node, half a percent inside the
    // wall, was never looked at, and the mesh was kept as it was.
    expect_cubic_walls_of_four_holes({{0.03, "0, 1 + 0.2*x - 0.1*y", "gridarc=130 ngrid=4"},
                                      {0.028, "0, 1 + 0.2*x - 0.1*y", "gridarc=115 ngrid=4"}});
}

TEST(SolidMesh, AMeshMadeAgainWhoseRimSplitsChangeNothingIsNotMadeAgain) {
    // A spline loop in a square, two layers, coarse cubic cells. The first mesh pulls wall nodes
    // in beside the loop and serves. The mesh made again with its rims split pulls nodes whose
    // places split no rim side again, so every mesh after it was the same as it, made four more
    // times, and the first was kept. Those rounds now stop once their surfaces are split.
    const std::string plate =
        "region 1 start(-1,-1) line to (1,-1) to (1,1) to (-1,1) to close\n"
        "region 2 start(-0.15831315529799436,-0.2518928011153499) spline"
        " to (-0.22665793739789683,-0.19390049491133496)"
        " to (-0.33929430311483499,-0.13588507394670607)"
        " to (-0.40112969022432932,-0.28208143018454862)"
        " to (-0.33541580013327199,-0.41512889803026576)"
        " to (-0.17522629473195123,-0.39590231306799556) to close\n";
    script_run job{script_of({"", "0, 1, 2", plate, {}}, "ngrid=3 order=3")};
    ASSERT_TRUE(meshed_soundly(job));
    EXPECT_THAT(job.ui.messages, testing::IsEmpty());
    EXPECT_EQ(std::ranges::count(job.ui.pad.history, "Shaping Midsides"), 2);
    EXPECT_TRUE(job.root().domain->split_rims_at.empty());  // the first mesh, kept as before
    EXPECT_NEAR(mesh_measure(*job.root().mesh), 8, 1e-6);
}

TEST(SolidMesh, AThinSlopingLayerRoundACoarseWallIsMeshedAgainWithNarrowerWallCells) {
    // A layer a fiftieth as thick as the disc is wide, sloping: its first mesh's quadratic wall
    // cells, a whole plan cell wide, fold when bent onto the wall, and pulling their side nodes
    // in takes more than a small share of the volume. The solid is meshed again with the rims
    // split beside those nodes, without a word about the first mesh.
    const double r = 1.1, thick = 0.024;
    script_run job{script_of({"",
                              "0.4*x, 0.4*x + 0.024",
                              strformat("region 1 start(%g,0) arc(center=0,0) angle=360\n", r),
                              {}},
                             "ngrid=4 order=2")};
    ASSERT_TRUE(meshed_soundly(job));
    EXPECT_THAT(job.ui.messages, testing::IsEmpty());
    compmesh& mesh = *job.root().mesh;
    // Quadratic sides round the wall miss under 1e-4 of the volume.
    const double volume = pi * r * r * thick;
    EXPECT_NEAR(mesh_measure(mesh), volume, 5e-4 * volume);
}

TEST(SolidMesh, ACurvedWallAcrossAThinGapFromAnotherKeepsItsCellsOutOfTheGap) {
    // A quarter of a disc cut out a thousandth inside the rim: two curved walls 0.94 high face
    // each other across the gap. Cells as wide as the walls' height would allow would sag across
    // the gap and cross the cells of the other wall.
    const double r = 0.3, gap = 1e-3;
    script_run job{script_of(
        {"",
         "0, 0.94",
         strformat("region 1 start(%g,0) arc(center=0,0) angle=360\n"
                   "exclude start(%.17g,0) arc(center=0,0) angle=90 line to (0,0) to close\n",
                   r, r - gap),
         {}},
        "order=2")};
    ASSERT_TRUE(meshed_soundly(job));
    compmesh& mesh = *job.root().mesh;
    const double volume = 0.94 * pi * (r * r - (r - gap) * (r - gap) / 4);
    EXPECT_NEAR(mesh_measure(mesh), volume, 1e-4 * volume);
}

/// The steps between the nodes up the vertical edge at (x, y) of a solid mesh, from the floor.
std::vector<double> steps_up(const compmesh& mesh, double x, double y) {
    std::vector<double> heights;
    for (int node = 1; node <= mesh.node_count(); ++node)
        if (mesh.POS[node].x == x && mesh.POS[node].y == y) heights.push_back(mesh.POS[node].z);
    std::ranges::sort(heights);
    std::vector<double> steps;
    for (std::size_t k = 1; k < heights.size(); ++k) steps.push_back(heights[k] - heights[k - 1]);
    return steps;
}

/// Checks that the nodes up the vertical edge at `p` stand no more than a quarter over `across`
/// apart at the floor and the lid, and space out with height to a largest step of `least` to
/// `most` times `across`.
void expect_spacing_out(const compmesh& mesh, point2 p, double across, double least, double most) {
    SCOPED_TRACE(testing::Message() << "up " << p.x << " " << p.y);
    const std::vector<double> steps = steps_up(mesh, p.x, p.y);
    ASSERT_GE(steps.size(), 2U);
    EXPECT_LE(steps.front(), 1.25 * across);
    EXPECT_LE(steps.back(), 1.25 * across);
    EXPECT_GE(std::ranges::max(steps), least * across);
    EXPECT_LE(std::ranges::max(steps), most * across);
}

TEST(SolidMesh, AThinWallIsMeshedFinelyOnlyNearTheLids) {
    // A wall 0.1 long and 5e-3 thick stands in a box 0.94 high. The nodes up its corners start at
    // ASPECT (2) times its thickness at the floor and the lid, where the lids' cells across the
    // wall are that small, and space out with height, so that its faces and the cells on both
    // sides of it are not graded from its thickness all the way up.
    const double thick = 5e-3, x0 = 0.45, y0 = 0.3, height = 0.94;
    {
        script_run job{script_of(
            {"",
             "0, 0.94",
             square + strformat("region 2 start(%g,%g) line to (0.55,%g) to (0.55,%g) to (%g,%g) "
                                "to close\n",
                                x0, y0, y0, y0 + thick, x0, y0 + thick),
             {}},
            "order=1")};
        ASSERT_TRUE(meshed_soundly(job));
        compmesh& mesh = *job.root().mesh;
        EXPECT_NEAR(mesh_measure(mesh, 2), 0.1 * thick * height, 1e-9);
        // Up the middle the strip over the wall's end holds triangles up to three times as tall
        // as those at the lids: taller, and not needles, across which the cells beside the wall
        // would be flat (a cell with an edge across the wall has an angle about as small as the
        // edge is short against its others).
        expect_spacing_out(mesh, {x0, y0}, 2 * thick, 2.5, 3.5);
    }
    {
        // A short edge between two that part from it at right angles, as where a corner of the
        // box is cut off, ends no wall: the nodes up its corners keep ASPECT times its length.
        const double cut = 0.02;
        script_run job{script_of({"",
                                  "0, 0.94",
                                  strformat("region 1 start(0,0) line to (1,0) to (1,%g) to (%g,1) "
                                            "to (0,1) to close\n",
                                            1 - cut, 1 - cut),
                                  {}},
                                 "order=1")};
        compmesh& mesh = *job.run_until(run_state::analyze).mesh;
        ASSERT_EQ(job.state(), run_state::analyze);
        const std::vector<double> steps = steps_up(mesh, 1, 1 - cut);
        ASSERT_GE(steps.size(), 2U);
        EXPECT_LE(std::ranges::max(steps), 1.05 * 2 * cut * std::numbers::sqrt2);
    }
}

TEST(SolidMesh, UpACornerCutOffByAHairNodesSpaceOutAsFarAsAlongAThinStrip) {
    // A pentagonal hole with one corner cut off by a short edge, under a layer 0.6 high. The face
    // over the cut is a strip that narrow at every height; with the nodes up its corners at
    // ASPECT (2) times its length all the way up, the whole box was graded from it (111,000 nodes
    // in a minute at 1e-4, where the plane takes a few hundred). They start so at the lids and
    // space out with height as far as along a thin strip, a 24th of the largest size, whatever the
    // cut's length: spaced to 20 times ASPECT times it, a cut 3e-5 long graded 21,000 nodes in
    // 9 s, where one 1e-4 long graded 7,900.
    for (const double cut : {1e-4, 3e-5}) {
        SCOPED_TRACE(testing::Message() << "cut " << cut);
        const std::vector<point2> hole{
            {0.3, 0.3}, {0.7, 0.3}, {0.7, 0.6 - cut}, {0.7 - cut, 0.6}, {0.45, 0.7}};
        std::string path = "exclude start(0.3,0.3) line";
        double area = 0;
        for (std::size_t k = 0; k < hole.size(); ++k) {
            const point2 from = hole[k], to = hole[(k + 1) % hole.size()];
            path +=
                k + 1 < hole.size() ? strformat(" to (%.17g,%.17g)", to.x, to.y) : " to close\n";
            area += (from.x * to.y - from.y * to.x) / 2;
        }
        script_run job{script_of({"", "0, 0.6", square + path, {}}, "ngrid=3 order=1")};
        ASSERT_TRUE(meshed_soundly(job));
        compmesh& mesh = *job.root().mesh;
        EXPECT_NEAR(mesh_measure(mesh), (1 - area) * 0.6, 1e-9);
        const double across = 2 * cut * std::numbers::sqrt2, along = 1.0 / 3 / 24;
        for (const point2 end : {hole[2], hole[3]}) {
            expect_spacing_out(mesh, end, across, 0.8 * along / across, 1.1 * along / across);
        }
    }
}

TEST(SolidMesh, UpTheCornersOfASliverBetweenTwoRegionsNodesSpaceOutAsUpACutCorner) {
    // A square region's corner lies a hair inside a triangle's edge, which crosses the square's
    // side just below the corner (nearer, the corner is moved onto the edge): the piece of side
    // between the corner and the crossing cuts the corner off. Spaced at three times ASPECT (2) times its length up the whole layer, it graded
    // the whole box; a corner 1.1e-4 from another region's edge under layers 1.6 high in all made a
    // million nodes. The nodes up both its ends now space out as up a cut corner.
    for (const double cut : {1.6e-4, 4e-4}) {
        SCOPED_TRACE(testing::Message() << "cut " << cut);
        const std::string regions =
            square +
            "region 2 start(0.3,0.3) line to (0.5,0.3) to (0.5,0.5) to (0.3,0.5) to close\n" +
            strformat("region 3 start(0.48,%.17g) line to (0.52,%.17g) to (0.52,%.17g) to close\n",
                      0.48 - cut, 0.48 - cut, 0.52 - cut);
        script_run job{script_of({"", "0, 0.6", regions, {}}, "ngrid=3 order=1")};
        ASSERT_TRUE(meshed_soundly(job));
        compmesh& mesh = *job.root().mesh;
        EXPECT_NEAR(mesh_measure(mesh), 0.6, 1e-9);
        // The crossing, as placed.
        point2 crossing{0.5, 0.5 - cut};
        for (int node = 1; node <= mesh.node_count(); ++node)
            if (distance(mesh.POS[node].xy(), point2{0.5, 0.5 - cut}) < 1e-12)
                crossing = mesh.POS[node].xy();
        const double across = 2 * cut, along = 1.0 / 3 / 24;
        for (const point2 end : {point2{0.5, 0.5}, crossing})
            expect_spacing_out(mesh, end, across, 0.8 * along / across, 1.1 * along / across);
    }
}

TEST(SolidMesh, WhereTheNeedlesUpACutCornerLeaveTheFrontOpenTheNodesUpItAreCapped) {
    // The box's own corner cut off by an edge 1e-5 long, under a layer 0.6 high: up its joints,
    // spaced as far as along a thin strip, the face's triangles are a thousand times as tall as
    // wide, and the front inside the corner stays open beside them. The solid is meshed again
    // with the nodes up those joints at most 20 times ASPECT (2) times the edge's length apart.
    const double cut = 1e-5;
    script_run job{script_of(
        {"",
         "0, 0.6",
         strformat(
             "region 1 start(0,0) line to (1,0) to (1,%.17g) to (%.17g,1) to (0,1) to close\n",
             1 - cut, 1 - cut),
         {}},
        "ngrid=3 order=1")};
    ASSERT_TRUE(meshed_soundly(job));
    compmesh& mesh = *job.root().mesh;
    EXPECT_NEAR(mesh_measure(mesh), (1 - cut * cut / 2) * 0.6, 1e-9);
    const double across = 2 * cut * std::numbers::sqrt2;
    for (const point2 end : {point2{1, 1 - cut}, point2{1 - cut, 1}})
        expect_spacing_out(mesh, end, across, 10, 21);
}

TEST(SolidMesh, UpTheBendOfAThinWallNodesStandNoFartherApartThanAlongIt) {
    // An L-shaped wall 3e-4 thick, its arms 0.4 long, under a layer 0.3 high at NGRID 5. No edge at
    // the joints of its bend is short, and the nodes up them stood as far apart as anywhere, up to
    // the largest size half way up, and with them the cells of the wall's faces that meet there a
    // hair apart (under a layer 0.94 high at the default NGRID that solid ran past two and a half
    // minutes). They now stand as far apart as the nodes along the wall on the lids, a 24th of the
    // largest size, and that solid meshes in some 40 s.
    const double thick = 3e-4, x0 = 0.3, y0 = 0.3, arm = 0.4, height = 0.3;
    script_run job{script_of(
        {"",
         "0, 0.3",
         square + strformat("region 2 start(%g,%g) line to (%g,%g) to (%g,%g) to (%g,%g) to "
                            "(%g,%g) to (%g,%g) to close\n",
                            x0, y0, x0 + arm, y0, x0 + arm, y0 + thick, x0 + thick, y0 + thick,
                            x0 + thick, y0 + arm, x0, y0 + arm),
         {}},
        "ngrid=5 order=1")};
    ASSERT_TRUE(meshed_soundly(job));
    compmesh& mesh = *job.root().mesh;
    EXPECT_NEAR(mesh_measure(mesh, 2), thick * (2 * arm - thick) * height, 1e-9);
    const double along = 0.2 / 24;
    for (const point2 bend : {point2{x0, y0}, point2{x0 + thick, y0 + thick}}) {
        SCOPED_TRACE(testing::Message() << bend.x << " " << bend.y);
        const std::vector<double> steps = steps_up(mesh, bend.x, bend.y);
        ASSERT_GE(steps.size(), 2U);
        EXPECT_LE(std::ranges::max(steps), 1.1 * along);
    }
}

TEST(SolidMesh, ASliverWhereACornerLiesJustPastAnotherOutlineIsMeshedFinelyOnlyNearTheLids) {
    // A quadrilateral's corner lies 2e-3 outside a circle, and its two edges cross the circle a few
    // thousandths from it: the pieces between corner and crossings bound a sliver as narrow as
    // they are short, the same at every height. The nodes up the corner start at ASPECT (2)
    // times the shorter piece at the lids and space out with height, as up a thin wall's corners,
    // so that the cells round the sliver are not graded from its width over the whole height.
    const double past = 2e-3, radius = 0.25;
    const point2 centre{0.5, 0.5}, corner{centre.x + radius + past, centre.y}, from{0.6, 0.3},
        to{0.62, 0.70};
    // Where the edge from the corner towards `far` meets the circle.
    const auto piece = [&](point2 far) {
        const point2 along = unit(far - corner), off = corner - centre;
        const double b = dot(along, off), c = dot(off, off) - radius * radius;
        return -b - std::sqrt(b * b - c);
    };
    const double across = 2 * std::min(piece(from), piece(to));
    script_run job{script_of(
        {"",
         "0, 0.94",
         square +
             strformat("region 2 start(%g,%g) arc(center=%g,%g) angle=360\n",
                       centre.x - radius, centre.y, centre.x, centre.y) +
             strformat("region 3 start(%g,%g) line to (%.17g,%.17g) to (%g,%g) to (0.45,0.55) "
                       "to close\n",
                       from.x, from.y, corner.x, corner.y, to.x, to.y),
         {}},
        "order=1")};
    ASSERT_TRUE(meshed_soundly(job));
    compmesh& mesh = *job.root().mesh;
    // Graded from the sliver's width all the way up, no step would be much over `across`.
    expect_spacing_out(mesh, corner, across, 2, 3.5);
}

TEST(SolidMesh, ANeckWhereACornerNearlyTouchesACircleIsMeshedAgainFinelyAtEveryHeight) {
    // A quadrilateral's corner lies a hair inside a circle, under a layer 0.94 high: the ring
    // between them narrows to the gap there, a neck as narrow at every height. The first mesh
    // spaces the corner's vertical edge and the walls round it as the rest of the outline, up to
    // tens of times the gap half way up, and where its front cannot close across the neck the
    // solid is meshed again with the nodes up the corner at ASPECT (2) times the gap at the lids,
    // three times that at most, and the walls round it as fine. Where the first mesh serves, it is
    // kept.
    const struct {
        double gap;
        bool meshed_again;
    } necks[] = {{5e-4, true}, {2e-3, false}};
    for (const auto& [gap, meshed_again] : necks) {
        SCOPED_TRACE(gap);
        const double radius = 0.25, height = 0.94;
        const point2 corner{0.5 + radius - gap, 0.5};
        const std::vector<point2> quad{{0.6, 0.35}, corner, {0.6, 0.65}, {0.4, 0.55}};
        double area = 0;
        for (std::size_t k = 0; k < quad.size(); ++k)
            area += cross(quad[k], quad[(k + 1) % quad.size()]) / 2;
        script_run job{script_of(
            {"",
             "0, 0.94",
             square +
                 strformat("region 2 start(%g,0.5) arc(center=0.5,0.5) angle=360\n", 0.5 - radius) +
                 strformat("region 3 start(0.6,0.35) line to (%.17g,0.5) to (0.6,0.65) to "
                           "(0.4,0.55) to close\n",
                           corner.x),
             {}},
            "ngrid=3 order=1")};
        ASSERT_TRUE(meshed_soundly(job));
        EXPECT_THAT(job.ui.messages, testing::IsEmpty());
        compmesh& mesh = *job.root().mesh;
        EXPECT_NEAR(mesh_measure(mesh), height, 1e-9);
        EXPECT_NEAR(mesh_measure(mesh, 3), area * height, 1e-9);
        const std::vector<double> steps = steps_up(mesh, corner.x, corner.y);
        ASSERT_GE(steps.size(), 2U);
        const double across = 2 * gap;
        if (meshed_again) {
            EXPECT_LE(steps.front(), 1.25 * across);
            EXPECT_LE(steps.back(), 1.25 * across);
            EXPECT_LE(std::ranges::max(steps), 3.5 * across);
        } else {
            EXPECT_GE(std::ranges::max(steps), 10 * across);
        }
    }
}

TEST(SolidMesh, ALensWhereTwoCirclesCrossAtASmallAngleIsMeshedAgainWithItsPointsSpacedCloser) {
    // A circle of radius 0.15 crosses one of radius 0.25 at 1.5 degrees and pokes out of it in a
    // lens 0.0196 long and 1.3e-4 wide. Each of the lens's walls is met by flat cells, and a chord
    // as long as the lens sags as far as the lens is wide, so the walls' cells meet or cross where
    // the nodes up the lens's points are spaced as far apart as their edges allow. Under a layer
    // 1.2 high the first mesh leaves the lens open, and the solid is meshed again with those nodes
    // half as far apart; under one 0.7 high the first mesh serves, and is kept. Up both points the
    // edges ask for GRIDARC (30 degrees) of the smaller circle at most. (Crossing at 3 degrees,
    // 5e-4 wide, the lens needed that too until the nodes along such strips were stretched; now
    // its first mesh serves under 1.2 to 3.)
    const struct {
        double height;
        bool meshed_again;
    } lenses[] = {{1.2, true}, {0.7, false}};
    const double big = 0.25, small = 0.15, angle = 1.5 * pi / 180;
    const double apart = std::sqrt(big * big + small * small - 2 * big * small * std::cos(angle));
    const point2 centre{0.5, 0.5},
        offset = apart * point2{std::cos(200 * pi / 180), std::sin(200 * pi / 180)};
    // Where the circles cross: along the line of centres and across it.
    const double along = (big * big - small * small + apart * apart) / (2 * apart),
                 across = std::sqrt(big * big - along * along);
    const point2 unit_offset = offset / apart, normal{-unit_offset.y, unit_offset.x};
    const point2 points[] = {centre + along * unit_offset + across * normal,
                             centre + along * unit_offset - across * normal};
    for (const auto& [height, meshed_again] : lenses) {
        SCOPED_TRACE(height);
        const point2 middle = centre + offset;
        script_run job{script_of(
            {"",
             strformat("0, %g", height).c_str(),
             square +
                 strformat("region 2 start(%g,0.5) arc(center=0.5,0.5) angle=360\n", 0.5 - big) +
                 strformat("region 3 start(%.17g,%.17g) arc(center=%.17g,%.17g) angle=360\n",
                           middle.x - small, middle.y, middle.x, middle.y),
             {}},
            "ngrid=3 order=1")};
        ASSERT_TRUE(meshed_soundly(job));
        EXPECT_THAT(job.ui.messages, testing::IsEmpty());
        compmesh& mesh = *job.root().mesh;
        EXPECT_NEAR(mesh_measure(mesh), height, 1e-9);
        for (const point2 point : points) {
            std::vector<double> heights;
            for (int node = 1; node <= mesh.node_count(); ++node)
                if (std::hypot(mesh.POS[node].x - point.x, mesh.POS[node].y - point.y) < 1e-9)
                    heights.push_back(mesh.POS[node].z);
            std::ranges::sort(heights);
            double widest = 0;
            for (std::size_t k = 1; k < heights.size(); ++k)
                widest = std::max(widest, heights[k] - heights[k - 1]);
            ASSERT_GE(heights.size(), 3U);
            const double asked = pi / 6 * small;
            if (meshed_again) {
                EXPECT_LE(widest, 0.55 * asked);
            } else {
                EXPECT_GE(widest, 0.75 * asked);
            }
        }
    }
}

/// What a front left open beside a lens under half a degree is told: no larger NGRID closed one
/// (circles crossing at 0.09, 0.3 and 0.4 degrees stayed open at NGRID 20 as at 10, and circles
/// touching inside at every NGRID tried), while the same circles crossing at a degree mesh.
constexpr const char* sharp_lens_remedy =
    "where two boundaries meet at under half a degree:\na larger NGRID does not close so sharp a "
    "lens; let them cross there at a degree or more, or part.";

TEST(SolidMesh, AFrontLeftOpenBesideTheLensOfCirclesThatTouchNamesTheLensAndTheRemedy) {
    // Circles of radius 0.25 and 0.2506 about centres 3e-4 apart are moved to touch at (-0.25, 0),
    // one inside the other, and at the default size the lid's front stays open at that point; so
    // too circles of radius 0.1 and 0.1003 about centres 2.5e-4 apart, touching at (0, -0.10005),
    // whose lid stays open 0.04 from there, inside the smaller circle, far nearer to that point
    // than to any other joint. The message told of smaller cells only, though circles that cross
    // at under a degree stay open at every size; it names the lens's point and what else may mend
    // it, and, the lens being sharper than half a degree, not a larger NGRID, which closed none.
    const struct {
        const char* circles;
        const char* point;
    } cases[] = {{"region 2 start(0.25,0) arc(center=0,0) angle=360\n"
                  "region 3 start(0.2506,0) arc(center=0.0003,0) angle=360\n",
                  "(-0.25, "},
                 {"region 2 start(0.1,0) arc(center=0,0) angle=360\n"
                  "region 3 start(0.1003,0.00025) arc(center=0,0.00025) angle=360\n",
                  ", -0.10005)"}};
    for (const auto& [circles, point] : cases) {
        SCOPED_TRACE(circles);
        script_run job{std::string{"coordinates cartesian3\nvariables u\n"
                                   "equations u: div(grad(u)) = 0\nextrusion z = 0, 0.6\n"
                                   "boundaries\nregion 1 start(-1,-1) value(u)=0 line to (1,-1) "
                                   "to (1,1) to (-1,1) to close\n"} +
                       circles + "end\n"};
        EXPECT_EQ(job.failure(), "the mesh could not be built");
        EXPECT_THAT(job.ui.messages,
                    testing::Contains(testing::AllOf(
                        testing::StartsWith("Mesh Construction Has Failed\nin Surface 1 Region 3!"),
                        testing::HasSubstr("\nbeside the point "), testing::HasSubstr(point),
                        testing::EndsWith(sharp_lens_remedy))));
    }
}

TEST(SolidMesh, BesideALensOfCirclesThatCrossAtATenthOfADegreeTheSolidIsRefusedNamingItsPoint) {
    // Circles of radius 0.25 and 0.2503 about centres 5e-4 apart cross at 0.09 degrees at
    // (-0.14984, ±0.20012), leaving a lens 2e-4 wide between them on the left and one 8e-4 wide
    // on the right, where the circles start, which counts as a strip far thinner than the cells.
    // Under a layer 0.6 high the walls of the left lens's brick cut through each other, their flat
    // cells sagging across it, and its front stays open; closer nodes up the points do not mend
    // it, nor do the strips' spacings, which leave the lens's sides as they were. The solid was
    // meshed eight times over, in about two minutes, and the message then blamed the strip; then
    // five times, the nodes up the points spaced closer three times more, to no avail. The lens is
    // too sharp for any spacing to close it, and the message offers no larger NGRID. The brick is
    // refused where its walls cross, unfilled: quietly, and unattended, where the refusal ends
    // the run, before any other brick is filled, which took four fifths of the time; a user, who
    // may go on from it to the other bricks, is told on the mesh made again, which fills them.
    // Circles of radius 0.25 and 0.2503 about centres 1.344e-3 apart cross at 0.3 degrees, and the
    // walls of the lens between them cross at every halving of the spacing up its points, and
    // each of its four meshings stops there.
    const std::string nine_hundredths = "region 3 start(0.2508,0) arc(center=0.0005,0) angle=360\n",
                      three_tenths =
                          "region 3 start(0.251644,0) arc(center=0.001344,0) angle=360\n";
    const struct {
        const std::string& circle;
        const char* select;
        bool unattended;
        const char* ending;
        int meshings;
    } runs[] = {
        {nine_hundredths, "", false, "the mesh could not be built", 2},
        {nine_hundredths, "", true, "Mesh Construction Has Failed\nin Layer 1 Region 2!", 1},
        {three_tenths, "select ngrid=5\n", true,
         "Mesh Construction Has Failed\nin Layer 1 Region 2!", 4}};
    for (const auto& [circle, select, unattended, ending, meshings] : runs) {
        SCOPED_TRACE(circle + (unattended ? "unattended" : "attended"));
        const scoped_value unattended_run{silent_mode, unattended};
        script_run job{std::string{"coordinates cartesian3\n"} + select +
                       "variables u\nequations u: div(grad(u)) = 0\nextrusion z = 0, 0.6\n"
                       "boundaries\nregion 1 start(-1,-1) value(u)=0 line to (1,-1) "
                       "to (1,1) to (-1,1) to close\n"
                       "region 2 start(0.25,0) arc(center=0,0) angle=360\n" +
                       circle + "end\n"};
        job.ui.reply = answer::yes;
        // Unattended, the refusal's pause ends the run; told a user, the run goes on to the
        // other bricks, and the lens's brick is the first left open.
        const std::string ended = job.ending();
        EXPECT_THAT(ended, testing::StartsWith(ending));
        EXPECT_THAT(
            job.ui.messages,
            testing::Contains(testing::AllOf(
                testing::StartsWith("Mesh Construction Has Failed\nin Layer 1 Region 2!"),
                testing::HasSubstr("\nIts walls cut through each other near ("),
                testing::HasSubstr(circle == nine_hundredths ? "\nbeside the point (-0.14984, "
                                                             : "\nbeside the point (-0.0551651, "),
                testing::EndsWith(sharp_lens_remedy))));
        // Once quietly for each spacing up the points, and once more to be told unless
        // unattended; only the mesh told to a user fills bricks, and so searches for nodes.
        EXPECT_EQ(std::ranges::count_if(
                      job.ui.pad.history,
                      [](const std::string& line) { return line.starts_with("Mesh Layer"); }),
                  meshings);
        EXPECT_EQ(job.root().domain->searched > 0, !unattended);
    }
}

/// A square outline 2 across holding a circle of radius 0.2065 and a triangle whose corners are
/// `triangle`, which cuts a thin lens off the circle, under a layer 0.81 high: the solid meshes
/// soundly without a message and holds its whole volume.
void expect_lens_cut_off_meshes(const std::string& triangle, const std::string& options) {
    script_run job{script_of({"",
                              "0, 0.81",
                              "region 1 start(-1,-1) line to (1,-1) to (1,1) to (-1,1) to close\n"
                              "region 2 start(0.206538,0) arc(center=0,0) angle=360\n"
                              "region 3 start" +
                                  triangle + " to close\n",
                              {}},
                             options)};
    ASSERT_TRUE(meshed_soundly(job));
    EXPECT_THAT(job.ui.messages, testing::IsEmpty());
    EXPECT_NEAR(mesh_measure(*job.root().mesh), 4 * 0.81, 1e-9);
}

TEST(SolidMesh, ALensThatALineCutsOffACircleAtUnderHalfOfGridarcIsMeshedAsASharpPoint) {
    // A triangle's side crosses a circle of radius 0.2065 twice, at 14.3 degrees to it, cutting
    // off a lens 28.6 degrees of the circle long and 6.4e-3 wide, under a layer 0.81 high. At
    // GRIDARC 30 one flat cell of the arc spans the whole lens and sags as far as it is wide; the
    // lens's points were not taken to be sharp (under 10 degrees only), so no mesh with them
    // spaced closer followed the first, whose front stayed open at the lens.
    expect_lens_cut_off_meshes(
        "(-0.092785,0.140923) line to (-0.229554,0.002254) to (-0.071087,-0.286266)",
        "ngrid=5 order=2");
}

TEST(SolidMesh, ALensWhoseWallsMeetFaceToFaceIsMeshedAgainWithItsPointsSpacedCloser) {
    // The same lens, cut off by another triangle: part way up the layer a single triangle of the
    // arc's wall spanned the lens and lay on the same nodes as one of the chord's wall, so the
    // lens had no room there, and the bricks on either side met across a face with two ids: the
    // finished mesh's check stopped the run ("INCONSISTENT BOUNDARY IDS", an internal error) at
    // every grid size and order. Such a brick is now left open, and the solid meshed again with
    // the nodes up the lens's points spaced closer.
    for (const int order : {1, 3}) {
        SCOPED_TRACE(order);
        expect_lens_cut_off_meshes(
            "(-0.229554,0.002254) line to (-0.071087,-0.286266) to (0.062378,-0.274097)",
            strformat("ngrid=5 order=%d", order));
    }
}

TEST(SolidMesh, TheThinOverlapOfTwoCirclesIsChoppedUpWithoutBreakingTheFrontsLinks) {
    // Circles of radius 0.122 and 0.055 that overlap in a lens with points of 3.7 degrees, under a
    // layer 1.2 high. Where the lens's walls nearly meet, the front folds onto itself, and a cell
    // beside an edge that chop-up would split was linked to the edge's cells from one side only:
    // the split stopped the run with an internal error.
    script_run job{script_of({"",
                              "0, 1.195443",
                              "region 1 start(1.2,0) arc(center=0,0) angle=360\n"
                              "region 2 start(0.045788414358101062,0.04441529349240541) "
                              "arc(center=-0.076572139767901323,0.04441529349240541) angle=360\n"
                              "region 3 start(0.13133196402817063,-0.04441529349240541) "
                              "arc(center=0.076572139767901323,-0.04441529349240541) angle=360\n",
                              {}},
                             "ngrid=2 order=1")};
    ASSERT_TRUE(meshed_soundly(job));
    EXPECT_THAT(job.ui.messages, testing::IsEmpty());
}

TEST(SolidMesh, AFlatWallThatACirclePassesAHairFromKeepsTheCirclesCellSizesWhereTheyFace) {
    // A quadrilateral's side passes a circle of radius 0.2 by a gap, under a layer 0.6 high, so
    // that the strip between them is as thin at every height. The circle's wall keeps cells whose
    // chords sag by half the gap at most; the flat wall facing it was sized only from its rim and
    // its vertical edges, its cells several times wider half way up, and the front could not
    // fill the strip where the curve comes in under so wide a triangle (at 2.1e-4: "front is
    // still open" at every NGRID), or filled it with slivers, slowly (at 1e-3: 11 s against 2 s
    // at 2e-3). Where they face, the flat wall now keeps the circle's limits.
    const double radius = 0.2, height = 0.6;
    const point2 out{std::cos(1.36), std::sin(1.36)}, along{out.y, -out.x};
    for (const double gap : {2.1e-4, 1e-3}) {
        SCOPED_TRACE(gap);
        const point2 passing = (radius + gap) * out;
        const point2 first = passing - 0.09 * along, second = passing + 0.03 * along;
        const point2 third = second + 0.15 * out, fourth = first + 0.15 * out;
        script_run job{script_of(
            {"",
             "0, 0.6",
             "region 1 start(-1,-1) line to (1,-1) to (1,1) to (-1,1) to close\n"
             "region 2 start(0.2,0) arc(center=0,0) angle=360\n" +
                 strformat("region 3 start(%.17g,%.17g) line to (%.17g,%.17g) to (%.17g,%.17g) "
                           "to (%.17g,%.17g) to close\n",
                           first.x, first.y, second.x, second.y, third.x, third.y, fourth.x,
                           fourth.y),
             {}},
            "ngrid=5")};
        ASSERT_TRUE(meshed_soundly(job));
        EXPECT_THAT(job.ui.messages, testing::IsEmpty());
        compmesh& mesh = *job.root().mesh;
        EXPECT_NEAR(mesh_measure(mesh), 4 * height, 1e-9);
        EXPECT_NEAR(mesh_measure(mesh, 3), 0.12 * 0.15 * height, 1e-9);
    }
}

TEST(SolidMesh, TheWallOfACircleFarSmallerThanItsCellsIsMeshedInColumnsAsWideAsItsLidCells) {
    // A circle of radius 1e-3 in a unit square at NGRID 3. Its wall's cells were as small as its
    // bend up the whole height, and the solid was graded from that line of small cells. The wall
    // is meshed in columns over the lids' nodes round the circle, its cells stretched up it, so
    // its chords sag no more than the lids' do: a wall meshed freely so stretched spanned each
    // quarter with one chord half way up and lost a third of the circle. A flat wall 2e-3 from
    // the circle keeps its cells graded from the columns' at every height; graded from its rim
    // alone, it left the front open between them after minutes. Sloped and curved lids space
    // their nodes round the circle by length over the lid, so the two lids' nodes part in plan,
    // and a steep lid holds more of them than a flat one: their walls were meshed freely, as
    // before columns, into some 40,000 to 50,000 nodes. The columns turn round the circle from the
    // one lid's node to the other's, and stand on the lid with more nodes where the other has
    // fewer. Each pair of lids below is as high
    // over the circle's centre, and over the square on average, as `height`; the curved pair
    // follows its lids with straight cells only as nearly as they do.
    const double r = 1e-3;
    const struct {
        const char* kind;
        double x;
        const char* lids;
        double height;
        int order;
        int most_nodes;
        double lid_error;  ///< of the outer volume, a share of it
        bool finer_lid;    ///< one lid holds more nodes round the circle than the other
    } cases[] = {{"region 2", 0.5, "0, 0.3", 0.3, 1, 20000, 0, false},
                 {"exclude", 0.5, "0, 0.3", 0.3, 2, 150000, 0, false},
                 {"region 2", 1 - 2e-3 - r, "0, 0.6", 0.6, 1, 30000, 0, false},
                 {"region 2", 0.5, "0.2*x, 0.3 + 0.2*y", 0.3, 1, 20000, 0, false},
                 {"region 2", 0.5, "0.3*x*y, 0.3 + 0.3*(x-0.5)*(y-0.5)", 0.225, 1, 20000, 2e-3,
                  false},
                 {"region 2", 0.5, "0, 0.3 + x", 0.8, 1, 40000, 0, true},
                 // The solid's cells are as many as the columns' rows: rows four bends apart
                 // gave 34,900 nodes here.
                 {"region 2", 0.5, "0, 1", 1, 1, 30000, 0, false}};
    for (const auto& [kind, x, lids, height, order, most_nodes, lid_error, finer_lid] : cases) {
        SCOPED_TRACE(strformat("%s at x %g under %s, order %d", kind, x, lids, order));
        script_run job{script_of({"",
                                  lids,
                                  square + kind +
                                      strformat(" start(%.17g,0.5) arc(center=%.17g,0.5) angle=360",
                                                x + r, x),
                                  {}},
                                 strformat("ngrid=3 order=%d", order))};
        ASSERT_TRUE(meshed_soundly(job));
        compmesh& mesh = *job.root().mesh;
        EXPECT_LT(mesh.node_count(), most_nodes);
        // Straight cells hold the lids' twelve-sided polygon, curved ones the circle, as nearly
        // as their sides follow it; under a lid with more sides than the other, the circle's
        // straight cells hold more than the other lid's polygon and less than the circle.
        const double circle = (order == 1 ? 3 : pi) * r * r * height, within = 1e-3 * circle;
        const double outer = std::max(1e-9, lid_error * height);
        if (kind[0] == 'r') {
            const double held = mesh_measure(mesh, 2);
            if (finer_lid) {
                EXPECT_GT(held, circle + within);
                EXPECT_LT(held, pi * r * r * height);
            } else {
                EXPECT_NEAR(held, circle, within);
            }
            EXPECT_NEAR(mesh_measure(mesh, 1), height - held, outer);
        } else {
            EXPECT_NEAR(mesh_measure(mesh), height - circle, std::max(within, outer));
        }
    }
}

TEST(SolidMesh, ACircleWalledInColumnsIsNotMeshedAgainForTheSideNodesPulledOffItsWall) {
    // Under sloped lids the columns of a tiny circle's wall turn round it, and curved cells pull a
    // hundred or more side nodes off it. The solid was meshed again up to five times, the lids'
    // rims split beside them, for a circle whose volume the first mesh held within 0.1%: some
    // eleven minutes against 47 s under lids 0.4 cos 2x and 1 + 0.5 sin 2y at NGRID 6.
    const double r = 1e-3, height = 0.3;
    script_run job{script_of({"",
                              "0.2*x, 0.3 + 0.2*y",
                              square + strformat("region 2 start(%.17g,0.5) arc(center=0.5,0.5) "
                                                 "angle=360",
                                                 0.5 + r),
                              {}},
                             "ngrid=3 order=2")};
    ASSERT_TRUE(meshed_soundly(job));
    EXPECT_THAT(job.ui.messages, testing::IsEmpty());
    EXPECT_EQ(std::ranges::count_if(
                  job.ui.pad.history,
                  [](const std::string& line) { return line.starts_with("Mesh Layer"); }),
              1);
    compmesh& mesh = *job.root().mesh;
    EXPECT_NEAR(mesh_measure(mesh, 2), pi * r * r * height, 1e-3 * pi * r * r * height);
    EXPECT_NEAR(mesh_measure(mesh), height, 1e-9);
}

TEST(SolidMesh, ASurfaceFarFinerThanItsCellsIsNotSplitForEver) {
    script_run job{script_of({"", "0, 1 + 0.6*sin(9*x)*sin(8*y)", square, {}},
                             "ngrid=2 order=1 nodelimit=400")};
    job.ui.reply = answer::yes;
    EXPECT_EQ(job.failure(), "the mesh could not be built");
}

TEST(SolidMesh, ASurfaceSteeperThanItsCellsIsTiledOnceOver) {
    // Chords between nodes of such a surface pass its crests far apart in space although they cross
    // in plan, and bisecting a side hardly shortens it. Each case once overlapped its own triangles
    // or split one side for ever. On the steepest (slopes above 5) swapping the diagonal of a pair
    // of triangles once bettered their shapes in space but left one flat in plan.
    struct steep_case {
        const char* top;
        int ngrid;
    };
    for (const auto& [top, ngrid] : {steep_case{"1 + 0.45*sin(3*pi*x)*sin(3*pi*y)", 8},
                                     {"1 + 0.45*sin(2*pi*x)*sin(3*pi*y)", 4},
                                     {"1 + 0.45*sin(4*pi*x)*sin(4*pi*y)", 8},
                                     {"1 + 0.6*sin(3*pi*x)*sin(3*pi*y)", 8},
                                     {"1 + 0.6*sin(3*pi*x)*sin(3*pi*y)", 10}}) {
        SCOPED_TRACE(strformat("%s ngrid %d", top, ngrid));
        script_run job{script_of({"", strformat("0, %s", top).c_str(), square, {}},
                                 strformat("ngrid=%d order=1", ngrid))};
        // The surfaces are only held while the solid is meshed: look at them as that begins.
        struct surfaces_done {};
        job.ui.on_pump = [&] {
            if (std::ranges::none_of(job.ui.pad.history, [](const std::string& line) {
                    return line.starts_with("Mesh Layer");
                }))
                return;
            const compmesh& sheet = *job.root().domain->surface_meshes[2];
            double area = 0;
            for (int cell = 1; cell <= sheet.cell_count(); ++cell) {
                if (!sheet.cell_active(cell)) continue;
                const point2 a = sheet.cell_point(cell, 1).xy();
                const double plan =
                    cross(sheet.cell_point(cell, 2).xy() - a, sheet.cell_point(cell, 3).xy() - a) /
                    2;
                EXPECT_GT(plan, 0) << "cell " << cell;
                area += plan;
            }
            EXPECT_NEAR(area, 1, 1e-12) << "in plan";
            throw surfaces_done{};
        };
        EXPECT_THROW(job.run_until(run_state::analyze), surfaces_done);
        EXPECT_THAT(job.ui.messages, testing::IsEmpty());
    }
}

/// Meshes the surfaces of a lid z = top over the unit square, as the plane lifted onto it or by
/// its own shape, and hands the lid's mesh as its layer begins to `look`; checks that the lid
/// covers the unit square in plan.
template <class Look> void look_at_lid(const char* top, int ngrid, bool by_shape, Look look) {
    script_run job{script_of({"", strformat("0, %s", top).c_str(), square, {}},
                             strformat("ngrid=%d order=1", ngrid))};
    pdedat& run = job.run_until(run_state::gridgen);
    run.domain->shape_steep_surfaces = by_shape;
    // Unjudged, so that the lifted lid is the one its layer begins with, wherever the judges
    // would send it to its shape first.
    if (!by_shape) run.debug.grid3 = 1;
    struct surfaces_done {};
    job.ui.on_pump = [&] {
        if (std::ranges::none_of(job.ui.pad.history, [](const std::string& line) {
                return line.starts_with("Mesh Layer");
            }))
            return;
        const compmesh& sheet = *job.root().domain->surface_meshes[2];
        double plan_area = 0;
        for (int cell = 1; cell <= sheet.cell_count(); ++cell) {
            if (!sheet.cell_active(cell)) continue;
            const point2 a = sheet.cell_point(cell, 1).xy();
            plan_area +=
                cross(sheet.cell_point(cell, 2).xy() - a, sheet.cell_point(cell, 3).xy() - a) / 2;
        }
        EXPECT_NEAR(plan_area, 1, 1e-12) << "in plan";
        look(sheet);
        throw surfaces_done{};
    };
    EXPECT_THROW(job.run_until(run_state::analyze), surfaces_done);
}

/// The share of a lid's triangles with an angle under 6 degrees as its layer begins, meshed as the
/// plane lifted onto it or by its own shape.
double needle_share(const char* top, int ngrid, bool by_shape) {
    double share = 1;
    look_at_lid(top, ngrid, by_shape, [&](const compmesh& sheet) {
        int cells = 0, needles = 0;
        for (int cell = 1; cell <= sheet.cell_count(); ++cell) {
            if (!sheet.cell_active(cell)) continue;
            ++cells;
            double smallest = pi;
            for (int k = 1; k <= 3; ++k) {
                const point3 at = sheet.cell_point(cell, k);
                const point3 u = unit(sheet.cell_point(cell, k % 3 + 1) - at),
                             w = unit(sheet.cell_point(cell, (k + 1) % 3 + 1) - at);
                smallest = std::min(smallest, std::acos(std::clamp(dot(u, w), -1.0, 1.0)));
            }
            needles += smallest < 6 * pi / 180;
        }
        share = double(needles) / cells;
    });
    return share;
}

/// A lid z = top over the unit square, meshed at NGRID = ngrid.
struct steep_lid {
    const char* top;
    int ngrid;
};

/// Runs `check` (top, ngrid) on each lid, naming the lid in what fails.
template <class Check> void on_each_lid(std::initializer_list<steep_lid> lids, Check check) {
    for (const auto& [top, ngrid] : lids) {
        SCOPED_TRACE(strformat("%s ngrid %d", top, ngrid));
        check(top, ngrid);
    }
}

TEST(SolidMesh, ALidSteeperThanSixMeshedByItsShapeHasFewNeedles) {
    // Sized for the plane and then split where it bends, such a lid has a fifth to a third of its
    // triangles under 6 degrees as the layer begins, along creases that a solid front may not close
    // against; sized by its bends and gaps from the start, about one in fifty. (At NGRID 7 the
    // second lid's lifted mesh keeps slivers enough to be meshed by its shape before any layer.)
    on_each_lid({{"1 + 0.6*cos(6*pi*x)", 8}, {"1 + 0.5*sin(8*pi*y)", 6}},
                [](const char* top, int ngrid) {
                    EXPECT_GT(needle_share(top, ngrid, false), 0.15);
                    EXPECT_LT(needle_share(top, ngrid, true), 0.05);
                });
}

TEST(SolidMesh, ASteepLidMeshedByItsShapeHasFewNeedlesRoundItsCrestsAndTroughs) {
    // Round crests and troughs steeper than ten, a front that works in plan and in space at once
    // left 7 to 11% of the triangles under 6 degrees: caps mostly, and needles on sides a
    // hundredth of the size where two fronts met. Swapped towards the wider smallest angle in
    // space, 1.3 to 2.5% were left; with those sides merged first, under one in two hundred.
    on_each_lid({{"1 + 0.8*sin(5*pi*x)*sin(5*pi*y)", 5}, {"1 + 0.8*cos(5*pi*x)*cos(5*pi*y)", 4}},
                [](const char* top, int ngrid) {
                    EXPECT_LT(needle_share(top, ngrid, true), 0.01);
                });
}

TEST(SolidMesh, ASteepLidMeshedByItsShapeKeepsNoInnerSidesFarShorterThanTheirSize) {
    // A steep lid's front left 10 to 15% of its inner sides under 0.3 of the size asked at both
    // ends: among them, where it met itself, clusters of nodes a tenth to a third of their size
    // apart, fanned to a node a size away in needles of 5 to 11 degrees. No side of such a cluster
    // is a tenth of the sides beside it, so the leftover merge passed them by, and the
    // crossed-wave lid's layer stayed open against one at NGRID 3.
    on_each_lid({{"1 + 0.75*sin(5*pi*x)*cos(3*pi*y)", 3},
                 {"1 + 0.8*sin(5*pi*x)*sin(5*pi*y)", 5},
                 {"1 + 0.8*cos(5*pi*x)*cos(5*pi*y)", 4}},
                [](const char* top, int ngrid) {
                    look_at_lid(top, ngrid, true, [](const compmesh& sheet) {
                        int crowded = 0, sides = 0;
                        for (int cell = 1; cell <= sheet.cell_count(); ++cell) {
                            if (!sheet.cell_active(cell)) continue;
                            for (int k = 1; k <= 3; ++k) {
                                const int a = sheet.NODIX(cell, k),
                                          b = sheet.NODIX(cell, k % 3 + 1);
                                if (a > b || !sheet.node_interior(a) || !sheet.node_interior(b))
                                    continue;
                                ++sides;
                                crowded += distance(sheet.POS[a], sheet.POS[b]) <
                                           0.3 * std::min(sheet.SCALE[a], sheet.SCALE[b]);
                            }
                        }
                        ASSERT_GT(sides, 1000);
                        EXPECT_LT(double(crowded) / sides, 1e-3)
                            << crowded << " of " << sides << " inner sides";
                    });
                });
}

TEST(SolidMesh, ASteepLidMeshedByItsShapeHasNoTriangleTurnedOverAgainstIt) {
    // Across the tight bends of crests and troughs steeper than twelve, the front, the merges and
    // the swaps left 26 to 35 triangles turned over as the layer began, each folded back onto a
    // neighbour, so that the lid crossed itself there; the solid fronts of these lids stayed open
    // against the folds. On the last lid four nodes of a flank lie all but straight in plan under
    // a side that spans them: the triangles on that side stood on edge, folded onto each other,
    // and no single swap or move unfolded them, each leaving one still turned over; its layer's
    // front stayed open there, and so did the lifted mesh's after it.
    struct lid {
        const char* top;
        int ngrid;
        double (*height)(double x, double y);
    };
    const auto flank = [](double x, double y) {
        return 1 + 0.2 * std::sin(13 * pi * x) * std::sin(11 * pi * y + 0.7);
    };
    const lid lids[] = {
        {"1 + 0.8*sin(5*pi*x)*sin(5*pi*y)", 5,
         [](double x, double y) { return 1 + 0.8 * std::sin(5 * pi * x) * std::sin(5 * pi * y); }},
        {"1 + 0.8*cos(5*pi*x)*cos(5*pi*y)", 4,
         [](double x, double y) { return 1 + 0.8 * std::cos(5 * pi * x) * std::cos(5 * pi * y); }},
        {"1 + 0.65*sin(6*pi*x)*sin(6*pi*y)", 5,
         [](double x, double y) { return 1 + 0.65 * std::sin(6 * pi * x) * std::sin(6 * pi * y); }},
        {"1 + 0.2*sin(13*pi*x)*sin(11*pi*y+0.7)", 9, flank},
    };
    for (const lid& lid : lids) {
        SCOPED_TRACE(strformat("%s ngrid %d", lid.top, lid.ngrid));
        look_at_lid(lid.top, lid.ngrid, true, [&](const compmesh& sheet) {
            int turned = 0, cells = 0;
            for (int cell = 1; cell <= sheet.cell_count(); ++cell) {
                if (!sheet.cell_active(cell)) continue;
                ++cells;
                const point3 a = sheet.cell_point(cell, 1), b = sheet.cell_point(cell, 2),
                             c = sheet.cell_point(cell, 3), centre = (a + b + c) / 3;
                constexpr double d = 1e-6;
                const double fx = (lid.height(centre.x + d, centre.y) -
                                   lid.height(centre.x - d, centre.y)) / (2 * d),
                             fy = (lid.height(centre.x, centre.y + d) -
                                   lid.height(centre.x, centre.y - d)) / (2 * d);
                turned += dot(cross(b - a, c - a), point3{-fx, -fy, 1}) < 0;
            }
            ASSERT_GT(cells, 10000);
            EXPECT_EQ(turned, 0) << "of " << cells << " triangles";
        });
    }
}

TEST(SolidMesh, ASteepLidMeshedByItsShapeIsNotLappedByTwoStepsThatComeDownBehindTheirNode) {
    // Two steps walked up a steep, bent lid from a front node may come down, in plan, behind the
    // node they left. Each of their three triangles was positive there, yet the fan went more than
    // once round the node: the triangles overlapped, the front crossed itself beyond them, and it
    // could not be closed ("Mesh Construction Has Failed" in the lid's own mesh).
    look_at_lid("1 + 0.8*cos(5*pi*x)*cos(5*pi*y)", 5, true, [](const compmesh& sheet) {
        int cells = 0, folded = 0;
        for (int cell = 1; cell <= sheet.cell_count(); ++cell) {
            if (!sheet.cell_active(cell)) continue;
            ++cells;
            const point2 a = sheet.cell_point(cell, 1).xy();
            folded += cross(sheet.cell_point(cell, 2).xy() - a, sheet.cell_point(cell, 3).xy() - a) <= 0;
        }
        // With the plan area checked, no triangle turned over in plan means none overlap there.
        ASSERT_GT(cells, 10000);
        EXPECT_EQ(folded, 0) << "of " << cells << " triangles";
    });
}

TEST(SolidMesh, SmoothingASteepLidByItsShapeDrawsNoNodeAgainstItsWall) {
    // Cut off its crests by the wall y = 0, this lid bulges where it falls from the wall at a
    // slope of 7.6. Smoothed there, a node went to the mean of its cells' centres, above the lid,
    // and back onto it along its all but level normal: towards the wall, pass by pass, till it
    // stood 3.5e-5 from it. Its triangle on the rim made 1.2 degrees, lay all but flat against the
    // wall, and the layer's front stayed open beside it.
    look_at_lid("1 + 0.8*sin(5*pi*(x+0.13))*sin(5*pi*(y+0.21))", 6, true,
                [](const compmesh& sheet) {
                    int rim_cells = 0;
                    double sharpest = pi;
                    for (int cell = 1; cell <= sheet.cell_count(); ++cell) {
                        if (!sheet.cell_active(cell) ||
                            !(sheet.BDID(cell, 1) || sheet.BDID(cell, 2) || sheet.BDID(cell, 3)))
                            continue;
                        ++rim_cells;
                        sharpest = std::min(sharpest, planed::smallest_angle(
                                                          sheet.cell_point(cell, 1),
                                                          sheet.cell_point(cell, 2),
                                                          sheet.cell_point(cell, 3)));
                    }
                    ASSERT_GT(rim_cells, 100);
                    EXPECT_GE(sharpest * 180 / pi, 2);
                });
}

TEST(SolidMesh, SmoothingASteepLidLiftedDrawsNoNodeAgainstItsWallInPlan) {
    // Where these lids fall steeply from a wall and bulge, smoothing their lifted meshes drew the
    // inner corners of rim triangles towards the wall until they stood 2e-5 to 5e-5 from it, and
    // the curvature splits halved that again: rim triangles of 0.1 to 0.2 degrees in plan, fair in
    // space, beside which the layers' fronts stayed open and the lids were meshed a second time by
    // their shape. Kept fair in plan, both lifted lids close.
    on_each_lid({{"1 + 0.5*sin(6*pi*x)*sin(7*pi*y)", 8}, {"1 + 0.4*sin(9*pi*(x+0.5*y))", 8}},
                [](const char* top, int ngrid) {
                    look_at_lid(top, ngrid, false, [](const compmesh& sheet) {
                        int rim_cells = 0;
                        double sharpest = pi;
                        for (int cell = 1; cell <= sheet.cell_count(); ++cell) {
                            if (!sheet.cell_active(cell) ||
                                !(sheet.BDID(cell, 1) || sheet.BDID(cell, 2) ||
                                  sheet.BDID(cell, 3)))
                                continue;
                            ++rim_cells;
                            const auto plan = [&](int k) {
                                return lift(sheet.cell_point(cell, k).xy(), 0);
                            };
                            sharpest =
                                std::min(sharpest, planed::smallest_angle(plan(1), plan(2), plan(3)));
                        }
                        ASSERT_GT(rim_cells, 100);
                        EXPECT_GE(sharpest * 180 / pi, 2);
                    });
                });
}

TEST(SolidMesh, ASteepLidIsSizedAlikeWhereItLevelsAndBesideIt) {
    // A lid bends most where it is level: at its crests and saddles. Sized there as the plane, it
    // was crossed by cells many times larger than those just beside, and fronts stayed open there.
    script_run job{
        script_of({"", "0, 1 + 0.8*sin(5*pi*x)*sin(5*pi*y)", square, {}}, "ngrid=4 order=1")};
    struct surfaces_built {};
    constexpr double plane_size = 0.25;
    job.ui.on_pump = [&] {
        if (std::ranges::none_of(job.ui.pad.history, [](const std::string& line) {
                return line.starts_with("Mesh Surface");
            }))
            return;
        const domain& lid = job.root().domain->surfaces[2];
        // Crests, a trough and saddles, with points where the lid slopes less than 3 and one just
        // beyond, 0.02 away, where it slopes 3.9 (farther out, cells grow with the slope).
        for (const point2 level : {point2{0.1, 0.1}, {0.3, 0.1}, {0.2, 0.2}, {0.4, 0.6}}) {
            std::vector<double> sizes;
            for (const double r : {0.0, 0.005, 0.012, 0.02})
                for (const point2 towards : {point2{1, 0}, {0.6, 0.8}})
                    sizes.push_back(
                        lid.steep_surface_size(1, lift(level + r * towards, 0), plane_size));
            SCOPED_TRACE(strformat("near (%g, %g)", level.x, level.y));
            const auto [least, most] = std::ranges::minmax(sizes);
            EXPECT_LT(most, plane_size / 4);
            EXPECT_LT(most / least, 6);
        }
        throw surfaces_built{};
    };
    EXPECT_THROW(job.run_until(run_state::analyze), surfaces_built);
}

TEST(SolidMesh, ALidCutThroughAtItsCrestsIsMeshedByItsShapeWhereItsCellsMissItsVolume) {
    // Lifted onto ridges of slope 11, the plane's cells cut the crests: the curvature passes ran
    // out still splitting, and the volume came out 0.38% short. Egg crates of slope 12 are cut at
    // crests and troughs alike and keep their volume to 0.1%: meshed by their shape as well, they
    // took five to nine times as long. Curved cells follow the ridges' crests to 0.06%, and a ball
    // is as steep only where it meets its wall, where no plan cell follows it: their lifted
    // meshes are kept. Ridges of slope 5.7 were lifted unjudged, as a lid no steeper than 6 was
    // taken for a gentle one, and came out 0.22% short at NGRID 6. A broad ridge of slope 5 whose
    // crests lie along the walls was kept lifted, the cells there turning by less than CURVATURE
    // as their caps measured them, and came out 0.73% short at NGRID 6. A ridge hardly steeper
    // than 3 slopes less than that over most of its wave: meshed by its shape as though it sloped
    // 3 there, its trough was bridged by cells of the plane's size, and it came out 0.62% over at
    // NGRID 6. From NGRID 5 on, the cells along a ball's rim have a corner where it is steep and
    // one on the rim, where its formula's gradient is level: judged by the lid's normals at their
    // corners, the ball would be meshed by its shape, for minutes. So would a ball's void, whose
    // lids span the box round it, if only the cells inside its rim saw the rim as steep: a cell
    // outside has a chord of the rim for a side, and the lid rises steeply inside it.
    struct lid {
        const char* name;
        solid_case shape;
        const char* select;
        bool by_shape;
    };
    const char* egg_crate_lid = "0, 1 + 0.55*sin(7*pi*x)*sin(7*pi*y)";
    const double egg_crate = 1 + 0.55 * std::pow(2 / (7 * pi), 2);
    const solid_case ball{
        "", "-sqrt(max(1-x^2-y^2, 0)), sqrt(max(1-x^2-y^2, 0))", disc, {4 * pi / 3}, 0.1};
    // A solid over the unit square between its surfaces, and the share of its volume the mesh may
    // miss.
    const auto over_square = [](const char* surfaces, double tolerance, double volume = 1) {
        return solid_case{"", surfaces, square, {volume}, tolerance};
    };
    const lid lids[] = {
        {"ridges across x", over_square("0, 1 + 0.6*cos(6*pi*x)", 5e-4), "ngrid=4 order=1", true},
        {"ridges across y", over_square("0, 1 + 0.6*cos(6*pi*y)", 5e-4), "ngrid=5 order=1", true},
        {"gentle ridges", over_square("0, 1 + 0.3*cos(6*pi*x)", 2e-3), "ngrid=6 order=1", true},
        // Its crests along the walls:
        {"broad ridge", over_square("0, 1 + 0.8*cos(2*pi*x)", 2e-3), "ngrid=6 order=1", true},
        // Hardly steeper than 3, and level over most of its wave:
        {"just steep ridge", over_square("0, 1 + 0.5*cos(2*pi*x)", 2e-3), "ngrid=6 order=1", true},
        {"egg crate", over_square(egg_crate_lid, 2e-3, egg_crate), "ngrid=4 order=1", false},
        {"curved ridges", over_square("0, 1 + 0.6*cos(6*pi*x)", 2e-3), "ngrid=4 order=2", false},
        {"ball", ball, "ngrid=4 order=1", false},
        {"ball with steep corners along its rim", ball, "ngrid=5 order=1", false},
        {"void ball, whose rim's chords run inside it",
         {"",
          "-2, -sqrt(max(1-x^2-y^2, 0)), sqrt(max(1-x^2-y^2, 0)), 2",
          "region 1 start(-2,-2) line to (2,-2) to (2,2) to (-2,2) to close\n"
          "region 2 layer 2 void " +
              disc.substr(9),
          {64 - 4 * pi / 3},
          0.02},
         "ngrid=6 order=1",
         false},
    };
    for (const lid& each : lids) {
        SCOPED_TRACE(each.name);
        script_run job{script_of(each.shape, each.select)};
        // A lid meshed by its shape that cannot be closed has its lifted mesh made again: which
        // mesh were the layers first filled against? A lid that is to keep its lifted mesh is
        // stopped as soon as it is meshed by its shape, which may take minutes.
        struct meshed_by_shape {};
        std::optional<bool> first_filled_by_shape;
        std::size_t seen = 0;
        job.ui.on_pump = [&] {
            if (const auto& domain = job.root().domain;
                !each.by_shape && domain && domain->shape_steep_surfaces)
                throw meshed_by_shape{};
            for (; seen < job.ui.pad.history.size(); ++seen)
                if (!first_filled_by_shape && job.ui.pad.history[seen].starts_with("Mesh Layer"))
                    first_filled_by_shape = job.root().domain->shape_steep_surfaces;
        };
        ASSERT_NO_THROW(job.run_until(run_state::analyze));
        compmesh& mesh = *job.root().mesh;
        ASSERT_EQ(job.state(), run_state::analyze);
        EXPECT_EQ(first_filled_by_shape, each.by_shape);
        EXPECT_EQ(job.root().domain->shape_steep_surfaces, each.by_shape);
        const double volume = each.shape.volumes.front();
        EXPECT_NEAR(mesh_measure(mesh), volume, each.shape.tolerance * volume);
    }
}

TEST(SolidMesh, ALiftedLidLeftWithManyNeedlesOrAFoldIsMeshedByItsShapeBeforeAnyLayerIsFilled) {
    // Split where it bends more sharply than its cells, the plane mesh lifted onto an egg crate
    // level across its walls keeps 7% of its triangles under 2 degrees at NGRID 5: the layer's
    // front was filled against them for most of the first attempt and stayed open. A lid whose
    // lifted mesh keeps 1.4% such needles closes, and is filled as it was. Two circles under this
    // egg crate keep over a fiftieth, and the front beside them stayed open after minutes of
    // rescue before the lid was meshed by its shape. Lifted onto the sin 6πx egg crate at NGRID 6,
    // two triangles side by side fold the lid into a knife edge (their normals 171 degrees
    // apart), and onto the lid off its walls at 8 some forty pairs do: their fronts stayed open
    // after the passes, 168 faces after 17 s at 6 and hundreds at 8. The sin 9πx
    // egg crate at NGRID 4 folds to 162 degrees, no further, and its front closes; so does that of
    // the gentle 1 + 0.5 sin 3πx cos 3πy (slope 4.7) at 8, against 13 folds. Lifted onto the
    // diagonal ridge at NGRID 6, the splits crowd rows of nodes along its contours and leave 38
    // slivers under half a degree, where its front stayed open after 90 s of passes; at NGRID 5
    // it keeps 10, and closes lifted in some 37 s, but its mesh by its shape is foreseen to have
    // 1.44 times the triangles, and closes in 18. Lifted onto the sin 5πx egg crate at NGRID 6, a
    // mesh whose rim triangles are kept fair in plan folds the lid, where one smoothed against its
    // walls did not and left 318 faces open after 15 s. Of the ridges 1 + 0.6 cos 6πx at NGRID 8
    // and 1 + 0.4 sin 9πx at 10, which pass the other judges, the first left its layer open lifted
    // and the second closed in three times what its shape took: foreseen at 1.23 and 0.78 times
    // the triangles by their shape, both are meshed so first. The sin 5πx cos 3πy egg crate's,
    // at 2.16, is not, and closes lifted in half its shape's time.
    struct lid {
        const char* top;
        const char* circles;
        const char* select;
        bool by_shape;
    };
    const lid lids[] = {
        {"1 + 0.8*cos(5*pi*x)*cos(5*pi*y)", "", "ngrid=5 order=1", true},
        {"1 + 0.75*sin(5*pi*x)*cos(3*pi*y)", "", "ngrid=4 order=1", false},
        {"1 + 0.6*sin(6*pi*x)*sin(6*pi*y)", "", "ngrid=6 order=1", true},
        {"1 + 0.75*cos(5*pi*(x+0.31))*sin(3*pi*(y+0.17))", "", "ngrid=8 order=1", true},
        {"1 + 0.45*sin(9*pi*x)*sin(9*pi*y)", "", "ngrid=4 order=1", false},
        {"1 + 0.5*sin(3*pi*x)*cos(3*pi*y)", "", "ngrid=8 order=1", false},
        {"1 + 0.35*sin(8*pi*(x+y))", "", "ngrid=6 order=1", true},
        {"1 + 0.35*sin(8*pi*(x+y))", "", "ngrid=5 order=1", true},
        {"1 + 0.8*sin(5*pi*x)*sin(5*pi*y)", "", "ngrid=6 order=1", true},
        {"1 + 0.6*cos(6*pi*x)", "", "ngrid=8 order=1", true},
        {"1 + 0.4*sin(9*pi*x)", "", "ngrid=10 order=1", true},
        {"1 + 0.4*sin(7*pi*x)*cos(5*pi*y)",
         "region 2 start(0.4,0.7) arc(center=0.3,0.7) angle=360\n"
         "region 3 start(0.85,0.35) arc(center=0.65,0.35) angle=360\n",
         "ngrid=12 order=2", true},
    };
    for (const lid& each : lids) {
        SCOPED_TRACE(strformat("%s %s%s", each.top, each.circles, each.select));
        script_run job{script_of(
            {"", strformat("0, %s", each.top).c_str(), square + each.circles, {}}, each.select)};
        struct first_layer_begun {};
        std::optional<bool> first_filled_by_shape;
        // Either a layer is begun or the lid is meshed again by its shape: whichever comes first
        // tells which mesh the layers are first filled against.
        job.ui.on_pump = [&] {
            const bool by_shape = job.root().domain->shape_steep_surfaces;
            if (!by_shape && std::ranges::none_of(job.ui.pad.history, [](const std::string& line) {
                    return line.starts_with("Mesh Layer");
                }))
                return;
            first_filled_by_shape = by_shape;
            throw first_layer_begun{};
        };
        EXPECT_THROW(job.run_until(run_state::analyze), first_layer_begun);
        EXPECT_EQ(first_filled_by_shape, each.by_shape);
    }
}

TEST(SolidMesh, ALiftedLidWhoseFrontStaysOpenIsGivenUpAfterAShortRescue) {
    // Lifted onto this egg crate, the plane's cells pass the lid's checks, but the layer's front
    // stays open after its passes, some 80 faces (on the sin 5πx egg crate at NGRID 6, once its
    // rim was smoothed against the walls, some 300 down its flanks), and a rescue of the usual
    // length may reopen more than it closes for minutes before the lid is meshed by its shape,
    // which closes in seconds. Where another mesh may follow, the rescue is cut short: the
    // mesh by the lid's shape is the one kept. A lifted lid that closes is kept as it was.
    struct lid {
        const char* top;
        double volume;
        int ngrid;
        bool by_shape;
    };
    const lid lids[] = {
        {"1 + 0.35*sin(4*pi*x)*sin(4*pi*y)", 1, 7, true},
        {"1 + 0.75*sin(5*pi*x)*cos(3*pi*y)", 1, 4, false},
    };
    for (const lid& each : lids) {
        SCOPED_TRACE(strformat("%s ngrid %d", each.top, each.ngrid));
        script_run job{script_of({"", strformat("0, %s", each.top).c_str(), square, {}},
                                 strformat("ngrid=%d order=1", each.ngrid))};
        std::optional<bool> first_filled_by_shape;
        job.ui.on_pump = [&] {
            if (!first_filled_by_shape &&
                std::ranges::any_of(job.ui.pad.history, [](const std::string& line) {
                    return line.starts_with("Mesh Layer");
                }))
                first_filled_by_shape = job.root().domain->shape_steep_surfaces;
        };
        compmesh& mesh = *job.run_until(run_state::analyze).mesh;
        ASSERT_EQ(job.state(), run_state::analyze);
        EXPECT_EQ(first_filled_by_shape, false);
        const domainspec& spec = *job.root().domain;
        EXPECT_EQ(spec.rescue_cut_short, each.by_shape);
        EXPECT_EQ(spec.shape_steep_surfaces, each.by_shape);
        EXPECT_NEAR(mesh_measure(mesh), each.volume, 2e-3 * each.volume);
    }
}

TEST(SolidMesh, ACircleUnderAWavySurfaceGetsNoTriangleWithTwoSidesOnOneArc) {
    // Along the circle the surface rises and falls a cell's length or more between nodes, so
    // three nodes of one quarter arc seem to meet at a sharp corner, though they turn by a few
    // degrees in plan. The chord across that corner would make a triangle inside the circle with
    // two sides on one arc, which no boundary id describes; so would a quadrilateral cut across
    // it, or a diagonal swapped there when the mesh is smoothed. Under the steeper lids a chord
    // across two such corners leaves a sliver between it and the arc that only a node inside
    // could fill, and there is no room for one.
    struct wavy_case {
        const char* surfaces;
        int ngrid;
        double x, y, radius;  ///< of the circle
    };
    for (const auto& [surfaces, ngrid, x, y, radius] :
         {wavy_case{"0, 1 + 0.2*sin(5*pi*x)*sin(5*pi*y)", 4, 0.5, 0.5, 0.2},
          {"0, 1 + 0.2*sin(5*pi*x)*sin(5*pi*y)", 8, 0.5, 0.5, 0.2},
          {"0.2*sin(5*pi*x)*sin(5*pi*y), 1", 3, 0.5, 0.5, 0.2},
          {"0, 1 + 0.5*sin(5*pi*x)*sin(5*pi*y)", 6, 0.5, 0.5, 0.2},
          {"0, 1 + 0.55*sin(7*pi*x)*sin(7*pi*y)", 4, 0.5, 0.5, 0.2},
          {"0, 1 + 0.4*sin(7*pi*x)*cos(5*pi*y)", 10, 0.5, 0.5, 0.4},
          {"0, 1 + 0.25*sin(7*pi*y + 0.4)", 8, 0.5, 0.5, 0.4},
          {"0, 1 + 0.3*sin(8*pi*x + 0.3)", 9, 0.4, 0.45, 0.25}}) {
        SCOPED_TRACE(strformat("%s ngrid %d circle (%g, %g) %g", surfaces, ngrid, x, y, radius));
        const std::string regions =
            square + strformat("region 2 start(%g,%g) arc(center=%g,%g) angle=360\n", x + radius,
                               y, x, y);
        script_run job{script_of({"", surfaces, regions, {}}, strformat("ngrid=%d", ngrid))};
        struct surfaces_done {};
        job.ui.on_pump = [&] {
            if (std::ranges::none_of(job.ui.pad.history, [](const std::string& line) {
                    return line.starts_with("Mesh Layer");
                }))
                return;
            for (const int surface : {1, 2}) {
                const compmesh& sheet = *job.root().domain->surface_meshes[surface];
                int inside = 0;
                for (int cell = 1; cell <= sheet.cell_count(); ++cell) {
                    if (!sheet.cell_active(cell)) continue;
                    inside += sheet.CELLREG[cell] == 2;
                    for (int side = 1; side <= 3; ++side) {
                        const int id = sheet.BDID(cell, side);
                        EXPECT_TRUE(id == 0 || std::ranges::count(sheet.BDID.row(cell), id) == 1)
                            << "surface " << surface << " cell " << cell << " sides on " << id;
                    }
                }
                EXPECT_GT(inside, 0) << "surface " << surface;
            }
            throw surfaces_done{};
        };
        EXPECT_THROW(job.run_until(run_state::analyze), surfaces_done);
        EXPECT_THAT(job.ui.messages, testing::IsEmpty());
    }
}

TEST(SolidMesh, ALidWhoseOwnFrontCannotCloseIsNamedInTheRefusal) {
    // No lid tried leaves its own front open, so the lid is given a rim it cannot close: before
    // the top surface is meshed, one node of its rim is carried across the square and beyond
    // the far side. The refusal must name the surface, not the layer whose regions share its
    // numbers, and no layer may be filled.
    script_run job{
        "coordinates cartesian3 select ngrid=3\nvariables u equations u: div(grad(u)) = 0\n"
        "extrusion surface 'bottom' z = 0 surface 'top' z = 1\nboundaries " +
        square + "end\n"};
    bool moved = false, layer_begun = false;
    job.ui.on_pump = [&] {
        const domainspec& spec = *job.root().domain;
        const std::vector<std::string>& history = job.ui.pad.history;
        layer_begun = layer_begun || std::ranges::any_of(history, [](const std::string& line) {
                          return line.starts_with("Mesh Layer");
                      });
        if (moved || spec.surface_meshes.size() < 2 ||
            std::ranges::none_of(history, [](const std::string& line) {
                return line.starts_with("Mesh Surface");
            }))
            return;
        compmesh& top = *spec.surface_meshes[2];
        for (const lvector& nodes : top.edge_nodes)
            if (nodes.size() >= 3) {
                point3& p = top.POS[nodes[nodes.size() / 2 + 1]];
                const point3 centre{0.5, 0.5, p.z};
                p = centre + 1.6 * (centre - p);
                moved = true;
                break;
            }
    };
    EXPECT_EQ(job.failure(), "the mesh could not be built");
    EXPECT_TRUE(moved);
    EXPECT_FALSE(layer_begun);
    EXPECT_THAT(job.ui.messages,
                testing::Contains(testing::StartsWith(
                    "Mesh Construction Has Failed\nin Surface 'top' Region 1!")));
}

TEST(SolidMesh, ASidewallBetweenCrossedSurfacesIsRefusedAtOnce) {
    // At y = 1 the middle surface rises above the top one all along region 1, so the rim of that
    // sidewall runs the wrong way round: its front once grew outwards without end.
    script_run job{script_of({"", "0, y*y*(1.1+sin(6*x)), 1", square + right_half + "to close", {}},
                             "ngrid=4 order=1")};
    job.ui.reply = answer::yes;  // Continue past each crossing
    EXPECT_EQ(job.failure(), "the mesh could not be built");
    // Once the user has chosen to go on, the same pair is not named again.
    EXPECT_THAT(job.ui.messages,
                testing::Contains(testing::StartsWith("Surfaces 2&3 are crossed")).Times(1));
    EXPECT_THAT(job.ui.messages, testing::Contains("Mesh Construction Has Failed\nin Region 1!"));
}

TEST(SolidMesh, AFaceClosedOnOneSheetOfTheFrontIsNotClosedAgainOnAnother) {
    // Around the void the front parts into sheets that meet along its rim. A taco closed on one
    // sheet gave a face that a cell behind the other sheet had already: a third cell on it, and
    // node cell lists that grew until they overflowed.
    script_run job{
        "coordinates cartesian3 select ngrid=2 regrid=off\nvariables u\n"
        "equations u: div(grad(u))=0\n"
        "extrusion z=0.187*(2*x-y), 0.187*(2*x-y)+0.78762184178922323, "
        "0.187*(2*x-y)+1.1240793132223188\n"
        "boundaries\nregion 1 start(0,-0.72598822750151148) line to "
        "(1.4582147154957057,-0.72598822750151148) fillet(0.19593290321528908) to "
        "(1.4582147154957057,0.72598822750151148) bevel(0.1) to "
        "(-1.4582147154957057,0.72598822750151148) to (-1.4582147154957057,-0.72598822750151148) "
        "to close\n"
        "limited region surface 1 value(u)=0 surface 2 value(u)=0 layer 1 void "
        "start(-0.13605301124975089,-0.28) arc(center=-0.28,-0.28) angle=360\nend\n"};
    compmesh& mesh = *job.run_until(run_state::analyze).mesh;
    ASSERT_EQ(job.state(), run_state::analyze);
    EXPECT_THAT(job.ui.messages, testing::IsEmpty());
    EXPECT_EQ(mesh_fault(mesh), "");
}

/// The volume of the mesh's cells in one layer.
double layer_volume(compmesh& mesh, int layer) {
    double sum = 0;
    for (int cell = 1; cell <= mesh.cell_count(); ++cell)
        if (mesh.domain->regionlist[mesh.CELLREG[cell]].layer == layer) sum += mesh.cell_area(cell);
    return sum;
}

TEST(SolidMesh, ALayerShutAlongAnOutlineOrAtAPointKeepsTheVolumeOfEachLayer) {
    const solid_case cases[] = {
        // Shut over the left half, which is a region of its own, with lids meshed alike.
        {"outlined, aligned",
         "0, max(0, x-0.5), 1",
         square + right_half + "to close",
         {0.125, 0.875},
         1e-8,
         "align_mesh"},
        // Touching the floor at the middle only. The flat triangles of the middle surface lie
        // above the paraboloid by up to a quarter of their squared size, at ngrid 6 by 3.5%.
        {"point", "0, (x-0.5)^2 + (y-0.5)^2, 1", square, {1.0 / 6, 5.0 / 6}, 0.05},
        {"point, aligned",
         "0, (x-0.5)^2 + (y-0.5)^2, 1",
         square,
         {1.0 / 6, 5.0 / 6},
         0.05,
         "align_mesh"},
    };
    for (const solid_case& shape : cases)
        for (const int ngrid : {6, 10}) {
            SCOPED_TRACE(strformat("%s, ngrid %d", shape.name, ngrid));
            script_run job{script_of(shape, strformat("ngrid=%d order=1", ngrid))};
            compmesh& mesh = *job.run_until(run_state::analyze).mesh;
            ASSERT_EQ(job.state(), run_state::analyze);
            ASSERT_EQ(mesh_fault(mesh), "");
            for (int layer = 1; const double volume : shape.volumes)
                EXPECT_NEAR(layer_volume(mesh, layer++), volume, shape.tolerance * volume);
            EXPECT_NEAR(mesh_measure(mesh), 1, 1e-8);
        }
}

TEST(SolidMesh, ALayerShutOverPartOfARegionAsksForAnOutlineThere) {
    // Below x = 0.5 the middle surface lies on the floor; no region outline runs along x = 0.5.
    for (const char* select : {"", "align_mesh"}) {
        SCOPED_TRACE(select);
        script_run job{script_of({"", "0, max(0, 0.5*(x-0.5)), 1", square, {}},
                                 strformat("ngrid=8 order=1 %s", select))};
        EXPECT_EQ(job.failure(), "the mesh could not be built");
        EXPECT_THAT(job.ui.messages, testing::Contains("Layer 1 Has No Thickness\nover Part of "
                                                       "Region 1!\nOutline that part as a region "
                                                       "of its own."));
    }
}

TEST(SolidMesh, ARefusalThatNoNeckCausesIsToldOnceWhereTheOutlineHasANeck) {
    // The layer shut over part of region 1 again, with a triangle's corner 5e-4 inside a circle
    // beside the shut part: the solid has a neck, and its first mesh is refused before any brick
    // is filled. That is told as ever, once, and the solid is not meshed again.
    const std::string neck =
        "region 2 start(0.75,0.7) arc(center=0.75,0.5) angle=360\n"
        "region 3 start(0.7,0.5) line to (0.9495,0.5) to (0.7,0.65) to close\n";
    script_run job{script_of({"", "0, max(0, 0.5*(x-0.5)), 1", square + neck, {}},
                             "ngrid=8 order=1")};
    EXPECT_EQ(job.failure(), "the mesh could not be built");
    EXPECT_THAT(job.ui.messages, testing::ElementsAre("Layer 1 Has No Thickness\nover Part of "
                                                      "Region 1!\nOutline that part as a region "
                                                      "of its own."));
}

TEST(SolidMesh, RepeatsExactly) {
    const auto generate = [] {
        script_run job{script_of(solid_cases[4], "ngrid=5")};
        const compmesh& mesh = *job.run_until(run_state::analyze).mesh;
        return std::pair{mesh.POS, mesh.NODIX};
    };
    EXPECT_TRUE(generate() == generate());
}

TEST(SolidMesh, ASolidMeshedAgainIsSizedAsItsFirstMesh) {
    // A lid that rises above every joint of its outline, or a floor that sinks below them, widens
    // the solid's bounds as its surface is meshed, and the layers are sized by those. A solid
    // meshed again (after a front that could not be closed, or with its rims split) sized its
    // surfaces from the bounds that the mesh before had widened: coarser, and not the mesh that it
    // was made again to repeat.
    for (const char* surfaces : {"0, 1 + 0.2*sin(pi*x)*sin(pi*y)", "-0.3*sin(pi*x)*sin(pi*y), 1"}) {
        SCOPED_TRACE(surfaces);
        script_run job{script_of({"", surfaces, square, {}}, "ngrid=5 order=1")};
        std::optional<compmesh> blank;
        job.ui.on_pump = [&] {
            if (blank || std::ranges::none_of(job.ui.pad.history, [](const std::string& line) {
                    return line.starts_with("Mesh Surface");
                }))
                return;
            const compmesh& mesh = *job.root().mesh;
            ASSERT_EQ(mesh.node_count(), 0);
            blank.emplace(&job.root(), mesh.basis, mesh.scaled, mesh.periodic);
            blank->copy_mesh(mesh, 0);
        };
        compmesh& mesh = *job.run_until(run_state::analyze).mesh;
        ASSERT_EQ(job.state(), run_state::analyze);
        ASSERT_TRUE(blank);
        const auto first = std::pair{mesh.POS, mesh.NODIX};
        job.ui.on_pump = nullptr;
        mesh.copy_mesh(*blank, 0);
        mesh.finder.clear();
        ASSERT_TRUE(mesher3::newmesh3(*job.root().domain));
        EXPECT_EQ(mesh.node_count(), first.first.size());
        EXPECT_TRUE(std::pair(mesh.POS, mesh.NODIX) == first);
    }
}

TEST(SolidMesh, ARegionLeftOpenNeverReachesTheSolver) {
    script_run job{script_of(solid_cases[0], "ngrid=12 order=1 nodelimit=1200")};
    job.ui.reply = answer::yes;
    EXPECT_EQ(job.failure(), "the mesh could not be built");
    EXPECT_THAT(job.ui.messages,
                testing::Contains(testing::HasSubstr("Mesh Construction Has Failed\nin Layer")));
}

int occurrences(const std::string& text, const std::string& word) {
    int count = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++count;
    return count;
}

std::string failure_in(int layer) {
    return strformat(
        "Mesh Construction Has Failed\nin Layer %d Region 1!\n"
        "(this will leave holes in the mesh)",
        layer);
}

TEST(SolidMesh, TheFrontMakesAPassForEachTenthOfItsExclusionRangeAboveATenth) {
    // With the node limit reached the front stays open, so that every pass is made; each chops up
    // the tacos once.
    for (const auto& [range, passes] : {std::pair{0.5, 4}, {0.7, 6}, {0.1, 1}}) {
        SCOPED_TRACE(range);
        script_run job{script_of(
            solid_cases[0],
            strformat("ngrid=6 order=1 nodelimit=250 excluderange=%g debug(grid3)", range))};
        job.ui.reply = answer::yes;
        EXPECT_EQ(job.failure(), "the mesh could not be built");
        EXPECT_THAT(job.ui.messages, testing::Contains(testing::StartsWith(failure_in(1))));
        EXPECT_EQ(occurrences(job.debug_output(), "CHOPUP TIME"), passes);
    }
}

TEST(SolidMesh, ABrickLeftOpenStopsTheRunOnceTheUserHasSeenTheRest) {
    // Past the node limit neither layer can be filled. Continue goes on to the next layer, Edit
    // (as a batch run answers) stops at once; neither reaches the solver.
    for (const answer reply : {answer::yes, answer::no}) {
        script_run job{script_of({"", "0, 0.5, 1", square, {}}, "ngrid=6 order=1 nodelimit=300")};
        job.ui.reply = reply;
        if (reply == answer::yes)
            EXPECT_EQ(job.failure(), "the mesh could not be built");
        else
            EXPECT_THROW(job.run(), stopcode);
        EXPECT_THAT(job.ui.messages,
                    testing::Contains(testing::AllOf(
                        testing::StartsWith(failure_in(1) + "\nThe front is still open near ("),
                        testing::EndsWith("the mesh has reached NODELIMIT, which a larger one "
                                          "lifts."))));
        EXPECT_THAT(job.ui.messages, testing::Contains(testing::StartsWith(failure_in(2)))
                                         .Times(reply == answer::yes ? 1 : 0));
    }
}

TEST(SolidMesh, ALidLeftOpenByBothItsMeshesIsToldWhereItsShapedMeshStayedOpen) {
    // The lid's checks send this egg crate to its mesh sized by its shape first, and the lifted
    // mesh follows only if that one stays open; past the node limit both do. The place told is
    // where the mesh tried first stayed open, the one to mend; the lifted mesh's own place, a
    // different one, was told (on 1 + 0.2 sin 13πx sin(11πy + 0.7) at NGRID 9, where its creases
    // left it, half the square away).
    script_run job{script_of({"", "0, 1 + 0.8*cos(5*pi*x)*cos(5*pi*y)", square, {}},
                             "ngrid=5 order=1 nodelimit=20000")};
    bool shaped_seen = false, lifted_again = false;
    std::optional<domainspec::open_front> shaped_open;
    job.ui.on_pump = [&] {
        const domainspec* spec = job.root().domain.get();
        if (!spec || lifted_again) return;
        if (spec->shape_steep_surfaces) {
            shaped_seen = true;
        } else if (shaped_seen) {
            lifted_again = true;
            shaped_open = spec->last_open_front;
        }
    };
    job.ui.reply = answer::no;
    EXPECT_THROW(job.run(), stopcode);
    ASSERT_TRUE(lifted_again);
    ASSERT_TRUE(shaped_open);
    const point3 p = shaped_open->place;
    EXPECT_THAT(job.ui.messages,
                testing::ElementsAre(testing::AllOf(
                    testing::StartsWith(failure_in(1)),
                    testing::HasSubstr(strformat("still open near (%g, %g, %g)", p.x, p.y, p.z)))));
}

TEST(SolidMesh, ASteepLidFarTooBentForItsGridIsFilled) {
    // Slopes of 4 and 6, and bends that the first cells cannot follow. Bisecting the lid's mesh
    // by its sides in space cut the plan into slivers, and slivers asked for sizes far below
    // their sides; thousands of faces stayed open, or the front split its closures for minutes.
    const double bulge = 2 / (3 * pi);
    const struct {
        const char* lid;
        int ngrid;
        double volume;
    } lids[] = {{"1 + 0.45*sin(2*pi*x)*sin(3*pi*y)", 4, 1.0},
                {"1 + 0.6*sin(3*pi*x)*sin(3*pi*y)", 4, 1 + 0.6 * bulge * bulge},
                {"1 + 0.6*sin(3*pi*x)*sin(3*pi*y)", 8, 1 + 0.6 * bulge * bulge}};
    for (const auto& [lid, ngrid, volume] : lids) {
        SCOPED_TRACE(strformat("%s, ngrid %d", lid, ngrid));
        const std::string surfaces = strformat("0, %s", lid);
        script_run job{
            script_of({"", surfaces.c_str(), square, {}}, strformat("ngrid=%d order=2", ngrid))};
        compmesh& mesh = *job.run_until(run_state::analyze).mesh;
        ASSERT_EQ(job.state(), run_state::analyze);
        EXPECT_THAT(job.ui.messages, testing::IsEmpty());
        ASSERT_EQ(mesh_fault(mesh), "");
        EXPECT_NEAR(mesh_measure(mesh), volume, 1e-3 * volume);
    }
}

TEST(SolidFront, FacesShareTheNodesOfTheirJointsAndEdgesAndMustClose) {
    script_run job{script_of(solid_cases[0], "ngrid=2 order=1")};
    pdedat& run = job.run_until(run_state::analyze);
    // Two walls meet along the edge from joint 1 to joint 2, which holds one edge node; the walls'
    // own meshes put its nodes a little apart. A face node close to the edge stays its own.
    const auto wall = [&](double y, double slip) {
        auto mesh = std::make_unique<compmesh>(&run, basis_id::tri3, true, false);
        mesh->coord_dimension = 3;
        const int a = mesh->new_node({0, 0, slip}), b = mesh->new_node({1, 0, 0}),
                  m = mesh->new_node({0.5, 0, slip}), c = mesh->new_node({0.5, y, 0}),
                  f = mesh->new_node({0.5, 0.01 * y, 0.5});
        mesh->set_node_kind(a, node_kind::joint, 1);
        mesh->set_node_kind(b, node_kind::joint, 2);
        mesh->set_node_kind(m, node_kind::edge, 3);
        mesh->set_node_kind(c, node_kind::face, 0);
        mesh->set_node_kind(f, node_kind::face, 0);
        for (int node = 1; node <= mesh->node_count(); ++node) mesh->SCALE[node] = 1;
        mesh->new_cell({a, m, c}, 1);
        mesh->new_cell({m, b, c}, 1);
        mesh->new_cell({a, f, m}, 1);
        return mesh;
    };
    const auto near = wall(1, 0), far = wall(-1, 0.001);
    compmesh target{&run, basis_id::tet4, true, false};
    target.coord_dimension = 3;
    nodefront3 front{run, target, nullptr};
    front.activate_face(*near, 0, 5, false);
    front.activate_face(*far, 0, 6, true);
    EXPECT_EQ(front.shell_mesh()->node_count(), 7);
    EXPECT_EQ(target.node_count(), 7);
    for (const int node : {1, 2, 3}) EXPECT_EQ(far->solid_nodes[node], near->solid_nodes[node]);
    EXPECT_NE(far->solid_nodes[5], near->solid_nodes[5]);
    // Two walls enclose nothing: the shell is open along their rims.
    job.ui.reply = answer::yes;
    EXPECT_THROW(front.bifurcate(false), rt_exception);
    EXPECT_THAT(job.ui.messages, testing::Contains("Incomplete Bounding Mesh"));
}

/// Loads one meshed face into a fresh front and grows it into the target; whether the run may go
/// on, and whether a brick was left open.
std::pair<bool, bool> grow_face(pdedat& run, compmesh& target, compmesh& face, int selection,
                                int id) {
    nodefront3 front{run, target, nullptr};
    front.activate_face(face, selection, id, false);
    front.bifurcate(false);
    const pad_line cells{run.pad(), "Total Cells ", 0};
    const bool goes_on = front.growfront3(1, 1, cells);
    return {goes_on, front.left_open()};
}

TEST(SolidFront, AClosedShellFillsWithPositiveCellsThatMeetFaceToFace) {
    // Flattened boxes need the pinch-outs, chop-ups and advances of thin places.
    for (const auto& [n, squash] : {std::pair{1, 1.0}, {2, 1.0}, {3, 1.0}, {4, 0.25}, {3, 0.05}}) {
        SCOPED_TRACE(strformat("n=%d squash=%g", n, squash));
        script_run job{script_of(solid_cases[0], "ngrid=2 order=1")};
        pdedat& run = job.run_until(run_state::analyze);
        const auto surface = cube_surface(run, n, squash);
        compmesh target{&run, basis_id::tet4, true, false};
        target.coord_dimension = 3;
        target.domain = run.mesh->domain;  // which knows that face 7 is a face
        ASSERT_TRUE(grow_face(run, target, *surface, 0, 7).first);
        EXPECT_THAT(job.ui.messages, testing::IsEmpty());
        double volume = 0;
        std::map<std::array<int, 3>, int> faces;
        for (int cell = 1; cell <= target.cell_count(); ++cell) {
            if (!target.cell_active(cell)) continue;
            const double v =
                coremesh3::tet4_vol_nodes(target, target.NODIX(cell, 1), target.NODIX(cell, 2),
                                          target.NODIX(cell, 3), target.NODIX(cell, 4));
            EXPECT_GT(v, 0) << "cell " << cell;
            volume += v;
            for (int face = 1; face <= 4; ++face) {
                auto nodes = target.face_vertices(cell, face);
                std::ranges::sort(nodes);
                ++faces[nodes];
            }
        }
        EXPECT_NEAR(volume, squash, 1e-12);
        for (const auto& [nodes, count] : faces) {
            const auto on_surface = [&](int axis) {
                const auto along = [&](int node) { return target.POS[node][axis + 1]; };
                const double top = axis == 2 ? squash * n / n : 1;
                return std::ranges::all_of(nodes, [&](int k) { return along(k) == 0; }) ||
                       std::ranges::all_of(nodes, [&](int k) { return along(k) == top; });
            };
            const bool outer = on_surface(0) || on_surface(1) || on_surface(2);
            EXPECT_EQ(count, outer ? 1 : 2);
        }
    }
}

TEST(SolidFront, AShellWithoutTrianglesIsGrownAtOnceFromTheScriptsView) {
    script_run job{script_of(solid_cases[0], "ngrid=2 order=1")};
    pdedat& run = job.run_until(run_state::analyze);
    run.plots->default_view.azimuth = 0.25;
    run.plots->mesh_view.azimuth = 2.5;  // as the user turned it
    compmesh target{&run, basis_id::tet4, true, false};
    target.coord_dimension = 3;
    nodefront3 front{run, target, nullptr};
    front.bifurcate(false);
    int pumps = 0;
    job.ui.on_pump = [&] { ++pumps; };
    const pad_line cells{run.pad(), "Total Cells ", 0};
    EXPECT_TRUE(front.growfront3(1, 1, cells));
    EXPECT_FALSE(front.left_open());
    EXPECT_EQ(target.cell_count(), 0);
    EXPECT_EQ(pumps, 0);
    EXPECT_EQ(run.plots->mesh_view.azimuth, 0.25);
}

/// An octahedron stretched unevenly, with a size at each corner, its triangles turned inwards.
const std::array<point3, 6> octahedron_corners{point3{2, 0, 0}, {-1, 0, 0}, {0, 1.5, 0},
                                               {0, -1, 0},      {0, 0, 1},  {0, 0, -0.5}};

std::unique_ptr<compmesh> octahedron(pdedat& run) {
    return octahedron_surface(run, octahedron_corners, {0.9, 0.5, 0.7, 0.4, 0.6, 0.3});
}

TEST(SolidFront, ASmallCavityLeftOpenIsFilledFromItsCentroid) {
    // Past the node limit the passes make nothing, and the cavity of eight triangles is filled by
    // one star.
    script_run job{script_of(solid_cases[0], "ngrid=2 order=1")};
    pdedat& run = job.run_until(run_state::analyze);
    run.settings.nodelimit = 1;
    const auto surface = octahedron(run);
    compmesh target{&run, basis_id::tet4, true, false};
    target.coord_dimension = 3;
    ASSERT_TRUE(grow_face(run, target, *surface, 0, 7).first);
    EXPECT_THAT(job.ui.messages, testing::IsEmpty());
    ASSERT_EQ(target.node_count(), 7);
    ASSERT_EQ(target.cell_count(), 8);
    point3 centroid;
    for (const point3 p : octahedron_corners) centroid += p / 6;
    EXPECT_LT(distance(target.POS[7], centroid), 1e-15);
    // The corners' sizes, as the size field has evened them out.
    double mean_size = 0;
    for (int node = 1; node <= 6; ++node) mean_size += target.SCALE[node] / 6;
    EXPECT_NEAR(target.SCALE[7], mean_size, 1e-15);
    EXPECT_NE(target.SCALE[1], target.SCALE[2]);
    double volume = 0;
    for (int cell = 1; cell <= 8; ++cell) {
        EXPECT_EQ(target.NODIX(cell, 4), 7);
        const double v = compmesh3::cell_volume(target, cell);
        EXPECT_GT(v, 0) << "cell " << cell;
        volume += v;
    }
    // Each half-axis pair spans a quarter of the octahedron's box, an eighth of it each.
    EXPECT_NEAR(volume, 3 * 2.5 * 1.5 / 6, 1e-12);
}

TEST(SolidFront, ALayerOfNoThicknessGoesWhereTheLidAboveCopiesTheOneBelow) {
    // A lid triangle below and its twin above, apart from the rest of the shell, enclose nothing.
    for (const bool copied : {true, false}) {
        SCOPED_TRACE(copied);
        script_run job{script_of(solid_cases[0], "ngrid=2 order=1")};
        pdedat& run = job.run_until(run_state::analyze);
        compmesh lids{&run, basis_id::tri3, true, false};
        lids.coord_dimension = 3;
        for (const point3 p : {point3{5, 0, 0}, {6, 0, 0}, {5, 1, 0}})
            lids.SCALE[lids.new_node(p)] = 1;
        lids.new_cell({1, 2, 3}, 1);
        lids.new_cell({1, 3, 2}, 2);
        compmesh target{&run, basis_id::tet4, true, false};
        target.coord_dimension = 3;
        nodefront3 front{run, target, nullptr};
        const auto surface = octahedron(run);
        front.activate_face(*surface, 0, 7, false);
        front.activate_face(lids, 1, 1, false);
        front.activate_face(lids, 2, 2, false);
        front.bifurcate(copied);
        const auto shell = front.shell_mesh();
        int cells = 0;
        for (int cell = 1; cell <= shell->cell_count(); ++cell) cells += shell->cell_active(cell);
        EXPECT_EQ(cells, copied ? 8 : 10);
        // The pair's nodes held nothing else.
        int nodes = 0;
        for (int node = 1; node <= shell->node_count(); ++node)
            nodes += shell->node_active(node) && !shell->nodecells[node].empty();
        EXPECT_EQ(nodes, copied ? 6 : 9);
        // Nothing is left of them in the front's own numbering.
        EXPECT_EQ(shell->cell_count(), cells);
        EXPECT_EQ(shell->node_count(), nodes);
    }
}

/// A coarse box run past its node limit, and an empty target for a prism grown by hand: only the
/// links of thin sheets and the star that fills a small cavity can make cells.
struct prism_run {
    script_run job{script_of(solid_cases[0], "ngrid=2 order=1")};
    pdedat& run = job.run_until(run_state::analyze);
    compmesh target{&run, basis_id::tet4, true, false};

    prism_run() {
        run.settings.nodelimit = 1;
        target.coord_dimension = 3;
    }
};

/// Grows the front in a prism on the six corners, three below and three above them, of size 1.
/// Each wall has one diagonal: with bit k of `diagonals` set, wall k's runs from the bottom of its
/// first corner (counted round the lower triangle) to the top of its second, else the other way.
bool grow_prism(pdedat& run, compmesh& target, const std::array<point3, 6>& corners,
                int diagonals) {
    compmesh prism{&run, basis_id::tri3, true, false};
    prism.coord_dimension = 3;
    for (const point3 p : corners) prism.SCALE[prism.new_node(p)] = 1;
    prism.new_cell({1, 2, 3}, 1);
    prism.new_cell({4, 5, 6}, 2);  // turned outwards, and loaded reversed
    for (int k = 0; k < 3; ++k) {
        const int p = k + 1, q = (k + 1) % 3 + 1;
        if (diagonals >> k & 1) {
            prism.new_cell({p, q + 3, q}, 3);
            prism.new_cell({p, p + 3, q + 3}, 3);
        } else {
            prism.new_cell({p, p + 3, q}, 3);
            prism.new_cell({q, p + 3, q + 3}, 3);
        }
    }
    nodefront3 front{run, target, nullptr};
    front.activate_face(prism, 1, 1, false);
    front.activate_face(prism, 2, 2, true);
    front.activate_face(prism, 3, 3, false);
    front.bifurcate(false);
    const pad_line cells{run.pad(), "Total Cells ", 0};
    return front.growfront3(1, 1, cells);
}

TEST(SolidFront, ASheetFarThinnerThanItsCellsIsLinkedPrismByPrism) {
    // One prism of thickness 0.05 between two lids: a triangle (1, 2, 3) below and (4, 5, 6) above
    // it. Each wall has one diagonal, from the bottom of its first corner (counted round the lower
    // triangle) to the top of its second, or the other way. Past the node limit only the links of
    // thin sheets and the star that fills a small cavity can make cells.
    constexpr double thickness = 0.05;
    for (const bool linked : {true, false})
        for (int diagonals = 0; diagonals < 8; ++diagonals) {
            SCOPED_TRACE(strformat("sheet links %d, diagonals %d", linked, diagonals));
            prism_run p;
            auto& [job, run, target] = p;
            run.settings.sheetlinks = linked;
            ASSERT_TRUE(grow_prism(run, target,
                                   {point3{0, 0, 0},
                                    {1, 0, 0},
                                    {0.2, 0.9, 0},
                                    {0, 0, thickness},
                                    {1, 0, thickness},
                                    {0.2, 0.9, thickness}},
                                   diagonals));
            EXPECT_THAT(job.ui.messages, testing::IsEmpty());
            // Diagonals that all turn the same way round admit no three cells on the corners
            // alone; such a prism is left to the rest of the front, here the star.
            const bool cyclic = diagonals == 0 || diagonals == 7;
            EXPECT_EQ(target.cell_count(), linked && !cyclic ? 3 : 8);
            EXPECT_EQ(target.node_count(), linked && !cyclic ? 6 : 7);
            double volume = 0;
            for (int cell = 1; cell <= target.cell_count(); ++cell) {
                const double v = compmesh3::cell_volume(target, cell);
                EXPECT_GT(v, 0) << "cell " << cell;
                volume += v;
            }
            EXPECT_NEAR(volume, 0.45 * thickness, 1e-15);
        }
}

TEST(SolidFront, ASheetIsLinkedOnlyWhereItsWallsStandUprightAndItIsThinnerThanATenthOfItsCells) {
    // Prisms on an equilateral triangle with cells of size 1, the lid above scaled about its
    // middle: scaled by 1.03 at a thickness of 0.05 the walls lean out by 0.17 radians, while each
    // corner above stays within 1.1 thicknesses of its partner. A prism left unlinked needs a node
    // inside it.
    struct sheet {
        double thickness, scale;
        bool linked;
    };
    for (const auto& [thickness, scale, linked] :
         {sheet{0.05, 1, true}, {0.05, 1.03, false}, {0.099, 1, true}, {0.1, 1, false}}) {
        SCOPED_TRACE(strformat("thickness %g, scale %g", thickness, scale));
        prism_run p;
        auto& [job, run, target] = p;
        job.ui.reply = answer::yes;
        const point3 middle{0.5, std::sqrt(3.0) / 6, 0};
        std::array<point3, 6> corners{point3{0, 0, 0}, {1, 0, 0}, {0.5, std::sqrt(3.0) / 2, 0}};
        for (int k = 0; k < 3; ++k)
            corners[k + 3] = middle + (corners[k] - middle) * scale + point3{0, 0, thickness};
        ASSERT_TRUE(grow_prism(run, target, corners, 1));
        EXPECT_EQ(target.cell_count() == 3 && target.node_count() == 6, linked);
    }
}

TEST(SolidFront, ASkewedThinPrismGetsNoInvertedCell) {
    // The lower triangle is a sliver, and the corner above its apex leans across the plane of the
    // wall under the sliver's long side, within the reach of a partner: some cells of every
    // pattern would be inside out. The prism is reported and left to the rest of the front.
    constexpr double thickness = 0.05;
    for (int diagonals = 0; diagonals < 8; ++diagonals) {
        SCOPED_TRACE(diagonals);
        prism_run p;
        auto& [job, run, target] = p;
        job.ui.reply = answer::yes;
        (void)grow_prism(run, target,
                         {point3{0, 0, 0},
                          {1, 0, 0},
                          {0.5, 0.01, 0},
                          {0, 0, thickness},
                          {1, 0, thickness},
                          {0.5, -0.01, thickness}},
                         diagonals);
        for (int cell = 1; cell <= target.cell_count(); ++cell) {
            if (!target.cell_active(cell)) continue;
            EXPECT_GT(compmesh3::cell_volume(target, cell), 0) << "cell " << cell;
        }
        const bool cyclic = diagonals == 0 || diagonals == 7;
        EXPECT_THAT(job.ui.messages,
                    testing::Contains(testing::StartsWith("SHEET_LINK ")).Times(cyclic ? 0 : 1));
    }
}

TEST(SolidFront, LinkCheckFindsNoCellThatSwallowsASmallVoid) {
    // A small void, turned outwards, in the middle of a cube: the cube's tacos would close over
    // it, but no closure takes in a node of the void.
    script_run job{script_of(solid_cases[0], "ngrid=2 order=1 debug(linkcheck)")};
    pdedat& run = job.run_until(run_state::analyze);
    job.ui.reply = answer::yes;
    const auto cube = cube_surface(run, 1, 1);
    const auto hole = octahedron(run);
    for (int node = 1; node <= hole->node_count(); ++node) {
        hole->POS[node] = point3{0.5, 0.5, 0.5} + hole->POS[node] * 0.02;
        hole->SCALE[node] = 0.02;
    }
    compmesh target{&run, basis_id::tet4, true, false};
    target.coord_dimension = 3;
    {
        nodefront3 front{run, target, nullptr};
        front.activate_face(*cube, 0, 7, false);
        front.activate_face(*hole, 0, 8, true);
        front.bifurcate(false);
        const pad_line cells{run.pad(), "Total Cells ", 0};
        (void)front.growfront3(1, 1, cells);
    }
    EXPECT_THAT(job.debug_output(), testing::Not(testing::HasSubstr("ILLEGAL LINK!")));
}

/// One side of the unit cube in two triangles turned inwards; its corners are joints numbered by
/// position, so that the sides share them.
std::unique_ptr<compmesh> cube_side(pdedat& run, int axis, int side, double size) {
    auto mesh = std::make_unique<compmesh>(&run, basis_id::tri3, true, false);
    mesh->coord_dimension = 3;
    const auto corner = [&](int di, int dj) {
        std::array<int, 3> at{};
        at[axis] = side;
        at[(axis + 1) % 3] = di;
        at[(axis + 2) % 3] = dj;
        const int node = mesh->new_node({double(at[0]), double(at[1]), double(at[2])});
        mesh->set_node_kind(node, node_kind::joint, 1 + at[0] + 2 * at[1] + 4 * at[2]);
        mesh->SCALE[node] = size;
        return node;
    };
    int a = corner(0, 0), b = corner(1, 0), c = corner(1, 1), d = corner(0, 1);
    if (side == 1) std::swap(b, d);
    mesh->new_cell({a, b, c}, 1);
    mesh->new_cell({a, c, d}, 1);
    return mesh;
}

TEST(SolidFront, ANodeOfSeveralFacesTakesTheSmallestOfTheirSizes) {
    script_run job{script_of(solid_cases[0], "ngrid=2 order=1")};
    pdedat& run = job.run_until(run_state::analyze);
    compmesh target{&run, basis_id::tet4, true, false};
    target.coord_dimension = 3;
    target.domain = run.mesh->domain;
    // The fine side comes first, so that the coarse sides would have the last word at its corners.
    std::vector<std::unique_ptr<compmesh>> sides;
    sides.push_back(cube_side(run, 0, 0, 0.25));
    for (const auto& [axis, side] : {std::pair{0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}})
        sides.push_back(cube_side(run, axis, side, 1));
    {
        nodefront3 front{run, target, nullptr};
        for (int id = 1; const auto& mesh : sides) front.activate_face(*mesh, 0, id++, false);
        front.bifurcate(false);
        const pad_line cells{run.pad(), "Total Cells ", 0};
        ASSERT_TRUE(front.growfront3(1, 1, cells));
    }
    const double far = std::min(1.0, 0.25 + run.settings.grow3);
    for (int node = 1; node <= 4; ++node) {
        SCOPED_TRACE(node);
        EXPECT_EQ(target.SCALE[sides[0]->solid_nodes[node]], 0.25);
        EXPECT_DOUBLE_EQ(target.SCALE[sides[1]->solid_nodes[node]], far);
    }
}

TEST(SolidFront, ATriangleWithTwoOppositeTwinsIsAScriptError) {
    script_run job{script_of(solid_cases[0], "ngrid=2 order=1")};
    pdedat& run = job.run_until(run_state::analyze);
    compmesh sheet{&run, basis_id::tri3, true, false};
    sheet.coord_dimension = 3;
    for (const point3 p : {point3{0, 0, 0}, point3{1, 0, 0}, point3{0, 1, 0}})
        sheet.SCALE[sheet.new_node(p)] = 1;
    sheet.new_cell({1, 2, 3}, 1);
    compmesh target{&run, basis_id::tet4, true, false};
    target.coord_dimension = 3;
    nodefront3 front{run, target, nullptr};
    job.ui.reply = answer::yes;
    front.activate_face(sheet, 1, 1, false);
    front.activate_face(sheet, 1, 2, true);
    front.activate_face(sheet, 1, 3, true);
    EXPECT_THROW(front.bifurcate(false), parserror);
    EXPECT_THAT(job.ui.messages,
                testing::Contains("Error Bifurcating Cell 1 Match 2\nand Cell 3 Match 0"));
}

TEST(SolidFront, AWallOfTheBrickLyingOnAnotherOfItsFacesGoesWhole) {
    // A wall with the brick on both sides, one triangle wide where it lies on a triangle of the
    // octahedron, and with a node of its own just inside: the lens between them has no room for
    // cells. The wall's two sides and the octahedron's triangle are three on the same nodes. A
    // wall that carries a jump must keep its two sides apart, and cannot be dropped.
    for (const bool wall_first : {false, true})
        for (const bool jump : {false, true}) {
            SCOPED_TRACE(strformat("wall first %d, jump %d", wall_first, jump));
            script_run job{script_of(solid_cases[0], "ngrid=2 order=1")};
            pdedat& run = job.run_until(run_state::analyze);
            ::domain& box = *run.mesh->domain;
            int id = 1;
            while (box.facelist[id].kind != face_kind::sidewall) ++id;
            box.facelist[id].jump = jump;
            // Walls are loaded from meshes of their own, and share the octahedron's corners as
            // joints.
            const auto surface = octahedron(run);
            for (int node = 1; node <= 6; ++node)
                surface->set_node_kind(node, node_kind::joint, node);
            compmesh wall{&run, basis_id::tri3, true, false};
            wall.coord_dimension = 3;
            for (const int corner : {1, 2, 3}) {
                const int node = surface->NODIX(1, corner);
                wall.set_node_kind(wall.new_node(surface->POS[node]), node_kind::joint, node);
            }
            const int own = wall.new_node((wall.POS[1] + wall.POS[3]) * 0.45 + wall.POS[2] * 0.05);
            wall.set_node_kind(own, node_kind::face, 0);
            for (int node = 1; node <= own; ++node) wall.SCALE[node] = 0.5;
            wall.new_cell({1, 2, 3}, 1);
            wall.new_cell({1, 3, own}, 1);
            compmesh target{&run, basis_id::tet4, true, false};
            target.coord_dimension = 3;
            {
                nodefront3 front{run, target, &box};
                if (!wall_first) front.activate_face(*surface, 0, 99, false);
                front.activate_face(wall, 0, id, false);
                front.activate_face(wall, 0, id, true);
                if (wall_first) front.activate_face(*surface, 0, 99, false);
                if (jump) {
                    job.ui.reply = answer::yes;
                    EXPECT_THROW(front.bifurcate(false), parserror);
                    EXPECT_THAT(job.ui.messages,
                                testing::Contains(testing::StartsWith("Error Bifurcating Cell ")));
                    continue;
                }
                front.bifurcate(false);
                const auto shell = front.shell_mesh();
                ASSERT_EQ(shell->cell_count(), 8);
                EXPECT_EQ(shell->node_count(), 6);
                for (int cell = 1; cell <= 8; ++cell) EXPECT_EQ(shell->CELLREG[cell], 99);
                const pad_line cells{run.pad(), "Total Cells ", 0};
                ASSERT_TRUE(front.growfront3(1, 1, cells));
                EXPECT_FALSE(front.left_open());
            }
            EXPECT_THAT(job.ui.messages, testing::IsEmpty());
            cell_tally tally;
            EXPECT_EQ(tally_cells(target, tally,
                                  [](int cell, double v) {
                                      return v <= 0 ? strformat("cell %d has volume %g", cell, v)
                                                    : std::string{};
                                  }),
                      "");
            EXPECT_NEAR(tally.volume, 3 * 2.5 * 1.5 / 6, 1e-12);
            for (int node = 1; node <= 6; ++node)
                EXPECT_TRUE(tally.used[surface->solid_nodes[node]]);
            EXPECT_FALSE(tally.used[wall.solid_nodes[own]]);
        }
}

/// Two of the octahedra, the second one's corner (-1, 0, 0) on the first one's corner (2, 0, 0),
/// as one surface. With `shared`, the corner where they touch is one node, else two.
std::unique_ptr<compmesh> hourglass(pdedat& run, bool shared) {
    auto surface = octahedron(run);
    const auto other = octahedron(run);
    lvector node_of(other->node_count());
    for (int node = 1; node <= other->node_count(); ++node) {
        if (shared && node == 2) {
            node_of[node] = 1;
            continue;
        }
        node_of[node] = surface->new_node(other->POS[node] + point3{3, 0, 0});
        surface->set_node_kind(node_of[node], node_kind::face, 1);
        surface->SCALE[node_of[node]] = other->SCALE[node];
    }
    for (int cell = 1; cell <= other->cell_count(); ++cell)
        surface->new_cell({node_of[other->NODIX(cell, 1)], node_of[other->NODIX(cell, 2)],
                           node_of[other->NODIX(cell, 3)]},
                          1);
    return surface;
}

/// Empty when the target's cells are positive, meet face to face, fill `volume` and hold every
/// node that `surface` maps.
std::string filled_fault(const compmesh& target, const compmesh& surface, double volume) {
    cell_tally tally;
    const std::string fault = tally_cells(target, tally, [](int cell, double v) {
        return v <= 0 ? strformat("cell %d has volume %g", cell, v) : std::string{};
    });
    if (!fault.empty()) return fault;
    if (std::abs(tally.volume - volume) > 1e-12) return strformat("volume %g", tally.volume);
    for (const auto& [nodes, count] : tally.faces)
        if (count > 2)
            return strformat("face of %d, %d, %d in %d cells", nodes[0], nodes[1], nodes[2], count);
    for (int node = 1; node <= surface.node_count(); ++node)
        if (!tally.used[surface.solid_nodes[node]])
            return strformat("surface node %d lost its target", node);
    return "";
}

TEST(SolidFront, TwoSheetsTouchingAtOnePointAreFilledApart) {
    // Where the two corners are two nodes, each sheet's cells keep their own: the bricks beyond
    // each sheet hold it. Where they are one node, its two fans are filled apart as well.
    for (const bool shared : {false, true})
        for (const int limit : {1, 0}) {
            SCOPED_TRACE(strformat("shared %d, node limit %d", shared, limit));
            script_run job{script_of(solid_cases[0], "ngrid=2 order=1")};
            pdedat& run = job.run_until(run_state::analyze);
            if (limit) run.settings.nodelimit = limit;
            const auto surface = hourglass(run, shared);
            compmesh target{&run, basis_id::tet4, true, false};
            target.coord_dimension = 3;
            const auto [goes_on, left_open] = grow_face(run, target, *surface, 1, 7);
            ASSERT_TRUE(goes_on);
            EXPECT_FALSE(left_open);
            EXPECT_THAT(job.ui.messages, testing::IsEmpty());
            EXPECT_EQ(filled_fault(target, *surface, 2 * 3 * 2.5 * 1.5 / 6), "");
        }
}

}  // namespace
