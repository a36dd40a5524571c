// Splitting and merging of triangles.
//
// A triangle is rotated to (A, B, C), with the cut side running from B to C. Its start half is
// (A, B, V) and its end half (A, V, C), V being the vertex at the middle of that side.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "baselib/runtime/errors.h"
#include "baselib/runtime/trace.h"
#include "mesh/core/basisfun.h"
#include "mesh/refine/bisection.h"
#include "mesh/refine/corerefine.h"

using basisfun::interpolate_coords;
using numbering::triangle_rotation;

namespace {

/// A side whose squared length exceeds this share of the longest is good enough to split.
constexpr double nearly_longest = 0.81;
/// Splits of the neighbour across a cell's longest side, before the two split that side as it is.
constexpr int most_nabor_splits = 16;
constexpr double third = 1.0 / 3;

struct triangle_halves {
    position_list start, end;
};

/// New nodes: V.
constexpr triangle_halves tri3_halves{{1, 2, 4}, {1, 4, 3}};
/// New nodes: on A–V, on B–V, on V–C. V is the old side node.
constexpr triangle_halves tri6_halves{{1, 2, 4, 8, 7, 6}, {1, 4, 3, 9, 5, 7}};
/// New nodes: V, near B, near C, and on A–V one near V and one near A.
constexpr triangle_halves tri9_halves{{1, 2, 10, 11, 13, 6, 4, 14, 9},
                                      {1, 10, 3, 7, 5, 14, 12, 8, 13}};

/// A triangle about to be split, loaded into one of the mesh's work records.
class triangle_cut : public split_triangle {
public:
    triangle_cut(coremesh& target, int cut_cell, int cut_side, coremesh::work_record& record)
        : split_triangle{cut_cell, cut_side, bisection::new_half(target, cut_cell), &record.at},
          nodes{target, cut_cell, row()},
          mesh{target} {
        mesh.load_cell(record.element, cell);
    }

    const local_coords& local(int k) const { return basisfun::node_coords(mesh.basis, row()[k]); }
    local_coords side_middle() const { return interpolate_coords(local(2), local(3), 0.5); }

    /// A new node at the share `t` of the way between two local points.
    int new_node(const local_coords& from, const local_coords& to, double t) {
        return mesh.new_node(at->element->interp(interpolate_coords(from, to, t)),
                             mesh.CELLREG[cell]);
    }

    /// Gives the new cell its half; `outer` is the rotated number of the side that goes with it.
    void divide(const position_list& kept, const position_list& made, int outer) {
        const rotation_row& r = row();
        const int inner = 5 - outer;
        mesh.BDID(new_cell, side) = mesh.BDID(cell, side);
        bisection::take_side(mesh, new_cell, r[outer], cell, r[outer]);
        mesh.NABOR(cell, r[outer]) = new_cell;
        mesh.NABOR(new_cell, r[inner]) = cell;
        bisection::share_nodes(mesh, nodes, {cell, r, kept}, {new_cell, r, made});
    }

    bisection_nodes nodes;

private:
    coremesh& mesh;
};

/// The split of one side: its triangle `a` and, unless it is on the boundary, the neighbour `b`.
struct side_split {
    side_split(coremesh& target, int cell, int side, int nabor, int nabor_side)
        : mesh{target}, first_node{target.node_count() + 1}, a{target, cell, side, target.work[0]} {
        if (nabor > 0) b.emplace(mesh, nabor, nabor_side, mesh.work[1]);
    }

    /// Completes the split once both triangles have their new nodes; `on_side` are those on the
    /// side.
    void finish(const triangle_halves& halves, std::initializer_list<int> on_side) {
        a.divide(halves.start, halves.end, 2);
        if (b) {
            b->divide(halves.end, halves.start, 3);
            mesh.NABOR(a.new_cell, a.side) = b->new_cell;
            mesh.NABOR(b->new_cell, b->side) = a.new_cell;
        }
        if (const int edge = mesh.BDID(a.cell, a.side))
            for (const int node : on_side) mesh.set_node_kind(node, node_kind::edge, edge);
        bisection::file_nodes(mesh, first_node);
        mesh.fix_split_cell2(a, b ? split_triangle{*b} : split_triangle{});
    }

    coremesh& mesh;
    const int first_node;
    triangle_cut a;
    std::optional<triangle_cut> b;
};

int split_side(coremesh& mesh, int cell, int side, int nabor, int nabor_side) {
    switch (mesh.basis) {
    case basis_id::tri3: return corerefine2::split_tri3(mesh, cell, side, nabor, nabor_side);
    case basis_id::tri6: return corerefine2::split_tri6(mesh, cell, side, nabor, nabor_side);
    case basis_id::tri9: return corerefine2::split_tri9(mesh, cell, side, nabor, nabor_side);
    default: exec_err("BAD SPLIT BASIS");
    }
}

/// Splits a side on the boundary, and its image if it has one.
int split_boundary_side(coremesh& mesh, int cell, int side) {
    const int partner = -mesh.NABOR(cell, side);
    const int vertex = split_side(mesh, cell, side, 0, 0);
    if (partner > 0) {
        mesh.split_record.save();
        const int partner_side = mesh.find_side(partner, -cell);
        if (partner_side == 0) mesh.split_record.mismatch();
        split_side(mesh, partner, partner_side, 0, 0);
        mesh.fix_split_image2();
    }
    return vertex;
}

/// The triangle at the tip of a periodic wedge may touch both walls and be its own image. Splitting
/// its third side gives each wall a cell.
void part_own_image(coremesh& mesh, int cell) {
    int side = 1;
    while (mesh.NABOR(cell, side) == -cell) ++side;
    if (const int nabor = mesh.NABOR(cell, side); nabor > 0)
        split_side(mesh, cell, side, nabor, mesh.find_side(nabor, cell));
    else
        split_boundary_side(mesh, cell, side);
}

const triangle_halves& halves_of(basis_id basis) {
    switch (basis) {
    case basis_id::tri3: return tri3_halves;
    case basis_id::tri6: return tri6_halves;
    case basis_id::tri9: return tri9_halves;
    default: exec_err("Bad Merge Basis");
    }
}

/// Joins the halves of one triangle, which meet at `vertex`, in the cell that is to remain.
void join_halves(coremesh& mesh, int vertex, int start_half, int end_half, bool keep_start) {
    const triangle_halves& halves = halves_of(mesh.basis);
    // Both halves are rotated alike, with V third in the start half and second in the end half.
    const rotation_row& row = triangle_rotation(mesh.find_node(start_half, vertex) % 3 + 1);
    const cell_half start{start_half, row, halves.start}, end{end_half, row, halves.end};
    const cell_half& kept = keep_start ? start : end;
    const cell_half& absorbed = keep_start ? end : start;
    const int outer = row[keep_start ? 2 : 3];
    bisection::gather_nodes(mesh, kept, absorbed);
    bisection::take_side(mesh, kept.cell, outer, absorbed.cell, outer);
    std::ranges::fill(mesh.NABOR.row(absorbed.cell), 0);
}

}  // namespace

namespace corerefine2 {

int longest2(const coremesh& mesh, int cell, int preferred, bool allow_boundary) {
    std::array<double, 4> length2{};
    // Over a steep surface the lengths in space rank the sides otherwise than in the plan: the
    // bisections then no longer nest, and cut the plan into slivers whose sides shrink to nothing.
    const bool in_plan = mesh.sides_in_plan();
    for (const rotation_row& row : numbering::triangle_rotations) {
        const point3 side = mesh.cell_point(cell, row[3]) - mesh.cell_point(cell, row[2]);
        length2[row[1]] = in_plan ? norm2(side.xy()) : norm2(side);
    }
    if (mesh.basis != basis_id::tri3) mesh.arc_stretch(length2, cell);

    const auto allowed = [&](int side) { return allow_boundary || mesh.BDID(cell, side) == 0; };
    double longest = 0;
    int choice = 0;
    for (int side = 1; side <= 3; ++side) {
        if (!(length2[side] > longest)) continue;
        longest = length2[side];
        if (allowed(side)) choice = side;
    }
    for (int side = 1; preferred > 0 && side <= 3; ++side) {
        const int nabor = mesh.NABOR(cell, side);
        if (std::abs(nabor) != preferred || !(length2[side] > nearly_longest * longest)) continue;
        if (nabor > 0 && allowed(side)) return side;
        choice = side;
    }
    return choice;
}

int subdivide2(coremesh& mesh, int cell, bool allow_boundary) {
    const trace_scope trace{"corerefine2::subdivide2"};
    for (int nabor_splits = 0;;) {
        const int side = longest2(mesh, cell, 0, allow_boundary);
        if (side == 0) return 0;
        const int nabor = mesh.NABOR(cell, side);
        if (nabor == -cell) {
            part_own_image(mesh, cell);
            continue;
        }
        if (nabor < 1) return split_boundary_side(mesh, cell, side);
        const int nabor_side = longest2(mesh, nabor, cell, allow_boundary);
        if (nabor_side != 0 && mesh.NABOR(nabor, nabor_side) == cell)
            return split_side(mesh, cell, side, nabor, nabor_side);
        // In the plane the neighbours' longest sides grow along the chain, which ends. On a
        // surface the halves of a side can be longer than the side, so the neighbour across it
        // may never come to share it as its longest: then the two split it as it is.
        const rotation_row& ends = numbering::triangle_rotation(side);
        if (++nabor_splits > most_nabor_splits)
            if (const int shared =
                    mesh.find_side2_either(nabor, mesh.NODIX(cell, ends[2]), mesh.NODIX(cell, ends[3])))
                return split_side(mesh, cell, side, nabor, shared);
        if (subdivide2(mesh, nabor, allow_boundary) == 0) return 0;
    }
}

int split_tri3(coremesh& mesh, int cell, int side, int nabor, int nabor_side) {
    side_split split{mesh, cell, side, nabor, nabor_side};
    bisection_nodes& nodes = split.a.nodes;
    const int vertex =
        mesh.new_node(midpoint(mesh.POS[nodes[2]], mesh.POS[nodes[3]]), mesh.CELLREG[cell]);
    nodes.append({vertex});
    if (split.b) split.b->nodes.append({vertex});
    split.finish(tri3_halves, {vertex});
    return vertex;
}

int split_tri6(coremesh& mesh, int cell, int side, int nabor, int nabor_side) {
    side_split split{mesh, cell, side, nabor, nabor_side};
    const auto half_way_to = [](triangle_cut& cut, int k) {
        return cut.new_node(cut.local(4), cut.local(k), 0.5);
    };
    const int inner = half_way_to(split.a, 1);
    const int near_b = half_way_to(split.a, 2);
    const int near_c = half_way_to(split.a, 3);
    split.a.nodes.append({inner, near_b, near_c});
    if (split.b) split.b->nodes.append({half_way_to(*split.b, 1), near_c, near_b});
    split.finish(tri6_halves, {near_b, near_c});
    return split.a.nodes[4];
}

int split_tri9(coremesh& mesh, int cell, int side, int nabor, int nabor_side) {
    side_split split{mesh, cell, side, nabor, nabor_side};
    const auto near_middle = [](triangle_cut& cut) {
        return cut.new_node(cut.side_middle(), cut.local(1), third);
    };
    const auto near_vertex = [](triangle_cut& cut, int k) {
        return cut.new_node(cut.local(k), cut.side_middle(), third);
    };
    triangle_cut& a = split.a;
    const int vertex = a.new_node(a.local(2), a.local(3), 0.5);
    const int near_b = near_vertex(a, 2);
    const int near_c = near_vertex(a, 3);
    a.nodes.append({vertex, near_b, near_c, near_middle(a), near_vertex(a, 1)});
    if (split.b) {
        const int near_apex = near_vertex(*split.b, 1);
        split.b->nodes.append({vertex, near_c, near_b, near_middle(*split.b), near_apex});
    }
    split.finish(tri9_halves, {vertex, near_b, near_c});
    return vertex;
}

int split_tri3_leg(coremesh& mesh, int a, int b) {
    const int c1 = mesh.common_cell(a, b), c2 = mesh.other_common_cell(a, b);
    const int s1 = mesh.find_side(c1, c2), s2 = mesh.find_side(c2, c1);
    if (s1 == 0 || s2 == 0 || mesh.BDID(c1, s1) != 0 || mesh.BDID(c2, s2) != 0) return 0;
    return split_tri3(mesh, c1, s1, c2, s2);
}

void radial_split_tri3(coremesh& mesh, int cell, int node) {
    const int p1 = mesh.NODIX(cell, 1), p2 = mesh.NODIX(cell, 2), p3 = mesh.NODIX(cell, 3);
    mesh.nodecells[node].clear();
    const int c1 = bisection::new_half(mesh, cell), c2 = bisection::new_half(mesh, cell);
    mesh.renode3(c1, p2, p3, node);
    mesh.renode3(c2, p3, p1, node);
    mesh.renode3(cell, p1, p2, node);
    mesh.new_nodecell(p2, c1);
    mesh.fix_nodecell(p3, cell, c1);
    mesh.new_nodecell(p3, c2);
    mesh.new_nodecell(p1, c2);
    mesh.new_nodecells(node, {c1, c2, cell});
    bisection::take_side(mesh, c1, 3, cell, 1);
    bisection::take_side(mesh, c2, 3, cell, 2);
    mesh.renabor(c1, c2, cell);
    mesh.renabor(c2, cell, c1);
    mesh.renabor(cell, c1, c2);
    mesh.finder.add_node(node);
}

void merge_triangles(coremesh& mesh, int node) {
    const lvector ring{mesh.nodecells[node]};
    if (ring.size() == 4) {
        join_halves(mesh, node, ring[1], ring[4], true);
        join_halves(mesh, node, ring[3], ring[2], false);
        mesh.merge_measure2(ring[1], ring[2], ring[3], ring[4]);
        mesh.delete_cell(ring[3]);
        mesh.delete_cell(ring[4]);
    } else {
        join_halves(mesh, node, ring[2], ring[1], true);
        mesh.merge_measure2(ring[2], 0, 0, ring[1]);
        mesh.delete_cell(ring[1]);
    }
}

}  // namespace corerefine2
