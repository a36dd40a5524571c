// The numeric meaning of the unary and binary operations, shared by constant folding and by the
// evaluators. These functions raise no errors: each user checks the arguments in its own way.
#pragma once

#include <optional>

#include "expr/opcodes.h"

namespace elementary {

/// Magnitudes below this count as 0 in logarithms and divisors.
constexpr double tiny = 1e-300;
constexpr double huge = 1e300;
/// The natural logarithm of `huge`.
constexpr double max_exponent = 690.7755279;
/// SWAGE and RAMP take their first value alone where their switch s is at most -switch_reach, their
/// second where it is at least switch_reach, and between weigh them by switch_reach - s and
/// switch_reach + s: the reach is 1/2, so that the weights sum to 1.
constexpr double switch_reach = 0.5;
/// The soft switch of SWAGE is atan(swage_slope x) / swage_slope, which spans about -1/2 to 1/2.
constexpr double swage_slope = 2.9127108;

/// Nothing for an operation that is not a plain function of its argument. `index` is the exponent
/// or order, where the operation has one.
std::optional<double> unary(opcode op, int index, double x);
std::optional<double> binary(opcode op, double a, double b);

}  // namespace elementary
