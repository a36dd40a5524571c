#include "mesh/generate/midsides3.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "baselib/numeric/vecops.h"
#include "baselib/runtime/errors.h"
#include "baselib/runtime/trace.h"
#include "domain/plane/domain.h"
#include "graphics/dialog.h"
#include "graphics/displaypad.h"
#include "mesh/core/compmesh.h"
#include "mesh/generate/boundary_faces.h"
#include "mesh/generate/curved_cells.h"
#include "solve/pdedat.h"

namespace compmesh3 {

bool on_curved_wall(const compmesh& mesh, int node) {
    const domain& solid = *mesh.domain;
    const int item = mesh.KINDEX[node];
    if (mesh.NODEKIND[node] == node_kind::face)
        return solid.facelist[item].kind == face_kind::sidewall && solid.facelist[item].curved;
    return mesh.NODEKIND[node] == node_kind::edge && !solid.edgelist[item].is_straight();
}

namespace {

constexpr int pump_interval = 4096;
// The nodes of edge j (1 to 6) next to its first and second vertex are at these positions plus j,
// and the node of face k (1 to 4) of a twenty-node cell at the last one plus k.
constexpr int first_edge_base = 4, second_edge_base = 10, face_base = 16;

/// The position of the node on edge `edge` of a cell that is next to its first or second vertex.
int edge_position(const compmesh& mesh, int edge, bool second) {
    return (second && mesh.order() == 3 ? second_edge_base : first_edge_base) + edge;
}

void put_node(compmesh& mesh, int cell, int position, int node) {
    mesh.NODIX(cell, position) = node;
    mesh.nodecells[node].push(cell);
}

/// Of each pair of neighbours along a domain edge, the edge. A node belongs to one item only, so
/// where a layer's lid touches the floor on the rim, the node there names the floor's edge; the
/// lid's edge is known only by the list of its nodes.
class edge_legs {
public:
    explicit edge_legs(const compmesh& mesh) {
        for (int edge = 1; edge <= mesh.edge_nodes.size(); ++edge) {
            const lvector& nodes = mesh.edge_nodes[edge];
            for (int k = 1; k < nodes.size(); ++k) edges_.emplace(key(nodes[k], nodes[k + 1]), edge);
        }
    }
    /// The edge that the leg a–b is a piece of, or 0.
    [[nodiscard]] int of(int a, int b) const {
        const auto found = edges_.find(key(a, b));
        return found == edges_.end() ? 0 : found->second;
    }

private:
    static std::uint64_t key(int a, int b) {
        const auto [low, high] = std::minmax(a, b);
        return static_cast<std::uint64_t>(low) << 32 | static_cast<std::uint32_t>(high);
    }
    std::unordered_map<std::uint64_t, int> edges_;
};

/// Puts a node of the leg a–b onto the domain edge or face that the leg runs along, if any. The
/// cells around the leg decide: a chord between two boundary nodes has no boundary face.
void classify(compmesh& mesh, int node, int a, int b, const lvector& cells, const edge_legs& legs) {
    if (mesh.node_interior(a) || mesh.node_interior(b)) return;
    lvector faces;
    for (const int cell : cells)
        for (int side = 1; side <= 4; ++side)
            if (mesh.NODIX(cell, side) != a && mesh.NODIX(cell, side) != b)
                faces.push_unique(mesh.BDID(cell, side));
    if (faces.empty()) return;
    const int common = mesh.common_edge(a, b);
    if (const int edge = common ? common : legs.of(a, b);
        edge && (faces.size() > 1 || mesh.domain->edgelist[edge].feature))
        mesh.set_node_kind(node, node_kind::edge, edge);
    else
        mesh.set_node_kind(node, node_kind::face, faces.front());
}

/// Makes the nodes of one edge of a cell, and gives them to every cell around that edge.
void generate_edge(compmesh& mesh, int cell, int edge, lvector& cells, const edge_legs& legs) {
    const int a = mesh.NODIX(cell, numbering::tet_edge(edge)[1]),
              b = mesh.NODIX(cell, numbering::tet_edge(edge)[2]);
    mesh.common_cells(cells, a, b);
    for (int k = 1; k < mesh.order(); ++k) {
        const int node = mesh.new_node(lerp(mesh.POS[a], mesh.POS[b], double(k) / mesh.order()),
                                       mesh.CELLREG[cell]);
        mesh.SCALE[node] = distance(mesh.POS[a], mesh.POS[b]);
        classify(mesh, node, a, b, cells, legs);
        for (const int other : cells)
            for (int e = 1; e <= 6; ++e) {
                const int from = mesh.NODIX(other, numbering::tet_edge(e)[1]),
                          to = mesh.NODIX(other, numbering::tet_edge(e)[2]);
                if (std::minmax(from, to) == std::minmax(a, b))
                    put_node(mesh, other, edge_position(mesh, e, (k == 2) == (from == a)), node);
            }
    }
}

void generate_midface(compmesh& mesh, int cell, int side) {
    // The faces as (B, D, C), (C, D, A), (A, D, B), (A, B, C): a face node's size is the distance
    // between the first two.
    static constexpr int sized_by[4][2] = {{2, 4}, {3, 4}, {1, 4}, {1, 2}};
    const auto [a, b, c] = mesh.face_vertices(cell, side);
    const int node =
        mesh.new_node((mesh.POS[a] + mesh.POS[b] + mesh.POS[c]) / 3, mesh.CELLREG[cell]);
    mesh.SCALE[node] = distance(mesh.cell_point(cell, sized_by[side - 1][0]),
                                mesh.cell_point(cell, sized_by[side - 1][1]));
    // The face's own id, which the front gave it, rather than a search of its vertices' faces: a
    // face whose three vertices lie on one curved domain face may still cross the inside of the
    // domain, and a face between two bricks is found without a question when its vertices lie on
    // several faces.
    if (const int face = mesh.BDID(cell, side)) mesh.set_node_kind(node, node_kind::face, face);
    put_node(mesh, cell, face_base + side, node);
    if (const int other = mesh.NABOR(cell, side); other > 0)
        put_node(mesh, other, face_base + mesh.find_side3(other, c, b, a), node);
}

/// Moves a point onto the domain edge or face that `node` lies on.
point3 onto_boundary(compmesh& mesh, int node, point3 p, double size) {
    if (mesh.NODEKIND[node] == node_kind::edge)
        mesh.domain->lift_to_edge(mesh.KINDEX[node], p);
    else
        mesh.domain->push_to_face(mesh.KINDEX[node], p, size);
    return p;
}

/// Nine points of the boundary between two vertices, along the item that `node` lies on.
dpoint3vector trace_edge(compmesh& mesh, int a, int b, int node) {
    const auto on_boundary = [&](point3 p) { return onto_boundary(mesh, node, p, mesh.SCALE[a]); };
    dpoint3vector points(9);
    points[1] = mesh.POS[a];
    points[9] = mesh.POS[b];
    for (const int i : {3, 5, 7})
        points[i] = on_boundary(lerp(points[1], points[9], (i - 1) / 8.0));
    for (const int i : {2, 4, 6, 8})
        points[i] = on_boundary(midpoint(points[i - 1], points[i + 1]));
    return points;
}

/// Whether `p` is, but for rounding, one of the traced points, which lie on the boundary.
bool at_traced_point(const dpoint3vector& points, point3 p, double length) {
    constexpr double rounding = 1e-9;
    return std::any_of(points.begin(), points.end(),
                       [&](point3 q) { return distance(p, q) <= rounding * length; });
}

/// Spaces the nodes of a boundary leg evenly along the boundary. A quadratic leg's node is the
/// middle of the traced polyline, which on an arc is one of its traced points. On a domain edge
/// whose halves differ in length, as a wall's rim under a sloping lid or a spline, the middle
/// falls on a chord between two of them, and a cubic leg's thirds always do: inside a curve by
/// the chord's sagitta, so such nodes are moved onto the boundary too. Left on the chords, cubic
/// cells follow a curve only to second order. (A quadratic leg across a face keeps its middle: on
/// a wall the traced points lie on the face only to the search's tolerance, and the middle of
/// alike halves to that tolerance too.)
void push_edge(compmesh& mesh, int cell, int edge) {
    const int a = mesh.NODIX(cell, numbering::tet_edge(edge)[1]),
              b = mesh.NODIX(cell, numbering::tet_edge(edge)[2]),
              first = mesh.NODIX(cell, edge_position(mesh, edge, false));
    const dpoint3vector points = trace_edge(mesh, a, b, first);
    dvector lengths{0};
    for (int i = 2; i <= points.size(); ++i)
        lengths.push(lengths.back() + distance(points[i - 1], points[i]));
    for (int k = 1; k < mesh.order(); ++k) {
        const point3 p = vecops::linterp(points, k * lengths.back() / mesh.order(), lengths);
        const bool on_chord = mesh.order() == 3 || (mesh.NODEKIND[first] == node_kind::edge &&
                                                    !at_traced_point(points, p, lengths.back()));
        mesh.POS[mesh.NODIX(cell, edge_position(mesh, edge, k == 2))] =
            on_chord ? onto_boundary(mesh, first, p, mesh.SCALE[a]) : p;
    }
}

/// Whether a side node on the boundary may have to leave its straight place.
bool may_bend(const compmesh& mesh, int node) {
    return is_curved_item(*mesh.domain, mesh.NODEKIND[node], mesh.KINDEX[node]);
}

/// Bends the centre of a cubic face with its edges. Left on the chords' plane, it would be a dent.
void push_midface(compmesh& mesh, int cell, int side) {
    const position_list& positions = numbering::face_nodes(mesh.basis, side);
    const int node = mesh.NODIX(cell, face_base + side);
    point3 centre;
    bool bent = false;
    for (int k = 1; k <= 3; ++k) centre -= mesh.cell_point(cell, positions[k]) / 6;
    for (int k = 4; k <= 9; ++k) {
        const int on_edge = mesh.NODIX(cell, positions[k]);
        centre += mesh.POS[on_edge] / 4;
        bent = bent || may_bend(mesh, on_edge);
    }
    if (!bent) return;
    if (may_bend(mesh, node))
        mesh.domain->push_to_face(mesh.KINDEX[node], centre, mesh.SCALE[node]);
    mesh.POS[node] = centre;
}

/// The curved edges of the solid that a vertex stands on: its edge, or those of its joint.
lvector curved_edges_at(const compmesh& mesh, int node) {
    const domain& solid = *mesh.domain;
    const int item = mesh.KINDEX[node];
    lvector edges;
    if (mesh.NODEKIND[node] == node_kind::edge && !solid.edgelist[item].is_straight())
        edges.push(item);
    else if (mesh.NODEKIND[node] == node_kind::joint)
        for (const int edge : solid.jointlist[item].edges)
            if (!solid.edgelist[edge].is_straight()) edges.push(edge);
    return edges;
}

/// Whether `cell` is the one that handles the nodes of its edge `edge`, a leg being handled once:
/// the first cell that a side node of the leg lists. The side nodes of a leg made at once list the
/// same cells in the same order, so that cell holds the leg as it made it. Where a split made only
/// one of a cubic leg's two nodes anew, their lists differ, and the cell that either lists first
/// may hold the leg the other way round, with that node second: `done` keeps it to once.
bool handles_leg(const compmesh& mesh, int cell, int edge, std::vector<bool>& done) {
    const position_list& chain = numbering::edge_chain(mesh.basis, edge);
    const int first = mesh.NODIX(cell, chain[2]), last = mesh.NODIX(cell, chain[chain.size() - 1]);
    if (done[first] ||
        (mesh.nodecells[first].front() != cell && mesh.nodecells[last].front() != cell))
        return false;
    done[first] = done[last] = true;
    return true;
}

/// Adds to `beyond` the side nodes on a surface (a floor or a lid) that lie beyond a curved rim in
/// the plan. A leg of a surface that leaves a rim vertex nearly along the curve runs through the
/// inside of the wall, and bending it so that its cells do not fold need not bring its nodes out:
/// they stay off the domain as plainly as wall nodes pulled in, and rim splits mend them alike. A
/// node is beyond when the segment to it from the leg's other end, which is in the domain,
/// crosses the curve an odd number of times.
void add_nodes_beyond_rims(const compmesh& mesh, dpoint3vector& beyond) {
    constexpr double crossing_share = 1e-9;
    const domain& solid = *mesh.domain;
    std::vector<bool> done(mesh.node_count() + 1);
    for (int cell = 1; cell <= mesh.cell_count(); ++cell)
        for (int edge = 1; edge <= 6 && mesh.cell_active(cell); ++edge) {
            if (!handles_leg(mesh, cell, edge, done)) continue;
            const position_list& chain = numbering::edge_chain(mesh.basis, edge);
            const int a = mesh.NODIX(cell, chain[1]), b = mesh.NODIX(cell, chain[chain.size()]);
            for (const auto& [from, to] : {std::pair{a, b}, std::pair{b, a}}) {
                const lvector rims = curved_edges_at(mesh, from), beside = curved_edges_at(mesh, to);
                for (const int rim : rims) {
                    if (beside.contains(rim)) continue;
                    for (int k = 2; k < chain.size(); ++k) {
                        const int node = mesh.NODIX(cell, chain[k]);
                        if (mesh.NODEKIND[node] != node_kind::face ||
                            solid.facelist[mesh.KINDEX[node]].kind != face_kind::surface)
                            continue;
                        const dpointvector crossings = solid.edgelist[rim].cross_edge(
                            solid.jointlist, mesh.POS[to].xy(), mesh.POS[node].xy(),
                            crossing_share);
                        if (crossings.size() % 2) beyond.push_unique(mesh.POS[node]);
                    }
                }
            }
        }
}

/// The most times that the mesh is split round pulled wall nodes and unfolded again.
constexpr int most_local_splitting_rounds = 3;

/// The side nodes on curved walls that unfolding moved from where `bent` has them.
lvector pulled_wall_nodes(const compmesh& mesh, const dpoint3vector& bent) {
    lvector nodes;
    for (int node = 1; node <= bent.size(); ++node)
        if (mesh.POS[node] != bent[node] && mesh.node_active(node) && on_curved_wall(mesh, node))
            nodes.push(node);
    return nodes;
}

/// Puts the nodes numbered above `first`, which splits made, on the curved items they lie on as
/// the generator puts them: a new vertex onto its item (the cell's map puts a cubic edge's middle
/// inside a curve), then the side nodes of each leg that holds a new node spaced along the item,
/// and the centres of cubic faces bent with their edges.
void place_split_nodes(compmesh& mesh, int first) {
    std::vector<bool> is_new_leg(mesh.node_count() + 1);
    for (int cell = 1; cell <= mesh.cell_count(); ++cell)
        for (int vertex = 1; vertex <= 4 && mesh.cell_active(cell); ++vertex)
            if (const int node = mesh.NODIX(cell, vertex);
                node > first && may_bend(mesh, node) && !is_new_leg[node]) {
                is_new_leg[node] = true;
                mesh.POS[node] = onto_boundary(mesh, node, mesh.POS[node], mesh.SCALE[node]);
            }
    std::vector<bool> done(mesh.node_count() + 1);
    for (int cell = 1; cell <= mesh.cell_count(); ++cell)
        for (int edge = 1; edge <= 6 && mesh.cell_active(cell); ++edge) {
            const int node = mesh.NODIX(cell, edge_position(mesh, edge, false));
            if (!may_bend(mesh, node) || !handles_leg(mesh, cell, edge, done)) continue;
            const position_list& chain = numbering::edge_chain(mesh.basis, edge);
            if (std::ranges::any_of(chain, [&](int k) { return mesh.NODIX(cell, k) > first; }))
                push_edge(mesh, cell, edge);
        }
    for (int cell = 1; cell <= mesh.cell_count() && mesh.order() == 3; ++cell)
        for (int side = 1; side <= 4 && mesh.cell_active(cell); ++side)
            if (mesh.NABOR(cell, side) < cell && mesh.NODIX(cell, face_base + side) > first)
                push_midface(mesh, cell, side);
    for (int cell = 1; cell <= mesh.cell_count(); ++cell)
        if (mesh.cell_active(cell)) scan_bdid3(mesh, cell);
}

/// Unfolds the bent mesh, and where that pulls side nodes off a curved wall, splits the cells that
/// hold them (see `split_around_pulled_nodes`), puts the new nodes on the wall and unfolds again:
/// a shorter piece of wall bends its cells less. A round is kept only where it pulls fewer nodes
/// and unfolds wherever the last did; a mesh where none is pulled is left as it was. Returns
/// whether the kept mesh unfolded; `bent` is left as that mesh was before unfolding.
bool unfold_with_local_splits(compmesh& mesh, dpoint3vector& bent, point3* refused_at) {
    vector1<basis_id> bent_bases = mesh.XBASIS;
    point3 refusal;
    bool unfolded = unfold_new_mesh(mesh, {}, &refusal);
    lvector nodes = pulled_wall_nodes(mesh, bent);
    for (int round = 1; round <= most_local_splitting_rounds && !nodes.empty() &&
                        mesh.domain->maplist.empty();
         ++round) {
        compmesh kept{mesh.problem, mesh.basis, mesh.scaled, mesh.periodic};
        kept.copy_mesh(mesh, 0);
        const dpoint3vector kept_bent = bent;
        const vector1<basis_id> kept_bases = bent_bases;
        mesh.POS = bent;
        mesh.XBASIS = bent_bases;
        mesh.nodes_moved();
        const int made = mesh.node_count();
        bool better = split_around_pulled_nodes(mesh, nodes);
        point3 at;
        bool now = false;
        lvector after;
        if (better) {
            place_split_nodes(mesh, made);
            mesh.nodes_moved();
            bent = mesh.POS;
            bent_bases = mesh.XBASIS;
            now = unfold_new_mesh(mesh, {}, &at);
            after = pulled_wall_nodes(mesh, bent);
            better = (now || !unfolded) && after.size() < nodes.size();
        }
        if (!better) {
            mesh.copy_mesh(kept, 0);
            mesh.nodes_moved();
            bent = kept_bent;
            bent_bases = kept_bases;
            break;
        }
        unfolded = now;
        refusal = at;
        nodes = after;
    }
    if (!unfolded) {
        if (refused_at)
            *refused_at = refusal;
        else
            say_cells_cannot_follow(refusal);
    }
    return unfolded;
}

bool push_nodes(compmesh& mesh, dpoint3vector* pulled, point3* refused_at) {
    const pad_line progress{mesh.problem->pad(), "Shaping Midsides"};
    for (int cell = 1; cell <= mesh.cell_count(); ++cell)
        for (int edge = 1; edge <= 6 && mesh.cell_active(cell); ++edge) {
            const int node = mesh.NODIX(cell, edge_position(mesh, edge, false));
            if (mesh.nodecells[node].front() == cell && may_bend(mesh, node))
                push_edge(mesh, cell, edge);
        }
    for (int cell = 1; cell <= mesh.cell_count() && mesh.order() == 3; ++cell)
        for (int side = 1; side <= 4 && mesh.cell_active(cell); ++side)
            if (mesh.NABOR(cell, side) < cell) push_midface(mesh, cell, side);
    // Only cells that will be drawn curved may have their inner side nodes moved.
    for (int cell = 1; cell <= mesh.cell_count(); ++cell)
        if (mesh.cell_active(cell)) scan_bdid3(mesh, cell);
    // Straight cells have no bends to carry, and unfolding pulls no node off a wall.
    if (!any_bent_cell(mesh)) {
        if (pulled) add_nodes_beyond_rims(mesh, *pulled);
        return true;
    }
    carry_bends(mesh, [&](int cell) { return mesh.XBASIS[cell] != basis_id::tet4; });
    if (!pulled) return unfold_new_mesh(mesh, {}, refused_at);
    dpoint3vector bent = mesh.POS;
    const bool unfolded = unfold_with_local_splits(mesh, bent, refused_at);
    for (const int node : pulled_wall_nodes(mesh, bent)) pulled->push(bent[node]);
    add_nodes_beyond_rims(mesh, *pulled);
    return unfolded;
}

}  // namespace

bool midsides3(compmesh& mesh, basis_id basis, dpoint3vector* pulled, point3* refused_at) {
    const trace_scope trace{"compmesh3::midsides3"};
    if (basis != basis_id::tet10 && basis != basis_id::tet20) exec_err("ILLEGAL ORDER");
    mesh.set_basis(basis);
    const pad_line progress{mesh.problem->pad(), "Midsides", mesh.cell_count()};
    lvector cells;
    const edge_legs legs{mesh};
    for (int cell = 1; cell <= mesh.cell_count(); ++cell) {
        if (cell % pump_interval == 0) {
            progress.update_num(mesh.cell_count() - cell);
            dialog::pump_events();
        }
        if (!mesh.cell_active(cell)) continue;
        for (int edge = 1; edge <= 6; ++edge)
            if (!mesh.NODIX(cell, edge_position(mesh, edge, false)))
                generate_edge(mesh, cell, edge, cells, legs);
        for (int side = 1; side <= 4 && basis == basis_id::tet20; ++side)
            if (!mesh.NODIX(cell, face_base + side)) generate_midface(mesh, cell, side);
    }
    return !mesh.curvegrid || push_nodes(mesh, pulled, refused_at);
}

}  // namespace compmesh3
