// Accumulation of p-norms.
#pragma once

#include <cmath>

/// The mean of |x|^p over samples, and its p-th root.
///
/// The sum is kept relative to the largest sample, so `average` neither underflows nor overflows
/// however high the power.
class weighting {
public:
    explicit weighting(double exponent = 2) : exponent_{exponent}, squarings_{squarings(exponent)} {}

    double exponent() const { return exponent_; }
    int count() const { return count_; }
    void clear() { *this = weighting{exponent_}; }

    /// |x|^p, saturating at 1e300.
    double weight(double x) const { return std::fmin(power(std::abs(x)), saturation); }
    /// The p-th root of x.
    double unweight(double x) const { return std::pow(x, 1 / exponent_); }

    /// Adds a sample. A NaN makes every later result NaN.
    void sumweight(double x) {
        x = std::abs(x);
        ++count_;
        if (x > largest_) {
            relative_sum_ = relative_sum_ * power(largest_ / x) + 1;
            largest_ = x;
        } else if (x != 0) {
            relative_sum_ += x == largest_ ? 1 : power(x / largest_);
        }
    }

    /// The p-th root of that mean; 0 without samples.
    double average() const { return count_ ? largest_ * unweight(relative_sum_ / count_) : 0; }

private:
    static constexpr double saturation = 1e300;

    /// How often squaring gives the power, for the powers of two up to this; else 0.
    static constexpr int most_squarings = 6;
    static int squarings(double exponent) {
        for (int k = 1; k <= most_squarings; ++k)
            if (exponent == std::ldexp(1.0, k)) return k;
        return 0;
    }

    double power(double x) const {
        if (squarings_ == 0) return std::pow(x, exponent_);
        for (int k = 0; k < squarings_; ++k) x *= x;
        return x;
    }

    double exponent_;
    int squarings_;
    double largest_ = 0;
    double relative_sum_ = 0;
    int count_ = 0;
};
