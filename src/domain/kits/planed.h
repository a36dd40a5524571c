// Planes and triangular patches in space.
#pragma once

#include <array>

#include "baselib/numeric/point.h"

/// The plane N·p = D0 of a triangle a, b, c, which runs counter-clockwise seen from the side that
/// N points to. Signed distances are positive on that side.
struct planed {
    point3 N{};     ///< Unit normal; zero for a degenerate triangle.
    double D0 = 0;  ///< Offset along the normal.
    double A = 0;   ///< Twice the area of the defining triangle.

    static planed params(point3 a, point3 b, point3 c);

    double distance(point3 p) const { return dot(N, p) - D0; }
    /// The foot of the perpendicular from `p`.
    point3 project(point3 p) const { return p - distance(p) * N; }

    /// The normal of the triangle, as long as twice its area.
    static point3 cross(point3 a, point3 b, point3 c) { return ::cross(b - a, c - a); }
    static double area(point3 a, point3 b, point3 c) { return 0.5 * norm(cross(a, b, c)); }
    /// Twice the signed area of the triangle seen along `n`, which is not normalised.
    static double area_normal(point3 a, point3 b, point3 c, point3 n) {
        return dot(cross(a, b, c), n);
    }
    /// The area of a plane triangle, positive when it runs counter-clockwise.
    static double area2(point2 a, point2 b, point2 c) {
        return 0.5 * ((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y));
    }
    /// The weights of a, b and c for the projection of `p`, then 1 minus their sum.
    /// The triangle must not be degenerate.
    static std::array<double, 4> area_coords(point3 p, point3 a, point3 b, point3 c);

    /// A measure in [0, 2π) of the fold between faces with unit normals `g` and `h` about the axis
    /// `e`: 0 when folded shut, π when flat. It is atan2(±1, −g·h), which grows with the dihedral
    /// angle but equals it only at right angles; the limits of the fronts are tuned to it.
    static double angle(point3 g, point3 h, point3 e);
    /// The smallest angle of the triangle a, b, c, in radians.
    static double smallest_angle(point3 a, point3 b, point3 c);
};

/// A triangle together with its plane.
struct patchd : planed {
    /// What `closest` returns when no test passes.
    static constexpr double no_distance = 1e300;

    point3 p1{}, p2{}, p3{};
    point3 hit{};                ///< Where a ray last met the plane.
    std::array<double, 4> ac{};  ///< The area coordinates computed last.

    static patchd params_patch(point3 a, point3 b, point3 c) {
        return {planed::params(a, b, c), a, b, c};
    }

    /// The distance from `p` to the plane, with `q` its foot. With `inside` the foot must lie in
    /// the triangle; if it does not, `edges` gives the nearest point of the three sides instead.
    double closest(point3& q, point3 p, bool inside, bool edges);

    /// The parameter t at which the ray p + t·v meets the triangle, widened by `tol` in area
    /// coordinates; `tmax` for a miss or when |t| reaches `tmax`. A `one_sided` ray must start on
    /// the positive side and run towards the plane; otherwise t may be negative.
    double hit_plane(point3 p, point3 v, double tmax, double tol, bool one_sided);
};
