/*
 * Checks the quadrature rules on the line, triangle and tetrahedron by comparing weighted sums of
 * monomials with their exact means. It also checks that a point count with no rule is refused.
 */
#include "expr/quadrature.h"

#include <gtest/gtest.h>

#include <cmath>

#include "baselib/runtime/errors.h"

namespace {

TEST(Quadrature, EachRuleIsExactToItsDegree) {
    const struct {
        int dimension, count, degree;
    } rules[] = {{1, 2, 3}, {1, 3, 5}, {1, 5, 9},  {1, 7, 13}, {1, 9, 17}, {2, 3, 2},
                 {2, 4, 3}, {2, 7, 5}, {2, 13, 7}, {3, 5, 3},  {3, 15, 5}, {3, 24, 6}};
    const auto factorial = [](int n) { return std::tgamma(n + 1); };
    for (const auto [dimension, count, degree] : rules) {
        const quadrature rule{dimension, count};
        // Monomials in the last barycentric coordinates, so that the dependent one is tried too.
        for (int a = 0; a <= degree; ++a)
            for (int b = 0; a + b <= degree; ++b)
                for (int c = 0; a + b + c <= degree && (c == 0 || dimension > 1); ++c) {
                    // Points and weights count from 1, barycentric coordinates from 0. On a line
                    // p[1] is already the last coordinate, so `c` stays 0 there.
                    double sum = 0;
                    for (int q = 1; q <= count; ++q) {
                        const auto& p = rule.points[q];
                        sum += rule.weights[q] * std::pow(p[dimension], a) * std::pow(p[0], b) *
                               std::pow(p[1], c);
                    }
                    // The mean over a simplex is n! a! b! c! / (n + a + b + c)!. On a triangle
                    // with a = 1 it is 2 / 6 = 1/3, and with no powers it is 1, so the weights
                    // must sum to 1.
                    const double mean = factorial(dimension) * factorial(a) * factorial(b) *
                                        factorial(c) / factorial(dimension + a + b + c);
                    EXPECT_NEAR(sum, mean, 1e-14) << dimension << "-D, " << count << " points";
                }
    }
    EXPECT_THROW(quadrature(1, 4), rt_exception);
}

}  // namespace
