// Splitting of tetrahedra, ring by ring.
//
// Each cell around the cut edge is rotated to (a, b, u, w). It becomes (a, V, u, w), V being the
// vertex at the middle of a–b, and a new cell takes (b, V, w, u). The next cell of the ring lies
// across the face that holds u, the one before across the face that holds w.
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "baselib/runtime/errors.h"
#include "baselib/runtime/trace.h"
#include "mesh/core/basisfun.h"
#include "mesh/core/coremesh3.h"
#include "mesh/refine/bisection.h"
#include "mesh/refine/corerefine.h"

namespace corerefine3 {

namespace {

/// An edge longer than this share of the longest is good enough to split.
constexpr double nearly_longest = 0.9;
constexpr double sixth = 1.0 / 6, third = 1.0 / 3;
/// Of a cell of the ring: the least share of its straight volume that each half must keep. The
/// halves of a straight cell keep half each.
constexpr double least_half_share = 0.02;

/// New nodes: V.
constexpr tet_halves tet4_halves{{1, 5, 3, 4}, {2, 5, 4, 3}};
/// New nodes: on a–V, on V–b, on V–w, on V–u. V is the old edge node.
constexpr tet_halves tet10_halves{{1, 7, 3, 4, 14, 6, 11, 8, 13, 10},
                                  {2, 7, 4, 3, 13, 9, 12, 5, 14, 10}};
/// New nodes: V, near a, near b; near w on V–w and the centres of (a, V, w) and (V, b, w); the same
/// three for u; the centre of (V, u, w).
constexpr tet_halves tet20_halves{
    {1, 21, 3, 4, 20, 6, 22, 8, 24, 10, 27, 12, 7, 14, 19, 16, 30, 18, 25, 28},
    {2, 21, 4, 3, 19, 9, 23, 11, 27, 16, 24, 15, 13, 5, 20, 10, 30, 17, 29, 26}};

/// The row that turns a cell to start with the vertices a and b.
const rotation_row& row_for(const coremesh& mesh, basis_id basis, int cell, int a, int b,
                            const char* complaint) {
    const int p = mesh.find_node(cell, a), q = mesh.find_node(cell, b);
    if (p < 1 || p > 4 || q < 1 || q > 4 || p == q) exec_err(complaint);
    return numbering::tet_rotation(basis, p, q);
}

/// The chord, plus twice the detour through the edge's nodes.
double effective_length(const coremesh& mesh, int cell, int edge) {
    const position_list& chain = numbering::edge_chain(mesh.basis, edge);
    const auto span = [&](int i, int j) {
        return distance(mesh.cell_point(cell, chain[i]), mesh.cell_point(cell, chain[j]));
    };
    const double chord = span(1, chain.size());
    if (chain.size() == 2) return chord;
    double path = 0;
    for (int i = 1; i < chain.size(); ++i) path += span(i, i + 1);
    return 2 * path - chord;
}

/// V as the split will place it: the middle node, or the middle of the cubic edge by the map;
/// nothing when the edge is straight, its side nodes on the chord.
std::optional<point3> bent_new_vertex(const coremesh& mesh, const edge_ring& ring) {
    const int first = *std::ranges::find_if(ring.cells, [](int c) { return c > 0; });
    const rotation_row& r = row_for(mesh, mesh.basis, first, ring.a, ring.b, "MISMATCH");
    const point3 a = mesh.POS[ring.a], b = mesh.POS[ring.b];
    const point3 near_a = mesh.cell_point(first, r[7]);
    if (mesh.order() == 2)
        return near_a == midpoint(a, b) ? std::nullopt : std::optional{near_a};
    const point3 near_b = mesh.cell_point(first, r[13]);
    if (near_a == a + (b - a) * third && near_b == a + (b - a) * (2 * third)) return std::nullopt;
    return (9 * (near_a + near_b) - a - b) / 16.0;
}

/// A curved cut edge puts the new vertex V off its chord, and where it bends far against the
/// size of a cell of its ring, as along a bent layer surface over a thin layer, V can pass the
/// plane of a face of that cell: then a half is straight-inside-out, though the curved half,
/// which keeps the map of the cell, is not. Whether every half of every cell of the ring keeps
/// a share of its cell's straight volume.
bool keeps_straight_halves(const coremesh& mesh, const edge_ring& ring) {
    if (mesh.order() == 1) return true;
    const std::optional<point3> bent = bent_new_vertex(mesh, ring);
    if (!bent) return true;
    const point3 a = mesh.POS[ring.a], b = mesh.POS[ring.b], v = *bent;
    for (const int c : ring.cells) {
        if (c <= 0) continue;
        const rotation_row& r = row_for(mesh, mesh.basis, c, ring.a, ring.b, "MISMATCH");
        const point3 u = mesh.POS[mesh.NODIX(c, r[3])], w = mesh.POS[mesh.NODIX(c, r[4])];
        const double whole = dot(cross(b - a, u - a), w - a);
        const double near_a = dot(cross(v - a, u - a), w - a);
        const double near_b = dot(cross(v - b, w - b), u - b);
        if (!(near_a >= least_half_share * whole && near_b >= least_half_share * whole))
            return false;
    }
    return true;
}

class ring_splitter {
public:
    ring_splitter(coremesh& target, const edge_ring& edge)
        : mesh{target}, ring{edge}, at{target.work[0].at} {}

    int split() {
        if (ring.cells.empty() || !keeps_straight_halves(mesh, ring)) return 0;
        const int first_node = mesh.node_count() + 1;
        lmatrix saved_faces;
        coremesh3::save_bdid3(mesh, saved_faces, ring.cells);
        for (const int old_cell : ring.cells)
            new_cells.push(old_cell > 0 ? bisection::new_half(mesh, old_cell) : 0);
        for (int i = 1; i <= ring.cells.size(); ++i)
            if (ring.cells[i] > 0) split_cell(i);
        bisection::file_nodes(mesh, first_node);
        const int vertex = mesh.NODIX(new_cells[1], 2);
        mesh.fix_bdids(ring.cells, new_cells, saved_faces, ring.a, ring.b, vertex);
        return vertex;
    }

private:
    /// The nodes that a split adds to one edge or face; the order of the basis tells how many.
    using node_triple = std::array<int, 3>;

    void split_cell(int i) {
        cell = ring.cells[i];
        row = &row_for(mesh, mesh.basis, cell, ring.a, ring.b, "MISMATCH");
        mesh.load_cell(*at.element, cell);
        const bool closed = ring.closure == 1;
        const bool last = i == ring.cells.size();

        if (i == 1) on_edge = edge_nodes();
        const node_triple before = ring.cells[i - 1] > 0 ? on_latest_face : face_nodes(4);
        if (i == 1) on_first_face = before;
        on_latest_face = closed && last ? on_first_face : face_nodes(3);

        bisection_nodes nodes{mesh, cell, *row};
        if (mesh.order() == 1) nodes.append({on_edge[0]});
        if (mesh.order() == 2) nodes.append({on_edge[0], on_edge[1], before[0], on_latest_face[0]});
        if (mesh.order() == 3) {
            for (const auto& [x, y, z] : {on_edge, before, on_latest_face}) nodes.append({x, y, z});
            nodes.append({face_node({sixth, sixth, third, third}, 0)});
        }

        const int made = new_cells[i];
        const tet_halves& halves = halves_of(mesh.basis);
        bisection::share_nodes(mesh, nodes, {cell, *row, halves.kept},
                               {made, unrotated, halves.made});
        bisection::take_side(mesh, made, 2, cell, (*row)[1]);
        mesh.NABOR(cell, (*row)[1]) = made;
        mesh.NABOR(made, 1) = cell;
        mesh.NABOR(made, 3) = closed && last ? new_cells.front() : new_cells.get(i + 1);
        mesh.NABOR(made, 4) = closed && i == 1 ? new_cells.back() : new_cells.get(i - 1);
        mesh.fix_split_cell3(cell, *row, made, mesh.NABOR(cell, (*row)[3]),
                             mesh.NABOR(cell, (*row)[4]));
    }

    node_triple edge_nodes() {
        switch (mesh.order()) {
        case 1: return {split_node(1, 2)};
        case 2: return {split_node(1, 7), split_node(7, 2)};
        default: return {split_node(7, 13), split_node(1, 7), split_node(13, 2)};
        }
    }

    /// For the face of a, b and the rotated vertex `apex` (3 or 4).
    node_triple face_nodes(int apex) {
        if (mesh.order() == 1) return {};
        if (mesh.order() == 2) return {split_node(7, apex)};
        const int opposite = 7 - apex;
        local_coords near_a{0.5, sixth}, near_b{sixth, 0.5};
        near_a[apex] = near_b[apex] = third;
        const int side = (*row)[opposite];
        return {split_node(16 + opposite, apex), face_node(near_a, side), face_node(near_b, side)};
    }

    /// A node half-way between two rotated positions, by the map of the cell: the halves then
    /// keep the shape of the cell exactly, and two cells that share the edge or face agree on it,
    /// since the map on a face depends on the face's nodes alone. A curved cell may bend an edge
    /// with an inner end too, and the edges that a split draws across a face with a curved side
    /// are bent by the face's map; their straight middles would cut away or add measure.
    int split_node(int from, int to) {
        const int p = (*row)[from], q = (*row)[to];
        const int a = mesh.NODIX(cell, p), b = mesh.NODIX(cell, q);
        const point3 place = mesh.order() == 1
                                 ? midpoint(mesh.POS[a], mesh.POS[b])
                                 : at.element->interp(basisfun::interpolate_coords(
                                       basisfun::node_coords(mesh.basis, p),
                                       basisfun::node_coords(mesh.basis, q), 0.5));
        const int node = mesh.new_node(place, mesh.CELLREG[cell]);
        mesh.fix_new_node(a, b, node, at);
        return node;
    }

    int face_node(const local_coords& rotated, int side) {
        local_coords local;
        for (int k = 1; k <= 4; ++k) local[(*row)[k]] = rotated[k];
        return mesh.face_node(cell, at, local, side);
    }

    coremesh& mesh;
    const edge_ring& ring;
    locator& at;
    lvector new_cells;
    node_triple on_edge{}, on_first_face{}, on_latest_face{};
    int cell = 0;  ///< the one in hand, with its rotation
    const rotation_row* row = nullptr;
};

}  // namespace

const tet_halves& halves_of(basis_id basis) {
    switch (basis) {
    case basis_id::tet4: return tet4_halves;
    case basis_id::tet10: return tet10_halves;
    case basis_id::tet20: return tet20_halves;
    default: exec_err("BAD BASIS SELECTOR");
    }
}

int longest3(const coremesh& mesh, int cell, int a, int b) {
    std::array<double, 6> lengths;
    for (int edge = 1; edge <= 6; ++edge) lengths[edge - 1] = effective_length(mesh, cell, edge);
    const double* longest = std::ranges::max_element(lengths);
    for (int edge = 1; a > 0 && edge <= 6; ++edge) {
        const position_list& ends = numbering::tet_edge(edge);
        const int p = mesh.NODIX(cell, ends[1]), q = mesh.NODIX(cell, ends[2]);
        if (std::minmax(p, q) != std::minmax(a, b)) continue;
        // A cell without extent agrees to anything, which ends the search for a longer edge.
        if (lengths[edge - 1] > nearly_longest * *longest || !(*longest > 0)) return 4 + edge;
    }
    return numbering::first_edge_code + static_cast<int>(longest - lengths.data());
}

edge_ring order_cells(const coremesh& mesh, int a, int b) {
    edge_ring ring;
    ring.a = a;
    ring.b = b;
    // The lists are kept from call to call: the repairs of a finished mesh ask for the ring of
    // every long leg, and most rings are looked at and left.
    thread_local lvector holders, starts;
    const int count = mesh.common_cells(holders, a, b);
    if (count == 0) return ring;

    struct link {
        int code = 0, next = 0;
        bool listed = false;
    };
    thread_local vector1<link> links;
    links.assign(count, link{});
    starts.clear();
    for (int i = 1; i <= count; ++i) {
        const rotation_row& row =
            row_for(mesh, basis_id::tet10, holders[i], a, b, "Order_Cells Failed!");
        links[i] = {row[7], holders.find(mesh.NABOR(holders[i], row[4]))};
        if (!holders.contains(mesh.NABOR(holders[i], row[3]))) starts.push(i);
    }
    ring.closure = 1 - starts.size();
    if (starts.empty()) starts.push(1);

    ring.cells.reserve(count + starts.size());
    ring.codes.reserve(count + starts.size());
    const auto append = [&ring](int cell, int code) {
        ring.cells.push(cell);
        ring.codes.push(static_cast<std::uint16_t>(code));
    };
    for (const int start : starts) {
        if (!ring.cells.empty()) append(0, 0);
        for (int i = start; i != 0 && !std::exchange(links[i].listed, true); i = links[i].next)
            append(holders[i], links[i].code);
    }
    if (!std::ranges::all_of(links, &link::listed)) exec_err("Order_Cells Failed!");
    return ring;
}

edge_ring agreed_ring(coremesh& mesh, int cell, const std::function<int(int)>& subdivide) {
    const trace_scope trace{"corerefine3::subdivide3"};
    lvector passed_over;
    for (;;) {
        const position_list& ends = numbering::edge_code_ends(longest3(mesh, cell));
        edge_ring ring = order_cells(mesh, mesh.NODIX(cell, ends[1]), mesh.NODIX(cell, ends[2]));
        bool changed = false;
        for (int i = 1; !changed && i <= ring.cells.size(); ++i) {
            const int other = ring.cells[i];
            if (other <= 0 || passed_over.contains(other) ||
                longest3(mesh, other, ring.a, ring.b) == ring.codes[i])
                continue;
            // A cell that cannot be split along its own edge is cut along this one. Asking it may
            // still have split cells of its own ring, some of them in this one: the ring is then
            // gathered again.
            const int cells = mesh.cell_count();
            if (subdivide(other) <= 0) passed_over.push(other);
            changed = mesh.cell_count() != cells;
        }
        if (!changed) return ring;
    }
}

int subdivide3(coremesh& mesh, int cell) {
    return split_ring(mesh,
                      agreed_ring(mesh, cell, [&mesh](int other) { return subdivide3(mesh, other); }));
}

int split_ring(coremesh& mesh, const edge_ring& ring) { return ring_splitter{mesh, ring}.split(); }

bool can_split(const coremesh& mesh, const edge_ring& ring) {
    return !ring.cells.empty() && keeps_straight_halves(mesh, ring);
}

int split_tet4(coremesh& mesh, const edge_ring& ring) {
    if (mesh.basis != basis_id::tet4) exec_err("BAD BASIS SELECTOR");
    return split_ring(mesh, ring);
}

int split_tet4_leg(coremesh& mesh, int a, int b) {
    return split_tet4(mesh, order_cells(mesh, a, b));
}

}  // namespace corerefine3

int coremesh::face_node(int cell, locator& at, const local_coords& local, int /*side*/) {
    return new_node(at.element->interp(local), CELLREG[cell]);
}

void coremesh::fix_bdids(const lvector& cells, const lvector& new_cells, const lmatrix& saved,
                         int a, int b, int middle) {
    // Besides the faces that stayed whole, each cut face is now there in two halves.
    lmatrix faces = saved;
    for (int row = 1; row <= saved.rows(); ++row) {
        const auto nodes = saved.row(row).first(3);
        if (std::ranges::count(nodes, a) == 0 || std::ranges::count(nodes, b) == 0) continue;
        for (const int end : {a, b}) {
            const int half = faces.rows() + 1;
            faces.resize(half, 4);
            std::ranges::replace_copy(nodes, faces.row(half).begin(), end, middle);
            faces(half, 4) = saved(row, 4);
        }
    }
    coremesh3::restore_bdid3(*this, faces, cells);
    coremesh3::restore_bdid3(*this, faces, new_cells);
}
