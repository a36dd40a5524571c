// Distances and crossings of points, segments and lines, in the plane and in space.
#pragma once

#include "baselib/numeric/point.h"
#include "domain/kits/bounds.h"

/// A segment in space.
struct line3 {
    point3 from{}, to{};
};

/// The plane line a·x + b·y + c = 0; (a, b) is the unit normal to the right of its direction.
struct line2 {
    double a = 0, b = 0, c = 0;

    /// Signed distance, positive on the right.
    double offset(point2 p) const { return a * p.x + b * p.y + c; }
};

/// The line org + t·dir, t a length, and the range of its crossings found by `intersect`.
struct parline3 {
    double len = 0;  ///< length of the defining segment
    point3 org{};
    point3 dir{};  ///< unit direction
    point3 hit{};  ///< last crossing; `no_distance` on every axis after a parallel miss
    double tmin = no_distance;
    double tmax = -no_distance;
    double thit = 0;

    /// Lays the line from `a` through `b`, which must differ. The hit fields stay.
    void params(point3 a, point3 b);
};

/// Distance from `p` to the segment ab; `q` becomes the segment's closest point.
double line_closest(point3& q, point3 p, point3 a, point3 b);
double line_distance(point3 p, point3 a, point3 b);

/// Distance between the segments ab and cd; `q1` on ab and `q2` on cd become the closest points
/// (the middle of the overlap when the segments are parallel).
double line_closest_segs(point3& q1, point3 a, point3 b, point3& q2, point3 c, point3 d);
double line_distance_segs(point3 a, point3 b, point3 c, point3 d);

/// The normal form of the line from `a` to `b`, which must differ.
line2 line_params(point2 a, point2 b);

/// Whether ab and cd cross more than the fraction `tol` inside both; if so `p` is the crossing.
bool insect(point2 a, point2 b, point2 c, point2 d, double tol, point2& p);

/// Whether ab and cd, too near parallel for `insect`, still cross more than the fraction `tol`
/// inside both, each with its ends on either side of the other by more than rounding; if so `p` is
/// the crossing, found from the ends' distances to the other line, which stay accurate however
/// shallow the crossing.
bool shallow_insect(point2 a, point2 b, point2 c, point2 d, double tol, point2& p);

/// Whether `line` crosses the coplanar segment ab, stretched by the fraction `tol` at both ends;
/// if so the hit fields take in the crossing.
bool intersect(parline3& line, point3 a, point3 b, double tol);

/// `p` in the frame of the segment ab, in units of its length: x along it, y to its left.
point2 line_relative(point2 p, point2 a, point2 b);
