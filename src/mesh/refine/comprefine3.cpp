// The computational mesh's side of splitting tetrahedra, and their merging.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "baselib/numeric/mathfn.h"
#include "baselib/runtime/errors.h"
#include "domain/plane/domain.h"
#include "mesh/core/compmesh.h"
#include "mesh/refine/bisection.h"
#include "mesh/refine/comprefine.h"
#include "mesh/refine/corerefine.h"

namespace {

/// Each half of a cut tetrahedron keeps at least this share of its volume when the new vertex
/// leaves the chord for the curved boundary.
constexpr double least_half_share = 0.02;

/// Whether every cell around the edge a–b, cut at v, leaves both halves their share.
bool halves_kept(const compmesh& mesh, int a, int b, point3 v) {
    lvector holders;
    mesh.common_cells(holders, a, b);
    const point3 pa = mesh.POS[a], pb = mesh.POS[b];
    for (const int cell : holders) {
        std::array<point3, 2> others;
        int found = 0;
        for (int k = 1; k <= 4; ++k)
            if (const int node = mesh.NODIX(cell, k); node != a && node != b && found < 2)
                others[found++] = mesh.POS[node];
        const auto [u, w] = others;
        const double whole = dot(cross(pb - pa, u - pa), w - pa);
        const double near_a = dot(cross(v - pa, u - pa), w - pa);
        const double near_b = dot(cross(v - pb, w - pb), u - pb);
        if (!(near_a / whole >= least_half_share && near_b / whole >= least_half_share))
            return false;
    }
    return true;
}

// Higher orders place the new vertex through the curved cells' own map. Linear cells have none:
// left at the middle of the chord, the vertex would keep the domain the polyhedron of the first
// mesh, however far the mesh is refined.
// The move is taken only when the opposite move would keep the halves too. Where the bend over a
// cell exceeds a layer's thickness, only the moves that thicken the layer keep its cells, and
// taking those alone grew a 0.05 layer bent by 0.3 by a third.
template <typename Projection>
void follow_curved_boundary(compmesh& mesh, int a, int b, int node, Projection project) {
    if (mesh.basis != basis_id::tet4 || !mesh.curvegrid || !mesh.domain) return;
    const point3 middle = mesh.POS[node];
    point3 moved = middle;
    project(moved);
    if (moved != middle && halves_kept(mesh, a, b, moved) &&
        halves_kept(mesh, a, b, 2.0 * middle - moved))
        mesh.POS[node] = moved;
}

/// Half of a cut face: `end` is its end of the cut edge and `middle` the vertex that the cut made.
struct half_face {
    int cell, face, end, middle;
};

/// Where the node at a position of the cell lies on the face: its weights of `end` and `middle`.
std::array<int, 2> place_on(const compmesh& mesh, half_face half, int position) {
    const auto weights = numbering::lattice_point(mesh.basis, position);
    return {weights[mesh.find_node(half.cell, half.end) - 1],
            weights[mesh.find_node(half.cell, half.middle) - 1]};
}

/// Links two faces that image each other and pairs their nodes.
void join_faces(compmesh& mesh, half_face x, half_face y) {
    mesh.NABOR(x.cell, x.face) = -y.cell;
    mesh.NABOR(y.cell, y.face) = -x.cell;
    for (const int p : numbering::face_nodes(mesh.basis, x.face))
        for (const int q : numbering::face_nodes(mesh.basis, y.face))
            if (place_on(mesh, x, p) == place_on(mesh, y, q))
                mesh.pair_images(mesh.NODIX(x.cell, p), mesh.NODIX(y.cell, q));
}

/// Pairs the halves of the faces that were cut on both images of a boundary.
void fix_split_image3(compmesh& mesh) {
    const splitrec::image &left = mesh.split_record.current, &right = mesh.split_record.saved;
    if (left.entries.size() != right.entries.size()) exec_err("Unmatchable Split Image");
    if (mesh.IMAGE[left.node_a] != right.node_a || mesh.IMAGE[left.node_b] != right.node_b)
        exec_err("Image Doesn't Match");
    for (const splitrec::entry& x : left.entries) {
        if (mesh.NODIX(x.new_cell, 1) != left.node_b) exec_err("BAD NPL2");
        const auto y = std::ranges::find_if(right.entries, [&](const splitrec::entry& e) {
            return e.cell == -mesh.NABOR(x.cell, x.side) && mesh.NABOR(e.cell, e.side) == -x.cell;
        });
        if (y == right.entries.end()) exec_err("Unmatchable Split Image");
        if (mesh.NODIX(y->new_cell, 1) != right.node_b) exec_err("BAD NPR2");
        const int x_middle = mesh.NODIX(x.new_cell, 2), y_middle = mesh.NODIX(y->new_cell, 2);
        join_faces(mesh, {x.cell, x.side, left.node_a, x_middle},
                   {y->cell, y->side, right.node_a, y_middle});
        join_faces(mesh, {x.new_cell, x.new_side, left.node_b, x_middle},
                   {y->new_cell, y->new_side, right.node_b, y_middle});
    }
}

/// Splits a ring, and the ring of its edge's image if it has one; both or neither. Returns the new
/// vertex, 0 when the rings are left whole.
int split_with_image(compmesh& mesh, corerefine3::edge_ring ring) {
    // Beside the axis of a wedge both rings can cut one cell. The half that holds the node on the
    // axis must keep the cell's number, or the second cut would spoil the record of the first.
    if (mesh.image_of(ring.b) == ring.b) ring = corerefine3::order_cells(mesh, ring.b, ring.a);
    if (!corerefine3::can_split(mesh, ring)) return 0;

    const int image_a = mesh.image_of(ring.a), image_b = mesh.image_of(ring.b);
    const bool imaged = image_a > 0 && image_b > 0 && !(image_a == ring.a && image_b == ring.b);
    if (imaged) {
        const corerefine3::edge_ring image = corerefine3::order_cells(mesh, image_a, image_b);
        if (!image.cells.empty() && !corerefine3::can_split(mesh, image)) return 0;
    }

    splitrec& record = mesh.split_record;
    record.current.entries.clear();
    const int vertex = corerefine3::split_ring(mesh, ring);
    if (record.current.entries.empty()) return vertex;

    if (image_a == ring.a && image_b == ring.b) {
        // On the axis itself the one ring has cut both images.
        record.saved = record.current;
    } else {
        record.save();
        corerefine3::split_ring(mesh, corerefine3::order_cells(mesh, image_a, image_b));
    }
    fix_split_image3(mesh);
    return vertex;
}

/// A cell on the axis of a periodic wedge may touch both walls and be its own image. Splits the
/// first such cell of the ring from wall to wall. Nothing when there is none, else the vertex of
/// that split (0 when it was left whole).
std::optional<int> part_own_image(compmesh& mesh, const corerefine3::edge_ring& ring) {
    for (const int cell : ring.cells) {
        lvector off_axis;
        for (int face = 1; cell > 0 && face <= 4; ++face)
            if (mesh.NABOR(cell, face) == -cell) off_axis.push(mesh.NODIX(cell, face));
        if (off_axis.size() != 2) continue;
        return split_with_image(mesh, corerefine3::order_cells(mesh, off_axis[1], off_axis[2]));
    }
    return std::nullopt;
}

/// The cell across the face that the last split of `cell` made.
int sibling(const compmesh& mesh, int cell) {
    return mesh.NABOR(cell, mesh.SPLITNODE.last(cell).high);
}

/// The halves that remain when the split that put `middle` next to `end` is undone; nothing when
/// some half has been split since or is not quiet.
std::optional<lvector> mergeable3(const compmesh& mesh, int end, int middle, double level) {
    // The end of the cut edge that a quiet child of the split holds; 0 for any other cell.
    const auto end_of = [&](int cell) {
        if (cell < 1 || !mesh.cell_active(cell) || mesh.SPLITNODE.empty(cell)) return 0;
        const split_entry last = mesh.SPLITNODE.last(cell);
        const bool quiet_child =
            mesh.NODIX(cell, last.low) == middle && mesh.MEASURE[cell] <= level;
        return quiet_child ? mesh.NODIX(cell, last.high) : 0;
    };
    lvector ring = corerefine3::order_cells(mesh, end, middle).cells;
    ring.drop_zeros();
    lvector partners;
    for (const int cell : ring) {
        if (end_of(cell) != end) return std::nullopt;
        partners.push(sibling(mesh, cell));
        if (end_of(partners.back()) == 0 || end_of(partners.back()) != end_of(partners.front()))
            return std::nullopt;
        if (!comprefine::halves_keep_values(mesh, middle, cell, partners.back()))
            return std::nullopt;
    }
    // The halves that kept their numbers in the split are the older ones.
    return ring.get(1) <= partners.get(1) ? ring : partners;
}

int merge_ring(compmesh& mesh, const lvector& cells) {
    const corerefine3::tet_halves& halves = corerefine3::halves_of(mesh.basis);
    for (const int cell : cells) {
        const split_entry last = mesh.SPLITNODE.last(cell);
        const int absorbed = sibling(mesh, cell);
        const split_entry other = mesh.SPLITNODE.last(absorbed);
        if (other.high != 1 || other.low != 2) exec_err("BAD CELL PAIR");
        const rotation_row& row = numbering::tet_rotation(mesh.basis, last.high, last.low);
        bisection::gather_nodes(mesh, {cell, row, halves.kept}, {absorbed, unrotated, halves.made});
        bisection::take_side(mesh, cell, row[1], absorbed, 2);
        mesh.merge_measure(cell, absorbed);
        mesh.delete_cell(absorbed);
    }
    return cells.size();
}

}  // namespace

void compmesh::fix_new_node(int a, int b, int node, locator& at) {
    if (scaled) SCALE[node] = (SCALE[a] + SCALE[b]) / 2;
    if (!node_interior(a) || !node_interior(b)) {
        if (const int edge = common_edge(a, b); edge > 0) {
            set_node_kind(node, node_kind::edge, edge);
            follow_curved_boundary(*this, a, b, node,
                                   [&](point3& p) { domain->lift_to_edge(edge, p); });
        } else if (const int face = common_face(a, b); face > 0) {
            set_node_kind(node, node_kind::face, face);
            const double size = distance(POS[a], POS[b]);
            follow_curved_boundary(*this, a, b, node,
                                   [&](point3& p) { domain->push_to_face(face, p, size); });
        }
    }
    nodalu(node, at);
}

int compmesh::face_node(int cell, locator& at, const local_coords& local, int side) {
    const int node = coremesh::face_node(cell, at, local, side);
    if (const int face = side > 0 ? BDID(cell, side) : 0) {
        set_node_kind(node, node_kind::face, face);
        if (curvegrid && domain) {
            at.localize_ac(local);
            const double size = mathfn::cube_root(std::abs(at.det));
            if (scaled) SCALE[node] = size;
            domain->push_to_face(face, POS[node], size);
        }
    }
    nodalu(node, at);
    return node;
}

void compmesh::fix_split_cell3(int cell, const rotation_row& row, int new_cell, int nabor3,
                               int nabor4) {
    inherit_split(cell, new_cell);
    if (split_images && periodic && (nabor3 < 0 || nabor4 < 0)) {
        if (nabor3 < 0) split_record.push({cell, row[3], new_cell, 4});
        if (nabor4 < 0) split_record.push({cell, row[4], new_cell, 3});
        split_record.set_nodes(NODIX(cell, row[1]), NODIX(new_cell, 1));
    }
    log_split(cell, row[1], row[2]);
    log_split(new_cell, 1, 2);
}

int comprefine3::subdivide3(compmesh& mesh, int cell) {
    const auto ring = corerefine3::agreed_ring(
        mesh, cell, [&mesh](int other) { return subdivide3(mesh, other); });
    if (const auto parted = part_own_image(mesh, ring)) return *parted > 0 ? subdivide3(mesh, cell) : 0;
    return split_with_image(mesh, ring);
}

int comprefine3::mergecell3(compmesh& mesh, int cell, double level) {
    if (mesh.basis == basis_id::tet4 || !mesh.cell_active(cell) ||
        mesh.cell_is(cell, cell_flag::just_split) || mesh.SPLITNODE.empty(cell))
        return 0;
    const split_entry last = mesh.SPLITNODE.last(cell);
    const int end = mesh.NODIX(cell, last.high), middle = mesh.NODIX(cell, last.low);
    const auto cells = mergeable3(mesh, end, middle, level);
    if (!cells) return 0;

    int merged = 0;
    const int end_image = mesh.image_of(end), middle_image = mesh.image_of(middle);
    if (end_image > 0 && middle_image > 0 && middle_image != middle) {
        const auto image_cells = mergeable3(mesh, end_image, middle_image, level);
        if (!image_cells) return 0;
        merged = merge_ring(mesh, *image_cells);
    }
    return merged + merge_ring(mesh, *cells);
}
