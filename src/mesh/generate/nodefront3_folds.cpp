// Whether smoothing between the passes has folded the front over itself.
//
// The smoothing moves front nodes that stand for nodes inside the brick. Its cells may stay
// positive and hold no front node, and yet a moved node's front triangles may pass through another
// sheet of the front nearby. The space between the two sheets is then claimed from both sides: the
// cavity left there has its faces turned outward, and nothing can fill it.
#include <algorithm>
#include <array>

#include "mesh/core/coremesh3.h"
#include "mesh/generate/cleanup3.h"
#include "mesh/generate/nodefront3.h"
#include "mesh/generate/relaxer.h"

namespace {

/// How far beyond a moved node's cells another sheet is looked for, in the longest front edge at
/// the node.
constexpr double fold_reach = 1;
/// Rounds of putting nodes back; each can only take back moves.
constexpr int most_fold_rounds = 8;

/// Whether the segment passes through the triangle, touching counted in.
bool pierces(point3 s0, point3 s1, point3 t0, point3 t1, point3 t2) {
    using coremesh3::tet4_vol;
    const double d0 = tet4_vol(t0, t1, t2, s0), d1 = tet4_vol(t0, t1, t2, s1);
    if ((d0 > 0 && d1 > 0) || (d0 < 0 && d1 < 0) || (d0 == 0 && d1 == 0)) return false;
    const double e0 = tet4_vol(s0, s1, t0, t1), e1 = tet4_vol(s0, s1, t1, t2),
                 e2 = tet4_vol(s0, s1, t2, t0);
    return (e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0);
}

}  // namespace

bool nodefront3::crosses_front(int cell, int other) const {
    std::array<int, 3> a, b;
    for (int k = 0; k < 3; ++k) {
        a[k] = parent_[work_->NODIX(cell, k + 1)];
        b[k] = parent_[work_->NODIX(other, k + 1)];
    }
    const auto edge_through = [&](const std::array<int, 3>& edges, const std::array<int, 3>& face) {
        for (int k = 0; k < 3; ++k) {
            const int p = edges[k], q = edges[(k + 1) % 3];
            if (std::ranges::count(face, p) || std::ranges::count(face, q)) continue;
            if (pierces(target_.POS[p], target_.POS[q], target_.POS[face[0]], target_.POS[face[1]],
                        target_.POS[face[2]]))
                return true;
        }
        return false;
    };
    return edge_through(a, b) || edge_through(b, a);
}

bool nodefront3::folds_front(int node) {
    dbox3 box = dbox3::empty();
    double longest = 0;
    for (const int cell : work_->nodecells[node])
        for (int k = 1; k <= 3; ++k) {
            const point3 p = target_.POS[parent_[work_->NODIX(cell, k)]];
            box.extend(p);
            longest = std::max(longest, distance(p, target_.POS[parent_[node]]));
        }
    collect_within(box.widened(fold_reach * longest));
    collect_near_cells();
    const auto box_of = [&](int cell) {
        dbox3 around = dbox3::empty();
        for (int k = 1; k <= 3; ++k) around.extend(target_.POS[parent_[work_->NODIX(cell, k)]]);
        return around;
    };
    for (const int cell : work_->nodecells[node]) {
        const dbox3 own = box_of(cell);
        for (const int other : near_cells_)
            if (other != cell && own.overlaps(box_of(other)) && crosses_front(cell, other))
                return true;
    }
    return false;
}

void nodefront3::undo_folds(const dpoint3vector& before) {
    for (int round = 0; round < most_fold_rounds; ++round) {
        lvector folded;
        for (int node = 1; node <= work_->node_count(); ++node) {
            const int target = parent_[node];
            if (work_->node_active(node) && target_.POS[target] != before[target] &&
                folds_front(node))
                folded.push(target);
        }
        if (folded.empty()) return;
        for (const int target : folded) target_.POS[target] = before[target];
        undo_inversions(target_, before,
                        [&](int cell) { return compmesh3::cell_volume(target_, cell) <= 0; });
        target_.nodes_moved();
        follow_targets();
    }
}
