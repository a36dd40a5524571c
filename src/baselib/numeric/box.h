// Axis-parallel boxes, held as their minimum and maximum corners.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "baselib/numeric/point.h"

/// What clipping did to a segment; the two middle values are bits.
enum class clipped { inside = 0, first_moved = 1, second_moved = 2, both_moved = 3, outside = 4 };

template <class T>
struct plane_box {
    using point = plane_point<T>;

    point min, max;

    /// The box that holds nothing and that any `extend` replaces.
    static constexpr plane_box empty() {
        constexpr T huge = std::numeric_limits<T>::max() / 4;
        return {{huge, huge}, {-huge, -huge}};
    }
    constexpr point size() const { return max - min; }
    constexpr point centre() const { return (min + max) / 2; }
    /// Bounds included.
    constexpr bool contains(point p) const {
        return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y;
    }
    constexpr bool overlaps(const plane_box& b) const {
        return min.x <= b.max.x && b.min.x <= max.x && min.y <= b.max.y && b.min.y <= max.y;
    }
    constexpr void extend(point p) { merge({p, p}); }
    constexpr void merge(const plane_box& b) {
        min = {std::min(min.x, b.min.x), std::min(min.y, b.min.y)};
        max = {std::max(max.x, b.max.x), std::max(max.y, b.max.y)};
    }
    constexpr plane_box widened(T by) const { return {min - point{by, by}, max + point{by, by}}; }

    /// Cuts the segment from `a` to `b` back to its part inside the box. A segment that misses the
    /// box, or has a non-finite end, is `outside` and stays as it is.
    clipped clip_segment(point& a, point& b) const;

    bool operator==(const plane_box&) const = default;
};

using dbox = plane_box<double>;
using sbox = plane_box<float>;
using lbox = plane_box<std::int32_t>;

struct dbox3 {
    point3 min, max;

    /// The box that holds nothing and that any `extend` replaces.
    static constexpr dbox3 empty() { return {{1e300, 1e300, 1e300}, {-1e300, -1e300, -1e300}}; }
    constexpr point3 size() const { return max - min; }
    constexpr point3 centre() const { return midpoint(min, max); }
    constexpr dbox xy() const { return {min.xy(), max.xy()}; }
    constexpr void set_xy(const dbox& b) { *this = {lift(b.min, min.z), lift(b.max, max.z)}; }
    /// Bounds included.
    constexpr bool contains(point3 p) const {
        return xy().contains(p.xy()) && p.z >= min.z && p.z <= max.z;
    }
    constexpr bool overlaps(const dbox3& b) const {
        return xy().overlaps(b.xy()) && min.z <= b.max.z && b.min.z <= max.z;
    }
    constexpr void extend(point3 p) { merge({p, p}); }
    constexpr void merge(const dbox3& b) {
        min = {std::min(min.x, b.min.x), std::min(min.y, b.min.y), std::min(min.z, b.min.z)};
        max = {std::max(max.x, b.max.x), std::max(max.y, b.max.y), std::max(max.z, b.max.z)};
    }
    constexpr dbox3 widened(double by) const {
        return {min - point3{by, by, by}, max + point3{by, by, by}};
    }

    bool operator==(const dbox3&) const = default;
};
