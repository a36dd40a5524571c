#include "plot/ticks.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace plotcore {
namespace {

constexpr double ln10 = std::numbers::ln10;
constexpr int most_levels = 64;
/// Below this relative width a range counts as a single value.
constexpr double least_relative_width = 1e-6;
/// Logarithmic levels start no lower than this fraction of the upper limit.
constexpr double least_log_ratio = 1e-18;
/// Ranges narrower than this would drive the tick scale into the subnormal numbers.
constexpr double least_width = 1e-300;

/// Raw intervals are brought below this, √50, the geometric mean of the steps 5 and 10.
constexpr double largest_raw_interval = 7.071;
/// Added before truncation: a position rounds outward unless it lies within 1e-4 of an index.
constexpr double outward_rounding = 0.9999;
/// The raw interval splits the range into this many times the intervals asked for, so that a
/// step rounded up from it still gives about as many as were asked for.
constexpr double interval_widening = 1.5;

/// The step for a raw interval in [0.7071, 7.071); the thresholds are geometric means.
void choose_step(double interval, tickspec& ticks) {
    struct choice {
        double above, step;
        int minor;
    };
    constexpr choice choices[] = {{3.162, 5, 5}, {1.732, 3, 3}, {1.414, 2, 5}, {0, 1, 5}};
    const choice& chosen =
        *std::ranges::find_if(choices, [&](const choice& c) { return interval > c.above; });
    ticks.step = chosen.step;
    ticks.minor = chosen.minor;
}

/// The nearest tick index at or beyond `position`, seen from zero.
int outward_index(double position) {
    const int index = static_cast<int>(std::abs(position) + outward_rounding);
    return position < 0 ? -index : index;
}

/// Moves powers of ten between step and scale until the labels have sensible magnitudes.
void normalise_labels(tickspec& ticks) {
    if (ticks.first == 0 && ticks.last == 0) return;
    const auto first_label = [&] { return std::abs(ticks.first * ticks.step); };
    const auto last_label = [&] { return std::abs(ticks.last * ticks.step); };
    while (first_label() >= 10 && last_label() >= 10) {
        ticks.step /= 10;
        ticks.scale *= 10;
        ++ticks.exponent;
    }
    while (first_label() < 1 && last_label() < 1) {
        ticks.step *= 10;
        ticks.scale /= 10;
        --ticks.exponent;
    }
}

/// Moves the end levels onto the range, dropping one that would then (nearly) meet its neighbour.
void pin_levels(dvector& levels, double low, double high) {
    if (levels.size() > 1 && (low - levels[1]) / (levels[2] - levels[1]) > 0.99999) {
        levels.remove_at(1);
    }
    levels[1] = low;
    int last = levels.size();
    if (last == 1) {
        if (high > low) levels.push(high);
        return;
    }
    if (last > 2 && (high - levels[last - 1]) / (levels[last] - levels[last - 1]) < 0.0001) {
        levels.remove_at(last--);
    }
    levels[last] = high;
}

}  // namespace

tickspec ticker(double a, double b, int intervals, double tolerance) {
    const double low = std::min(a, b);
    const double high = std::max(a, b);
    const double width = high - low;
    const double magnitude = std::max(std::abs(low), std::abs(high));
    tickspec ticks;
    if (!std::isfinite(b - a) || width < std::max(least_relative_width * magnitude, least_width)) {
        ticks.step = std::isfinite(high) ? high : 0;
        return ticks;
    }

    double interval = width / (interval_widening * std::max(intervals, 1));
    for (; interval < 1; interval *= 10) {
        ticks.scale /= 10;
        --ticks.exponent;
    }
    for (; interval >= largest_raw_interval; interval /= 10) {
        ticks.scale *= 10;
        ++ticks.exponent;
    }
    choose_step(interval, ticks);

    const double spacing = ticks.step * ticks.scale;
    ticks.first = outward_index(low / spacing);
    if (low > (ticks.first + tolerance) * spacing) ++ticks.first;
    ticks.last = outward_index(high / spacing);
    if ((ticks.last - tolerance) * spacing > high) --ticks.last;
    normalise_labels(ticks);
    return ticks;
}

tickspec logticker(double ln_a, double ln_b, int intervals) {
    const double low = std::min(ln_a, ln_b);
    const double high = std::max(ln_a, ln_b);
    tickspec ticks;
    ticks.level = 1;
    if (!std::isfinite(ln_b - ln_a)) return ticks;

    ticks.first = static_cast<int>(low / ln10);
    if (ticks.first * ln10 > low) --ticks.first;
    ticks.last = static_cast<int>(high / ln10);
    if (high > ticks.last * ln10) ++ticks.last;
    const double decades = (high - low) / ln10;
    ticks.level = decades > intervals         ? 1
                  : decades > intervals / 2.0 ? 2
                  : decades > intervals / 4.0 ? 3
                                              : 4;
    return ticks;
}

std::span<const int> log_mantissas(int level) {
    static constexpr int all[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    static constexpr int spread[] = {1, 2, 3, 6};
    if (level == 3) return spread;
    return std::span(all).first(level == 4 ? 9 : level);
}

dvector getlevels(double low, double high, int intervals, bool extend, bool pin) {
    // No step gives 64 levels or fewer for more intervals than this.
    intervals = std::min(intervals, 2 * most_levels);
    tickspec ticks;
    double spacing = 0;
    do {
        ticks = ticker(low, high, intervals--);
        spacing = ticks.step * ticks.scale;
        if (extend && ticks.minor > 0) {
            if (ticks.first * spacing > low) --ticks.first;
            if (high > ticks.last * spacing) ++ticks.last;
        }
    } while (ticks.last - ticks.first + 1 > most_levels);

    dvector levels;
    for (int i = ticks.first; i <= ticks.last; ++i) levels.push(i * spacing);
    if (levels.size() == 0) {
        levels.push(low);
    } else if (pin) {
        pin_levels(levels, low, high);
    }
    return levels;
}

dvector getlnlevels(double low, double high, int intervals, bool extend) {
    dvector levels;
    if (!(high > least_width) || !std::isfinite(high)) return levels;
    low = std::max(low, high * least_log_ratio);
    const tickspec ticks = logticker(std::log(low), std::log(high), intervals);
    double previous = high;
    for (int decade = ticks.first; extend || decade <= ticks.last; ++decade) {
        for (const int mantissa : log_mantissas(ticks.level)) {
            const double level = mantissa * std::pow(10.0, decade);
            if (level >= low) {
                if (extend && low > previous) levels.push(previous);
                levels.push(level);
            }
            if (level > high) return levels;
            previous = level;
        }
    }
    return levels;
}

}  // namespace plotcore
