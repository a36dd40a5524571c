// Interpolating B-spline curves and surfaces on non-uniform grids.
//
// The splines are cubic with the not-a-knot end condition, so they reproduce cubics; an axis of two
// or three points gets a line or a parabola. Beyond the ends of an axis a spline keeps the value it
// has there.
#pragma once

#include <algorithm>
#include <array>
#include <vector>

#include "baselib/containers/vector1.h"

/// The B-splines along one axis.
class spline_axis {
public:
    static constexpr int most_order = 4;

    /// The splines `first` to `first + order() − 1`, counted from 0; all others vanish there.
    struct active_splines {
        int first = 0;
        std::array<double, most_order> values{};
    };

    spline_axis() = default;
    /// At least two points, strictly ascending or strictly descending.
    explicit spline_axis(const dvector& points);

    int size() const { return points_.size(); }
    int order() const { return std::min(size(), most_order); }
    active_splines evaluate(double x, int derivative) const;
    /// Turns the values at the points, `stride` apart, into the splines' coefficients.
    void interpolate(double* values, std::size_t stride) const;

private:
    dvector points_;  ///< ascending
    bool descending_ = false;
    std::vector<double> knots_;
};

class nubfit1 {
public:
    void datacurfit(const dvector& x, std::vector<double> values);
    /// The value, or the derivative of the given order.
    double lookup1(double x, int derivative = 0) const;

private:
    spline_axis axis_;
    std::vector<double> coefficients_;
};

class nubfit2 {
public:
    /// In `values`, x varies fastest.
    void datasurfit(const dvector& x, const dvector& y, std::vector<double> values);
    /// The value, or the derivative of the given orders in x and y.
    double lookup2(double x, double y, int x_derivative = 0, int y_derivative = 0) const;

private:
    spline_axis x_axis_, y_axis_;
    std::vector<double> coefficients_;
};
