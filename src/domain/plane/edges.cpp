// Making, splitting and listing edges.
#include "domain/plane/edges.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "baselib/runtime/errors.h"
#include "baselib/runtime/trace.h"
#include "baselib/text/bstring.h"
#include "domain/plane/item_listing.h"

namespace {

// Indexed by the value of curve_type, so the names must stay in the order of that enumeration; a
// new curve type needs its name at the same place here.
constexpr const char* curve_names[] = {"line", "arc", "erc", "cubic", "vline", "eqn"};

constexpr const char* ambiguous_arc =
    "This Arc is ambiguous\n(More than one ellipse fits what the script gives)";

// How far two curves between the same ends may differ, as a fraction of their size, and be one.
constexpr double same_arc_tolerance = 0.01;
constexpr double same_spline_tolerance = 1e-4;

// Centres, radii and midpoints are compared, none of which depends on which end an arc starts
// from. The midpoint test parts the two arcs of one circle between the same ends. For the halves
// of a circle of radius 1 the chord is 2 and the tolerance 0.01; centres and radii agree, but the
// midpoints lie 2 apart, over the limit of 0.5, so they count as two arcs.
bool same_arc(const arc_spec& a, const arc_spec& b, double chord) {
    const double tolerance = same_arc_tolerance * std::min(std::sqrt(a.r1 * a.r2), chord);
    const point2 shift = a.center - b.center;
    return std::max({std::abs(shift.x), std::abs(shift.y), std::abs(a.r1 - b.r1),
                     std::abs(a.r2 - b.r2)}) < tolerance &&
           distance(a.midpoint(), b.midpoint()) < chord / 4;
}

// Three inner points of the first spline are measured against the second, wherever on it the
// nearest point lies, so splines that run opposite ways can still match. The ends are not tested:
// the caller has to know that they are shared. For a spline of length 2 each point must lie within
// 2e-4.
bool same_spline(const cubic_spec& a, const cubic_spec& b) {
    return std::ranges::all_of(std::array{0.25, 0.5, 0.75}, [&](double fraction) {
        point2 nearest;
        return b.distance(nearest, a.cinterp(fraction * a.length())) <
               same_spline_tolerance * a.length();
    });
}

/// The edge's number if it leads between the joints, negated if the other way; else 0.
int signed_if_between(const edgerec& edge, int from, int to) {
    // A closed edge, whose two ends are one joint, satisfies this test first and so comes back
    // positive.
    if (edge.from == from && edge.to == to) return edge.number;
    return edge.from == to && edge.to == from ? -edge.number : 0;
}

// An empty result means that no arc came out of the data; make_arc_edge turns it into a script
// error.
std::optional<arc_spec> infer_arc(const arc_request& request, const jointvec& joints, double fuzz) {
    const auto at = [&](int joint) { return joints[joint].point.xy(); };
    const point2 from = at(request.from);
    switch (request.form) {
    case arc_form::three_points:
        return arc_spec::infer_arc3(from, at(request.to), at(request.third));
    case arc_form::center_end: return arc_spec::infer_arc2c(from, at(request.to), request.center);
    case arc_form::radius_end:
        // The radius may fall short of half the chord by `fuzz`.
        return arc_spec::infer_arc2r(from, at(request.to), request.radius,
                                     2 * fuzz / distance(from, at(request.to)));
    case arc_form::center_angle: return arc_spec::infer_arcca(from, request.center, request.angle);
    }
    return std::nullopt;
}

/// Fits the curve of an edge to its joints, which have moved along it.
void refit(edgerec& edge, const jointvec& joints) {
    // Only lines and arcs are refitted. A cubic or a vertical line keeps the curve and length it
    // had.
    if (edge.type == curve_type::line) {
        edge.make_line_params(joints);
    } else if (edge.is_arc()) {
        arc_spec arc = edge.arc;
        // The old sweep goes in so that the arc keeps its sense of turning; the ends alone would
        // not tell which way round it runs.
        arc.make_angles(joints[edge.from].point.xy(), joints[edge.to].point.xy(), arc.sweep);
        edge.make_arc_params(arc);
    }
}

}  // namespace

int edgerec::if_face(int face) const { return faces.contains(face) ? face : 0; }

void edgerec::make_line_params(const jointvec& joints) {
    type = curve_type::line;
    line = line_params(joints[from].point.xy(), joints[to].point.xy());
    length = distance(joints[from].point, joints[to].point);
}

void edgerec::make_vline_params(const jointvec& joints) {
    type = curve_type::vline;
    vline = {joints[from].point, joints[to].point};
    length = distance(vline.from, vline.to);
}

void edgerec::make_arc_params(const arc_spec& curve) {
    arc = curve;
    curved = true;
    type = arc.is_circle() ? curve_type::arc : curve_type::erc;
    // The sweep is negative for a clockwise arc, hence the absolute value: radius 2 and a sweep of
    // -pi/2 give a length of pi.
    length = std::abs(arc.is_circle() ? arc.r1 * arc.sweep : arc.erc_length(arc.sweep));
}

// Reads the type, curve and length, so the parameters must be made first. The box starts from the
// two ends and is then widened for arcs and cubics, which can bulge beyond them.
void edgerec::bound_edge(const jointvec& joints, boundsrec& bounds) {
    dbox ends{joints[from].point.xy(), joints[from].point.xy()};
    ends.extend(joints[to].point.xy());
    box.set_xy(ends);
    if (is_arc()) arc.bound_arc(box);
    if (type == curve_type::cubic) cubic.bound_cubic(box);
    // This value only falls: an edge that grows later does not raise it again.
    bounds.shortseg = std::min(bounds.shortseg, length);
}

void edgerec::print(std::FILE* out) const {
    std::fprintf(out, "Edge %5d  Joints %4d to %4d ", number, from, to);
    if (!live) {
        if (merge > 0)
            std::fprintf(out, " MERGE %d\n", merge);
        else
            std::fputs("DEAD\n", out);
        return;
    }
    std::fprintf(out, "BCTAG=%d  type=%s ", bctag, curve_names[static_cast<int>(type)]);
    item_listing::enclosed(out, " base=(", base, ")");
    item_listing::enclosed(out, " bloops=(", bloops, ")");
    if (layer > 0) std::fprintf(out, " layer=%d", layer);
    if (sheet > 0) std::fprintf(out, " sheet=%d", sheet);
    std::fprintf(out, " length=%s regions=(", bstring::assign_real_default(length).c_str());
    for (const int region : regions) std::fprintf(out, "%d ", region);
    std::fputc(')', out);
    item_listing::enclosed(out, " spaces=(", spaces, ") ");
    if (!name.empty()) std::fprintf(out, " name=%s", name.c_str());
    std::fputs(feature ? " feature" : " interior", out);
    item_listing::periodic_link(out, periodic, pimage);
    if (jump) std::fputs(" jump", out);
    if (merge > 0) std::fprintf(out, " merge %d\n", merge);
    std::fputc('\n', out);
    if (is_arc()) {
        std::fprintf(out, "      center=(%g,%g) rad=(%g,%g) ang=%g dang=%g\n", arc.center.x,
                     arc.center.y, arc.r1, arc.r2, arc.start, arc.sweep);
    }
    item_listing::counted_row(out, "Faces", faces);
    item_listing::counted_row(out, "Regions", regions);
}

namespace {

/// The unit tangent in plan of an edge at a point of it.
point3 tangent_at(const jointvec& joints, const edgerec& edge, point3 p) {
    // A difference over a short step either way serves all curves that can be walked along. At an
    // end the step is clamped and the difference becomes one-sided. The edge must have length,
    // which runs_beside checks before calling.
    const double s = edge.get_dist(joints, p), step = 1e-4 * edge.length;
    point3 along = edge.move_dist(joints, std::min(s + step, edge.length)) -
                   edge.move_dist(joints, std::max(s - step, 0.0));
    along.z = 0;
    return unit(along);
}

constexpr double side_by_side = 0.866;  // cosine of 30 degrees

}  // namespace

bool runs_beside(const jointvec& joints, const edgerec& edge, point3 p, const edgerec& other,
                 point3 foot, double reach) {
    // An edge without length has no tangent, and on one no longer than twice the reach no foot can
    // be far enough from both ends. With length 1 and reach 0.2 the foot must lie between 0.2 and
    // 0.8.
    if (!(edge.length > 0) || !(other.length > 2 * reach)) return false;
    const double along = other.get_dist(joints, foot);
    if (along < reach || along > other.length - reach) return false;
    // The absolute value lets the two edges run in opposite senses.
    return std::abs(dot(tangent_at(joints, edge, p), tangent_at(joints, other, foot))) >=
           side_by_side;
}

// Each edge comes with its own joint list, so the two may belong to different lists. The shorter
// chord sets the stricter tolerance for arcs.
bool same_curve(const edgerec& a, const jointvec& a_joints, const edgerec& b,
                const jointvec& b_joints) {
    const auto chord = [](const edgerec& edge, const jointvec& joints) {
        return distance(joints[edge.from].point.xy(), joints[edge.to].point.xy());
    };
    // Circular and elliptic arcs are compared with each other too, so this comes before the test
    // for equal types.
    if (a.is_arc() && b.is_arc())
        return same_arc(a.arc, b.arc, std::min(chord(a, a_joints), chord(b, b_joints)));
    return a.type == b.type && (a.type != curve_type::cubic || same_spline(a.cubic, b.cubic));
}

int edges::new_edge(int from, int to) {
    edgerec& edge = append();
    // Numbers are the size after appending, so they start at 1. That leaves 0 free to mean no edge
    // and the sign free to carry the direction.
    edge.number = size();
    edge.base = {edge.number};
    edge.from = from;
    edge.to = to;
    return edge.number;
}

int edges::copy_edge(const edgerec& source) {
    edgerec& edge = append(source);
    // Base, regions, conditions and the periodic map stay as copied. A caller that wants the loops
    // as well must put them back, as split does.
    edge.layer = edge.sheet = edge.merge = edge.match = edge.psource = 0;
    edge.bloops.clear();
    edge.splitbase.clear();
    edge.samples.clear();
    return edge.number = size();
}

int edges::find_straight(curve_type type, int from, int to) const {
    for (const edgerec& edge : *this) {
        // An edge of no length still waits for its spline or fillet.
        const int found = signed_if_between(edge, from, to);
        if (found != 0 && edge.type == type && edge.length > 0) return found;
    }
    return 0;
}

int edges::make_line_edge(const jointvec& joints, int from, int to, boundsrec& bounds) {
    if (const int found = find_straight(curve_type::line, from, to)) return found;
    // The parameters come before bound_edge, which reads the length they set.
    edgerec& edge = (*this)[new_edge(from, to)];
    edge.make_line_params(joints);
    edge.bound_edge(joints, bounds);
    return edge.number;
}

int edges::make_vline_edge(const jointvec& joints, int from, int to, boundsrec& bounds) {
    if (const int found = find_straight(curve_type::vline, from, to)) return found;
    edgerec& edge = (*this)[new_edge(from, to)];
    edge.make_vline_params(joints);
    edge.bound_edge(joints, bounds);
    return edge.number;
}

int edges::make_arc_edge(jointvec& joints, const arc_request& request, boundsrec& bounds,
                         const textloc& pos) {
    const trace_scope trace{"edges::make_arc_edge"};
    const std::optional<arc_spec> arc = infer_arc(request, joints, bounds.fuzz);
    if (!arc) parse_error(pos, ambiguous_arc);
    // Written as a negated test so that a radius that is not a number is refused as well.
    if (!(arc->r1 > 0 && arc->r2 > 0)) parse_error(pos, "Zero-Radius arc");
    int to = request.to;
    // This form gives no end joint, so one is made where the arc ends: about (0,0) from (1,0), a
    // quarter turn ends at (0,1). It is made after the checks, so a refused arc adds no joint.
    if (request.form == arc_form::center_angle) {
        const point2 end = arc->point_at(arc->start + arc->sweep);
        to = joints.make_joint(end.x, end.y, bounds);
    }
    return finish_arc_edge(*arc, joints, request.from, to, bounds);
}

int edges::finish_arc_edge(const arc_spec& arc, const jointvec& joints, int from, int to,
                           boundsrec& bounds) {
    const double chord = distance(joints[from].point, joints[to].point);
    // Unlike straight edges, several arcs may join the same two joints, so the ends alone do not
    // prove a repeat and the search goes on past an arc that differs.
    for (const edgerec& edge : *this) {
        const int found = signed_if_between(edge, from, to);
        if (found != 0 && edge.is_arc() && same_arc(edge.arc, arc, chord)) return found;
    }
    edgerec& edge = (*this)[new_edge(from, to)];
    edge.make_arc_params(arc);
    edge.bound_edge(joints, bounds);
    check_bounds_box(bounds, edge.box);
    return edge.number;
}

int edges::split(int edge, const jointvec& joints, int joint, boundsrec& bounds) {
    const trace_scope trace{"edges::split"};
    edgerec& second = (*this)[edge];
    // A cubic has to be refused here because refit would leave both pieces with the whole curve.
    if (second.type == curve_type::cubic) exec_err("Illegal Spline Split");
    edgerec& first = (*this)[copy_edge(second)];
    // Splitting edge 5, from joint 1 to 2, at joint 7 in a list of nine makes edge 10 from 1 to 7,
    // while edge 5 now runs from 7 to 2.
    first.to = second.from = joint;
    first.bloops = second.bloops;
    second.splitbase.merge_unique(second.base);
    refit(first, joints);
    refit(second, joints);
    first.bound_edge(joints, bounds);
    return first.number;
}

void edges::move_joint(jointvec& joints, int joint, point2 to, boundsrec& bounds) {
    // The joint moves before the edges are refitted, since they read its place from the list. Its
    // height is kept.
    joints[joint].point = lift(to, joints[joint].point.z);
    // The whole list is searched rather than the joint's own list of edges, so joinings need not
    // have run.
    for (edgerec& edge : *this)
        if (edge.ends_at(joint)) {
            refit(edge, joints);
            edge.bound_edge(joints, bounds);
        }
}

void edges::take_arc(int edge, const edgerec& model, const jointvec& joints, boundsrec& bounds) {
    edgerec& taker = (*this)[edge];
    // An edge that starts at the model's other end takes the opposite sweep: a model from 3 to 4
    // sweeping +1 gives an edge from 4 to 3 a sweep of -1.
    const bool along = taker.from == model.from;
    arc_spec arc = model.arc;
    arc.make_angles(joints[taker.from].point.xy(), joints[taker.to].point.xy(),
                    along ? arc.sweep : -arc.sweep);
    taker.make_arc_params(arc);
    taker.bound_edge(joints, bounds);
}

void edges::joinings(jointvec& joints) const {
    // Old entries go first, so this can be run again whenever edges have been added or split,
    // which does not update the lists. An end numbered 0 names no joint and is passed over.
    for (jointrec& joint : joints) joint.edges.clear();
    for (const edgerec& edge : *this)
        for (const int end : {edge.from, edge.to})
            if (end > 0) joints[end].edges.insert_sorted(edge.number);
}
