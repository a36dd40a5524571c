// Periodic and jump boundaries: pairing their nodes and linking their cells.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "baselib/containers/listing.h"
#include "baselib/runtime/debug.h"
#include "baselib/runtime/errors.h"
#include "baselib/runtime/trace.h"
#include "baselib/text/bstring.h"
#include "domain/plane/domain.h"
#include "graphics/dialog.h"
#include "mesh/core/compmesh.h"
#include "mesh/core/mesh_trap.h"
#include "mesh/generate/contact_groups.h"
#include "mesh/generate/plane_mesh.h"
#include "solve/pdedat.h"

namespace {

/// Pairs the nodes of periodic boundaries: joints by the domain's word, edge nodes by distance, and
/// face nodes by spreading inward from the nodes already paired.
class image_matcher {
public:
    explicit image_matcher(compmesh& target) : mesh{target}, dom{*target.domain} {}

    /// Returns the nodes of the carrying sides.
    lvector match() {
        // Only nodes whose domain item has a positive `pimage` are gathered. Their twins get their
        // entries through `pair`, so each pair is handled from one end.
        lvector on_edges, on_faces;
        for (int node = 1; node <= mesh.node_count(); ++node) {
            if (!mesh.node_active(node)) continue;
            const int item = mesh.KINDEX[node];
            const node_kind kind = mesh.NODEKIND[node];
            if (kind == node_kind::edge && dom.edgelist[item].pimage > 0) on_edges.push(node);
            if (kind == node_kind::face && dom.facelist[item].pimage > 0) on_faces.push(node);
            if (kind == node_kind::joint && dom.jointlist[item].pimage > 0)
                pair(node, mesh.joint_nodes[dom.jointlist[item].pimage]);
        }
        // Edges come before faces because a face node finds its image only through a neighbour
        // that is already paired, and the spread has to start from joints and edge nodes.
        pair_all(on_edges, &image_matcher::edge_image);
        if (!on_edges.empty()) exec_err("Unmatched Periodic Boundary Node");
        pair_all(on_faces, &image_matcher::face_image);
        if (!on_faces.empty()) {
            debug_print("Unmatched Periodic Face Node %d", on_faces.front());
            listing::print(debug_stream(), on_faces, "FLIST", 7, 10);
            mesh.print(debug_stream(), "Unmatched Periodic Face Node");
            exec_err("Unmatched Periodic Face Node");
        }
        return paired;
    }

private:
    // An image of 0 means that none was found and leaves the node for a later pass. Only the
    // carrying node enters `paired`, since `match_nabors` links both sides from that end.
    void pair(int node, int image) {
        if (image == 0) return;
        mesh.pair_images(node, image);
        paired.push(node);
    }

    /// Leaves in the list the nodes that find no image.
    void pair_all(lvector& nodes, int (image_matcher::*find_image)(int)) {
        // Starting at -1 forces a first pass; the loop then goes on until a pass pairs nothing. A
        // new pair counts at once, so it can help the next node in the same pass, and a node
        // reached too early is tried again in the next one.
        for (int before = -1; before != paired.size();) {
            before = paired.size();
            for (const int node : nodes)
                if (mesh.IMAGE[node] == 0) pair(node, (this->*find_image)(node));
            // Removal waits for the end of the pass because the loop above walks the same list.
            nodes.remove_if([&](int node) { return mesh.IMAGE[node] != 0; });
        }
    }

    // Carries the node's position across the boundary with the map's `warpto` and takes the
    // closest free candidate. No distance is too large, so the caller must narrow the candidates
    // to the right edge or face. Returns 0 when none is free.
    int nearest_unpaired(const lvector& candidates, int node, int map) const {
        const point3 place = dom.maplist[map].warpto.rotate(mesh.POS[node]);
        int nearest = 0;
        double least = 1e300;
        for (const int candidate : candidates) {
            const double distance2 = norm2(mesh.POS[candidate] - place);
            // Skipping paired candidates keeps the pairing one to one. The negated comparison also
            // rejects a NaN distance, and on a tie the earlier candidate stays.
            if (mesh.IMAGE[candidate] != 0 || !(distance2 < least)) continue;
            nearest = candidate;
            least = distance2;
        }
        return nearest;
    }

    // Needs `edge_nodes` to be filled already. Those lists also hold the joints of the edge; the
    // ones that `match` has paired are passed over.
    int edge_image(int node) {
        const edgerec& edge = dom.edgelist[mesh.KINDEX[node]];
        return nearest_unpaired(mesh.edge_nodes[edge.pimage], node, edge.periodic);
    }

    // For a node on an edge or joint `KINDEX` is the number of that edge or joint, so its faces
    // have to be looked up in the domain.
    bool lies_on_face(int node, int face) const {
        const int item = mesh.KINDEX[node];
        switch (mesh.NODEKIND[node]) {
        case node_kind::face: return item == face;
        case node_kind::edge: return dom.edgelist[item].faces.contains(face);
        case node_kind::joint: return dom.jointlist[item].faces.contains(face);
        default: return false;
        }
    }

    /// The image is near that of a paired node which shares one of the face's triangles with this
    /// one.
    int face_image(int node) {
        const int own_face = mesh.KINDEX[node];
        const facerec& face = dom.facelist[own_face];
        const int anchor = paired_neighbour(node, face.pimage);
        // Returning 0 here is not yet a failure: a later pass may find a neighbour that has been
        // paired in the meantime.
        if (anchor == 0) return 0;
        mesh.near_nodes(near, mesh.IMAGE[anchor]);
        // A face node may pair only with a node inside the image face, so joints, edge nodes and
        // nodes of other faces around the anchor's image are dropped.
        near.remove_if([&](int other) {
            return mesh.NODEKIND[other] != node_kind::face || mesh.KINDEX[other] != face.pimage;
        });
        return nearest_unpaired(near, node, face.periodic);
    }

    int paired_neighbour(int node, int image_face) const {
        for (const int cell : mesh.nodecells[node])
            for (int side = 1; side <= 4; ++side) {
                const position_list& positions = numbering::face_nodes(mesh.basis, side);
                const auto is_node = [&](int position) {
                    return mesh.NODIX(cell, position) == node;
                };
                if (mesh.NABOR(cell, side) > 0 || std::ranges::none_of(positions, is_node))
                    continue;
                for (const int position : positions) {
                    const int other = mesh.NODIX(cell, position);
                    // A neighbour on an edge or joint may owe its image to a different periodic
                    // face. Its image must lie on the face being matched, or the search would
                    // start in the wrong place.
                    if (mesh.IMAGE[other] > 0 && lies_on_face(mesh.IMAGE[other], image_face))
                        return other;
                }
            }
        return 0;
    }

    compmesh& mesh;
    const domain& dom;
    lvector paired;
    lvector near;
};

bool side_holds(const compmesh& mesh, int cell, int side, int node) {
    return std::ranges::any_of(numbering::side_nodes(mesh.basis, side),
                               [&](int position) { return mesh.NODIX(cell, position) == node; });
}

// Tests whether each node of side s of cell c has its image somewhere on side t of cell d; the
// order of the nodes does not matter. Empty positions (node 0) are ignored. When images are not
// kept, `image_of` gives 0 and a side with real nodes fails.
bool sides_image_each_other(const compmesh& mesh, int c, int s, int d, int t) {
    return std::ranges::all_of(numbering::side_nodes(mesh.basis, s), [&](int position) {
        const int node = mesh.NODIX(c, position);
        return node == 0 ||
               (mesh.image_of(node) > 0 && side_holds(mesh, d, t, mesh.image_of(node)));
    });
}

/// Whether the partner links back to the cell through a face that is the image of the cell's.
bool has_image_face(const compmesh& mesh, int cell, int face, int partner) {
    // A link back could sit on another face of the partner, so the same face must also hold the
    // images of the cell's vertices. They are compared as a set because the two faces may list
    // them in different orders: for a cell face 3, 5, 8, a partner face whose vertices have the
    // images 8, 3, 5 passes.
    for (int facing = 1; facing <= 4; ++facing) {
        const auto [a, b, c] = mesh.face_vertices(partner, facing);
        if (mesh.NABOR(partner, facing) == -cell &&
            std::ranges::is_permutation(
                mesh.face_vertices(cell, face),
                std::array{mesh.image_of(a), mesh.image_of(b), mesh.image_of(c)}))
            return true;
    }
    return false;
}

bool has_jumps(const domain& dom, int dimension) {
    if (dimension == 2)
        for (const edgerec& edge : dom.edgelist)
            if (edge.jump) return true;
    if (dimension == 3)
        for (const facerec& face : dom.facelist)
            if (face.jump) return true;
    return false;
}

/// Moves the far cells of a node to a new twin, and turns the links across the jump negative.
void split_jump_node(compmesh& mesh, int node, const lvector& far_cells) {
    if (mesh.IMAGE[node] != 0)
        debug_print("NODE %d ON A JUMP LOSES ITS PERIODIC IMAGE %d\n", node, mesh.IMAGE[node]);
    const int twin = mesh.new_node(mesh.POS[node]);
    mesh.pair_images(node, twin);
    mesh.mark_node(node, node_flag::jump_pair);
    mesh.mark_node(twin, node_flag::jump_pair);
    // `new_node` makes the twin an interior node, so it has to be given the kind and item of the
    // node it doubles.
    mesh.set_node_kind(twin, mesh.NODEKIND[node], mesh.KINDEX[node]);
    if (mesh.scaled) mesh.SCALE[twin] = mesh.SCALE[node];
    mesh.finder.add_node(twin);

    // All far cells must move before any link is examined. After this loop the cell list of `node`
    // holds near cells only, which is how the next loop tells a link across the jump from one
    // between two far cells.
    for (const int cell : far_cells) {
        mesh.delete_nodecell(node, cell);
        mesh.new_nodecell(twin, cell);
        mesh.find_renode(cell, node, twin);
    }
    for (const int cell : far_cells)
        for (int& nabor : mesh.NABOR.row(cell)) {
            // Links that are 0 or already negative stay as they are. If far cell 7 touches near
            // cell 4, the row of 7 ends with -4 and the row of 4 with -7.
            if (nabor <= 0 || !mesh.find_nodecell(node, nabor)) continue;
            mesh.find_renabor(nabor, cell, -cell);
            nabor = -nabor;
        }
}

void ask_to_continue(const std::string& what, point3 where) {
    const std::string question =
        strformat("%s\n(%g,%g,%g)\nThe Mesh Generator is confused.\nContinue?", what.c_str(),
                  where.x, where.y, where.z);
    if (!dialog::ask_yes_no("Error", question)) trap_run();
}

}  // namespace

void compmesh::build_blist(lvector2& edge_lists, lvector2& face_lists) {
    edge_lists.assign(domain->edgelist.size(), {});
    face_lists.assign(domain->facelist.size(), {});
    for (int node = 1; node <= node_count(); ++node) {
        if (!node_active(node)) continue;
        const int item = KINDEX[node];
        if (NODEKIND[node] == node_kind::edge && edge_lists.has(item)) edge_lists[item].push(node);
        if (NODEKIND[node] == node_kind::face && face_lists.has(item)) face_lists[item].push(node);
        // A joint goes on the list of each edge that the domain names for it, so the lists include
        // end nodes. The edge numbers may be signed: -3 means list 3.
        if (NODEKIND[node] == node_kind::joint)
            for (const int edge : domain->jointlist[item].edges)
                edge_lists[std::abs(edge)].push(node);
    }
    // The nodes were gathered by number, so the lists of live edges still have to be ordered along
    // the edge. The face lists stay in number order.
    for (int edge = 1; edge <= edge_lists.size(); ++edge)
        if (domain->edgelist[edge].live) compmesh2::order_bnodes(*this, edge, edge_lists[edge]);
}

void compmesh::make_blist(lvector2& edge_lists) {
    lvector2 face_lists;
    build_blist(edge_lists, face_lists);
}

void compmesh::match_periodics() {
    const trace_scope trace{"compmesh::match_periodics"};
    make_blist(edge_nodes);
    // All nodes are paired before the first link is made, because a side is linked only when every
    // node on it has its image.
    for (const int node : image_matcher{*this}.match()) match_nabors(node, IMAGE[node]);
}

void compmesh::match_nabors(int a, int b) {
    const auto link_to_image = [&](int c, int s) {
        for (const int d : nodecells[b])
            for (int t = 1; t <= sides(); ++t) {
                // A side with a real neighbour cannot be an image, and a side is never linked to
                // itself.
                if (NABOR(d, t) > 0 || (d == c && t == s) ||
                    !sides_image_each_other(*this, c, s, d, t))
                    continue;
                // A negative entry marks a neighbour across the boundary: side 2 of cell 5 facing
                // side 1 of cell 9 gives `NABOR(5, 2) = -9` and `NABOR(9, 1) = -5`.
                NABOR(c, s) = -d;
                NABOR(d, t) = -c;
            }
    };
    // Sides linked from an earlier node are no longer 0 and are skipped, so calling this for every
    // node of a side does no harm.
    for (const int c : nodecells[a])
        for (int s = 1; s <= sides(); ++s)
            if (NABOR(c, s) == 0 && side_holds(*this, c, s, a)) link_to_image(c, s);
}

void compmesh::check_periodics() {
    const trace_scope trace{"compmesh::check_periodics"};
    traps_armed = true;
    if (!periodic) return;
    // Pairs must be mutual: if `IMAGE[3]` is 8, `IMAGE[8]` must be 3. A twin beyond the end of the
    // table gives 0 from `image_of` and is reported too.
    for (int node = 1; node <= node_count(); ++node)
        if (IMAGE[node] >= 1 && image_of(IMAGE[node]) != node) trapimagenode(node, IMAGE[node]);

    const auto on_periodic_face = [&](int cell, int side) {
        const int face = BDID(cell, side);
        return dimension == 3 && domain && face > 0 && domain->facelist[face].periodic != 0;
    };
    for (int cell = 1; cell <= cell_count(); ++cell)
        for (int side = 1; cell_active(cell) && side <= sides(); ++side) {
            const int partner = -NABOR(cell, side);
            if (partner <= 0) continue;
            // The range is tested first, so that the rows of a partner that does not exist are
            // never read. A periodic face of a solid must match in its vertices as well; elsewhere
            // a link back is enough.
            const bool linked_back =
                partner <= cell_count() &&
                (on_periodic_face(cell, side) ? has_image_face(*this, cell, side, partner)
                                              : find_side(partner, -cell) != 0);
            if (!linked_back) trapimagecell(cell, partner);
        }

    if (!problem) return;
    for (const int node : problem->periodic_nodes)
        if (image_of(node) == 0) trapimagenode(node, 0);
}

void compmesh::trapimagenode(int node, int image) {
    if (!traps_armed) return;
    report_mesh_fault(*this, strformat("BAD PERIODIC IMAGE FOR NODE %d(%d)!", node, image),
                      "BAD IMAGE NODE");
    ask_to_continue(strformat("Garbled Periodic Image at Node %d", node), POS[node]);
}

void compmesh::trapimagecell(int cell, int partner) {
    if (!traps_armed) return;
    report_mesh_fault(*this, strformat("BAD PERIODIC IMAGE FOR CELL %d(%d)!", cell, partner),
                      "BAD IMAGE CELL");
    point3 sum;
    for (const int node : NODIX.row(cell)) sum += POS[node];
    ask_to_continue(strformat("Garbled Periodic Image %d at Cell %d", partner, cell),
                    sum / nodes_per_cell);
}

void compmesh::split_jumps() {
    if (!has_jumps(*domain, dimension)) return;
    const trace_scope trace{"compmesh::split_jumps"};
    lvector far_cells;
    // Splitting appends twins to the mesh, so the count is fixed beforehand and the loop does not
    // visit them.
    const int whole_nodes = node_count();
    for (int node = 1; node <= whole_nodes; ++node) {
        if (!node_active(node) || node_interior(node)) continue;
        if (dimension == 2)
            compmesh2::group_cells2(*this, node, far_cells);
        else
            compmesh3::group_cells3(*this, node, far_cells);
        if (!far_cells.empty()) split_jump_node(*this, node, far_cells);
    }
}

// Example: the pair (1, 2) across a jump starts the groups as {1} and {2}. Then (2, 3) without a
// jump finds 2 in the second group and puts 3 beside it, giving {2, 3}. A pair (4, 5) offered now
// touches neither group and returns true.
bool compmesh::group(lvector& group_a, lvector& group_b, int a, int b, bool jump) {
    // Without a jump, a region number below 1 says nothing about the grouping, so the pair is
    // dropped and not offered again.
    if (!jump && (a < 1 || b < 1)) return false;
    lvector& beside_a = jump ? group_b : group_a;
    lvector& beside_b = jump ? group_a : group_b;
    if (group_a.empty() && group_b.empty()) {
        group_a.push(a);
        beside_a.push(b);
        return false;
    }
    for (const auto& [placed, other] : {std::pair{a, b}, std::pair{b, a}}) {
        if (!group_a.contains(placed) && !group_b.contains(placed)) continue;
        (group_a.contains(placed) ? beside_a : beside_b).push_unique(other);
        return false;
    }
    return true;
}
