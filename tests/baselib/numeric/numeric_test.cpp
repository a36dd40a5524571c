/*
 * Checks the numeric library against published values, closed formulas and plain reference
 * versions of its own algorithms. Tests of special functions, splines, tables and eigenvalues
 * allow a small error. Those of the vector products, of the diagonal solver and of big_eigen ask
 * for equal bits, so a faster form may not change the order of its sums or its rounding. Vectors
 * and matrices are indexed from 1 here, while the standard containers beside them start at 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

#include "baselib/numeric/box.h"
#include "baselib/numeric/dense.h"
#include "baselib/numeric/drotation.h"
#include "baselib/numeric/mathfn.h"
#include "baselib/numeric/nubfit.h"
#include "baselib/numeric/slintab.h"
#include "baselib/numeric/vecops.h"
#include "baselib/numeric/weighting.h"

TEST(SpecialFunctions, MatchPublishedValues) {
    using namespace mathfn;
    // Each pair holds the computed and the expected value. gammaq1 is not divided by the gamma
    // function: gammaq1(3, 1) is 2! * (1 + 1 + 1/2) / e = 5 / e. Zero to a negative power gives
    // 1e300 and not infinity.
    const std::pair<double, double> cases[] = {
        {bessel_jn(0, 1), 0.7651976865579666},
        {bessel_jn(1, -2), -0.5767248077568734},
        {bessel_jn(5, 10), -0.2340615281867936},
        {bessel_yn(0, 1), 0.08825696421567696},
        {bessel_yn(2, 5), 0.3676628826055245},
        {bessel_in(0, 1), 1.2660658777520082},
        {bessel_in(1, -2), -1.590636854637329},
        {bessel_kn(0, 1), 0.42102443824070834},
        {bessel_kn(2, 2), 0.2537597545660559},
        {mathfn::erfc(2), 0.004677734981047266},
        {mathfn::gamma(0.5), 1.772453850905516},
        {ei(1), 1.8951178163559368},
        {expint(1, 0.5), 0.5597735947761608},
        {expint(1, 2), 0.04890051070806112},
        {expint(2, 1), 0.14849550677592205},
        {expint(3, 0.5), 0.22160436427517846},
        {expint(0, 2), std::exp(-2.0) / 2},
        {expint(-1, 1), 2 / std::numbers::e},
        {expint(-2, 2), 1.25 * std::exp(-2.0)},
        {gammaq1(3, 1), 5 / std::numbers::e},
        {gammaq1(0.5, 4), 0.008291069380672667},
        {ipower(-2, -3), -0.125},
        {ipower(0, -1), 1e300},
    };
    // The quotient is compared, so 1e-10 is a relative error for tiny and huge values alike. No
    // expected value may be 0.
    for (const auto& [value, published] : cases)
        EXPECT_NEAR(value / published, 1, 1e-10) << published;
}

TEST(Weighting, HighPowersNeitherUnderflowNorOverflow) {
    for (const double unit : {1e-100, 1.0, 1e100}) {
        weighting norm{8};
        for (const double x : {1.0, -2.0, 0.0, 2.0}) norm.sumweight(x * unit);
        // The eighth powers of 1, -2, 0 and 2 add up to 1 + 256 + 0 + 256 = 513, and the zero
        // counts among the four. With a unit of 1e100 a plain eighth power would be near 1e800,
        // far beyond a double.
        EXPECT_NEAR(norm.average() / unit, std::pow(513.0 / 4, 0.125), 1e-14);
    }
}

namespace {

// `count` vectors of `n` values that neither repeat nor share a scale.
dvector2 wavy(int count, int n, double seed) {
    dvector2 list(count);
    for (int k = 1; k <= count; ++k)
        for (int i = 1; i <= n; ++i) list[k].push(std::sin(seed * k + 0.37 * i * i) * (1 + i % 7));
    return list;
}

}  // namespace

// Each scalar product of two lists is the very sum that one product of the pair gives, whatever
// the lengths (within a stretch, across stretches, not a multiple of four) and however many
// vectors each list holds (whole groups and the rest); the vectors of the second list may run on.
TEST(Vecops, DotsOfTwoListsAreEachTheDotOfAPair) {
    for (const int n : {0, 3, 4, 255, 256, 257, 1029})
        for (const auto& [rows, columns] : {std::pair{1, 1}, {3, 18}, {18, 7}, {5, 4}}) {
            const dvector2 a = wavy(rows, n, 0.3);
            dvector2 b = wavy(columns, n, 1.1);
            for (dvector& each : b) each.push(1e6);  // beyond the length of `a`: not summed
            const matrix1<double> found = vecops::dots(a, b);
            ASSERT_EQ(found.rows(), rows);
            ASSERT_EQ(found.columns(), columns);
            // Compared exactly and not within a tolerance, so the grouped products must round just
            // as the single one does.
            for (int j = 1; j <= rows; ++j)
                for (int k = 1; k <= columns; ++k)
                    EXPECT_EQ(found(j, k), vecops::dot(a[j], b[k])) << n << ' ' << j << ' ' << k;
        }
}

// Dividing the second list as the products go gives the same list, and the same products to the
// bit, as dividing it first: every element divided once, those past the last whole four too.
TEST(Vecops, DotsOfQuotientsAreTheDotsOfTheListDividedFirst) {
    for (const int n : {0, 3, 4, 255, 256, 257, 1029})
        for (const auto& [rows, columns] : {std::pair{1, 1}, {18, 18}, {5, 7}}) {
            const dvector2 a = wavy(rows, n, 0.3);
            dvector divisor = wavy(1, n, 2.9)[1];
            for (double& each : divisor) each += each < 0 ? -0.5 : 0.5;  // both signs, none zero
            // The second list starts as an undivided copy, because dots_of_quotients divides it in
            // place while it forms the products.
            dvector2 divided_first = wavy(columns, n, 1.1), divided_along = divided_first;
            for (dvector& each : divided_first) vecops::div(each, divisor);
            const matrix1<double> expected = vecops::dots(a, divided_first);
            const matrix1<double> found = vecops::dots_of_quotients(a, divided_along, divisor);
            // The list left behind is checked as well as the products, since a caller may go on to
            // use the quotients.
            for (int k = 1; k <= columns; ++k)
                for (int i = 1; i <= n; ++i)
                    ASSERT_EQ(divided_along[k][i], divided_first[k][i])
                        << n << ' ' << k << ' ' << i;
            for (int j = 1; j <= rows; ++j)
                for (int k = 1; k <= columns; ++k)
                    EXPECT_EQ(found(j, k), expected(j, k)) << n << ' ' << j << ' ' << k;
        }
}

TEST(Vecops, SortixOrdersAscending) {
    dvector values;
    // 37 and 101 have no common factor, so each value from 0 to 100 occurs once and the i-th
    // smallest is i - 1.
    for (int i = 0; i < 101; ++i) values.push(i * 37 % 101);
    const lvector order = vecops::sortix(values);
    for (int i = 1; i <= 101; ++i) EXPECT_EQ(values[order[i]], i - 1);
}

// Refinement and the depth order of surface plots depend on where the heap sort leaves ties.
TEST(Vecops, SortixKeepsTheHeapOrderOfTies) {
    const dvector values{3, 1, 2, 1, 3, 0, 2, 1, 1, 3, 0, 2};
    // The ones stand at 2, 4, 8 and 9 and come out as 9, 2, 8, 4. A stable sort would give them in
    // rising order, so another algorithm in place of this one fails here.
    EXPECT_EQ(vecops::sortix(values), (lvector{6, 11, 9, 2, 8, 4, 7, 12, 3, 10, 5, 1}));
}

// The depth order of a surface plot of a large mesh takes long enough to let the window in.
TEST(Vecops, SortixTicksWithoutChangingItsOrder) {
    dvector values;
    // Only 1009 different values occur, each about 50 times, so the order rests largely on how
    // ties fall.
    for (int i = 0; i < 50000; ++i) values.push(i * 7919 % 1009);
    int ticks = 0;
    EXPECT_EQ(vecops::sortix(values, [&] { ++ticks; }), vecops::sortix(values));
    // The division gives 12, one call for each full 4096 entries.
    EXPECT_GE(ticks, 50000 / 4096);
}

TEST(Vecops, NaturalSplineFollowsASine) {
    dvector x, y;
    // push returns the index of the new entry, so x[x.push(...)] reads back the abscissa just
    // added. The power 1.3 spaces the points unevenly from 0 to pi. A natural spline has no
    // curvature at its ends, and neither has the sine there.
    for (int i = 0; i <= 30; ++i)
        y.push(std::sin(x[x.push(std::numbers::pi * std::pow(i / 30.0, 1.3))]));
    EXPECT_NEAR(vecops::splint(x, y, vecops::spline(x, y), 1), std::sin(1), 1e-6);
}

TEST(Box, ClipsSegments) {
    const dbox box{{0, 0}, {2, 1}};
    // The line rises by 0.5 for each unit of x: it enters the left side at (0, 0.5) and leaves
    // through the top at (1, 1).
    point2 a{-1, 0}, b{3, 2};
    EXPECT_EQ(box.clip_segment(a, b), clipped::both_moved);
    EXPECT_EQ(a, (point2{0, 0.5}));
    EXPECT_EQ(b, (point2{1, 1}));
    // This one passes the corner (0, 1) on the outside: at x = 0 it is already at y = 1.5. Both
    // its ends lie within the range of one coordinate, so looking at the ends alone does not
    // settle it.
    a = {-1, 0.5}, b = {0.5, 2};
    EXPECT_EQ(box.clip_segment(a, b), clipped::outside);
}

TEST(Drotation, TurnsTheAxesAndInverts) {
    drotation view, back;
    view.translate({1, 0, 0});
    view.zrotate(std::numbers::pi / 2);
    view.distance = 10;
    point2 screen;
    // With the origin moved to x = 1 the point is (5, 2, 3), and the quarter turn of the axes
    // makes it (2, -5, 3). Its depth is 5, so the first and third coordinates grow by 10 / 5 = 2
    // to (4, 6) on the screen.
    EXPECT_NEAR(view.project(screen, {6, 2, 3}), 5, 1e-14);
    EXPECT_NEAR(distance(screen, {4, 6}), 0, 1e-14);

    // With unequal scales the matrix is no longer orthogonal, so its transpose would not undo it
    // and a true inverse is needed.
    view.scale({2, 3, 4});
    view.xrotate(0.7);
    ASSERT_TRUE(back.inverse_rotation(view));
    EXPECT_NEAR(distance(back.rotate(view.rotate({6, 2, 3})), {6, 2, 3}), 0, 1e-14);
}

TEST(Slintab, ReproducesLinearFieldsWithTheirDerivatives) {
    const auto field = [](point3 p) { return 1 + 2 * p.x - 3 * p.y + 0.5 * p.z; };
    for (const bool simplex : {false, true}) {
        // The axes are unevenly spaced and the second one falls, which the table must accept.
        slintab table{3, simplex, {svector{0, 1, 4}, svector{2, 1, -1}, svector{0, 2}}, {}};
        // The data run fastest along the first axis and slowest along the third, so the loops are
        // nested with z outside.
        for (const double z : table.axes[2])
            for (const double y : table.axes[1])
                for (const double x : table.axes[0]) table.data.push_back(field({x, y, z}));
        const point3 p{2.5, 0.25, 0.5};
        EXPECT_NEAR(table.linterp(p), field(p), 1e-12);
        EXPECT_NEAR(table.linderiv(p, 2), -3, 1e-12);
        // Beyond the end of an axis the value stays that of the last point, here x = 4, and the
        // derivative along that axis is therefore 0. Axes are numbered from 1, so 2 above is y
        // with its slope of -3.
        EXPECT_NEAR(table.linterp({9, 0, 1}), field({4, 0, 1}), 1e-12) << "held beyond the end";
        EXPECT_EQ(table.linderiv({9, 0, 1}, 1), 0);
    }
}

TEST(Slintab, SimplicesAreFlatWhereBoxesAreTwisted) {
    // The corner values are those of x * y. The box form gives 0.5 * 0.25 = 0.125. The simplex
    // form splits the square along the diagonal from (0, 0) to (1, 1); below it the value is
    // simply y, or 0.25. The third axis is unused and left empty.
    slintab table{2, false, {svector{0, 1}, svector{0, 1}, svector{}}, {0, 0, 0, 1}};
    EXPECT_DOUBLE_EQ(table.linterp({0.5, 0.25, 0}), 0.125);
    table.simplex = true;
    EXPECT_DOUBLE_EQ(table.linterp({0.5, 0.25, 0}), 0.25);
}

TEST(Nubfit, ReproducesPolynomialsOfItsDegree) {
    // Three values of y are just enough for the square in b, and seven of x are more than the cube
    // in a needs. The y values fall, which must be accepted too.
    const dvector x{0, 0.5, 0.7, 2, 2.5, 4, 4.1}, y{3, 1, 0};
    std::vector<double> values;
    for (const double b : y)
        for (const double a : x) values.push_back((a * a * a - a) * (b * b + 1));
    nubfit2 surface;
    surface.datasurfit(x, y, values);
    // At (3, 2) the factors are 27 - 3 = 24 and 4 + 1 = 5. The two further arguments are the
    // orders of the derivatives: 1, 1 gives (3 * 9 - 1) * (2 * 2) = 26 * 4.
    EXPECT_NEAR(surface.lookup2(3, 2), 24 * 5, 1e-10);
    EXPECT_NEAR(surface.lookup2(3, 2, 1, 1), 26 * 4, 1e-10);
    EXPECT_NEAR(surface.lookup2(0.1, 2, 2, 0), 0.6 * 5, 1e-10);
    EXPECT_NEAR(surface.lookup2(4.1, 0, 0, 2), (4.1 * 4.1 * 4.1 - 4.1) * 2, 1e-10);

    nubfit1 line;
    // Two points give a straight line: 2 at 1 and 8 at 3 make a slope of 3 and a value of 5
    // halfway.
    line.datacurfit({1, 3}, {2, 8});
    EXPECT_DOUBLE_EQ(line.lookup1(2), 5);
    EXPECT_DOUBLE_EQ(line.lookup1(2, 1), 3);

    line.datacurfit({0.7, 1.1}, {0, 2});
    // As a float, 0.7 is slightly below the double and 1.1 slightly above it, so both ends fall
    // just outside the range. They must still count as inside, with slope 2 / 0.4 = 5, while 1.101
    // is truly outside and has slope 0.
    for (const float end : {0.7F, 1.1F}) EXPECT_NEAR(line.lookup1(end, 1), 5, 1e-12);
    EXPECT_EQ(line.lookup1(1.101, 1), 0);
}

TEST(Dense, BothEigensolversFindAStringsModes) {
    constexpr int n = 5;
    dmatrix a{n, n}, b{n, n};
    for (int i = 1; i <= n; ++i) {
        a(i, i) = b(i, i) = 2;
        if (i > 1) a(i, i - 1) = a(i - 1, i) = -1;
    }
    const auto expect_pair = [&](const dmatrix& vectors, int k, double lambda) {
        // For this matrix lambda is 1 - cos(k * pi / (n + 1)), so turning it back must give a
        // whole number k. The entries of the vector go as sin(i * k * pi / (n + 1)), and the
        // second over the first is 2 cos = 2 - 2 lambda. Neither check depends on the order of the
        // eigenvalues.
        const double mode = std::acos(1 - lambda) * (n + 1) / std::numbers::pi;
        EXPECT_NEAR(mode, std::round(mode), 1e-10);
        EXPECT_NEAR(vectors(2, k) / vectors(1, k), 2 - 2 * lambda, 1e-10);
    };
    dmatrix vectors;
    dvector values;
    ASSERT_TRUE(dense::gen_eig(vectors, values, a, b));
    const auto qz = eispack::rgg(a, b);
    ASSERT_TRUE(qz);
    for (int k = 1; k <= n; ++k) {
        expect_pair(vectors, k, values[k]);
        expect_pair(qz->vectors, k, qz->real[k] / qz->denominator[k]);
    }
    EXPECT_NEAR(dense::big_eigen(a, 1e-9), 2 + std::sqrt(3), 1e-6);
    // Two zero matrices are satisfied by any lambda, so no eigenvalues can be given and the call
    // has to refuse.
    EXPECT_FALSE(eispack::rgg(dmatrix{n, n}, dmatrix{n, n}));
    // The negative entry leaves b no longer positive definite, which gen_eig requires.
    b(1, 1) = -1;
    EXPECT_FALSE(dense::gen_eig(vectors, values, a, b));
}

// A diagonal system, as a moving mesh leaves the error factors of its fields, is solved without a
// factorisation. Its answers are the quotients, and it is refused where the factorisation of the
// same matrix with a negligible entry beside the diagonal is refused: below n ε times the largest
// pivot.
// The size of an element block scales the rows of the global system, so every form of the power
// iteration (sizes fixed at compile time, rows two at a time, any other size) must give the bits
// of the plain one: row by row, each sum over the columns in order.
TEST(Dense, TheLargestEigenvalueOfABlockIsTheSameToTheBitInEveryForm) {
    // The reference for the bits. Its order of operations is the thing tested, so any tidying that
    // rounds differently, even an equivalent formula, breaks the comparison.
    const auto plain = [](const dmatrix& a, double tolerance) {
        const int n = a.rows();
        std::vector<double> x(n + 1), y(n + 1);
        // The start vector is part of the result: the iteration stops before full convergence, so
        // another start would give other last bits.
        for (int i = 1; i <= n; ++i) x[i] = ((i - 1) % 2 ? -0.5 : 1.0) / (1 + 0.1 * (n - i + 1));
        double estimate = 0;
        for (int step = 0; step < 50; ++step) {
            double before = 0, after = 0;
            for (int r = 1; r <= n; ++r) {
                double sum = 0;
                for (int c = 1; c <= n; ++c) sum += a(r, c) * x[c];
                y[r] = sum;
                before += x[r] * x[r];
                after += sum * sum;
            }
            // Written as a negation so that NaN is caught too: it is returned as it is, like the 0
            // of a zero matrix.
            if (!(after > 0)) return after;
            const double previous = std::exchange(estimate, std::sqrt(after / before));
            // The first turn compares with 0 and so goes on. A NaN estimate ends the loop here, as
            // the comparison is then false.
            if (!(std::abs(estimate - previous) > tolerance * estimate)) break;
            // Multiplies by the reciprocal; dividing by the estimate would round differently.
            for (int i = 1; i <= n; ++i) x[i] = y[i] * (1 / estimate);
        }
        return estimate;
    };
    for (int n = 1; n <= 12; ++n)
        for (const bool symmetric : {true, false}) {
            dmatrix a{n, n};
            for (int r = 1; r <= n; ++r)
                for (int c = 1; c <= n; ++c)
                    a(r, c) = symmetric ? std::cos(r * c + r + c) : std::sin(0.7 * r + 1.3 * c * c);
            // The loose tolerance stops early, where a different number of steps shows at once;
            // the tight one lets rounding differences build up.
            for (const double tolerance : {1e-3, 1e-12})
                EXPECT_EQ(dense::big_eigen(a, tolerance), plain(a, tolerance))
                    << n << (symmetric ? " symmetric" : "") << " to " << tolerance;
        }
}

TEST(Dense, ADiagonalSystemIsSolvedByItsQuotientsAndRefusedWhereAFullOneIsRefused) {
    // The limit is relative to the largest entry: for two rows 2 * 2.2e-16 = 4.4e-16, so beside 1
    // the entry 5e-16 passes and 4e-16 does not. The pair 2e-300 and 5e-301 passes since its ratio
    // is only 4.
    const struct {
        std::vector<double> diagonal;
        bool regular;
    } cases[] = {
        {{3, -7}, true},        {{2e-300, 5e-301}, true}, {{1, 0}, false},
        {{1, 1e-17, 4}, false}, {{1, 5e-16}, true},       {{1, 4e-16}, false},
        {{0, 0}, false},        {{-1e200, 2e200}, true},
    };
    for (const auto& c : cases) {
        const int n = static_cast<int>(c.diagonal.size());
        dmatrix a{n, n};
        dvector b(n), x;
        for (int i = 1; i <= n; ++i) {
            a(i, i) = c.diagonal[i - 1];
            b[i] = 0.3 * i - 1;
        }
        ASSERT_EQ(dense::lu_solve(a, x, b), c.regular) << c.diagonal[1];
        if (c.regular) {
            for (int i = 1; i <= n; ++i) EXPECT_EQ(x[i], b[i] / a(i, i)) << c.diagonal[1];
        }
        dmatrix nearly = a;
        // The smallest double there is makes the matrix no longer diagonal without changing its
        // answer, so the same system now takes the way of a full one.
        nearly(n, 1) = std::numeric_limits<double>::denorm_min();
        dvector y;
        EXPECT_EQ(dense::lu_solve(nearly, y, b), c.regular) << c.diagonal[1];
    }
}

TEST(Dense, QzGivesIndependentVectorsToRepeatedAndComplexEigenvalues) {
    constexpr int n = 4;
    // The matrix is diag(2, 2, 2, 5) plus `twist` in two skew pairs, seen in a basis with `shear`.
    for (const double twist : {0.0, 1e-16, 1e-15, 0.5, 3.0})
        for (const double shear : {0.0, 1e-9, 0.3}) {
            SCOPED_TRACE(testing::Message{} << "twist " << twist << ", shear " << shear);
            dmatrix core{n, n}, a{n, n}, b{n, n};
            for (int i = 1; i <= n; ++i) core(i, i) = i < n ? 2 : 5;
            // The first pair turns the eigenvalues 2 and 2 into 2 ± i twist. The second mixes 2
            // and 5 into 3.5 ± sqrt(2.25 - twist²), which are real for a twist of 0.5 and complex
            // for 3.
            core(1, 2) = core(3, 4) = twist;
            core(2, 1) = core(4, 3) = -twist;
            for (int r = 1; r <= n; ++r)
                for (int c = 1; c <= n; ++c) {
                    b(r, c) = (r == c) + shear * std::sin(r + 3 * c * c);
                    // Builds a as core times b, so a - lambda b is (core - lambda) b, and the
                    // pencil has the eigenvalues of core whatever the shear.
                    for (int k = 1; k <= n; ++k) a(k, c) += core(k, r) * b(r, c);
                }
            const auto qz = eispack::rgg(a, b);
            ASSERT_TRUE(qz);
            for (int k = 1; k <= n; ++k) {
                // A complex pair takes two columns, the real part in k and the imaginary part in k
                // + 1. The extra step at the end of the loop passes over the conjugate.
                const bool pair = qz->imaginary[k] != 0;
                const auto lambda =
                    std::complex{qz->real[k], qz->imaginary[k]} / qz->denominator[k];
                for (int r = 1; r <= n; ++r) {
                    std::complex<double> residual;
                    for (int c = 1; c <= n; ++c)
                        residual +=
                            (a(r, c) - lambda * b(r, c)) *
                            std::complex{qz->vectors(c, k), pair ? qz->vectors(c, k + 1) : 0};
                    EXPECT_LT(std::abs(residual), 1e-12);
                }
                k += pair;
            }
            dmatrix inverse = qz->vectors;
            ASSERT_TRUE(dense::invert(inverse));
            // Vectors that nearly depend on each other would give an inverse with huge entries,
            // even if each of them had a small residual. With no twist the eigenvalue 2 occurs
            // three times and needs three independent vectors.
            for (const double entry : inverse.entries()) EXPECT_LT(std::abs(entry), 10);
        }
}

TEST(Dense, QzSeparatesClustersOfNearlyEqualEigenvalues) {
    constexpr int n = 12;
    // A fixed seed, so that a trial number in a failure stands for the same matrices on every run.
    mathfn::seed_random(1);
    for (int trial = 0; trial < 300; ++trial) {
        dmatrix a{n, n}, b{n, n};
        for (dmatrix* noisy : {&a, &b})
            for (double& entry : noisy->entries()) entry = 1e-12 * (mathfn::ranf() - 0.5);
        for (int i = 1; i <= n; ++i) {
            const double mass = 1 + mathfn::ranf();
            // The integer division gives 1 for the first three rows, 2 for the next three, up to
            // 4. The eigenvalues therefore form four clusters of three, split only by the noise of
            // at most about 1e-12.
            a(i, i) += mass * ((i + 2) / 3);
            b(i, i) += mass;
        }
        const auto qz = eispack::rgg(a, b);
        ASSERT_TRUE(qz) << "trial " << trial;
        // For a row of another cluster the first factor is at least about 1, so the vector's entry
        // there must be nearly 0. Within its own cluster the factor itself vanishes and the
        // entries are free.
        for (int k = 1; k <= n; ++k)
            for (int i = 1; i <= n; ++i)
                ASSERT_NEAR(
                    (a(i, i) - qz->real[k] / qz->denominator[k] * b(i, i)) * qz->vectors(i, k), 0,
                    1e-9);
    }
}
