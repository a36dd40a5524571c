/*
 * Keeps x, its residual b − A·x, that residual's norm and the rounding floor in step. A trial
 * point is built and measured in separate buffers and swapped in only if it is better, so a
 * refused correction leaves the state untouched. The unmeasured move drops the residual instead.
 */
#include "baselib/numeric/sparse/iterate.h"

#include <cmath>
#include <limits>

#include "baselib/numeric/vecops.h"

namespace sparsecg {
namespace {

/// The rounding floor, relative to the norm of the terms' magnitudes |b| + |A|·|x|.
constexpr double rounding = 2 * std::numeric_limits<double>::epsilon();

/// A sum that carries the rounding errors of its products and additions along.
struct double_double {
    double high = 0, low = 0;

    void add_product(double a, double b) {
        const double product = a * b, sum = high + product, taken = sum - high;
        // The fma yields the product's rounding error, the bracket the addition's: with high 1 and
        // product 1e-20, sum is 1, taken 0, and low gains 1e-20. Algebraic reordering would cancel
        // these terms.
        low += std::fma(a, b, -product) + ((high - (sum - taken)) + (product - taken));
        high = sum;
    }
};

}  // namespace

iterate::iterate(dvector& x, const sparsemx& a, const dvector& b, bool extended)
    : x_{x}, a_{a}, b_{b}, extended_{extended}, residual_{b}, norm_{vecops::norm(b)} {
    x.assign(b.size(), 0);
}

bool iterate::offer(const dvector& d) {
    trial_ = x_;
    vecops::add(trial_, d);
    trial_residual_.resize(b_.size());
    double squared_terms = 0;
    for (int r = 1; r <= a_.rows(); ++r) {
        const double* value = a_.values(r).data();
        double_double sum{b_[r]};
        double terms = std::abs(b_[r]);
        for (const int column : a_.columns(r)) {
            const double term = *value * trial_[column];
            terms += std::abs(term);
            if (extended_)
                sum.add_product(*value, -trial_[column]);
            else
                sum.high -= term;
            ++value;
        }
        trial_residual_[r] = sum.high + sum.low;
        squared_terms += terms * terms;
    }
    const double norm = vecops::norm(trial_residual_);
    // Negated so that a NaN norm is refused too.
    if (!(norm < norm_) || !vecops::all_finite(trial_)) return false;
    x_.swap(trial_);
    residual_.swap(trial_residual_);
    norm_ = norm;
    floor_ = rounding * std::sqrt(squared_terms);
    return true;
}

void iterate::accept(const dvector& d) {
    vecops::add(x_, d);
    // With the norm at zero, every later offer is refused.
    residual_.clear();
    norm_ = floor_ = 0;
}

}  // namespace sparsecg
