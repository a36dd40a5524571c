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
/// The soft switch of SWAGE is atan(swage_slope x) / swage_slope, which spans about -1/2 to 1/2.
constexpr double swage_slope = 2.9127108;

/// Nothing for an operation that is not a plain function of its argument. `index` is the exponent
/// or order, where the operation has one.
std::optional<double> unary(opcode op, int index, double x);
std::optional<double> binary(opcode op, double a, double b);

}  // namespace elementary
