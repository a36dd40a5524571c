// A spatial hash of numbered points, for finding those that nearly coincide.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include "baselib/containers/vector1.h"
#include "baselib/numeric/point.h"

/// Points are numbered from 1 in the order they are added.
class point_grid {
public:
    /// Searches are fastest for distances near `reach`.
    explicit point_grid(double reach) : width_{4 * reach} {}

    int size() const { return previous_.size(); }
    bool serves(double reach) const { return reach <= width_; }

    void add(point3 p) {
        int& last = last_in_bin_[key(bin(p.x), bin(p.y), bin(p.z))];
        last = previous_.push(last);
    }

    /// Visits at least the points within `reach` of `p` along every axis, in no particular order.
    template <class Visit>
    void for_each_near(point3 p, double reach, Visit visit) const {
        for (auto i = bin(p.x - reach); i <= bin(p.x + reach); ++i)
            for (auto j = bin(p.y - reach); j <= bin(p.y + reach); ++j)
                for (auto k = bin(p.z - reach); k <= bin(p.z + reach); ++k) {
                    const auto found = last_in_bin_.find(key(i, j, k));
                    if (found == last_in_bin_.end()) continue;
                    for (int n = found->second; n != 0; n = previous_[n]) visit(n);
                }
    }

private:
    /// Bins are centred on zero, so that a search in a plane mesh stays in one layer of them.
    std::int64_t bin(double x) const {
        constexpr double limit = 1e15;
        const double index = std::round(x / width_);
        return std::isnan(index) ? 0 : static_cast<std::int64_t>(std::clamp(index, -limit, limit));
    }
    static std::uint64_t key(std::uint64_t i, std::uint64_t j, std::uint64_t k) {
        return i * 0x9e3779b97f4a7c15 + j * 0xc2b2ae3d27d4eb4f + k * 0x165667b19e3779f9;
    }

    double width_;
    std::unordered_map<std::uint64_t, int> last_in_bin_;
    lvector previous_;  ///< per point, the one before it in its bin
};
