// Advancing front nodes into the brick.
#include <algorithm>
#include <cmath>
#include <utility>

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
constexpr double regular_face_area = 0.4330127;  ///< of the equilateral triangle of edge 1
constexpr double crossing_margin = 0.01;
/// The planes of the cells near a ray lie scattered over a large front: the hit search fetches
/// the plane of the cell this many places on.
constexpr int planes_ahead = 4;

}  // namespace

void nodefront3::vertex_data(int node, bool mark) {
    if (!work_->node_active(node)) return;
    rebuild_vertex(node);
    const lvector& ring = ring_[node];
    const int n = ring.size();
    // A ring of fewer than three nodes gives no direction to advance along; such a node, as where
    // a layer surface touches the floor at one point, is left to the closures.
    if (n < 3) return;
    const point3 p = at(node);
    point3 legs, normals;
    for (const int other : ring)
        if (at(other) != p) legs += unit(at(other) - p) / n;
    const auto cells = work_->nodecells[node];
    for (int k = 1; k <= std::min(n, cells.size()); ++k) normals += patches_[cells[k]].N / n;
    // At a sharp corner the normals cancel, and the legs tell the way better.
    point3 direction = normals;
    if (norm(normals) <= 0.8 && norm(legs) > 0.01)
        direction = dot(normals, legs) < -0.01 ? -legs : legs;
    if (norm2(direction) > 0) direction = unit(direction);
    const double step = step_share_ * iterate_scale(p, direction, target_.SCALE[parent_[node]]);
    const point3 q = p + direction * step;

    double solid_angle = 0;
    for (int k = 1; k <= n; ++k) {
        const point3 r1 = at(ring[k]), r2 = at(ring[k % n + 1]);
        const double area = dsphere::spharea(p, q, r2, r1);
        solid_angle += coremesh3::tet4_vol(q, r2, r1, p) > 0 ? area : -area;
    }
    if (solid_angle < 0) solid_angle += 1;
    direction_[node] = direction;
    step_[node] = step;
    target_point_[node] = q;
    solid_angle_[node] = solid_angle;
    if (mark) set_pending(node, true);
}

void nodefront3::near_cells(int node) {
    star_cells_.clear();
    for (const int cell : work_->nodecells[node]) star_cells_.push_unique(cell);
}

double nodefront3::hit_cell(int cell, point3 origin, point3 direction, double reach,
                            double margin) {
    return patches_[cell].hit_plane(origin, direction, reach, margin, true);
}

void nodefront3::find_hits(int node) {
    const point3 p = at(node), direction = direction_[node];
    const double reach = ray_reach * step_[node];
    near_cells(node);
    hit_cells_.clear();
    hit_distances_.clear();
    // A cell that the ray meets within the margin, or that the target point encroaches on, has its
    // nodes near the ray: the margin widens a cell (1 + 3 margin) times about its centroid, whose
    // corners lie within two thirds of its longest edge; the encroached cell holds the foot of the
    // target point.
    const double encroach_room = std::max(parameter_, 0.0) * step_[node];
    const edge_reach cell_room{.per_edge = (2 + 3 * ray_margin) * 2 / 3,
                               .fixed2 = encroach_room,
                               .per_edge2 = 1,
                               .share = 2};
    const auto room = [&](double edge) { return cell_room.widening(edge); };
    // Only hits short of `shortening_reach` steps count, and the target point stands on the ray:
    // the cells that matter have their nodes near the ray that far, or as far as the target point
    // where a shortened step has left it farther out. Past that a ray along a thin strip meets
    // thousands of small cells that count for nothing.
    const point3 q = target_point_[node];
    const double seek =
        std::min(reach, std::max(shortening_reach * step_[node], dot(q - p, direction)));
    dbox3 ray{p, p};
    ray.extend(p + direction * seek);
    collect_near(q, true, &ray, &cell_room);
    const auto gap_to_ray = [&](point3 x) {
        return distance(x, p + direction * std::clamp(dot(x - p, direction), 0.0, seek));
    };
    near_cells_.clear();
    cell_seen_.resize(work_->cell_count() + 1);
    ++cell_stamp_;
    ray_nodes_.clear();
    const int count = near_nodes_.size();
    for (int k = 1; k <= count; ++k) {
        const int m = near_nodes_[k];
        const point3 x = at(m);
        const double gap = gap_to_ray(x), slack = 2 * rounding_slack(x);
        // The longest edge of a cell is at most the front's longest, and twice the longest at any
        // of its nodes; the second is worth measuring only where the first does not decide.
        if (gap > room(longest_edge_) * (1 + 1e-9) + slack) continue;
        if (gap > room(2 * longest_at(m)) * (1 + 1e-9) + slack) continue;
        ray_nodes_.push(m);
    }
    // The cells of the nodes kept, in their order, with the lists asked for ahead of the looks.
    const int kept = ray_nodes_.size();
    for (int k = 1; k <= kept; ++k) {
        if (k + 2 * cell_lists_ahead <= kept)
            work_->nodecells.fetch_record(ray_nodes_[k + 2 * cell_lists_ahead]);
        if (k + cell_lists_ahead <= kept)
            __builtin_prefetch(work_->nodecells[ray_nodes_[k + cell_lists_ahead]].begin());
        for (const int cell : work_->nodecells[ray_nodes_[k]])
            if (work_->cell_active(cell) &&
                std::exchange(cell_seen_[cell], cell_stamp_) != cell_stamp_)
                near_cells_.push(cell);
    }
    const int cells = near_cells_.size();
    for (int k = 1; k <= cells; ++k) {
        if (k + planes_ahead <= cells) __builtin_prefetch(&patches_[near_cells_[k + planes_ahead]]);
        const int cell = near_cells_[k];
        if (star_cells_.contains(cell)) continue;
        if (const double t = hit_cell(cell, p, direction, reach, ray_margin); t < reach) {
            hit_cells_.push(cell);
            hit_distances_.push(t / step_[node]);
        }
    }
}

double nodefront3::longest_at(int node) const {
    if (advances_began_ > 0 && std::size_t(node) < ring_measured_.size() &&
        ring_measured_[node] >= advances_began_)
        return ring_longest_[node];
    double longest2 = 0;
    const point3 x = at(node);
    for (const int other : ring_[node]) longest2 = std::max(longest2, norm2(at(other) - x));
    return std::sqrt(longest2);
}

/// Returns 1 when the node advanced, 0 when the advance is refused.
int nodefront3::advance(int node) {
    if (solid_angle_[node] > widest_solid_angle) return 0;
    const point3 p = at(node), direction = direction_[node];
    double step = step_[node];
    point3 q = target_point_[node];
    find_hits(node);
    // The nearest face ahead decides: a step that reached a farther one would pass through it.
    double nearest = shortening_reach;
    for (const double t : hit_distances_) {
        if (t >= shortening_reach) continue;
        if (t <= blocking_limit_) return 0;
        nearest = std::min(nearest, t);
    }
    if (nearest < shortening_reach) {
        step = nearest * 0.5 * step_[node];
        q = p + direction * step;
        step_[node] = bspace_feature(p);
    }
    // Each new cell must hold a share of the regular one on the step. On a face far narrower than
    // the step, as at the end of a strip far thinner than the cells, no cell reaches that, however
    // high it stands; there the share is taken of the face's area against a regular face's, so
    // that the cell must stand as high over its face as over a regular one.
    const double least_volume = least_volume_share * compmesh3::regular_volume(step_[node]);
    const double regular_area = regular_face_area * step_[node] * step_[node];
    const auto cells = work_->nodecells[node];
    for (const int cell : cells) {
        const point3 a = work_->cell_point(cell, 1), b = work_->cell_point(cell, 2),
                     c = work_->cell_point(cell, 3);
        const double least =
            weigh_needles_
                ? least_volume * std::min(1.0, norm(cross(b - a, c - a)) / 2 / regular_area)
                : least_volume;
        if (!(coremesh3::tet4_vol(a, b, c, q) >= least)) return 0;
    }

    const double room = step * parameter_;
    for (const int cell : near_cells_) {
        // `closest` writes its scratch into a copy, made only for a cell whose plane is near.
        if (star_cells_.contains(cell) || !(std::abs(patches_[cell].distance(q)) < room)) continue;
        patchd patch = patches_[cell];
        point3 foot;
        if (std::abs(patch.closest(foot, q, true, false)) < room) return 0;
    }
    // The new side faces stand on the ring edges and meet at q. Each is tested against the nodes
    // filed around its two ring nodes, which one search around the whole ring collects for all;
    // only those whose edges reach the ball around a face can matter.
    const lvector& ring = ring_[node];
    dbox3 around{q, q};
    double widest_face = 0;
    for (int k = 1; k <= ring.size(); ++k) {
        around.extend(at(ring[k]));
        widest_face =
            std::max(widest_face, centroid_reach(at(ring[k]), at(ring[k % ring.size() + 1]), q));
    }
    const edge_reach face_room{widest_face, 1, widest_face, 1};
    for (int k = 1; k <= ring.size(); ++k) collect_near(at(ring[k]), k == 1, &around, &face_room);
    for (int k = 1; k <= ring.size(); ++k) {
        const int r1 = ring[k], r2 = ring[k % ring.size() + 1];
        if (cut_cellp(r1, r2, q)) return 0;
    }

    enclosed_.clear();
    for (const int cell : cells) enclosed_.push_back(cell_over(cell, q));
    if (swallows_front(enclosed_)) return 0;

    const int point = new_inner_node(q);
    for (const int cell : cells) {
        const int made =
            target_.new_cell3(parent_[work_->NODIX(cell, 1)], parent_[work_->NODIX(cell, 2)],
                              parent_[work_->NODIX(cell, 3)], point, region_);
        target_.BDID(made, 4) = static_cast<std::uint16_t>(work_->CELLREG[cell]);
        work_->CELLREG[cell] = 0;
    }
    work_->POS[node] = q;
    parent_[node] = point;
    refile(node);
    if (process_debug.linkcheck) link_check("ADVANCE", node);
    nodal_face_data(node);
    vertex_data(node, true);
    for (const int other : lvector{ring_[node]}) vertex_data(other, true);
    return 1;
}

/// Whether an edge at one of the collected nodes crosses the triangle of nodes `p` and `q` and
/// the point `x`.
bool nodefront3::cut_cellp(int p, int q, point3 x) {
    const point3 x1 = at(p), x2 = at(q);
    const cube_index around_p = front_boxes_.box_index(x1), around_q = front_boxes_.box_index(x2);
    const auto listed = [&](int n) {
        return collected(n) && (filed_near(n, around_p) || filed_near(n, around_q));
    };
    const planed plane = planed::params(x1, x2, x);
    const point3 centre = (x1 + x2 + x) / 3;
    const double radius2 = std::max({norm2(x1 - centre), norm2(x2 - centre), norm2(x - centre)});
    const double radius = std::sqrt(radius2);
    const int tp = parent_[p], tq = parent_[q];
    const auto apart = [&](int n) {
        const int t = parent_[n];
        return t != tp && t != tq;
    };
    measure_near();
    const double slack = rounding_slack(centre);
    for (int k = 1; k <= near_nodes_.size(); ++k) {
        const int m = near_nodes_[k];
        if (out_of_reach(k, 1, centre, radius, slack) || !apart(m) || !listed(m)) continue;
        const double d1 = plane.distance(near_spots_[k - 1].x);
        // The crossing lies on the plane, within the lengthened edge of the node.
        if (std::abs(d1) > near_spots_[k - 1].reach * (1 + 1e-9) + slack) continue;
        for (const int m2 : ring_[m]) {
            const double d2 = plane.distance(at(m2));
            if (!(d1 * d2 < 0)) continue;
            const double t = std::abs(d2) / (std::abs(d1) + std::abs(d2));
            const point3 y = lerp(at(m2), at(m), t);
            // Each edge is tested once: from its lower-numbered end, or from this one where the
            // search did not list that end, so that no crossing is missed for how its ends are
            // numbered.
            if (norm2(y - centre) < radius2 && !(m > m2 && listed(m2)) && apart(m2) &&
                coremesh3::inpatch(x1, x2, x, y, plane, crossing_margin))
                return true;
        }
    }
    return false;
}
