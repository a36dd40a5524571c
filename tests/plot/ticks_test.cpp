/*
 * Checks tick marks, contour levels and plot ranges by calling the plotting functions with plain
 * numbers, so no script is read. Ticks and levels are compared with values worked out by hand, and
 * levels are then tried on extreme ranges and counts. The last test hands a request and a range to
 * ranger, which changes the range in place and returns a number of levels.
 */
#include "plot/ticks.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <utility>
#include <vector>

#include "plot/plotrec.h"
#include "plot/renderers.h"

namespace {

using testing::DoubleNear;
using testing::Pointwise;

std::vector<double> listed(const dvector& values) { return {values.begin(), values.end()}; }

TEST(Ticks, AreRoundNumbersWithShortLabels) {
    // Tick n stands at n * step * 10^exponent, for n from first to last. From 1000 to 2000 that is
    // 10 * 0.1 * 1000 up to 20 * 0.1 * 1000, and from -3.7 to 12.2 it is -3 up to 12, inside the
    // range. The ends may come in descending order. With a step of 3, the range -2.8 to 2.8 keeps
    // the single tick 0.
    const struct {
        double from, to;
        int intervals;
        double step;
        int exponent, first, last;
    } cases[] = {{0, 1, 5, 1, -1, 0, 10},           {100000, 0, 5, 1, 4, 0, 10},
                 {1000, 2000, 5, 0.1, 3, 10, 20},   {-3.7, 12.2, 5, 3, 0, -1, 4},
                 {0.001, 0.0025, 5, 0.3, -3, 4, 8}, {-2.8, 2.8, 2, 3, 0, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
        const tickspec ticks = plotcore::ticker(c.from, c.to, c.intervals);
        EXPECT_NEAR(ticks.step, c.step, 1e-12);
        EXPECT_EQ(ticks.exponent, c.exponent);
        EXPECT_EQ(ticks.first, c.first);
        EXPECT_EQ(ticks.last, c.last);
    }
}

TEST(Levels, CoverTheRangeAsAsked) {
    // The last two arguments of getlevels are extend and pin. Extending adds the next round level
    // beyond both ends, here 0 and 0.5; pinning puts the ends themselves, 0.05 and 0.47, in the
    // outermost places. Logarithmic levels repeat the multiples 1 and 2 in every decade, or 1, 2,
    // 3 and 6 when the last argument is true.
    const std::pair<dvector, std::vector<double>> cases[] = {
        {plotcore::getlevels(0.05, 0.47, 3, false, false), {0.1, 0.2, 0.3, 0.4}},
        {plotcore::getlevels(0.05, 0.47, 3, true, false), {0, 0.1, 0.2, 0.3, 0.4, 0.5}},
        {plotcore::getlevels(0.05, 0.47, 3, true, true), {0.05, 0.1, 0.2, 0.3, 0.4, 0.47}},
        {plotcore::getlevels(-2.8, 2.8, 2, false, true), {-2.8, 2.8}},
        {plotcore::getlnlevels(1, 500, 5, false), {1, 2, 10, 20, 100, 200, 1000}},
        {plotcore::getlnlevels(3, 500, 5, true), {2, 3, 6, 10, 20, 30, 60, 100, 200, 300, 600}}};
    for (const auto& [levels, expected] : cases) {
        EXPECT_THAT(listed(levels), Pointwise(DoubleNear(1e-12), expected));
    }
}

TEST(Levels, AreFewAndAscendingForAnyRangeAndCount) {
    constexpr double infinity = std::numeric_limits<double>::infinity();
    const double ends[] = {-infinity, -1.7e308, -1, 0, 5e-324, 1, 1 + 1e-9, 1e300, infinity, NAN};
    for (const double low : ends) {
        for (const double high : ends) {
            for (const int count : {-1, 0, 1, 15, 2'000'000'000}) {
                // Comparisons with NAN are false, so pairs that contain it are not skipped and
                // must give a bounded list too.
                if (low > high) continue;
                for (const auto& [extend, pin] : {std::pair{true, false}, {false, true}}) {
                    const dvector levels = plotcore::getlevels(low, high, count, extend, pin);
                    EXPECT_THAT(levels.size(), testing::AllOf(testing::Ge(1), testing::Le(64)));
                    EXPECT_TRUE(std::ranges::is_sorted(levels)) << low << " to " << high;
                }
                EXPECT_LE(plotcore::getlnlevels(low, high, count, true).size(), 200);
            }
        }
    }
}

TEST(Ranger, WidensNarrowRangesAndKeepsLogarithmicOnesWithinTheLimit) {
    const auto shown = [](plot_kind kind, int log_axes, bool fixed, double low, double high,
                          int count) {
        plotrec request;
        request.kind = kind;
        request.log_axes = log_axes;
        request.log_limit = 3;
        request.fixed_range = fixed;
        plotrange range;
        range.include(low);
        range.include(high);
        // This call must come before the tuple, whose braces are evaluated left to right and would
        // otherwise read the bounds before they change.
        const int levels = plot::ranger(request, range, count);
        return std::tuple{range.low, range.high, levels};
    };
    // A constant is shown over a width of 1e-4 of its size, with fewer levels.
    EXPECT_EQ(shown(plot_kind::contour, 0, false, 5, 5, 10), std::tuple(4.99975, 5.00025, 2));
    EXPECT_EQ(shown(plot_kind::contour, 0, false, -1, 3, 10), std::tuple(-1.0, 3.0, 10));
    // A fixed range is left as the script gave it: here, no bounds at all.
    EXPECT_EQ(shown(plot_kind::contour, 0, true, -1, 3, 10),
              std::tuple(plotrange::no_bound, -plotrange::no_bound, 10));
    // Three decades below the maximum on the value axis of each kind, and no lower.
    EXPECT_EQ(shown(plot_kind::contour, log_axis::z, false, 1e-6, 1000, 10),
              std::tuple(1.0, 1000.0, 10));
    // A contour's values lie on z, so a logarithmic y axis leaves its low bound at 1e-6.
    EXPECT_EQ(shown(plot_kind::contour, log_axis::y, false, 1e-6, 1000, 10),
              std::tuple(1e-6, 1000.0, 10));
    EXPECT_EQ(shown(plot_kind::history, log_axis::y, false, 1e-6, 1000, 10),
              std::tuple(1.0, 1000.0, 10));
}

}  // namespace
