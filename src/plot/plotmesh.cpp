/*
 * Keeps two positions per node and a parent per cell in step with the core mesh while it is
 * refined, split, trimmed and renumbered. The core's hooks end up here: the `x...` ones size and
 * copy the extra arrays, the `fix_...` ones pass parents on to new cells and classify new nodes.
 * Trimming and node replication then reshape the finished mesh for drawing. `trimbox` renumbers
 * cells and nodes, so numbers held from before it are stale.
 */
#include "plot/plotmesh.h"

#include <algorithm>
#include <array>
#include <string>
#include <tuple>
#include <utility>

#include "baselib/text/bstring.h"
#include "domain/kits/planed.h"
#include "domain/plane/domain.h"
#include "graphics/dialog.h"
#include "mesh/core/coremesh3.h"

namespace {

constexpr int items_between_pumps = 256;

/// One side of a triangle, cut back to a box. Side k runs from corner k to the next corner.
struct clipped_side {
    clipped result = clipped::inside;
    point2 start{}, end{};
};

}  // namespace

// The mesh keeps a reference to `shape`, not a copy, so the domain has to outlive it.
plotmesh::plotmesh(basis_id b, const ::domain& shape) : coremesh{b}, domain{shape} {}

void plotmesh::make_linear() {
    if (basis == basis_id::tet20) return coremesh3::linearize_tet20_conforming(*this);
    linearize();
}

// Relies on `POS` already holding the new node: the array is grown to the node count, and its last
// entry is taken from the last position.
void plotmesh::xnew_node() {
    xmore_nodes();
    plot_points.back() = POS.back();
}

void plotmesh::fix_linearize(const lvector2& pieces) {
    for (const lvector& group : pieces) {
        // Entry k of each group is a piece of cell k: with `group[3]` equal to 17, cell 17 takes
        // the parent of cell 3.
        for (int cell = 1; cell <= group.size(); ++cell) parents[group[cell]] = parents[cell];
    }
}

void plotmesh::fix_split_cell1(int cell, int new_cell, locator&) {
    parents[new_cell] = parents[cell];
}

void plotmesh::fix_split_cell2(const split_triangle& a, const split_triangle& b) {
    parents[a.new_cell] = parents[a.cell];
    // A zero `b.cell` means that only one triangle was split.
    if (b.cell != 0) parents[b.new_cell] = parents[b.cell];
}

void plotmesh::fix_split_cell3(int cell, const rotation_row&, int new_cell, int, int) {
    parents[new_cell] = parents[cell];
}

void plotmesh::fix_new_node(int a, int b, int node, locator&) {
    // The edge is tried first because nodes on a common edge may share a face as well, and the
    // edge says more. With neither in common, the node keeps the kind it has.
    if (const int edge = common_edge(a, b)) {
        set_node_kind(node, node_kind::edge, edge);
    } else if (const int face = common_face(a, b)) {
        set_node_kind(node, node_kind::face, face);
    }
}

int plotmesh::common_edge(int a, int b) const {
    return domain.common_edge(NODEKIND[a], KINDEX[a], NODEKIND[b], KINDEX[b]);
}

int plotmesh::common_face(int a, int b) const {
    return domain.common_face(NODEKIND[a], KINDEX[a], NODEKIND[b], KINDEX[b]);
}

void plotmesh::print_cell_extra(std::FILE* out, int cell) {
    std::fprintf(out, " | %3d", parents[cell]);
}

int plotmesh::print_node_extra(std::FILE* out, int node) {
    int width = 0;
    for (int axis = 1; axis <= coord_dimension; ++axis) {
        const std::string text = bstring::assign_real_default(plot_points[node][axis]);
        std::fprintf(out, axis == 1 ? "| %10s " : "%10s ", text.c_str());
        // The widths follow the formats above: ten characters and a space, plus two for the bar
        // before the first axis.
        width += axis == 1 ? 13 : 11;
    }
    return width;
}

double plotmesh::plot_integrate(const dvector& values) const {
    if (dimension > 2) return 0;
    double sum = 0;
    for (int cell = 1; cell <= cell_count(); ++cell) {
        const int a = NODIX(cell, 1), b = NODIX(cell, 2);
        if (dimension == 1) {
            // The trapezoid rule, exact for linear values. The triangle formula below is its
            // counterpart: area 2 with values 1, 2 and 3 gives 2 * 6 / 3 = 4.
            sum += distance(plot_points[a], plot_points[b]) * (values[a] + values[b]) / 2;
        } else {
            const int c = NODIX(cell, 3);
            sum += planed::area(plot_points[a], plot_points[b], plot_points[c]) *
                   (values[a] + values[b] + values[c]) / 3;
        }
    }
    return sum;
}

void plotmesh::mark_sides(bool show_features) {
    const int inner_mark = show_features ? side_mark::feature : side_mark::none;
    for (int cell = 1; cell <= cell_count(); ++cell) {
        for (int side = 1; side <= 3; ++side) {
            if (BDID(cell, side) == 0) continue;
            const int other = NABOR(cell, side);
            // Links made negative by `replicate2` fail the first test and count as boundary, just
            // as a missing neighbour does.
            const bool inner = other > 0 && CELLMAT[other] == CELLMAT[cell];
            BDID(cell, side) = inner ? inner_mark : side_mark::boundary;
        }
    }
}

/// The material of the node's first cell keeps the node.
void plotmesh::replicate_node(int node) {
    if (nodecells[node].empty()) return;
    const int first_copy = node_count() + 1;
    const int own_material = CELLMAT[nodecells[node][1]];
    const auto is_foreign = [&](int cell) { return CELLMAT[cell] != own_material; };
    if (std::ranges::none_of(nodecells[node], is_foreign)) return;

    // Loops over a copy of the list, because `delete_nodecell` changes the original on the way.
    for (const int cell : lvector{nodecells[node]}) {
        if (!is_foreign(cell)) continue;
        // Finds the copy already made for this material, judged by its first cell. Around a node
        // with materials 1, 2, 3, 2, the node stays with 1, two copies are made, and the last cell
        // joins the first copy.
        int copy = first_copy;
        while (copy <= node_count() && CELLMAT[nodecells[copy][1]] != CELLMAT[cell]) ++copy;
        if (copy > node_count()) {
            new_node(POS[node], KINDEX[node]);
            NODEKIND[copy] = NODEKIND[node];
            // A new node's plot point starts as its drawn position, which differs from the
            // original's plot point in a cut plane or along a path.
            plot_points[copy] = plot_points[node];
        }
        delete_nodecell(node, cell);
        new_nodecell(copy, cell);
        find_renode(cell, node, copy);
    }
}

void plotmesh::replicate2() {
    // `last` is fixed beforehand, so the copies appended by the loop are not visited themselves.
    for (int node = 1, last = node_count(); node <= last; ++node) {
        replicate_node(node);
        if (node % items_between_pumps == 0) dialog::pump_events();
    }
    for (int cell = 1; cell <= cell_count(); ++cell) {
        for (int& other : NABOR.row(cell)) {
            // The sign keeps the neighbour's number while marking the link as cut. Testing for a
            // positive value leaves rim sides and links already cut as they are.
            if (other > 0 && CELLMAT[other] != CELLMAT[cell]) other = -other;
        }
    }
}

/// The box's rim cuts a corner off the triangle. When that corner is the smaller part, its vertex
/// moves onto the rim; otherwise the other two do. The cell stays if what is left lies inside.
void plotmesh::trim_cell(int cell, const dbox& window) {
    const auto node = [&](int corner) { return NODIX(cell, corner % 3 + 1); };
    std::array<clipped_side, 3> sides;
    for (int k = 0; k < 3; ++k) {
        sides[k] = {clipped::inside, POS[node(k)].xy(), POS[node(k + 1)].xy()};
        // `clip_segment` moves `start` and `end` onto the rim where the side crosses it.
        sides[k].result = window.clip_segment(sides[k].start, sides[k].end);
    }
    const auto count = [&](clipped result) {
        return std::ranges::count(sides, result, &clipped_side::result);
    };
    if (count(clipped::outside) > 1) return expunge(cell);
    // With two sides inside, all three corners are inside. With all three sides cut, no single
    // corner can be told apart from the other two, and the triangle is left whole.
    if (count(clipped::inside) > 1 || count(clipped::inside) + count(clipped::outside) == 0) return;

    const bool corner_outside = count(clipped::inside) == 1;
    // The base is the side that is not cut. The apex opposite it is the lone corner: outside if
    // the base is inside, inside if the base is outside.
    const auto base = static_cast<int>(
        std::ranges::find(sides, corner_outside ? clipped::inside : clipped::outside,
                          &clipped_side::result) -
        sides.begin());
    const int a = node(base), b = node(base + 1), apex = node(base + 2);
    const clipped_side& from_b = sides[(base + 1) % 3];
    const clipped_side& to_a = sides[(base + 2) % 3];
    const point3 near_a = lift(corner_outside ? to_a.start : to_a.end);
    const point3 near_b = lift(corner_outside ? from_b.end : from_b.start);

    // If the rim halves both sides at the apex, the corner has a quarter of the area, so the apex
    // moves. Cut at 0.8 of their length from the apex, it has 0.64, and the base nodes move
    // instead.
    const bool large_corner =
        planed::area(POS[apex], near_a, near_b) >= planed::area(POS[a], POS[b], POS[apex]) / 2;
    const auto plot_point_at = [&](int end, point3 p) {
        // Carries the cut over to the problem's space at the same fraction of the side: a cut 1
        // away from the apex on a side of length 4 gives t = 0.25.
        const double t = distance(POS[apex], p) / distance(POS[apex], POS[end]);
        return lerp(plot_points[apex], plot_points[end], t);
    };
    // Both points are needed before any node moves, since `plot_point_at` reads the old positions.
    const point3 point_a = plot_point_at(a, near_a), point_b = plot_point_at(b, near_b);
    if (large_corner) {
        std::tie(POS[a], plot_points[a]) = std::pair{near_a, point_a};
        std::tie(POS[b], plot_points[b]) = std::pair{near_b, point_b};
    } else {
        POS[apex] = midpoint(near_a, near_b);
        plot_points[apex] = midpoint(point_a, point_b);
    }
    // The cell now covers the larger part, which is outside if a large corner is outside or a
    // small one is inside. The nodes have been moved even then, because neighbouring cells share
    // them.
    if (large_corner == corner_outside) expunge(cell);
}

void plotmesh::trimbox(const dbox& window) {
    drop_cells([&](int cell) {
        return std::ranges::none_of(NODIX.row(cell),
                                    [&](int node) { return window.contains(POS[node].xy()); });
    });
    if (basis != basis_id::tri3) return;
    for (int cell = 1; cell <= cell_count(); ++cell) {
        // Cells expunged during this loop keep their numbers until `compress_cells`, so the loop
        // can run on but has to skip them.
        if (cell_active(cell)) trim_cell(cell, window);
        if (cell % items_between_pumps == 0) dialog::pump_events();
    }
    nodes_moved();
    compress_cells();
    compress_nodes();
}
