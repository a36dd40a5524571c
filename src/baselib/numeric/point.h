// Points and vectors of the plane and of space.
#pragma once

#include <cassert>
#include <cmath>
#include <cstdint>

#include "baselib/containers/vector1.h"

// A pair of coordinates with value semantics; operators return new points and a default one is the
// origin. Arithmetic stays in T, so integer points divide with truncation: (7, −7) / 2 is (3, −3).
template <class T>
struct plane_point {
    T x = 0, y = 0;

    /// The coordinate along axis 1 or 2.
    constexpr T& operator[](int axis) { return assert(axis == 1 || axis == 2), axis == 1 ? x : y; }
    // Indexes a copy, so the axis check is written once and the caller gets a value, not a
    // reference.
    constexpr T operator[](int axis) const { return plane_point{*this}[axis]; }

    // Compares exactly, without tolerance; a point with a NaN coordinate differs even from itself.
    constexpr bool operator==(const plane_point&) const = default;
    constexpr plane_point operator-() const { return {-x, -y}; }
    constexpr plane_point operator+(plane_point b) const { return {x + b.x, y + b.y}; }
    constexpr plane_point operator-(plane_point b) const { return {x - b.x, y - b.y}; }
    // The factor is converted to T before multiplying, so an integer point cannot be scaled by a
    // fraction this way.
    constexpr plane_point operator*(T s) const { return {x * s, y * s}; }
    constexpr plane_point operator/(T s) const { return {x / s, y / s}; }
    // As a friend inside the template it is no template itself, so the factor may convert: 2.0
    // times a float point compiles.
    friend constexpr plane_point operator*(T s, plane_point a) { return a * s; }
    // The compound forms go through the binary ones and take the operand by value, so p −= p is
    // well defined.
    constexpr plane_point& operator+=(plane_point b) { return *this = *this + b; }
    constexpr plane_point& operator-=(plane_point b) { return *this = *this - b; }
    constexpr plane_point& operator*=(T s) { return *this = *this * s; }
    constexpr plane_point& operator/=(T s) { return *this = *this / s; }
};

using point2 = plane_point<double>;
using spoint = plane_point<float>;
using lpoint = plane_point<std::int32_t>;

// The counterpart in space, always in double precision, with axes also counted from 1.
struct point3 {
    double x = 0, y = 0, z = 0;

    /// The coordinate along axis 1, 2 or 3.
    constexpr double& operator[](int axis) {
        assert(axis >= 1 && axis <= 3);
        // The range is checked by the assert alone; where asserts are compiled out, an index other
        // than 1 or 2 lands on z.
        return axis == 1 ? x : axis == 2 ? y : z;
    }
    constexpr double operator[](int axis) const { return point3{*this}[axis]; }
    // Drops the height; `lift` goes the other way.
    constexpr point2 xy() const { return {x, y}; }

    constexpr bool operator==(const point3&) const = default;
    constexpr point3 operator-() const { return {-x, -y, -z}; }
    constexpr point3 operator+(point3 b) const { return {x + b.x, y + b.y, z + b.z}; }
    constexpr point3 operator-(point3 b) const { return {x - b.x, y - b.y, z - b.z}; }
    constexpr point3 operator*(double s) const { return {x * s, y * s, z * s}; }
    constexpr point3 operator/(double s) const { return {x / s, y / s, z / s}; }
    friend constexpr point3 operator*(double s, point3 a) { return a * s; }
    constexpr point3& operator+=(point3 b) { return *this = *this + b; }
    constexpr point3& operator-=(point3 b) { return *this = *this - b; }
    constexpr point3& operator*=(double s) { return *this = *this * s; }
    constexpr point3& operator/=(double s) { return *this = *this / s; }
};

/// A point of the plane at height `z`.
constexpr point3 lift(point2 p, double z = 0) { return {p.x, p.y, z}; }

constexpr double dot(point2 a, point2 b) { return a.x * b.x + a.y * b.y; }
constexpr double dot(point3 a, point3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

/// Positive when `b` lies counter-clockwise from `a`.
constexpr double cross(point2 a, point2 b) { return a.x * b.y - a.y * b.x; }
// Perpendicular to both arguments by the right-hand rule: (1, 0, 0) and (0, 1, 0) give (0, 0, 1).
// Swapping the arguments flips the sign, and parallel vectors give zero.
constexpr point3 cross(point3 a, point3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

/// The squared length.
constexpr double norm2(point2 a) { return dot(a, a); }
// Needs no square root, which suffices for comparing lengths.
constexpr double norm2(point3 a) { return dot(a, a); }
inline double norm(point2 a) { return std::sqrt(norm2(a)); }
inline double norm(point3 a) { return std::sqrt(norm2(a)); }
inline double distance(point2 a, point2 b) { return norm(a - b); }
inline double distance(point3 a, point3 b) { return norm(a - b); }

/// The vector scaled to length 1; the zero vector stays as it is.
inline point2 unit(point2 a) { return norm2(a) > 0 ? a / norm(a) : a; }
// The test keeps a zero vector from becoming 0/0, that is NaN. (3, 0, 4) has length 5 and becomes
// (0.6, 0, 0.8).
inline point3 unit(point3 a) { return norm2(a) > 0 ? a / norm(a) : a; }

/// `a` turned a quarter counter-clockwise.
constexpr point2 left_normal(point2 a) { return {-a.y, a.x}; }

/// `a` at t = 0, `b` at t = 1.
constexpr point2 lerp(point2 a, point2 b, double t) { return a + (b - a) * t; }
// t is not limited to [0, 1]; beyond it the line is extended. From the origin to (2, 4, 6), t =
// 1.5 gives (3, 6, 9).
constexpr point3 lerp(point3 a, point3 b, double t) { return a + (b - a) * t; }
constexpr point2 midpoint(point2 a, point2 b) { return (a + b) * 0.5; }
constexpr point3 midpoint(point3 a, point3 b) { return (a + b) * 0.5; }

inline bool is_finite(point2 a) { return std::isfinite(a.x) && std::isfinite(a.y); }
// False as soon as one coordinate is infinite or NaN.
inline bool is_finite(point3 a) { return is_finite(a.xy()) && std::isfinite(a.z); }

using dpointvector = vector1<point2>;
using dpointvector2 = vector1<dpointvector>;
using dpoint3vector = vector1<point3>;
using spointvector = vector1<spoint>;
using lpointvector = vector1<lpoint>;
