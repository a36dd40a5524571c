// Accumulation of p-norms.
#pragma once

#include <cmath>

/// The mean of |x|^p over samples, and its p-th root.
///
/// The sum is kept relative to the largest sample, so `average` neither underflows nor overflows
/// however high the power.
class weighting {
public:
    explicit weighting(double exponent = 2) : exponent_{exponent} {}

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

    double power(double x) const {
        if (exponent_ == 2) return x * x;
        return exponent_ == 4 ? (x * x) * (x * x) : std::pow(x, exponent_);
    }

    double exponent_;
    double largest_ = 0;
    double relative_sum_ = 0;
    int count_ = 0;
};
