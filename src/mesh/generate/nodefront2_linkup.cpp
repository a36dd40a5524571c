// The two-dimensional front: the operations that turn it into triangles.
//
// Around the vertex v that is being closed the front runs aa → a → v → b → bb.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "baselib/runtime/trace.h"
#include "baselib/text/bstring.h"
#include "domain/kits/planed.h"
#include "domain/plane/domain.h"
#include "graphics/displaypad.h"
#include "mesh/core/compmesh.h"
#include "mesh/generate/nodefront2.h"
#include "solve/pdedat.h"

namespace {

/// A link may be this much longer than the local size: a little over √2.
constexpr double link_ratio = 1.42;
/// A vertex whose cosine is not above this is too flat for two new nodes.
constexpr double flattest_double_advance = -0.999;
/// Twice the least area of a triangle to a near node, per squared size: a tenth of the ideal.
constexpr double least_link_area = 0.0866;
/// Of a chord's length: a node this near one of its ends in plan stands over that end.
constexpr double chord_fuzz = 1e-9;
/// Areas below this fraction of the squared sides count as zero.
constexpr double area_fuzz = 1e-9;
/// The triangles of a front may cover this much more than its loops enclosed, by rounding.
constexpr double area_overrun = 1e-6;

dbox box_of(std::initializer_list<point2> points) {
    dbox box = dbox::empty();
    for (const point2 p : points) box.extend(p);
    return box;
}

/// 1 when a, b, c turn left, −1 when they turn right, 0 when they lie in line.
int turn(point2 a, point2 b, point2 c) {
    const double area = cross(b - a, c - a);
    const double fuzz = area_fuzz * (norm2(b - a) + norm2(c - a));
    return (area > fuzz) - (area < -fuzz);
}

/// Whether `p` lies in the counter-clockwise triangle or on one of its sides, but at no corner.
bool covers(point2 a, point2 b, point2 c, point2 p) {
    return p != a && p != b && p != c && turn(a, b, p) >= 0 && turn(b, c, p) >= 0 &&
           turn(c, a, p) >= 0;
}

bool segments_cross(point2 a, point2 b, point2 c, point2 d) {
    return turn(a, b, c) * turn(a, b, d) < 0 && turn(c, d, a) * turn(c, d, b) < 0;
}

}  // namespace

bool nodefront2::growfront2(const pad_line& cells) {
    const trace_scope trace{"nodefront2::growfront2"};
    enclosed_ = unmeshed_ = enclosed_area();
    while (!overrun() && linkup(cells) > 0 && !stop_requested()) {
    }
    const bool closed = !overrun() && !stop_requested() && close_remainder();
    open_place_.reset();
    spilled_ = overrun();
    if (!closed && !stop_requested())
        for (const vertex& node : front_)
            if (node.active) {
                open_place_ = node.at;
                break;
            }
    clear_front();
    run_.cpu_tick();
    return closed && !stop_requested();
}

std::string nodefront2::open_place_advice() const {
    if (!open_place_) return "";
    return nodefront::open_place_advice(*open_place_, domain_);
}

/// One pass over the front; returns the number of closures.
int nodefront2::linkup(const pad_line& cells) {
    for (int v = 1; v <= front_.size(); ++v) vertex_data(v);
    int closures = 0;
    while (const int v = overrun() ? 0 : pick_vertex()) {
        if (!easy_links(v) && !link_vertex(v) && !close_link(v, link_ratio) &&
            !advance(v, flattest_double_advance))
            continue;
        if (closures++ % tick_interval == 0) {
            cells.update_num(target_.cell_count());
            run_.cpu_tick();
        }
    }
    return closures;
}

void nodefront2::vertex_data(int v) {
    vertex& node = front_[v];
    if (!node.active) return;
    const vertex &a = front_[node.prev], &b = front_[node.next];
    const point3 u = unit(a.at - node.at), w = unit(b.at - node.at);
    if (is_tip(v) || dot(cross(w, u), normal_) < -1e-9) {
        node.value = reflex;
        return;
    }
    const point3 middle = midpoint(a.at, b.at);
    node.value = std::max(dot(u, w), -1.0);
    node.size = std::min({a.scale, b.scale, bspace_feature(middle)});
    node.normal = unit(surface_gradient(middle, region_));
    node.direction = unit(cross(node.normal, unit(w - u)));
    node.pending = true;
    candidates_.emplace(node.value, -v);
}

/// Takes the sharpest pending vertex, the lowest-numbered among equals; 0 when there is none.
int nodefront2::pick_vertex() {
    while (!candidates_.empty()) {
        const auto [value, negated] = candidates_.top();
        candidates_.pop();
        vertex& node = front_[-negated];
        if (node.active && node.pending && node.value == value) {
            node.pending = false;
            return -negated;
        }
    }
    return 0;
}

bool nodefront2::easy_links(int v) {
    const int a = front_[v].prev, b = front_[v].next;
    const int aa = front_[a].prev, bb = front_[b].next;
    const auto at = [&](int node) { return front_[node].at; };
    if (b == aa) {
        if (!make_triangles({{front_[v].target, front_[b].target, front_[a].target}})) return false;
        for (const int node : {v, a, b}) retire(node);
        return true;
    }
    if (aa == bb) return close_quadrilateral(v, aa, false);

    // Three sides of a quadrilateral whose outer two are nearly parallel.
    const double reach = 1.1 * (front_[a].scale + front_[bb].scale) / 2;
    const auto closes = [&](int start, int start_foot, int end, int end_foot) {
        return dot(unit(at(start) - at(start_foot)), unit(at(end) - at(end_foot))) > 0.9 &&
               distance(at(start), at(end)) < reach && !spans_plan_chord(at(start), at(end)) &&
               validate(at(start), at(end), {aa, a, v, b});
    };
    return (closes(a, v, bb, b) && close_quadrilateral(v, bb, true)) ||
           (closes(aa, a, b, v) && close_quadrilateral(v, aa, false));
}

/// Fills the quadrilateral v, b, far, a, along the shorter diagonal that lies inside it, but never
/// along one that spans a plan chord. `far` follows b when it lies `ahead`, and otherwise comes
/// before a.
bool nodefront2::close_quadrilateral(int v, int far, bool ahead) {
    const int a = front_[v].prev, b = front_[v].next;
    const int tv = front_[v].target, ta = front_[a].target, tb = front_[b].target;
    const int tf = front_[far].target;
    const auto cut = [&](bool from_a_to_b) {
        return from_a_to_b ? make_triangles({{tv, tb, ta}, {ta, tb, tf}})
                           : make_triangles({{tv, tb, tf}, {tv, tf, ta}});
    };
    if (ahead ? runs_along_one_edge(far, a) : runs_along_one_edge(b, far)) return false;
    const bool ab_spans = spans_plan_chord(front_[a].at, front_[b].at),
               vf_spans = spans_plan_chord(front_[v].at, front_[far].at);
    if (ab_spans && vf_spans) return false;
    const bool along_ab =
        ab_spans != vf_spans
            ? vf_spans
            : distance(front_[a].at, front_[b].at) <= distance(front_[v].at, front_[far].at);
    if (!cut(along_ab) && (ab_spans || vf_spans || !cut(!along_ab))) return false;
    remove(v);
    remove(ahead ? b : a);
    settle({ahead ? a : b, far});
    return true;
}

bool nodefront2::link_vertex(int v) {
    const vertex& node = front_[v];
    const int a = node.prev, b = node.next;
    const int bb = front_[b].next;
    const bool short_loop = bb == a || front_[bb].next == a;
    const double reach = node.value > -0.0001 ? link_ratio * node.size : node.size;
    if (!short_loop && reach <= distance(front_[a].at, front_[b].at)) return false;
    if (runs_along_one_edge(b, a) || spans_plan_chord(front_[a].at, front_[b].at) ||
        !validate(front_[b].at, front_[a].at, {a, v}) ||
        !make_triangles({{node.target, front_[b].target, front_[a].target}}))
        return false;
    remove(v);
    settle({a, b});
    return true;
}

bool nodefront2::close_link(int v, double ratio) {
    const int found = close_node(v);
    if (found == 0) return false;
    const vertex& node = front_[v];
    const int a = node.prev, b = node.next;
    const int n = std::max(found, 0);
    const int target = n ? front_[n].target : -found;
    const point3 pa = front_[a].at, pb = front_[b].at, p = target_.POS[target];
    const double scale = n ? front_[n].scale : target_.SCALE[target];
    const int np = n ? front_[n].prev : 0;

    const double least = least_link_area * node.scale;
    if (distance(p, node.at) >= (node.scale + scale) / 2 * ratio || spans_plan_chord(node.at, p) ||
        planed::area_normal(node.at, p, pa, node.normal) <= least * front_[a].scale ||
        planed::area_normal(node.at, pb, p, node.normal) <= least * front_[b].scale ||
        (n &&
         (!faces(n, node.at) || runs_along_one_edge(n, a) || runs_along_one_edge(b, np, target))) ||
        !validate(pb, p, {a, v, np, n}) || !validate(p, pa, {a, v, np, n}) ||
        !make_triangles(
            {{node.target, front_[b].target, target}, {node.target, target, front_[a].target}}))
        return false;

    stand_for(v, target);
    join(v, b);
    if (n) {
        // The loop parts at the near node: a → n goes on as before, and v stands in on the far
        // side.
        const int nn = front_[n].next;
        join(a, n);
        join(np, v);
        settle({a, v, b, n, np, nn});
    } else {
        domain_->featjoints.remove(target);
        join(a, v);
        settle({a, v, b});
    }
    return true;
}

bool nodefront2::spans_plan_chord(point3 p, point3 q) const {
    const auto over = [](point3 x, point2 end, double fuzz) {
        return norm(point2{x.x, x.y} - end) <= fuzz;
    };
    return std::ranges::any_of(plan_chords_, [&](const std::pair<point2, point2>& chord) {
        const double fuzz = chord_fuzz * norm(chord.second - chord.first);
        return (over(p, chord.first, fuzz) && over(q, chord.second, fuzz)) ||
               (over(p, chord.second, fuzz) && over(q, chord.first, fuzz));
    });
}

/// The node nearest to v among those in the way of the chord a–b: a front node, or the negated
/// target node of a fixed point; 0 when the chord is clear.
int nodefront2::close_node(int v) const {
    const vertex &node = front_[v], &a = front_[node.prev], &b = front_[node.next];
    const spindle ball{a.at, b.at, 1.0};
    const point2 mv = mapped_point(node.at), ma = mapped_point(a.at), mb = mapped_point(b.at);
    const auto in_the_way = [&](point3 p) {
        const point2 m = mapped_point(p);
        return ball.holds(p) || (cross(mb - mv, m - mv) > 0 && cross(ma - mb, m - mb) > 0 &&
                                 cross(mv - ma, m - ma) > 0);
    };

    // Of the copies of one node, the one whose side of the front v is on comes first.
    std::tuple best{3 * double{static_cast<float>(ball.length())}, false, 0};
    dbox range = box_of({midpoint(ma, mb)}).widened(ball.length() / 2);
    range.extend(mv);
    segment_tree_.for_each_in(range, [&](int n) {
        const vertex& other = front_[n];
        if (other.target == node.target || other.target == a.target || other.target == b.target)
            return;
        if (in_the_way(other.at))
            best = std::min(best, {distance(other.at, node.at), !faces(n, node.at), n});
    });
    if (domain_) {
        for (const int fixed : domain_->featjoints) {
            const double gap = distance(target_.POS[fixed], node.at);
            if (gap < std::get<0>(best) && in_the_way(target_.POS[fixed]))
                best = {gap, false, -fixed};
        }
    }
    return std::get<2>(best);
}

bool nodefront2::advance(int v, double limit) {
    const vertex node = front_[v];
    const int a = node.prev, b = node.next;
    const point3 pa = front_[a].at, pb = front_[b].at;
    if (norm2(node.direction) == 0) return false;

    if (node.value > -0.5 || 2.4 * node.size > distance(pa, pb)) {
        const double step = std::min(integrate_scale(node.at, node.direction, node.size),
                                     0.75 * (distance(node.at, pa) + distance(node.at, pb)));
        point3 q = node.at + step * node.direction;
        if (step == 0 || (domain_ && !domain_->check_region(region_, q.xy()))) return false;
        q = walks(node) ? walk(node.at, node.direction, step) : on_surface(q, region_, step);
        if (validate(pb, q, {a, v}) && validate(q, node.at, {a, v}) && validate(q, pa, {a, v}) &&
            is_free(node.at, pb, q) && is_free(node.at, q, pa)) {
            const int t = new_target_node(q, step);
            new_triangle(node.target, front_[b].target, t);
            new_triangle(node.target, t, front_[a].target);
            stand_for(v, t);
            join(a, v);
            join(v, b);
            settle({a, v, b});
            return true;
        }
    }
    return node.value > limit && advance_two(v);
}

bool nodefront2::advance_two(int v) {
    const vertex node = front_[v];
    const int a = node.prev, b = node.next;
    const point3 pa = front_[a].at, pb = front_[b].at;
    const auto step_beside = [&](point3 near_end, point3 far_end) {
        const point3 direction = unit(2 * node.direction + unit(near_end - node.at));
        const double step = std::min(integrate_scale(node.at, direction, node.size),
                                     distance(node.at, near_end) + distance(node.at, far_end) / 2);
        if (step > 0 && walks(node)) return std::pair{walk(node.at, direction, step), step};
        return std::pair{step > 0 ? on_surface(node.at + step * direction, region_, step) : node.at,
                         step};
    };
    const auto [q1, step1] = step_beside(pa, pb);
    const auto [q2, step2] = step_beside(pb, pa);
    if (!validate(pb, q2, {a, v}) || !validate(q2, q1, {a, v}) || !validate(q1, pa, {a, v}) ||
        !is_free(node.at, pb, q2) || !is_free(node.at, q2, q1) || !is_free(node.at, q1, pa) ||
        wraps_round(node.at, {pb, q2, q1, pa}))
        return false;

    const int t1 = new_target_node(q1, step1), t2 = new_target_node(q2, step2);
    new_triangle(node.target, front_[b].target, t2);
    new_triangle(node.target, t2, t1);
    new_triangle(node.target, t1, front_[a].target);
    const int m = new_frontnode(t2);
    stand_for(v, t1);
    join(a, v);
    join(v, m);
    join(m, b);
    settle({a, v, b, m});
    return true;
}

/// Whether the new segment pq keeps clear of every front segment but the `ignored` ones: in space,
/// by the spindle round it, and in the mapped plane, where the mesh is made. On a steep, bent
/// surface two chords that cross in the plane can pass each other in space farther apart than the
/// spindle is wide.
bool nodefront2::validate(point3 p, point3 q, node_list ignored) const {
    const spindle room{p, q, parameter_};
    const point2 mp = mapped_point(p), mq = mapped_point(q);
    const dbox range = box_of({mp, mq}).widened(parameter_ / 2 * room.length());
    bool clear = true;
    segment_tree_.for_each_in(range, [&](int n) {
        if (!clear || std::ranges::find(ignored, n) != ignored.end()) return;
        const point3 c = front_[n].at, d = front_[front_[n].next].at;
        clear =
            !room.is_cut(p, q, c, d) && !segments_cross(mp, mq, mapped_point(c), mapped_point(d));
    });
    return clear;
}

/// Whether the fan of triangles round `centre` through the `rim` points, in turn, goes more than
/// once round it in the mapped plane. Each triangle may be positive while the fan laps itself, as
/// where two steps walked up a steep, bent surface come down behind the node they left: the
/// triangles then overlap, and the front beyond them crosses itself.
bool nodefront2::wraps_round(point3 centre, node_points rim) const {
    const point2 middle = mapped_point(centre);
    double turned = 0;
    for (const point3* p = rim.begin(); p + 1 != rim.end(); ++p) {
        const point2 from = mapped_point(*p) - middle, to = mapped_point(p[1]) - middle;
        turned += std::atan2(cross(from, to), dot(from, to));
    }
    return turned >= 2 * std::numbers::pi;
}

/// Whether the triangle is positive and covers no part of the front.
bool nodefront2::is_free(point3 a, point3 b, point3 c) const {
    const point2 ma = mapped_point(a), mb = mapped_point(b), mc = mapped_point(c);
    if (turn(ma, mb, mc) <= 0) return false;
    bool free = true;
    segment_tree_.for_each_in(box_of({ma, mb, mc}), [&](int n) {
        if (covers(ma, mb, mc, mapped_point(front_[n].at))) free = false;
    });
    return free;
}

/// Makes all of the triangles or, when one of them is not free or has two sides along one
/// boundary edge, none.
bool nodefront2::make_triangles(std::initializer_list<triangle> triangles) {
    for (const triangle& t : triangles) {
        const auto [a, b, c] = t;
        if (!is_free(target_.POS[a], target_.POS[b], target_.POS[c]) || two_sides_along_one_edge(t))
            return false;
    }
    for (const auto& [a, b, c] : triangles) new_triangle(a, b, c);
    return true;
}

void nodefront2::new_triangle(int a, int b, int c) {
    target_.new_cell({a, b, c}, region_);
    const point2 pa = mapped_point(target_.POS[a]);
    unmeshed_ -= cross(mapped_point(target_.POS[b]) - pa, mapped_point(target_.POS[c]) - pa) / 2;
}

/// The mapped area inside the loops of the front: negative where a loop runs the wrong way round.
double nodefront2::enclosed_area() const {
    // About a point of the front, so that far-off coordinates cost no precision.
    const auto first = std::ranges::find_if(front_, [](const vertex& v) { return v.active; });
    if (first == front_.end()) return 0;
    const point2 origin = mapped_point(first->at);
    double area = 0;
    for (const vertex& v : front_)
        if (v.active)
            area += cross(mapped_point(v.at) - origin, mapped_point(front_[v.next].at) - origin);
    return area / 2;
}

/// Whether the triangles cover more than the loops enclosed. Then the front has left its area,
/// as it does round a loop that runs the wrong way, and could grow for ever.
bool nodefront2::overrun() const { return unmeshed_ < -area_overrun * std::abs(enclosed_); }

/// Whether `p` lies in the unmeshed angle at a front node.
bool nodefront2::faces(int node, point3 p) const {
    const vertex& here = front_[node];
    const point2 back = mapped_point(front_[here.prev].at - here.at);
    const point2 ahead = mapped_point(front_[here.next].at - here.at);
    const point2 toward = mapped_point(p - here.at);
    const bool left_of_next = cross(ahead, toward) > 0, left_of_prev = cross(toward, back) > 0;
    if (is_tip(node)) return true;
    return cross(ahead, back) > 0 ? left_of_next && left_of_prev : left_of_next || left_of_prev;
}

/// The boundary edge that the side between two target nodes runs along, as one of the segments
/// the edge was laid out in; 0 for a side that is not such a segment, such as a chord between two
/// nodes of one curve.
int nodefront2::edge_along(int a, int b) const {
    if (target_.node_interior(a) || target_.node_interior(b)) return 0;
    const int edge = target_.common_edge(a, b);
    if (edge == 0 || !target_.edge_nodes.has(edge)) return 0;
    const lvector& nodes = target_.edge_nodes[edge];
    for (int i = 1; i < nodes.size(); ++i)
        if ((nodes[i] == a && nodes[i + 1] == b) || (nodes[i] == b && nodes[i + 1] == a))
            return edge;
    return 0;
}

/// Whether the front from node `from` forward to node `until`, and on to the target node `last`
/// when one is given, runs along one boundary edge from one of its nodes to the next, for two
/// segments or more. A new segment that closes such a path into a loop leaves a cap that no
/// triangles on its nodes alone can fill: of the two or more ears of any triangulation of it, one
/// at least has two sides along the edge. Round a curve under a bent surface there is seldom room
/// for a node inside the cap.
bool nodefront2::runs_along_one_edge(int from, int until, int last) const {
    const auto next_target = [&](int here) {
        return here == until ? last : front_[front_[here].next].target;
    };
    const int start = front_[from].target, second = next_target(from);
    const int edge = second ? edge_along(start, second) : 0;
    if (edge == 0) return false;
    const lvector& nodes = target_.edge_nodes[edge];
    const bool closed = nodes.front() == nodes.back();
    // Steps along the edge's list, through its joint when the edge closes on itself.
    const auto step = [&](int i, int d) {
        i += d;
        if (closed && i > nodes.size()) return 2;
        if (closed && i < 1) return nodes.size() - 1;
        return i;
    };
    const int first = nodes.find(start);
    const int d = nodes.has(step(first, 1)) && nodes[step(first, 1)] == second ? 1 : -1;
    int at = step(first, d), segments = 1;
    for (int here = from; here != until;) {
        here = front_[here].next;
        if (here == from) return false;
        if (here == until && last == 0) break;
        const int target = next_target(here);
        at = step(at, d);
        if (!nodes.has(at) || nodes[at] != target) return false;
        ++segments;
    }
    return segments >= 2;
}

/// Whether two sides of a triangle run along one boundary edge, as the chord across a node of a
/// curve does whose neighbours on a bent surface seem to meet at a sharp corner. No boundary id
/// can describe such a triangle: each of the two sides would need the edge's.
bool nodefront2::two_sides_along_one_edge(const triangle& t) const {
    const auto [a, b, c] = t;
    const int first = edge_along(b, c), second = edge_along(c, a), third = edge_along(a, b);
    return (first != 0 && (first == second || first == third)) || (second != 0 && second == third);
}

/// Whether the front turns right round at v, as at the untouched end of a feature line.
bool nodefront2::is_tip(int v) const {
    const vertex& node = front_[v];
    return front_[node.prev].target == front_[node.next].target &&
           target_.nodecells[node.target].empty();
}

int nodefront2::new_target_node(point3 p, double size) {
    const int node = target_.new_node(p, region_);
    target_.SCALE[node] = size;
    return node;
}

/// Moves a front node to a target node; its two segments must be joined anew.
void nodefront2::stand_for(int v, int target) {
    front_[v].target = target;
    front_[v].at = target_.POS[target];
    front_[v].scale = target_.SCALE[target];
}

void nodefront2::join(int from, int to) {
    front_[from].next = to;
    front_[to].prev = from;
    segment_tree_.file(from, box_of({mapped_point(front_[from].at), mapped_point(front_[to].at)}));
}

void nodefront2::retire(int v) {
    front_[v].active = false;
    segment_tree_.remove(v);
}

/// Takes a node out of its loop, which closes behind it.
void nodefront2::remove(int v) {
    join(front_[v].prev, front_[v].next);
    retire(v);
}

/// Where the front runs out to v and straight back, the gap has closed: removes both segments.
void nodefront2::null_check(int v) {
    const int a = front_[v].prev, b = front_[v].next;
    if (!front_[v].active || front_[a].target != front_[b].target || is_tip(v)) return;
    if (a == b) {
        retire(v);
        retire(a);
        return;
    }
    remove(v);
    remove(a);
    settle({front_[b].prev, b, front_[b].next});
}

/// Brings the nodes around a closure up to date.
void nodefront2::settle(node_list nodes) {
    for (const int v : nodes) null_check(v);
    for (const int v : nodes) vertex_data(v);
}

/// Triangulates, without new nodes, whatever the passes have left: each open side takes the
/// visible node from which it looks widest. False when a side sees none.
bool nodefront2::close_remainder() {
    std::set<std::pair<int, int>> open;
    for (const vertex& v : front_)
        if (v.active) open.emplace(v.target, front_[v.next].target);
    const auto at = [&](int target) { return mapped_point(target_.POS[target]); };

    while (!open.empty()) {
        const auto [a, b] = *open.begin();
        const point2 pa = at(a), pb = at(b);
        std::vector<std::pair<double, int>> apexes;
        for (const auto& side : open) {
            const point2 p = at(side.first);
            if (turn(pa, pb, p) > 0)
                apexes.emplace_back(dot(unit(pa - p), unit(pb - p)), side.first);
        }
        std::ranges::sort(apexes);
        const auto visible = std::ranges::find_if(apexes, [&](const auto& apex) {
            const point2 p = at(apex.second);
            return !two_sides_along_one_edge({a, b, apex.second}) &&
                   std::ranges::none_of(open, [&](const auto& side) {
                       const point2 from = at(side.first), to = at(side.second);
                       return covers(pa, pb, p, from) || segments_cross(pa, p, from, to) ||
                              segments_cross(pb, p, from, to);
                   });
        });
        if (visible == apexes.end()) return false;

        const int c = visible->second;
        new_triangle(a, b, c);
        if (overrun()) return false;
        for (const auto& [from, to] : {std::pair{a, b}, {b, c}, {c, a}})
            if (open.erase({from, to}) == 0) open.emplace(to, from);
        run_.cpu_tick();
    }
    return true;
}
