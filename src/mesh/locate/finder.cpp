#include "mesh/locate/finder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "baselib/runtime/scope_guard.h"
#include "baselib/runtime/trace.h"
#include "graphics/dialog.h"
#include "mesh/core/coremesh2.h"
#include "mesh/core/coremesh3.h"

/// The root box is this much larger than the nodes' box, so that no node lies on its walls.
constexpr double root_margin = 1.01;
/// Nodes filed between two ticks of a long build: a few milliseconds of work.
constexpr int nodes_per_tick = 16384;

/// Bit k of a child's index is set when it lies above the centre along axis k + 1.
struct findbox {
    point3 centre;
    point3 size;
    lvector nodes;                  ///< of a leaf; a node near a wall stands in several leaves
    std::vector<findbox> children;  ///< none, or 2, 4 or 8
};

struct finder::best_cell {
    int cell = 0;
    double measure = degenerate_measure;
    int node = 0;  ///< where the locator is put when the point is outside

    bool offer(int candidate, double candidate_measure) {
        if (!(candidate_measure < measure)) return false;
        cell = candidate;
        measure = candidate_measure;
        return true;
    }
};

namespace {

constexpr int box_capacity = 100;  ///< a leaf with this many nodes is split by the next
constexpr int merge_limit = 10;    ///< nodes per child up to which a box is made a leaf again
/// The share of a box within which a node counts as near a wall.
constexpr double wall_tolerance = 0.1;
constexpr int walk_passes = 10;
constexpr int holder_passes = 2;  ///< rings round a cell taken for one the point lies just outside
constexpr double inside_measure = 1e-6;  ///< the in-cell measure that ends a walk
constexpr int start_nodes = 3;
constexpr int hunt_nodes = 50;
/// How many nodes ahead of the one a split refiles it fetches the place.
constexpr int places_ahead = 8;

/// The nearest of the nodes offered, nearest first; of equals the earlier wins. Unused places are
/// 0.
template <int Count>
struct nearest_nodes {
    std::array<int, Count> nodes{};
    std::array<double, Count> distances;

    nearest_nodes() { distances.fill(1e300); }

    void offer(int node, double distance2) {
        int i = Count - 1;
        if (!(distance2 < distances[i])) return;
        for (; i > 0 && distance2 < distances[i - 1]; --i) {
            nodes[i] = nodes[i - 1];
            distances[i] = distances[i - 1];
        }
        nodes[i] = node;
        distances[i] = distance2;
    }
};

int child_index(const findbox& box, point3 p) {
    const int octant = (p.x > box.centre.x) + 2 * (p.y > box.centre.y) + 4 * (p.z > box.centre.z);
    return octant & (static_cast<int>(box.children.size()) - 1);
}

/// Renumbers the nodes below a box, merges what has become sparse and returns the node count.
int renumber_box(findbox& box, const lvector& new_number) {
    if (box.children.empty()) {
        for (int& node : box.nodes) node = new_number.get(node);
        box.nodes.drop_zeros();
        return box.nodes.size();
    }
    int count = 0;
    bool only_leaves = true;
    for (findbox& child : box.children) {
        count += renumber_box(child, new_number);
        only_leaves = only_leaves && child.children.empty();
    }
    if (!only_leaves || count > merge_limit * static_cast<int>(box.children.size())) return count;
    for (const findbox& child : box.children) box.nodes.merge_unique(child.nodes);
    box.children.clear();
    return box.nodes.size();
}

/// The side of a cell beyond which the point lies farthest.
int side_towards(const coremesh& mesh, int cell, point3 p) {
    local_coords local;
    if (mesh.dimension == 1) coremesh2::inlin2(mesh, cell, p, local);
    if (mesh.dimension == 2) coremesh2::intri3_cell(mesh, cell, p, local);
    if (mesh.dimension == 3) coremesh3::intet4_cell(mesh, cell, p, local);
    int vertex = 1;
    for (int k = 2; k <= mesh.sides(); ++k)
        if (local[k] < local[vertex]) vertex = k;
    return mesh.dimension == 1 ? 3 - vertex : vertex;
}

/// The descents of the nodes that a build files next, each a level further down than that of the
/// node filed after it, with the box each has reached fetched ahead. A large tree is not in the
/// cache, and nodes numbered one after another lie far apart, so a build that descends when it
/// files waits on memory at every level. The boxes only ever gain children while a tree is built,
/// so a descent stays valid as the tree grows beneath it.
class descents_ahead {
public:
    /// With no root, as a tree cleared meanwhile has, nothing is fetched.
    explicit descents_ahead(findbox* root) : root_{root} { reached_.fill(root); }

    /// Takes each descent of the nodes after `node` a level down and starts that of the node
    /// `depth` places on.
    void step(const coremesh& mesh, int node) {
        if (!root_) return;
        const int last = std::min(node + depth, mesh.node_count());
        for (int ahead = node + 1; ahead < last; ++ahead) {
            findbox*& box = reached_[ahead % depth];
            if (box->children.empty()) continue;
            box = &box->children[child_index(*box, mesh.POS[ahead])];
            fetch(*box);
        }
        reached_[last % depth] = root_;
    }

private:
    static constexpr int depth = 8;  ///< about the levels of a tree over a million nodes

    static void fetch(const findbox& box) {
        const char* const start = reinterpret_cast<const char*>(&box);
        for (std::size_t offset = 0; offset < sizeof box; offset += 64)
            __builtin_prefetch(start + offset);
        if (box.children.empty() && !box.nodes.empty()) __builtin_prefetch(box.nodes.end() - 1);
    }

    findbox* root_;
    std::array<findbox*, depth> reached_{};
};

}  // namespace

finder::finder(coremesh& mesh) : mesh_{mesh} {}
finder::~finder() = default;

void finder::clear() {
    built_ = stale_ = false;
    root_.reset();
    leaves_of_.clear();
}

void finder::build_finder(const std::function<void()>& tick) {
    if ((built_ && !stale_) || building_) return;
    const trace_scope trace{"finder::build_finder"};
    clear();
    dbox3 bounds = dbox3::empty();
    for (const point3& p : mesh_.POS) bounds.extend(p);
    root_ = std::make_unique<findbox>();
    root_->centre = bounds.centre();
    root_->size = root_margin * bounds.size();
    dimension_ = mesh_.dimension;
    built_ = true;
    // What the tick lets in searches without the half-built tree; a halt leaves no tree at all.
    const scoped_value building{building_, true};
    scope_exit unfinished{[this] { clear(); }};
    descents_ahead ahead{root_.get()};
    for (int node = 1; node <= mesh_.node_count(); ++node) {
        ahead.step(mesh_, node);
        if (mesh_.node_active(node)) add_node(node);
        if (node % nodes_per_tick != 0) continue;
        if (tick)
            tick();
        else
            dialog::pump_events();
        // What the tick let in may have reshaped the tree.
        ahead = descents_ahead{root_.get()};
    }
    unfinished.dismiss();
}

findbox& finder::find_box(point3 p) const {
    findbox* box = root_.get();
    while (!box->children.empty()) box = &box->children[child_index(*box, p)];
    return *box;
}

/// A node's entries are all made in one go, so only the last of a list can repeat it.
void finder::file(findbox& leaf, int node) {
    if (!leaf.nodes.empty() && leaf.nodes.back() == node) return;
    leaf.nodes.push(node);
    if (leaves_of_.empty()) return;
    if (node >= std::ssize(leaves_of_)) leaves_of_.resize(node + 1);
    leaves_of_[node].push_back(&leaf);
}

void finder::split(findbox& leaf) {
    leaf.children.resize(1 << dimension_);
    for (int k = 0; k < 1 << dimension_; ++k) {
        findbox& child = leaf.children[k];
        child.size = leaf.size / 2;
        for (int axis = 1; axis <= 3; ++axis)
            child.centre[axis] =
                leaf.centre[axis] + (k >> (axis - 1) & 1 ? 0.25 : -0.25) * leaf.size[axis];
    }
    const lvector& nodes = leaf.nodes;
    for (int i = 1; i <= nodes.size(); ++i) {
        // The nodes of a leaf were numbered far apart: their places are fetched ahead.
        if (i + places_ahead <= nodes.size())
            __builtin_prefetch(&mesh_.POS[nodes[i + places_ahead]]);
        const int node = nodes[i];
        const point3 p = mesh_.POS[node];
        const int own = child_index(leaf, p);
        file(leaf.children[own], node);
        for (int axis = 1; axis <= dimension_; ++axis)
            if (std::abs(p[axis] - leaf.centre[axis]) < 0.5 * wall_tolerance * leaf.size[axis])
                file(leaf.children[own ^ 1 << (axis - 1)], node);
    }
    leaf.nodes = {};
}

findbox& finder::insert(int node, point3 p) { return insert_into(find_box(p), node, p); }

findbox& finder::insert_into(findbox& found, int node, point3 p) {
    findbox* leaf = &found;
    if (leaf->nodes.size() >= box_capacity) {
        split(*leaf);
        leaf = &leaf->children[child_index(*leaf, p)];
    }
    file(*leaf, node);
    return *leaf;
}

double finder::wall_dist(const findbox& box, point3 p) const {
    double least = 0.5;
    for (int axis = 1; axis <= dimension_; ++axis)
        least = std::min(least, 0.5 - std::abs(p[axis] - box.centre[axis]) / box.size[axis]);
    return least;
}

void finder::add_nabors(int node, point3 p, const findbox& own) {
    const point3 reach = wall_tolerance * own.size;
    const int y_range = dimension_ >= 2, z_range = dimension_ == 3;
    for (int i = -1; i <= 1; ++i)
        for (int j = -y_range; j <= y_range; ++j)
            for (int k = -z_range; k <= z_range; ++k) {
                const point3 probe = p + point3{i * reach.x, j * reach.y, k * reach.z};
                if (wall_dist(own, probe) > 0) continue;
                findbox& leaf = find_box(probe);
                if (&leaf != &own) insert_into(leaf, node, probe);
            }
}

void finder::add_node(int node) {
    if (!built_ || stale_ || node < 1) return;
    const point3 p = mesh_.POS[node];
    const findbox& leaf = insert(node, p);
    if (wall_dist(leaf, p) < wall_tolerance) add_nabors(node, p, leaf);
}

void finder::index_leaves(findbox& box) {
    for (const int node : box.nodes) leaves_of_[node].push_back(&box);
    for (findbox& child : box.children) index_leaves(child);
}

void finder::delete_node(int node) {
    if (!built_ || stale_ || node < 1) return;
    if (leaves_of_.empty()) {
        leaves_of_.resize(mesh_.node_count() + 1);
        index_leaves(*root_);
    }
    if (node >= std::ssize(leaves_of_)) return;
    for (findbox* leaf : leaves_of_[node]) leaf->nodes.remove_swap(node);
    leaves_of_[node].clear();
}

void finder::renumber(const lvector& new_number) {
    if (!built_ || stale_) return;
    leaves_of_.clear();
    renumber_box(*root_, new_number);
}

int finder::find_cell(locator& at, double tolerance) {
    if (stale_) build_finder();
    if (!built_ || building_) return hunt_cell(at, tolerance);

    const point3 p = at.point;
    findbox& leaf = find_box(p);
    nearest_nodes<start_nodes> nearest;
    for (const int node : leaf.nodes)
        if (mesh_.node_active(node)) nearest.offer(node, norm2(mesh_.POS[node] - p));
    candidates_.clear();
    for (const int node : nearest.nodes)
        candidates_.insert(candidates_.end(), mesh_.nodecells[node].begin(),
                           mesh_.nodecells[node].end());
    if (candidates_.empty()) return seed_leaf(leaf, at, tolerance);

    best_cell best{.node = nearest.nodes[0]};
    const bool inside = walk_cells(at, p, best) || walk_towards(at, p, best);
    return settle(at, p, best, inside ? 1 : tolerance);
}

/// Hunts, and gives the leaf the nodes of the cell found so that the next search need not.
int finder::seed_leaf(findbox& leaf, locator& at, double tolerance) {
    const int found = hunt_cell(at, tolerance);
    if (found != 0)
        for (const int node : mesh_.NODIX.row(std::abs(found)))
            if (node > 0 && !leaf.nodes.contains(node)) file(leaf, node);
    return found;
}

void finder::begin_search() {
    if (++search_ == 0) {
        tried_in_.clear();
        search_ = 1;
    }
    tried_in_.resize(mesh_.cell_count() + 1);
}

bool finder::first_visit(int cell) {
    return cell > 0 && std::exchange(tried_in_[cell], search_) != search_ &&
           mesh_.cell_active(cell);
}

/// Tests the candidates, then ring after ring of their neighbours, `passes` rings in all; true as
/// soon as a cell's in-cell measure is at most `enough`.
bool finder::walk_rings(locator& at, point3 p, best_cell& best, int passes, double enough) {
    for (int pass = 0; pass < passes; ++pass) {
        next_.clear();
        for (const int cell : candidates_) {
            if (!first_visit(cell)) continue;
            at.point = p;
            best.offer(cell, mesh_.incell_locator(cell, at));
            if (best.measure <= enough) return true;
            for (const int nabor : mesh_.NABOR.row(cell)) next_.push_back(std::abs(nabor));
        }
        candidates_.swap(next_);
    }
    return false;
}

/// Tests the candidates, then ring after ring of their neighbours.
bool finder::walk_cells(locator& at, point3 p, best_cell& best) {
    begin_search();
    return walk_rings(at, p, best, walk_passes, inside_measure);
}

/// Heads straight for the point until it meets the boundary. In a steeply graded mesh the cell may
/// lie more rings away from the leaf's nodes than `walk_cells` covers.
bool finder::walk_towards(locator& at, point3 p, best_cell& best) {
    begin_search();
    for (int cell = best.cell; first_visit(cell);
         cell = mesh_.NABOR(cell, side_towards(mesh_, cell, p))) {
        at.point = p;
        best.offer(cell, mesh_.incell_locator(cell, at));
        if (best.measure <= inside_measure) return true;
    }
    return false;
}

int finder::find_holding_cell(locator& at, double tolerance) {
    const point3 p = at.point;
    const int found = find_cell(at, tolerance);
    if (found <= 0) return found;
    at.point = p;
    best_cell best{.cell = found, .measure = mesh_.incell_locator(found, at)};
    if (best.measure > 0) walk_to_holder(at, p, best);
    mesh_.load_cell(*at.element, best.cell);
    at.localize_gc(p);
    return best.cell;
}

/// Tests the rings of neighbours round the best cell until one holds the point.
void finder::walk_to_holder(locator& at, point3 p, best_cell& best) {
    begin_search();
    first_visit(best.cell);
    candidates_.clear();
    for (const int nabor : mesh_.NABOR.row(best.cell)) candidates_.push_back(std::abs(nabor));
    walk_rings(at, p, best, holder_passes, 0);
}

int finder::hunt_cell(locator& at, double tolerance) {
    const point3 p = at.point;
    nearest_nodes<hunt_nodes> nearest;
    for (int node = 1; node <= mesh_.node_count(); ++node)
        if (mesh_.node_active(node)) nearest.offer(node, norm2(mesh_.POS[node] - p));

    best_cell best;
    begin_search();
    for (const int node : nearest.nodes)
        for (const int cell : mesh_.nodecells[node]) {
            if (!first_visit(cell)) continue;
            at.point = p;
            if (best.offer(cell, mesh_.incell_locator(cell, at))) best.node = node;
            if (best.measure <= 0) return settle(at, p, best, 1);
        }
    const bool inside = walk_towards(at, p, best);
    return settle(at, p, best, inside ? 1 : tolerance);
}

int finder::settle(locator& at, point3 p, const best_cell& best, double tolerance) {
    if (best.cell == 0) return 0;
    const bool near = best.measure < tolerance;
    mesh_.load_cell(*at.element, best.cell);
    at.localize_gc(near ? p : mesh_.POS[best.node]);
    return near ? best.cell : -best.cell;
}
