/*
 * Reads scripts and checks what their definitions, variables, time range and selectors turn into.
 * A test calls read, then evaluates a definition as an expression tree at a chosen point, or looks
 * at the settings and variables held in run. Several tests use a name before the section that
 * gives its value, so they depend on the tree being resolved after the whole script has been read.
 * Both suites share one fixture and differ in name alone.
 */
#include <gmock/gmock.h>

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>

#include "mesh/core/compmesh.h"
#include "plot/plot_state.h"
#include "reader/parsed_script.h"
#include "solve/fitrec.h"

namespace {

using Definitions = script_test;
using Select = script_test;
using testing::ElementsAre;

TEST_F(Definitions, ExpressionsHaveTheirValues) {
    // Powers group from the left, (2^3)^2 = 64, and bind tighter than a leading minus, -4 + 0.5 =
    // -3.5. OR and AND have equal rank and also go from the left: (true OR false) AND false gives
    // 0. Square and round brackets may close each other, and brace comments nest. In f(5, 2) + x
    // the parameter x hides the coordinate inside f, so the sum is (5 - 2) + 3.
    const std::pair<const char*, double> cases[] = {
        {"2^3^2", 64},
        {"-2**2 + 2^(-1)", -3.5},
        {"8/4/2 - 3 - 1", -3},
        {"[1 + 2) * .5e1 { a {nested} note } /* more */", 15},
        {"IF 1 > 2 THEN 1 ELSE IF 2 /= 2 THEN 2 ELSE 3", 3},
        {"IF 1 <= 1 OR 1 <> 1 AND 1 >= 2 THEN 1 ELSE 0", 0},
        {"IF NOT 1 < 0 AND (1 = 1) THEN 1 ELSE 0", 1},
        {"SUM(i, 1, SIZEOF(w), w(i)^2)", 14},
        {"CONST(SUM(i, 1, 3, SUM(j, 1, i, i*j)))", 25},
        {"f(5, 2) + x", 3 + 3},
        {"r + theta", 5 + std::atan2(4, 3)},
        {"MAGNITUDE(x, y) + DOT(VECTOR(1, 2), VECTOR(x, y))", 5 + 11},
        {"EVAL(x*y, 2, 7)", 14},
        {"BESSJ(1, 2) + EXPINT(1) + EXPINT(2, 1)",
         0.5767248077568734 + 1.895117816355937 + 0.14849550677592205},
        {"GAMMAF(4) + GAMMAF(1, 2)", 6 + std::exp(-2)},
        {"RAMP(-1, 10, 20, 0.1) + SWAGE(100, 1, 2, 0.1)", 12},
        {"xerrlim + pi", 0.002 + std::numbers::pi},
    };
    for (const auto& [text, value] : cases) {
        // The values of w and f are the same for every case, and the text under test becomes a. It
        // is evaluated at x = 3, y = 4, where r is 5.
        read(std::string{"DEFINITIONS w = ARRAY(1, 2, 3) f(x, b) = x - b  a = "} + text +
             unit_square);
        EXPECT_NEAR(value_of(definition_of("A"), {3, 4, 0}), value, 1e-9) << text;
    }
}

TEST_F(Definitions, TheTimeRangeNamesHaveTheValuesOfTheRangeReadLater) {
    // TIME comes after the definition, so span cannot be a number while it is read; 3 - 0.5 = 2.5
    // is known later.
    read("VARIABLES u DEFINITIONS span = endtime - starttime EQUATIONS u: dt(u) = div(grad(u))" +
         unit_square + "TIME 0.5 TO 3 PLOTS FOR t = endtime SUMMARY");
    EXPECT_EQ(value_of(definition_of("SPAN")), 2.5);
    EXPECT_THAT(run->plots->plot_times[1].times, ElementsAre(3));

    // Without a TIME section the range comes from the selectors, 4 - 1 = 3.
    read("DEFINITIONS span = endtime - starttime SELECT starttime = 1 endtime = 4" + one_equation +
         unit_square);
    EXPECT_EQ(value_of(definition_of("SPAN")), 3);

    // So do constants taken of them, directly or through a definition.
    read(
        "VARIABLES u DEFINITIONS half = endtime / 2 f(s) = s * endtime "
        "a = CONST(half - starttime) b = CONST(2) c = CONST(f(2)) "
        "EQUATIONS u: dt(u) = div(grad(u))" +
        unit_square + "TIME 1 TO 5");
    // CONST normally folds to a number at once, as b shows below, but must wait when its argument
    // leads to the time range, even through half or f. Here a is 5/2 - 1 and c is 2 * 5.
    EXPECT_EQ(value_of(definition_of("A")), 1.5);
    EXPECT_EQ(value_of(definition_of("C")), 10);
    EXPECT_TRUE(definition_of("B")->is(opcode::realval));
}

TEST_F(Definitions, ErrorLimitsUsedBeforeErrlimIsSetFollowIt) {
    // Setting errlim moves both limits, so a becomes 0.01 + 0.01 although it was read first.
    read("DEFINITIONS a = xerrlim + terrlim SELECT errlim = 0.01" + one_equation + unit_square);
    EXPECT_DOUBLE_EQ(value_of(definition_of("A")), 0.02);
    EXPECT_DOUBLE_EQ(value_of(definition_of("XERRLIM")), 0.01);
}

TEST_F(Definitions, AWordReadAheadTakesTheMeaningItHasAfterTheDefinitionBeforeIt) {
    // To find the end of f the reader must look at the next word, a, while a is still the
    // parameter of f. That word has to be looked up again once f is finished, or a = 3 would not
    // define a new name and b would not be 2 * 3.
    read("DEFINITIONS f(a) = 2*a  a = 3  b = f(a)" + unit_square);
    EXPECT_EQ(value_of(definition_of("B")), 6);
}

TEST_F(Definitions, VariableOptionsAreEvaluated) {
    // The equations stand in a different order from the variables and are matched by their labels.
    // Variables are numbered u, v, w, g, with the global one last.
    read(
        "DEFINITIONS small = 0.5 VARIABLES u(small) v(THRESHOLD = 10^(-3))(ERRWEIGHT small) "
        "w = MOVE(y) GLOBAL VARIABLES g EQUATIONS g: dt(g) = 1 w: div(grad(u)) = 0 v: dt(v) = u "
        "u: u = 0" +
        unit_square + "TIME 1 TO 2 BY 0.1 HALT u > 3 LIMIT 0.5");
    const auto& variables = run->variables;
    EXPECT_EQ(variables[1].threshold, 0.5);
    EXPECT_DOUBLE_EQ(variables[2].threshold, 1e-3);
    EXPECT_EQ(variables[2].errweight, 0.5);
    // There is one slot per axis, holding the number of the variable that moves it, or 0. MOVE(y)
    // puts w, variable 3, in the second.
    EXPECT_THAT(run->mover_variable, ElementsAre(0, 3, 0));
    EXPECT_TRUE(variables[3].mover_equation);
    // The even numbers are v and g, the two whose equations contain a time derivative.
    for (int v = 1; v <= 4; ++v) EXPECT_EQ(variables[v].time_dependent_equation, v % 2 == 0) << v;
    EXPECT_EQ(run->formulas->global_equations.size(), 1);

    const run_settings& settings = run->settings;
    EXPECT_THAT(
        (std::array{settings.starttime, settings.endtime, settings.deltat, settings.limit_dt}),
        ElementsAre(1, 2, 0.1, 0.5));
    EXPECT_TRUE(run->halt_condition->is(opcode::gtrop));
}

TEST_F(Definitions, AMoverSmoothsTheMeshWhenItsEquationIsALaplacianOfItself) {
    const std::string line = " BOUNDARIES REGION 1 START(0) LINE TO (1) ";
    const std::string solid = " EXTRUSION z = 0, 1" + unit_square;
    // The second derivatives may be written out, nested or as div(grad()), and a factor, even one
    // that varies with y, or a dt(xm) on the other side does no harm. First derivatives, mixed
    // derivatives and terms in another variable rule smoothing out.
    const struct {
        const char* coordinates;
        const char* equation;
        const std::string& domain;
        bool smooths;
    } cases[] = {
        {"cartesian1", "dxx(xm) = 0", line, true},
        {"cartesian1", "dx(dx(xm)) = 0", line, true},
        {"cartesian1", "div(grad(xm)) = 0", line, true},
        {"cartesian1", "2*dxx(xm) = dt(xm)", line, true},
        {"cartesian1", "dx(xm) = 1", line, false},
        {"cartesian1", "dxx(u) = 0", line, false},
        {"cartesian1", "dt(xm) = 1", line, false},
        {"cartesian2", "dxx(xm) + dyy(xm) = 0", unit_square, true},
        {"cartesian2", "div(2*grad(xm)) = 0", unit_square, true},
        {"cartesian2", "div((1 + y)*grad(xm)*3) = 0", unit_square, true},
        {"cartesian2", "div(grad(xm)/2) = 0", unit_square, true},
        {"cartesian2", "div(grad(xm) + grad(u)) = 0", unit_square, false},
        {"cartesian2", "dxy(xm) = 0", unit_square, false},
        {"cartesian2", "dx(dy(xm)) = 0", unit_square, false},
        {"cartesian3", "dxx(xm) + dyy(xm) + dzz(xm) = 0", solid, true},
        {"cartesian3", "del2(xm) = 0", solid, true},
    };
    for (const auto& mover : cases) {
        read(std::string{"COORDINATES "} + mover.coordinates +
             " VARIABLES u xm = MOVE(x) EQUATIONS u: del2(u) = 0 xm: " + mover.equation +
             mover.domain + "TIME 0 TO 1");
        // xm is declared second, hence variable 2.
        EXPECT_EQ(run->variables[2].mover_equation, mover.smooths)
            << mover.coordinates << " " << mover.equation;
    }
}

TEST_F(Definitions, StagedValuesStayConsecutiveAndRebuildTheDomainTheyShape) {
    // The second item is a compound expression whose value is 2 whatever r is. Its extra parts
    // must not come between the items, since a stage picks its value by position.
    const std::string staged = "DEFINITIONS a = STAGED(1, 2 + 0*r, 3) b = 2*a ";
    read(staged + unit_square);
    EXPECT_EQ(run->settings.stages, 3);
    EXPECT_FALSE(run->settings.stagegrid);
    // The stage in run is itself the loop counter, so the same tree gives 2, 4 and 6 without being
    // read again.
    for (run->stage = 1; run->stage <= 3; ++run->stage) {
        EXPECT_EQ(value_of(definition_of("B")), 2 * run->stage);
    }
    // The staged value reaches the boundary indirectly, through b, and that is enough to ask for a
    // new mesh per stage.
    read(staged + "BOUNDARIES REGION START(0,0) LINE TO (b,0)");
    EXPECT_TRUE(run->settings.stagegrid);
}

TEST_F(Definitions, IntegralsKeepTheirWeightAndSelectors) {
    read(
        "COORDINATES ycylinder DEFINITIONS n = 2 a = INTEGRAL(z, n) b = VOL_INTEGRAL(z, 1 + 1) "
        "c = AREA_INTEGRAL(z) d = SURF_INTEGRAL(z, 'rim', n)" +
        unit_square);
    // The definition's tree refers to its integral by index into the table of fits. Returning a
    // reference lets the test compare addresses as well as contents.
    const auto fit_of = [&](const char* name) -> const fitrec& {
        return *run->formulas->fits[definition_of(name)->index];
    };
    // Two spellings of the same integral, with selectors n and 1 + 1 that both come to 2, share
    // one entry.
    EXPECT_EQ(&fit_of("A"), &fit_of("B"));
    EXPECT_EQ(fit_of("A").selector1, 2);
    // Here r = 3 and z = 5. A volume integral carries the weight 2 * pi * r, giving 2 * pi * 15,
    // while the area integral below keeps the bare z = 5 though it has the same kind.
    EXPECT_DOUBLE_EQ(value_of(fit_of("A").argument, {3, 5, 0}), 2 * std::numbers::pi * 15);
    EXPECT_EQ(value_of(fit_of("C").argument, {3, 5, 0}), 5);
    EXPECT_EQ(fit_of("C").kind, fit_kind::volint);
    EXPECT_EQ(fit_of("D").kind, fit_kind::bdryint);
    EXPECT_EQ(fit_of("D").selector_names[1], "rim");
    EXPECT_EQ(fit_of("D").selector2, 2);
}

TEST_F(Definitions, CoordinatesCanBeRenamed) {
    // Naming time tau frees t for use as a variable, and the derivative names follow the new axes:
    // dtau for time and dpq for the mixed one.
    read("COORDINATES cartesian2('p', q) TIME(tau) VARIABLES t EQUATIONS dtau(t) = dpq(t) + tau" +
         unit_square + "TIME 0 TO 1 PLOTS FOR tau = 1");
    EXPECT_THAT(run->axis_names, ElementsAre("P", "Q", testing::_, "TAU"));
    EXPECT_TRUE(run->variables[1].time_dependent_equation);
}

TEST_F(Select, StoresAndConvertsItsValues) {
    // The equals sign and the comma are optional, and values may be expressions. Some are changed
    // on the way in: ngrid loses its fraction, and threads is stored as one less than written. A
    // later nodelimit of 2000 does not replace 1000. One selector can set several fields, as
    // bandlu and curvegrid do, and mergedist fills all three axes before ymergedist changes y. A
    // DEBUG item without a number counts as 1.
    const std::pair<const char*, bool (*)(pdedat&)> cases[] = {
        {"ngrid = 7.9", [](pdedat& r) { return r.settings.ngrid == 7; }},
        {"aspect 2.5, grofac = 1/4",
         [](pdedat& r) { return r.settings.aspect == 2.5 && r.settings.grow2 == 0.25; }},
        {"threads 4", [](pdedat& r) { return r.settings.threads == 3; }},
        {"nodelimit 1000 nodelimit 2000", [](pdedat& r) { return r.settings.nodelimit == 1000; }},
        {"cubic off", [](pdedat& r) { return r.settings.order == 3; }},
        {"upwind = off regrid off painted",
         [](pdedat& r) { return !r.settings.upwind && !r.settings.regrid && r.settings.painted; }},
        {"nonsymmetric", [](pdedat& r) { return !r.settings.symmetric_flag; }},
        {"iccg off", [](pdedat& r) { return r.settings.iccg == tristate::off; }},
        {"bandlu = 3", [](pdedat& r) { return r.settings.dense && r.settings.band_factor == 3; }},
        {"curvegrid off",
         [](pdedat& r) { return !r.mesh->curvegrid && r.settings.resolve_curvature == 0; }},
        {"mergedist = 0.01 ymergedist = 0.02",
         [](pdedat& r) {
             return r.domain->bounds.axismerge == point3{0.01, 0.02, 0.01};
         }},
        {"ALIAS(y) = 'height'", [](pdedat& r) { return r.axis_names[1] == "height"; }},
        {"DEBUG(grid = 3, xfer = 0 solve) PRINT(matrix)",
         [](pdedat& r) {
             return r.debug.grid == 3 && r.debug.solve == 1 && r.settings.print_matrix;
         }},
        {"modes 2 DEFINITIONS a = lambda*mode", [](pdedat& r) { return r.settings.modes == 2; }},
    };
    for (const auto& [text, holds] : cases) {
        read(std::string{"SELECT "} + text + unit_square);
        EXPECT_TRUE(holds(*run)) << text;
    }
}

TEST_F(Select, ErrorLimitsAreGlobalDefinitionsWhereverTheSectionStands) {
    // SELECT here follows the boundaries, and the definition after it still sees the limit.
    read(unit_square + "SELECT errlim 0.01 DEFINITIONS a = terrlim");
    EXPECT_EQ(value_of(definition_of("A")), 0.01);
}

}  // namespace
