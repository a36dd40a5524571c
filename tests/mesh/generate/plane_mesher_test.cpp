// Line and triangle meshes, generated from scripts.
#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "baselib/runtime/errors.h"
#include "baselib/text/bstring.h"
#include "mesh/core/compmesh.h"
#include "mesh/generate/size_field.h"
#include "support/mesh_validity.h"
#include "support/script_run.h"

namespace {

using std::numbers::pi;
using testing::HasSubstr;
using testing::IsEmpty;

std::string plane_script(const std::string& select, const std::string& boundaries) {
    return "select " + select + "\nvariables u\nequations u: div(grad(u)) = 0\nboundaries\n" +
           boundaries + "\nend\n";
}

compmesh& mesh_of(script_run& job) {
    job.run_until(run_state::analyze);
    EXPECT_EQ(job.state(), run_state::analyze);
    EXPECT_THAT(job.ui.messages, IsEmpty());
    return *job.root().mesh;
}

/// Scales and turns every "<x,y>" of a path.
std::string placed(const std::string& path, double scale, double angle) {
    std::string text;
    for (std::size_t i = 0; i < path.size(); ++i) {
        double x = 0, y = 0;
        if (std::sscanf(&path[i], "<%lf,%lf>", &x, &y) != 2) {
            text += path[i];
            continue;
        }
        text += strformat("%.17g,%.17g", scale * (x * std::cos(angle) - y * std::sin(angle)),
                          scale * (x * std::sin(angle) + y * std::cos(angle)));
        i = path.find('>', i);
    }
    return text;
}

const std::string square = "region 1 start(<0,0>) line to (<1,0>) to (<1,1>) to (<0,1>) to close\n";
const std::string annulus =
    "region 1 start(<2,0>) arc(center=<0,0>) angle=360 start(<1,0>) arc(center=<0,0>) angle=360\n";

std::string sieve() {
    std::string text = square;
    for (const double x : {0.1, 0.4, 0.7})
        for (const double y : {0.1, 0.4, 0.7})
            text += strformat("start(<%g,%g>) line to (<%g,%g>) to (<%g,%g>) to close\n", x, y,
                              x + 0.2, y, x, y + 0.2);
    return text;
}

struct plane_case {
    const char* name;
    std::string path;
    std::vector<double> areas;  ///< By region.
    double least_angle;
    double tolerance = 1e-10;
};

void PrintTo(const plane_case& shape, std::ostream* out) { *out << shape.name; }

const plane_case plane_cases[] = {
    {"l_shape",
     "region 1 start(<0,0>) line to (<2,0>) to (<2,1>) to (<1,1>) to (<1,2>) to (<0,2>) to close",
     {3},
     15},
    {"annulus", annulus, {3 * pi}, 15, 1e-3},
    {"slot",
     "region 1 start(<0,0>) line to (<1,0>) to (<1,1>) to (<0.51,1>) to (<0.51,0.2>) to "
     "(<0.5,0.2>) to (<0.5,1>) to (<0,1>) to close",
     {0.992},
     10},
    {"wedge", "region 1 start(<0,0>) line to (<1,0>) to (<1,0.05>) to close", {0.025}, 2},
    {"dart", "region 1 start(<0,0>) line to (<1,0.4>) to (<2,0>) to (<1,0.7>) to close", {0.3}, 3},
    {"sliver_between_arc_and_chord",
     square + "region 2 start(<0.48,0.5>) line to (<0.52,0.5>) arc(center=<0.5,0.4>) to close",
     {1 - 5.29138e-5, 5.29138e-5},
     3,
     1e-3},
    {"sieve", sieve(), {0.82}, 10},
    {"touching_regions",
     square + "region 2 start(<0.5,0>) line to (<0.8,0.5>) to (<0.5,0.8>) to (<0.2,0.5>) to close",
     {0.76, 0.24},
     10},
    {"circles_touching_a_circle_and_a_side",
     square + "region 2 start(<0.7,0.3>) arc(center=<0.4,0.3>) angle=360\n"
              "region 3 start(<0.9,0.7>) arc(center=<0.7,0.7>) angle=360",
     {1 - 0.13 * pi, 0.09 * pi, 0.04 * pi},
     0,
     2e-2},
    {"feature_line",
     square + "feature start(<0.3,0.4>) line to (<0.5,0.5>) to (<0.7,0.45>)",
     {1},
     10},
    {"fixed_point", square + "fixed point (<0.5,0.5>) fixed point (<0.13,0.77>)", {1}, 10},
};

class PlaneMesher : public testing::TestWithParam<plane_case> {};

TEST_P(PlaneMesher, CellsTileEveryRegionAtAnySizeAndAttitude) {
    const plane_case& shape = GetParam();
    for (const int ngrid : {1, 4, 15, 37})
        for (const auto& [scale, angle] : {std::pair{1.0, 0.0}, {1e-6, 0.4}, {3e4, 2.5}}) {
            SCOPED_TRACE(strformat("ngrid %d, scale %g", ngrid, scale));
            script_run job{
                plane_script(strformat("ngrid=%d", ngrid), placed(shape.path, scale, angle))};
            compmesh& mesh = mesh_of(job);
            ASSERT_EQ(mesh_fault(mesh), "");
            for (int region = 1; const double area : shape.areas)
                EXPECT_NEAR(mesh_measure(mesh, region++) / (scale * scale), area,
                            shape.tolerance * area);
            const angle_summary angles = smallest_angles(mesh);
            EXPECT_GT(angles.smallest, shape.least_angle);
            if (mesh.cell_count() > 400) {
                EXPECT_GT(angles.mean, 42);
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Shapes, PlaneMesher, testing::ValuesIn(plane_cases),
                         [](const auto& instance) { return instance.param.name; });

TEST(PlaneMesh, EveryOrderAndSmoothingMethodKeepsItValid) {
    for (const char* select :
         {"order=1", "order=3", "relax=off", "relax2=0", "relax2=1", "relax2=2", "relax2=3",
          "reverseregions=on"}) {
        SCOPED_TRACE(select);
        script_run job{plane_script(select, placed(sieve(), 1, 0))};
        EXPECT_EQ(mesh_fault(mesh_of(job)), "");
        EXPECT_NEAR(mesh_measure(mesh_of(job)), 0.82, 1e-10);
    }
}

TEST(PlaneMesh, DebugGridListsTheMeshAfterEachStage) {
    for (const char* debug : {"", "debug(grid)"}) {
        SCOPED_TRACE(debug);
        script_run job{plane_script(strformat("ngrid=4 order=2 %s", debug), placed(square, 1, 0))};
        const compmesh& mesh = mesh_of(job);
        const std::string listing = job.debug_output();
        const auto at = [&](const char* stage) { return listing.find(stage); };
        if (*debug == 0) {
            EXPECT_EQ(at("GRID REPORT"), std::string::npos);
            continue;
        }
        EXPECT_LT(at(" RELAXED  GRID REPORT"), at(" MIDSIDES  GRID REPORT"));
        EXPECT_LT(at(" MIDSIDES  GRID REPORT"), at(" FINAL  GRID REPORT"));
        EXPECT_NE(listing.find(strformat("%d NODES   %d CELLS", mesh.node_count(),
                                         mesh.cell_count()),
                               at(" FINAL  GRID REPORT")),
                  std::string::npos);
    }
}

TEST(PlaneMesh, CurvedSidesRaiseTheOrderOfTheAreaError) {
    for (const auto& [curvegrid, order] : {std::pair{"on", 4}, {"off", 2}}) {
        const auto error = [&, curvegrid = curvegrid](int ngrid) {
            script_run job{plane_script(strformat("ngrid=%d curvegrid=%s", ngrid, curvegrid),
                                        "region 1 start(1,0) arc(center=0,0) angle=360")};
            return std::abs(mesh_measure(mesh_of(job)) - pi);
        };
        EXPECT_NEAR(std::log2(error(10) / error(20)), order, 0.5) << curvegrid;
    }
}

TEST(PlaneMesh, SideNodesStayOnACoarseArcWhereTheyWouldFoldTheirCell) {
    // A few sides on a small hole: on each of these meshes a cell there, whose far vertex lies
    // beyond an end of its side on the arc, folds with that side bent. Its inner sides bend
    // instead of the arc's side node leaving the arc.
    const struct {
        double radius;
        const char* ngrid;
        int order;
    } cases[] = {{0.05, "", 2}, {0.05, "ngrid=6", 2}, {0.05, "ngrid=14", 2}, {0.05, "", 3},
                 {0.05, "ngrid=8", 3}, {0.05, "ngrid=12", 3},
                 // The first search leaves this cell folded; the finer one unfolds it.
                 {0.05, "ngrid=6", 3},
                 // Here no placing of the folded cell's inner nodes unfolds it: the cell is split,
                 // as refinement would split it, and its halves follow the arc.
                 {0.04, "", 3}, {0.04, "ngrid=12", 3}, {0.02, "ngrid=12", 3},
                 // A cubic side on the arc is split: its new vertex goes onto the arc too.
                 {0.025, "", 3},
                 // Untangling moves only inner nodes here, which must not be taken for a change
                 // of the domain's measure.
                 {0.12, "ngrid=4", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(strformat("radius %g %s order %d", c.radius, c.ngrid, c.order));
        const double r = c.radius;
        script_run job{plane_script(
            strformat("gridarc=90 order=%d %s", c.order, c.ngrid),
            strformat("region 1 start(0,0) line to (1,0) to (1,1) to (0,1) to close "
                      "start(%.17g,0.5) arc(center=0.5,0.5) angle=360",
                      0.5 + r))};
        compmesh& mesh = mesh_of(job);
        ASSERT_EQ(mesh_fault(mesh), "");
        int on_hole = 0;
        for (int node = 1; node <= mesh.node_count(); ++node) {
            const double from_centre = distance(mesh.POS[node], {0.5, 0.5, 0});
            if (mesh.node_interior(node) || from_centre > 2 * r) continue;
            ++on_hole;
            EXPECT_NEAR(from_centre, r, 1e-12) << node;
        }
        if (c.order != 2) continue;
        // Parabolas through the ends and the middle of each of the arc's equal pieces.
        const double angle = 2 * pi * c.order / on_hole;
        const double chord = 2 * r * std::sin(angle / 2), sag = r * (1 - std::cos(angle / 2));
        const double missed = r * r / 2 * (angle - std::sin(angle)) - 2 * chord * sag / 3;
        EXPECT_NEAR(mesh_measure(mesh), 1 - pi * r * r + on_hole / c.order * missed, 1e-10);
    }
}

TEST(PlaneMesh, CurveallCurvesEveryCellAndOtherwiseOnlyThoseAtCurves) {
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all);
        script_run job{plane_script(std::string("ngrid=12 order=2 curveall=") + (all ? "on" : "off"),
                                    placed(annulus, 1, 0))};
        compmesh& mesh = mesh_of(job);
        ASSERT_EQ(mesh_fault(mesh), "");
        int curved = 0;
        for (int cell = 1; cell <= mesh.cell_count(); ++cell) {
            const bool on_curve = std::ranges::any_of(
                std::array{1, 2, 3}, [&](int side) { return mesh.BDID(cell, side) != 0; });
            const bool near_curve = std::ranges::any_of(mesh.NODIX.row(cell), [&](int node) {
                return node != 0 && !mesh.node_interior(node);
            });
            curved += mesh.XBASIS[cell] == mesh.basis;
            if (all || on_curve) {
                EXPECT_EQ(mesh.XBASIS[cell], mesh.basis) << cell;
            }
            if (!all && !near_curve) {
                EXPECT_EQ(mesh.XBASIS[cell], mesh.linear_basis) << cell;
            }
        }
        EXPECT_EQ(curved == mesh.cell_count(), all);
        EXPECT_NEAR(mesh_measure(mesh), 3 * pi, 1e-4);
    }
}

TEST(PlaneMesh, SizesFollowASpacingExpression) {
    script_run job{plane_script("ngrid=4",
                                "region 1 mesh_spacing = 0.002 + 0.2*sqrt((x-0.4)^2+(y-0.6)^2)\n"
                                "start(0,0) line to (1,0) to (1,1) to (0,1) to close")};
    compmesh& mesh = mesh_of(job);
    ASSERT_EQ(mesh_fault(mesh), "");
    for (int cell = 1; cell <= mesh.cell_count(); ++cell) {
        const double wanted = 0.002 + 0.2 * distance(mesh.vertex_mean(cell), {0.4, 0.6, 0});
        EXPECT_NEAR(std::log2(std::sqrt(mesh.cell_area(cell) / 0.433) / wanted), 0, 1.3);
    }
}

TEST(PlaneMesh, PeriodicEdgesPairTheirNodesAndCells) {
    const struct {
        const char* path;
        point3 (*map)(point3);
    } cases[] = {
        {"region 1 start(0,0) line to (1,0) periodic(x-1,y) line to (1,1) nobc(u) line to (0,1) to "
         "close",
         [](point3 p) {
             return point3{p.x - 1, p.y, 0};
         }},
        {"region 1 start(1,0) periodic(-y,x) line to (2,0) nobc(u) arc(center=0,0) to (0,2) line "
         "to "
         "(0,1) arc(center=0,0) to close",
         [](point3 p) {
             return point3{-p.y, p.x, 0};
         }},
        {"region 1 start(0,0) line to (1,0) periodic(x-1,1-y) line to (1,1) nobc(u) line to (0,1) "
         "to "
         "close",
         [](point3 p) {
             return point3{p.x - 1, 1 - p.y, 0};
         }},
    };
    for (const auto& [path, map] : cases) {
        SCOPED_TRACE(path);
        script_run job{plane_script("ngrid=9", path)};
        compmesh& mesh = mesh_of(job);
        ASSERT_EQ(mesh_fault(mesh), "");
        int paired = 0, linked = 0;
        for (int node = 1; node <= mesh.node_count(); ++node)
            if (const int image = mesh.image_of(node)) {
                paired += distance(map(mesh.POS[node]), mesh.POS[image]) < 1e-9;
                EXPECT_EQ(mesh.image_of(image), node);
            }
        for (int cell = 1; cell <= mesh.cell_count(); ++cell)
            for (int side = 1; side <= 3; ++side)
                if (const int partner = -mesh.NABOR(cell, side); partner > 0) {
                    ++linked;
                    EXPECT_NE(mesh.find_node(partner, mesh.image_of(mesh.NODIX(cell, 3 + side))),
                              0);
                }
        EXPECT_GT(linked, 4);
        EXPECT_EQ(paired, linked + 1);  // 2n + 1 nodes on each of two edges of n sides
    }
}

TEST(PlaneMesh, PeriodicJointsThatPairWithinTheFuzzAreAccepted) {
    script_run job{
        plane_script("ngrid=4",
                     "region 1 start(0,0) line to (1,0) periodic(x-1,y) line to (1,1.0000005) "
                     "nobc(u) line to (0.002,1) to (0,1) to close")};
    EXPECT_EQ(mesh_fault(mesh_of(job)), "");
}

TEST(PlaneMesh, ContactNodesAreDoubled) {
    script_run job{plane_script("ngrid=8", placed(square, 1, 0) +
                                               "region 2 start(0.5,0) line to (1,0) to (1,1) to "
                                               "(0.5,1) contact(u)=jump(u) line to close")};
    compmesh& mesh = mesh_of(job);
    ASSERT_EQ(mesh_fault(mesh), "");
    for (int node = 1; node <= mesh.node_count(); ++node) {
        EXPECT_EQ(mesh.image_of(node) != 0, mesh.POS[node].x == 0.5 && !mesh.node_interior(node));
        for (const int cell : mesh.nodecells[node])
            EXPECT_EQ(mesh.CELLREG[cell], mesh.CELLREG[mesh.nodecells[node].front()]);
    }
}

TEST(PlaneMesh, WhatCannotBeMeshedIsRefused) {
    const std::pair<std::string, const char*> cases[] = {
        {square + "fixed point (2,2)", "Outside Domain"},
        {square + "exclude start(3,0) arc(center=0,0) angle=360", "enclose no Region"},
        {square + "region 2 start(0.2,0.2) line to (0.8,0.2) to (0.8,0.8) to (0.2,0.8)",
         "Region 2 Boundary is not closed\nat (0.2,0.2)"},
        {square + "region 2 start(0.5,0.3) spline to (0.98,0.3) to (0.98,0.7) to (0.5,0.7) line to "
                  "close",
         "A Spline crosses another Boundary\nat (1,0.33"},
        {square +
             "region 2 start(0.5,0.5) contact(u)=jump(u) line to (0.5,0) nobc(u) line to (1,0) "
             "to (1,0.5) contact(u)=jump(u) line to close\n"
             "region 3 start(0.5,0.5) contact(u)=jump(u) line to (1,0.5) nobc(u) line to (1,1) "
             "to (0.5,1) contact(u)=jump(u) line to close",
         "3-way CONTACT boundaries are not supported."},
        {square + "region 2 start(0,0) line to (1,0) to (1,0.5) nobc(u) line to (0.5,0.5) "
                  "contact(u)=jump(u) line to (0,0.5) nobc(u) line to close",
         "Discontinuous CONTACT boundaries are not supported"},
        {square + "region 2 start(0.5,0) line to (1,0) to (1,0.5) to (0.5,0.5) contact(u)=jump(u) "
                  "line to close start(0,0.5) nobc(u) line to (0.5,0.5) contact(u)=jump(u) line to "
                  "(0.5,1) nobc(u) line to (0,1) to close",
         "Unresolvable CONTACT boundary"},
        {"region 1 mesh_spacing = (x-0.5)^2 + (y-0.5)^2 - 0.1\n" + square.substr(9),
         "Mesh Control Size is too small!"},
    };
    for (const auto& [path, message] : cases)
        EXPECT_THAT(script_run{plane_script("ngrid=8", placed(path, 1, 0))}.failure(),
                    HasSubstr(message));
}

TEST(PlaneMesh, AFrontLeftOpenSaysWhereAndWhatMayCloseIt) {
    // A heptagon whose first corner lies 1e-5 beside the joint at which a circle starts, which
    // leaves a sliver between them far narrower than the cells at the default size; and a hole
    // that nearly coincides with a circle, crossing it at 0.2 degrees and leaving crescents 3.5e-4
    // and 1.3e-3 wide. Once meshed, the mesh must be whole; until then the user is told where.
    std::string heptagon = "region 3 start";
    for (int k = 0; k < 7; ++k) {
        const double angle = 2 * std::numbers::pi * k / 7;
        heptagon += strformat("%s(%.17g,%.17g)", k == 0 ? "" : " to ", 0.30001 * std::cos(angle),
                              0.30001 * std::sin(angle));
        if (k == 0) heptagon += " line";
    }
    const std::string box = "region 1 start(-1,-1) line to (1,-1) to (1,1) to (-1,1) to close\n";
    const std::string cases[] = {
        box + "region 2 start(0.3,0) arc(center=0,0) angle=360\n" + heptagon + " to close",
        box + "region 2 start(0.219103,0) arc(center=0,0) angle=360\n"
              "exclude start(0.218862,0.000407) arc(center=-0.000716,0.000407) angle=360"};
    for (const std::string& boundaries : cases) {
        SCOPED_TRACE(boundaries);
        script_run job{plane_script("", boundaries)};
        if (job.failure().empty()) {
            EXPECT_EQ(mesh_fault(*job.root().mesh), "");
            continue;
        }
        EXPECT_THAT(job.ui.messages,
                    testing::Contains(AllOf(HasSubstr("Mesh Construction Has Failed"),
                                            HasSubstr("The front is still open near ("),
                                            HasSubstr("a larger NGRID, or a MESH_SPACING there"))));
    }
}

TEST(PlaneMesh, ACubicArcSideSplitBesideAnInnerVertexJustPastTheArcMovesThatVertex) {
    // Holes a quarter of a circle a side. A cubic cell on the arc folds where its inner vertex
    // lies just outside the arc, between the ends of its side; the side is split, and its new
    // vertex, put on the arc, lies beyond the line from the side's end to that vertex, so the
    // half there turned over and the mesh was refused as too coarse. The inner vertex now moves
    // towards the middle of its neighbours, and the wall keeps its nodes on the arc; the measure
    // is then no worse than that of whole quarter-circle sides (their side nodes where the thirds
    // of the chord fall onto the arc miss 1.30% of the disc).
    struct hole {
        double x, y, r;
    };
    const struct {
        const char* select;
        std::vector<hole> holes;
    } cases[] = {{"gridarc=120 ngrid=8", {{0.8637, 0.8718, 0.0665}}},
                 {"gridarc=90 ngrid=3", {{0.317, 0.3642, 0.1982}}},
                 {"gridarc=170 ngrid=4", {{0.5422, 0.2204, 0.1423}}},
                 {"gridarc=120 ngrid=10", {{0.3865, 0.3098, 0.0814}, {0.5806, 0.1155, 0.08}}}};
    for (const auto& [select, holes] : cases) {
        std::string path = "region 1 start(0,0) line to (1,0) to (1,1) to (0,1) to close";
        double cut = 0;
        for (const auto& [x, y, r] : holes) {
            path +=
                strformat(" start(%.17g,%.17g) arc(center=%.17g,%.17g) angle=360", x + r, y, x, y);
            cut += pi * r * r;
        }
        SCOPED_TRACE(path);
        script_run job{plane_script(strformat("%s order=3", select), path)};
        compmesh& mesh = mesh_of(job);
        ASSERT_EQ(mesh_fault(mesh), "");
        int on_holes = 0;
        for (int node = 1; node <= mesh.node_count(); ++node)
            for (const auto& [x, y, r] : holes) {
                const double from_centre = distance(mesh.POS[node], {x, y, 0});
                if (mesh.node_interior(node) || from_centre > 1.1 * r) continue;
                ++on_holes;
                EXPECT_NEAR(from_centre, r, 1e-12) << node;
            }
        EXPECT_GT(on_holes, 0);
        EXPECT_LT(std::abs(mesh_measure(mesh) - (1 - cut)), 0.0131 * cut);
    }
}

TEST(PlaneMesh, CurvedCellsSplitInACrescentAreNotTurnedOver) {
    // Two circles a thousandth apart cross at a fraction of a degree, leaving crescents thinner
    // than the cells. Quadratic cells there fold, and are split to follow the curves better; the
    // new vertex of a side on one circle, put on it, can lie beyond the other circle and turn its
    // cell over. Such a mesh was once kept, and the run ended with an internal error.
    const std::string box = "region 1 start(-1,-1) line to (1,-1) to (1,1) to (-1,1) to close\n";
    const std::string cases[] = {
        "region 3 start(0.28211645678346431,0) arc(center=0,0) angle=360\n"
        "region 2 start(0.28368711800147417,0.00028368511094453317) "
        "arc(center=0.0010664012028312124,0.00028368511094453317) angle=360",
        "region 3 start(0.34469828235331829,0) arc(center=0,0) angle=360\n"
        "region 2 start(0.34575774678845783,0.00011340270629800229) "
        "arc(center=0.00094991501860690428,0.00011340270629800229) angle=360"};
    for (const std::string& circles : cases) {
        SCOPED_TRACE(circles);
        script_run job{plane_script("order=2", box + circles)};
        if (job.failure().empty()) {
            EXPECT_EQ(mesh_fault(*job.root().mesh), "");
            continue;
        }
        EXPECT_THAT(job.ui.messages,
                    testing::Contains(HasSubstr("Curved Cells Cannot Follow the Boundary")));
        EXPECT_THAT(job.ui.messages, testing::Not(testing::Contains(HasSubstr("Is Inverted"))));
    }
}

TEST(PlaneMesh, AtTheTipOfALensTwoInnerVerticesPastTheSplitArcMoveTogether) {
    // Circles of radii 0.2434 and 0.2209 about centres 0.0227 apart cross at 0.75 degrees. Beside
    // the tip of the crescent between them a chord of the smaller circle sags deeper than the
    // crescent is wide, and two inner vertices lie between that chord and its arc: splitting the
    // side puts its new vertex on the arc beyond both, and no single one of them can move so that
    // every cell round it is the right way round. The mesh was refused at every size and order
    // above one; the vertices now move in turn until no cell is turned.
    const double big = 0.2433509726659395, small = 0.22089832591591405;
    const double ax = 0.031499301921576267, ay = 0.0089758545160293635;
    const double bx = 0.037125401571393019, by = 0.030920469108968979;
    const double apart = std::hypot(bx - ax, by - ay);
    const double overlap =
        big * big * std::acos((apart * apart + big * big - small * small) / (2 * apart * big)) +
        small * small *
            std::acos((apart * apart + small * small - big * big) / (2 * apart * small)) -
        0.5 * std::sqrt((-apart + big + small) * (apart + big - small) * (apart - big + small) *
                        (apart + big + small));
    const std::string path = strformat(
        "region 1 start(-1,-1) value(u)=exact line to (1,-1) to (1,1) to (-1,1) to close\n"
        "region 2 start(%.17g,%.17g) value(u)=exact arc(center=%.17g,%.17g) angle=360\n"
        "region 3 start(%.17g,%.17g) value(u)=exact arc(center=%.17g,%.17g) angle=360",
        ax + big, ay, ax, ay, bx + small, by, bx, by);
    for (const int order : {2, 3})
        for (const int ngrid : {5, 9, 13}) {
            SCOPED_TRACE(testing::Message() << "order " << order << " ngrid " << ngrid);
            script_run job{
                strformat("select ngrid=%d order=%d\nvariables u\ndefinitions exact = "
                          "1 + 2*x - 3*y misfit = sqrt(integral((u - exact)^2))\n"
                          "equations u: div(grad(u)) = 0\nboundaries\n%s\nend\n",
                          ngrid, order, path.c_str())};
            compmesh& mesh = mesh_of(job);
            ASSERT_EQ(mesh_fault(mesh), "");
            const double crescent = pi * big * big - overlap, disc = pi * small * small;
            EXPECT_NEAR(mesh_measure(mesh, 2), crescent, 1e-4 * crescent);
            EXPECT_NEAR(mesh_measure(mesh, 3), disc, 1e-4 * disc);
            EXPECT_NEAR(mesh_measure(mesh), 4, 1e-9);
            job.run();
            EXPECT_LT(job.value("misfit"), 1e-6);
        }
}

TEST(PlaneMesh, ARegionWithABrokenBoundaryIsLeftOutOnlyWhenTheUserGoesOn) {
    // The outline of region 1 is closed only by the edges of region 2.
    const std::string outline =
        "region 1 start(0,1) line to (0,0) to (1,0) to (1,1)\n"
        "region 2 start(0,0) line to (0,1) to (-1,1) to (-1,-1) to (2,-1) to (2,1) to (1,1) to "
        "(1,0) to close";
    script_run going_on{plane_script("ngrid=8", outline)};
    going_on.ui.reply = answer::yes;
    going_on.run_until(run_state::analyze);
    ASSERT_EQ(going_on.state(), run_state::analyze);
    compmesh& mesh = *going_on.root().mesh;
    EXPECT_EQ(mesh_fault(mesh), "");
    EXPECT_NEAR(mesh_measure(mesh, 1), 0, 1e-12);
    EXPECT_NEAR(mesh_measure(mesh, 2), 5, 1e-12);
    EXPECT_THAT(going_on.ui.messages,
                testing::ElementsAre(HasSubstr("Region 1 Boundary is broken")));
    EXPECT_EQ(going_on.failure(), "");

    script_run editing{plane_script("ngrid=8", outline)};
    EXPECT_THROW(editing.run(), stopcode);
}

TEST(SizeField, AgreesWithAScanAndNamesTheFirstOfTiedSources) {
    // A lattice, listed out of order, is equally near to four of its points from each cell centre.
    std::mt19937 engine{5};
    std::uniform_real_distribution<double> unit{0, 1};
    std::vector<size_field::source> sources;
    for (int k = 0; k < 100; ++k) sources.push_back({{double(k * 37 % 10), double(k / 10), 0}, 0});
    for (const double growth : {1.0, 0.3}) {
        if (growth != 1) {
            for (size_field::source& s : sources) s.size = unit(engine);
        }
        const size_field field{sources, growth};
        for (int trial = 0; trial < 300; ++trial) {
            const point3 p = trial < 81
                                 ? point3{trial % 9 + 0.5, trial / 9 + 0.5, 0.3}
                                 : point3{10 * unit(engine), 10 * unit(engine), unit(engine)};
            int first = 0;
            double least = 1e300;
            for (int k = 0; k < std::ssize(sources); ++k) {
                const double value =
                    std::sqrt(norm2(p - sources[k].point)) * growth + sources[k].size;
                if (value < least) least = value, first = k;
            }
            EXPECT_EQ(field.at(p, 1e150), least);
            EXPECT_EQ(field.lowest_source(p), first) << p.x << ", " << p.y;
        }
    }
}

TEST(LineMesh, PathsMayRunEitherWayAndBeExcluded) {
    script_run job{
        "coordinates cartesian1 variables u equations u: dxx(u) = 0 boundaries\n"
        "region 1 start(0) line to (4) region 2 start(2) line to (1)\n"
        "exclude start(3) line to (5) end"};
    EXPECT_NEAR(mesh_measure(mesh_of(job), 1), 2, 1e-12);
    EXPECT_NEAR(mesh_measure(mesh_of(job), 2), 1, 1e-12);
}

TEST(LineMesh, CellsFollowTheSpacingWithEvenInnerNodes) {
    for (const int order : {1, 2, 3}) {
        script_run job{
            strformat("coordinates cartesian1 select ngrid=10 order=%d variables u\n"
                      "equations u: dxx(u) = 0 boundaries region 1 start(0) line to (1)\n"
                      "region 2 mesh_spacing = 0.02*x start(1) line to (3) end",
                      order)};
        compmesh& mesh = mesh_of(job);
        EXPECT_NEAR(mesh_measure(mesh, 1), 1, 1e-12);
        EXPECT_NEAR(mesh_measure(mesh, 2), 2, 1e-12);
        for (int cell = 1; cell <= mesh.cell_count(); ++cell) {
            const double from = mesh.cell_point(cell, 1).x, to = mesh.cell_point(cell, 2).x;
            if (mesh.CELLREG[cell] == 2) {
                EXPECT_NEAR((to - from) / (0.01 * (from + to)), 1, 0.1);
            }
            for (int k = 1; k < order; ++k)
                EXPECT_NEAR(mesh.cell_point(cell, 2 + k).x, from + k * (to - from) / order, 1e-12);
        }
    }
}

}  // namespace
