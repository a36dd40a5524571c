// The values of expressions, written as a script would have them.
#include <cmath>
#include <numbers>
#include <string>
#include <utility>

#include "expr/treeclas.h"
#include "expr/treeval.h"
#include "support/script_run.h"
#include "tree_builders.h"

namespace {

using std::numbers::pi;

/// A problem on the unit square whose solution is u = x^2 + y, with further definitions.
std::string square_with(const std::string& definitions) {
    // The text must begin with the word "select", since the point-value test cuts six characters
    // off the front to add a selector of its own. As del2(x^2 + y) = 2 and the edges hold the same
    // function, the solution is known at each point, and expected values can be worked out by
    // hand.
    return "select ngrid = 2 regrid = off\n variables u\n definitions\n" + definitions +
           "\n equations u: del2(u) = 2\n"
           "boundaries region 1 start(0,0) value(u) = x^2 + y line to (1,0) to (1,1) to (0,1) to "
           "close\n end";
}

// Some values trace the conventions. The bounds 1.7 and 3.2 drop to 1 and 3, so the first sum is
// 1*1 + 2*3 + 3*6 = 25, while 3.9 down to 1.2 runs from 3 to 1, is empty and adds 0. The index 4 *
// x + 0.5 = 2.5 picks entry 2, which is y = 0.25. In the nested `eval`, u at (0.1, 1) is 1.01, the
// inner slope 2 * x at x = 1 is 2, and u at the test point adds 0.5, giving 3.51.
TEST(Evaluation, GivesEachOperationItsValue) {
    // Evaluated at (0.5, 0.25), where `zero` is 0 without being a constant.
    const std::pair<const char*, double> cases[] = {
        {"zero / sin(zero)", 0},
        {"-5 / zero", -5e37},
        {"sqrt(zero - 4)", -2},
        {"(zero - 8) ^ (zero - 1)", -0.125},
        {"exp(zero - 700)", 0},
        {"ln(zero)", std::log(1e-300)},
        {"arccos(1.000005 + zero)", 0},
        {"atan2(zero - 1, -1)", 1.25 * pi},
        {"sign(zero) + ustep(zero)", 2},
        {"if not (x > 1) then 3 else 4", 3},
        {"if x > 1 or (y < 1 and x >= 0.5) then 3 else 4", 3},
        {"uramp(x, x - 2) + upulse(x, x - 1)", 1.25},
        {"upulse(zero + 0.005, zero - 0.995) + 10 * upulse(zero + 0.995, zero - 0.005)",
         11 * std::erfc(-2.0) / 2},
        {"ramp(x - 0.25, 0, 8, 1) + swage(zero, 2, 4, 1)", 9},
        {"floor(x, y, 1) + 10 * ceiling(x, y, 1)", 3},
        {"gammaf(x)^2 + gammaf(1, x)", pi + std::exp(-0.5)},
        {"sum(i, 1.7, 3.2, i * sum(j, 1, i, j)) + sum(i, 3.9, 1.2, 1)", 25},
        {"picks(4 * x + 0.5)", 0.25},
        {"twice(twice(x) + 1) + series(series(1))", 13},
        {"dx(u) + 10 * dy(u) + 100 * dxx(u)", 211},
        {"magnitude(grad(u))^2 + cross(grad(u), vector(0, 3))", 5},
        {"div(if x > y then u * grad(u) else vector(x, y))", 3},
        {"xcomp(curl(u * y)) + curl(vector(0, u))", 1.75},
        {"eval(u + eval(dx(u), 1, y), 0.1, 2 * x) + u", 3.51},
        {"integral(u) + bintegral(normal(grad(u))) + bintegral(x * xcomp(unormal))", 5.0 / 6 + 3},
        {"bintegral(dot(unormal, u * vector(1, 0))) + bintegral(tangential(-y, x))", 3},
        {"moment(1) + moment(2)", 1.0 / 2 + 1.0 / 3},
        {"sum(i, 1, 2, integral(x^i) * i)", 1.0 / 2 + 2.0 / 3},
        {"integral(sum(i, 1, 2, y * integral(picks(i) * x^i)))", (1.0 / 3 + 1.0 / 6) / 2},
        {"at_corner(3)", 6},
    };
    // `zero` depends on the coordinates, so its value at the test point, 0.5 - 2 * 0.25 = 0, can't
    // be folded beforehand and the evaluator itself must meet the zero operands.
    std::string definitions =
        "zero = x - 2 * y  picks = array(x, y)  twice(a) = 2 * a  series(a) = sum(i, 1, 2, a * i)\n"
        "moment(n) = integral(x^n)  at_corner(a) = eval(a * u, 1, 1)\n";
    // `test` has to stay a reference: its address less the start of the array is the index that
    // names the definition, here and again when the value is read back.
    for (const auto& test : cases)
        definitions += "v" + std::to_string(&test - cases) + " = " + test.first + "\n";
    // One script holds all the cases, so a case that stopped the run would hide the results of the
    // others.
    script_run job{square_with(definitions)};
    job.run();
    // The bound is absolute near zero and relative for large values: 1e-5 for an expected 0, but
    // about 5e32 for -5e37.
    for (const auto& test : cases)
        EXPECT_NEAR(job.value("V" + std::to_string(&test - cases), {0.5, 0.25}), test.second,
                    1e-5 * (1 + std::abs(test.second)))
            << test.first;
}

// Each case subtracts the exact value, so 0 is expected throughout. For instance 0.61^2 + 0.23 =
// 0.3721 + 0.23 = 0.6021.
TEST(Evaluation, PointValuesOfAFieldThatTheNodesHoldAreExact) {
    // u = x^2 + y is held by the quadratic nodes to round-off, so VAL and EVAL anywhere must be.
    const char* cases[] = {"globalmax(abs(u - x^2 - y))", "val(u, 0.3141, 0.7071) - 0.80575881",
                           "eval(u, 0.61, 0.23) - 0.6021", "val(u, 0.5, 0.5) - 0.75"};
    std::string definitions;
    for (std::size_t k = 0; k < std::size(cases); ++k)
        definitions += "v" + std::to_string(k) + " = " + cases[k] + "\n";
    // `substr(6)` drops the leading "select" so that errlim joins the same select section: "select
    // errlim = 1e-8 ngrid = 2 ...".
    script_run job{"select errlim = 1e-8" + square_with(definitions).substr(6)};
    job.run();
    // The bound 1e-13 is far below errlim, so it holds only because the solution lies in the
    // quadratic space, not because the error estimate is met.
    for (std::size_t k = 0; k < std::size(cases); ++k)
        EXPECT_NEAR(job.value("V" + std::to_string(k), {0.5, 0.25}), 0, 1e-13) << cases[k];
}

// The run goes only as far as the solve state, which gives the evaluator a problem to be set up
// from. The trees are then built by hand and do not come from the script.
TEST(Evaluation, DoesComplexArithmetic) {
    script_run job{square_with("")};
    pdedat& run = job.run_until(run_state::solve);
    evaluator ev;
    ev.init(run);
    // `part` turns the complex result into the real number that is returned. The tree is
    // classified before it is evaluated, and each call works on its own copy, so `z` can be used
    // again.
    const auto value = [&](opcode part, const formula& z) {
        const tree_ptr root = call(part, z).copy();
        treeclas::classify_value(treecontext{run}, root.get());
        return treeval::eval_constant(ev, root, 0);
    };
    // The exponential of complex zero is a complex 1, so the quotient below mixes real and complex
    // operands: (2 - 5) / (1 + 1) = -1.5.
    const formula one = call(opcode::cexpf, trees::new_node(opcode::complex0));
    EXPECT_DOUBLE_EQ(value(opcode::creal, (2 - 5 * one) / (one + one)), -1.5);
    // The length of -e is e, so the sign must vanish.
    EXPECT_DOUBLE_EQ(value(opcode::clength, -call(opcode::cexpf, one)), std::numbers::e);
}

// The numbers in the messages are operand values at x = 0.5: x - 1 gives -0.5 and 1400 * x gives
// 700. The range (1,2) comes from the two entries of `picks`.
TEST(Evaluation, RefusesWhatHasNoValue) {
    const std::pair<const char*, const char*> cases[] = {
        {"(x - 1) ^ 1.5", "Fractional Power(1.5)\nof Negative Number(-0.5)"},
        {"0 ^ (-2)", "Negative Power of Zero"},
        {"exp(1400 * x)", "Argument of EXP is too large(700)"},
        {"ln(-x)", "Log of negative number (-0.5)"},
        {"arccos(2)", "ACOS Argument Out of Range"},
        {"gammaf(-x)", "Illegal Function Argument"},
        {"picks(1e30 * x)", "Out of Range(1,2)"},
        {"sum(i, 1, 1e30, x)", "Illegal Function Argument"},
        {"grad(u)", "A Scalar Value is required."},
        {"normal(grad(u))", "NORMAL must be Evaluated on a Boundary."},
        {"jump(u)", "Can't find JUMP Neighbor"},
    };
    std::string definitions = "picks = array(1, 2)\n";
    for (const auto& test : cases)
        definitions += "v" + std::to_string(&test - cases) + " = " + test.first + "\n";
    script_run job{square_with(definitions)};
    // The run itself must succeed with these definitions in place. It stands outside the
    // expectation, so an error raised here would fail the test instead of matching a case.
    job.run();
    for (const auto& test : cases)
        EXPECT_THAT(
            [&] {
                // Asking for the value is what raises the error. The other cases stay unevaluated
                // in this call, so each message belongs to its own definition.
                job.value("V" + std::to_string(&test - cases), {0.5, 0.25});
            },
            script_error(test.second));
}

// The solution u is zero and enters none of the three definitions. What is tested is how `del2`,
// `div` and `integral` take in the metric of each system.
TEST(Evaluation, TheVectorOperatorsFollowTheCoordinateSystem) {
    // Both regions start at 1, away from the origin, where ln(r) and 1 / r have no finite value.
    const std::string plane =
        "region 1 start(1,1) value(u) = 0 line to (2,1) to (2,2) to (1,2) to close";
    const std::string line = "region 1 start(1) point value(u) = 0 line to (2)";
    const struct {
        const char* system;
        std::string region;
        const char* harmonic;
        const char* position;  // the vector from the origin, whose divergence is its dimension
        // Only the first two systems have the full turn in their volume: 2 * pi * (4 - 1) / 2 = 3
        // * pi. The others leave the angle out, so cylinder1 gives the integral of r from 1 to 2,
        // which is 1.5, and sphere1 that of r^2, which is 7/3.
        double divergence, volume;
    } cases[] = {
        {"ycylinder", plane, "r^2 - 2 * z^2", "vector(r, z)", 3, 3 * pi},
        {"xcylinder", plane, "r^2 - 2 * z^2", "vector(z, r)", 3, 3 * pi},
        {"sphere2", plane, "r * cos(theta)", "vector(r, 0)", 3,
         7.0 / 3 * (std::cos(1) - std::cos(2))},
        {"cylinder1", line, "ln(r)", "r", 2, 1.5},
        {"sphere1", line, "1 / r", "r", 3, 7.0 / 3},
    };
    for (const auto& test : cases) {
        script_run job{std::string{"select ngrid = 4 coordinates "} + test.system +
                       " variables u definitions a = del2(" + test.harmonic + ") b = div(" +
                       test.position + ") c = integral(1)\n" +
                       "equations u: del2(u) = 0 boundaries " + test.region + " end"};
        job.run();
        EXPECT_NEAR(job.value("A", {1.3, 1.6}), 0, 1e-12) << test.system;
        EXPECT_NEAR(job.value("B", {1.3, 1.6}), test.divergence, 1e-12) << test.system;
        // The bound is looser here because the volume element of sphere2 holds sin(theta), which
        // is no polynomial.
        EXPECT_NEAR(job.value("C", {1.3, 1.6}), test.volume, 1e-6) << test.system;
    }
}

}  // namespace
