/*
 * Fits splines through given values and evaluates them or their derivatives. An axis turns its
 * points into knots, finds the few splines that are non-zero at a coordinate, and solves a banded
 * system that replaces values by coefficients in place. Curves use one axis; surfaces use two,
 * fitted one after the other. A lookup sums the active splines times their coefficients, so
 * fitting must come first.
 */
#include "baselib/numeric/nubfit.h"

#include <algorithm>
#include <cmath>
#include <limits>

spline_axis::spline_axis(const dvector& points)
    : points_{points}, descending_{points.front() > points.back()} {
    // Everything below relies on ascending points; the flag remembers that the callers' values
    // still come in the old order.
    if (descending_) std::reverse(points_.begin(), points_.end());
    knots_.assign(order(), points_.front());
    // The second and the last but one point get no knot, which is the not-a-knot condition. Six
    // points give four copies of the first, points 3 and 4, and four copies of the last: 10 knots,
    // size plus order.
    for (int i = 3; i <= size() - 2; ++i) knots_.push_back(points_[i]);
    knots_.insert(knots_.end(), order(), points_.back());
}

// The recurrence of Cox and de Boor raises the order step by step; for a derivative its last steps
// are those of the differentiation formula.
spline_axis::active_splines spline_axis::evaluate(double x, int derivative) const {
    const double inside = std::clamp(x, points_.front(), points_.back());
    // The search covers interior knots only, so the right end falls into the last interval of
    // non-zero width, not among the repeated end knots.
    const auto above = std::upper_bound(knots_.begin() + order(), knots_.begin() + size(), inside);
    const int left = static_cast<int>(above - knots_.begin()) - 1;
    active_splines active{left - order() + 1, {}};
    // Coordinates arrive in single precision, so an end of the axis may arrive just beyond itself.
    const bool beyond =
        std::abs(x - inside) > std::numeric_limits<float>::epsilon() * std::abs(inside);
    // All values stay 0 here: the derivative of a too low degree, or of the constant continuation
    // beyond an end.
    if (derivative >= order() || (derivative > 0 && beyond)) return active;

    active.values[0] = 1;
    for (int degree = 1; degree < order(); ++degree) {
        const bool differentiate = degree >= order() - derivative;
        double carried = 0;
        // Each spline of the lower degree feeds two of the next; `carried` holds the share of the
        // right neighbour. On a two-point axis from 0 to 1, x = 0.25 yields 0.75 and 0.25.
        for (int i = 0; i < degree; ++i) {
            const double low = knots_[left + 1 + i - degree], high = knots_[left + 1 + i];
            const double term = active.values[i] / (high - low);
            active.values[i] = carried + term * (differentiate ? -degree : high - inside);
            carried = term * (differentiate ? degree : inside - low);
        }
        active.values[degree] = carried;
    }
    return active;
}

// The collocation matrix is banded and totally positive, so elimination needs no pivoting.
void spline_axis::interpolate(double* values, std::size_t stride) const {
    constexpr int half_band = most_order - 1;
    const int n = size();
    const auto value = [&](int i) -> double& { return values[i * stride]; };
    // Puts the values into the order of the reversed points.
    if (descending_)
        for (int i = 0; i < n / 2; ++i) std::swap(value(i), value(n - 1 - i));

    std::vector<std::array<double, 2 * half_band + 1>> band(n);
    // Only seven diagonals are stored, with the main one in the middle slot, so c may differ from
    // r by at most 3.
    const auto entry = [&](int r, int c) -> double& { return band[r][c - r + half_band]; };
    for (int r = 0; r < n; ++r) {
        const active_splines active = evaluate(points_[r + 1], 0);
        for (int k = 0; k < order(); ++k) entry(r, active.first + k) = active.values[k];
    }
    for (int p = 0; p < n; ++p) {
        const int last = std::min(p + half_band, n - 1);
        for (int r = p + 1; r <= last; ++r) {
            const double factor = entry(r, p) / entry(p, p);
            // Column p below the pivot is not cleared, since back substitution reads only entries
            // right of the diagonal.
            for (int c = p + 1; c <= last; ++c) entry(r, c) -= factor * entry(p, c);
            value(r) -= factor * value(p);
        }
    }
    for (int r = n - 1; r >= 0; --r) {
        for (int c = r + 1; c <= std::min(r + half_band, n - 1); ++c)
            value(r) -= entry(r, c) * value(c);
        value(r) /= entry(r, r);
    }
}

void nubfit1::datacurfit(const dvector& x, std::vector<double> values) {
    axis_ = spline_axis{x};
    coefficients_ = std::move(values);
    axis_.interpolate(coefficients_.data(), 1);
}

double nubfit1::lookup1(double x, int derivative) const {
    const auto active = axis_.evaluate(x, derivative);
    double sum = 0;
    for (int i = 0; i < axis_.order(); ++i)
        sum += active.values[i] * coefficients_[active.first + i];
    return sum;
}

void nubfit2::datasurfit(const dvector& x, const dvector& y, std::vector<double> values) {
    x_axis_ = spline_axis{x};
    y_axis_ = spline_axis{y};
    coefficients_ = std::move(values);
    const std::size_t width = x.size();
    // First every row is solved along x, then every column of those results along y, a column's
    // entries lying `width` apart.
    for (int j = 0; j < y.size(); ++j) x_axis_.interpolate(&coefficients_[j * width], 1);
    for (int i = 0; i < x.size(); ++i) y_axis_.interpolate(&coefficients_[i], width);
}

double nubfit2::lookup2(double x, double y, int x_derivative, int y_derivative) const {
    const auto along = x_axis_.evaluate(x, x_derivative),
               across = y_axis_.evaluate(y, y_derivative);
    const std::size_t width = x_axis_.size();
    double sum = 0;
    for (int j = 0; j < y_axis_.order(); ++j)
        for (int i = 0; i < x_axis_.order(); ++i)
            sum += across.values[j] * along.values[i] *
                   coefficients_[(across.first + j) * width + along.first + i];
    return sum;
}
