// Special functions, powers, the degree and the random generator.
#pragma once

#include <cstdint>
#include <numbers>

/// x to the power n. A negative power of a number too close to zero gives ±1e300.
double ipower(double x, int n);

/// 10 to the power n.
double power10(int n);

namespace mathfn {

/// One degree in radians: an angle of x degrees is x·`degree` radians.
inline constexpr double degree = std::numbers::pi / 180;

/// 0 above 10, 2 below -10.
double erfc(double x);
/// erfc(x) / 2: a smooth step from 1 down to 0.
double half_erfc(double x);

/// Bessel functions of integer order. Y and K are defined for x > 0.
double bessel_jn(int n, double x);
double bessel_yn(int n, double x);
double bessel_in(int n, double x);
double bessel_kn(int n, double x);

double gamma(double x);
/// The upper incomplete gamma function Γ(a, x), not normalised, for a > 0 and x ≥ 0.
double gammaq1(double a, double x);
/// The exponential integral Ei(x).
double ei(double x);
/// The exponential integral E_n(x), the integral over t > 1 of exp(-xt)/t^n, for x ≥ 0.
double expint(int n, double x);

double cube_root(double x);

/// The direction from (x0, y0) to (x1, y1), in [0, 2π).
double direction_angle(double x0, double y0, double x1, double y1);

/// The seed with which the generator starts, and with which every run starts it again.
constexpr std::uint64_t first_seed = 1;

/// A uniform random number in [0, 1) from one process-wide generator. It starts from a fixed
/// seed, never from the clock, so that the same script gives the same digits on every run.
double ranf();
void seed_random(std::uint64_t seed);

}  // namespace mathfn
