// Boundary conditions, constraints and global variables, on problems with known answers.
#include <string>

#include "scripts.h"

namespace {

/// Two fields that exchange with each other, periodic or antiperiodic in x.
std::string coupled_strip(const std::string& kind, const std::string& wave_number) {
    return "SELECT errlim = 1e-5 VARIABLES u v DEFINITIONS eu = sin(" + wave_number +
           "*x + 0.5)*sin(pi*y)  ev = cos(" + wave_number + R"(*x + 0.2)*sin(pi*y)
        result = sqrt(integral((u-eu)^2 + (v-ev)^2))
        EQUATIONS u: div(grad(u)) + 3*dx(v) + 9*v = div(grad(eu)) + 3*dx(ev) + 9*ev
                  v: div(grad(v)) - 7*u = div(grad(ev)) - 7*eu
        BOUNDARIES REGION 1 START(0,0) VALUE(u) = 0 VALUE(v) = 0 LINE TO (1,0) )" +
           kind +
           R"((x-1,y) LINE TO (1,1) VALUE(u) = 0 VALUE(v) = 0 LINE TO (0,1)
        NOBC(u) NOBC(v) LINE TO CLOSE)";
}

const std::string two_squares = R"(
    BOUNDARIES REGION 1 START(0,0) LINE TO (2,0) VALUE(u) = 1 VALUE(v) = 1 LINE TO (2,1)
      NATURAL(u) = 0 NATURAL(v) = 0 LINE TO (0,1) VALUE(u) = 0 VALUE(v) = 0 LINE TO CLOSE
    REGION 2 START(1,0) LINE TO (2,0) TO (2,1) TO (1,1) )";

const known_answer cases[] = {
    {"CoupledPeriodic", coupled_strip("PERIODIC", "2*pi"), 0, 5e-4},
    {"CoupledAntiperiodic", coupled_strip("ANTIPERIODIC", "pi"), 0, 5e-4},
    {"OnlyOneVariableJumps",
     R"(SELECT errlim = 1e-6 VARIABLES u v
        DEFINITIONS v0 = 0  result = abs(val(u,0.5,0.5) - 0.125) + abs(val(v,1.5,0.5) - 0.75)
        INITIAL VALUES v = v0
        EQUATIONS u: div(grad(u)) = 0  v: div(grad(v)) = 0)" +
         two_squares + "CONTACT(u) = JUMP(u)/2 LINE TO CLOSE",
     0, 1e-6},
    {"ContactInASolid",
     R"(COORDINATES cartesian3 SELECT ngrid = 3 regrid = off errlim = 1e-5 VARIABLES u
        DEFINITIONS result = val(u,0.5,0.5,1.5) - val(u,0.5,0.5,0.5)
        EQUATIONS u: div(grad(u)) = 0 EXTRUSION z = 0, 1, 2
        BOUNDARIES SURFACE 1 VALUE(u) = 0 SURFACE 2 CONTACT(u) = JUMP(u)/2 SURFACE 3 VALUE(u) = 1
        REGION 1 START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE)",
     0.75, 1e-6},
    // A point a hair beside a contact lies within the search's reach of the cells on the other
    // side; its value is that of its own side, by VAL and by EVAL alike.
    {"ValuesBesideAContactAreOfTheirOwnSide",
     R"(SELECT errlim = 1e-6 VARIABLES u v
        DEFINITIONS result = val(u,1+1e-7,0.5) - val(u,1-1e-7,0.5)
                           + eval(u,1+1e-8,0.3) - eval(u,1-1e-8,0.3)
        EQUATIONS u: div(grad(u)) = 0  v: div(grad(v)) = 0)" +
         two_squares + "CONTACT(u) = JUMP(u)/2 LINE TO CLOSE",
     1, 1e-6},
    {"ValuesBesideAContactInASolidAreOfTheirOwnSide",
     R"(COORDINATES cartesian3 SELECT ngrid = 3 regrid = off errlim = 1e-5 VARIABLES u
        DEFINITIONS result = val(u,0.3,0.6,1+1e-7) - val(u,0.3,0.6,1-1e-7)
        EQUATIONS u: div(grad(u)) = 0 EXTRUSION z = 0, 1, 2
        BOUNDARIES SURFACE 1 VALUE(u) = 0 SURFACE 2 CONTACT(u) = JUMP(u)/2 SURFACE 3 VALUE(u) = 1
        REGION 1 START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE)",
     0.5, 1e-6},
    // The middle surface touches the floor at its centre, where a node of the upper layer lies
    // on the floor, whose condition names the lower layer only. The answer is u = z.
    {"ValueOnAFloorThatALayerAboveTouchesAtAPoint",
     R"(COORDINATES cartesian3 SELECT ngrid = 6 align_mesh errlim = 1e-5 VARIABLES u
        DEFINITIONS result = sqrt(integral((u - z)^2))
        EQUATIONS u: div(grad(u)) = 0 EXTRUSION z = 0, (x-0.5)^2 + (y-0.5)^2, 1
        BOUNDARIES SURFACE 1 VALUE(u) = 0 SURFACE 3 VALUE(u) = 1
        REGION 1 START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE)",
     0, 1e-6},
    {"PointLoadHasTheSignOfAFlux",
     R"(COORDINATES cartesian1 VARIABLES u DEFINITIONS result = val(u,1)
        EQUATIONS u: dxx(u) = 0
        BOUNDARIES REGION 1 START(0) POINT VALUE(u) = 0 LINE TO (1) POINT LOAD(u) = 3 - 2*u)",
     1, 1e-6},
    {"ValueThatDependsOnAnotherVariable",
     R"(SELECT errlim = 1e-5 VARIABLES u v DEFINITIONS result = val(u,0.5,0.5)
        EQUATIONS u: div(grad(u)) = 0  v: div(grad(v)) = 0)" +
         unit_square("VALUE(v) = 1 + x VALUE(u) = 2*v"),
     3, 1e-6},
    {"NonlinearValue",
     "SELECT errlim = 1e-5 VARIABLES u DEFINITIONS result = val(u,0.5,0.5) INITIAL VALUES u = 1 "
     "EQUATIONS u: div(grad(u)) = 0" +
         unit_square("VALUE(u) = 10 - u^3"),
     2, 1e-6},
    {"InteriorFluxFromAGlobalVariable",
     R"(SELECT errlim = 1e-6 VARIABLES u v GLOBAL VARIABLES q DEFINITIONS result = q
        EQUATIONS u: div(grad(u)) = 0  v: div(grad(v)) = 0  q: val(u,1,0.5) = 2)" +
         two_squares + "NATURAL(u) = q LINE TO CLOSE",
     3, 1e-6},
    {"InsulatedWithACompatibleSource",
     "SELECT errlim = 1e-5 VARIABLES u DEFINITIONS result = val(u,0,0) - val(u,1,0) "
     "EQUATIONS u: div(grad(u)) + 1 - 2*x = 0" +
         unit_square(""),
     1.0 / 6, 1e-4},
    // The multiplier acts as a uniform source: (1 + u) grad(u) is the gradient of u + u^2/2.
    {"ActiveConstraintUnderNewton",
     "SELECT errlim = 1e-5 regrid = off VARIABLES u DEFINITIONS result = integral(u) "
     "EQUATIONS u: div((1+u)*grad(u)) = 0 CONSTRAINTS integral(u) = 0.5" +
         unit_box(2, "0"),
     0.5, 1e-7},
    // Every damped step is a constant, which leaves no residual but that of the constraint.
    {"NewtonGoesOnUntilTheConstraintHolds",
     "SELECT nonlinear VARIABLES u DEFINITIONS result = integral(u) "
     "EQUATIONS u: div(grad(u)) = 0 CONSTRAINTS line_integral(u,'rim') = 4" +
         unit_square(""),
     1, 1e-6},
    {"GlobalEquationThatReadsAnExtremum",
     "COORDINATES cartesian1 VARIABLES u GLOBAL VARIABLES g DEFINITIONS result = g "
     "EQUATIONS u: dxx(u) + g = 0  g: g = 7 + globalmax(u)" +
         unit_box(1, "0"),
     8, 1e-3},
    {"ConstraintSeesTheBoundaryValues",
     "VARIABLES u DEFINITIONS result = integral(u) "
     "EQUATIONS u: div(grad(u)) = 0 CONSTRAINTS integral(u) = 3" +
         unit_box(2, "1"),
     3, 1e-6},
    {"PointEquation",
     "SELECT pointeqs errlim = 1e-5 VARIABLES u v DEFINITIONS result = val(v,0.5,0.25) "
     "EQUATIONS u: div(grad(u)) = 0  v: v = 2*u + y" +
         unit_box(2, "x"),
     1.25, 1e-6},
    // The diffusivity changes sign outside the domain, which must not turn the upwinding round.
    {"UpwindsAgainstTheFlow",
     R"(COORDINATES cartesian1 SELECT regrid = off order = 1 ngrid = 20 VARIABLES u
        DEFINITIONS result = globalmin(u) EQUATIONS u: dx(1e-4*(0.9-x)*dx(u)) - dx(u) = 0
        BOUNDARIES REGION 1 START(0) POINT VALUE(u) = 0 LINE TO (0.5) POINT VALUE(u) = 1)",
     0, 1e-3},
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Conditions, KnownAnswer, testing::ValuesIn(cases), name_of_case);
