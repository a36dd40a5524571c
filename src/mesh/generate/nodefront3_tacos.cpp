// Closing tacos on the shell, for the rescue of what the front leaves open.
#include <algorithm>
#include <numbers>
#include <tuple>
#include <utility>

#include "baselib/numeric/mathfn.h"
#include "baselib/runtime/debug.h"
#include "baselib/runtime/timeutil.h"
#include "domain/kits/lines.h"
#include "mesh/core/coremesh3.h"
#include "mesh/generate/boundary_faces.h"
#include "mesh/generate/nodefront3.h"
#include "solve/pdedat.h"

namespace {

/// A closing edge longer than this many cell sizes gets a node in its middle.
constexpr double longest_closure = 1.8;
/// The margin by which edges must miss a new face, in its area coordinates or in their own length.
constexpr double clearance = 0.1;
/// A taco with less volume than this share of the cube on its longer edge is flat.
constexpr double flat_volume = 1e-7;
/// Shares of a cell below which the exact tests take two things as touching.
constexpr double touching = 1e-9;

}  // namespace

int nodefront3::shell_linkup() {
    int total = 0;
    step_flag_ = true;
    // The node limit ends a front that runs away, which then fails as any other that stays open.
    while (shell_.live_count() > 0 && !stop_requested() &&
           target_.node_count() < run_.settings.nodelimit) {
        if (shell_.live_count() < shell_.size() / 2) shell_.refresh();
        auto start = timeutil::cpu_msec();
        const int closed = close_tacos();
        if (run_.debug.grid3) debug_print("LINK_TACO TIME = %d MS\n", timeutil::cpu_msec(start));
        start = timeutil::cpu_msec();
        const int advanced = advance_nodes();
        if (run_.debug.grid3) debug_print("ADVANCE TIME = %d MS\n", timeutil::cpu_msec(start));
        if (closed + advanced == 0) break;
        total += closed + advanced;
    }
    return total;
}

nodefront3::taco nodefront3::taco_at(int face, int side) const {
    const front_shell::face& own = shell_[face];
    taco t{0,
           face,
           side,
           shell_.nabor(face, side),
           own.node(side),
           own.node(side + 1),
           own.node(side + 2)};
    t.b = shell_[t.nabor].third(t.e1, t.e2);
    t.angle = t.a == t.b ? 2 * std::numbers::pi
                         : planed::angle(own.plane.N, shell_[t.nabor].plane.N,
                                         shell_.at(t.e1) - shell_.at(t.e2));
    return t;
}

/// Queues the tacos of the faces from `first_face` on, each once.
void nodefront3::queue_tacos(int first_face) {
    for (int face = first_face; face <= shell_.size(); ++face)
        for (int side = 0; side < 3 && shell_[face].live; ++side)
            if (const taco t = taco_at(face, side);
                t.angle <= link_limit && (t.nabor < first_face || t.nabor > face))
                tacos_.push(t);
}

bool nodefront3::smallest_taco(taco& t, int& tested) {
    while (!tacos_.empty()) {
        t = tacos_.top();
        tacos_.pop();
        ++tested;
        if (shell_[t.face].live && shell_[t.nabor].live) return true;
    }
    return false;
}

int nodefront3::close_tacos() {
    int tried = 0, closed = 0, tested = 0;
    queue_tacos(1);
    for (taco t; smallest_taco(t, tested);) {
        if (t.angle >= link_limit) continue;
        ++tried;
        const int known = shell_.size();
        closed += link_taco(t);
        queue_tacos(known + 1);
        breathe();
    }
    if (run_.debug.grid3) debug_print("TESTED %d  TRIED %d LINKED %d\n", tested, tried, closed);
    return closed;
}

bool nodefront3::link_taco(const taco& t) {
    const point3 a = shell_.at(t.a), b = shell_.at(t.b);
    const double length = distance(a, b), hinge = distance(shell_.at(t.e1), shell_.at(t.e2));
    if (shell_.volume({t.a, t.e1, t.e2, t.b}) <= flat_volume * ipower(std::max(length, hinge), 3))
        return false;
    // A new edge must not be a chord of a domain face, where it would later be bent onto the face.
    const bool new_edge = !shell_.has_edge(t.a, t.b);
    if (new_edge && (compmesh3::common_face(target_, t.b, t.a) || target_.common_cell(t.a, t.b)))
        return false;
    const double middle_size = bspace_feature(midpoint(a, b));
    if (!ring_is_clear(t, middle_size) || !valid_taco(t)) return false;

    if (new_edge && length > longest_closure *
                                 std::min({target_.SCALE[t.a], target_.SCALE[t.b], middle_size})) {
        const int middle = new_inner_node(midpoint(a, b));
        shell_.add_cell({t.a, t.e1, t.e2, middle}, region_);
        shell_.add_cell({middle, t.e1, t.e2, t.b}, region_);
    } else {
        shell_.add_cell({t.a, t.e1, t.e2, t.b}, region_);
    }
    if (process_debug.linkcheck) link_check("TACO", t.e2);
    return true;
}

/// Whether no other edge at an end of the hinge points at the new face opposite that end.
bool nodefront3::ring_is_clear(const taco& t, double size) {
    const double reach = 100 * size;
    for (const auto& [end, facing] :
         {std::pair{t.e1, triangle{t.a, t.e2, t.b}}, {t.e2, triangle{t.a, t.b, t.e1}}}) {
        if (shell_.find_face(facing)) continue;
        patchd patch =
            patchd::params_patch(shell_.at(facing[0]), shell_.at(facing[1]), shell_.at(facing[2]));
        shell_.fan(t.face, end, fan_);
        for (const int f : fan_) {
            const int other = shell_[f].node(shell_[f].corner_of(end) + 1);
            if (std::ranges::count(facing, other)) continue;
            const point3 ray = unit(shell_.at(other) - shell_.at(end));
            if (patch.hit_plane(shell_.at(end), ray, reach, clearance, true) < reach) return false;
        }
    }
    return true;
}

/// Whether the closing cell meets no other part of the front, and its new edge has room.
bool nodefront3::valid_taco(const taco& t) {
    const point3 a = shell_.at(t.a), b = shell_.at(t.b);
    const double length = distance(a, b);
    const double depth =
        std::min({shell_[t.nabor].plane.distance(a), shell_[t.face].plane.distance(b), length});
    dbox3 box = shell_[t.face].box;
    box.extend(b);
    shell_.near_faces(box.widened(std::max(parameter_ * depth / 2, clearance * length)), near_);

    for (const triangle& side : {triangle{t.a, t.e2, t.b}, triangle{t.a, t.b, t.e1}})
        if (!shell_.find_face(side) &&
            (target_.common_cell3(side[0], side[1], side[2]) || cut_cell(side)))
            return false;
    if (holds_node({t.a, t.e1, t.e2}, b, t.b)) return false;
    if (shell_.has_edge(t.a, t.b)) return true;
    if (is_pierced(t.a, b, t.b)) return false;

    const spindle room{a, b, parameter_ * depth / length};
    dbox3 around{a, a};
    around.extend(b);
    around = around.widened(parameter_ * depth / 2);
    const auto is_own = [&](int node) {
        return node == t.a || node == t.b || node == t.e1 || node == t.e2;
    };
    for (const int f : near_)
        for (int k = 0; k < 3 && shell_[f].box.overlaps(around); ++k) {
            const int p = shell_[f].node(k), q = shell_[f].node(k + 1);
            if (p < q && !is_own(p) && !is_own(q) && room.is_cut(a, b, shell_.at(p), shell_.at(q)))
                return false;
        }
    return true;
}

/// Whether an edge of the near faces crosses the triangle, or nearly does.
bool nodefront3::cut_cell(triangle nodes) const {
    const point3 a = shell_.at(nodes[0]), b = shell_.at(nodes[1]), c = shell_.at(nodes[2]);
    const planed plane = planed::params(a, b, c);
    const point3 centre = (a + b + c) / 3;
    const double radius2 = std::max({norm2(a - centre), norm2(b - centre), norm2(c - centre)});
    const auto is_own = [&](int node) {
        return node == nodes[0] || node == nodes[1] || node == nodes[2];
    };
    for (const int f : near_)
        for (int k = 0; k < 3; ++k) {
            const int p = shell_[f].node(k), q = shell_[f].node(k + 1);
            if (p > q || is_own(p) || is_own(q)) continue;
            const double above_p = plane.distance(shell_.at(p)),
                         above_q = plane.distance(shell_.at(q));
            const double t = above_p != above_q ? above_q / (above_q - above_p)
                             : above_p != 0     ? 2
                                                : 0.5;
            if (t <= -clearance || t >= 1 + clearance) continue;
            const point3 x = lerp(shell_.at(q), shell_.at(p), t);
            if (norm2(x - centre) < radius2 && coremesh3::inpatch(a, b, c, x, plane, clearance))
                return true;
        }
    return false;
}

/// Whether a new edge would pass through one of the near faces. `to_node` is 0 for a free point.
bool nodefront3::is_pierced(int from, point3 to, int to_node) const {
    const point3 start = shell_.at(from);
    for (const int f : near_) {
        const front_shell::face& face = shell_[f];
        const double before = face.plane.distance(start), after = face.plane.distance(to);
        if (before * after >= 0 || face.holds(from) || face.holds(to_node)) continue;
        const auto weights = planed::area_coords(lerp(start, to, before / (before - after)),
                                                 shell_.at(face.nodes[0]), shell_.at(face.nodes[1]),
                                                 shell_.at(face.nodes[2]));
        if (std::min({weights[0], weights[1], weights[2]}) > -touching) return true;
    }
    return false;
}

/// Whether a node of the near faces lies in the tetrahedron over `base`, or on its surface.
bool nodefront3::holds_node(triangle base, point3 apex, int apex_node) const {
    const point3 origin = shell_.at(base[0]);
    const point3 u = shell_.at(base[1]) - origin, v = shell_.at(base[2]) - origin,
                 w = apex - origin;
    const double determinant = dot(cross(u, v), w);
    const point3 along_u = cross(v, w) / determinant, along_v = cross(w, u) / determinant,
                 along_w = cross(u, v) / determinant;
    for (const int f : near_)
        for (const int node : shell_[f].nodes) {
            const point3 p = shell_.at(node) - origin;
            const double a = dot(p, along_u), b = dot(p, along_v), c = dot(p, along_w);
            if (std::min({a, b, c, 1 - a - b - c}) > -touching && node != apex_node &&
                !std::ranges::count(base, node))
                return true;
        }
    return false;
}
