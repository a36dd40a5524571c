// Steady problems: accuracy, error control, the choice of solver, and honest failure.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "baselib/numeric/vecops.h"
#include "baselib/text/bstring.h"
#include "mesh/core/compmesh.h"
#include "scripts.h"
#include "solve/coupling.h"
#include "solve/discrete_system.h"
#include "solve/mesh_cursor.h"
#include "solve/operate.h"

using testing::HasSubstr;

namespace {

double poisson_error(int dimension, int order, int ngrid, const std::string& exact) {
    return result_of(strformat("COORDINATES cartesian%d SELECT order = %d ngrid = %d regrid = off "
                               "errlim = 1e-7 VARIABLES u DEFINITIONS exact = %s "
                               "result = sqrt(integral((u-exact)^2)) "
                               "EQUATIONS u: div(grad(u)) = div(grad(exact))",
                               dimension, order, ngrid, exact.c_str()) +
                     unit_box(dimension, "exact"));
}

const std::string l_shape = R"(
    VARIABLES u
    DEFINITIONS exact = (x^2+y^2)^(1/3)*sin(2/3*atan2(y,x+1e-30))
      result = sqrt(integral((u-exact)^2))
    EQUATIONS u: div(grad(u)) = 0
    BOUNDARIES REGION 1 START(0,0) VALUE(u) = 0 LINE TO (1,0)
      VALUE(u) = exact LINE TO (1,1) TO (-1,1) TO (-1,-1) TO (0,-1) VALUE(u) = 0 LINE TO CLOSE
)";

}  // namespace

TEST_P(KnownAnswer, IsFound) {
    EXPECT_NEAR(result_of(GetParam().script), GetParam().expected, GetParam().tolerance);
}

TEST(Steady, ReproducesPolynomialsThatTheBasisHolds) {
    const struct {
        int dimension, order;
        const char* exact;
    } cases[] = {{1, 1, "1+2*x"},     {1, 2, "x^2-x"},      {1, 3, "x^3+x"},
                 {2, 1, "1+2*x-y"},   {2, 2, "x^2+3*x*y"},  {2, 3, "x^2-2*y^2+x*y"},
                 {3, 1, "x+2*y-3*z"}, {3, 2, "x*y+z^2-x*z"}};
    for (const auto& [dimension, order, exact] : cases)
        EXPECT_LT(poisson_error(dimension, order, 3, exact), 1e-8) << dimension << "-D: " << exact;
}

TEST(Steady, ErrorFallsAtTheRateOfTheBasis) {
    const struct {
        int dimension, order, ngrid;
        const char* exact;
    } cases[] = {{1, 1, 8, "sin(3*x)"},         {1, 2, 8, "sin(3*x)"},
                 {1, 3, 8, "sin(3*x)"},         {2, 1, 10, "sin(3*x)*exp(y)"},
                 {2, 2, 10, "sin(3*x)*exp(y)"}, {3, 2, 4, "sin(3*x)*exp(y+z)"}};
    for (const auto& [dimension, order, ngrid, exact] : cases) {
        const double rate = std::log2(poisson_error(dimension, order, ngrid, exact) /
                                      poisson_error(dimension, order, 2 * ngrid, exact));
        EXPECT_GT(rate, order + 0.5) << dimension << "-D, order " << order;
    }
}

TEST(Steady, TighterLimitLowersTheErrorAndRefinesTheCorner) {
    const double loose = result_of("SELECT ngrid = 6 errlim = 1e-2" + l_shape);
    script_run job{"SELECT ngrid = 6 errlim = 1e-5" + l_shape + "END"};
    compmesh& mesh = *job.run().mesh;
    EXPECT_LT(job.value("result"), loose / 5);

    int smallest = 1;
    for (int c = 1; c <= mesh.cell_count(); ++c)
        if (mesh.cell_active(c) && mesh.cell_area(c) < mesh.cell_area(smallest)) smallest = c;
    EXPECT_LT(norm(mesh.vertex_mean(smallest)), 0.05);
}

TEST(Steady, LinesOfEveryOrderAreRefinedAtANarrowPeak) {
    // At 0.3 the peak, and with it the residual, is symmetric about the middle of a first cell.
    for (const int order : {1, 2, 3})
        for (const double centre : {0.26, 0.3})
            EXPECT_LT(
                result_of(strformat("COORDINATES cartesian1 SELECT ngrid = 5 errlim = 1e-4 "
                                    "order = %d VARIABLES u DEFINITIONS peak = exp(-200*(x-%g)^2) ",
                                    order, centre) +
                          "result = sqrt(integral((u-peak)^2)) EQUATIONS u: dxx(u) = dxx(peak)" +
                          unit_box(1, "peak")),
                5e-4)
                << "order " << order << ", centre " << centre;
}

TEST(Steady, EverySolverSelectorGivesTheSameAnswer) {
    for (const char* convection : {"0", "4*dx(u)"}) {
        const std::string problem =
            strformat(
                " errlim = 1e-5 regrid = off ngrid = 8 VARIABLES u v "
                "DEFINITIONS result = integral(u + 1e-3*v) "
                "EQUATIONS u: div(grad(u)) + 1e-3*v + 1 = %s  v: div(grad(v)) + 1e-3*u + 900 = 0",
                convection) +
            unit_square("VALUE(u) = 0 VALUE(v) = 0");
        const double reference = result_of("SELECT fill_lu" + problem);
        for (const char* selector :
             {"", "lanczos", "vandenberg", "iccg", "iccg = off", "diprecon", "ataprecon",
              "biprecon", "precondition = off", "bandlu = 1", "dodd", "nonsymmetric", "nonlinear",
              "reorder = off", "scaling = off", "scaling = 52", "threads = 3", "iterate = 3"})
            EXPECT_NEAR(result_of(std::string{"SELECT "} + selector + problem), reference,
                        1e-6 * reference)
                << selector;
    }
}

// A first grid is solved roughly in a guessed scaling, and its error is logged as 1; but it is
// measured, and the next pass asks of the residual only what DEGRADECG over that error calls for.
// With DEGRADECG 1 and the rough solve already within the grid's tolerance, that is nothing: the
// pass used to solve the residual further by the share the rough solve had left of it.
TEST(Steady, APassAfterARoughSolveAsksOnlyWhatItsMeasuredErrorCallsFor) {
    const std::string cube = "COORDINATES cartesian3 SELECT ngrid = 3 regrid = off debug(sparsecg) ";
    const std::string problem = " VARIABLES u DEFINITIONS result = val(u, 0.5, 0.5, 0.5) "
                                "EQUATIONS u: div(grad(u)) + 1 = 0" +
                                unit_box(3, "0");
    const double reference = result_of(cube + "fill_lu" + problem);
    const struct {
        const char* select;
        int solves;
    } cases[] = {{"degradecg = 1", 1}, {"", 2}};
    for (const auto& [select, solves] : cases) {
        script_run job{cube + select + problem + "END"};
        const pdedat& run = job.run();
        EXPECT_EQ(occurrences(job.log(), "Linear Step"), 2) << select;
        EXPECT_EQ(occurrences(job.debug_output(), "SPARSECG"), solves) << select;
        // The grid's tolerance: OVERSHOOT times ERRLIM, of the answer's size.
        EXPECT_NEAR(job.value("result"), reference, 1e-6 * reference) << select;
        EXPECT_FALSE(run.unconverged) << select;
    }
}

TEST(Steady, NewtonConvergesInFewSteps) {
    script_run job{
        "COORDINATES cartesian1 SELECT errlim = 1e-7 ngrid = 30 regrid = off VARIABLES u "
        "EQUATIONS u: dxx(u) + exp(u) = 0" +
        unit_box(1, "0") + " END"};
    const pdedat& run = job.run();
    EXPECT_NEAR(std::ranges::max(run.state.solution[1]), 0.1405392144, 1e-7);
    EXPECT_LE(occurrences(job.log(), "Newton Step"), 10);
}

TEST(Steady, ProblemsWithoutASolutionFail) {
    const std::pair<std::string, const char*> cases[] = {
        {"VARIABLES u EQUATIONS u: div(grad(u)) + 1 = 0" + unit_square("NATURAL(u) = 0"),
         "Solver Failed"},
        {"VARIABLES u EQUATIONS u: div(grad(u)) + (1e200+x)*(1e200+y) = 0" + unit_box(2, "0"),
         "not finite"},
        {"SELECT order = 4 VARIABLES u EQUATIONS u: div(grad(u)) = 0" + unit_box(2, "0"), "ORDER"},
        {"SELECT bandlu = 1 VARIABLES u EQUATIONS u: div(grad(u)) = 0 CONSTRAINTS integral(u) = 1" +
             unit_square(""),
         "BANDLU Cannot Support Constraints"}};
    for (const auto& [script, message] : cases)
        EXPECT_THAT(script_run{script + "END"}.failure(), HasSubstr(message));
}

TEST(Steady, AnIterationThatRunsOutFailsTheJob) {
    // Bratu's problem has no solution beyond a factor of 3.51. Without NEWTON, the steps are 40
    // and those that changes of CHANGELIM need to cross five ranges.
    const std::pair<const char*, int> limits[] = {
        {"", 50}, {"changelim = 0.2", 65}, {"newton = 7", 7}};
    for (const auto& [select, steps] : limits) {
        script_run job{std::string{"COORDINATES cartesian1 SELECT regrid = off ngrid = 10 "} +
                       select + " VARIABLES u EQUATIONS u: dxx(u) + 5*exp(u) = 0" +
                       unit_box(1, "0") + " END"};
        EXPECT_TRUE(job.run().unconverged) << select;
        EXPECT_THAT(job.log(), HasSubstr("NOT CONVERGED"));
        EXPECT_EQ(occurrences(job.log(), "Newton Step"), steps) << select;
    }
}

TEST(Steady, TheUserDecidesAtTheRegridLimit) {
    for (const answer reply : {answer::no, answer::yes}) {
        script_run job{"SELECT ngrid = 4 errlim = 1e-4 gridlimit = 1" + l_shape + "END"};
        job.ui.reply = reply;
        const pdedat& run = job.run();
        EXPECT_THAT(job.ui.messages, testing::Contains(HasSubstr("Exceeded Regrid Limit")));
        EXPECT_EQ(run.grid_number > 1, reply == answer::yes);
        EXPECT_EQ(occurrences(job.log(), "GRID LIMIT"), reply == answer::no);
        EXPECT_FALSE(run.unconverged);
    }
}

TEST(Steady, ResolveAndFrontRefineWhereTheyPoint) {
    for (const char* request : {"RESOLVE (exp(-4000*(x-0.3)^2))", "FRONT(x-0.3, 0.02)"}) {
        script_run job{"SELECT ngrid = 8 VARIABLES u EQUATIONS u: div(grad(u)) = 0 " +
                       std::string{request} + unit_box(2, "x") + "END"};
        const compmesh& mesh = *job.run().mesh;
        const auto near_line =
            std::ranges::count_if(mesh.POS, [](point3 p) { return std::abs(p.x - 0.3) < 0.1; });
        EXPECT_GT(near_line, mesh.node_count() / 2) << request;
    }
}

TEST(Steady, AFieldThatIsZeroButForRoundingIsJudgedOnTheScaleOfItsCoupling) {
    // A plate in plane strain pulled along x between two walls. The basis holds the linear
    // solution, so nothing needs refining. Between fixed walls v is zero but for rounding, and its
    // errors must not be measured against that rounding; walls that move apart give v a range of
    // its own, which stays.
    const struct {
        const char* walls;
        double least_range, most_range;
        int most_passes;
    } cases[] = {{"0", 0.1, 10, 2}, {"1e-5*y", 0.99e-5, 1.01e-5, 5}};
    for (const auto& [walls, least_range, most_range, most_passes] : cases) {
        const std::string wall = strformat("VALUE(v) = %s NATURAL(u) = 0", walls);
        script_run job{
            "SELECT ngrid = 6 errlim = 1e-4 gridlimit = 2 VARIABLES u v "
            "DEFINITIONS nu = 0.3  c = 1/(1 - nu^2)  sx = c*(dx(u) + nu*dy(v)) "
            "sy = c*(dy(v) + nu*dx(u))  sxy = c*(1 - nu)/2*(dy(u) + dx(v)) "
            "EQUATIONS u: dx(sx) + dy(sxy) = 0  v: dx(sxy) + dy(sy) = 0 "
            "BOUNDARIES REGION 1 START(0,0) " +
            wall + " LINE TO (1,0) NATURAL(u) = 1 NATURAL(v) = 0 LINE TO (1,1) " + wall +
            " LINE TO (0,1) VALUE(u) = 0 NATURAL(v) = 0 LINE TO CLOSE END"};
        const pdedat& run = job.run();
        EXPECT_EQ(run.grid_number, 1) << walls;
        EXPECT_LE(occurrences(job.log(), "Linear Step"), most_passes) << walls;
        EXPECT_GT(run.state.variable_range[2], least_range) << walls;
        EXPECT_LT(run.state.variable_range[2], most_range) << walls;
        EXPECT_NEAR(run.state.variable_range[1], 0.91, 1e-4) << walls;
    }
}

// The walks that add to the global matrix and vectors of a renumbered system take its cells along
// the rows; each live cell must come exactly once, and no dead one.
TEST(Steady, TheCellsAlongTheRowsAreEachLiveCellOnceByTheirLeastRow) {
    script_run job{"SELECT ngrid = 6 errlim = 1e-5" + l_shape + "END"};
    pdedat& run = job.run();
    ASSERT_EQ(job.failure(), "");
    compmesh& mesh = *run.mesh;
    const discrete_system& system = *run.system;
    ASSERT_TRUE(system.rows_renumbered);
    for (int c = 1; c <= mesh.cell_count(); c += 7) mesh.unmark_cell(c, cell_flag::active);
    const lvector order = cells_by_rows(run);
    std::vector<int> seen(mesh.cell_count() + 1);
    int live = 0, previous = 0;
    for (int c = 1; c <= mesh.cell_count(); ++c) live += mesh.cell_active(c);
    for (const int c : order) {
        ASSERT_TRUE(c >= 1 && c <= mesh.cell_count() && mesh.cell_active(c)) << c;
        ++seen[c];
        int least = system.equation_count;
        for (const int node : mesh.NODIX.row(c).first(mesh.nodes_per_cell))
            least = std::min(least, system.equation_map[1][node]);
        EXPECT_GE(least, previous) << c;
        previous = least;
    }
    EXPECT_EQ(order.size(), live);
    EXPECT_EQ(std::ranges::count(seen, 1), live);

    script_run transient{"SELECT ngrid = 4 regrid = off VARIABLES u(threshold = 1) "
                         "INITIAL VALUES u = x EQUATIONS u: div(grad(u)) = dt(u) BOUNDARIES "
                         "REGION 1 START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE "
                         "TIME 0 TO 0.01 END"};
    pdedat& stepped = transient.run();
    ASSERT_EQ(transient.failure(), "");
    EXPECT_FALSE(stepped.system->rows_renumbered);
    EXPECT_TRUE(cells_by_rows(stepped).empty());
}

// A linear grid's first residual and its sources are integrated with its Jacobians, at the points
// that the assembly places. They must be those of every row that walks of their own integrate, bit
// for bit: a flux on a natural side, upwinded weights, a constraint, a global variable, a solid,
// sources that differ between regions and one that is nowhere but in a point equation.
TEST(Steady, TheResidualIntegratedWithTheJacobiansIsTheOneIntegratedAlone) {
    const struct {
        const char* name;
        const char* script;
    } cases[] = {
        {"two regions and a point equation",
         "SELECT regrid = off ngrid = 5 pointeqs VARIABLES u w DEFINITIONS s = 1 "
         "EQUATIONS u: div(grad(u)) + s = 0 w: w - u = x BOUNDARIES REGION 1 START(0,0) "
         "VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE REGION 2 s = 0 START(0.2,0.2) "
         "LINE TO (0.5,0.2) TO (0.5,0.6) TO CLOSE END"},
        {"natural sides and upwinding",
         "SELECT regrid = off ngrid = 5 VARIABLES u EQUATIONS u: 0.01*div(grad(u)) - 5*dx(u) + 1 = "
         "0 "
         "BOUNDARIES REGION 1 START(0,0) VALUE(u) = 0 LINE TO (1,0) NATURAL(u) = x*y "
         "LINE TO (1,1) NATURAL(u) = 2*y + u LINE TO (0,1) VALUE(u) = y LINE TO CLOSE END"},
        {"a constraint",
         "SELECT regrid = off ngrid = 5 VARIABLES u EQUATIONS u: div(grad(u)) + cos(pi*x) = 0 "
         "CONSTRAINTS integral(u) = 2 BOUNDARIES REGION 1 START(0,0) NATURAL(u) = 0 "
         "LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE END"},
        {"a global variable",
         "SELECT regrid = off ngrid = 5 VARIABLES u GLOBAL VARIABLES q "
         "EQUATIONS u: div(grad(u)) + q = 0 q: integral(u) = 1 BOUNDARIES REGION 1 "
         "START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE END"},
        {"a solid",
         "COORDINATES cartesian3 SELECT regrid = off ngrid = 3 VARIABLES u "
         "EQUATIONS u: div(grad(u)) + x = 0 EXTRUSION SURFACE 'bottom' z = 0 SURFACE 'top' z = 1 "
         "BOUNDARIES SURFACE 'bottom' VALUE(u) = 0 SURFACE 'top' NATURAL(u) = x*y - u "
         "REGION 1 START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE END"},
    };
    for (const auto& c : cases) {
        script_run job{c.script};
        pdedat& run = job.run();
        ASSERT_EQ(job.failure(), "") << c.name;
        const dvector2& u = run.state.solution;
        discrete_system& system = *run.system;
        {
            operate::residual_alongside residual{run, u, 0, operate::equations::all};
            residual.take_sources();
            coupling::build_matrix(run, u, 0, &residual);
            residual.finish();
        }
        const dvector space = system.space_residual, source = system.source;
        operate::operate(run, u, 0);
        operate::build_source(run, 0);
        EXPECT_GT(vecops::max_abs(space), 0) << c.name;
        EXPECT_TRUE(space == system.space_residual) << c.name;
        EXPECT_TRUE(source == system.source) << c.name;
    }
}
