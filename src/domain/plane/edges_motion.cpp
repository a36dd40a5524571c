// Motion along an edge, and distance from it.
#include <algorithm>
#include <cmath>

#include "baselib/runtime/debug.h"
#include "baselib/runtime/errors.h"
#include "domain/plane/edges.h"

namespace {

// The radius given for an edge that is neither an arc nor a cubic: finite, yet so large that the
// edge counts as straight.
constexpr double straight_radius = 1e37;
/// A displayed edge has this many chords, and stops a hair short of its end.
constexpr int display_chords = 20;
// Twenty of these steps reach 20 / 20.01, about 0.9995 of the length.
constexpr double display_step = 1 / 20.01;

}  // namespace

void edgerec::push_to_bdry(point2& p) const {
    switch (type) {
    case curve_type::line: {
        const point2 normal{line.a, line.b};
        // Needs a unit normal. The first term keeps the part of p along the line, the second sets
        // its offset from the origin. For y = 2, (a, b, c) is (0, 1, −2), and (5, 7) goes to (5,
        // 0) + (0, 2) = (5, 2).
        p = cross(normal, p) * left_normal(normal) - line.c * normal;
        return;
    }
    case curve_type::arc:
    case curve_type::erc: p = arc.project(p); return;
    case curve_type::cubic: p = cubic.push_to_curve(p); return;
    default: exec_err("ILLEGAL CURVE TYPE");
    }
}

void edgerec::push_to_bdry(point3& p) const {
    point2 moved = p.xy();
    push_to_bdry(moved);
    p = lift(moved, p.z);
}

// Each case proposes a foot and says whether it lies abreast of the edge; if not, the nearer end
// takes its place. Only x and y count for the distance, and `nearest` keeps the height of p.
double edgerec::edge_distance(const jointvec& joints, point3 p, point3& nearest, double tol) const {
    const point2 at = p.xy(), start = joints[from].point.xy(), end = joints[to].point.xy();
    point2 foot = at;
    bool abreast = false;
    switch (type) {
    case curve_type::line:
        push_to_bdry(foot);
        // The foot is on the endless line, so its farther end tells whether it is between them,
        // give or take tol. With length 10 and tol 0.1, a foot 10.05 from the start still counts,
        // one at 10.2 does not.
        abreast =
            std::max(norm2(foot - start), norm2(foot - end)) < (tol + length) * (tol + length);
        break;
    case curve_type::arc:
    case curve_type::erc: {
        const double travel = arc.travel_to(at);
        // The centre has no direction of its own, so a point within tol of it goes to an end. The
        // travel must also fall within the sweep, whose sign is dropped here.
        abreast = distance(at, arc.center) > tol && travel > 0 && travel <= std::abs(arc.sweep);
        if (abreast) push_to_bdry(foot);
        break;
    }
    case curve_type::cubic:
        push_to_bdry(foot);
        abreast = true;
        break;
    case curve_type::vline: break;
    default: debug_print("ILLEGAL SHAPE=%d\n", static_cast<int>(type)); exec_err("ILLEGAL SHAPE");
    }
    // At equal distances the end wins over the start.
    if (!abreast) foot = norm2(at - end) <= norm2(at - start) ? end : start;
    nearest = lift(foot, p.z);
    return distance(at, foot);
}

double edgerec::edge_distance(const jointvec& joints, point3 p, double tol) const {
    point3 nearest;
    return edge_distance(joints, p, nearest, tol);
}

bool edgerec::between_ends(const jointvec& joints, point2 p) const {
    if (type != curve_type::line) return true;
    const point2 start = joints[from].point.xy(), along = joints[to].point.xy() - start;
    // The dot product is the share of the way times the squared length, which saves a division.
    // From (0, 0) to (4, 0), the point (1, 3) gives 4, inside (0, 16). Both ends are excluded.
    const double t = dot(p - start, along);
    return t > 0 && t < norm2(along);
}

double edgerec::box_distance(point3 p) const {
    // On each axis at most one difference is positive, and 0 wins between the sides. For a box
    // from 0 to 2 on both axes, (5, 1) gives (3, 0), hence 3.
    return norm(point2{std::max({box.min.x - p.x, p.x - box.max.x, 0.0}),
                       std::max({box.min.y - p.y, p.y - box.max.y, 0.0})});
}

point3 edgerec::move_dist(const jointvec& joints, double s) const {
    const point3 start = joints[from].point;
    // Caps only the far end; a negative s leads back before the start of a line or circular arc.
    const double within = std::min(s, length);
    switch (type) {
    case curve_type::line: return start + within * point3{-line.b, line.a, 0};
    case curve_type::arc:
        // Length over radius is the angle, turned against the axis sense for a negative sweep: 1
        // along a clockwise arc of radius 2 is −0.5 radians.
        return lift(arc.point_at(arc.start + (arc.sweep < 0 ? -within : within) / arc.r1), start.z);
    case curve_type::erc: return lift(arc.erc_move(within), start.z);
    case curve_type::cubic: return lift(cubic.cinterp(s), start.z);
    default: exec_err("BAD CURVETYPE");
    }
}

double edgerec::get_dist(const jointvec& joints, point3 p) const {
    switch (type) {
    case curve_type::line: return distance(p.xy(), joints[from].point.xy());
    case curve_type::arc: return std::abs(arc.travel_to(p.xy())) * arc.r1;
    case curve_type::erc:
        return std::abs(arc.erc_length(std::copysign(arc.travel_to(p.xy()), arc.sweep)));
    case curve_type::cubic: return cubic.closest(p.xy());
    default: exec_err("BAD EDGE SHAPE");
    }
}

double edgerec::curvature_radius(point3 p) const {
    switch (type) {
    case curve_type::arc: return arc.r1;
    case curve_type::erc: return arc.erc_rad(p.xy());
    case curve_type::cubic: return cubic.curve_rad(p.xy());
    default: return straight_radius;
    }
}

namespace {

/// The feature at `dist`, read between `after`, the first sample not short of it, and the one
/// before.
edge_sample feature_between(const vector1<edge_sample>& samples, const edge_sample* after,
                            double dist) {
    // `after` must come from a search of samples in rising order of `dist`. Beyond either end the
    // outermost sample is returned as it is, with its own `dist`.
    if (after == samples.end()) return samples.back();
    if (after == samples.begin()) return samples.front();
    const edge_sample& before = after[-1];
    // Here before.dist < dist <= after->dist, so the divisor is positive. Between samples at 2 and
    // 4 with sizes 1 and 3, dist 3 gives t = 0.5 and size 2.
    const double t = (dist - before.dist) / (after->dist - before.dist);
    return {lerp(before.point, after->point, t), std::lerp(before.size, after->size, t), dist};
}

}  // namespace

edge_sample edgerec::feature_at(double dist) const {
    return feature_between(samples, std::ranges::lower_bound(samples, dist, {}, &edge_sample::dist),
                           dist);
}

double edgerec::interp_feature(const jointvec& joints, point3 p, int& place) const {
    const double dist = get_dist(joints, p);
    const int count = samples.size();
    if (count == 0) return feature_at(dist).size;
    // The first sample not short of `dist`, as a search of all of them finds it: from the one
    // found before, steps that double bound it, and the bounds are halved.
    const auto short_of = [&](int i) { return samples[i].dist < dist; };
    // Any value of `place` will do as a first guess, 0 included; a good one only shortens the
    // search.
    const int start = std::clamp(place, 1, count);
    int low, high;  // it lies in [low, high]; count + 1 for none
    if (short_of(start)) {
        low = start + 1;
        int probe = start + 1;
        // With start 3 and the answer 9, the probes 4, 5 and 7 are short and 11 is not, which
        // leaves [8, 11].
        for (int step = 1; probe <= count && short_of(probe); probe = start + (step *= 2))
            low = probe + 1;
        high = std::min(probe, count + 1);
    } else {
        high = start;
        int probe = start - 1;
        for (int step = 1; probe >= 1 && !short_of(probe); probe = start - (step *= 2))
            high = probe;
        // A doubled step can jump below the first sample, so the bound is held at 1.
        low = std::max(probe + 1, 1);
    }
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (short_of(middle))
            low = middle + 1;
        else
            high = middle;
    }
    // A result of count + 1 is no sample, so the last one is remembered instead; the line below
    // still needs the unclamped `low` to reach end().
    place = std::min(low, count);
    return feature_between(samples, samples.begin() + (low - 1), dist).size;
}

double edgerec::interp_feature(const jointvec& joints, point3 p) const {
    return interp_feature(get_dist(joints, p));
}

double edgerec::interp_feature(const jointvec& joints, point3 p, point3& position) const {
    const edge_sample sample = feature_at(get_dist(joints, p));
    position = sample.point;
    return sample.size;
}

dpoint3vector edgerec::show_3d_edge(const jointvec& joints) const {
    dpoint3vector polyline;
    if (length <= 0) return polyline;
    for (int k = 0; k <= display_chords; ++k)
        polyline.push(move_dist(joints, k * display_step * length));
    return polyline;
}
