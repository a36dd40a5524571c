// Whether a new cell would take in another part of the front.
//
// A cell whose corners are on the front encloses the space between them. If a piece of the front
// lies wholly in that space, as a small void can, no edge of it crosses the cell's new faces, and
// the crossing tests pass; but its nodes then lie inside the cell. So every closure, advance and
// cavity star looks for front nodes in the cells it would make, and the smoothing between passes
// for front nodes in the cells it moves.
//
// For a new cell, only nodes on the brick's boundary count, which nothing can move out of a cell
// again. A front node inside the brick may be taken in for a while: steep lids are filled only
// because the smoothing or the rescue later sets such a node free, and refusing those closures
// leaves them open. The smoothing itself takes in no front node at all: a node it carries across a
// thin gap leaves the front outside its own cells, and the advances from there run out of the
// brick.
#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "mesh/core/coremesh3.h"
#include "mesh/generate/nodefront3.h"

namespace {

/// Of the cell's longest edge: a node this near a corner stands at the corner, on another sheet.
constexpr double corner_share = 1e-9;

/// Whether `x` lies in the positive cell on the corners or on its boundary, without standing at a
/// corner. A cell without volume encloses nothing.
bool encloses(const std::array<point3, 4>& p, point3 x) {
    if (!(coremesh3::tet4_vol(p[0], p[1], p[2], p[3]) > 0)) return false;
    // The cell with x in place of a corner has that corner's barycentric share of its volume.
    if (coremesh3::tet4_vol(x, p[1], p[2], p[3]) < 0 ||
        coremesh3::tet4_vol(p[0], x, p[2], p[3]) < 0 ||
        coremesh3::tet4_vol(p[0], p[1], x, p[3]) < 0 ||
        coremesh3::tet4_vol(p[0], p[1], p[2], x) < 0)
        return false;
    double longest2 = 0;
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j) longest2 = std::max(longest2, norm2(p[i] - p[j]));
    const double near2 = corner_share * corner_share * longest2;
    return std::ranges::none_of(p, [&](point3 corner) { return norm2(x - corner) <= near2; });
}

dbox3 box_of(const std::array<point3, 4>& p) {
    dbox3 box = dbox3::empty();
    for (const point3 x : p) box.extend(x);
    return box;
}

}  // namespace

void nodefront3::collect_within(const dbox3& box) {
    near_nodes_.clear();
    near_measured_ = false;
    if (front_boxes_.empty()) return;
    // A search goes `search_layers` cubes each way from the cube of its point: one at the centre
    // covers a box less than three cubes across, and points at most four cubes apart any other.
    const double cube = front_boxes_.delta();
    const dbox3 within = widened_for(box, stale_reach_);
    const auto gaps = [&](double extent) {
        return extent < (search_layers + 1) * cube
                   ? 0
                   : static_cast<int>(std::ceil(extent / (2 * search_layers * cube)));
    };
    const point3 extent = within.max - within.min;
    const int nx = gaps(extent.x), ny = gaps(extent.y), nz = gaps(extent.z);
    // The k-th of n + 1 places from low to high; the middle when n is 0.
    const auto place = [](double low, double high, int k, int n) {
        return n == 0 ? (low + high) / 2 : k == n ? high : low + (high - low) * k / n;
    };
    bool fresh = true;
    for (int i = 0; i <= nx; ++i)
        for (int j = 0; j <= ny; ++j)
            for (int k = 0; k <= nz; ++k) {
                const point3 p{place(within.min.x, within.max.x, i, nx),
                               place(within.min.y, within.max.y, j, ny),
                               place(within.min.z, within.max.z, k, nz)};
                collect_near(p, fresh, &within);
                fresh = false;
            }
}

bool nodefront3::swallows_front(std::span<const enclosed_cell> cells, bool any_node) {
    if (cells.empty()) return false;
    dbox3 box = dbox3::empty();
    for (const enclosed_cell& cell : cells) box.merge(box_of(cell.corners));
    // A front node that stands for a node of the brick's boundary can never leave the cell.
    const auto held = [&](int target, point3 x) {
        if (!any_node && target_.node_interior(target)) return false;
        for (const enclosed_cell& cell : cells)
            if (!std::ranges::count(cell.targets, target) && encloses(cell.corners, x)) return true;
        return false;
    };
    if (loaded_) {
        shell_.near_faces(widened_for(box, 0), near_);
        for (const int f : near_)
            if (shell_[f].live)
                for (const int node : shell_[f].nodes)
                    if (held(node, shell_.at(node))) return true;
        return false;
    }
    // While the target is smoothed, a front node follows its target only afterwards.
    collect_within(box);
    for (const int node : near_nodes_)
        if (held(parent_[node], target_.POS[parent_[node]])) return true;
    return false;
}

bool nodefront3::swallows_front(std::array<int, 4> corners) {
    enclosed_cell cell;
    for (int k = 0; k < 4; ++k) {
        cell.corners[k] = at(corners[k]);
        cell.targets[k] = parent_[corners[k]];
    }
    return swallows_front(std::span{&cell, 1});
}

nodefront3::enclosed_cell nodefront3::cell_over(int cell, point3 apex) const {
    enclosed_cell made;
    for (int k = 0; k < 3; ++k) {
        made.corners[k] = work_->cell_point(cell, k + 1);
        made.targets[k] = parent_[work_->NODIX(cell, k + 1)];
    }
    made.corners[3] = apex;
    return made;
}

nodefront3::enclosed_cell nodefront3::target_cell(int cell) const {
    enclosed_cell made;
    for (int k = 0; k < 4; ++k) {
        made.targets[k] = target_.NODIX(cell, k + 1);
        made.corners[k] = target_.POS[made.targets[k]];
    }
    return made;
}

bool nodefront3::swallows_front_at(int node) {
    enclosed_.clear();
    for (const int cell : target_.nodecells[node])
        if (target_.cell_active(cell)) enclosed_.push_back(target_cell(cell));
    return swallows_front(enclosed_, true);
}
