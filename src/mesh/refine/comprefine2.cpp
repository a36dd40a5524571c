// The computational mesh's side of splitting and merging lines and triangles.
#include <algorithm>
#include <array>

#include "domain/plane/domain.h"
#include "mesh/core/compmesh.h"
#include "mesh/core/coremesh2.h"
#include "mesh/refine/comprefine.h"
#include "mesh/refine/corerefine.h"

using numbering::triangle_rotation;

namespace {

/// A half of a cut triangle keeps at least this share of its area when the new vertex leaves the
/// chord for the curve.
constexpr double least_half_share = 0.1;

/// The vertex that the cell's last split made; 0 when the cell cannot be merged.
int split_vertex(const compmesh& mesh, int cell) {
    if (!mesh.cell_active(cell) || mesh.SPLITNODE.empty(cell)) return 0;
    return mesh.NODIX(cell, mesh.SPLITNODE.last(cell).low);
}

int mergeable_vertex(const compmesh& mesh, int cell) {
    return mesh.cell_is(cell, cell_flag::just_split) ? 0 : split_vertex(mesh, cell);
}

/// Whether the cells around a node are just the quiet children of the split that made it.
bool children_are_quiet(const compmesh& mesh, int node, double level) {
    return std::ranges::all_of(mesh.nodecells[node], [&](int cell) {
        return split_vertex(mesh, cell) == node && mesh.MEASURE[cell] <= level;
    });
}

/// When the node can be removed, its cells are also put in ring order from the first child.
bool removable(compmesh& mesh, int node, double level) {
    const auto cells = mesh.nodecells[node];
    if ((cells.size() != 2 && cells.size() != 4) || !children_are_quiet(mesh, node, level))
        return false;
    coremesh2::order_nodecells(mesh, node);
    for (int turns = 0; turns < cells.size(); ++turns) {
        if (mesh.SPLITNODE.last(cells.front()).high == 1) return true;
        corerefine::rotate(mesh, node);
    }
    return false;
}

/// For cells put in ring order by `removable`: whether the merge keeps a time run's values.
bool merge_keeps_values(const compmesh& mesh, int node) {
    const auto& ring = mesh.nodecells[node];
    if (ring.size() == 2) return comprefine::halves_keep_values(mesh, node, ring[2], ring[1]);
    return comprefine::halves_keep_values(mesh, node, ring[1], ring[4]) &&
           comprefine::halves_keep_values(mesh, node, ring[2], ring[3]);
}

// Higher orders place the new vertex through the curved cell's own map. A linear cell has none:
// left at the middle of the chord, the vertex would keep the domain the polygon of the first mesh,
// however far the mesh is refined.
void follow_curved_side(compmesh& mesh, const split_triangle& a, const split_triangle& b) {
    const int edge = mesh.BDID(a.cell, a.side);
    if (!mesh.curvegrid || !mesh.domain || edge <= 0 || mesh.domain->edgelist[edge].is_straight())
        return;
    const rotation_row& row = a.row();
    const int vertex = mesh.NODIX(a.cell, row[3]);
    const point2 start = mesh.POS[mesh.NODIX(a.cell, row[2])].xy(),
                 end = mesh.POS[mesh.NODIX(a.new_cell, row[3])].xy();
    point3 moved = mesh.POS[vertex];
    mesh.domain->edgelist[edge].push_to_bdry(moved);
    const auto halves_kept = [&](const split_triangle& cut) {
        if (cut.cell <= 0) return true;
        const point2 apex = mesh.POS[mesh.NODIX(cut.cell, cut.row()[1])].xy();
        const double whole = cross(start - apex, end - apex);
        return cross(start - apex, moved.xy() - apex) / whole >= least_half_share &&
               cross(moved.xy() - apex, end - apex) / whole >= least_half_share;
    };
    if (halves_kept(a) && halves_kept(b)) mesh.POS[vertex] = moved;
}

}  // namespace

void compmesh::fix_split_cell1(int cell, int new_cell, locator& at) {
    const int vertex = NODIX(cell, 2);
    if (basis != basis_id::lin3) nodalu(vertex, at);
    if (basis == basis_id::lin2) {
        if (scaled) SCALE[vertex] = (SCALE[NODIX(cell, 1)] + SCALE[NODIX(new_cell, 2)]) / 2;
    } else {
        nodalu(NODIX(cell, 3), at);
        nodalu(NODIX(new_cell, nodes_per_cell), at);
    }
    inherit_split(cell, new_cell);
    log_split(cell, 1, 2);
    log_split(new_cell, 2, 1);
}

void compmesh::arc_stretch(std::array<double, 4>& stretch, int cell) const {
    const basis_id shape = XBASIS[cell];
    if (shape != basis_id::tri6 && shape != basis_id::tri9) return;
    for (int side = 1; side <= 3; ++side) {
        const position_list& chain = numbering::edge_chain(shape, side);
        const int parts = chain.size() - 1;
        const point3 start = cell_point(cell, chain[1]), end = cell_point(cell, chain[parts + 1]);
        for (int i = 1; i < parts; ++i)
            stretch[side] +=
                2 * norm2(((parts - i) * start + i * end) / parts - cell_point(cell, chain[i + 1]));
    }
}

void compmesh::fill_new_triangle_nodes(const split_triangle& a, const split_triangle& b) {
    const auto fill = [this](const split_triangle& split, int half,
                             std::initializer_list<int> rotated) {
        if (split.cell > 0)
            for (const int k : rotated) nodalu(NODIX(half, split.row()[k]), *split.at);
    };
    if (basis == basis_id::tri6) {
        fill(a, a.cell, {4, 5});
        fill(a, a.new_cell, {4});
        fill(b, b.cell, {6});
    } else if (basis == basis_id::tri9) {
        fill(a, a.cell, {3, 4, 5, 8});
        fill(a, a.new_cell, {7});
        fill(b, b.cell, {6, 9});
    } else {
        fill(a, a.cell, {3});
    }
}

void compmesh::enter_edge_node(int edge, int a, int b, int node) {
    if (!edge_nodes.has(edge)) return;
    lvector& nodes = edge_nodes[edge];
    for (int i = 1; i < nodes.size(); ++i)
        if (std::minmax(nodes[i], nodes[i + 1]) == std::minmax(a, b))
            return nodes.insert(i + 1, node);
}

void compmesh::fix_split_cell2(const split_triangle& a, const split_triangle& b) {
    const rotation_row& row = a.row();
    const int start = NODIX(a.cell, row[2]), vertex = NODIX(a.cell, row[3]),
              end = NODIX(a.new_cell, row[3]);
    if (basis == basis_id::tri3 && !surface_mesh) follow_curved_side(*this, a, b);
    fill_new_triangle_nodes(a, b);
    if (basis == basis_id::tri3) {
        if (scaled) SCALE[vertex] = (SCALE[start] + SCALE[end]) / 2;
        // A surface of an extrusion is a height over the plane, and its mesh must stay a
        // triangulation of the plane. The new vertex goes to the point of the surface above the
        // middle of the side, so that each half of a split cell keeps half its area in the plane.
        // Moved along the normal of a steep surface instead, it can slide over a neighbour and
        // fold it, flatten it to a line, or leave the side no shorter, to be split for ever.
        if (surface_mesh) {
            const point2 middle = POS[vertex].xy();
            POS[vertex] = lift(middle, domain->surface_height(CELLREG[a.cell], middle));
        }
    }
    enter_edge_node(BDID(a.cell, a.side), start, end, vertex);
    if (NABOR(a.cell, a.side) < 0) split_record.start({a.cell, a.side, a.new_cell, a.side});

    inherit_split(a.cell, a.new_cell);
    if (b.cell > 0) {
        inherit_split(b.cell, b.new_cell);
        log_split(a.cell, 1, row[3]);
        log_split(b.cell, 2, b.row()[2]);
        log_split(b.new_cell, 3, b.row()[3]);
        log_split(a.new_cell, 4, row[2]);
    } else {
        log_split(a.new_cell, 1, row[2]);
        log_split(a.cell, 2, row[3]);
    }
}

void compmesh::fix_split_image2() {
    if (split_record.saved.entries.empty() || split_record.current.entries.empty())
        split_record.mismatch();
    const splitrec::entry a = split_record.saved.entries.front(),
                          b = split_record.current.entries.front();
    const auto start = [this](const splitrec::entry& x) {
        return NODIX(x.cell, triangle_rotation(x.side)[2]);
    };
    const auto end = [this](const splitrec::entry& x) {
        return NODIX(x.new_cell, triangle_rotation(x.new_side)[3]);
    };
    // The two sides run in opposite directions, unless the map is a mirror. One end decides: a
    // node has one image only, so a corner of two periodic boundaries proves nothing.
    const bool opposed = !periodic || image_of(start(a)) == end(b) || image_of(start(b)) == end(a);
    if (!opposed && image_of(start(a)) != start(b) && image_of(end(a)) != end(b))
        split_record.mismatch();

    const auto join = [&](int cell, int side, int partner, int partner_side) {
        NABOR(cell, side) = -partner;
        NABOR(partner, partner_side) = -cell;
        const position_list& own = numbering::side_nodes(basis, side);
        const position_list& other = numbering::side_nodes(basis, partner_side);
        for (int i = 2; periodic && i <= own.size(); ++i)
            pair_images(NODIX(cell, own[i]),
                        NODIX(partner, other[opposed ? other.size() + 1 - i : i]));
    };
    if (opposed) {
        join(a.cell, a.side, b.new_cell, b.new_side);
        join(b.cell, b.side, a.new_cell, a.new_side);
    } else {
        join(a.cell, a.side, b.cell, b.side);
        join(a.new_cell, a.new_side, b.new_cell, b.new_side);
    }
}

void compmesh::merge_measure2(int c1, int c2, int c3, int c4) {
    merge_measure(c1, c4);
    if (c2 >= 1) merge_measure(c2, c3);
}

int comprefine1::mergecell1(compmesh& mesh, int cell, double level) {
    const int node = mergeable_vertex(mesh, cell);
    if (mesh.nodecells[node].size() != 2 || !children_are_quiet(mesh, node, level) ||
        !comprefine::halves_keep_values(mesh, node, mesh.nodecells[node][1],
                                        mesh.nodecells[node][2]))
        return 0;
    return corerefine1::merge1(mesh, node);
}

int comprefine2::mergecell2(compmesh& mesh, int cell, double level) {
    const int node = mergeable_vertex(mesh, cell);
    if (!removable(mesh, node, level) || !merge_keeps_values(mesh, node)) return 0;
    const lvector children{mesh.nodecells[node]};
    const int image = children.size() == 2 ? mesh.image_of(node) : 0;
    if (image < 1) {
        corerefine2::merge_triangles(mesh, node);
        return children.size() / 2;
    }

    if (!removable(mesh, image, level) || !merge_keeps_values(mesh, image)) return 0;
    const lvector image_children{mesh.nodecells[image]};
    corerefine2::merge_triangles(mesh, node);
    corerefine2::merge_triangles(mesh, image);
    mesh.find_renabor(children[2], -image_children[1], -image_children[2]);
    mesh.find_renabor(image_children[2], -children[1], -children[2]);
    return 2;
}
