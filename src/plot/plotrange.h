// The extremes of plotted data, and the range of values that the picture shows.
#pragma once

#include <algorithm>
#include <cmath>

#include "baselib/numeric/point.h"

struct plotrange {
    /// Bounds that no RANGE clause gives start this far apart, the wrong way round.
    static constexpr double no_bound = 1e300;

    double low = no_bound;  ///< lower bound shown
    double minimum = 0;
    double high = -no_bound;  ///< upper bound shown
    double maximum = 0;
    point2 minimum_at{};
    point2 maximum_at{};
    bool has_data = false;

    /// Widens the data extremes. Ties keep the earlier place; values that are not finite are
    /// passed over.
    void include(double value, point2 place = {}) {
        if (!std::isfinite(value)) return;
        if (!has_data || value < minimum) {
            minimum = value;
            minimum_at = place;
        }
        if (!has_data || value > maximum) {
            maximum = value;
            maximum_at = place;
        }
        has_data = true;
    }

    /// Widens the bounds to hold the data.
    void cover_data() {
        low = std::min(low, minimum);
        high = std::max(high, maximum);
    }
};
