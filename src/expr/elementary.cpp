/*
 * Maps an operation code and its arguments to a number through two switches, one for a single
 * argument and one for two, with helpers where a plain library call is not enough. Nothing is
 * stored between calls, so their order does not matter. A code that a switch does not list gives
 * an empty optional, which is distinct from a result of 0. Exponentials and logarithms are
 * bounded, while quotients and powers may give infinity or NaN.
 */
#include "expr/elementary.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "baselib/numeric/mathfn.h"

namespace elementary {
namespace {

double bounded_exp(double x) {
    // A NaN fails both tests and reaches `std::exp`, so it stays NaN.
    return x < -max_exponent ? 0 : x > max_exponent ? huge : std::exp(x);
}

// Zero and negative arguments are raised to `tiny` too, so the result does not fall below about
// -690.8.
double bounded_log(double x) { return std::log(x <= tiny ? tiny : x); }

double positive_angle(double y, double x) {
    const double angle = std::atan2(y, x);
    // A full turn moves negative angles into 0 to 2 pi: y = -1, x = 0 gives -pi/2, then 3 pi/2.
    return angle < 0 ? angle + 2 * std::numbers::pi : angle;
}

/// 1 where a > 0 > b, with each flank smoothed by an error function over a small share of the
/// width a - b.
double upulse(double a, double b) {
    constexpr double flank_share = 0.01;
    /// The argument of the error function spans -steepness to steepness across a flank.
    constexpr double steepness = 4;
    // With a = 1 and b = -1 the flank is 0.02. For a < b it is negative, and the next test then
    // returns 0.
    const double flank = flank_share * (a - b);
    if (a < -flank || b > flank) return 0;
    if (a < flank) return mathfn::half_erfc(-steepness * a / flank);
    if (b > -flank) return mathfn::half_erfc(steepness * b / flank);
    return 1;
}

double fuzz(int type, double x) {
    // The reciprocal of `swage_slope`; the two must change together.
    constexpr double inverse_slope = 0.34332279;
    if (type == 0) return std::clamp(x, -switch_reach, switch_reach);
    return type == 1 ? std::atan(swage_slope * x) * inverse_slope : 0;
}

}  // namespace

std::optional<double> unary(opcode op, int index, double x) {
    // clang-format off
    switch (op) {
    case opcode::negateop: return -x;
    case opcode::intpower: return ipower(x, index);
    case opcode::square:   return x * x;
    // Takes the root of the magnitude, so -4 gives 2 and no NaN arises from the sign.
    case opcode::sqrt:     return std::sqrt(std::abs(x));
    case opcode::abs:      return std::abs(x);
    case opcode::acosop:   return std::acos(x);
    case opcode::asinop:   return std::asin(x);
    case opcode::atanop:   return std::atan(x);
    case opcode::besjop:   return mathfn::bessel_jn(index, x);
    case opcode::besyop:   return mathfn::bessel_yn(index, x);
    case opcode::besiop:   return mathfn::bessel_in(index, x);
    case opcode::beskop:   return mathfn::bessel_kn(index, x);
    case opcode::cosop:    return std::cos(x);
    case opcode::coshop:   return std::cosh(x);
    case opcode::erfcop:   return mathfn::erfc(x);
    case opcode::erfop:    return 1 - mathfn::erfc(x);
    case opcode::expop:    return bounded_exp(x);
    case opcode::log10op:  return bounded_log(x) / std::numbers::ln10;
    case opcode::logop:    return bounded_log(x);
    case opcode::recipop:  return 1 / x;
    case opcode::signop:   return x < 0 ? -1 : 1;
    case opcode::sinop:    return std::sin(x);
    case opcode::sinhop:   return std::sinh(x);
    case opcode::tanop:    return std::tan(x);
    case opcode::tanhop:   return std::tanh(x);
    case opcode::ustepf:   return x < 0 ? 0 : 1;
    case opcode::lognot:   return x == 0;
    case opcode::passive:  return x;
    case opcode::fuzzop:   return fuzz(index, x);
    default:               return std::nullopt;
    }
    // clang-format on
}

std::optional<double> binary(opcode op, double a, double b) {
    // clang-format off
    switch (op) {
    case opcode::addop:   return a + b;
    case opcode::subop:   return a - b;
    case opcode::mulop:   return a * b;
    case opcode::divop:   return a / b;
    case opcode::modop:   return std::fmod(a, b);
    case opcode::powerop: return std::pow(a, b);
    case opcode::atan2op: return positive_angle(a, b);
    case opcode::ceil:
    case opcode::minop:   return b > a ? a : b;
    case opcode::floor:
    case opcode::maxop:   return b > a ? b : a;
    // Here a >= 0 > b, so the divisor is positive: a = 1, b = -3 gives 0.25.
    case opcode::urampf:  return a < 0 ? 0 : b >= 0 ? 1 : a / (a - b);
    case opcode::upulsef: return upulse(a, b);
    case opcode::ltnop:   return a < b;
    case opcode::leqop:   return a <= b;
    case opcode::equop:   return a == b;
    case opcode::neqop:   return a != b;
    case opcode::geqop:   return a >= b;
    case opcode::gtrop:   return a > b;
    // An operand counts as true only above 0, so -1 is false.
    case opcode::logor:   return a > 0 || b > 0;
    case opcode::logand:  return a > 0 && b > 0;
    default:              return std::nullopt;
    }
    // clang-format on
}

}  // namespace elementary
