#include "domain/plane/edge_network.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

#include "baselib/runtime/errors.h"
#include "baselib/runtime/trace.h"
#include "baselib/text/bstring.h"
#include "domain/plane/domain.h"
#include "expr/formularec.h"
#include "graphics/dialog.h"
#include "graphics/displaypad.h"
#include "solve/pdedat.h"

namespace {

/// Edges do not cross within this fraction of an end of either. It is wide for edges that share a
/// joint, where a tangent drawn with rounded coordinates cuts its arc once more.
constexpr double adjoining_tolerance = 0.001;
constexpr double separate_tolerance = 1e-7;
/// A joint that parts a circle into arcs moves onto a crossing this near it, as a fraction of the
/// circle's radius.
constexpr double joint_move_tolerance = 0.01;
/// A sliver between two edges with the same ends is closed when it is thinner than this fraction of
/// the radius of the arcs that bound it.
constexpr double sliver_tolerance = 0.001;
/// Arcs of one circle drawn in pieces differ in centre and radius by their rounding, this share of
/// the radius and the centre's distance from the origin at most.
constexpr double drawn_alike = 1e-12;

/// In a solid, a joint that only parts a circle is moved off the strip where another circle passes
/// it nearer than this fraction of the radius: farther apart, the neck between them meshed with
/// the joint in it.
constexpr double circle_strip_tolerance = 0.002;

/// A corner moves onto an edge of another outline that passes this near it, as a fraction of the
/// edge's length.
constexpr double corner_snap_tolerance = 0.001;
constexpr double corner_shift = 0.01;
/// In a solid a corner stays beside another outline's line where the wall between them is wide
/// enough that the cells along it, a 24th of the largest size apart (`strip_spacing_share`), are at
/// most this many times as long as it is wide.
constexpr double flattest_kept_wall = 100;

/// Rounds of splitting at joints and crossings after which the edges are taken never to part:
/// each round splits only at joints the last one made, and networks of hundreds of crossings end
/// in a few.
constexpr int most_split_rounds = 50;

// A spline is tested for crossings along ever shorter chords.
constexpr int chords_per_stretch = 11;
constexpr int chord_levels = 3;
constexpr double chord_end_tolerance = 1e-4;

bool same_ends(const edgerec& a, const edgerec& b) {
    return (a.from == b.from && a.to == b.to) || (a.from == b.to && a.to == b.from);
}

bool same_centre(const arc_spec& a, const arc_spec& b, double fuzz) {
    return std::abs(a.center.x - b.center.x) < fuzz && std::abs(a.center.y - b.center.y) < fuzz;
}

void split_edge(domain& shape, int e, int j) {
    const edgerec& edge = shape.edgelist[e];
    jointrec& joint = shape.jointlist[j];
    if (edge.type == curve_type::cubic)
        parse_error(edge.pos, strformat("Illegal Spline Split\nat (%g,%g)\nClick 'Domain'",
                                        joint.point.x, joint.point.y));
    const int first = shape.edgelist.split(e, shape.jointlist, j, shape.bounds);
    for (looprec& loop : shape.looplist)
        for (int k = loop.edges.size(); k >= 1; --k) {
            if (loop.edges[k] == e)
                loop.edges.insert(k, first);
            else if (loop.edges[k] == -e)
                loop.edges.insert(k + 1, -first);
        }
    if (edge.periodic == 0) return;
    shape.maplist[edge.periodic].toedge.push(first);
    if (joint.periodic != 0 && joint.periodic != edge.periodic)
        parse_error(edge.pos,
                    strformat("Intersecting Periodic Boundaries\nat (%g,%g)\nClick 'Domain'",
                              joint.point.x, joint.point.y));
    joint.periodic = edge.periodic;
}

bool lies_within(const domain& shape, const jointrec& joint, const edgerec& edge) {
    const boundsrec& bounds = shape.bounds;
    if (edge.ends_at(joint.number) ||
        edge.box_distance(joint.point) > norm(bounds.axislock) + bounds.fuzz)
        return false;
    point3 foot;
    edge.edge_distance(shape.jointlist, joint.point, foot, bounds.fuzz);
    const auto clear_of = [&](int end) {
        return distance(foot.xy(), shape.jointlist[end].point.xy()) > bounds.gridlock;
    };
    // A line's foot may lie up to `fuzz` past either end, where a joint lies beyond the line:
    // split there, the line gained a piece that ran back over it, and two corners a hair apart in
    // line with such an edge split it from each other round after round.
    return joint.lock_joint(foot, bounds.axislock) && clear_of(edge.from) && clear_of(edge.to) &&
           edge.between_ends(shape.jointlist, foot.xy());
}

void split_at_joints(domain& shape) {
    for (const jointrec& joint : shape.jointlist)
        for (int e = 1; e <= shape.edgelist.size(); ++e)
            if (lies_within(shape, joint, shape.edgelist[e])) split_edge(shape, e, joint.number);
}

/// The length of the shortest edge at a joint where only lines meet; 0 where an edge of another
/// type does, or none.
double shortest_line_at(const domain& shape, int joint) {
    double shortest = 0;
    for (const edgerec& edge : shape.edgelist)
        if (edge.ends_at(joint)) {
            if (edge.type != curve_type::line) return 0;
            shortest = shortest == 0 ? edge.length : std::min(shortest, edge.length);
        }
    return shortest;
}

/// The loops that pass through a joint.
lvector loops_through(const domain& shape, int joint) {
    lvector loops;
    for (const looprec& loop : shape.looplist)
        for (const int e : loop.edges)
            if (shape.edgelist[std::abs(e)].ends_at(joint)) {
                loops.push_unique(loop.number);
                break;
            }
    return loops;
}

bool in_loops(const domain& shape, int e, const lvector& loops) {
    for (const int loop : loops)
        for (const int k : shape.looplist[loop].edges)
            if (std::abs(k) == e) return true;
    return false;
}

bool arcs_may_cross(const arc_spec& a, const arc_spec& b, double fuzz) {
    const bool one_curve =
        same_centre(a, b, fuzz) && std::abs(a.r1 - b.r1) < fuzz && std::abs(a.r2 - b.r2) < fuzz;
    return !one_curve &&
           std::max(a.r1, a.r2) + std::max(b.r1, b.r2) >= distance(a.center, b.center);
}

/// The two points of an arc's ellipse whose tangents are parallel to a line, or the two points of
/// its circle that are in line with the centre of another circle.
dpointvector facing_points(const arc_spec& arc, const edgerec& other, double fuzz) {
    point2 spoke;
    if (other.type == curve_type::line) {
        const point2 direction = unit(point2{arc.r1 * other.line.a, arc.r2 * other.line.b});
        spoke = {arc.r1 * direction.x, arc.r2 * direction.y};
    } else if (arc.is_circle() && other.type == curve_type::arc &&
               !same_centre(arc, other.arc, fuzz)) {
        spoke = arc.r1 * unit(other.arc.center - arc.center);
    } else {
        return {};
    }
    return {arc.center + spoke, arc.center - spoke};
}

/// Whether `other` is a line and `arc` a piece of a circle: such a line touches the circle where
/// it passes it nearer than `sliver_tolerance` of the radius.
bool line_and_circle(const edgerec& arc, const edgerec& other) {
    return arc.is_arc() && arc.arc.is_circle() && other.type == curve_type::line;
}

/// Where an arc touches a line or a circle. Without a joint there, the cells in the two cusps
/// would have to shrink to nothing. A line that passes a circle by, nearer than `sliver_tolerance`
/// of its radius, touches it too, and is bent through the point it passes: the strip between the
/// two, as thin as that gap where they pass and widening only with the square of the distance
/// along, was a wall of that width over the whole height of a layer, which the front could not
/// fill. It moves the line by no more than a line that cuts so thin a lens off the circle and is
/// made to take the arc.
std::optional<point2> touching_point(const domain& shape, const edgerec& a, const edgerec& b) {
    if (!a.is_arc() && !b.is_arc()) return std::nullopt;
    const edgerec &arc = a.is_arc() ? a : b, &other = a.is_arc() ? b : a;
    double gap = std::min(shape.bounds.fuzz, shape.bounds.gridlock);
    if (line_and_circle(arc, other)) {
        const point2 from = shape.jointlist[other.from].point.xy();
        const point2 along = unit(shape.jointlist[other.to].point.xy() - from);
        if (std::abs(cross(along, arc.arc.center - from)) >= arc.arc.r1)
            gap = std::max(gap, sliver_tolerance * arc.arc.r1);
    }
    for (const point2 p : facing_points(arc.arc, other, shape.bounds.fuzz))
        if (other.edge_distance(shape.jointlist, lift(p), 0) <= gap &&
            arc.arc.on_arc(p, separate_tolerance) != arc_place::off)
            return p;
    return std::nullopt;
}

/// Whether `p` lies on an arc clear of its ends: clear by `adjoining_tolerance` of its sweep at a
/// joint that it shares with `other`, and by `separate_tolerance` elsewhere.
bool clear_of_ends(const edgerec& arc, const edgerec& other, point2 p) {
    const double travel = arc.arc.travel_to(p), span = std::abs(arc.arc.sweep);
    const auto margin = [&](int end) {
        return (other.ends_at(end) ? adjoining_tolerance : separate_tolerance) * span;
    };
    return travel > margin(arc.from) && travel < span - margin(arc.to);
}

/// Whether `p` lies on a line clear of its ends, as `clear_of_ends` tells for an arc.
bool line_clear_of_ends(const jointvec& joints, const edgerec& line, const edgerec& other,
                        point2 p) {
    const point2 start = joints[line.from].point.xy(), along = joints[line.to].point.xy() - start;
    const double t = dot(p - start, along) / norm2(along);
    const auto margin = [&](int end) {
        return other.ends_at(end) ? adjoining_tolerance : separate_tolerance;
    };
    return t > margin(line.from) && t < 1 - margin(line.to);
}

/// Where two circular arcs cross, from the equations of their circles. The walk along one arc
/// steps over a crossing whose two points lie closer together than its step, as where two
/// circles nearly touch; and it keeps clear of both ends of an edge that adjoins the other, so
/// that a crossing beside the far end of such an edge went unseen and the regions on either side
/// of it were told wrongly. Only the joint that the two share is kept clear of here.
dpointvector circle_crossings(const edgerec& a, const edgerec& b) {
    const arc_spec &p = a.arc, &q = b.arc;
    const point2 apart = q.center - p.center;
    const double d = norm(apart);
    if (d == 0) return {};
    const double along = (p.r1 * p.r1 - q.r1 * q.r1 + d * d) / (2 * d);
    const double across2 = p.r1 * p.r1 - along * along;
    if (!(across2 > 0)) return {};
    const point2 foot = p.center + along / d * apart;
    const point2 side = std::sqrt(across2) / d * point2{-apart.y, apart.x};
    dpointvector points;
    for (const point2 x : {foot - side, foot + side})
        if (clear_of_ends(a, b, x) && clear_of_ends(b, a, x)) points.push(x);
    if (points.size() == 2 && p.travel_to(points[2]) < p.travel_to(points[1]))
        std::swap(points[1], points[2]);
    return points;
}

dpointvector crossings(const domain& shape, const edgerec& a, const edgerec& b) {
    // A line that passes a circle by touches it though its box may stay clear of the arc's, as a
    // side parallel to an axis does where it passes the top of the circle.
    double reach = shape.bounds.fuzz;
    for (const auto& [arc, other] : {std::pair{&a, &b}, std::pair{&b, &a}})
        if (line_and_circle(*arc, *other))
            reach = std::max(reach, sliver_tolerance * arc->arc.r1);
    if (a.type == curve_type::cubic || b.type == curve_type::cubic || same_ends(a, b) ||
        !a.box.xy().widened(reach).overlaps(b.box.xy()))
        return {};
    const jointvec& joints = shape.jointlist;
    const bool adjoining = a.ends_at(b.from) || a.ends_at(b.to);
    if (!adjoining)
        if (const auto touch = touching_point(shape, a, b)) return {*touch};
    const double tolerance = adjoining ? adjoining_tolerance : separate_tolerance;
    // A line and an arc that share a joint are kept clear only of that joint: where a line
    // crossed such an arc beside the arc's other end, as a line does that was split at a first
    // crossing of a circle and passes on beside a joint of it, the crossing went unseen, and
    // the outlines' loops no longer closed.
    const auto with_line = [&](const edgerec& curve, const edgerec& line) {
        const point2 from = joints[line.from].point.xy(), to = joints[line.to].point.xy();
        if (!adjoining || !curve.is_arc()) return curve.cross_edge(joints, from, to, tolerance);
        dpointvector points;
        for (const point2 p : curve.cross_edge(joints, from, to, separate_tolerance))
            if (clear_of_ends(curve, line, p) && line_clear_of_ends(joints, line, curve, p))
                points.push(p);
        return points;
    };
    if (a.type == curve_type::line) return with_line(b, a);
    if (b.type == curve_type::line) return with_line(a, b);
    if (a.is_arc() && b.is_arc() && arcs_may_cross(a.arc, b.arc, shape.bounds.fuzz)) {
        dpointvector points = a.cross_arc_arc(b, joints, tolerance);
        if (points.empty() && a.arc.is_circle() && b.arc.is_circle())
            points = circle_crossings(a, b);
        return points;
    }
    return {};
}

/// The end joint of an arc that a line crosses it beside, within `adjoining_tolerance` of the arc's
/// length, and through which the line may be bent instead; 0 when there is none. A circle is
/// drawn as arcs whose joints are no corners, and splitting both edges at such a crossing would
/// leave a sliver of arc that every mesh must resolve: in space, a wall that thin over its whole
/// height. Bending the line moves it by less than that length.
int arc_end_beside(const domain& shape, const edgerec& a, const edgerec& b, point2 p) {
    const jointvec& joints = shape.jointlist;
    for (const auto& [arc, line] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
        if (!arc->is_arc() || line->type != curve_type::line) continue;
        for (const int end : {arc->from, arc->to}) {
            const point2 at = joints[end].point.xy();
            const auto clear_of = [&](int j) {
                return distance(at, joints[j].point.xy()) > shape.bounds.gridlock;
            };
            if (distance(at, p) < adjoining_tolerance * arc->length && clear_of(line->from) &&
                clear_of(line->to))
                return end;
        }
    }
    return 0;
}

/// Whether a joint only parts a circle into arcs: no corner, no point of its own, and nothing but
/// two arcs of the circle of `arc`, under the same conditions, ending there.
bool parts_circle(const domain& shape, const jointrec& joint, const edgerec& arc) {
    if (joint.kind != joint_kind::plain || joint.bctag != 0 || joint.periodic != 0) return false;
    int ends = 0;
    for (const edgerec& edge : shape.edgelist) {
        if (!edge.ends_at(joint.number)) continue;
        if (!edge.live || !edge.is_arc() || edge.bctag != arc.bctag ||
            !same_centre(edge.arc, arc.arc, shape.bounds.fuzz) ||
            std::abs(edge.arc.r1 - arc.arc.r1) >= shape.bounds.fuzz ||
            std::abs(edge.arc.r2 - arc.arc.r2) >= shape.bounds.fuzz)
            return false;
        ++ends;
    }
    return ends == 2;
}

/// The joint of a circle beside which, within `joint_move_tolerance` of its radius, another edge
/// crosses it, moved along the circle onto the crossing; 0 when there is none. Splitting both
/// edges there would leave a short arc whose joint lies closer still to the crossing edge: a
/// sliver for every mesh to resolve, and in space a wall that thin over the whole height of the
/// layer. Nothing bends here: the circle stays where it was, and only the place where one of its
/// arcs ends and the next begins moves along it. (A line that crosses nearer still is bent through
/// the joint instead, by `arc_end_beside`.)
int circle_joint_moved(domain& shape, int a, int b, point2 p) {
    for (const auto& [e, other] : {std::pair{a, b}, std::pair{b, a}}) {
        const edgerec &arc = shape.edgelist[e], &crossing = shape.edgelist[other];
        if (!arc.is_arc() || !(crossing.is_arc() || crossing.type == curve_type::line)) continue;
        for (const int end : {arc.from, arc.to}) {
            const jointrec& joint = shape.jointlist[end];
            if (crossing.ends_at(end) ||
                !(distance(joint.point.xy(), p) < joint_move_tolerance * arc.arc.r1) ||
                !parts_circle(shape, joint, arc))
                continue;
            shape.edgelist.move_joint(shape.jointlist, end, p, shape.bounds);
            return end;
        }
    }
    return 0;
}

/// An end of one of two lines that share no joint, across the other by less than the crossing
/// tolerance allows for, and the line it lies across, as {joint, edge}; {0, 0} when there is none.
/// The crossing so near the end is not found, and the end lies farther from the other line than
/// its merge distance, which may be far finer: left so, the two outlines crossed unsplit there and
/// a region's boundary broke. Of corners a hair apart on outlines that nearly coincide, each moved
/// onto a side of the other, a later one's move carried a side off an earlier one by so little.
std::pair<int, int> end_across(const domain& shape, const edgerec& a, const edgerec& b) {
    if (a.type != curve_type::line || b.type != curve_type::line || a.ends_at(b.from) ||
        a.ends_at(b.to) || !a.box.xy().widened(shape.bounds.fuzz).overlaps(b.box.xy()))
        return {0, 0};
    const jointvec& joints = shape.jointlist;
    for (const auto& [line, other] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
        const point2 p = joints[line->from].point.xy(), q = joints[line->to].point.xy();
        const point2 c = joints[other->from].point.xy(), d = joints[other->to].point.xy();
        const double side_p = cross(d - c, p - c), side_q = cross(d - c, q - c);
        const double side_c = cross(q - p, c - p), side_d = cross(q - p, d - p);
        if ((side_p < 0) == (side_q < 0) || (side_c < 0) == (side_d < 0)) continue;
        const double t = side_p / (side_p - side_q), s = side_c / (side_c - side_d);
        if (!(s > separate_tolerance && s < 1 - separate_tolerance)) continue;
        if (t > 0 && t <= separate_tolerance) return {line->from, other->number};
        if (t < 1 && t >= 1 - separate_tolerance) return {line->to, other->number};
    }
    return {0, 0};
}

/// Splits two edges at their first crossing; false when there is none but at a joint of both.
bool split_crossing(domain& shape, int i, int k) {
    const int edge_count = shape.edgelist.size();
    if (const auto [joint, e] = end_across(shape, shape.edgelist[i], shape.edgelist[k]); joint) {
        split_edge(shape, e, joint);
        return true;
    }
    for (const point2 p : crossings(shape, shape.edgelist[i], shape.edgelist[k])) {
        int joint = arc_end_beside(shape, shape.edgelist[i], shape.edgelist[k], p);
        if (!joint) joint = circle_joint_moved(shape, i, k, p);
        if (!joint) joint = shape.jointlist.make_joint(p.x, p.y, shape.bounds);
        for (const int e : {k, i})
            if (!shape.edgelist[e].ends_at(joint)) split_edge(shape, e, joint);
        if (shape.edgelist.size() > edge_count) return true;
    }
    return false;
}

}  // namespace

void edge_network::move_circle_joints_onto_crossings(domain& shape) {
    const trace_scope trace{"edge_network::move_circle_joints_onto_crossings"};
    edges& list = shape.edgelist;
    for (int i = 1; i <= list.size(); ++i)
        for (int k = i + 1; k <= list.size(); ++k) {
            if (!list[i].live || !list[k].live) continue;
            for (const point2 p : crossings(shape, list[i], list[k]))
                if (circle_joint_moved(shape, i, k, p)) break;
        }
}

void edge_network::move_circle_joints_off_strips(domain& shape) {
    const trace_scope trace{"edge_network::move_circle_joints_off_strips"};
    edges& list = shape.edgelist;
    // Steps of a degree, up to half of the shorter arc at the joint.
    constexpr double step = std::numbers::pi / 180;
    for (jointrec& joint : shape.jointlist) {
        lvector arcs;
        for (const edgerec& edge : list)
            if (edge.live && edge.ends_at(joint.number)) arcs.push(edge.number);
        if (arcs.size() != 2 || !list[arcs[1]].is_arc() || !list[arcs[1]].arc.is_circle() ||
            !parts_circle(shape, joint, list[arcs[1]]))
            continue;
        const arc_spec circle = list[arcs[1]].arc;
        const double reach = joint_move_tolerance * circle.r1;
        // The lines, and the arcs of other circles of which one passes the joint within
        // `circle_strip_tolerance`, that cross neither arc: one that crosses beside the joint
        // takes the joint onto the crossing instead.
        const point2 at = joint.point.xy();
        const auto on_circle = [&](const edgerec& edge, const arc_spec& of) {
            return edge.live && edge.is_arc() && edge.arc.is_circle() &&
                   same_centre(edge.arc, of, shape.bounds.fuzz) &&
                   std::abs(edge.arc.r1 - of.r1) < shape.bounds.fuzz;
        };
        std::vector<arc_spec> near_circles;
        for (const edgerec& other : list)
            if (other.live && other.is_arc() && other.arc.is_circle() &&
                !on_circle(other, circle) &&
                other.edge_distance(shape.jointlist, lift(at), 0) <
                    circle_strip_tolerance * circle.r1)
                near_circles.push_back(other.arc);
        const auto other_circle = [&](const edgerec& other) {
            return std::ranges::any_of(near_circles,
                                       [&](const arc_spec& near) { return on_circle(other, near); });
        };
        std::vector<const edgerec*> passing;
        for (const edgerec& other : list)
            if (other.live && (other.type == curve_type::line || other_circle(other)) &&
                !other.ends_at(joint.number) && crossings(shape, list[arcs[1]], other).empty() &&
                crossings(shape, list[arcs[2]], other).empty())
                passing.push_back(&other);
        const auto gap_at = [&](point2 p) {
            double gap = no_distance;
            for (const edgerec* other : passing)
                gap = std::min(gap, other->edge_distance(shape.jointlist, lift(p), 0));
            return gap;
        };
        // A line that passes nearer still is bent through the circle where it passes: a joint
        // there is where they part.
        if (const double gap = gap_at(at); !(gap > sliver_tolerance * circle.r1 && gap < reach))
            continue;
        const double limit =
            std::min(std::abs(list[arcs[1]].arc.sweep), std::abs(list[arcs[2]].arc.sweep)) / 2;
        const double theta = std::atan2(at.y - circle.center.y, at.x - circle.center.x);
        std::optional<point2> to;
        for (double turn = step; !to && turn <= limit; turn += step)
            for (const double sense : {1.0, -1.0}) {
                const double angle = theta + sense * turn;
                const point2 p =
                    circle.center + circle.r1 * point2{std::cos(angle), std::sin(angle)};
                if (gap_at(p) >= reach) {
                    to = p;
                    break;
                }
            }
        if (to) list.move_joint(shape.jointlist, joint.number, *to, shape.bounds);
    }
}

void edge_network::put_corners_on_edges(domain& shape) {
    const trace_scope trace{"edge_network::put_corners_on_edges"};
    const boundsrec& bounds = shape.bounds;
    // The width under which a wall between a corner and a line would be too flat for its cells;
    // before NGRID is settled, every corner within reach is moved.
    const int ngrid = shape.problem->settings.ngrid;
    const double flat_wall =
        ngrid > 0 ? strip_spacing_share * bounds.gridrange / ngrid : no_distance;
    for (jointrec& joint : shape.jointlist) {
        // A corner moves by less than a hundredth of its shortest side, and so keeps its shape.
        const double most = corner_shift * shortest_line_at(shape, joint.number);
        if (joint.kind != joint_kind::plain || joint.periodic != 0 || most == 0) continue;
        const lvector own = loops_through(shape, joint.number);
        for (const edgerec& edge : shape.edgelist) {
            if (edge.ends_at(joint.number) || !(edge.type == curve_type::line || edge.is_arc()))
                continue;
            // In the plane a corner stays beside another outline's line: the strip between them is
            // spaced along as far as its width allows, and a corner moved by about the gap took
            // from a quarter to all of the sliver's area with it.
            if (shape.problem->dimension == 2 && edge.type == curve_type::line) continue;
            const double reach = std::min(corner_snap_tolerance * edge.length, most);
            if (edge.box_distance(joint.point) > reach) continue;
            point3 foot;
            if (!(edge.edge_distance(shape.jointlist, joint.point, foot, bounds.fuzz) < reach) ||
                joint.lock_joint(foot, bounds.axislock) || in_loops(shape, edge.number, own))
                continue;
            const auto clear_of = [&](int end) {
                return distance(foot.xy(), shape.jointlist[end].point.xy()) > bounds.gridlock;
            };
            // Moved to a foot past the end of a line, a corner stood off that end, beside the
            // corner there, on neither of its sides.
            if (!clear_of(edge.from) || !clear_of(edge.to) ||
                !edge.between_ends(shape.jointlist, foot.xy()))
                continue;
            // Moved, a corner of an outline's copy drawn a few hundred-thousandths off it took the
            // sliver's volume with it, or left the two outlines meeting in lenses too sharp for the
            // layers to close; kept, the wall meshes with its volume, where it is not too thin.
            if (edge.type == curve_type::line &&
                distance(foot.xy(), joint.point.xy()) * flattest_kept_wall >= flat_wall)
                continue;
            shape.edgelist.move_joint(shape.jointlist, joint.number, foot.xy(), shape.bounds);
            break;
        }
    }
}

namespace {

void split_at_crossings(domain& shape) {
    const pad_line progress{shape.problem->pad(), "Test Edge Crosses", 1};
    for (int i = 1; i <= shape.edgelist.size(); ++i) {
        progress.update_num(i);
        for (int k = i + 1; k <= shape.edgelist.size();)
            if (!split_crossing(shape, i, k)) ++k;
    }
}

/// The stretch of an edge between two arc lengths.
struct stretch {
    const edgerec& edge;
    double from, to;

    stretch part(int k, int count) const {
        return {edge, std::lerp(from, to, double(k) / count),
                std::lerp(from, to, double(k + 1) / count)};
    }
};

/// Where the chords of two stretches cross, provided that those of their parts do, `levels` deep.
std::optional<point2> chord_crossing(const jointvec& joints, const stretch& a, const stretch& b,
                                     int levels) {
    const auto at = [&](const stretch& piece, double s) {
        return piece.edge.move_dist(joints, s).xy();
    };
    for (int i = 0; i < chords_per_stretch; ++i) {
        const stretch on_a = a.part(i, chords_per_stretch);
        const point2 p = at(on_a, on_a.from), q = at(on_a, on_a.to);
        for (int k = 0; k < chords_per_stretch; ++k) {
            const stretch on_b = b.part(k, chords_per_stretch);
            point2 hit;
            if (!insect(p, q, at(on_b, on_b.from), at(on_b, on_b.to), chord_end_tolerance, hit))
                continue;
            if (levels == 1) return hit;
            if (const auto closer = chord_crossing(joints, on_a, on_b, levels - 1)) return closer;
        }
    }
    return std::nullopt;
}

bool repeats(const domain& shape, const edgerec& a, const edgerec& b) {
    if (!same_ends(a, b)) return false;
    if (a.is_arc() && b.is_arc())
        return same_centre(a.arc, b.arc, shape.bounds.fuzz) &&
               same_curve(a, shape.jointlist, b, shape.jointlist);
    return a.type == b.type && (a.type == curve_type::line || a.type == curve_type::cubic);
}

/// Where a line crosses a circle twice close together, or two circles nearly touch and cross, the
/// two pieces between the crossings enclose a sliver far thinner than it is long: in a solid, a
/// wall that thin over the whole height of its layer, which the front cannot fill. A sliver
/// thinner than `sliver_tolerance` of the radius is closed: the line, or the later of two arcs,
/// takes the curve of the other, moving by no more than that width, and the two then repeat each
/// other. Two edges whose conditions conflict are left apart. Returns the edge that is to bend, or
/// 0 for none.
int sliver_side(const domain& shape, const edgerec& a, const edgerec& b) {
    if (!same_ends(a, b) || (!a.is_arc() && !b.is_arc()) || a.periodic != 0 || b.periodic != 0)
        return 0;
    if (a.bctag != 0 && b.bctag != 0 && a.bctag != b.bctag) {
        const bctable& table = shape.problem->formulas->boundary_conditions;
        nvector list = table.tags[a.bctag];
        if (bcs::merge_bctags(table, list, table.tags[b.bctag]) > 0) return 0;
    }
    const auto middle = [&](const edgerec& edge) {
        return edge.is_arc() ? edge.arc.midpoint()
                             : midpoint(shape.jointlist[edge.from].point.xy(),
                                        shape.jointlist[edge.to].point.xy());
    };
    const auto curve = [](const edgerec& edge) {
        return edge.type == curve_type::line || edge.is_arc();
    };
    if (!curve(a) || !curve(b)) return 0;
    double radius = no_distance;
    for (const edgerec* edge : {&a, &b})
        if (edge->is_arc()) radius = std::min(radius, std::max(edge->arc.r1, edge->arc.r2));
    const double width = distance(middle(a), middle(b));
    if (!(width < sliver_tolerance * radius)) return 0;
    return a.is_arc() ? b.number : a.number;
}

int merged_tag(bctable& table, const edgerec& kept, const edgerec& duplicate) {
    if (duplicate.bctag == 0) return kept.bctag;
    if (kept.bctag == 0 || kept.bctag == duplicate.bctag) return duplicate.bctag;
    nvector list = table.tags[kept.bctag];
    if (bcs::merge_bctags(table, list, table.tags[duplicate.bctag]) > 0)
        parse_error(duplicate.pos, "Multiple BC's Declared");
    return bcs::make_bctag(table, list);
}

/// Follows the removal of edge `removed` in favour of the signed edge `substitute`.
void renumber(lvector& signed_edges, int removed, int substitute) {
    for (int& e : signed_edges) {
        const int sign = e < 0 ? -1 : 1;
        if (std::abs(e) == removed)
            e = sign * substitute;
        else if (std::abs(e) > removed)
            e -= sign;
    }
}

void remove_edge(domain& shape, int k, int substitute) {
    for (looprec& loop : shape.looplist) renumber(loop.edges, k, substitute);
    for (periodicrec& map : shape.maplist) renumber(map.toedge, k, std::abs(substitute));
    shape.edgelist.remove_at(k);
    for (int e = k; e <= shape.edgelist.size(); ++e) shape.edgelist[e].number = e;
}

void replace_edge(domain& shape, int k, edgerec& kept) {
    const edgerec& duplicate = shape.edgelist[k];
    kept.base.merge_unique(duplicate.base);
    kept.bloops.merge_unique(duplicate.bloops);
    kept.spaces.merge_unique(duplicate.spaces);
    kept.bctag = merged_tag(shape.problem->formulas->boundary_conditions, kept, duplicate);
    kept.periodic = std::max(kept.periodic, duplicate.periodic);

    remove_edge(shape, k, duplicate.from == kept.from ? kept.number : -kept.number);
}

/// Another joint than `joint` within the merge distance of `p`, with no point condition of its
/// own unless `joint` has none or the same; 0 when there is none.
int joint_to_fuse(const domain& shape, int joint, point2 p) {
    const int tag = shape.jointlist[joint].bctag;
    for (const jointrec& other : shape.jointlist)
        if (other.number != joint && other.lock_joint(lift(p), lift(shape.bounds.axislock.xy())) &&
            (tag == 0 || other.bctag == 0 || other.bctag == tag))
            return other.number;
    return 0;
}

/// Makes every edge that ends at joint `gone` end at `kept` instead, and drops `gone`.
void fuse_joints(domain& shape, int gone, int kept) {
    jointrec& keeper = shape.jointlist[kept];
    keeper.bctag = std::max(keeper.bctag, shape.jointlist[gone].bctag);
    const auto follow = [&](int& joint) {
        if (joint == gone) joint = kept;
        if (joint > gone) --joint;
    };
    for (edgerec& edge : shape.edgelist) {
        follow(edge.from);
        follow(edge.to);
    }
    shape.jointlist.remove_at(gone);
    for (jointrec& joint : shape.jointlist) {
        follow(joint.pimage);
        follow(joint.psource);
    }
    for (int j = gone; j <= shape.jointlist.size(); ++j) shape.jointlist[j].number = j;
}

/// The joint of an arc of `circle` other than edge `skip` that lies nearest `p` and nearer than
/// `reach`, other than `joint` and `other_end`, and whose point condition does not conflict with
/// `joint`'s; 0 when there is none.
int circle_joint_near(const domain& shape, const arc_spec& circle, int skip, int joint,
                      int other_end, point2 p, double reach) {
    const int tag = shape.jointlist[joint].bctag;
    int nearest = 0;
    for (const edgerec& edge : shape.edgelist) {
        if (edge.number == skip || !edge.live || !edge.is_arc() || edge.arc.r1 != circle.r1 ||
            !(edge.arc.center == circle.center))
            continue;
        for (const int end : {edge.from, edge.to}) {
            if (end == joint || end == other_end) continue;
            const jointrec& there = shape.jointlist[end];
            if (tag != 0 && there.bctag != 0 && there.bctag != tag) continue;
            if (const double d = distance(there.point.xy(), p); d < reach) {
                reach = d;
                nearest = end;
            }
        }
    }
    return nearest;
}

/// Refuses circle `later`, about the centre of the earlier `circle` and a hair from it, where the
/// ring between them is a region of its own: the region that holds the ring, seen at eight
/// bearings, is neither what holds the inside nor the outside. Drawn as one, the two circles took
/// such a ring's region from the solid with only a warning (its volume 0).
/// Where the ring belongs to one side, as where a circle is drawn twice, a hair apart, for two
/// regions that overlay each other, drawing the two as one loses no region.
void refuse_lost_ring(domain& shape, const arc_spec& circle, const edgerec& later) {
    constexpr int bearings = 8;
    const double inner = std::min(circle.r1, later.arc.r1),
                 outer = std::max(circle.r1, later.arc.r1), half_gap = (outer - inner) / 2;
    shape.bound_regions();
    for (int k = 0; k < bearings; ++k) {
        // Off the joints that start circles at bearing 0.
        const double angle = (k + 0.5) * 2 * std::numbers::pi / bearings;
        const point2 way{std::cos(angle), std::sin(angle)};
        const auto owner = [&](double radius) {
            return shape.find_region(circle.center + radius * way);
        };
        const int ring = owner(inner + half_gap);
        if (ring == 0 || ring == owner(inner - half_gap) || ring == owner(outer + half_gap))
            continue;
        const regionrec& region = shape.regionlist[ring];
        parse_error(later.pos,
                    strformat("Circles about (%g,%g) of Radii %.9g and %.9g Are Too Close!\n"
                              "The ring between them, thinner than a thousandth of the radius,\n"
                              "holds Region %d, which a solid cannot mesh.\n"
                              "Part them by more, or mesh in the plane.",
                              circle.center.x, circle.center.y, circle.r1, later.arc.r1,
                              region.base ? region.base : ring));
    }
}

/// Draws every circle that nearly coincides with an earlier one, its centre and radius within
/// `sliver_tolerance` of the radius, as that circle, with its joints moved onto it. Between two
/// such circles lie crescents far thinner than they are long, which end in points no cell can
/// fill; as one curve, they meet at their joints and repeat each other. A joint moved onto one
/// that is there already becomes that joint; and so does one that lands within
/// `sliver_tolerance` of the radius of a joint of the circle, as the quarter joints of two
/// circles a hair apart do: kept apart, they left an arc as short as the centres are apart, and
/// in a solid a wall as narrow up the whole layer, whose cells ran for minutes. In the plane,
/// circles about one centre are kept apart: the ring between them has no points, may be a region
/// of its own, and is meshed as a thin ring (`thin_ring`). In a solid they are still drawn as one,
/// since a layer's walls a hair apart all round left its lid open, or with straight cells missed
/// the ring's volume by 0.7%; where the ring is a region of its own, which drawn as one would be
/// lost, the script is refused (`refuse_lost_ring`).
void merge_near_circles(domain& shape) {
    edges& list = shape.edgelist;
    for (int i = 1; i <= list.size(); ++i) {
        if (!list[i].is_arc() || !list[i].arc.is_circle() || list[i].periodic != 0) continue;
        const arc_spec circle = list[i].arc;
        for (int k = i + 1; k <= list.size(); ++k) {
            const edgerec& edge = list[k];
            if (!edge.is_arc() || !edge.arc.is_circle() || edge.periodic != 0) continue;
            const double gap =
                distance(edge.arc.center, circle.center) + std::abs(edge.arc.r1 - circle.r1);
            if (gap <= drawn_alike * (circle.r1 + norm(circle.center)) ||
                !(gap < sliver_tolerance * circle.r1))
                continue;
            // Arcs within the tolerance between the same joints are merged as duplicates.
            const bool same_ends = (edge.from == list[i].from && edge.to == list[i].to) ||
                                   (edge.from == list[i].to && edge.to == list[i].from);
            if (gap <= shape.bounds.fuzz && same_ends) continue;
            if (gap > shape.bounds.fuzz && same_centre(edge.arc, circle, shape.bounds.fuzz)) {
                if (shape.problem->dimension == 2) continue;
                refuse_lost_ring(shape, circle, edge);
            }
            list[k].arc.center = circle.center;
            list[k].arc.r1 = list[k].arc.r2 = circle.r1;
            for (const bool start : {true, false}) {
                const int end = start ? list[k].from : list[k].to,
                          other_end = start ? list[k].to : list[k].from;
                const point2 p = shape.jointlist[end].point.xy(),
                             on = circle.center + circle.r1 * unit(p - circle.center);
                if (const int there = joint_to_fuse(shape, end, on)) {
                    fuse_joints(shape, end, there);
                } else if (const int near = circle_joint_near(shape, circle, k, end, other_end, on,
                                                              sliver_tolerance * circle.r1)) {
                    list.move_joint(shape.jointlist, end, shape.jointlist[near].point.xy(),
                                    shape.bounds);
                    fuse_joints(shape, end, near);
                } else {
                    list.move_joint(shape.jointlist, end, on, shape.bounds);
                }
            }
        }
    }
}

/// Moves every whole circle that nearly touches another, one inside the other or the two apart,
/// nearer than `sliver_tolerance` of the smaller radius without crossing it, until the two touch:
/// the smaller is shifted along the line of centres by the gap, with its joints. The strip between
/// them, as thin as the gap where they pass and widening only with the square of the distance
/// along, was a wall of that width over the whole height of a layer, which the front could not
/// fill; touching, they part at a joint where the crossings are found, as a line that passes a
/// circle so near is bent through the point it passes. A circle is drawn as arcs about one centre
/// with one radius; the larger needs only an arc where they pass. Only in a solid: in the plane
/// the strip is graded from the gap and meshes, where curved cells could not follow the cusps of
/// circles that touch.
void touch_near_circles(domain& shape) {
    edges& list = shape.edgelist;
    const double fuzz = shape.bounds.fuzz;
    const auto circular = [&](const edgerec& edge) {
        return edge.live && edge.is_arc() && edge.arc.is_circle() && edge.periodic == 0;
    };
    const auto same_circle = [&](const arc_spec& a, const arc_spec& b) {
        return same_centre(a, b, fuzz) && std::abs(a.r1 - b.r1) < fuzz;
    };
    for (int k = 1; k <= list.size(); ++k) {
        if (!circular(list[k])) continue;
        const arc_spec small = list[k].arc;
        // The arcs of its circle, which must go all round, and this is the first of them.
        lvector arcs;
        double turned = 0;
        for (const edgerec& edge : list)
            if (circular(edge) && same_circle(edge.arc, small)) {
                arcs.push(edge.number);
                turned += std::abs(edge.arc.sweep);
            }
        if (arcs[1] != k || std::abs(turned - 2 * std::numbers::pi) > 1e-9) continue;
        for (const edgerec& other : list) {
            if (!circular(other) || same_circle(other.arc, small) || other.arc.r1 < small.r1)
                continue;
            const arc_spec& big = other.arc;
            const point2 apart = small.center - big.center;
            const double d = norm(apart);
            if (d <= fuzz) continue;
            // Positive when one lies inside the other or the two are apart: the gap where they
            // pass, at the point of the larger in line with both centres.
            const double inside = big.r1 - small.r1 - d, outside = d - big.r1 - small.r1;
            const double gap = std::max(inside, outside);
            if (gap <= fuzz || !(gap < sliver_tolerance * small.r1) ||
                big.on_arc(big.center + big.r1 / d * apart, separate_tolerance) == arc_place::off)
                continue;
            const point2 shift = (inside > 0 ? gap : -gap) / d * apart;
            lvector joints;
            for (const int e : arcs) {
                list[e].arc.center = list[e].arc.center + shift;
                joints.push_unique(list[e].from);
                joints.push_unique(list[e].to);
            }
            // From the last, as a joint that lands on another becomes it and the later ones are
            // numbered down.
            std::ranges::sort(joints, std::greater{});
            for (const int j : joints) {
                const point2 to = shape.jointlist[j].point.xy() + shift;
                if (const int there = joint_to_fuse(shape, j, to))
                    fuse_joints(shape, j, there);
                else
                    list.move_joint(shape.jointlist, j, to, shape.bounds);
            }
            break;
        }
    }
}

}  // namespace

int edge_network::split_edges(domain& shape) {
    const trace_scope trace{"domain::split_edges"};
    // An edge that a fillet has used up is dead already, and in no loop.
    for (int e = shape.edgelist.size(); e >= 1; --e)
        if (!shape.edgelist[e].live) remove_edge(shape, e, 0);
    merge_near_circles(shape);
    if (shape.problem->dimension == 3) touch_near_circles(shape);
    // A joint made at a crossing may lie on a third edge.
    int rounds = 0;
    for (int known = 0; known < shape.edgelist.size(); ++rounds) {
        if (rounds == most_split_rounds) {
            // The last piece split off ends at the joint split at.
            const point2 at = shape.jointlist[shape.edgelist[shape.edgelist.size()].to].point.xy();
            parse_error(shape.edgelist[shape.edgelist.size()].pos,
                        strformat("Outlines Cannot Be Parted\nat (%g,%g)\n"
                                  "Two outlines nearly coincide there: draw them as one, or part "
                                  "them by more.\nClick 'Domain'",
                                  at.x, at.y));
        }
        known = shape.edgelist.size();
        split_at_joints(shape);
        split_at_crossings(shape);
        shape.problem->cpu_tick();
    }
    return rounds;
}

void edge_network::merge_edges(domain& shape) {
    const trace_scope trace{"domain::merge_edges"};
    edges& list = shape.edgelist;
    for (int i = 1; i < list.size(); ++i)
        for (int k = i + 1; k <= list.size();) {
            if (const int bent = sliver_side(shape, list[i], list[k]);
                bent != 0 && !repeats(shape, list[i], list[k]))
                list.take_arc(bent, list[bent == k ? i : k], shape.jointlist, shape.bounds);
            if (repeats(shape, list[i], list[k]))
                replace_edge(shape, k, list[i]);
            else
                ++k;
        }
}

void edge_network::refuse_crossed_splines(const domain& shape) {
    for (const edgerec& spline : shape.edgelist) {
        if (!spline.live || spline.type != curve_type::cubic) continue;
        for (const edgerec& other : shape.edgelist) {
            if (!other.live || &other == &spline || !spline.box.xy().overlaps(other.box.xy()))
                continue;
            if (const auto p = chord_crossing(shape.jointlist, {spline, 0, spline.length},
                                              {other, 0, other.length}, chord_levels))
                parse_error(spline.pos, strformat("A Spline crosses another Boundary\nat (%g,%g)\n"
                                                  "Click 'Domain'",
                                                  p->x, p->y));
        }
    }
}
