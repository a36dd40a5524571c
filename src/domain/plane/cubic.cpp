/*
 * Evaluates one cubic segment from its end points and end second derivatives, and answers
 * distance, curvature, turning and crossing questions about it. Queries about a point go through
 * closest, which turns the point into a parameter, and then evaluate the curve there. space_fun
 * also leaves its point and tangent in mutable members, so that space_grad at the same point needs
 * no second search. Evaluation divides by length_, which must therefore not be zero.
 */
#include "domain/plane/cubic.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "domain/kits/crossing.h"

namespace {

/// A bent segment can come close to a point twice; this many steps tell which approach is closer.
constexpr int scan_steps = 8;
/// The search for the closest point ends on a bracket of this fraction of the length.
constexpr double bracket_tolerance = 1e-5;
constexpr int bisections = 60;
constexpr double least_curvature = 1e-37;

/// The place of the minimum of a unimodal function.
template <class Function>
double golden_section(const Function& f, double low, double high, double tolerance) {
    // With this ratio an inner point of the old bracket serves again in the new one, so each pass
    // costs one evaluation. Shrinking a quarter of the length to 1e-5 of it takes 22 passes.
    constexpr double ratio = std::numbers::phi - 1;
    double left = high - ratio * (high - low), right = low + ratio * (high - low);
    double f_left = f(left), f_right = f(right);
    while (high - low > tolerance) {
        if (f_left > f_right) {
            low = left;
            left = right;
            f_left = f_right;
            right = low + ratio * (high - low);
            f_right = f(right);
        } else {
            high = right;
            right = left;
            f_right = f_left;
            left = high - ratio * (high - low);
            f_left = f(left);
        }
    }
    return f_left > f_right ? right : left;
}

}  // namespace

cubic_spec::cubic_spec(point2 p0, point2 p1, point2 d0, point2 d1, double length)
    : p0_(p0), p1_(p1), d0_(d0), d1_(d1), length_(length) {}

point2 cubic_spec::cinterp(double s) const {
    const double t = s / length_, u = 1 - t;
    // The second term vanishes at both ends, so the curve meets p0_ and p1_ whatever the second
    // derivatives. With length 2 and both of them (0, 1), the middle lies 0.5 below the chord.
    return u * p0_ + t * p1_ +
           length_ * length_ / 6 * ((u * u * u - u) * d0_ + (t * t * t - t) * d1_);
}

point2 cubic_spec::cderv(double s) const {
    const double t = s / length_, u = 1 - t;
    return (p1_ - p0_) / length_ + length_ / 6 * ((3 * t * t - 1) * d1_ - (3 * u * u - 1) * d0_);
}

point2 cubic_spec::second_derivative(double s) const { return lerp(d0_, d1_, s / length_); }

// The second derivative is linear in s, so its values at the cuts fix the piece exactly. The piece
// counts its own parameter from 0 at s_from.
cubic_spec cubic_spec::piece(double s_from, double s_to) const {
    return {cinterp(s_from), cinterp(s_to), second_derivative(s_from), second_derivative(s_to),
            s_to - s_from};
}

double cubic_spec::closest(point2 p) const {
    const auto gap = [&](double s) { return norm2(cinterp(s) - p); };
    const double step = length_ / scan_steps;
    double scanned = 0, scanned_gap = gap(0);
    for (int k = 1; k <= scan_steps; ++k) {
        if (const double g = gap(k * step); g < scanned_gap) {
            scanned = k * step;
            scanned_gap = g;
        }
    }
    double s = golden_section(gap, std::max(scanned - step, 0.0), std::min(scanned + step, length_),
                              bracket_tolerance * length_);

    // One Newton step, so that a point of the curve is at no distance from it.
    const point2 offset = cinterp(s) - p, tangent = cderv(s);
    const double slope = norm2(tangent) + dot(offset, second_derivative(s));
    // The slope is the second derivative of half the squared gap; where it is not positive, a
    // Newton step could head for a maximum.
    if (slope > 0) {
        const double polished = std::clamp(s - dot(offset, tangent) / slope, 0.0, length_);
        if (gap(polished) <= gap(s)) s = polished;
    }
    // The golden section only approaches the ends of its bracket, so a scanned sample that is at
    // least as close wins, such as s = 0 itself.
    return scanned_gap <= gap(s) ? scanned : s;
}

double cubic_spec::distance(point2& nearest, point2 p) const {
    nearest = push_to_curve(p);
    return norm(p - nearest);
}

point2 cubic_spec::push_to_curve(point2 p) const { return cinterp(closest(p)); }

double cubic_spec::curve_rad(point2 p) const {
    // The second derivative stands for the curvature because |P′| is close to 1.
    const double curvature = norm(second_derivative(closest(p)));
    return 1 / std::max(curvature, least_curvature);
}

dvector cubic_spec::turning_points(int axis) const {
    crossing turns;
    // These are the coefficients of P′ as a quadratic in t = s / length_, highest power first, so
    // the roots need scaling back to s.
    turns.bcross2(length_ * (d1_ - d0_)[axis] / 2, length_ * d0_[axis], cderv(0)[axis]);
    for (double& t : turns.roots) t *= length_;
    std::ranges::sort(turns.roots);
    return turns.roots;
}

double cubic_spec::cross_yline(double y, double s_from, double s_to) const {
    const bool rising = cinterp(s_to).y > cinterp(s_from).y;
    for (int k = 0; k < bisections; ++k) {
        // Keeps the crossing between the two parameters for rising and falling curves alike:
        // falling from 3 to 1 with y = 2, a middle at 2.5 moves s_from.
        const double middle = (s_from + s_to) / 2;
        ((cinterp(middle).y > y) == rising ? s_to : s_from) = middle;
    }
    return cinterp(s_from).x;
}

void cubic_spec::bound_cubic(dbox3& box) const {
    // The end points are not added, so the box bounds the whole segment only if it already holds
    // them.
    for (int axis = 1; axis <= 2; ++axis)
        for (const double s : turning_points(axis)) box.extend(lift(cinterp(s), box.min.z));
}

double cubic_spec::space_fun(point2 p) const {
    const double s = closest(p);
    const point2 offset = cinterp(s) - p;
    query_ = p;
    tangent_ = cderv(s);
    // For a tangent (1, 0) and p one unit below the curve, the offset is (0, 1), the cross product
    // −1 and the result +1.
    return cross(offset, tangent_) > 0 ? -norm(offset) : norm(offset);
}

point3 cubic_spec::space_grad(point2 p) const {
    if (p != query_) space_fun(p);
    return lift(-left_normal(tangent_));
}
