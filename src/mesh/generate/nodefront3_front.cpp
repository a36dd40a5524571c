// What the front keeps beside its working mesh: planes, tacos, rings and the grid of its nodes.
#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <numbers>

#include "baselib/runtime/errors.h"
#include "mesh/core/coremesh2.h"
#include "mesh/core/coremesh3.h"
#include "mesh/generate/nodefront3.h"

namespace {

/// A taco folded to at least this much of `planed::angle` is not worth looking at.
constexpr double widest_taco = 2.4;

dbox3 clipped_to(const dbox3& box, const dbox3& bounds) {
    return {{std::max(box.min.x, bounds.min.x), std::max(box.min.y, bounds.min.y),
             std::max(box.min.z, bounds.min.z)},
            {std::min(box.max.x, bounds.max.x), std::min(box.max.y, bounds.max.y),
             std::min(box.max.z, bounds.max.z)}};
}

/// A cube that files fewer nodes is walked whole.
constexpr std::size_t crowded_search = 64;
/// Of a look-up in the graded cells, what a node in a cube's list costs.
constexpr double cell_cost = 4;
/// The cubes' lists, their nodes and the nodes' rings lie scattered over a large mesh, so a search
/// fetches them ahead: the record of the cube's list this many places on, the list half as far and
/// its nodes one cube on; the ring of the near node this many places on, and its places half as
/// far.
constexpr std::size_t lists_ahead = 6, rings_ahead = 4;

}  // namespace

void nodefront3::node_resize() {
    const int count = work_->node_count();
    parent_.grow_to(count);
    direction_.grow_to(count);
    target_point_.grow_to(count);
    solid_angle_.grow_to(count);
    step_.grow_to(count);
    ring_.grow_to(count);
    box_at_.grow_to(count);
    filed_as_.grow_to(count);
    edge_reach_.grow_to(count);
    ring_longest_.grow_to(count);
    if (ring_measured_.size() < std::size_t(count) + 1) ring_measured_.resize(count + 1, 0);
    pending_.grow_to(count);
    pending_key_.grow_to(count);
}

void nodefront3::cell_resize() {
    const int count = work_->cell_count();
    patches_.grow_to(count);
    taco_angle_.grow_to(count);
    taco_open_.grow_to(count);
}

void nodefront3::face_data(int cell) {
    if (!work_->cell_active(cell)) return;
    patches_[cell] = patchd::params_patch(work_->cell_point(cell, 1), work_->cell_point(cell, 2),
                                          work_->cell_point(cell, 3));
}

void nodefront3::nodal_face_data(int node) {
    for (const int cell : work_->nodecells[node]) face_data(cell);
}

void nodefront3::rebuild_vertex(int node) {
    if (!work_->node_active(node)) return;
    coremesh2::order_nodecells(*work_, node);
    work_->near_nodes2(ring_[node], node);
    measure_ring(node);
}

void nodefront3::measure_ring(int node) {
    double longest = 0;
    for (const int other : ring_[node]) {
        const double length = distance(at(node), at(other));
        longest = std::max(longest, length);
        longest_edge_ = std::max(longest_edge_, length);
        raise_reach(node, length);
        raise_reach(other, length);
    }
    if (ring_measured_.size() <= std::size_t(node)) {
        ring_longest_.grow_to(node);
        ring_measured_.resize(node + 1, 0);
    }
    ring_longest_[node] = longest;
    ring_measured_[node] = moves_;
}

void nodefront3::measure_longest_edge() {
    longest_edge_ = 0;
    reach_cells_.clear();
    std::ranges::fill(edge_reach_, 0);
    std::ranges::fill(cube_reach_, 0);
    for (int node = 1; node <= work_->node_count(); ++node)
        if (work_->node_active(node)) measure_ring(node);
    build_reach_cells();
}

void nodefront3::raise_reach(int node, double length) {
    if (length <= edge_reach_[node]) return;
    edge_reach_[node] = length;
    // A node not yet filed raises its cube when it is.
    if (box_at_[node].i > 0) raise_cube_reach(node);
    reach_cells_.raise(node, at(node), length);
}

void nodefront3::raise_cube_reach(int node) {
    if (front_boxes_.empty()) return;
    double& in_cube = cube_reach_[front_boxes_.slot(box_at_[node])];
    in_cube = std::max(in_cube, edge_reach_[node]);
}

void nodefront3::refile(int node) {
    nodes_moved();
    if (front_boxes_.empty()) return;
    const cube_index from = box_at_[node];
    box_at_[node] = front_boxes_.move_item(node, from, at(node));
    if (box_at_[node] != from) filed_as_[node] = ++filings_;
    raise_cube_reach(node);
    if (reach_cells_.ready())
        reach_cells_.file(node, at(node), edge_reach_[node], front_boxes_.slot(box_at_[node]));
}

void nodefront3::set_taco(int cell, int side, double angle, bool open) {
    double& stored = taco_angle_[cell][side - 1];
    bool& is_open = taco_open_[cell][side - 1];
    if (stored == angle && is_open == open) return;
    stored = angle;
    is_open = open;
    if (!open) return;
    open_tacos_.emplace_back(angle, cell, side);
    std::ranges::push_heap(open_tacos_, std::greater{});
}

void nodefront3::build_tacos() {
    cell_resize();
    open_tacos_.clear();
    for (int cell = 1; cell <= work_->cell_count(); ++cell) taco_open_[cell] = {};
    for (int cell = 1; cell <= work_->cell_count(); ++cell) rebuild_tacos(cell);
}

void nodefront3::rebuild_tacos(int cell) {
    if (!work_->cell_active(cell)) {
        for (int side = 1; side <= 3; ++side) set_taco(cell, side, 0, false);
        return;
    }
    // The neighbours lie scattered over a large front: their rows and planes are asked for at once.
    for (const int nb : work_->NABOR.row(cell))
        if (nb > 0) {
            __builtin_prefetch(&work_->NABOR(nb, 1));
            __builtin_prefetch(&patches_[nb]);
        }
    for (int side = 1; side <= 3; ++side) rebuild_taco(cell, side);
}

void nodefront3::rebuild_taco(int cell, int side) {
    const int nb = work_->NABOR(cell, side);
    const int facing = nb > 0 ? work_->find_side(nb, cell) : 0;
    if (facing == 0) {
        set_taco(cell, side, 2 * std::numbers::pi, false);
        return;
    }
    const double angle = taco_angle(cell, side);
    if (angle < 0) exec_err("Negative Taco Angle");
    set_taco(nb, facing, angle, taco_open_[nb][facing - 1]);
    set_taco(cell, side, angle, angle < widest_taco);
}

double nodefront3::taco_angle(int cell, int side) const {
    const int nb = work_->NABOR(cell, side);
    const point3 hinge =
        work_->cell_point(cell, side % 3 + 1) - work_->cell_point(cell, (side + 1) % 3 + 1);
    return planed::angle(patches_[cell].N, patches_[nb].N, hinge);
}

double nodefront3::smallest_taco(int& cell, int& side) {
    while (!open_tacos_.empty()) {
        const auto [angle, c, k] = open_tacos_.front();
        if (taco_open_[c][k - 1] && taco_angle_[c][k - 1] == angle) {
            cell = c;
            side = k;
            return angle;
        }
        std::ranges::pop_heap(open_tacos_, std::greater{});
        open_tacos_.pop_back();
    }
    cell = side = 0;
    return 1e300;
}

void nodefront3::set_pending(int node, bool pending) {
    pending_[node] = pending;
    pending_key_[node] = target_.SCALE[parent_[node]] * solid_angle_[node];
    if (!pending) return;
    advances_.emplace_back(pending_key_[node], node);
    std::ranges::push_heap(advances_, std::greater{});
}

int nodefront3::next_advance() {
    while (!advances_.empty()) {
        const auto [key, node] = advances_.front();
        if (pending_[node] && pending_key_[node] == key) return node;
        std::ranges::pop_heap(advances_, std::greater{});
        advances_.pop_back();
    }
    return 0;
}

void nodefront3::build_front_boxes() {
    front_boxes_.release();
    reach_cells_.clear();
    cube_reach_.clear();
    if (border_boxes_.empty()) return;
    dbox3 bounds = dbox3::empty();
    for (int node = 1; node <= work_->node_count(); ++node)
        if (on_front(node)) bounds.extend(at(node));
    // A front that has closed, as a rescue can leave it, has nothing to file.
    if (bounds == dbox3::empty()) {
        node_resize();
        return;
    }
    front_boxes_.create(bounds, border_boxes_.delta(), search_layers);
    cube_reach_.assign(front_boxes_.cube_count(), 0);
    node_resize();
    for (int node = 1; node <= work_->node_count(); ++node) file_node(node);
    build_reach_cells();
}

void nodefront3::file_node(int node) {
    node_resize();
    if (front_boxes_.empty()) return;
    box_at_[node] = front_boxes_.insert(node, at(node));
    filed_as_[node] = ++filings_;
    raise_cube_reach(node);
    if (reach_cells_.ready())
        reach_cells_.file(node, at(node), edge_reach_[node], front_boxes_.slot(box_at_[node]));
}

void nodefront3::build_reach_cells() {
    reach_cells_.clear();
    if (front_boxes_.empty()) return;
    const double half = front_boxes_.delta() / 2;
    reach_cells_.reset(front_boxes_.centre({1, 1, 1}) - point3{half, half, half},
                       front_boxes_.delta(), front_boxes_.cube_count());
    // A node once dead stays so, and no search lists it.
    for (int node = 1; node <= work_->node_count(); ++node)
        if (box_at_[node].i > 0 && work_->node_active(node))
            reach_cells_.file(node, at(node), edge_reach_[node], front_boxes_.slot(box_at_[node]));
}

void nodefront3::collect_near(point3 p, bool fresh, const dbox3* within, const edge_reach* reach) {
    near_measured_ = false;
    if (fresh) {
        near_nodes_.clear();
        node_seen_.resize(work_->node_count() + 1);
        ++node_stamp_;
    }
    // A later search with the same bounds, or none, need not look again at the cubes that the
    // earlier ones went through: each of their nodes is listed or outside the bounds.
    const bool same_box = !fresh && (within ? near_box_ && *within == *near_box_ : !near_box_) &&
                          (reach ? near_reach_ && *reach == *near_reach_ : !near_reach_);
    near_box_.reset();
    near_reach_.reset();
    if (front_boxes_.empty()) return;
    // The cubes that the front's longest edge leaves in reach, and of those the nodes that the
    // bounds on their own edges and on their cube's leave in reach.
    const double slack =
        within ? 2 * (rounding_slack(within->min) + rounding_slack(within->max)) : 0;
    const auto counted = [&](double bound) {
        return std::min(longest_edge_, reach->share * bound);
    };
    const std::optional<dbox3> outer =
        !within ? std::nullopt
        : reach ? std::optional{widened_for(*within, reach->widening(longest_edge_))}
                : std::optional{*within};
    // The cubes are laid by the front's largest size: where its cells are graded down to a thin
    // gap, thousands of small nodes share a cube, and only the bounds on their own edges keep a
    // search from listing them all.
    const bool bounded = reach != nullptr;
    const std::size_t first = same_box ? front_boxes_.found().size() : 0;
    front_boxes_.near_items(p, !same_box, outer ? &*outer : nullptr);
    if (within) near_box_ = *within;
    if (reach) near_reach_ = *reach;
    const auto& found = front_boxes_.found();
    const auto& cubes = front_boxes_.found_cubes();
    // Per cube, the box in which the cube's bound leaves its nodes in reach, and for each node
    // the one that its own bound leaves, which is no larger.
    // Every bound from `first` on is set below; those before it belong to the earlier searches.
    if (cube_bounds_.size() < found.size()) cube_bounds_.resize(found.size());
    for (std::size_t c = first; c < found.size(); ++c) {
        if (c + lists_ahead < found.size()) {
            __builtin_prefetch(found[c + lists_ahead]);
            if (bounded)
                __builtin_prefetch(&cube_reach_[front_boxes_.slot(cubes[c + lists_ahead])]);
        }
        if (c + lists_ahead / 2 < found.size())
            __builtin_prefetch(found[c + lists_ahead / 2]->data());
        cube_bound& cube = cube_bounds_[c];
        cube.edge = 0;
        cube.skipped = false;
        cube.by_node = false;
        if (!bounded) {
            cube.in_reach = outer ? *outer : dbox3{};
            continue;
        }
        cube.edge = counted(cube_reach_[front_boxes_.slot(cubes[c])]);
        cube.by_node = found[c]->size() < few_nodes_;
        if (cube.by_node) continue;
        cube.in_reach = within->widened(reach->widening(cube.edge) * (1 + 1e-9) + slack);
        cube.skipped = !cube_meets(cubes[c], cube.in_reach);
    }
    // Called for every node of every cube that a search goes through.
    const auto listed = [&](int node, const cube_bound& cube) __attribute__((always_inline)) {
        ++examined_;
        ++searched_;
        // The stamp first: the second search of a pair meets mostly nodes of the first.
        if (node_seen_[node] == node_stamp_ || !work_->node_active(node)) return false;
        const point3 x = at(node);
        // The box of a node's bound lies within its cube's, which is that of a node of the
        // cube's bound; the cube's box serves only to pass over the nodes of a cube at once.
        if (cube.by_node) {
            const double edge = std::min(counted(edge_reach_[node]), cube.edge);
            return within_reach(x, *within, slack, *reach, edge);
        }
        if (outer && !cube.in_reach.contains(x)) return false;
        if (bounded) {
            const double edge = counted(edge_reach_[node]);
            if (edge < cube.edge && !within_reach(x, *within, slack, *reach, edge)) return false;
        }
        return true;
    };
    const auto list = [&](int node) {
        node_seen_[node] = node_stamp_;
        near_nodes_.push(node);
    };
    examined_ = 0;
    // Per level of the graded cells, the box outside which no node of the level is listed.
    std::array<dbox3, reach_grid::level_count>& level_boxes = level_boxes_;
    std::uint32_t boxes_laid = 0;
    const auto level_box = [&](int level) -> const dbox3& {
        if (!(boxes_laid & (1u << level))) {
            boxes_laid |= 1u << level;
            level_boxes[level] = *outer;
            if (bounded) {
                const double edge = level == 0 ? longest_edge_ : counted(reach_cells_.bound(level));
                const double widening = reach->widening(edge) * (1 + 1e-9) + slack;
                level_boxes[level] = within->widened(widening * (1 + 1e-9) + slack);
            }
        }
        return level_boxes[level];
    };
    const bool graded = graded_search_ && outer && reach_cells_.ready();
    // What `listed` reads of each node of a cube not passed over.
    const auto fetch_nodes = [&](std::size_t c) {
        if (c >= found.size() || cube_bounds_[c].skipped || found[c]->size() >= crowded_search)
            return;
        for (const int node : *found[c]) {
            __builtin_prefetch(&node_seen_[node]);
            __builtin_prefetch(&work_->NODEFLAGS[node]);
            __builtin_prefetch(&work_->POS[node]);
            if (bounded) __builtin_prefetch(&edge_reach_[node]);
        }
    };
    fetch_nodes(first);
    for (std::size_t c = first; c < found.size(); ++c) {
        fetch_nodes(c + 1);
        const cube_bound& bound = cube_bounds_[c];
        if (bound.skipped) continue;
        if (!graded || found[c]->size() < crowded_search) {
            for (const int node : *found[c])
                if (listed(node, bound)) list(node);
            continue;
        }
        // A crowded cube: its nodes level by level, each from the cells that its box meets, in
        // the order of the cube's list.
        const cube_index cube = cubes[c];
        const std::size_t slot = front_boxes_.slot(cube);
        candidates_.clear();
        const auto take = [&](int node) {
            if (listed(node, bound)) candidates_.push_back({node, filed_as_[node]});
        };
        for (std::uint32_t levels = reach_cells_.levels_in(slot); levels != 0;
             levels &= levels - 1) {
            const int level = std::countr_zero(levels);
            const dbox3& box = level_box(level);
            if (!cube_meets(cube, box)) continue;
            const std::vector<int>& items = reach_cells_.items(slot, level);
            if (level >= reach_grid::first_fine) {
                const dbox3 part = clipped_to(box, filed_box(cube));
                if (reach_cells_.cells_meeting(level, part) * cell_cost < double(items.size())) {
                    reach_cells_.items_meeting(level, part, [&](int node) {
                        if (box_at_[node] == cube) take(node);
                    });
                    continue;
                }
            }
            for (const int node : items) take(node);
        }
        std::ranges::sort(candidates_, {}, &near_candidate::filed);
        for (const near_candidate& candidate : candidates_) list(candidate.node);
    }
}

dbox3 nodefront3::filed_box(cube_index cube) const {
    // What lies beyond the grid is filed in its border cubes.
    const point3 centre = front_boxes_.centre(cube);
    const double half = front_boxes_.delta() * (0.5 + 1e-6);
    const cube_index last = front_boxes_.counts();
    dbox3 box{centre - point3{half, half, half}, centre + point3{half, half, half}};
    if (cube.i == 1) box.min.x = -1e300;
    if (cube.j == 1) box.min.y = -1e300;
    if (cube.k == 1) box.min.z = -1e300;
    if (cube.i == last.i) box.max.x = 1e300;
    if (cube.j == last.j) box.max.y = 1e300;
    if (cube.k == last.k) box.max.z = 1e300;
    return box;
}

void nodefront3::measure_near() {
    if (near_measured_) return;
    near_spots_.clear();
    const int count = near_nodes_.size();
    for (int k = 1; k <= count; ++k) {
        const int m = near_nodes_[k];
        if (k + int(rings_ahead) <= count) {
            const int later = near_nodes_[k + rings_ahead];
            __builtin_prefetch(&ring_[later]);
            if (std::size_t(later) < ring_measured_.size()) {
                __builtin_prefetch(&ring_measured_[later]);
                __builtin_prefetch(&ring_longest_[later]);
            }
        }
        if (k + int(rings_ahead / 2) <= count) {
            const int soon = near_nodes_[k + rings_ahead / 2];
            if (std::size_t(soon) >= ring_measured_.size() || ring_measured_[soon] != moves_)
                __builtin_prefetch(ring_[soon].begin());
        }
        const point3 x = at(m);
        if (std::size_t(m) < ring_measured_.size() && ring_measured_[m] == moves_) {
            near_spots_.push_back({x, ring_longest_[m]});
            continue;
        }
        double longest2 = 0;
        for (const int m2 : ring_[m]) longest2 = std::max(longest2, norm2(at(m2) - x));
        near_spots_.push_back({x, std::sqrt(longest2)});
    }
    near_measured_ = true;
}

void nodefront3::collect_near_cells() {
    near_cells_.clear();
    cell_seen_.resize(work_->cell_count() + 1);
    ++cell_stamp_;
    for (int k = 1; k <= near_nodes_.size(); ++k) {
        fetch_cells_of(k);
        const int node = near_nodes_[k];
        for (const int cell : work_->nodecells[node])
            if (work_->cell_active(cell) &&
                std::exchange(cell_seen_[cell], cell_stamp_) != cell_stamp_)
                near_cells_.push(cell);
    }
}

/// Links the target cells around an edge, which the front makes without links, so that they can
/// be split in ring order.
void nodefront3::link_edge_cells(int a, int b) {
    lvector holders, scratch;
    target_.common_cells(holders, a, b);
    for (const int cell : holders) coremesh3::naborize_cell3(target_, cell, scratch);
}

bool nodefront3::shares_target(int node, std::initializer_list<int> others) const {
    return std::ranges::any_of(others, [&](int other) { return parent_[other] == parent_[node]; });
}

void nodefront3::compress(lvector& node_map, lvector& cell_map) {
    work_->cell_compress(cell_map);
    work_->node_compress(node_map, false);
    nodes_moved();
    for (int old = 1; old <= node_map.size(); ++old)
        if (const int now = node_map[old]; now > 0 && now < old) {
            parent_[now] = parent_[old];
            box_at_[now] = box_at_[old];
            filed_as_[now] = filed_as_[old];
            edge_reach_[now] = edge_reach_[old];
        }
    parent_.resize(work_->node_count());
    box_at_.resize(work_->node_count());
    filed_as_.resize(work_->node_count());
    edge_reach_.resize(work_->node_count());
    if (!front_boxes_.empty()) front_boxes_.renumber(node_map);
    build_reach_cells();
    for (int old = 1; old <= cell_map.size(); ++old)
        if (const int now = cell_map[old]; now > 0 && now < old) patches_[now] = patches_[old];
    patches_.resize(work_->cell_count());
    taco_angle_.resize(work_->cell_count());
    taco_open_.resize(work_->cell_count());
    open_tacos_.clear();
    for (auto& open : taco_open_) open = {};
    advances_.clear();
    direction_.resize(work_->node_count());
    target_point_.resize(work_->node_count());
    solid_angle_.resize(work_->node_count());
    step_.resize(work_->node_count());
    ring_.resize(work_->node_count());
    pending_.resize(work_->node_count());
    pending_key_.resize(work_->node_count());
    std::ranges::fill(pending_, 0);
    for (int node = 1; node <= work_->node_count(); ++node) rebuild_vertex(node);
}
