// Arcs of circles and of ellipses with axes along x and y, and the ways a script can give them.
#pragma once

#include <optional>

#include "baselib/numeric/box.h"
#include "baselib/numeric/point.h"

enum class arc_place { off = 0, at_start = 1, at_end = 2, inside = 3 };

/// The points center + (r1·cos θ, r2·sin θ) for θ from `start` to `start + sweep`.
struct arc_spec {
    point2 center{};
    double r1 = 0;     ///< semi-axis along x
    double r2 = 0;     ///< semi-axis along y; equal to `r1` on a circle
    double start = 0;  ///< radians, in [0, 2π)
    double sweep = 0;  ///< radians, positive counter-clockwise

    /// The shorter arc from `p1` to `p2` on the circle through three points; a half turn runs
    /// away from `p3`. None when the points are collinear.
    static std::optional<arc_spec> infer_arc3(point2 p1, point2 p2, point2 p3);

    /// The shorter arc about `center`: circular when both ends are equally far from it, else
    /// elliptic. None when no ellipse, or more than one, passes through both ends.
    static std::optional<arc_spec> infer_arc2c(point2 p1, point2 p2, point2 center);

    /// The arc of at most half a turn, counter-clockwise for a positive radius. None when the ends
    /// coincide; an error when radius² falls short of (chord/2)² by over the fraction 2·tol.
    static std::optional<arc_spec> infer_arc2r(point2 p1, point2 p2, double radius, double tol);

    /// The circular arc from `p1` through `angle` radians about `center`.
    static arc_spec infer_arcca(point2 p1, point2 center, double angle);

    bool is_circle() const { return r1 == r2; }
    point2 point_at(double theta) const;
    point2 midpoint() const { return point_at(start + sweep / 2); }

    /// The parameter angle θ of `p`, in [0, 2π).
    double angle_of(point2 p) const;

    /// The angle from the start to `p` in the arc's own sense: 0 to |sweep| on the arc, and
    /// negative for points nearer to the start than to the end outside it.
    double travel_to(point2 p) const;

    /// Sets `start` and `sweep` to run from `p1` to `p2` the shorter way. An exact half turn
    /// takes the sign of `sense` unless that is 0.
    void make_angles(point2 p1, point2 p2, double sense = 0);

    /// Where the direction of `p` falls, the ends being tol·|sweep| wide on either side.
    arc_place on_arc(point2 p, double tol) const;

    /// Widens `box` by the extreme points of the curve that lie on the arc.
    void bound_arc(dbox3& box) const;

    /// Where the ray from the centre through `p` meets the curve.
    point2 project(point2 p) const;

    /// Length from `start` through `angle`, signed like it, by three-point Gauss panels.
    double erc_length(double angle) const;

    /// The point at which `erc_length` reaches `distance` along the sweep.
    point2 erc_move(double distance) const;

    /// Radius of curvature at a point of the curve.
    double erc_rad(point2 p) const;
};
