// The best solution found so far, always known with its true residual.
#pragma once

#include "baselib/numeric/sparsemx.h"

namespace sparsecg {

class iterate {
public:
    /// Starts `x` at zero. With `extended`, residuals are summed in double-double arithmetic.
    iterate(dvector& x, const sparsemx& a, const dvector& b, bool extended);

    /// Moves to x + d if that lowers the true residual, and says whether it did.
    bool offer(const dvector& d);
    /// Moves to x + d, where the caller knows the residual to be at the rounding floor, without
    /// measuring it: the residual then counts as zero, and is not kept.
    void accept(const dvector& d);

    const dvector& residual() const { return residual_; }
    double residual_norm() const { return norm_; }
    /// Whether the residual is no larger than the rounding of x alone would make it.
    bool at_rounding_floor() const { return norm_ <= floor_; }

private:
    dvector& x_;
    const sparsemx& a_;
    const dvector& b_;
    bool extended_;
    dvector residual_, trial_, trial_residual_;
    double norm_;
    double floor_ = 0;
};

}  // namespace sparsecg
