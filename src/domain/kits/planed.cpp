/*
 * Builds the plane of a triangle and answers nearest-point, ray and fold queries on it. The
 * closest and ray tests share area_coords and leave its result in ac. A degenerate triangle gets a
 * zero normal and A = 0, which both tests turn aside before dividing by its area.
 */
#include "domain/kits/planed.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "domain/kits/lines.h"

planed planed::params(point3 a, point3 b, point3 c) {
    const point3 n = cross(a, b, c);
    const double length = norm(n);
    const point3 normal = length != 0 ? (1 / length) * n : n;
    return {normal, dot(normal, a), length};
}

std::array<double, 4> planed::area_coords(point3 p, point3 a, point3 b, point3 c) {
    const point3 n = cross(a, b, c);
    const double m = dot(n, n);
    // Height off the plane drops out in the product with n: a = (0,0,0), b = (1,0,0), c = (0,1,0)
    // and p = (0.25,0.25,5) give 0.5, 0.25, 0.25 and a remainder of 0.
    const double wa = area_normal(b, c, p, n) / m;
    const double wb = area_normal(c, a, p, n) / m;
    const double wc = area_normal(a, b, p, n) / m;
    return {wa, wb, wc, 1 - wa - wb - wc};
}

namespace {

/// Faces whose normals agree this closely meet flat.
constexpr double flat_cosine = -0.999999;
/// Faces whose normals are this close to opposite are folded shut.
constexpr double shut_gap = 1e-12;

}  // namespace

double planed::smallest_angle(point3 a, point3 b, point3 c) {
    const auto angle = [](point3 at, point3 p, point3 q) {
        // Rounding can push the cosine past ±1, where acos gives NaN.
        return std::acos(std::clamp(dot(unit(p - at), unit(q - at)), -1.0, 1.0));
    };
    return std::min({angle(a, b, c), angle(b, c, a), angle(c, a, b)});
}

double planed::angle(point3 g, point3 h, point3 e) {
    const double c = -dot(g, h);
    if (c < flat_cosine) return std::numbers::pi;
    if (1 - c < shut_gap) return 0;
    const point3 m = ::cross(g, h);
    const double lengths = norm(e) * norm(m);
    if (lengths == 0) return std::numbers::pi;  // a degenerate face does not fold
    // With e along the shared edge the first argument is ±1, so faces at right angles give π/2 or
    // 3π/2 by its sign.
    const double fold = std::atan2(dot(m, e) / lengths, c);
    return fold < 0 ? fold + 2 * std::numbers::pi : fold;
}

double patchd::closest(point3& q, point3 p, bool inside, bool edges) {
    q = p;
    if (A != 0) {
        const double height = std::abs(distance(p));
        q = project(p);
        if (!inside) return height;
        ac = area_coords(q, p1, p2, p3);
        if (ac[0] >= 0 && ac[1] >= 0 && ac[2] >= 0) return height;
    }
    // Here q is still the foot, or p itself for a degenerate triangle.
    if (!edges) return no_distance;

    point3 q1{}, q2{}, q3{};
    const double d1 = line_closest(q1, p, p2, p3);
    const double d2 = line_closest(q2, p, p3, p1);
    const double d3 = line_closest(q3, p, p1, p2);
    q = d1 < d2 && d1 < d3 ? q1 : d2 < d3 ? q2 : q3;
    return std::min({d1, d2, d3});
}

double patchd::hit_plane(point3 p, point3 v, double tmax, double tol, bool one_sided) {
    const double height = distance(p);
    const double slope = dot(N, v);
    // A ray parallel to the plane has slope 0 and leaves here, before the division. Height 2,
    // slope −0.5 and tmax 10 pass, as 2 < 5, and give t = 4.
    if (std::abs(height) >= std::abs(slope) * tmax) return tmax;
    const double t = -height / slope;
    if (one_sided && !(height > 0 && slope < 0 && t > tmax * 1e-6)) return tmax;
    // Both hit and ac are overwritten even if the point proves to lie outside the triangle.
    hit = p + t * v;
    ac = area_coords(hit, p1, p2, p3);
    return ac[0] < -tol || ac[1] < -tol || ac[2] < -tol ? tmax : t;
}
