// Repairs between the link-ups: chopping edges that block tacos, and pulling inner nodes apart.
#include <algorithm>
#include <span>
#include <tuple>

#include "baselib/runtime/debug.h"
#include "baselib/runtime/timeutil.h"
#include "mesh/core/coremesh3.h"
#include "mesh/generate/boundary_faces.h"
#include "mesh/generate/cleanup3.h"
#include "mesh/generate/nodefront3.h"
#include "mesh/generate/relaxer.h"
#include "mesh/refine/corerefine.h"
#include "solve/pdedat.h"

namespace {

/// An edge is chopped when its middle is this near that of the closing edge, in their lengths.
constexpr double chop_reach = 0.1;
constexpr double stretch_tolerance = 0.001;

}  // namespace

int nodefront3::chopup() {
    const auto start = timeutil::cpu_msec();
    node_resize();
    cell_resize();
    for (int cell = 1; cell <= work_->cell_count(); ++cell) face_data(cell);
    build_tacos();
    int splits = 0;
    // Past the growth's bound on its searches no link-up follows to close the tacos split.
    for (int c = 1, k = 0; c != 0 && !past_search_limit(); breathe()) {
        const double angle = smallest_taco(c, k);
        if (c == 0) break;
        set_taco(c, k, angle, false);
        if (work_->cell_active(c)) splits += chop_taco(c, k, angle);
    }
    if (run_.debug.grid3) debug_print("CHOPUP TIME = %d MS\n", timeutil::cpu_msec(start));
    return splits;
}

/// A taco of at most the link limit that could not close may close onto a node in an edge that
/// all but crosses its closing edge.
int nodefront3::chop_taco(int c, int k, double angle) {
    const int nb = work_->NABOR(c, k);
    const int facing = nb > 0 ? work_->find_side(nb, c) : 0;
    if (angle > link_limit || facing == 0) return 0;
    const int b = work_->NODIX(nb, facing);
    return split_taco(work_->NODIX(c, k), work_->NODIX(c, k % 3 + 1),
                      work_->NODIX(c, (k + 1) % 3 + 1), b) > 0;
}

/// Splits the front edge that all but crosses the closing edge a–b of a taco, so that the taco
/// can close onto the new node. Returns that node, or 0.
int nodefront3::split_taco(int a, int e1, int e2, int b) {
    const int c1 = work_->common_cell3(a, e1, e2), c2 = work_->common_cell3(e1, b, e2);
    const point3 middle = midpoint(at(a), at(b));
    const double length = distance(at(a), at(b));
    // Every live cell is searched: an edge of any length may have its middle next to the gap.
    double nearest = 1e300;
    int u = 0, v = 0;
    for (int cell = 1; cell <= work_->cell_count(); ++cell) {
        if (!work_->cell_active(cell) || cell == c1 || cell == c2) continue;
        for (int side = 1; side <= 3; ++side) {
            if (work_->NABOR(cell, side) >= cell) continue;
            const int p = work_->NODIX(cell, side % 3 + 1),
                      q = work_->NODIX(cell, (side + 1) % 3 + 1);
            // An edge that ends at a or b, or at a node of another sheet in their place, ends on
            // the closing edge: splitting it would not open the gap.
            if (shares_target(p, {a, b}) || shares_target(q, {a, b})) continue;
            const double gap = distance(midpoint(at(p), at(q)), middle);
            if (gap < nearest || (gap == nearest && std::minmax(p, q) < std::minmax(u, v)))
                std::tie(nearest, u, v) = std::tuple{gap, p, q};
        }
    }
    if (u == 0 || compmesh3::common_face(target_, parent_[u], parent_[v]) ||
        nearest >= chop_reach * std::min(length, distance(at(u), at(v))))
        return 0;
    // Another sheet on the same target edge would be left with a hanging node.
    if (edge_on_other_sheet(u, v)) return 0;
    const int s1 = work_->common_cell(u, v), s2 = work_->other_common_cell(u, v);
    if (s1 == s2 || work_->find_side(s1, s2) == 0 || work_->find_side(s2, s1) == 0) return 0;
    // Where the front folds onto itself, as between the walls of a thin lens, a cell beside the
    // two may be linked to one of them from one side only; the split hands their outer sides to
    // the new halves, and a link that does not lead back cannot be handed on.
    for (const int cell : {s1, s2})
        for (int side = 1; side <= 3; ++side)
            if (const int nabor = work_->NABOR(cell, side);
                nabor > 0 && work_->find_side(nabor, cell) == 0)
                return 0;

    link_edge_cells(parent_[u], parent_[v]);
    const int made = corerefine3::split_tet4_leg(target_, parent_[u], parent_[v]);
    if (made == 0) return 0;
    const int node = corerefine2::split_tri3_leg(*work_, u, v);
    node_resize();
    cell_resize();
    parent_[node] = made;
    target_.SCALE[made] = bspace_feature(at(node));
    file_node(node);
    for (const int cell : work_->nodecells[node]) face_data(cell);
    for (const int cell : work_->nodecells[node]) rebuild_tacos(cell);
    rebuild_vertex(node);
    for (const int other : lvector{ring_[node]}) rebuild_vertex(other);
    return node;
}

/// Opens the cavities by moving the inner nodes of the front halfway to the middle of their
/// neighbours, in the order of the front's nodes, as far as that leaves their cells sound. A target
/// node that several sheets of the front share moves once for each of them.
void nodefront3::pull_apart() {
    lvector ring;
    for (int node = 1; node <= work_->node_count(); ++node) {
        const int inner = parent_[node];
        if (!on_front(node) || !target_.node_interior(inner)) continue;
        target_.near_nodes2(ring, inner);
        if (ring.empty()) continue;
        point3 centre;
        for (const int other : ring) centre += target_.POS[other] / ring.size();
        const double least = compmesh3::smallest_volume(target_, inner);
        const point3 before =
            std::exchange(target_.POS[inner], midpoint(target_.POS[inner], centre));
        // The front nodes follow only afterwards, but none is farther than this from its target:
        // they all stand where their targets stood before the first move.
        const double moved = distance(at(node), target_.POS[inner]);
        const double stale = std::exchange(stale_reach_, std::max(stale_reach_, moved));
        if (compmesh3::smallest_volume(target_, inner) < 0.25 * least || swallows_front_at(inner)) {
            target_.POS[inner] = before;
            stale_reach_ = stale;
        }
    }
    target_.nodes_moved();
    follow_targets();
}

/// The stretch knows nothing of the front, and can fold the cells at a node that the front still
/// bends around; such nodes stay where they were.
void nodefront3::stretch() {
    const dpoint3vector before = target_.POS;
    coremesh3::stretch_mesh3(target_, stretch_tolerance, region_, target_.SCALE);
    undo_inversions(target_, before,
                    [&](int cell) { return compmesh3::cell_volume(target_, cell) <= 0; });
    // Nor does it know where the rest of the front is: a cell may have been moved over a front
    // node, or a front node into a cell. Only cells that moved, in a cube of the front grid that
    // holds a front node, are worth a look.
    follow_targets();
    std::vector<bool> occupied;
    if (!front_boxes_.empty()) {
        const cube_index counts = front_boxes_.counts();
        const auto slot = [&](cube_index at) {
            return (std::size_t(at.i - 1) * counts.j + (at.j - 1)) * counts.k + (at.k - 1);
        };
        occupied.resize(std::size_t(counts.i) * counts.j * counts.k);
        for (int node = 1; node <= work_->node_count(); ++node)
            if (work_->node_active(node)) {
                occupied[slot(box_at_[node])] = true;
                stale_reach_ = std::max(stale_reach_, distance(before[parent_[node]], at(node)));
            }
        const auto near_front = [&](int cell) {
            dbox3 box = dbox3::empty();
            bool moved = false;
            for (int k = 1; k <= 4; ++k) {
                const int node = target_.NODIX(cell, k);
                moved = moved || target_.POS[node] != before[node];
                box.extend(target_.POS[node]);
            }
            if (!moved) return false;
            box = widened_for(box, stale_reach_);
            const cube_index low = front_boxes_.box_index(box.min),
                             high = front_boxes_.box_index(box.max);
            for (int i = low.i; i <= high.i; ++i)
                for (int j = low.j; j <= high.j; ++j)
                    for (int k = low.k; k <= high.k; ++k)
                        if (occupied[slot({i, j, k})]) return true;
            return false;
        };
        undo_inversions(target_, before, [&](int cell) {
            if (compmesh3::cell_volume(target_, cell) <= 0) return true;
            if (!near_front(cell)) return false;
            const enclosed_cell moved = target_cell(cell);
            return swallows_front(std::span{&moved, 1}, true);
        });
    }
    follow_targets();
}

/// Every front node takes the position of its target node.
void nodefront3::follow_targets() {
    for (int node = 1; node <= work_->node_count(); ++node) {
        if (!work_->node_active(node) || work_->POS[node] == target_.POS[parent_[node]]) continue;
        work_->POS[node] = target_.POS[parent_[node]];
        refile(node);
    }
    work_->nodes_moved();
    stale_reach_ = 0;
}

/// Whether another front node on u's target node has an edge to v's target node: a sheet that
/// a split of the target edge would leave with a hanging node.
bool nodefront3::edge_on_other_sheet(int u, int v) {
    collect_near(at(u), true);
    for (const int twin : near_nodes_)
        if (twin != u && parent_[twin] == parent_[u] &&
            std::ranges::any_of(ring_[twin], [&](int x) { return parent_[x] == parent_[v]; }))
            return true;
    return false;
}
