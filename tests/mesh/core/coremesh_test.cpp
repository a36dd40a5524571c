/*
 * Exercises the mesh classes on small meshes, built mostly by block_mesh: a test edits, renumbers,
 * refines, smooths or corrupts one, then inspects its tables directly or through
 * expect_sound_mesh, check_mesh and check_periodics. Nodes and cells are numbered from 1, so 0 in
 * a table means none; in NABOR a positive entry is the cell across a side or face and a negative
 * one a periodic partner. A recording_ui is never handed to the checks yet collects their
 * messages, so it has to be alive before a check runs. Under its default reply the first fault
 * throws trapcode, while answer::yes lets the call return.
 */
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "baselib/numeric/mathfn.h"
#include "baselib/runtime/errors.h"
#include "baselib/text/bstring.h"
#include "mesh/core/coremesh1.h"
#include "mesh/core/coremesh2.h"
#include "mesh/core/coremesh3.h"
#include "mesh/refine/corerefine.h"
#include "support/block_mesh.h"
#include "support/files.h"
#include "support/recording_ui.h"

namespace {

using enum basis_id;
using testing::ElementsAre;
using testing::HasSubstr;

// The position found is itself the node number, because NODEKIND has one entry per node and counts
// from 1.
int first_interior_node(const coremesh& mesh) { return mesh.NODEKIND.find(node_kind::interior); }

// Positions on a line make the distances easy to follow. The lowest number wins, not the nearest
// node, and a deleted node goes on matching until compression removes its slot.
TEST(Coremesh, MakeNodeFindsTheLowestMatchStrictlyWithinTheTolerance) {
    coremesh mesh{tri3};
    for (const double x : {0.0, 1.0, 1.125, 5.0}) mesh.new_node1(x);
    mesh.delete_node(2);
    // Node 2 is 0.1 away and node 3 only 0.025, yet 2 is returned, although it has been deleted.
    EXPECT_EQ(mesh.make_node({1.1, 0, 0}, 0.25), 2);
    // Node 2 lies exactly 0.25 away, which does not count as a match, so node 3 at 0.125 is taken.
    EXPECT_EQ(mesh.make_node({1.25, 0, 0}, 0.25), 3);
    // The last argument limits the search to nodes 1 to 3. Node 4 lies on the very spot but is not
    // looked at, so node 5 is made there.
    EXPECT_EQ(mesh.make_node({5, 0, 0}, 0.25, 3), 5);
    EXPECT_EQ(mesh.make_node({-3, 0, 0}, 3.5), 1);
    mesh.POS[1].y = 70;
    // Writing to POS directly does not tell the search that a node moved. This call has to follow
    // such a write before positions are looked up again.
    mesh.nodes_moved();
    EXPECT_EQ(mesh.make_node({0, 70, 0}, 0.25), 1);
    mesh.compress_nodes();
    // With the slot of node 2 gone, the two nodes at x = 5 move from 4 and 5 to 3 and 4, and the
    // lower one is returned.
    EXPECT_EQ(mesh.make_node({5, 0, 0}, 0.25), 3);
}

// Three nodes share one position, so only kind and index can tell them apart. The last argument
// limits the search to that many leading nodes, and 0 sets no limit.
TEST(Coremesh, MakeKindNodeMatchesOnlyItsOwnJointEdgeOrFace) {
    coremesh mesh{tri3};
    mesh.new_node1(0);                                            // 1: interior
    mesh.set_node_kind(mesh.new_node1(0), node_kind::edge, 4);    // 2
    mesh.set_node_kind(mesh.new_node1(0), node_kind::edge, 7);    // 3
    mesh.set_node_kind(mesh.new_node1(0.1), node_kind::edge, 7);  // 4
    EXPECT_EQ(mesh.make_kind_node({0.05, 0, 0}, node_kind::edge, 7, 0.2, 0), 3);
    // Nodes 3 and 4 would both match, but only the first two nodes are searched, so a fifth is
    // made and takes the kind and index asked for.
    EXPECT_EQ(mesh.make_kind_node({0.1, 0, 0}, node_kind::edge, 7, 0.2, 2), 5);
    EXPECT_EQ(mesh.NODEKIND[5], node_kind::edge);
    EXPECT_EQ(mesh.KINDEX[5], 7);
    // Node 2 has the same index 4 and the same place but is an edge node, so a face node has to be
    // made.
    EXPECT_EQ(mesh.make_kind_node({0, 0, 0}, node_kind::face, 4, 0.2, 0), 6);
    EXPECT_EQ(mesh.make_kind_node({0, 0, 0}, node_kind::edge, 4, 0.2, 0), 2);
}

// Each node's x is stored in SCALE and in an outside vector, and each cell's area in MEASURE.
// After renumbering, an entry left in the wrong row shows up against the value worked out afresh
// from the geometry.
TEST(Coremesh, CompressionMovesEveryTableAndLeavesReusedSlotsClean) {
    const auto mesh = block_mesh(tri6, {.periodic = true});
    dvector x;
    for (int node = 1; node <= mesh->node_count(); ++node)
        x.push(mesh->SCALE[node] = mesh->POS[node].x);
    // Vectors registered in ULIST are renumbered along with the mesh's own node tables, and they
    // grow when a node is added. The mesh holds only a pointer, so x has to outlive these calls.
    mesh->ULIST.push(&x);
    mesh->joint_nodes = {mesh->node_count()};
    const point3 joint = mesh->POS.back();
    for (int cell = 1; cell <= mesh->cell_count(); ++cell)
        mesh->MEASURE[cell] = mesh->cell_area(cell);
    const int nodes = mesh->node_count();
    for (int cell = 7; cell <= 12; ++cell) mesh->expunge(cell);  // the middle column

    mesh->compress_cells();
    mesh->node_compress(mesh->ULIST);
    // The 3 × 3 bricks have 7 × 7 nodes, side nodes included. Taking out the middle column orphans
    // just the 7 on its centre line, since those on its two borders still belong to the outer
    // columns.
    ASSERT_EQ(mesh->node_count(), nodes - 7);
    EXPECT_EQ(mesh->POS[mesh->joint_nodes[1]], joint);
    EXPECT_EQ(x, mesh->SCALE);
    for (int node = 1; node <= mesh->node_count(); ++node) EXPECT_EQ(x[node], mesh->POS[node].x);
    for (int cell = 1; cell <= mesh->cell_count(); ++cell)
        EXPECT_EQ(mesh->MEASURE[cell], mesh->cell_area(cell));
    const recording_ui ui;
    mesh->check_mesh(tri6, mesh_check::shared_nodes | mesh_check::nabors);
    mesh->check_periodics();

    // The new cell and node land in slots that held data before compression, so leftovers of the
    // old rows would be seen here.
    const int cell = mesh->new_cell(1), node = mesh->new_node({});
    EXPECT_THAT(mesh->NODIX.row(cell), testing::Each(0));
    EXPECT_EQ(mesh->MEASURE[cell] + mesh->SCALE[node] + x[node] + mesh->IMAGE[node], 0);
}

// A deleted node that is still the image of a live one cannot simply vanish: strict compression
// throws, while the lenient form clears the survivor's image to 0. The second call also shows that
// the mesh is still usable after the throw.
TEST(Coremesh, StrictCompressionRefusesToLoseAnImage) {
    const auto mesh = block_mesh(tri3, {.periodic = true});
    mesh->delete_node(mesh->IMAGE[1]);
    lvector map;
    EXPECT_THROW(mesh->node_compress(map, true), rt_exception);
    mesh->node_compress(map, false);
    EXPECT_EQ(mesh->IMAGE[1], 0);
}

TEST(Coremesh, ACopyIsSoundAndIndependent) {
    const auto original = block_mesh(tet10);
    const auto measures = mesh_measures(*original);
    compmesh copy{nullptr, tet10, false, true};
    copy.copy_mesh(*original, 0);
    corerefine::subdivide(copy, 1);
    expect_sound_mesh(copy, measures);
    // 3 × 3 × 3 bricks of 6 tetrahedra make 162 cells; subdividing the copy must add none to the
    // original.
    EXPECT_EQ(original->cell_count(), 162);
}

// Each edit works around the side between nodes a and b of a fresh 5 × 5 mesh. Region measures
// taken beforehand must survive it, which catches overlaps and gaps that links alone would not
// show.
TEST(Coremesh, LocalEditsOfTrianglesKeepTheMeshSound) {
    const std::pair<const char*, std::function<void(compmesh&, int, int)>> edits[] = {
        {"flip",
         [](compmesh& m, int a, int b) {
             // An inner side has two cells. The second lookup yields the one the first did not,
             // and each cell's side towards the other tells rehook_tri3 where to turn the
             // diagonal.
             const int c1 = m.common_cell(a, b), c2 = m.other_common_cell(a, b);
             coremesh2::rehook_tri3(m, c1, m.find_side(c1, c2), c2, m.find_side(c2, c1));
         }},
        {"collapse",
         [](compmesh& m, int a, int b) {
             lvector cells;
             coremesh2::merge_nodes(m, a, b, m.common_cell(a, b), m.other_common_cell(a, b), cells);
         }},
        {"merge",
         [](compmesh& m, int a, int b) {
             lvector cells, collapsed;
             // The first node survives the merge, and the two cells on the side a–b shrink to
             // nothing and are reported as collapsed.
             EXPECT_EQ(m.merge_nodes(a, b, cells, collapsed), a);
             EXPECT_EQ(collapsed.size(), 2);
         }},
        {"split side",
         [](compmesh& m, int a, int b) { EXPECT_GT(corerefine2::split_tri3_leg(m, a, b), 0); }},
        {"split corner cell",
         [](compmesh& m, int, int) {
             // Cell 1 is split about a new node at its centroid, so the a and b handed in are not
             // needed.
             corerefine2::radial_split_tri3(m, 1, m.new_node(m.vertex_mean(1)));
         }},
        {"fill hole",
         [](compmesh& m, int a, int b) {
             // One triangle is taken out beside the side a–b, and fillin has to close the gap, or
             // the region measure would fall short.
             m.expunge(m.common_cell(a, b));
             m.fillin();
         }},
    };
    for (const auto& [name, edit] : edits) {
        SCOPED_TRACE(name);
        const auto mesh = block_mesh(tri3, {.bricks = {5, 5}});
        const auto measures = mesh_measures(*mesh);
        // A lookup that finds nothing within 0.08 would make a stray node instead of failing, so
        // the points below have to lie that close to existing nodes.
        const auto node_near = [&](double x, double y) { return mesh->make_node2(x, y, 0.08); };
        edit(*mesh, node_near(0.37, 0.32), node_near(0.57, 0.53));
        // Edits may leave dead cells and nodes in their slots, so both tables are packed before
        // the mesh is judged.
        mesh->compress_cells();
        mesh->compress_nodes();
        expect_sound_mesh(*mesh, measures);
    }
}

TEST(Coremesh, FillinLeavesALargerHoleOpen) {
    const auto mesh = block_mesh(tri3);
    mesh->expunge(9);
    mesh->expunge(10);
    mesh->fillin();
    // Expunged cells keep their slots until compression, so the count stays at the 3 × 3 × 2 = 18
    // of the full mesh. A cell added to the hole would show as a higher number.
    EXPECT_EQ(mesh->cell_count(), 18);
}

TEST(Coremesh, CellsAroundANodeArePutInRingOrder) {
    // So are the edge neighbours of an interior node, each once, listed from its ordered cells.
    const auto mesh = block_mesh(tri3);
    for (int node = 1; node <= mesh->node_count(); ++node) {
        // The result is the cell that follows the last one in the ring: the first cell again where
        // the ring closes, 0 where it ends at the boundary.
        const int beyond = coremesh2::order_nodecells(*mesh, node);
        // This refers to the mesh's own list and is not a copy, so the rotation further down
        // changes what near_nodes2 reads.
        const auto ring = mesh->nodecells[node];
        EXPECT_EQ(beyond, mesh->node_interior(node) ? ring.front() : 0);
        // Direction from the node to a cell's centroid. A positive cross product of two successive
        // ones means that the ring runs counterclockwise.
        const auto bearing = [&](int i) {
            return (mesh->vertex_mean(ring[i]) - mesh->POS[node]).xy();
        };
        for (int i = 1; i < ring.size(); ++i) {
            EXPECT_NE(mesh->find_side(ring[i], ring[i + 1]), 0);
            EXPECT_GT(cross(bearing(i), bearing(i + 1)), 0);
        }
        if (!mesh->node_interior(node)) continue;
        // From whichever of its cells the list starts.
        for (int start = 1; start <= ring.size(); ++start) {
            lvector neighbours;
            mesh->near_nodes2(neighbours, node);
            ASSERT_EQ(neighbours.size(), ring.size());
            // The index wraps, so the last neighbour is compared with the first: with six
            // neighbours, i = 6 gives 6 % 6 + 1 = 1.
            for (int i = 1; i <= neighbours.size(); ++i) {
                const point3 here = mesh->POS[neighbours[i]] - mesh->POS[node],
                             next =
                                 mesh->POS[neighbours[i % neighbours.size() + 1]] - mesh->POS[node];
                EXPECT_GT(cross(here.xy(), next.xy()), 0) << "node " << node;
            }
            std::rotate(ring.begin(), ring.begin() + 1, ring.end());
        }
    }
    const int node = first_interior_node(*mesh);
    mesh->expunge(mesh->nodecells[node][2]);
    // Without one of its cells the ring around an interior node no longer closes. That is answered
    // by -1, distinct from the 0 of a proper boundary node.
    EXPECT_EQ(coremesh2::order_nodecells(*mesh, node), -1);

    mesh->nodecells[node] = {1, 2, 3, 4, 5};
    // The five values belong to cells 1 to 5. The list is turned to start where the value first
    // changes, at cell 3, so the values then read 7, 7, 5, 5, 5 and equal ones stand together.
    coremesh2::rotate_nodecells(*mesh, node, {5, 5, 7, 7, 5});
    EXPECT_THAT(mesh->nodecells[node], ElementsAre(3, 4, 5, 1, 2));
}

TEST(Coremesh, LinksThatCannotBeMadeAreErrors) {
    const auto lines = block_mesh(lin2);
    std::swap(lines->NODIX(2, 1), lines->NODIX(2, 2));
    EXPECT_THROW(coremesh1::resolve_nabors1(*lines), rt_exception);
    const auto solid = block_mesh(tet4, {.bricks = {1, 1, 1}});
    // A single brick has only six cells, so cell 1 cannot have a link to 99 that could be
    // replaced.
    EXPECT_THROW(solid->fix_nabor(1, 99, 2), rt_exception);
    // Exchanging two vertices turns the tetrahedron inside out. Its faces then run the same way
    // round as its neighbours' instead of the opposite way, and no longer pair up.
    std::swap(solid->NODIX(2, 1), solid->NODIX(2, 2));
    EXPECT_THROW(coremesh3::resolve_nabors3(*solid), rt_exception);
}

// The sifted searches must agree with the plain ones for every pair of nodes, including a node
// with itself and pairs that share no cell.
TEST(Coremesh, SiftedSearchesFindTheSameCommonCells) {
    for (const basis_id basis : {tri6, tet4, tet10}) {
        const auto mesh = block_mesh(basis, {.bricks = {2, 2, basis == tri6 ? 1 : 2}});
        const int nodes = mesh->node_count();
        for (int a = 1; a <= nodes; ++a)
            for (int b = 1; b <= nodes; ++b) {
                ASSERT_EQ(mesh->common_cell_sifted(a, b), mesh->common_cell(a, b)) << a << " " << b;
                // One third node per pair keeps the work quadratic. The formula stays within 1 to
                // nodes: with 27 nodes, a = b = 27 gives 54 % 27 + 1 = 1.
                const int c = (a + b) % nodes + 1;
                ASSERT_EQ(mesh->common_cell3_sifted(a, b, c), mesh->common_cell3(a, b, c));
            }
    }
}

/// The cells of a, in a's order and each once, that b's list holds too.
lvector cells_listed_by_both(const compmesh& mesh, int a, int b) {
    // A plain reference for common_cells. Pushing uniquely matters because a's list may name a
    // cell twice.
    lvector both;
    for (const int cell : mesh.nodecells[a])
        if (mesh.find_nodecell(b, cell)) both.push_unique(cell);
    return both;
}

TEST(Coremesh, CommonCellsAreThoseBothNodesListInTheFirstNodesOrder) {
    for (const basis_id basis : {tri6, tet10}) {
        const auto mesh = block_mesh(basis, {.bricks = {2, 2, basis == tri6 ? 1 : 2}});
        const int nodes = mesh->node_count();
        // The same vector serves every search, so common_cells has to replace its contents and not
        // add to them.
        lvector found;
        for (int a = 1; a <= nodes; ++a)
            for (int b = 1; b <= nodes; ++b) {
                mesh->common_cells(found, a, b);
                ASSERT_EQ(found, cells_listed_by_both(*mesh, a, b)) << a << " " << b;
            }
    }
    // Lists that name a cell twice, a cell beyond every earlier one, and a list that drops a cell
    // between two searches: nothing of one search may stay behind for the next.
    const auto mesh = block_mesh(tet4, {.bricks = {1, 1, 1}});
    const int a = mesh->NODIX(1, 1), b = mesh->NODIX(1, 2);
    // Copies are altered and then put back whole with set_nodecells, so both lists change in a
    // known way between searches.
    lvector own{mesh->nodecells[a]}, other{mesh->nodecells[b]};
    own.push(own[1]);
    other.push(other[1]);
    // One brick has six tetrahedra, so 1000 is far beyond any real cell. The search has to cope
    // with numbers above those it has met so far.
    other.push(1000);
    own.push(1000);
    mesh->set_nodecells(a, own);
    mesh->set_nodecells(b, other);
    lvector found;
    EXPECT_EQ(mesh->common_cells(found, a, b), cells_listed_by_both(*mesh, a, b).size());
    EXPECT_EQ(found, cells_listed_by_both(*mesh, a, b));
    EXPECT_TRUE(found.contains(1000));
    // Node a still lists 1000 while b no longer does, so a trace of the previous search would
    // wrongly report it as common.
    other.remove_if([](int c) { return c == 1000; });
    mesh->set_nodecells(b, other);
    mesh->common_cells(found, a, b);
    EXPECT_EQ(found, cells_listed_by_both(*mesh, a, b));
    EXPECT_FALSE(found.contains(1000));
}

// Both sides of an inner link are cleared, so the links still agree with each other. The fault
// shows only because the two cells go on sharing the nodes of that face.
TEST(MeshCheck, AFaceLinkThatMissesItsNeighbourSpringsItsTrap) {
    recording_ui ui;
    const auto mesh = block_mesh(tet10, {.bricks = {2, 2, 2}});
    mesh->check_mesh(tet10, mesh_check::standard);
    int face = 1;
    while (mesh->NABOR(1, face) <= 0) ++face;
    const int other = mesh->NABOR(1, face);
    mesh->NABOR(1, face) = 0;
    mesh->NABOR(other, mesh->find_side(other, 1)) = 0;
    EXPECT_THROW(mesh->check_mesh(tet10, mesh_check::nabors), trapcode);
    EXPECT_THAT(ui.messages, ElementsAre(HasSubstr(strformat("Cell 1 Nabor %d", face))));
}

// In NABOR each tetrahedron has four entries, one per face. The mesh passes the same check just
// before it is corrupted, so the trap can only come from the fault put in.
TEST(MeshCheck, EachFaceLinkOfATetrahedronThatItsNodesDoNotBearSpringsItsTrap) {
    // Each fault keeps the links reciprocal, so that only the test of the faces' nodes finds it;
    // the first face of cell 1 that fails is named, and no other cell before it.
    const auto first_face = [](const compmesh& m, bool inner) {
        // The search has no upper bound. It relies on cell 1, in a corner of the block, having
        // both inner and boundary faces.
        int face = 1;
        while ((m.NABOR(1, face) > 0) != inner) ++face;
        return face;
    };
    // Starting from the last cell yields a boundary face far from cell 1, so that the false link
    // joins cells with no common face.
    const auto farthest_boundary_face = [](const compmesh& m) {
        for (int cell = m.cell_count();; --cell)
            for (int face = 1; face <= 4; ++face)
                if (m.NABOR(cell, face) == 0) return std::pair{cell, face};
    };
    const std::pair<const char*, std::function<int(compmesh&)>> cases[] = {
        {"an inner face linked to nothing on both sides",
         [&](compmesh& m) {
             const int face = first_face(m, true), other = m.NABOR(1, face);
             // The neighbour was read before this entry is cleared, and its own entry still names
             // cell 1, which is how find_side locates the return link.
             m.NABOR(1, face) = 0;
             m.NABOR(other, m.find_side(other, 1)) = 0;
             return face;
         }},
        {"a boundary face linked to a far cell that links back",
         [&](compmesh& m) {
             const int face = first_face(m, false);
             const auto [far, far_face] = farthest_boundary_face(m);
             m.NABOR(1, face) = far;
             m.NABOR(far, far_face) = 1;
             return face;
         }},
        {"a twin of the cell on the same nodes, so that three cells hold its inner faces and "
         "two its boundary faces",
         [&](compmesh& m) {
             const auto v = m.NODIX.row(1);
             // The twin is added without any links of its own, but every face of cell 1 now has
             // one holder too many. Face 1 is therefore the first to fail.
             m.new_cell3(v[0], v[1], v[2], v[3], m.CELLREG[1]);
             return 1;
         }},
    };
    for (const auto& [fault, corrupt] : cases) {
        recording_ui ui;
        const auto mesh = block_mesh(tet4, {.bricks = {2, 2, 2}});
        mesh->check_mesh(tet4, mesh_check::nabors);
        const int face = corrupt(*mesh);
        EXPECT_THROW(mesh->check_mesh(tet4, mesh_check::nabors), trapcode) << fault;
        EXPECT_THAT(ui.messages, ElementsAre(HasSubstr(strformat("Cell 1 Nabor %d ", face))))
            << fault;
    }
}

// Every case starts from a fresh mesh that passes all the checks, then breaks one thing. Exactly
// one message is expected, because the default reply makes the first trap throw.
TEST(MeshCheck, EachCorruptionSpringsItsTrap) {
    // A link or list entry is removed on one side only, and the message names the side that still
    // holds it: once cell 1 forgets cell 2, the report is about cell 2 and its neighbour 1. An id
    // put on an inner side counts as two inconsistencies, one taken from a wall as one.
    const std::pair<const char*, std::function<void(compmesh&)>> cases[] = {
        {"Cell 2 Nabor 1 Nonreciprocal!", [](compmesh& m) { m.find_renabor(1, 2, 0); }},
        {"Cell 1 Vertex 1 Nonreciprocal!", [](compmesh& m) { m.delete_nodecell(1, 1); }},
        {"Node 1 Cell 7 Nonreciprocal!", [](compmesh& m) { m.new_nodecell(1, 7); }},
        {"Node 1 Cell 1 Appears Twice!", [](compmesh& m) { m.nodecells[1].push(1); }},
        {"2 INCONSISTENT BOUNDARY IDS!", [](compmesh& m) { m.BDID(1, m.find_side(1, 2)) = 9; }},
        {"1 INCONSISTENT BOUNDARY IDS!", [](compmesh& m) { m.BDID(1, m.find_side(1, 0)) = 0; }},
        {"Cell 1 Is Inverted!", [](compmesh& m) { m.POS[2].y = 2; }},
        {"Node 3 Duplicates Node 26!",
         [](compmesh& m) {
             // A mesh of 2 × 2 quadratic bricks has 5 × 5 = 25 nodes, so the copy placed almost on
             // top of node 3 becomes node 26, as the message expects.
             m.new_node(m.POS[3] + point3{1e-7, 0, 0});
         }},
        {"Segment is Unbalanced!", [](compmesh& m) { m.POS[m.NODIX(1, 6)].x *= 1.2; }},
    };
    for (const auto& [message, corrupt] : cases) {
        recording_ui ui;
        const auto mesh = block_mesh(tri6, {.bricks = {2, 2}});
        constexpr unsigned all =
            mesh_check::standard | mesh_check::duplicates | mesh_check::balance;
        mesh->check_mesh(tri6, all);
        corrupt(*mesh);
        EXPECT_THROW(mesh->check_mesh(tri6, all), trapcode) << message;
        EXPECT_THAT(ui.messages, ElementsAre(HasSubstr(message)));
    }
}

TEST(MeshCheck, EachCorruptListOfASolidSpringsItsTrapAndSoundListsNone) {
    // The node lists and face links of quadratic tetrahedra, sound with and without periodic
    // partners, and each fault named as the cell-by-cell walks name it: a list that names a cell
    // twice or one that does not hold the node, and a side node that is also another cell's
    // vertex, whose faces the vertices alone no longer tell.
    for (const bool periodic : {false, true}) {
        recording_ui ui;
        const auto mesh = block_mesh(tet10, {.bricks = {2, 2, 2}, .periodic = periodic});
        mesh->check_mesh(tet10, mesh_check::standard & ~mesh_check::boundary_ids);
        EXPECT_THAT(ui.messages, testing::IsEmpty()) << periodic;
    }
    // Walks down from the last cell to one that the node does not list, so that adding it makes a
    // false entry and not a second mention.
    const auto far_cell = [](const compmesh& m, int node) {
        int cell = m.cell_count();
        while (m.nodecells[node].contains(cell)) --cell;
        return cell;
    };
    const std::pair<const char*, std::function<std::string(compmesh&)>> cases[] = {
        {"a cell named twice",
         [](compmesh& m) {
             const int node = m.NODIX(1, 1);
             m.nodecells[node].push(1);
             return strformat("Node %d Cell 1 Appears Twice!", node);
         }},
        {"a cell that does not hold the node",
         [&](compmesh& m) {
             const int node = m.NODIX(1, 2), cell = far_cell(m, node);
             m.new_nodecell(node, cell);
             return strformat("Node %d Cell %d Nonreciprocal!", node, cell);
         }},
        {"a side node that is a vertex elsewhere, its faces unlinked as the vertices alone tell",
         [](compmesh& m) {
             // Across face k of cell 1 lies y. The side node s of cell 1 between the vertex p
             // opposite that face and the face's vertex q takes q's place in y, and y's faces
             // through s and their neighbours are unlinked: by its vertices each is then a face of
             // one cell, but cell 1 also holds the nodes of the face of y opposite its last vertex.
             int k = 1;
             while (m.NABOR(1, k) <= 0) ++k;
             // Face k lies opposite vertex k, so p is not on the face shared with y, while q is
             // one of its three vertices.
             const int y = m.NABOR(1, k), p = m.NODIX(1, k), q = m.face_vertices(1, k)[0];
             int s = 0;
             // Each triple names a vertex, the side node and the other vertex. Comparing smallest
             // and largest makes the order of p and q irrelevant: if they are vertices 2 and 3, s
             // is node 5 of the cell.
             for (const auto& [i, middle, j] :
                  {std::array{2, 5, 3}, {3, 6, 1}, {1, 7, 2}, {4, 8, 1}, {4, 9, 2}, {4, 10, 3}})
                 if (std::minmax(m.NODIX(1, i), m.NODIX(1, j)) == std::minmax(p, q))
                     s = m.NODIX(1, middle);
             const int at = m.find_node(y, q);
             m.NODIX(y, at) = s;
             // The node lists follow the changed vertex, otherwise the simpler test of lists
             // against cells would fail before the faces were ever compared.
             m.delete_nodecell(q, y);
             m.new_nodecell(s, y);
             for (int face = 1; face <= 4; ++face) {
                 // The face opposite the replaced vertex does not contain s, so its link remains
                 // valid. The other three do contain it and are unlinked from both sides.
                 if (face == at) continue;
                 if (const int d = m.NABOR(y, face); d > 0) m.NABOR(d, m.find_side(d, y)) = 0;
                 m.NABOR(y, face) = 0;
             }
             return std::string{" Nonreciprocal!"};
         }},
    };
    for (const auto& [fault, corrupt] : cases) {
        recording_ui ui;
        const auto mesh = block_mesh(tet10, {.bricks = {2, 2, 2}});
        const std::string message = corrupt(*mesh);
        EXPECT_THROW(mesh->check_mesh(tet10, mesh_check::nabors), trapcode) << fault;
        EXPECT_THAT(ui.messages, ElementsAre(HasSubstr(message))) << fault;
    }
}

// Node images are checked before cell partners, and both must be reciprocal and in range. The
// expected texts contain node and cell numbers that differ between triangles and tetrahedra, so
// the cases are built anew for each basis.
TEST(MeshCheck, EachBrokenPeriodicImageSpringsItsTrap) {
    // On the low x wall: the first node with an image, and the first cell with a partner.
    const auto wall_node = [](const compmesh& m) {
        int node = 1;
        while (m.IMAGE[node] == 0) ++node;
        return node;
    };
    const auto wall_cell = [](const compmesh& m) {
        int cell = 1;
        while (std::ranges::none_of(m.NABOR.row(cell), [](int nabor) { return nabor < 0; })) ++cell;
        return cell;
    };
    // Partners are stored negated, so the smallest entry of the row is a partner: a row of 2, 0,
    // -7 gives 7.
    const auto partner_of = [](const compmesh& m, int cell) {
        return -*std::ranges::min_element(m.NABOR.row(cell));
    };
    for (const basis_id basis : {tri3, tet4}) {
        const auto mesh = block_mesh(basis, {.bricks = {2, 2, 2}, .periodic = true});
        const int node = wall_node(*mesh), image = mesh->IMAGE[node];
        const int cell = wall_cell(*mesh), partner = partner_of(*mesh, cell);
        const std::string node_trap = strformat("Garbled Periodic Image at Node %d\n", node);
        const std::string cell_trap =
            strformat("Garbled Periodic Image %d at Cell %d\n", partner, cell);
        // Each case pairs the expected messages, in order, with its fault: an image that does not
        // point back, an image or partner number past the end of the table, or both kinds at once.
        const std::pair<std::vector<std::string>, std::function<void(compmesh&)>> cases[] = {
            {{node_trap}, [&](compmesh& m) { m.IMAGE[image] = 0; }},
            {{node_trap}, [&](compmesh& m) { m.IMAGE[node] = m.node_count() + 5; }},
            {{cell_trap}, [&](compmesh& m) { m.find_renabor(partner, -cell, 0); }},
            {{strformat("Garbled Periodic Image %d at Cell %d\n", mesh->cell_count() + 3, cell)},
             [&](compmesh& m) { m.find_renabor(cell, -partner, -(m.cell_count() + 3)); }},
            {{node_trap, cell_trap},
             [&](compmesh& m) {
                 m.IMAGE[image] = 0;
                 m.find_renabor(partner, -cell, 0);
             }},
        };
        for (const auto& [traps, corrupt] : cases) {
            recording_ui ui;
            // The numbers captured above came from another mesh built with the same options, so
            // they hold for this one too.
            const auto broken = block_mesh(basis, {.bricks = {2, 2, 2}, .periodic = true});
            corrupt(*broken);
            if (traps.size() == 1) {
                EXPECT_THROW(broken->check_periodics(), trapcode) << traps[0];
            } else {
                // Two faults can be seen in one run only if the first does not throw, so the reply
                // is yes and both messages are awaited.
                ui.reply = answer::yes;
                broken->check_periodics();
            }
            ASSERT_EQ(ui.messages.size(), traps.size()) << basis_of(basis).name;
            for (std::size_t i = 0; i < traps.size(); ++i)
                EXPECT_THAT(ui.messages[i], HasSubstr(traps[i])) << basis_of(basis).name;
        }
    }
}

TEST(MeshCheck, YesSilencesTheRestOfTheCheck) {
    recording_ui ui;
    ui.reply = answer::yes;
    // Mirroring x turns every triangle over, so without the yes there would be one complaint per
    // cell. One message and an untouched pad show that the rest was skipped.
    const auto mesh = block_mesh(tri3, {.warp = [](point3 p) { return point3{-p.x, p.y, 0}; }});
    mesh->check_mesh(tri3, mesh_check::standard, &ui.pad);
    EXPECT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.pad.lines_used(), 0);
}

TEST(GridReport, ListsLiveNodesAndCellsWithoutChangingTheMesh) {
    const auto mesh = block_mesh(tri3, {.bricks = {1, 1}});
    // Only cell 2 used node 4, so both are dead but still in their slots. The heading therefore
    // counts 4 nodes and 2 cells, while no row for node 4 may appear.
    mesh->expunge(2);
    // Has to exist before the report is opened, because the file is named without a folder.
    const scratch_folder folder;
    std::FILE* out = std::fopen("report", "w");
    mesh->print(out, "TITLE");
    // Closing flushes the buffered text; reading the file earlier could give a partial report.
    std::fclose(out);
    const std::string report = read_file("report");
    EXPECT_THAT(report,
                testing::StartsWith(" TITLE  GRID REPORT   tri3 (tri3)\n\n 4 NODES   2 CELLS\n"));
    EXPECT_THAT(report,
                HasSubstr("\n" + std::string(100, '-') +
                          "\n     1 |      1      2      3 |   1   0 |   2   0   3 | g1 |"));
    EXPECT_THAT(report, testing::Not(HasSubstr("\n     4 |")));
    // Printing must not compress the mesh behind the caller's back, so the dead node is still
    // counted.
    EXPECT_EQ(mesh->dead_nodes, 1);
}

// Runs the test once for each basis in mesh_bases, with the basis as the parameter and in the
// test's name.
class Linearize : public testing::TestWithParam<basis_id> {};
INSTANTIATE_TEST_SUITE_P(All, Linearize, testing::ValuesIn(mesh_bases),
                         testing::PrintToStringParamName());

TEST_P(Linearize, TilesEachCellWithPositivePieces) {
    const auto mesh = block_mesh(GetParam());
    // Refining every other cell gives a mesh of mixed sizes. Counting down from the initial number
    // keeps the loop off the cells that subdivision appends.
    for (int cell = mesh->cell_count(); cell >= 1; cell -= 2) corerefine::subdivide(*mesh, cell);
    mesh->CELLMAT.fill(4);
    const auto measures = mesh_measures(*mesh);
    const int cells = mesh->cell_count();
    mesh->linearize();
    EXPECT_EQ(mesh->basis, basis_of(GetParam()).linear);
    EXPECT_EQ(mesh->cell_count(), cells * basis_of(GetParam()).linear_pieces);
    EXPECT_THAT(mesh->CELLMAT, testing::Each(4));
    // The common case ends here with the full soundness test; only the cubic tetrahedra go on to
    // the looser one below.
    if (GetParam() != tet20) return expect_sound_mesh(*mesh, measures);

    // Two cubic cells may cut their common face differently, which leaves it open.
    const recording_ui ui;
    // Faces left open look like boundary without an id, so that one test is left out and the
    // others still apply.
    mesh->check_mesh(tet4, mesh_check::standard & ~mesh_check::boundary_ids);
    for (const auto& [id, measure] : mesh_measures(*mesh))
        EXPECT_NEAR(measure, measures.at(id), 1e-11);
}

// A 2 × 2 block, or 2 × 2 × 2 for tetrahedra, has a single interior node, at the centre. It is
// dragged from x = 0.5 to 0.1 and must come back to within 0.05, while the region measures show
// that the outline stayed put.
TEST(Smoothing, PullsADisplacedNodeBackAndLeavesTheBoundary) {
    // A fixed seed makes any random choice during smoothing the same in each run.
    mathfn::seed_random(1);
    const std::pair<basis_id, std::function<void(compmesh&)>> smoothers[] = {
        {tri3, [](compmesh& m) { coremesh2::stretch_mesh(m, 1e-6, m.SCALE); }},
        // Where every pass brings the nodes nearer, smoothing until settled goes on as far.
        {tri3, [](compmesh& m) { coremesh2::stretch_mesh(m, 1e-6, m.SCALE, {}, {}, true); }},
        {tri3, [](compmesh& m) { coremesh2::relax_mesh(m, 1e-6, m.SCALE); }},
        {tet4, [](compmesh& m) { coremesh3::stretch_mesh3(m, 1e-6, 0, m.SCALE); }}};
    for (const auto& [basis, smooth] : smoothers) {
        const auto mesh = block_mesh(basis, {.bricks = {2, 2, 2}});
        const auto measures = mesh_measures(*mesh);
        const int node = first_interior_node(*mesh);
        mesh->POS[node].x = 0.1;
        smooth(*mesh);
        EXPECT_NEAR(mesh->POS[node].x, 0.5, 0.05);
        expect_sound_mesh(*mesh, measures);
    }
}

TEST(Smoothing, KeepsNodesOnTheirSurfaceAndSparesHeldOutRegions) {
    // Serves both as the warp that shapes the block and as the projection used while smoothing.
    // The unused defaulted parameters let it fit both calls.
    const auto dome = [](point3 p, int = 0, double = 0) {
        return point3{p.x, p.y, p.x * (1 - p.x)};
    };
    const auto mesh = block_mesh(tri3, {.warp = dome});
    const dpoint3vector before = mesh->POS;
    // Listing region 1 as held out must leave each position bit for bit as it was, hence the exact
    // comparison.
    coremesh2::stretch_mesh(*mesh, 0, mesh->SCALE, {.project = dome}, {1});
    EXPECT_EQ(mesh->POS, before);
    coremesh2::stretch_mesh(*mesh, 0, mesh->SCALE, {.project = dome});
    EXPECT_NE(mesh->POS, before);
    // Equality can be exact because the projection keeps x and y and computes z from x alone, so
    // applying it again to a projected node reproduces the same numbers.
    for (const point3& p : mesh->POS) EXPECT_EQ(p, dome(p));
}

TEST(Smoothing, KeepsNodesOfASteepCorrugatedSurfaceAmongTheirCells) {
    // An egg crate of slope 12.6, the plane's 7 × 7 bricks lifted onto it. A node drawn towards
    // its cells' centres lies far above or below so steep a surface, and its all but level normal
    // meets the surface again across a crest or a trough: projected so, nodes went several cells
    // away, some out of the square, pass after pass.
    constexpr double amplitude = 0.8, waves = 5 * std::numbers::pi;
    const auto height = [&](double x, double y) {
        return 1 + amplitude * std::sin(waves * x) * std::sin(waves * y);
    };
    // The upward normal of z = height(x, y) is (-∂h/∂x, -∂h/∂y, 1) scaled to unit length.
    const auto normal_at = [&](point3 p) {
        return unit(point3{-amplitude * waves * std::cos(waves * p.x) * std::sin(waves * p.y),
                           -amplitude * waves * std::sin(waves * p.x) * std::cos(waves * p.y), 1});
    };
    // Along the normal at the point, out to either side by doubling steps, to the first crossing,
    // then bisected: as points are put back onto a surface given by its function and gradient.
    const auto along_normal = [&](point3 p, int = 0, double size = 0) {
        const auto level = [&](point3 q) { return q.z - height(q.x, q.y); };
        const point3 normal = normal_at(p);
        const double start = level(p);
        double step = 1e-3 * size;
        // Steps alternate sides and double: 1, -2, 4, -8 thousandths of the size, and so on. A
        // point already on the surface skips the loop and is returned unchanged, as is one for
        // which no crossing turns up.
        for (int k = 0; k < 60 && start != 0; ++k, step *= -2) {
            if (level(p + step * normal) * start > 0) continue;
            // near stays on the side of the start and far on or across the surface. Sixty halvings
            // shrink the interval to rounding error, so returning far is accurate enough.
            double near = 0, far = step;
            for (int i = 0; i < 60; ++i) {
                const double middle = (near + far) / 2;
                (level(p + middle * normal) * start > 0 ? near : far) = middle;
            }
            return p + far * normal;
        }
        return p;
    };
    // The nodes put back so never come within the tolerance of their cells' centres, which lie
    // off so bent a surface: every pass is made, unless the smoothing stops once a pass no longer
    // brings them nearer.
    int projections[2] = {};
    for (const bool until_settled : {false, true}) {
        SCOPED_TRACE(until_settled ? "until settled" : "every pass");
        const auto mesh = block_mesh(tri3, {.bricks = {7, 7}, .warp = [&](point3 p) {
                                                return lift(p.xy(), height(p.x, p.y));
                                            }});
        const dpoint3vector before = mesh->POS;
        const auto counted = [&](point3 p, int region, double size) {
            // The flag serves as the index: 0 counts projections with every pass made, 1 those
            // when stopping once settled.
            ++projections[until_settled];
            return along_normal(p, region, size);
        };
        coremesh2::stretch_mesh(*mesh, 0.01, mesh->SCALE, {.project = counted}, {},
                                until_settled);
        for (int node = 1; node <= mesh->node_count(); ++node) {
            if (!mesh->node_interior(node)) continue;
            const point2 at = mesh->POS[node].xy();
            SCOPED_TRACE(strformat("node %d from (%g, %g)", node, before[node].x, before[node].y));
            // A node thrown across a crest would land several cells away. Keeping within twice its
            // SCALE value, inside the square and on the surface rules that out.
            EXPECT_LE(distance(at, before[node].xy()), 2 * mesh->SCALE[node]);
            EXPECT_TRUE(at.x > 0 && at.x < 1 && at.y > 0 && at.y < 1) << at.x << ", " << at.y;
            EXPECT_NEAR(mesh->POS[node].z, height(at.x, at.y), 1e-9);
        }
    }
    // 7 × 7 bricks have 6 × 6 = 36 interior nodes, each projected once in each of 40 passes, 1440
    // in all. Stopping when settled has to save more than half of these.
    EXPECT_EQ(projections[0], 40 * 36);
    EXPECT_LT(2 * projections[1], projections[0]);
}

TEST(FaceIds, FollowTheirFacesThroughRenumberingButNotAcrossThem) {
    const auto mesh = block_mesh(tet4);
    // Looks for the first cell with a boundary id on any face. The largest of its four ids is
    // nonzero as soon as one face lies on a wall.
    int cell = 1, wall = 0;
    while (wall == 0) {
        for (int face = 1; face <= 4; ++face) wall = std::max<int>(wall, mesh->BDID(cell, face));
        if (wall == 0) ++cell;
    }
    // Lists a cell's ids by the nodes of the faces, independent of face numbers. Each triple is
    // turned to start at its lowest node, which keeps its sense: 7, 3, 5 becomes 3, 5, 7, while
    // the reversed 7, 5, 3 becomes 3, 7, 5.
    const auto ids_by_face = [&](int c) {
        std::vector<std::pair<std::array<int, 3>, int>> ids;
        for (int face = 1; face <= 4; ++face) {
            auto nodes = mesh->face_vertices(c, face);
            std::ranges::rotate(nodes, std::ranges::min_element(nodes));
            ids.emplace_back(nodes, mesh->BDID(c, face));
        }
        std::ranges::sort(ids);
        return ids;
    };
    lmatrix table;

    // The neighbour holds the shared face the other way round.
    int side = 1;
    while (mesh->NABOR(cell, side) <= 0) ++side;
    const int neighbour = mesh->NABOR(cell, side);
    mesh->BDID(cell, side) = 7;
    coremesh3::save_bdid3(*mesh, table, {cell});
    coremesh3::restore_bdid3(*mesh, table, {neighbour});
    // Both cells hold the same three nodes, but in opposite senses, so the 7 saved for one must
    // not reach the other.
    EXPECT_EQ(mesh->BDID(neighbour, mesh->find_side(neighbour, cell)), 0);
    mesh->BDID(cell, side) = 0;

    const auto before = ids_by_face(cell);
    // The 0 in the list stands for no cell and is passed over. One row per face with an id gives
    // one to three rows here, and a row kept from the earlier save would bring the 7 back.
    coremesh3::save_bdid3(*mesh, table, {0, cell});
    EXPECT_GE(table.rows(), 1);
    EXPECT_LE(table.rows(), 3);
    // A cyclic turn of the first three vertices keeps the orientation but renumbers the faces.
    const int a = mesh->NODIX(cell, 1), b = mesh->NODIX(cell, 2), c = mesh->NODIX(cell, 3);
    mesh->renode(cell, {b, c, a});
    coremesh3::restore_bdid3(*mesh, table, {cell});
    EXPECT_EQ(ids_by_face(cell), before);

    // Of two rows for one face, the later wins.
    const auto face = mesh->face_vertices(cell, 1);
    for (const int id : {8, 9}) {
        table.resize(table.rows() + 1, 4);
        // The row starts at another node of the same cycle, face[1], face[2], face[0], so
        // restoring must recognise a face whichever node comes first.
        for (int k = 1; k <= 3; ++k) table(table.rows(), k) = face[k % 3];
        table(table.rows(), 4) = id;
    }
    coremesh3::restore_bdid3(*mesh, table, {cell});
    EXPECT_EQ(mesh->BDID(cell, 1), 9);
}

// Regions are shared out between lists a and b: a jump puts the pair on opposite sides, no jump on
// the same side. The calls build on each other, so their order matters.
TEST(JumpGroups, PutRegionsOnTheSameSideUnlessAJumpPartsThem) {
    lvector a, b;
    EXPECT_FALSE(compmesh::group(a, b, 1, 2, true));
    // Neither 3 nor 4 has a side yet, so without a jump nothing can be decided. The result is true
    // and the lists stay as they are.
    EXPECT_TRUE(compmesh::group(a, b, 3, 4, false));
    // Region 2 is in b and no jump parts it from 3, so 3 joins b. The jump in the next call then
    // puts 4 in a.
    EXPECT_FALSE(compmesh::group(a, b, 3, 2, false));
    EXPECT_FALSE(compmesh::group(a, b, 3, 4, true));
    // 0 is not a region, so 5 gets no side from this pair and the call does not ask for it to be
    // tried again.
    EXPECT_FALSE(compmesh::group(a, b, 5, 0, false));
    EXPECT_THAT(a, ElementsAre(1, 4));
    EXPECT_THAT(b, ElementsAre(2, 3));
}

}  // namespace
