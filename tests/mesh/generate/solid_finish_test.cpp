// The steps that finish a generated tetrahedron mesh: edge and face nodes, boundary faces and cell
// shapes, and the twin nodes of CONTACT boundaries.
#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "baselib/runtime/errors.h"
#include "baselib/text/bstring.h"
#include "domain/plane/domain.h"
#include "mesh/core/basisfun.h"
#include "mesh/core/compmesh.h"
#include "mesh/core/coremesh3.h"
#include "mesh/generate/boundary_faces.h"
#include "mesh/generate/contact_groups.h"
#include "mesh/generate/midsides3.h"
#include "support/mesh_validity.h"
#include "support/recording_ui.h"
#include "support/script_run.h"

namespace {

using std::numbers::pi;

const char* const cylinder = "region 1 start(1,0) arc(center=0,0) angle=360";
const std::string right_half =
    "region 1 start(0,0) line to (1,0) to (1,1) to (0,1) to close "
    "region 2 start(0.5,0) line to (1,0) to (1,1) to (0.5,1) ";
const std::string two_boxes = right_half + "to close";
const std::string square = "region 1 start(0,0) line to (1,0) to (1,1) to (0,1) to close";

std::string script(const std::string& select, const std::string& boundaries,
                   const char* surfaces = "0, 1") {
    return strformat(
        "coordinates cartesian3 select ngrid=3 regrid=off %s\nvariables u equations u: "
        "div(grad(u)) = 0\nextrusion z = %s\nboundaries %s\nend\n",
        select.c_str(), surfaces, boundaries.c_str());
}

/// Where node `k` of a cell would be if the cell were straight.
point3 straight_point(const compmesh& mesh, int cell, int k) {
    point3 p;
    for (int i = 1; i <= 4; ++i)
        p += basisfun::node_coords(mesh.basis, k)[i] * mesh.cell_point(cell, i);
    return p;
}

double angle_of(point3 p) { return std::atan2(p.y, p.x); }

TEST(Midsides, SharedNodesSitAtTheirStraightPlacesWhenTheBoundaryIsNotFollowed) {
    for (const int order : {2, 3}) {
        SCOPED_TRACE(order);
        script_run job{script(strformat("order=%d curvegrid=off", order), cylinder)};
        const compmesh& mesh = *job.run_until(run_state::analyze).mesh;
        ASSERT_EQ(mesh.basis, order == 2 ? basis_id::tet10 : basis_id::tet20);
        for (int cell = 1; cell <= mesh.cell_count(); ++cell)
            for (int k = 1; k <= mesh.nodes_per_cell && mesh.cell_active(cell); ++k) {
                ASSERT_TRUE(mesh.nodecells[mesh.NODIX(cell, k)].contains(cell));
                EXPECT_LT(distance(mesh.POS[mesh.NODIX(cell, k)], straight_point(mesh, cell, k)),
                          1e-12);
            }
        // Every edge and face has its own nodes, which all of its cells share.
        std::vector<std::pair<double, int>> places;
        for (int node = 1; node <= mesh.node_count(); ++node) {
            const point3 p = mesh.POS[node];
            places.emplace_back(p.x + 3.1 * p.y + 7.3 * p.z, node);
        }
        std::ranges::sort(places);
        for (std::size_t i = 1; i < places.size(); ++i)
            EXPECT_GT(distance(mesh.POS[places[i].second], mesh.POS[places[i - 1].second]), 1e-9);
    }
}

TEST(Midsides, BoundaryNodesGoOntoTheCurveAndSpaceItsArcEvenly) {
    for (const int order : {2, 3}) {
        SCOPED_TRACE(order);
        script_run job{script(strformat("order=%d ngrid=6", order), cylinder)};
        const compmesh& mesh = *job.run_until(run_state::analyze).mesh;
        int on_rims = 0, on_wall = 0;
        for (int cell = 1; cell <= mesh.cell_count(); ++cell)
            for (int slot = 1; slot <= 6 * (order - 1) && mesh.cell_active(cell); ++slot) {
                // The node next to the first vertex of edge `slot`, or for a cubic cell from slot 7
                // on, the node next to its second vertex.
                const int edge = (slot - 1) % 6 + 1;
                const double share = slot <= 6 ? 1.0 / order : 2.0 / 3;
                const position_list& ends = numbering::tet_edge(edge);
                const int a = mesh.NODIX(cell, ends[1]), b = mesh.NODIX(cell, ends[2]),
                          m = mesh.NODIX(cell, 4 + slot);
                const point3 p = mesh.POS[m], pa = mesh.POS[a], pb = mesh.POS[b];
                if (mesh.node_interior(a) || mesh.node_interior(b)) {
                    EXPECT_TRUE(mesh.node_interior(m));
                    continue;
                }
                if (mesh.node_interior(m)) continue;
                // Only a leg along a boundary face is bent onto the boundary, never a chord.
                lvector cells;
                mesh.common_cells(cells, a, b);
                EXPECT_TRUE(std::ranges::any_of(cells, [&](int other) {
                    for (int side = 1; side <= 4; ++side)
                        if (mesh.BDID(other, side) && mesh.NODIX(other, side) != a &&
                            mesh.NODIX(other, side) != b)
                            return true;
                    return false;
                }));
                const bool wall_ends = std::abs(std::hypot(pa.x, pa.y) - 1) < 1e-9 &&
                                       std::abs(std::hypot(pb.x, pb.y) - 1) < 1e-9;
                if (mesh.NODEKIND[m] == node_kind::edge && wall_ends && pa.z == pb.z) {
                    ++on_rims;
                    EXPECT_NEAR(std::hypot(p.x, p.y), 1, 1e-9);
                    EXPECT_EQ(p.z, pa.z);
                    // Exact at the middle; at the thirds, to the length of the traced polyline.
                    const double turn = std::remainder(angle_of(pb) - angle_of(pa), 2 * pi) * share;
                    EXPECT_NEAR(std::remainder(angle_of(p) - angle_of(pa) - turn, 2 * pi), 0,
                                order == 2 ? 1e-9 : 1e-3 * std::abs(turn));
                } else if (mesh.NODEKIND[m] == node_kind::face && wall_ends &&
                           mesh.domain->facelist[mesh.KINDEX[m]].curved) {
                    ++on_wall;
                    EXPECT_NEAR(std::hypot(p.x, p.y), 1, 1e-7);  // as near as the projection goes
                }
            }
        EXPECT_GT(on_rims, 0);
        EXPECT_GT(on_wall, 0);
    }
}

TEST(Midsides, CubicCellsFollowACurvedBoundaryToAHigherOrderThanQuadraticOnes) {
    const struct {
        const char* name;
        const char* surfaces;
        double volume;
    } shapes[] = {{"cylinder", "0, 1", pi},
                  {"ball", "-sqrt(max(1-x^2-y^2, 0)), sqrt(max(1-x^2-y^2, 0))", 4 * pi / 3}};
    for (const auto& [name, surfaces, volume] : shapes) {
        SCOPED_TRACE(name);
        const auto error = [&](int order, int ngrid) {
            script_run job{
                script(strformat("order=%d ngrid=%d", order, ngrid), cylinder, surfaces)};
            return std::abs(mesh_measure(*job.run_until(run_state::analyze).mesh) - volume);
        };
        const double quadratic = error(2, 4), coarse = error(3, 4), fine = error(3, 8);
        EXPECT_LT(coarse, quadratic);
        // Halving the spacing divides a third-order error by 8, give or take the mesh.
        EXPECT_GT(coarse / fine, 6);
    }
}

TEST(Midsides, OnlyQuadraticAndCubicCellsAreMade) {
    script_run job{script("order=1", cylinder)};
    compmesh& mesh = *job.run_until(run_state::analyze).mesh;
    EXPECT_THAT([&] { compmesh3::midsides3(mesh, basis_id::tet4); },
                testing::ThrowsMessage<std::runtime_error>(testing::HasSubstr("ILLEGAL ORDER")));
}

TEST(CellShapes, OnlyCellsAlongACurvedBoundaryAreCurved) {
    const struct {
        const char* select;
        std::string boundaries;
        int curved;  ///< 0 none, 1 some, 2 all
    } cases[] = {
        {"order=2", cylinder, 1},
        {"order=3", cylinder, 1},
        {"order=2 curveall=on", cylinder, 2},
        {"order=2 curvegrid=off", cylinder, 0},
        {"order=2", two_boxes, 0},
    };
    for (const auto& [select, boundaries, curved] : cases) {
        SCOPED_TRACE(select);
        script_run job{script(select, boundaries)};
        const compmesh& mesh = *job.run_until(run_state::analyze).mesh;
        int count = 0;
        for (int cell = 1; cell <= mesh.cell_count(); ++cell) {
            int on_boundary = 0;
            for (int k = 1; k <= 4; ++k) on_boundary += !mesh.node_interior(mesh.NODIX(cell, k));
            const bool is_curved = mesh.XBASIS[cell] != basis_id::tet4;
            EXPECT_TRUE(!is_curved || mesh.XBASIS[cell] == mesh.basis);
            count += is_curved;
            if (on_boundary < 2 && curved != 2) {
                EXPECT_FALSE(is_curved) << cell;
            }
            if (on_boundary < 3) {
                EXPECT_FALSE(mesh.cell_is(cell, cell_flag::boundary)) << cell;
            }
        }
        EXPECT_EQ(count > 0, curved > 0);
        EXPECT_EQ(count == mesh.cell_count(), curved == 2);
    }
}

TEST(CellShapes, ACellWithASideNodeOffItsStraightPlaceIsCurved) {
    // The lid comes down to the floor along x = 0.5. A leg from the floor there to the lid was
    // judged on the flat floor while its midside node went onto the lid, so a cell drawn straight
    // met its curved neighbour along a bent face, and the box measured 1.0048.
    for (const int ngrid : {2, 3}) {
        SCOPED_TRACE(ngrid);
        script_run job{
            strformat("coordinates cartesian3 select ngrid=%d order=2\n"
                      "variables u equations u: div(grad(u)) = 0\n"
                      "extrusion z = 0, (x-0.5)^2, 1\nboundaries %s\nend\n",
                      ngrid, square.c_str())};
        compmesh& mesh = *job.run_until(run_state::analyze).mesh;
        ASSERT_EQ(job.state(), run_state::analyze);
        int straight_but_bent = 0;
        for (int cell = 1; cell <= mesh.cell_count(); ++cell)
            for (int k = 5; k <= mesh.nodes_per_cell; ++k)
                if (mesh.XBASIS[cell] == basis_id::tet4 &&
                    distance(mesh.cell_point(cell, k), straight_point(mesh, cell, k)) > 1e-9)
                    ++straight_but_bent;
        EXPECT_EQ(straight_but_bent, 0);
        EXPECT_NEAR(mesh_measure(mesh), 1, 1e-9);
    }
}

TEST(BoundaryFaces, AreInferredFromTheNodesAsTheFrontSetThem) {
    // The faces between regions and between layers are found through the regions' face lists. A
    // line edge along a wavy lid is bent, so it makes the cells along it curved.
    for (const auto& [boundaries, surfaces] :
         {std::pair<std::string, const char*>{two_boxes, "0, 0.3, 1"},
          {cylinder, "0, 1"},
          {two_boxes, "0, 1 + 0.2*sin(3*x+y)"}}) {
        SCOPED_TRACE(boundaries);
        script_run job{script("order=2", boundaries, surfaces)};
        compmesh& mesh = *job.run_until(run_state::analyze).mesh;
        const auto ids = mesh.BDID;
        const auto shapes = mesh.XBASIS;
        int faces = 0;
        for (int cell = 1; cell <= mesh.cell_count(); ++cell) {
            compmesh3::infer_bdid3(mesh, cell);
            for (int side = 1; side <= 4; ++side) faces += ids(cell, side) != 0;
        }
        EXPECT_GT(faces, 0);
        EXPECT_TRUE(mesh.BDID == ids);
        EXPECT_TRUE(mesh.XBASIS == shapes);
    }
}

/// Two cells on either side of the triangle of nodes 1 to 3, in the plane z = 0: cell 1 above it
/// in brick 1, cell 2 below it in brick `below`. Face 1 of the domain is that plane, with brick 2
/// below and brick 1 above; faces 2 and 3 are walls of bricks 1 and 2 that meet it, and face 4 is
/// a second face between the two bricks. Bricks list the faces given; nodes 4 and 5 are inner.
struct two_bricks {
    two_bricks(int below, const lvector& faces_of_brick2) {
        const std::array<int, 2> sides[] = {{2, 1}, {1, 0}, {2, 0}, {2, 1}};
        for (const auto& regions : sides)
            solid.facelist[solid.facelist.new_face(face_kind::surface)].regions = regions;
        for (int brick = 1; brick <= 2; ++brick)
            solid.regionlist.new_region(region_kind::includereg, 0, 1);
        solid.regionlist[1].faces = {-1, 2, -4};
        solid.regionlist[2].faces = faces_of_brick2;
        mesh.domain = &solid;
        for (const point3 p : {point3{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.2, 0.2, 1}, {0.2, 0.2, -1}})
            mesh.new_node(p, 1);
        mesh.new_cell3(1, 2, 3, 4, 1);
        mesh.new_cell3(1, 3, 2, 5, below);
        coremesh3::resolve_nabors3(mesh);
    }
    /// Makes nodes 1 to 3 joints on the given faces.
    void joints_on(const lvector& faces) {
        for (int node = 1; node <= 3; ++node) {
            const int joint = solid.jointlist.new_joint(mesh.POS[node]);
            solid.jointlist[joint].faces = faces;
            mesh.set_node_kind(node, node_kind::joint, joint);
        }
    }

    domain solid;
    compmesh mesh{nullptr, basis_id::tet4, true, false};
};

TEST(BoundaryFaces, ACellFaceLiesOnTheOneDomainFaceItsNodesAndBrickAllow) {
    const struct {
        const char* why;
        int below;                ///< the brick of cell 2
        lvector faces_of_brick2;  ///< its face list
        lvector joint_faces;      ///< of nodes 1 to 3 as joints; empty for other kinds
        int face;                 ///< the one that cell 1's face (1, 2, 3) lies on
        bool inner = false;       ///< whether node 3 is an inner node
    } cases[] = {
        // Between two bricks their face lists decide, though every node lies on the wall too.
        {"between bricks", 2, {1, 3}, {1, 2, 3}, 1},
        // Within one brick the nodes' faces that border it are face 1 and the wall.
        {"ambiguous", 1, {1, 3}, {1, 2, 3}, -1},
        {"bricks that share two faces", 2, {1, 3, 4}, {1, 2, 3}, -1},
        {"only another brick's wall", 1, {1, 3}, {3}, 0},
        {"floor and wall", 1, {1, 3}, {}, 1},
        {"an inner node", 1, {1, 3}, {}, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        two_bricks patch{c.below, c.faces_of_brick2};
        compmesh& mesh = patch.mesh;
        if (!c.joint_faces.empty()) {
            patch.joints_on(c.joint_faces);
        } else {
            // Two nodes on an edge between the floor and the wall, one on the floor alone.
            const int edge = patch.solid.edgelist.new_edge(0, 0);
            patch.solid.edgelist[edge].faces = {1, 2};
            mesh.set_node_kind(1, node_kind::edge, edge);
            mesh.set_node_kind(2, node_kind::edge, edge);
            mesh.set_node_kind(3, c.inner ? node_kind::interior : node_kind::face, 1);
        }
        recording_ui ui;
        ui.reply = answer::yes;
        EXPECT_EQ(compmesh3::common_face(mesh, 1, 2, 3, 1), c.face);
        EXPECT_EQ(compmesh3::common_face(mesh, 3, 2, 1, 1), c.face);
        const std::vector<std::string> warned(c.face < 0 ? 2 : 0, "Ambiguous Common_Face (1,2,3)");
        EXPECT_EQ(ui.messages.size(), warned.size());
        if (c.face < 0) {
            EXPECT_EQ(ui.messages[0], warned[0]);
            // An ambiguous face is stored as none; Edit stops the run.
            compmesh3::infer_bdid3(mesh, 1);
            EXPECT_EQ(mesh.BDID(1, 4), 0);
            ui.reply = answer::no;
            EXPECT_THROW(compmesh3::common_face(mesh, 1, 2, 3, 1), stopcode);
        }
    }
}

TEST(BoundaryFaces, ACellWithOneIdOnTwoFacesIsFoundInItsOwnBrick) {
    const struct {
        const char* why;
        std::array<int, 4> ids;  ///< of cell 2, in brick 2
        int in_brick1, in_brick2, anywhere;
    } cases[] = {
        {"each face its own id", {2, 3, 6, 0}, 0, 0, 0},
        // A cap on a crest: two triangles of the lid and one of the wall.
        {"two faces of the lid", {2, 6, 2, 0}, 0, 2, 2},
        {"three faces of the lid", {0, 2, 2, 2}, 0, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        two_bricks patch{2, {1, 3}};
        compmesh& mesh = patch.mesh;
        mesh.BDID(1, 1) = 2;
        for (int side = 1; side <= 4; ++side)
            mesh.BDID(2, side) = static_cast<std::uint16_t>(c.ids[side - 1]);
        EXPECT_EQ(compmesh3::cell_with_an_id_twice(mesh, 1), c.in_brick1);
        EXPECT_EQ(compmesh3::cell_with_an_id_twice(mesh, 2), c.in_brick2);
        EXPECT_EQ(compmesh3::cell_with_an_id_twice(mesh, 0), c.anywhere);
        mesh.delete_cell(2);
        EXPECT_EQ(compmesh3::cell_with_an_id_twice(mesh, 0), 0);
    }
}

TEST(ContactBoundary, ANodeIsSplitOnlyWhereJumpsPartItsBricksCleanly) {
    const struct {
        const char* why;
        bool jump_floor, jump_second;  ///< on faces 1 and 4
        lvector joint_faces;           ///< of nodes 1 to 3; empty for face nodes of face 1
        bool split;                    ///< whether cell 1 takes the twin
    } cases[] = {
        {"face node on a jump face", true, false, {}, true},
        {"face node on a plain face", false, false, {}, false},
        {"joint beside a jump and walls", true, false, {1, 2, 3}, true},
        // The bricks meet across the jump and across a plain face too: no two sides.
        {"joint where the jump is not closed", true, false, {1, 2, 3, 4}, false},
        {"joint between two jumps", true, true, {1, 2, 3, 4}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        two_bricks patch{2, {1, 3, 4}};
        patch.solid.facelist[1].jump = c.jump_floor;
        patch.solid.facelist[4].jump = c.jump_second;
        if (c.joint_faces.empty())
            for (int node = 1; node <= 3; ++node)
                patch.mesh.set_node_kind(node, node_kind::face, 1);
        else
            patch.joints_on(c.joint_faces);
        lvector far_cells;
        compmesh3::group_cells3(patch.mesh, 1, far_cells);
        EXPECT_EQ(far_cells, c.split ? lvector{1} : lvector{});
    }
}

/// Two layers over two regions of the base, bricks A1 = 1, B1 = 2 below and A2 = 3, B2 = 4 above,
/// around a joint on the layer surface where the wall between A and B stands: faces 1 (A1, B1) and
/// 2 (A2, B2) on the wall, 3 (A1, A2) and 4 (B1, B2) on the surface. Cell k lies in brick k.
struct four_bricks {
    explicit four_bricks(const lvector& jump_faces) {
        const std::array<int, 2> sides[] = {{1, 2}, {3, 4}, {1, 3}, {2, 4}};
        for (const auto& regions : sides)
            solid.facelist[solid.facelist.new_face(face_kind::surface)].regions = regions;
        for (const int face : jump_faces) solid.facelist[face].jump = true;
        for (int brick = 1; brick <= 4; ++brick)
            solid.regionlist.new_region(region_kind::includereg, 0, 1);
        mesh.domain = &solid;
        mesh.new_node({0, 0, 0}, 1);
        for (int brick = 1; brick <= 4; ++brick) {
            const double x = brick % 2 ? -1 : 1, z = brick <= 2 ? -1 : 1;
            const int first = mesh.node_count() + 1;
            for (const point3 p : {point3{x, 0, 0}, {x, 1, 0}, {x, 0, z}}) mesh.new_node(p, 1);
            mesh.new_cell3(1, first, first + 1, first + 2, brick);
        }
        const int joint = solid.jointlist.new_joint({0, 0, 0});
        solid.jointlist[joint].faces = {1, 2, 3, 4};
        mesh.set_node_kind(1, node_kind::joint, joint);
    }

    domain solid;
    compmesh mesh{nullptr, basis_id::tet4, true, false};
};

TEST(ContactBoundary, ANodeServesTwoSidesAndRefusesThreeOrMoreContacts) {
    const struct {
        const char* why;
        lvector jump_faces;
        lvector far_cells;  ///< when the node is split
        const char* refusal = nullptr;
    } cases[] = {
        {"a contact between the layers", {3, 4}, {3, 4}},
        {"a contact on the wall through both layers", {1, 2}, {2, 4}},
        {"a contact that turns from the wall onto the surface", {1, 4}, {2}},
        // The jump must close to nothing along the rim of the contact, so the node stays whole.
        {"a contact on the wall that ends at the surface", {1}, {}},
        {"contacts that cross", {1, 2, 3, 4}, {}, "4-way CONTACT boundaries are not supported."},
        {"a wall contact that meets a contact under one side", {1, 2, 3}, {},
         "3-way CONTACT boundaries are not supported."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        four_bricks patch{c.jump_faces};
        lvector far_cells;
        if (!c.refusal) {
            compmesh3::group_cells3(patch.mesh, 1, far_cells);
            EXPECT_EQ(far_cells, c.far_cells);
            continue;
        }
        try {
            compmesh3::group_cells3(patch.mesh, 1, far_cells);
            ADD_FAILURE() << "not refused";
        } catch (const parserror& error) {
            EXPECT_STREQ(error.what(), c.refusal);
        }
    }
}

TEST(ContactBoundary, CellsOnItsTwoSidesHoldTwinNodes) {
    script_run job{script("order=2", right_half + "contact(u)=jump(u) line to close")};
    const compmesh& mesh = *job.run_until(run_state::analyze).mesh;
    int on_wall = 0;
    for (int node = 1; node <= mesh.node_count(); ++node) {
        if (std::abs(mesh.POS[node].x - 0.5) > 1e-9) continue;
        ++on_wall;
        lvector regions;
        for (const int cell : mesh.nodecells[node]) regions.push_unique(mesh.CELLREG[cell]);
        EXPECT_EQ(regions.size(), 1) << node;
    }
    EXPECT_GT(on_wall, 0);
}

}  // namespace
