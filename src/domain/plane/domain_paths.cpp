// Finishing the script's paths: splines, fillets and bevels.
#include <algorithm>
#include <cmath>

#include "baselib/numeric/vecops.h"
#include "baselib/runtime/errors.h"
#include "baselib/runtime/trace.h"
#include "domain/plane/domain.h"
#include "graphics/dialog.h"

namespace {

// A spline is refitted until its parameter is its arc length, measured along chords.
constexpr int most_spline_fits = 10;
constexpr int chords_per_segment = 40;
constexpr double spline_length_tolerance = 1e-6;

/// A corner whose cosine is this close to −1 is straight.
constexpr double straight_tolerance = 1e-10;
/// A cut uses up an edge when it leaves less than this fraction of itself.
constexpr double used_up = 1e-6;

/// The segments of the natural spline that reaches the points at the parameters `t`.
vector1<cubic_spec> fit_spline(const dpointvector& points, const dvector& t) {
    dvector x, y;
    for (const point2 p : points) {
        x.push(p.x);
        y.push(p.y);
    }
    const dvector x2 = vecops::spline(t, x), y2 = vecops::spline(t, y);
    vector1<cubic_spec> segments;
    for (int k = 1; k < points.size(); ++k) {
        segments.push(
            {points[k], points[k + 1], {x2[k], y2[k]}, {x2[k + 1], y2[k + 1]}, t[k + 1] - t[k]});
    }
    return segments;
}

/// The length of the curve up to each of its points.
dvector arc_lengths(const vector1<cubic_spec>& segments) {
    dvector lengths{0.0};
    for (const cubic_spec& segment : segments) {
        const double step = segment.length() / chords_per_segment;
        double sum = lengths.back();
        for (int k = 0; k < chords_per_segment; ++k)
            sum += distance(segment.cinterp(k * step), segment.cinterp((k + 1) * step));
        lengths.push(sum);
    }
    return lengths;
}

vector1<cubic_spec> spline_by_arc_length(const dpointvector& points) {
    dvector t{0.0};
    for (int k = 2; k <= points.size(); ++k) t.push(t.back() + distance(points[k - 1], points[k]));
    int fits = 0;
    for (bool settled = false; !settled && fits < most_spline_fits; ++fits) {
        const double before = t.back();
        t = arc_lengths(fit_spline(points, t));
        settled = std::abs(t.back() - before) <= spline_length_tolerance * before;
    }
    if (fits == most_spline_fits) pause_box("Build_Spline Can't Converge on Length");
    return fit_spline(points, t);
}

/// One of the two edges that meet at a corner, with its joint there.
struct corner_leg {
    edgerec& edge;
    int joint;

    bool starts_here() const { return edge.from == joint; }
    point2 point_at(const jointvec& joints, double distance) const {
        return edge.move_dist(joints, starts_here() ? distance : edge.length - distance).xy();
    }
};

corner_leg leg_at(domain& dom, const edgerec& cut, int joint) {
    const lvector& attached = dom.jointlist[joint].edges;
    if (attached.size() != 2) parse_error(cut.pos, "fillet joint needs two boundaries");
    if (!attached.contains(cut.number)) exec_err("fillet crash");
    return {dom.edgelist[attached[attached[1] == cut.number ? 2 : 1]], joint};
}

/// How far from the corner the cut meets its legs.
double setback(const edgerec& cut, const corner_leg& in, const corner_leg& out,
               const jointvec& joints) {
    if (!(cut.corner_size > 0)) parse_error(cut.pos, "Fillet or Bevel size must be positive");
    const double room = std::min(in.edge.length, out.edge.length);
    const double probe = std::min(cut.corner_size, room);
    const point2 corner = joints[cut.from].point.xy();
    const double cosine =
        dot(in.point_at(joints, probe) - corner, out.point_at(joints, probe) - corner) /
        (probe * probe);
    if (cosine < straight_tolerance - 1) parse_error(cut.pos, "Fillet or Bevel needs a corner");

    const double back = cut.corner == corner_cut::fillet
                            ? cut.corner_size * std::sqrt((1 + cosine) / (1 - cosine))
                            : cut.corner_size / std::sqrt(2 * (1 - cosine));
    if (!(back * (1 - used_up) <= room))
        parse_error(cut.pos, "Fillet or Bevel is longer than an adjoining edge");
    return back;
}

/// Drops a leg that the cut takes whole; the cut then ends at the leg's far joint.
void absorb(domain& dom, const corner_leg& leg, edgerec& cut) {
    edgerec& edge = leg.edge;
    const int far = leg.starts_here() ? edge.to : edge.from;
    (cut.from == leg.joint ? cut.from : cut.to) = far;
    edge.from = edge.to = leg.joint;
    edge.make_line_params(dom.jointlist);  // a point, which nothing can cross
    edge.live = dom.jointlist[leg.joint].live = false;
    const auto is_leg = [&](int number) { return std::abs(number) == edge.number; };
    for (const int loop : edge.bloops) dom.looplist[loop].edges.remove_if(is_leg);
    for (periodicrec& map : dom.maplist) map.toedge.remove_if(is_leg);
    dom.edgelist.joinings(dom.jointlist);
}

/// Moves the leg's joint back along it.
void shorten(domain& dom, const corner_leg& leg, edgerec& cut, double back) {
    edgerec& edge = leg.edge;
    jointvec& joints = dom.jointlist;
    if (edge.length - back < used_up * back) return absorb(dom, leg, cut);
    joints[leg.joint].point = lift(leg.point_at(joints, back));
    if (edge.is_arc()) {
        arc_spec arc = edge.arc;
        arc.make_angles(joints[edge.from].point.xy(), joints[edge.to].point.xy(), arc.sweep);
        edge.make_arc_params(arc);
    } else if (edge.type == curve_type::cubic) {
        edge.cubic = leg.starts_here() ? edge.cubic.piece(back, edge.length)
                                       : edge.cubic.piece(0, edge.length - back);
        edge.length = edge.cubic.length();
    } else {
        edge.make_line_params(joints);
    }
    edge.bound_edge(joints, dom.bounds);
}

void cut_corner(domain& dom, edgerec& cut) {
    const jointvec& joints = dom.jointlist;
    const corner_leg in = leg_at(dom, cut, cut.from), out = leg_at(dom, cut, cut.to);
    const point2 corner = joints[cut.from].point.xy();
    const double back = setback(cut, in, out, joints);
    shorten(dom, in, cut, back);
    shorten(dom, out, cut, back);

    if (cut.corner == corner_cut::bevel) {
        cut.make_line_params(joints);
    } else {
        // The arc turns the way the path does, which puts its centre away from the corner.
        const point2 start = joints[cut.from].point.xy(), end = joints[cut.to].point.xy();
        const double radius = std::copysign(cut.corner_size, cross(corner - start, end - corner));
        const auto arc = arc_spec::infer_arc2r(start, end, radius, used_up);
        if (!arc) parse_error(cut.pos, "Fillet or Bevel needs a corner");
        cut.make_arc_params(*arc);
    }
    cut.corner = corner_cut::none;
    cut.bound_edge(joints, dom.bounds);
}

}  // namespace

void domain::make_spline_edges(const lvector& path_joints, const lvector& path_edges) {
    const trace_scope trace{"domain::make_spline_edges"};
    dpointvector points;
    for (const int joint : path_joints) points.push(jointlist[joint].point.xy());
    for (int k = 2; k < path_joints.size(); ++k)
        jointlist[path_joints[k]].kind = joint_kind::spline;

    const vector1<cubic_spec> segments = spline_by_arc_length(points);
    for (int k = 1; k <= path_edges.size(); ++k) {
        edgerec& edge = edgelist[path_edges[k]];
        edge.type = curve_type::cubic;
        edge.curved = true;
        edge.cubic = segments[k];
        edge.length = edge.cubic.length();
        edge.bound_edge(jointlist, bounds);
        check_bounds_box(bounds, edge.box);
    }
}

void domain::filletize() {
    const trace_scope trace{"domain::filletize"};
    edgelist.joinings(jointlist);
    for (edgerec& edge : edgelist)
        if (edge.corner != corner_cut::none) cut_corner(*this, edge);
}
