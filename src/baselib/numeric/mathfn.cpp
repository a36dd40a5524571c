/*
 * Evaluates powers, special functions and random numbers in double precision. Library functions do
 * the work where they fit, while the incomplete gamma function and the exponential integrals are
 * computed here, by series for small arguments and by one shared continued fraction for large
 * ones. Library routines that throw are wrapped so that callers see NaN instead. The random
 * generator is the only state, shared by drawing and seeding.
 */
#include "baselib/numeric/mathfn.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <stdexcept>

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double undefined = std::numeric_limits<double>::quiet_NaN();
constexpr double precision = std::numeric_limits<double>::epsilon();
constexpr int most_terms = 100000;
/// Beyond this argument I overflows and K underflows.
constexpr double exponent_limit = 713;

// Each draw advances this one state, so a sequence depends on all earlier draws since the last
// seeding.
std::mt19937_64 generator{mathfn::first_seed};

/// Γ(a, x) · eˣ / xᵃ by its continued fraction (Lentz's method), for x > max(a, 0) + 1 or so.
double gamma_fraction(double a, double x) {
    double b = x + 1 - a, c = 1e300, d = 1 / b, value = d;
    for (int i = 1; i < most_terms; ++i) {
        const double numerator = -i * (i - a);
        b += 2;
        d = 1 / (b + numerator * d);
        c = b + numerator / c;
        value *= c * d;
        // The negated test also ends the loop when the product has become NaN.
        if (!(std::abs(c * d - 1) > precision)) break;
    }
    return value;
}

/// E_n(x) by its power series, for n ≥ 1 and 0 < x ≤ 1.
double expint_series(int n, double x) {
    double sum = n > 1 ? 1.0 / (n - 1) : -std::log(x) - std::numbers::egamma;
    double digamma = -std::numbers::egamma;
    double power = 1;
    for (int i = 1; std::abs(power) > precision * precision; ++i) {
        power *= -x / i;
        digamma += 1.0 / i;
        // At i = n − 1 the ordinary divisor i − n + 1 would be 0, and the logarithmic term takes
        // its place. For n = 1 that index is never reached: x = 1 adds 1, then −1/4, then 1/18.
        sum += i == n - 1 ? power * (digamma - std::log(x)) : -power / (i - n + 1);
    }
    return sum;
}

/// E_-m(x) = integral over t > 1 of t^m exp(-xt) = exp(-x)/x sum_j m!/(m-j)! x^-j, j = 0 to m.
double expint_of_negative_order(int m, double x) {
    double sum = 1, term = 1;
    // Each term comes from the one before: m = 2 and x = 1 give 1 + 2 + 2 = 5.
    for (int j = 1; j <= m; ++j) sum += term *= (m - j + 1) / x;
    return std::exp(-x) / x * sum;
}

/// The standard library's special functions throw where they fail to converge.
template <class Function>
double value_or_undefined(Function function) {
    try {
        return function();
    } catch (const std::exception&) {
        return undefined;
    }
}

}  // namespace

double ipower(double x, int n) {
    double power = 1;
    // Squares x once per binary digit of n. Division truncates towards zero and an odd negative
    // number leaves −1, so negative n needs no negation: −5, −2, −1 multiplies in x and x⁴, and
    // the end inverts x⁵.
    for (int bits = n; bits != 0; bits /= 2) {
        if (bits % 2) power *= x;
        x *= x;
    }
    if (n >= 0) return power;
    if (std::abs(power) <= 1e-300) return power < 0 ? -1e300 : 1e300;
    return 1 / power;
}

double power10(int n) { return std::pow(10.0, n); }

namespace mathfn {

double erfc(double x) { return x > 10 ? 0 : std::erfc(x); }

double half_erfc(double x) { return erfc(x) / 2; }

double bessel_jn(int n, double x) { return ::jn(n, x); }

double bessel_yn(int n, double x) { return ::yn(n, x); }

double bessel_in(int n, double x) {
    const double sign = x < 0 && n % 2 ? -1 : 1;
    if (std::abs(x) > exponent_limit) return sign * infinity;
    return sign *
           value_or_undefined([=] { return std::cyl_bessel_i(std::abs(1.0 * n), std::abs(x)); });
}

double bessel_kn(int n, double x) {
    if (x > exponent_limit) return 0;
    return value_or_undefined([=] { return std::cyl_bessel_k(std::abs(1.0 * n), x); });
}

double gamma(double x) { return std::tgamma(x); }

double gammaq1(double a, double x) {
    if (!(a > 0 && x >= 0)) return undefined;
    if (x == 0) return gamma(a);
    const double scale = std::exp(a * std::log(x) - x);
    // Below this bound the series gives the lower function, which is subtracted from Γ(a). With a
    // = x = 1 the terms 1, 1/2, 1/6 sum to e − 1, and 1 − (e − 1)/e leaves 1/e.
    if (x > a + 1) return scale * gamma_fraction(a, x);
    double term = 1 / a, lower = term;
    for (int i = 1; i < most_terms && term > precision * lower; ++i) lower += term *= x / (a + i);
    return gamma(a) - scale * lower;
}

double ei(double x) {
    return x < 0 ? -expint(1, -x) : value_or_undefined([=] { return std::expint(x); });
}

double expint(int n, double x) {
    if (!(x >= 0)) return undefined;
    if (x == 0) return n > 1 ? 1.0 / (n - 1) : infinity;
    if (n <= 0) return expint_of_negative_order(-n, x);
    // E_n(x) = xⁿ⁻¹·Γ(1 − n, x), and the fraction is already divided by x¹⁻ⁿ, so the powers cancel
    // and only exp(−x) remains.
    return x > 1 ? std::exp(-x) * gamma_fraction(1 - n, x) : expint_series(n, x);
}

double cube_root(double x) { return std::cbrt(x); }

double direction_angle(double x0, double y0, double x1, double y1) {
    const double angle = std::atan2(y1 - y0, x1 - x0);
    return angle < 0 ? angle + 2 * std::numbers::pi : angle;
}

// The top 53 bits fill a double's mantissa exactly, so the largest result is 1 − 2⁻⁵³ and rounding
// cannot reach 1.
double ranf() { return static_cast<double>(generator() >> 11) * 0x1p-53; }

void seed_random(std::uint64_t seed) { generator.seed(seed); }

}  // namespace mathfn
