/*
 * Solves a cubic in closed form, refines each root by Newton steps and appends those within the
 * open range to `roots`. Quadratics take the same path with a leading coefficient of zero. Nothing
 * here clears `roots`, so successive calls accumulate.
 */
#include "domain/kits/crossing.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

/// A leading coefficient below this fraction of a later one is dropped from the closed form.
constexpr double negligible = 1e-6;
constexpr int polishing_steps = 3;

struct polynomial {
    double a, b, c, d;

    double operator()(double t) const { return ((a * t + b) * t + c) * t + d; }

    /// Newton steps from an approximate root, for as long as they help.
    double polish(double t) const {
        for (int step = 0; step < polishing_steps; ++step) {
            const double next = t - (*this)(t) / ((3 * a * t + 2 * b) * t + c);
            // Written as a negation so that a NaN or infinite step, as from a zero derivative,
            // also ends the loop and keeps the last good t.
            if (!(std::abs((*this)(next)) < std::abs((*this)(t)))) break;
            t = next;
        }
        return t;
    }
};

dvector quadratic_roots(double a, double b, double c) {
    // A constant has no roots here, not even when it is zero throughout.
    if (a == 0 || std::abs(a) < negligible * std::abs(b))
        return b == 0 ? dvector{} : dvector{-c / b};
    const double discriminant = b * b - 4 * a * c;
    if (discriminant < 0) return {};
    const double root = std::sqrt(discriminant);
    return {(-b - root) / (2 * a), (root - b) / (2 * a)};
}

/// Cardano's formula, in its trigonometric form for three real roots.
dvector cubic_roots(double a, double b, double c, double d) {
    if (a == 0 || std::abs(a) < negligible * std::max(std::abs(b), std::abs(c)))
        return quadratic_roots(b, c, d);
    // With t = s − p the cubic becomes s³ + 3q·s − 2r = 0. For t³ − 6t² + 11t − 6 this gives p =
    // −2, q = −1/3, r = 0, and below the roots 3, 1, 2.
    const double p = b / a / 3;
    const double q = c / a / 3 - p * p;
    const double r = (b / a * (c / a) - 3 * d / a) / 6 - p * p * p;
    const double discriminant = r * r + q * q * q;
    if (discriminant > 0) {
        const double root = std::sqrt(discriminant);
        return {std::cbrt(r + root) + std::cbrt(r - root) - p};
    }
    // The second value is the double root, listed once.
    if (discriminant == 0) return {2 * std::cbrt(r) - p, -std::cbrt(r) - p};
    const double rho = std::sqrt(-q);
    // Rounding can carry the quotient just past 1, where acos gives NaN.
    const double third = std::acos(std::clamp(r / (rho * rho * rho), -1.0, 1.0)) / 3;
    const double even = rho * std::cos(third), odd = std::numbers::sqrt3 * rho * std::sin(third);
    return {2 * even - p, -even - odd - p, -even + odd - p};
}

}  // namespace

void crossing::offer(double t) {
    if (t > -lo && t < 1 + hi) roots.push(t);
}

void crossing::bcross3(double a, double b, double c, double d) {
    // Polishing uses all four coefficients, which makes up for a small leading one dropped from
    // the closed form.
    for (const double t : cubic_roots(a, b, c, d)) offer(polynomial{a, b, c, d}.polish(t));
}

void crossing::bcross2(double a, double b, double c) { bcross3(0, a, b, c); }
