/*
 * Turns the outline of a plane domain into a triangle mesh with boundary ids, side nodes and
 * periodic links, and meshes surfaces by the same route. An advancing front makes the triangles,
 * and the mesh is then closed, relaxed, given side nodes, paired across periodic edges and
 * unfolded. Boundary ids are derived from the kinds of the nodes and the neighbour links, so they
 * are inferred again after steps that change cells, and before side nodes are made, which rely on
 * them. The mesh object carries the shared state: the front, the node list of each edge, and the
 * neighbour table, where a negative number means a periodic image.
 */
#include "mesh/generate/plane_mesh.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "baselib/runtime/debug.h"
#include "baselib/runtime/errors.h"
#include "baselib/runtime/trace.h"
#include "baselib/text/bstring.h"
#include "domain/plane/domain.h"
#include "expr/tree.h"
#include "graphics/dialog.h"
#include "graphics/displaypad.h"
#include "mesh/core/compmesh.h"
#include "mesh/generate/curved_cells.h"
#include "mesh/generate/mesher.h"
#include "mesh/generate/nodefront2.h"
#include "plot/status.h"
#include "solve/pdedat.h"

namespace compmesh2 {
namespace {

/// Surface meshes are smoothed by stretching, method 1 of `nodefront2::relax_hooks`.
constexpr int surface_smoothing = 1;

void infer_all_bdids(compmesh& mesh) {
    for (int cell = 1; cell <= mesh.cell_count(); ++cell) {
        if (mesh.cell_active(cell)) infer_bdid2(mesh, cell);
        dialog::pump_at(cell);
    }
}

// A null root counts as reading no table, and the search stops at the first table node it finds.
bool reads_table(const tree_ptr& root) {
    return root && (root->is(opcode::tableval) || std::ranges::any_of(root->children, reads_table));
}

/// Where the side node at `t` of the way between two nodes of a domain edge goes: on the chord,
/// moved onto the edge when that is curved and cells follow curves.
point3 side_node_place(const compmesh& mesh, int from, int to, double t, int edge) {
    point3 p = lerp(mesh.POS[from], mesh.POS[to], t);
    if (const edgerec& curve = mesh.domain->edgelist[edge]; mesh.curvegrid && !curve.is_straight())
        curve.push_to_bdry(p);
    return p;
}

/// Puts the nodes numbered above `first` on curved boundary sides on the curve: a vertex made by
/// splitting a cubic side, which follows its cell's map, onto the curve, and the side nodes where
/// `make_side_nodes` puts them.
void place_new_side_nodes(compmesh& mesh, int first) {
    // A side shared by two cells is visited from both if both carry its edge id. The second visit
    // runs from the other end, but a node's slot and its share of the way reverse together, so it
    // lands in the same place.
    const auto curved_sides = [&](const auto& place) {
        for (int cell = 1; cell <= mesh.cell_count(); ++cell)
            for (int side = 1; side <= 3 && mesh.cell_active(cell); ++side)
                if (const int edge = mesh.BDID(cell, side);
                    edge && mesh.curvegrid && !mesh.domain->edgelist[edge].is_straight())
                    place(cell, numbering::triangle_rotation(side), side, edge);
    };
    // Vertices go first, because the second pass measures the side nodes between the ends of the
    // side and would use outdated positions otherwise.
    curved_sides([&](int cell, const rotation_row& row, int, int edge) {
        for (const int end : {row[2], row[3]})
            if (const int node = mesh.NODIX(cell, end); node > first)
                mesh.domain->edgelist[edge].push_to_bdry(mesh.POS[node]);
    });
    curved_sides([&](int cell, const rotation_row& row, int side, int edge) {
        const int from = mesh.NODIX(cell, row[2]), to = mesh.NODIX(cell, row[3]);
        for (int k = 1; k < mesh.order(); ++k)
            if (const int node = mesh.NODIX(cell, 3 * k + side); node > first)
                mesh.POS[node] = side_node_place(mesh, from, to, double(k) / mesh.order(), edge);
    });
}

/// Makes the nodes on one side of a cell, for it and for its neighbour there.
void make_side_nodes(compmesh& mesh, int cell, int side) {
    const rotation_row& row = numbering::triangle_rotation(side);
    // Entries 2 and 3 of the rotation row are the local corner numbers at the ends of the side.
    const int from = mesh.NODIX(cell, row[2]), to = mesh.NODIX(cell, row[3]);
    const int other = mesh.NABOR(cell, side), edge = mesh.BDID(cell, side),
              count = mesh.order() - 1;
    // Side nodes sit in slots 3k + side, so at order 3 side 2 uses slots 5 and 8. The neighbour
    // runs the same side backwards and takes the nodes in reverse: the node for k = 1 goes to its
    // slot with k = 2. Filling both cells here is what lets `midsides2` skip the side when it
    // reaches the neighbour.
    for (int k = 1; k <= count; ++k) {
        const double t = double(k) / mesh.order();
        const int node = mesh.new_node(lerp(mesh.POS[from], mesh.POS[to], t), mesh.CELLREG[cell]);
        mesh.SCALE[node] = std::lerp(mesh.SCALE[from], mesh.SCALE[to], t);
        mesh.NODIX(cell, 3 * k + side) = node;
        mesh.new_nodecells(node, {cell, other});
        if (other > 0)
            mesh.NODIX(other, 3 * (count + 1 - k) + mesh.find_side2(other, to, from)) = node;
        // An inner side keeps its nodes where interpolation put them. On a domain edge they also
        // take that edge as their kind.
        if (!edge) continue;
        mesh.set_node_kind(node, node_kind::edge, edge);
        mesh.POS[node] = side_node_place(mesh, from, to, t, edge);
    }
}

/// Links the cells on a periodic side and on its image, each given by its ends. The map may mirror.
void map_nabors(compmesh& mesh, std::array<int, 2> side, std::array<int, 2> image) {
    const int cell = mesh.common_cell(side[0], side[1]),
              other = mesh.common_cell(image[0], image[1]);
    if (!cell || !other) return;
    // The minus sign marks a neighbour reached through the periodic map. Tests such as `other > 0`
    // then treat the side as having no direct neighbour, so no nodes are shared across it.
    mesh.NABOR(cell, mesh.find_side2_either(cell, side[0], side[1])) = -other;
    mesh.NABOR(other, mesh.find_side2_either(other, image[0], image[1])) = -cell;
}

// Needs both lists already sorted along their edges, as `map_periodics` arranges, because nodes
// are matched by position in the list.
void pair_edge_nodes(compmesh& mesh, int to_edge, int from_edge, const periodicrec& map) {
    const lvector& nodes = mesh.edge_nodes[to_edge];
    // This is a copy, so reversing it below leaves the mesh's own list in order.
    lvector images = mesh.edge_nodes[from_edge];
    if (nodes.size() != images.size()) {
        debug_print("IMAGE EDGES %d AND %d HAVE DIFFERENT NODE COUNTS (%d,%d)\n", to_edge,
                    from_edge, nodes.size(), images.size());
        exec_err("IMAGE LIST MISMATCH");
    }
    // Compares x and y only; a difference in height does not count.
    const auto gap = [&](int node, int image) {
        return distance(map.warpto.rotate(mesh.POS[node]).xy(), mesh.POS[image].xy());
    };
    // The two edges may run in opposite directions. If the first node maps nearer to the last
    // image than to the first, images listed as 20, 15, 12 are matched as 12, 15, 20.
    if (gap(nodes.front(), images.back()) < gap(nodes.front(), images.front()))
        std::ranges::reverse(images);
    // The joints were paired within `fuzz`.
    const double tolerance = std::max(mesh.domain->bounds.gridlock, mesh.domain->bounds.fuzz);
    for (int i = 1; i <= nodes.size(); ++i) {
        // Written as a negation so that a distance that is not a number is rejected too.
        if (!(gap(nodes[i], images[i]) <= tolerance)) {
            debug_print("NODES %d AND %d DON'T IMAGE: DISTANCE=%g FUZZ=%g\n", nodes[i], images[i],
                        gap(nodes[i], images[i]), tolerance);
            exec_err("IMAGE LIST MISMATCH");
        }
        mesh.pair_images(nodes[i], images[i]);
    }
    // Steps from vertex to vertex, past the side nodes. With order 2 and five nodes, the linked
    // sides are 1 to 3 and 3 to 5.
    for (int i = 1, step = mesh.order(); i + step <= nodes.size(); i += step)
        map_nabors(mesh, {nodes[i], nodes[i + step]}, {images[i], images[i + step]});
}

/// Whether the side between two nodes of one edge runs along it. A cell can also span a bend.
bool follows_edge(const compmesh& mesh, int cell, int side, int edge) {
    const int other = mesh.NABOR(cell, side);
    // A side with no direct neighbour, or between two regions, is taken as part of the edge
    // without further tests.
    if (other <= 0 || mesh.CELLREG[other] != mesh.CELLREG[cell]) return true;
    const edgerec& curve = mesh.domain->edgelist[edge];
    // Here both cells lie in one region, so an edge that separates two different regions can't run
    // between them; the side is a chord across a bend.
    if (curve.left != curve.right) return false;
    const rotation_row& row = numbering::triangle_rotation(side);
    const lvector& nodes = mesh.edge_nodes[edge];
    // On a curved edge inside one region the two nodes must be adjacent in the edge's list: places
    // 4 and 5 pass, 4 and 6 do not.
    return curve.is_straight() || std::abs(nodes.find(mesh.NODIX(cell, row[2])) -
                                           nodes.find(mesh.NODIX(cell, row[3]))) <= 1;
}

}  // namespace

// Returns false if the front fails or the unfolding does; the steps after the failure are then not
// run.
bool newmesh(compmesh& mesh, bool add_midsides, const std::string& caption, int smoothing,
             int surface) {
    const trace_scope trace{"compmesh2::newmesh"};
    pdedat& run = *mesh.problem;
    mesh.front = std::make_shared<nodefront2>(run, mesh, mesh.domain);
    if (!mesh.front->meshgen(caption, surface)) return false;
    infer_all_bdids(mesh);
    // Close the three-sided holes that the front reported as bad links; boundary sides have their
    // ids by now and are left open.
    mesh.fillin();
    infer_all_bdids(mesh);
    {
        const pad_line progress{run.pad(), "Relax Mesh"};
        if (run.settings.relax) mesh.front->relax_hooks(smoothing);
        infer_all_bdids(mesh);
        mesh.check_mesh(basis_id::tri3,
                        mesh_check::shared_nodes | mesh_check::boundary_ids | mesh_check::areas);
    }
    for (int cell = 1; cell <= mesh.cell_count(); ++cell)
        mesh.CELLMAT[cell] = mesh.domain->regmat.get(mesh.CELLREG[cell]);
    if (mesh.mesh_debug || run.debug.grid) list_mesh_and_conditions(mesh, "RELAXED");
    if (run.debug.grid) doplot::status_mesh(run, mesh);

    if (add_midsides && mesh.problem_basis != basis_id::tri3) {
        const pad_line progress{run.pad(), "Midsides"};
        midsides2(mesh, mesh.problem_basis);
        if (run.debug.grid) {
            mesh.print(debug_stream(), "MIDSIDES");
            doplot::status_mesh(run, mesh);
        }
    }
    // Comes after the side nodes, so that they are paired with their images as well as the
    // vertices.
    map_periodics(mesh);
    if (!unfold_new_mesh(mesh, [&mesh](int first) { place_new_side_nodes(mesh, first); }))
        return false;
    if (surface == 0 && !mesh.domain->jumpedges.empty()) mesh.split_jumps();
    doplot::status_mesh(run, mesh);
    return true;
}

bool grid_surface(compmesh& mesh, int surface) {
    const trace_scope trace{"compmesh2::grid_surface"};
    pdedat& run = *mesh.problem;
    domain& shape = *mesh.domain;
    const std::string caption = shape.surfname.empty()
                                    ? strformat("Surface %d Mesh", surface)
                                    : strformat("Surface '%s' Mesh", shape.surfname.c_str());
    if (!newmesh(mesh, false, caption, surface_smoothing, surface)) return false;
    // Curvature is adapted only when the setting is positive and none of the region surfaces reads
    // a table anywhere in its expression.
    if (run.settings.curvature > 0 && std::ranges::none_of(shape.regsurf, reads_table)) {
        const pad_line progress{run.pad(), "Adapt Curvature", mesh.node_count()};
        mesh.front->curvature(progress);
    }
    mesh.front->widen_steep_angles();
    // Checked after the curvature and angle steps, so the bounds are tested against the mesh as
    // those steps leave it.
    for (const point3& p : mesh.POS) check_bounds_point(shape.bounds, p);
    if (run.domain_review || run.debug.grid) {
        debug_print("GRID_SURFACE Domainonly=%d db=%d\n", run.domain_review, run.debug.grid);
        doplot::status_mesh(run, mesh, 2, caption);
        pause_box(caption);
    }
    return true;
}

void midsides2(compmesh& mesh, basis_id basis) {
    if (basis != basis_id::tri6 && basis != basis_id::tri9) exec_err("ILLEGAL ORDER");
    const pad_line progress{mesh.problem->pad(), "MIDSIDES"};
    // The basis must be set before the ids are inferred, since `infer_bdid2` copies it to the
    // cells on curved edges.
    mesh.set_basis(basis);
    infer_all_bdids(mesh);
    for (int cell = 1; cell <= mesh.cell_count(); ++cell) {
        for (int side = 1; side <= 3 && mesh.cell_active(cell); ++side)
            if (!mesh.NODIX(cell, 3 + side)) make_side_nodes(mesh, cell, side);
        dialog::pump_at(cell);
    }
}

void map_periodics(compmesh& mesh) {
    // The lists are built afresh and then sorted; pairing depends on that order.
    mesh.make_blist(mesh.edge_nodes);
    order_all_bnodes(mesh, mesh.edge_nodes);
    const domain& shape = *mesh.domain;
    for (int e = 1; e <= shape.edgelist.size(); ++e)
        if (const edgerec& edge = shape.edgelist[e];
            edge.live && edge.pimage && shape.edgelist[edge.pimage].live)
            pair_edge_nodes(mesh, e, edge.pimage, shape.maplist[edge.periodic]);
}

void order_bnodes(const compmesh& mesh, int number, lvector& nodes) {
    const jointvec& joints = mesh.domain->jointlist;
    const edgerec& edge = mesh.domain->edgelist[number];
    if (!edge.live) return;
    const point3 start = joints[edge.from].point;
    // Sorts by distance along the edge. The starting joint gets the lowest key and any other joint
    // the highest, so the ends hold their places whatever the curve measures. Nodes at 0.7 and 0.2
    // come out as start, 0.2, 0.7, end. A vertical line is measured by height, as its x and y
    // don't change. Equal distances fall back on the node number.
    std::vector<std::pair<double, int>> places;
    for (const int node : nodes) {
        const point3 p = mesh.POS[node];
        const bool is_joint = mesh.NODEKIND[node] == node_kind::joint;
        const double along = is_joint
                                 ? (mesh.KINDEX[node] == edge.from ? -no_distance : no_distance)
                             : edge.type == curve_type::vline ? std::abs(p.z - start.z)
                                                              : edge.get_dist(joints, p);
        places.emplace_back(along, node);
    }
    std::ranges::sort(places);
    for (int i = 1; i <= nodes.size(); ++i) nodes[i] = places[i - 1].second;
}

void order_all_bnodes(const compmesh& mesh, lvector2& edge_lists) {
    for (int e = 1; e <= edge_lists.size(); ++e) order_bnodes(mesh, e, edge_lists[e]);
}

void infer_bdid2(compmesh& mesh, int cell) {
    mesh.unmark_cell(cell, cell_flag::boundary);
    if (mesh.curveall) mesh.XBASIS[cell] = mesh.basis;
    for (int side = 1; side <= 3; ++side) {
        const rotation_row& row = numbering::triangle_rotation(side);
        const int a = mesh.NODIX(cell, row[2]), b = mesh.NODIX(cell, row[3]);
        // A side can be on an edge only if neither end is interior and both ends share that edge.
        // Sharing it is not enough, so `follows_edge` has the last word.
        int edge = mesh.node_interior(a) || mesh.node_interior(b) ? 0 : mesh.common_edge(a, b);
        if (edge && !follows_edge(mesh, cell, side, edge)) edge = 0;
        mesh.BDID(cell, side) = edge;
        if (!edge) continue;
        mesh.mark_cell(cell, cell_flag::boundary);
        if (!mesh.curvegrid || mesh.domain->edgelist[edge].is_straight()) continue;
        // A curved side gives the mesh's basis to its cell and to the neighbours across the cell's
        // other two sides; absent and periodic neighbours are passed over.
        for (const int curved : {cell, mesh.NABOR(cell, row[2]), mesh.NABOR(cell, row[3])})
            if (curved > 0) mesh.XBASIS[curved] = mesh.basis;
    }
}

void fix_boundaries(compmesh& mesh, int first) {
    // Handles only nodes numbered above `first` that lie on an edge; joints and interior nodes
    // stay put.
    for (int node = first + 1; node <= mesh.node_count(); ++node) {
        if (mesh.NODEKIND[node] != node_kind::edge) continue;
        const edgerec& edge = mesh.domain->edgelist[mesh.KINDEX[node]];
        point3& p = mesh.POS[node];
        edge.push_to_bdry(p);
        // The height is read after the push, because the push can change x and y, and the surface
        // must be evaluated at the final place.
        p.z = mesh.domain->surface_height(edge.regions.front(), p.xy());
    }
    mesh.nodes_moved();
}

}  // namespace compmesh2
