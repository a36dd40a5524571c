// Whole scripts whose answers depend on what the equation analysis makes of them.
#include <cmath>
#include <numbers>
#include <string>
#include <utility>

#include "expr/formularec.h"
#include "support/script_run.h"
#include "tree_builders.h"

namespace {

using std::numbers::pi;
using testing::HasSubstr;

/// The unit square, with conditions on its left and right sides.
std::string square(const std::string& left = "value(u) = 0",
                   const std::string& right = "value(u) = 0") {
    // The bottom gets no condition and the top a zero flux, so with conditions constant along the
    // sides the solution depends on x alone. That is what makes the answers below computable by
    // hand.
    return "\nboundaries region 1 start(0,0) line to (1,0) " + right +
           " line to (1,1) natural(u) = 0 line to (0,1) " + left + " line to close\n";
}

TEST(Analysis, RefusesWhatCannotBeModelled) {
    // Some refusals depend on what analysis finds behind a name: k = 0 removes the whole equation,
    // and a = magnitude(u) fails although the equation itself looks harmless. A fourth derivative
    // is refused with the message for third order. In the last two cases the regional value of a
    // leads back to a, once through b and once through its own integral.
    const std::pair<std::string, const char*> cases[] = {
        {"variables u definitions k = 0 equations u: k * del2(u) = x" + square(),
         "Equation is Empty in"},
        {"variables u equations u: u + dx(dxx(u)) = 0" + square(),
         "cannot model third order equations"},
        {"variables u equations u: dxx(dyy(u)) = 1" + square(),
         "cannot model third order equations"},
        {"variables u equations u: del2(u) + gammaf(u) = 0" + square(),
         "Can't Differentiate This Function"},
        {"variables u(1) equations u: del2(u) = dt(u) + dt(integral(u))" + square() + "time 0 to 1",
         "Can't Differentiate This Function"},
        {"variables u(1) definitions rate = dt(val(x * t, 1, 0)) equations u: del2(u) = dt(u)" +
             square() + "time 0 to 1",
         "Can't Differentiate This Function"},
        {"variables u equations u: del2(u) + grad(u) = 0" + square(),
         "Operands are not of the same type"},
        {"variables u definitions a = magnitude(u) equations u: del2(u) + a = 0" + square(),
         "A Vector Value is required"},
        {"variables u definitions a = zcomp(vector(1, 2)) equations u: del2(u) = a" + square(),
         "Illegal Z-Component"},
        {"variables u definitions a = zcomp(vector(x, u)) equations u: del2(u) = a" + square(),
         "Illegal Z-Component"},
        {"variables u(1) equations u: del2(u) = dt(dt(u))" + square() + "time 0 to 1",
         "Illegal Second Time Derivative"},
        {"variables u(1) equations u: del2(u) = dt(u) + time_integral(val(u,0,0))" + square() +
             "time 0 to 1",
         "TIME_INTEGRALs are illegal"},
        {"select modes = 1 variables u equations u: del2(u) + u^2 + lambda * u = 0" + square(),
         "nonlinear Eigenvalue problems"},
        {"select modes = 1 variables u equations u: del2(u) + lambda^2 * u = 0" + square(),
         "linear in LAMBDA"},
        {"variables u definitions a = 1 b = a equations u: del2(u) = a boundaries region 1 a = b "
         "start(0,0) line to (1,0) to (0,1) to close",
         "Recursive Definition of"},
        {"variables u definitions a = 1 equations u: del2(u) = a boundaries region 1 a = "
         "integral(a) "
         "start(0,0) line to (1,0) to (0,1) to close",
         "Circular Reference"},
    };
    // The closing "end" is added here, so a script may finish with its time range after the
    // boundaries.
    for (const auto& [script, message] : cases)
        EXPECT_THAT(script_run{script + " end"}.failure(), HasSubstr(message)) << script;
}

TEST(Analysis, ScriptsWithKnownAnswers) {
    // The requested error is well below the 2e-3 that the comparison allows, so a miss points to
    // the equations rather than to the mesh.
    const std::string fine = "select ngrid = 4 errlim = 1e-5 ";
    // Keeps the initial mesh for the cases whose integrals feed back into the solution or whose
    // operators are expanded from arrays and sums.
    const std::string one_grid = fine + "regrid = off ";
    // Without a flux on any side a constant in space can solve the equation, and its level comes
    // from a constraint, a source or the time.
    const std::string insulated = square("natural(u) = 0", "natural(u) = 0");
    // Flux cases: with the vector under DIV, the condition 3 at x = 1 applies to u' + x, so u' = 3
    // - x and u(0.5) = 1.5 - 0.125 = 1.375. Through the definition, (1 + x) u' = 1 + x, so u = x.
    // For the boundary integral, u = x + c gives c + (1 + c) from the sides and 2(1/2 + c) from
    // top and bottom; 2 + 4c = 8 makes c = 1.5 and u(0.5) = 2.
    const struct {
        // Says what the case shows, and identifies it when a check fails.
        const char* about;
        std::string script;
        // Time cases: on the moving boundary u = x^2 + 2t solves the equation, and at t = 1 it is
        // 0.25 + 2. The integral of 2xt is t, so u = t^2/2 is 2 at t = 2. In the case with DT,
        // integral(x) = 1/2 makes u = 2t, which is 4. The maximum of -2 - t is its first value,
        // -2; a maximum that started from 0 would never fall to it.
        double answer;  // at (0.5, 0.5)
    } cases[] = {
        {"a known vector under DIV is part of the flux",
         fine + "variables u definitions answer = u equations u: div(grad(u) + vector(x, 0)) = 0" +
             square("value(u) = 0", "natural(u) = 3"),
         1.375},
        {"a second derivative that comes through a definition",
         fine +
             "variables u definitions lap = div((1 + x) * grad(u)) answer = u equations u: lap = "
             "1" +
             square("value(u) = 0", "natural(u) = 2"),
         0.5},
        {"a value condition coupled to another variable",
         fine + "variables u v definitions answer = u equations u: del2(u) = 0 v: v = 1 + x" +
             square("value(u) = 0", "value(u) = v^2"),
         2},
        {"a regional name inside a function, with a placeholder of 0",
         fine + "variables u definitions k = 0 f(a) = a / k g = f(x) answer = g equations u: "
                "del2(u) = 0\n"
                "boundaries region 1 k = 4 start(0,0) value(u) = 0 line to (1,0) to (1,1) to (0,1) "
                "to close",
         0.125},
        {"a global equation follows the stages",
         fine +
             "variables u global variables g definitions s = staged(1, 2, 5) answer = g equations "
             "u: del2(u) = 0 g: g = 2 * s" +
             square(),
         10},
        {"a global variable inside its integral",
         fine +
             "variables u global variables g definitions answer = g equations u: del2(u) = 0 g: "
             "integral(g * x^2) = 2" +
             square(),
         6},
        {"a global variable that a point value fixes",
         fine +
             "variables u global variables g definitions answer = g equations u: del2(u) + g = 0 "
             "g: val(u, 0.5, 0.4) = 1" +
             square(),
         8},
        {"a constraint on a boundary integral",
         fine +
             "variables u definitions answer = u equations u: del2(u) = 0 constraints bintegral(u) "
             "= 8" +
             square("natural(u) = -1", "natural(u) = 1"),
         2},
        {"a constraint that follows a global variable",
         fine +
             "variables u global variables g definitions answer = u equations u: del2(u) = 0 "
             "g: g = 3 constraints integral(u) = g" +
             insulated,
         3},
        {"a nonlinear constraint is iterated on until it holds",
         fine +
             "variables u definitions answer = u initial values u = 1 equations u: del2(u) = 0 "
             "constraints integral(u^2) = 4" +
             insulated,
         2},
        {"a source that holds an integral of the solution",
         one_grid +
             "variables u definitions answer = u equations u: del2(u) + 8 + 6 * integral(u) = 0" +
             square(),
         2},
        {"a value condition that holds an integral of the solution",
         one_grid + "variables u definitions answer = u equations u: del2(u) = 0" +
             square("value(u) = 0", "value(u) = 1 + integral(u)"),
         1},
        {"a global equation with an integral inside an integral",
         one_grid +
             "variables u global variables g definitions answer = g equations "
             "u: del2(u) + 12 = 0 g: g = integral(u + integral(u))" +
             square(),
         2},
        {"array elements that hold the position and the variable",
         one_grid +
             "variables u definitions q = array(7, x^2, 3 * u) answer = u equations u: del2(u) + "
             "sum(i, 1, 2, dx(q[i])) + 6 = 2 * x + q[3]" +
             insulated,
         2},
        {"second derivatives inside a SUM",
         one_grid +
             "variables u definitions answer = u equations u: 2 * sum(i, 1, 3, i * del2(u)) + 96 = "
             "0" +
             square(),
         1},
        {"second derivatives of a time derivative",
         fine +
             "variables u(1) definitions answer = u initial values u = sin(pi * x) "
             "equations u: dt(u) - dt(dxx(u)) = dxx(u)" +
             square() + "time 0 to 1",
         std::exp(-pi * pi / (1 + pi * pi))},
        {"a source on a mesh that grows",
         fine +
             "variables u(1) xm(1) = move(x) definitions answer = u "
             "equations u: dt(u) = 1 + del2(u) xm: dt(xm) = xm / 2" +
             insulated + "time 0 to 1",
         1},
        {"a value condition on a boundary that moves",
         fine + "variables u(1) xm(1) = move(x) definitions answer = u initial values u = x^2 "
                "equations u: dt(u) = del2(u) xm: del2(xm) = 0 "
                "boundaries region 1 start(0,0) line to (1,0) value(u) = x^2 + 2 * t value(xm) = 1 "
                "+ t "
                "line to (1,1) natural(u) = 0 natural(xm) = 0 line to (0,1) value(xm) = 0 line to "
                "close "
                "time 0 to 1",
         2.25},
        {"an integral of time follows the time",
         fine + "variables u(1) definitions answer = u equations u: dt(u) = integral(2 * x * t)" +
             square("natural(u) = 0", "natural(u) = 0") + "time 0 to 2",
         2},
        {"an integral that stands still is a constant under DT",
         fine + "variables u(1) definitions answer = u equations u: dt(integral(x) * u) = 1" +
             insulated + "time 0 to 2",
         4},
        {"a time derivative through a definition, with first-order terms by parts",
         fine +
             "firstparts variables u(1) definitions rate = dt(u) answer = u equations u: rate - "
             "del2(u) = 3" +
             square("natural(u) = 0", "natural(u) = 0") + "time 0 to 2",
         6},
        {"the largest of negative values",
         fine +
             "variables u(1) definitions answer = time_max(-2 - t) equations u: dt(u) = del2(u)" +
             square() + "time 0 to 1 plots for t = 1 summary report answer",
         -2},
    };
    for (const auto& test : cases) {
        script_run job{test.script + " end"};
        // An empty text means that the script ran without an error. A failure ends the test here,
        // because there would be no answer to compare.
        ASSERT_EQ(job.failure(), "") << test.about;
        // The name is asked for in upper case although the scripts write it in lower case.
        EXPECT_NEAR(job.value("ANSWER", {0.5, 0.5}), test.answer, 2e-3) << test.about;
    }
}

TEST(Analysis, AMagnitudeOnALineIsTheAbsoluteValue) {
    // u'' = |u| with u = -1 at both ends: u stays negative, so u = -cos(x - 1/2) / cos(1/2).
    script_run job{
        "coordinates cartesian1 select errlim = 1e-6 variables u definitions answer = u\n"
        "initial values u = -1 equations u: dxx(u) = magnitude(u)\n"
        "boundaries region 1 start(0) point value(u) = -1 line to (1) point value(u) = -1 end"};
    ASSERT_EQ(job.failure(), "");
    // The midpoint is the lowest point of the solution, about -1.14. Had the magnitude been
    // dropped, u'' = u would give a value above -1 there.
    EXPECT_NEAR(job.value("ANSWER", {0.5}), -1 / std::cos(0.5), 1e-4);
}

TEST(Analysis, OnAMovingMeshANestedTimeDerivativeTakesTheConvectionForm) {
    script_run job{
        "variables u(1) xm(1) = move(x) definitions answer = u\n"
        "equations u: dt(u * (2 + sign(dt(u)))) = 3 + del2(u) "
        "xm: dt(xm) = xm / 2" +
        square("natural(u) = 0", "natural(u) = 0") + "time 0 to 1 end"};
    // Stops once the formulas are ready for solving, so that their trees can be inspected.
    const pdedat& run = job.run_until(run_state::solve);
    // Depth-first search that tests a node before its children and returns the first match, or
    // null. Children count from 1. A lambda cannot name itself, so it receives itself as `self`.
    const auto find = [](const auto& self, const tree* node, auto&& wanted) -> const tree* {
        if (!node || wanted(*node)) return node;
        for (int k = 1; k <= node->arity; ++k)
            if (const tree* found = self(self, node->child(k), wanted)) return found;
        return nullptr;
    };
    const auto find_in = [&](const tree* root, auto&& wanted) { return find(find, root, wanted); };
    // The inner rate of u is replaced by the mesh velocity, of XM, times the slope of u.
    const tree* sign = find_in(run.formulas->equations[1].lagrange_galerkin[1].get(),
                               [](const tree& node) { return node.is(opcode::signop); });
    // Without the sign node the search below would start from nothing, and its failure would say
    // nothing about the convection form.
    ASSERT_TRUE(sign);
    EXPECT_TRUE(
        find_in(sign, [](const tree& node) { return node.is(opcode::vardot) && node.index == 2; }));
    // u = t satisfies the equation, and its slope, which the convection multiplies, is 0.
    ASSERT_EQ(job.failure(), "");
    // With u = t the rate is 1 and its sign is 1, so the left side is dt(3u) = 3, which equals the
    // source.
    EXPECT_NEAR(job.value("ANSWER", {0.5, 0.5}), 1, 2e-3);
}

TEST(Analysis, ATableOfAVariableFollowsTheChainRule) {
    // With k = 1 + u the solution is sqrt(1 + 3 x) - 1.
    script_run job{
        "select errlim = 1e-5 variables u definitions k = table('k.tbl', u) answer = u\n"
        "equations u: k * del2(u) + dx(k) * dx(u) = 0" +
        square("value(u) = 0", "value(u) = 1") + "end"};
    // The table has two points, u = -1 and u = 2, with the values 0 and 3, so linear interpolation
    // gives k = 1 + u. The file has to be written before the run is asked for.
    write_file("k.tbl", "u 2 -1 2 data 0 3");
    ASSERT_EQ(job.failure(), "");
    // The equation is the expanded form of (k u')' = 0, so u + u^2/2 = 1.5x. The answer is about
    // 0.581; with the slope of k lost it would be 0.5.
    EXPECT_NEAR(job.value("ANSWER", {0.5, 0.5}), std::sqrt(2.5) - 1, 1e-4);
}

TEST(Analysis, APotentialShiftsTheEigenvaluesHoweverItIsWritten) {
    // Three ways to write (lambda - 5) u; the last reaches it only after the division by 2.
    for (const char* terms :
         {"lambda * u - 5 * u", "(lambda - 5) * u", "(2 * lambda * u - 10 * u) / 2"}) {
        script_run job{
            std::string{"select modes = 2 ngrid = 6 variables u equations u: del2(u) + "} + terms +
            " = 0" + square() + "end"};
        // The lowest mode is sin(pi x), for which lambda - 5 = pi^2, so the first eigenvalue is
        // about 14.87. The list counts from 1.
        EXPECT_NEAR(job.run().state.eigenvalues[1], pi * pi + 5, 0.01) << terms;
    }
}

TEST(Analysis, DefinitionsByLayerAndRegionReachTheirCompartments) {
    script_run job{
        "coordinates cartesian3 select ngrid = 2 regrid = off variables u\n"
        "definitions k = 1 f(a) = a * k g = f(10) equations u: del2(u) = 0\n"
        "extrusion z = 0, 1, 2 boundaries surface 1 value(u) = 0\n"
        "region 1 layer 2 k = 2 start(0,0) line to (1,0) to (1,1) to (0,1) to close\n"
        "region 2 k = 3 layer 2 k = 4 start(1,0) line to (2,0) to (2,1) to (1,1) to close end"};
    job.run();
    // g is 10 k, so each value shows which k reached the compartment. Region 1 keeps the global 1
    // in layer 1 and takes 2 in layer 2. Region 2 sets 3 for all its layers and then overrides it
    // with 4 in layer 2.
    const std::pair<point3, double> places[] = {
        {{0.5, 0.5, 0.5}, 10}, {{0.5, 0.5, 1.5}, 20}, {{1.5, 0.5, 0.5}, 30}, {{1.5, 0.5, 1.5}, 40}};
    // The comparison is exact, since products of small integers carry no rounding error.
    for (const auto& [at, value] : places) EXPECT_EQ(job.value("G", at), value);
}

TEST(Analysis, ListsItsFormulasOnlyWhenAsked) {
    // Runs the same small script with the given selectors, as far as the formulas are ready, and
    // returns what was written to the debug output.
    const auto listing = [](const std::string& selectors) {
        script_run job{selectors +
                       " variables u definitions spare = 1 k = 2 equations u: k * del2(u) = 1" +
                       square() + "end"};
        job.run_until(run_state::solve);
        return job.debug_output();
    };
    // Without a selector the output still holds the summary and the unused definitions; just the
    // formulas themselves are left out.
    const std::string plain = listing("");
    EXPECT_THAT(
        plain,
        HasSubstr(
            "     1          1                     Source          1            2           88\n"));
    // Nothing refers to SPARE, whereas k appears in the equation and must not be listed.
    EXPECT_THAT(plain, HasSubstr("==UNUSED== PARAMETER DEFINITIONS:\n SPARE          \n"));
    EXPECT_THAT(plain, testing::Not(HasSubstr("VOLUME JACOBIAN")));
    EXPECT_THAT(listing("select debug(formulas)"), HasSubstr("\nREGION 1 VOLUME JACOBIAN[1][1]\n"));
}

}  // namespace
