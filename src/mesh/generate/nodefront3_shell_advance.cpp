// Advancing front nodes into the brick.
#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>
#include <vector>

#include "baselib/runtime/debug.h"
#include "domain/kits/dsphere.h"
#include "mesh/core/coremesh3.h"
#include "mesh/generate/cleanup3.h"
#include "mesh/generate/nodefront3.h"
#include "solve/pdedat.h"

namespace {

/// A node with more of the sphere around it unmeshed than this does not advance.
constexpr double widest_solid_angle = 0.667;
// In steps: how far the ray ahead of a node looks, and within what a face shortens the step.
constexpr double ray_reach = 3, shortening_reach = 2;
constexpr double ray_margin = 0.5;  ///< in the area coordinates of the face that is hit
/// Of the regular tetrahedron on the step.
constexpr double least_volume_share = 0.01;
constexpr double crossing_margin = 0.01;

}  // namespace

/// Advances the nodes, those in the tightest corners first, but no two neighbours.
int nodefront3::advance_nodes() {
    std::vector<vertex> vertices;
    using entry = std::tuple<double, int, std::size_t>;
    std::priority_queue<entry, std::vector<entry>, std::greater<>> pending;
    const auto enter = [&](vertex v) {
        if (v.fan.size() < 3 || v.solid_angle > widest_solid_angle) return;
        pending.emplace(target_.SCALE[v.node] * v.solid_angle, v.node, vertices.size());
        vertices.push_back(std::move(v));
    };
    std::vector<std::array<bool, 3>> in_fan(shell_.size() + 1);
    for (int face = 1; face <= shell_.size(); ++face)
        for (int k = 0; k < 3 && shell_[face].live; ++k) {
            if (in_fan[face][k]) continue;
            vertex v = shell_vertex(face, shell_[face].node(k));
            for (const int f : v.fan) in_fan[f][shell_[f].corner_of(v.node)] = true;
            enter(std::move(v));
        }
    if (run_.debug.grid3)
        debug_print("BUILD VERTEX DATA NACTIVE=%zu OF %d\n", vertices.size(), target_.node_count());

    int advanced = 0;
    for (; !pending.empty(); breathe()) {
        const vertex v = std::move(vertices[std::get<2>(pending.top())]);
        pending.pop();
        if (!std::ranges::all_of(v.fan, [&](int f) { return shell_[f].live; })) continue;
        if (const int node = advance(v)) {
            ++advanced;
            if (target_.node_count() < run_.settings.nodelimit)
                enter(shell_vertex(shell_.faces_at(node).front(), node));
        }
    }
    return advanced;
}

nodefront3::vertex nodefront3::shell_vertex(int face, int node) const {
    vertex v;
    v.node = node;
    shell_.fan(face, node, v.fan);
    const point3 p = shell_.at(node);
    const auto ring = [&](int f, int k) {
        return shell_.at(shell_[f].node(shell_[f].corner_of(node) + k));
    };
    point3 legs, normals;
    for (const int f : v.fan) {
        legs += unit(ring(f, 1) - p) / v.fan.size();
        normals += shell_[f].plane.N / v.fan.size();
    }
    // At a sharp corner the normals cancel, and the legs tell the way better.
    const bool sharp = norm(normals) <= 0.8 && norm(legs) > 0.01;
    v.direction = unit(!sharp ? normals : dot(normals, legs) < -0.01 ? -legs : legs);
    v.step = step_share_ * iterate_scale(p, v.direction, target_.SCALE[node]);

    const point3 q = p + v.direction * v.step;
    for (const int f : v.fan)
        v.solid_angle += std::copysign(dsphere::spharea(p, q, ring(f, 1), ring(f, 2)),
                                       shell_[f].plane.distance(q));
    if (v.solid_angle < 0) v.solid_angle += 1;
    return v;
}

/// Returns the new node, or 0 when the advance is refused.
int nodefront3::advance(const vertex& v) {
    const point3 p = shell_.at(v.node);
    double step = v.step, size = v.step;
    if (const double hit = nearest_hit(v); hit < shortening_reach) {
        if (hit <= blocking_limit_) return 0;
        step *= hit / 2;
        size = step_share_ * bspace_feature(p);
    }
    const point3 q = p + v.direction * step;
    const double least_volume = least_volume_share * compmesh3::regular_volume(size);
    for (const int f : v.fan)
        if (!(shell_[f].plane.distance(q) * shell_[f].plane.A / 6 >= least_volume)) return 0;
    if (!has_room(v, q, step)) return 0;

    const int node = new_inner_node(q);
    for (const int f : v.fan) {
        const auto [a, b, c] = shell_[f].nodes;
        shell_.add_cell({a, b, c, node}, region_);
    }
    if (process_debug.linkcheck) link_check("ADVANCE", node);
    return node;
}

/// The distance, in steps, to the first face ahead of the node that faces it.
double nodefront3::nearest_hit(const vertex& v) {
    const point3 p = shell_.at(v.node);
    dbox3 ahead{p, p};
    ahead.extend(p + v.direction * (shortening_reach * v.step));
    shell_.near_faces(ahead.widened(ray_margin * v.step), near_);
    double nearest = ray_reach * v.step;
    for (const int f : near_)
        if (!shell_[f].holds(v.node))
            nearest = std::min(nearest, shell_.patch(shell_[f]).hit_plane(
                                            p, v.direction, ray_reach * v.step, ray_margin, true));
    return nearest / v.step;
}

/// Whether `q` keeps its distance from the rest of the front, and the new cells meet none of it.
bool nodefront3::has_room(const vertex& v, point3 q, double step) {
    const double room = step * parameter_;
    dbox3 box = dbox3{q, q}.widened(room);
    for (const int f : v.fan) box.merge(shell_[f].box);
    shell_.near_faces(box, near_);
    for (const int f : near_) {
        point3 foot;
        if (!shell_[f].holds(v.node) && std::abs(shell_[f].plane.distance(q)) < room &&
            std::abs(shell_.patch(shell_[f]).closest(foot, q, true, false)) < room)
            return false;
    }
    return std::ranges::none_of(v.fan, [&](int f) {
        const int corner = shell_[f].corner_of(v.node);
        const int first = shell_[f].node(corner + 1), second = shell_[f].node(corner + 2);
        return shell_cut_cellp(first, second, q) || is_pierced(first, q, 0) ||
               holds_node(shell_[f].nodes, q, 0);
    });
}

/// Whether an edge of the near faces crosses the triangle of nodes `p` and `q` and the point `x`.
bool nodefront3::shell_cut_cellp(int p, int q, point3 x) const {
    const planed plane = planed::params(shell_.at(p), shell_.at(q), x);
    for (const int f : near_)
        for (int k = 0; k < 3; ++k) {
            const int from = shell_[f].node(k), to = shell_[f].node(k + 1);
            if (from > to || from == p || from == q || to == p || to == q) continue;
            const double before = plane.distance(shell_.at(from)),
                         after = plane.distance(shell_.at(to));
            if (before * after < 0 &&
                coremesh3::inpatch(shell_.at(p), shell_.at(q), x,
                                   lerp(shell_.at(from), shell_.at(to), before / (before - after)),
                                   plane, crossing_margin))
                return true;
        }
    return false;
}
