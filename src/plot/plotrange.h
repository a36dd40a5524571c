// The extremes of plotted data, and the range of values that the picture shows.
#pragma once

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
    void include(double value, point2 place);
};
