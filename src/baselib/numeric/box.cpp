/*
 * Clips in double precision whatever the coordinate type, and writes to the ends only once the
 * segment is known to meet the box.
 */
#include "baselib/numeric/box.h"

#include <cmath>
#include <cstdint>
#include <type_traits>

// Liang and Barsky: each pair of sides narrows the range of the segment's parameter.
template <class T>
clipped plane_box<T>::clip_segment(point& a, point& b) const {
    const bool a_inside = contains(a), b_inside = contains(b);
    if (a_inside && b_inside) return clipped::inside;

    const auto widen = [](point p) { return point2{double(p.x), double(p.y)}; };
    const point2 start = widen(a), step = widen(b) - start, low = widen(min), high = widen(max);
    // An inverted box must leave here, since std::clamp below requires low <= high.
    if (!is_finite(step) || low.x > high.x || low.y > high.y) return clipped::outside;
    double enter = 0, leave = 1;
    for (const int axis : {1, 2}) {
        if (step[axis] == 0) {
            if (start[axis] < low[axis] || start[axis] > high[axis]) return clipped::outside;
            continue;
        }
        // From x = -10 to 30 with sides 0 and 10, these are 0.25 and 0.5; a negative step swaps
        // their order, hence the min and max below.
        const double t_low = (low[axis] - start[axis]) / step[axis];
        const double t_high = (high[axis] - start[axis]) / step[axis];
        enter = std::max(enter, std::min(t_low, t_high));
        leave = std::min(leave, std::max(t_low, t_high));
    }
    if (enter > leave) return clipped::outside;

    const auto at = [&](double t) {
        point p;
        for (const int axis : {1, 2}) {
            // Rounding in t could put the point just past a side; the clamp prevents that.
            const double value = std::clamp(start[axis] + t * step[axis], low[axis], high[axis]);
            p[axis] = static_cast<T>(std::is_integral_v<T> ? std::round(value) : value);
        }
        return p;
    };
    if (!a_inside) a = at(enter);
    if (!b_inside) b = at(leave);
    return a_inside ? clipped::second_moved : b_inside ? clipped::first_moved : clipped::both_moved;
}

// The member's body is visible only here, so another coordinate type needs its own line to link.
template struct plane_box<double>;
template struct plane_box<float>;
template struct plane_box<std::int32_t>;
