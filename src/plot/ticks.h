// The choice of round numbers: ticks of linear and logarithmic axes, and contour levels.
#pragma once

#include <span>

#include "baselib/containers/vector1.h"

/// Ticks `first` to `last`. On a linear axis tick i lies at i * step * scale; on a logarithmic
/// axis the indices are decades.
struct tickspec {
    double step = 1;
    double scale = 1;  ///< 10 to the power `exponent`
    int first = 1;
    int last = 1;
    int level = 0;  ///< logarithmic axes: the density of mantissas, 1 to 4
    int exponent = 0;
    int minor = 0;  ///< linear axes: minor intervals per tick interval

    double position(int tick) const { return tick * step * scale; }
};

namespace plotcore {

/// How far outside its range a tick may lie, in tick intervals.
inline constexpr double tick_tolerance = 0.01;

/// Ticks at steps of 1, 2, 3 or 5 times a power of ten, roughly 1.5 `intervals` of them between
/// a and b. A range that is nearly empty or not finite gets a single tick.
tickspec ticker(double a, double b, int intervals, double tolerance = tick_tolerance);

/// The decades that enclose a range given by its natural logarithms.
tickspec logticker(double ln_a, double ln_b, int intervals);

/// The mantissas marked within one decade at a density level, starting with 1.
std::span<const int> log_mantissas(int level);

/// At most 64 round levels, ascending. `extend` makes them enclose the range; `pin` moves the
/// first and the last onto its ends.
dvector getlevels(double low, double high, int intervals, bool extend, bool pin);

/// Logarithmic levels up to the first one above `high`; `extend` adds one below `low`.
dvector getlnlevels(double low, double high, int intervals, bool extend);

}  // namespace plotcore
