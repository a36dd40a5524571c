#include "domain/kits/dsphere.h"

#include <algorithm>
#include <cmath>
#include <numbers>

/// Two directions whose cosine exceeds this in size are taken as equal or opposite.
constexpr double parallel_cosine = 0.999999;

double dsphere::spharea(point3 p, point3 a, point3 b, point3 c) {
    const double la = distance(a, p), lb = distance(b, p), lc = distance(c, p);
    if (la == 0 || lb == 0 || lc == 0) return 0;
    const point3 u1 = (a - p) / la, u2 = (b - p) / lb, u3 = (c - p) / lc;
    const double c1 = dot(u2, u3), c2 = dot(u1, u3), c3 = dot(u1, u2);
    if (std::max({std::abs(c1), std::abs(c2), std::abs(c3)}) > parallel_cosine) return 0;

    // The spherical excess E of three unit vectors: tan(E/2) = |u1·(u2 × u3)| / (1 + c1 + c2 + c3).
    const double half_excess = std::atan2(std::abs(dot(u1, cross(u2, u3))), 1 + c1 + c2 + c3);
    return half_excess / (2 * std::numbers::pi);
}
