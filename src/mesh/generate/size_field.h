// Cell sizes that grow linearly with the distance from a set of boundary points.
#pragma once

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "baselib/numeric/box.h"
#include "baselib/numeric/point.h"

/// The lower envelope h(p) = min over the sources of size + growth·|p − point|. A tree of boxes
/// skips the sources that cannot lower it, so the value is that of a full scan.
class size_field {
public:
    struct source {
        point3 point;
        double size = 0;
    };

    size_field() = default;
    size_field(std::vector<source> sources, double growth);

    /// The smaller of `ceiling` and the envelope of the sources that `counts` accepts.
    template <class Filter>
    double at(point3 p, double ceiling, Filter counts) const {
        if (!branches_.empty()) search(0, p, ceiling, counts);
        return ceiling;
    }
    double at(point3 p, double ceiling) const {
        return at(p, ceiling, [](const source&) { return true; });
    }

    /// The source that sets the envelope at `p`, numbered from 0 as given; of several, the first,
    /// as a scan in order would find. There must be one.
    int lowest_source(point3 p) const {
        const double least = at(p, 1e150);
        // Sources within round-off of the envelope are all visited, since none may lower it.
        std::size_t first = sources_.size();
        at(p, least * (1 + 1e-9) + 1e-150, [&](const source& s) {
            if (std::sqrt(norm2(p - s.point)) * growth_ + s.size <= least)
                first = std::min(first, static_cast<std::size_t>(&s - sources_.data()));
            return false;
        });
        return static_cast<int>(first);
    }

    /// Lowers the size of a source, numbered from 0 as given.
    void lower(int index, double size);

private:
    struct branch {
        dbox3 box = dbox3::empty();
        double smallest = 1e300;
        int first = 0, last = 0;  ///< Its range of `order_`.
        int second_half = 0;      ///< 0 for a leaf; the first half is the next branch.
    };

    int build(int first, int last);

    /// The square of the distance from `p` to the box of a branch.
    double gap2(int at, point3 p) const {
        const dbox3& box = branches_[at].box;
        const point3 below = box.min - p, above = p - box.max;
        return norm2(point3{std::max({below.x, above.x, 0.0}), std::max({below.y, above.y, 0.0}),
                            std::max({below.z, above.z, 0.0})});
    }
    /// Whether a source of this size, at this squared distance, could give less than `best`.
    bool can_lower(double best, double size, double distance2) const {
        return size < best && growth_ * growth_ * distance2 < (best - size) * (best - size);
    }

    template <class Filter>
    void search(int at, point3 p, double& best, Filter& counts) const {
        const branch& here = branches_[at];
        if (here.second_half == 0) {
            for (int i = here.first; i < here.last; ++i) {
                const source& s = sources_[order_[i]];
                const double distance2 = norm2(p - s.point);
                if (can_lower(best, s.size, distance2) && counts(s))
                    best = std::min(best, std::sqrt(distance2) * growth_ + s.size);
            }
            return;
        }
        std::pair nearer{gap2(at + 1, p), at + 1};
        std::pair farther{gap2(here.second_half, p), here.second_half};
        if (farther.first < nearer.first) std::swap(nearer, farther);
        for (const auto& [gap, half] : {nearer, farther})
            if (can_lower(best, branches_[half].smallest, gap)) search(half, p, best, counts);
    }

    std::vector<source> sources_;
    std::vector<int> order_;  ///< The sources, leaf by leaf.
    std::vector<int> place_;  ///< Per source, where it stands in `order_`.
    std::vector<branch> branches_;
    double growth_ = 0;
};
