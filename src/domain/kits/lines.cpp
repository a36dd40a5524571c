#include "domain/kits/lines.h"

#include <algorithm>
#include <cmath>

namespace {

// Squared sines below which two directions count as parallel.
constexpr double parallel_segments = 1e-14;
constexpr double parallel_in_plane = 1e-8;
constexpr double parallel_in_space = 1e-9;
/// The least distance of a segment's end from a line it crosses shallowly, as a share of the
/// line's length.
constexpr double shallow_side = 1e-9;

/// The axis of the largest component; `preferred` on a tie, else the first.
int dominant_axis(point3 v, int preferred) {
    int best = preferred;
    for (int axis = 1; axis <= 3; ++axis)
        if (std::abs(v[axis]) > std::abs(v[best])) best = axis;
    return best;
}

}  // namespace

void parline3::params(point3 a, point3 b) {
    org = a;
    len = distance(a, b);
    dir = (b - a) / len;
}

double line_closest(point3& q, point3 p, point3 a, point3 b) {
    const point3 along = b - a;
    const double length2 = norm2(along);
    const double t = length2 > 0 ? dot(along, p - a) / length2 : 0;
    q = t > 1 ? b : t < 0 ? a : a + t * along;
    return distance(p, q);
}

double line_distance(point3 p, point3 a, point3 b) {
    point3 q;
    return line_closest(q, p, a, b);
}

double line_closest_segs(point3& q1, point3 a, point3 b, point3& q2, point3 c, point3 d) {
    const double length1 = distance(a, b), length2 = distance(c, d);
    if (length1 == 0) return line_closest(q2, q1 = a, c, d);
    if (length2 == 0) return line_closest(q1, q2 = c, a, b);

    // A first place on ab: that nearest to the line cd, or the middle of the overlap.
    const point3 u = (b - a) / length1, v = (d - c) / length2;
    const point3 normal = cross(u, v);
    double t;
    if (norm2(normal) > parallel_segments) {
        t = dot(cross(c - a, v), normal) / norm2(normal);
    } else {
        const double tc = dot(u, c - a), td = dot(u, d - a);
        t = (std::max(0.0, std::min(tc, td)) + std::min(length1, std::max(tc, td))) / 2;
    }
    // The distance is convex, so projecting there and back settles whichever ends are involved.
    line_closest(q2, a + std::clamp(t, 0.0, length1) * u, c, d);
    return line_closest(q1, q2, a, b);
}

double line_distance_segs(point3 a, point3 b, point3 c, point3 d) {
    point3 q1, q2;
    return line_closest_segs(q1, a, b, q2, c, d);
}

line2 line_params(point2 a, point2 b) {
    const point2 normal = -left_normal(unit(b - a));
    return {normal.x, normal.y, -dot(normal, a)};
}

bool insect(point2 a, point2 b, point2 c, point2 d, double tol, point2& p) {
    const point2 u = b - a, v = d - c;
    const double det = cross(u, v);
    if (det * det <= parallel_in_plane * norm2(u) * norm2(v)) return false;
    const double t = cross(c - a, v) / det, s = cross(c - a, u) / det;
    if (!(tol < t && t < 1 - tol && tol < s && s < 1 - tol)) return false;
    p = a + t * u;
    return true;
}

bool shallow_insect(point2 a, point2 b, point2 c, point2 d, double tol, point2& p) {
    const point2 u = b - a, v = d - c;
    const double det = cross(u, v), scale = norm2(u) * norm2(v);
    if (!(det * det <= parallel_in_plane * scale) || scale == 0) return false;
    // Each end's side of the other line, as twice the area of a triangle; ends nearer a line than
    // this share of the two lengths lie on it.
    const double least = shallow_side * std::sqrt(scale);
    const double from_a = cross(v, a - c), from_b = cross(v, b - c);
    const double from_c = cross(u, c - a), from_d = cross(u, d - a);
    const auto apart = [&](double x, double y) {
        return std::min(std::abs(x), std::abs(y)) > least && (x < 0) != (y < 0);
    };
    if (!apart(from_a, from_b) || !apart(from_c, from_d)) return false;
    const double t = from_a / (from_a - from_b), s = from_c / (from_c - from_d);
    if (!(tol < t && t < 1 - tol && tol < s && s < 1 - tol)) return false;
    p = a + t * u;
    return true;
}

bool intersect(parline3& line, point3 a, point3 b, double tol) {
    const point3 side = b - a;
    const point3 normal = cross(side, line.dir);
    if (norm2(side) == 0 || norm2(normal) < parallel_in_space * norm2(side)) {
        line.hit = {no_distance, no_distance, no_distance};
        return false;
    }
    const int across = dominant_axis(normal, 3);
    const double s = cross(line.dir, a - line.org)[across] / normal[across];
    if (s < -tol || s > 1 + tol) return false;

    line.hit = a + s * side;
    const int along = dominant_axis(line.dir, 1);
    line.thit = (line.hit - line.org)[along] / line.dir[along];
    line.tmin = std::min(line.tmin, line.thit);
    line.tmax = std::max(line.tmax, line.thit);
    return true;
}

point2 line_relative(point2 p, point2 a, point2 b) {
    const point2 along = b - a;
    return point2{dot(along, p - a), cross(along, p - a)} / norm2(along);
}
