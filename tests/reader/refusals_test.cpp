#include <gmock/gmock.h>

#include <string>
#include <utility>

#include "graphics/program/config.h"
#include "reader/parsed_script.h"

namespace {

using Refusals = script_test;
using testing::HasSubstr;

TEST_F(Refusals, GiveTheirMessageAtTheOffendingItem) {
    const std::string defs = "VARIABLES u DEFINITIONS ";
    const std::string path = one_equation + "BOUNDARIES REGION 1 START(0,0) ";
    const std::string plots = one_equation + unit_square + "PLOTS ";
    const std::string timed = one_equation + unit_square + "TIME 0 TO 1 PLOTS ";
    const std::string solid_plots = two_layers + unit_square + "PLOTS ";

    // "`" marks where the error is reported.
    const std::pair<std::string, const char*> cases[] = {
        {"TITLE 'open`\nEND", "Un-terminated String"},
        {"SELECT ngrid = 1234567890`", "Integer Overflow"},
        {"TITLE \x01`", "Illegal Character"},
        {"#INCLUDE name`", "File Name Expected"},
        {defs + "a = 2^-`1", "Illegal item"},
        {defs + "a = 2*-`1", "Illegal item"},
        {defs + "sin` = 1", "Illegal item"},
        {defs + "a = lambda` + 1", "Undefined Name: LAMBDA\n"},
        {defs + "a = IF u > 0 THEN 1` b = 2", "'ELSE' Clause Required."},
        {defs + "a = u#`1", "only in time-dependent problems"},
        {defs + "a = t + u#4`", "Illegal time index"},
        {defs + "a = CONST(2*u`)", "A Constant value is required"},
        {defs + "a = CONST(VECTOR(1,2)`)", "A Constant value is required"},
        {defs + "a = SUM(i,1,2, INTEGRAL(u, i`))", "A Constant value is required"},
        {defs + "a = SUM(i,1,2,i) + i`", "Undefined Name: I"},
        {defs + "a = SUM(u`,1,2,u)", "already been defined"},
        {defs + "a = sin(x, y)`", "Wrong Number of Arguments"},
        {defs + "f(a) = f(a)`", "Wrong Number of Arguments"},
        {defs + "f(a, a`) = 1", "already been defined"},
        {defs + "f(a,b,c,d) = a g = f`(1,2,3,4)", "Undecipherable Input"},
        {defs + "s(a) = 'text' b = s`", "BAD IDENT CODE"},
        {defs + "a = XBOUNDARY(2`)", "Illegal Function Call"},
        {defs + "a = TIME_INTEGRAL(u, 1`)", "Illegal Function Call"},
        {defs + "a = FIT(u, 's'`)", "Illegal Function Call"},
        {defs + "a = INTEGRAL('s'`)", "Illegal Function Call"},
        {defs + "a = FLOOR(u, 1, 's'`)", "Illegal Function Call"},
        {defs + "a = NORMAL(u, 's'`)", "String Parameter is Illegal"},
        {defs + "a = AREA_INTEGRAL(u, 1, 1)`", "Wrong Number of Arguments"},
        {defs + "a = SINTEGRAL(u`, 'a', 'b', 'c')", "Allowed in 3D Only"},
        {defs + "a = JACOBIAN(u, x`)", "name of a VARIABLE"},
        {defs + "a = UPWIND`(u)", "ALLOWED ONLY IN EQUATIONS"},
        {defs + "a = TABLE(name`)", "File Name Expected"},
        {defs + "a = TABLE('t', pi`)", "Bad dependency selector"},
        {two_layers + "DEFINITIONS a = LINE_INTEGRAL(x`)", "Allowed in 2D Only"},
        {defs + "k = 1 k` = ARRAY(1)", "already been defined"},
        {defs + "k = 1 k` = 2", "already been defined"},
        {"VARIABLES x DEFINITIONS`",
         "Coordinate name 'X' Conflicts with use of the name as a Variable"},
        {"VARIABLES t EQUATIONS dt`(t) = 0", "Duplicate use of time variable T"},
        {"VARIABLES u VARIABLES`", "may not be duplicated"},
        {defs + "GLOBAL VARIABLES`", "Must follow VARIABLES"},
        {"VARIABLES u(0, 1`)", "no longer supported"},
        {"VARIABLES u = MOVE(w`)", "Coordinate Name Required"},
        {"SELECT stages = 3 DEFINITIONS a = STAGED(1, 2)`", "Not Enough STAGE Values."},
        {"DEFINITIONS a = STAGED(1, 2)` SELECT stages = 3" + unit_square + "END",
         "Not Enough STAGE"},
        {"SELECT stages = 3 errlim = STAGED(1, 2)`" + unit_square + "END", "Not Enough STAGE"},
        {"SELECT ngrid` = STAGED(1, 2)", "cannot be staged"},
        {"SELECT stages = 2 VARIABLES u EQUATIONS dt`(u) = 0", "Cannot Be Time Dependent"},
        {defs + "REPEAT i = 1 BY 0` TO 3 a", "Loop Increment is ZERO"},
        {defs + "REPEAT i = 1 TO 1e30` a", "Loop Increment is ZERO"},
        {defs + "ENDREPEAT`", "no matching REPEAT"},
        {unit_square + "REPEAT i = 1 TO 2` END", "Unclosed REPEAT loop"},
        {"VARIABLES u v EQUATIONS u = 0; v` = 0 END", "Obsolete Form"},
        {"VARIABLES u v EQUATIONS u: u = 0 u`: v = 0 END", "already has an associated Equation"},
        {"VARIABLES u v EQUATIONS v: v = 0` END", "Variable U is not associated"},
        {"VARIABLES u EQUATIONS u = 0 -u =` 0", "Second Equal Sign"},
        {"EQUATIONS x` = 0 END", "does not match the number of variables"},
        {one_equation + "CONSTRAINTS TIME_INTEGRAL(u)` = 1 END", "Only Integrals"},
        {"VARIABLES GLOBAL VARIABLES g" + unit_square + "END`", "Variable G is not associated"},
        {"DEFINITIONS REPEAT i = 1 TO 70000 REPEAT j = 1 TO 1 a = 1 ENDREPEAT` ENDREPEAT",
         "Too many definitions"},
        {"VARIABLES u BOUNDARIES`", "The Number of Equations"},
        {"SELECT nonlinear` = 1 END", "Undefined SELECTOR"},
        {"SELECT xerrlim` 0.1", "Undefined SELECTOR"},
        {"SELECT tcenter` = 0.5 END", "TCENTER is no longer supported"},
        {"SELECT tcenter` END", "TCENTER is no longer supported"},
        {"SELECT tcenter` off END", "TCENTER is no longer supported"},
        {"SELECT ngrid` 'many' END", "BAD SELECTITEM"},
        {"SELECT order` = 4 END", "ORDER must be"},
        {"SELECT ngrid` = -1 END", "cannot be negative"},
        {"SELECT gridarc` = -1 END", "cannot be negative"},
        {defs + "energy = u^2 SELECT modes` = 1 END", "MODES must be selected before"},
        {two_layers + unit_square + "EXTRUSION` z = 0, 1, 2, 3", "SECTION OUT OF ORDER"},
        {"SELECT font` = 0 END", "FONT numbers"},
        {"SELECT ngrid` = 1e10 END", "out of range"},
        {"SELECT DEBUG(bugs`)", "BAD DEBUG FLAG"},
        {"COORDINATES cartesian2`(3)", "BAD COORDINATE SPECIFIER"},
        {"DEFINITIONS COORDINATES cartesian2` END", "SECTION OUT OF ORDER"},
        {"EXTRUSION`", "Illegal in 2D Geometry"},
        {"COORDINATES cartesian3 BOUNDARIES`", "at least two surfaces"},
        {two_layers + "BOUNDARIES LAYER 3`", "Bad Layer Number"},
        {two_layers + "BOUNDARIES SURFACE 'a'` END", "Unknown Surface Name"},
        {"DEFINITIONS k" + unit_square.substr(0, 12) + "REGION k = 1 REGION` 2 END",
         "K is undefined in region 2"},
        {two_layers + "DEFINITIONS k BOUNDARIES REGION` LAYER 1 k = 1 END", "in that region/layer"},
        {"DEFINITIONS k = 0 BOUNDARIES REGION k = 1 k` = 2 END", "already been defined"},
        {one_equation + "BOUNDARIES REGION u` = 1 END", "cannot be redefined"},
        {one_equation + "BOUNDARIES REGION VALUE`(u) = 1 END", "inside the boundary path"},
        {path + "VELOCITY(u`) = 1", "not a Mesh Mover"},
        {path + "dx`(u) = 1", "Illegal Symbol"},
        {path + "NEUMANN`(u) = 1", "not currently supported"},
        {path + "VALUE(u) = 1 LINE TO (1,0) REGION START(1,0) VALUE(u) = 2 LINE TO (0,0)` END",
         "Conflict"},
        {path + "LINE TO (1,0]`", "PARENTHESIS MISMATCH"},
        {path + "LINE TO (1)`", "Geometry is not 1D"},
        {path + "LINE TO (exp(700)*exp(700), 0)`", "not a finite number"},
        {path + "ARC(CENTER = 1,0) ANGLE = 0 TO (1,1)` END", "BAD ARC SPECIFICATION"},
        {path + "ARC(CENTER = 1,0) TO (1,1) TO (1,-1)` END", "BAD ARC SPECIFICATION"},
        {path + "ARC(CENTER = 1,0) ANGLE = 1e18` END", "BAD ARC SPECIFICATION"},
        {path + "LINE TO (0,0) FILLET = 1` END", "two attached edges"},
        {path + "PERIODIC(x) MAP(u) = 1 MAP(u`) = 2 END", "Duplicate Periodic Map"},
        {"COORDINATES ycylinder BOUNDARIES REGION START(1,-1) LINE TO (-1,0)`", "Negative Radius"},
        {"COORDINATES cartesian1 BOUNDARIES REGION START(0) LINE TO (1) TO CLOSE`",
         "should not retrace"},
        {one_equation + "END`", "No BOUNDARIES Specified"},
        {"DEFINITIONS a = t" + unit_square + "END`", "No Time Range"},
        {unit_square + "TIME 0 TO 1 TIME 2` TO 3", "TIME RANGE DUPLICATION"},
        {"TIME 0 TO 1" + one_equation + unit_square + "END`", "No Time Range"},
        {"SELECT SIMPLEX`", "Illegal item"},
        {timed + "CONTOUR`(u)", "No Plot Time Specified"},
        {timed + "FOR CYCLE = 2, 3` END", "Mixed Plot Time Forms"},
        {timed + "FOR t = 1 BY -0.1` TO 2 END", "NEGATIVE time interval"},
        {timed + "FOR t = 1 BY 1e-20` TO 2 END", "ZERO time interval"},
        {plots + "HISTORY`(u)", "neither time dependent nor staged"},
        {plots + "CONTOUR(u) fancy` END", "Illegal Name"},
        {plots + "CONTOUR(u) FILE` 'a' END", "No EXPORT"},
        {plots + "CONTOUR(u) ON REGION 2`", "Bad REGION number."},
        {plots + "CONTOUR(u) ON 'nowhere'` END", "Unknown Name: nowhere"},
        {plots + "CDF`()", "Unrecognized plot control"},
        {solid_plots + "CONTOUR(x)` END", "2D Localization Required"},
        {solid_plots + "CONTOUR(x) ON LAYER 3` END", "Bad LAYER number."},
        {solid_plots + "CONTOUR(x) ON 1 = 2` END", "Planar Surface Required"},
    };
    for (auto [text, message] : cases) {
        SCOPED_TRACE(text);
        const int column = text.find('`');
        const auto error = attempt(text.erase(column, 1) + " END");
        if (!error) {
            ADD_FAILURE() << "accepted";
            continue;
        }
        EXPECT_THAT(error->what(), HasSubstr(message));
        EXPECT_EQ(error->where.column, column);
    }
}

TEST_F(Refusals, AnExpressionTooDeepToWalkIsAScriptError) {
    std::string sum = "x";
    for (int k = 0; k < 100'000; ++k) sum += "+x";
    EXPECT_STREQ(attempt("DEFINITIONS a = " + sum)->what(), "Expression is too deeply nested");
}

TEST_F(Refusals, RenamedKeywordsStopOnlyTheFirstRun) {
    preferences = {};
    const std::string text =
        "VARIABLES SCALAR VARIABLES g EQUATIONS g = 1 "
        "BOUNDARIES REGION START(0,0) LINE TO (1,0) TO (1,1) TO FINISH END";
    EXPECT_THAT(attempt(text)->what(), HasSubstr("renamed \"GLOBAL VARIABLES\""));
    EXPECT_THAT(attempt(text)->what(), HasSubstr("renamed \"CLOSE\""));
    EXPECT_FALSE(attempt(text));
    EXPECT_EQ(run->global_count, 1);
    EXPECT_EQ(run->domain->edgelist.size(), 3);
    preferences = {};
}

}  // namespace
