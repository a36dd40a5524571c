// Time stepping.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "baselib/numeric/vecops.h"
#include "baselib/numeric/weighting.h"
#include "baselib/text/bstring.h"
#include "mesh/core/compmesh.h"
#include "scripts.h"
#include "solve/block_solve.h"
#include "solve/coupling.h"
#include "solve/discrete_system.h"
#include "solve/measures.h"
#include "solve/operate.h"
#include "solve/timsolve.h"

using testing::HasSubstr;

namespace {

/// An insulated line on which u starts at 1, so that the equation is an ordinary one.
std::string uniform(const std::string& select, const std::string& result,
                    const std::string& equation, const std::string& time) {
    return "COORDINATES cartesian1 SELECT ngrid = 2 " + select +
           " VARIABLES u(threshold = 0.1) DEFINITIONS result = " + result +
           " INITIAL VALUES u = 1 EQUATIONS u: " + equation +
           " BOUNDARIES REGION 1 START(0) LINE TO (1) TIME " + time + "\n";
}

const known_answer cases[] = {
    {"CoefficientThatDependsOnTime",
     uniform("errlim = 1e-6", "integral(u)", "dt(u) = -t*u", "0 TO 2"), std::exp(-2.0), 2e-4},
    {"Nonlinear", uniform("errlim = 1e-6", "integral(u)", "dt(u) = -u^2", "0 TO 3"), 0.25, 2e-4},
    {"ThirdOrder", uniform("errlim = 1e-6 torder = 3", "integral(u)", "dt(u) = -u", "0 TO 1"),
     std::exp(-1.0), 2e-5},
    // By default the step is judged by a third-order estimate whatever TORDER is, which lets a
    // first-order run stray far beyond ERRLIM; OPTION 3 judges it by its own order.
    {"FirstOrderJudgedByItsOwnOrder",
     uniform("errlim = 1e-3 torder = 1 option = 3", "integral(u)", "dt(u) = -u", "0 TO 1"),
     std::exp(-1.0), 1e-3},
    {"FirstStepAsLongAsTheRun", uniform("", "integral(u)", "dt(u) = 2", "0 TO 1 BY 1"), 3, 1e-5},
    {"IntegralThatNoPlotReads",
     uniform("errlim = 1e-6", "time_integral(integral(u))", "dt(u) = -u", "0 TO 1"),
     1 - std::exp(-1.0), 1e-4},
    {"MaximumThatNoPlotReads",
     uniform("errlim = 1e-6", "time_max(integral(u) - 5)", "dt(u) = cos(t)", "0 TO 3"), -3, 1e-3},
    {"HaltCondition", uniform("fixdt = 0.1", "t", "dt(u) = 1", "0 TO 5 HALT integral(u) > 1.25"),
     0.3, 1e-9},
    {"Constraint",
     "SELECT ngrid = 4 VARIABLES u(threshold = 0.1) DEFINITIONS result = integral(u) INITIAL "
     "VALUES u = 1 "
     "EQUATIONS u: dt(u) = div(grad(u)) + x CONSTRAINTS integral(u) = 1 + t^2" +
         unit_square("") + "TIME 0 TO 1",
     2, 1e-5},
    {"GlobalVariableDrivenByAnIntegral",
     "SELECT ngrid = 3 errlim = 1e-6 VARIABLES u(threshold = 0.1) GLOBAL VARIABLES g(threshold = "
     "0.1) "
     "DEFINITIONS result = g INITIAL VALUES u = 1 "
     "EQUATIONS u: dt(u) = div(grad(u)) - g  g: dt(g) = integral(u)" +
         unit_square("") + "TIME 0 TO 1",
     std::sin(1.0), 3e-4},
    // SMOOTHINIT fits the initial values with a diffusion of 4 L^2, L the length it gives, and
    // holds the VALUE nodes: a sine mode of the square comes out scaled by 1 / (1 + 8 pi^2 L^2).
    {"SmoothedInitialValues",
     "SELECT ngrid = 10 smoothinit = 0.05 regrid = off VARIABLES u(threshold = 0.1) "
     "DEFINITIONS result = val(u, 0.5, 0.5) INITIAL VALUES u = sin(pi*x)*sin(pi*y) "
     "EQUATIONS u: dt(u) = 0" +
         unit_square("VALUE(u) = 0") + "TIME 0 TO 0.01",
     1 / (1 + 8 * std::numbers::pi * std::numbers::pi * 0.05 * 0.05), 1e-4},
    // The right side moves out to x = 2 through a field that stands still in space.
    {"MovingMesh",
     R"(SELECT ngrid = 4 errlim = 1e-4 VARIABLES u(threshold = 0.1) xm = MOVE(x)
        DEFINITIONS exact = x^2 + 2*t
          result = abs(integral(1) - 2) + sqrt(integral((u-exact)^2))
        INITIAL VALUES u = x^2
        EQUATIONS u: div(grad(u)) = dt(u)  xm: div(grad(xm)) = 0
        BOUNDARIES REGION 1 START(0,0) LINE TO (1,0)
          VELOCITY(xm) = 1 NATURAL(u) = 2*x LINE TO (1,1)
          NOBC(xm) NATURAL(u) = 0 LINE TO (0,1) VALUE(xm) = 0 LINE TO CLOSE
        TIME 0 TO 1)",
     0, 5e-3},
    // The same bar from x = 1, its left side frozen where it stands.
    {"FrozenSideStaysWhereItIs",
     R"(SELECT ngrid = 4 errlim = 1e-4 VARIABLES u(threshold = 0.1) xm = MOVE(x)
        DEFINITIONS exact = x^2 + 2*t
          result = abs(integral(1) - 2) + abs(globalmin(x) - 1) + sqrt(integral((u-exact)^2))
        INITIAL VALUES u = x^2
        EQUATIONS u: div(grad(u)) = dt(u)  xm: div(grad(xm)) = 0
        BOUNDARIES REGION 1 START(1,0) LINE TO (2,0)
          VELOCITY(xm) = 1 NATURAL(u) = 2*x LINE TO (2,1)
          NOBC(xm) NATURAL(u) = 0 LINE TO (1,1) FREEZE(xm) NATURAL(u) = -2*x LINE TO CLOSE
        TIME 0 TO 1)",
     0, 5e-3},
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Time, KnownAnswer, testing::ValuesIn(cases), name_of_case);

TEST(Time, SmoothingLeavesInitialValuesThatTheMeshResolvesAndSmoothsAJump) {
    // With dt(u) = 0 the initial values stay as they were set, so the run reads them back.
    const auto held = [](const std::string& smoothing, const std::string& initial) {
        return result_of("SELECT ngrid = 10 regrid = off " + smoothing +
                         " VARIABLES u(threshold = 0.1) DEFINITIONS result = integral(u^2) "
                         "INITIAL VALUES u = " +
                         initial + " EQUATIONS u: dt(u) = 0" + unit_square("") +
                         "TIME 0 TO 0.01");
    };
    const struct {
        const char* initial;
        bool smoothed;
    } cases[] = {{"sin(pi*x)*sin(pi*y)", false}, {"exp(-10*((x-0.4)^2 + (y-0.6)^2))", false},
                 {"ustep(x - 0.45)", true}};
    for (const auto& [initial, smoothed] : cases) {
        const double kept = held("smoothinit = off", initial);
        const double chosen = held("", initial);
        if (smoothed)
            EXPECT_LT(chosen, kept * (1 - 1e-3)) << initial;
        else
            EXPECT_EQ(chosen, kept) << initial;
        // A length that the script gives smooths whatever the values are.
        EXPECT_LT(held("smoothinit = 0.02", initial), kept * (1 - 1e-4)) << initial;
    }
}

TEST(Time, WeightsDifferentiatePolynomialsOfTheirOrder) {
    time_state time;
    time.current_time = 1.7;
    time.level = {1.2, 1.1, 0.4, 0};
    for (int order = 1; order <= 3; ++order) {
        const auto weights = timsolve::get_wates(time, order);
        for (int power = 0; power <= order; ++power) {
            double derivative = 0;
            for (int i = 0; i <= 3; ++i)
                derivative += weights[i] * std::pow(time.at_level(i), power);
            EXPECT_NEAR(derivative, power * std::pow(1.7, power - 1), 1e-12)
                << order << " " << power;
        }
    }
}

TEST(Time, FixedStepsConvergeAtSecondOrder) {
    const auto error = [](double dt) {
        return std::abs(result_of(uniform(strformat("errlim = 1e-6 fixdt = %g", dt), "integral(u)",
                                          "dt(u) = -3*u", "0 TO 1")) -
                        std::exp(-3.0));
    };
    EXPECT_NEAR(std::log2(error(0.01) / error(0.005)), 2, 0.15);
}

// On a line a sine mode decays as the one ordinary equation y' = -pi^2 y of its amplitude, and
// the run's steps carry the mode as the same steps carry y. So the run must end where second-order
// steps of its own lengths take y, and the time error that it reports for each step must be what
// the step control makes of y's levels: a quarter of their third difference, relative to the range
// at the start of the step, as a 16-mean over the nodes (the amplitude's times the 16-mean of the
// mode's shape). At the default limit the mode ends 2% low: every step is held to TERRLIM, and
// their errors add up.
TEST(Time, ADecayingModeTakesTheErrorsOfItsOwnSteps) {
    script_run job{
        "COORDINATES cartesian1 SELECT ngrid = 40 regrid = off smoothinit = off "
        "VARIABLES u(threshold = 0.01) DEFINITIONS result = val(u, 0.5) "
        "INITIAL VALUES u = sin(pi*x) EQUATIONS u: dt(u) = dxx(u)" +
        unit_box(1, "0") + " TIME 0 TO 0.2 END"};
    const pdedat& run = job.run();
    const double rate = std::numbers::pi * std::numbers::pi;

    weighting shape{16};  // of the mode's shape over the nodes; its peak, 1, is the middle node's
    for (int v = 1; v <= run.mesh->node_count(); ++v)
        if (run.mesh->node_active(v))
            shape.sumweight(std::sin(std::numbers::pi * run.mesh->POS[v].x));

    // The first two steps are single backward differences, each as long as the first step.
    std::vector<double> t{0}, y{1};
    const std::string log = job.log();
    const std::regex step_line{R"(Step (\d+) Time=\s*(\S+) Dt=\s*(\S+) .* TIME ERR=\s*(\S+))"};
    const auto divided = [&](std::size_t i) {  // second divided difference over levels i-2 .. i
        const auto first = [&](std::size_t j) { return (y[j] - y[j - 1]) / (t[j] - t[j - 1]); };
        return (first(i) - first(i - 1)) / (t[i] - t[i - 2]);
    };
    int judged = 0;
    for (auto m = std::sregex_iterator(log.begin(), log.end(), step_line);
         m != std::sregex_iterator(); ++m) {
        const double time = std::stod((*m)[2]), logged = std::stod((*m)[4]);
        if (std::stoi((*m)[1]) == 2) {
            const double dt = std::stod((*m)[3]);
            for (const double to : {dt, 2 * dt}) {
                y.push_back(y.back() / (1 + rate * dt));
                t.push_back(to);
            }
            continue;
        }
        const std::size_t n = t.size() - 1;
        const double h1 = time - t[n], h2 = t[n] - t[n - 1], s = h1 + h2;
        y.push_back((s / (h2 * h1) * y[n] - h1 / (h2 * s) * y[n - 1]) / (1 / s + 1 / h1 + rate));
        t.push_back(time);
        const double estimate =
            h1 * h1 / 2 * std::abs(divided(n + 1) - divided(n)) / y[n] * shape.average();
        // Early on the higher modes that the mesh's interpolation of sin(pi x) holds are still
        // dying away, and their errors outweigh the main mode's.
        if (estimate < 0.1 * run.error_limits.terrlim) continue;
        EXPECT_NEAR(logged, estimate, 0.01 * estimate) << "step to " << time;
        ++judged;
    }
    ASSERT_GE(judged, 6);
    ASSERT_NEAR(t.back(), 0.2, 1e-12);
    const double exact = std::exp(-rate * 0.2);
    const double stepped = y.back() / exact - 1;
    EXPECT_NEAR(job.value("result") / exact - 1, stepped, 0.01 * std::abs(stepped));
}

TEST(Time, StepsLandOnThePlotTimes) {
    script_run job{uniform("", "0", "dt(u) = -u", "0 TO 1 BY 0.2") +
                   "PLOTS FOR t = 0.013, 0.37, 0.9 ELEVATION(u) FROM (0) TO (1) END"};
    job.run();
    for (const double time : {0.013, 0.37, 0.9, 1.0})
        EXPECT_THAT(job.log(), HasSubstr("Time=" + bstring::assign_real_default(time)));
}

TEST(Time, RunsThatCannotGoOnSaySo) {
    const std::pair<std::string, const char*> failures[] = {
        {uniform("", "0", "dt(u) = u^2", "0 TO 2"),
         "Timestep has fallen below 1e-09 of starting value"},
        {uniform("", "0", "dt(u) = u^2", "0 TO 2 HALT 1e-5"), "below halt threshhold"},
        {uniform("fixdt = 0.1", "0", "dt(u) = (1e200+t)*(1e200+x)", "0 TO 1"), "FIXDT"},
        {uniform("torder = 4", "0", "dt(u) = -u", "0 TO 1"), "Illegal Order in Get_Wates"},
        {"VARIABLES u EQUATIONS u: dt(u) = div(grad(u)) + 1" + unit_box(2, "0") + "TIME 0 TO 1 ",
         "Variable has unknown range"}};
    for (const auto& [script, message] : failures)
        EXPECT_THAT(script_run{script + "END"}.failure(), HasSubstr(message));
}

TEST(Time, TheMeshResolvesTheInitialValuesAndCoarsensAgain) {
    script_run job{
        "SELECT ngrid = 6 errlim = 1e-3 VARIABLES u(threshold = 0.1) "
        "DEFINITIONS result = integral(u) "
        "INITIAL VALUES u = exp(-100*((x-0.5)^2+(y-0.5)^2)) EQUATIONS u: dt(u) = div(grad(u))" +
        unit_square("") + "TIME 0 TO 0.2 END"};
    const pdedat& run = job.run_until(run_state::solve);
    const int first = run.mesh->node_count();
    int most = 0;
    job.ui.on_pump = [&] { most = std::max(most, run.mesh->node_count()); };
    job.run();
    EXPECT_GT(most, 1.5 * first);
    EXPECT_LT(run.mesh->node_count() - run.mesh->dead_nodes, most);
    EXPECT_NEAR(job.value("result"), std::numbers::pi / 100, 3e-4);
}

TEST(Time, ASmoothWaveOnCubicLinesKeepsItsGrid) {
    script_run job{
        "COORDINATES cartesian1 SELECT order = 3 errlim = 1e-4 VARIABLES u(0.1) v(0.1) "
        "INITIAL VALUES u = sin(pi*x) EQUATIONS u: dt(u) = v  v: dt(v) = dxx(u)" +
        unit_box(1, "0") + "TIME 0 TO 5e-4 BY 1e-4 END"};
    const pdedat& run = job.run_until(run_state::solve);
    const int first = run.mesh->node_count();
    job.run();
    EXPECT_EQ(run.mesh->node_count(), first);
}

TEST(Time, ASoftStopEndsTheRunAfterTheStep) {
    script_run job{uniform("fixdt = 0.1", "0", "dt(u) = -u", "0 TO 5") + "END"};
    pdedat& run = job.run_until(run_state::solve);
    job.ui.on_pump = [&] {
        if (run.time.cycle == 3) run.stop_level = stop_request::finish_grid;
    };
    job.run();
    EXPECT_NEAR(run.time.current_time, 0.3, 1e-12);
    EXPECT_THAT(job.log(), testing::ContainsRegex("--STOP--.*--DONE--"));
}

// A user compares the pad with the plot beside it: both must be of the step just taken.
TEST(Time, ThePadShowsTheTimeOfEachPlot) {
    script_run job{uniform("", "0", "dt(u) = -u", "0 TO 100") +
                   "PLOTS FOR t = 5, 30 BY 30 TO 100 ELEVATION(u) FROM (0) TO (1) END"};
    const pdedat& run = job.run_until(run_state::solve);
    const auto shown = [&](const char* label) {
        for (int line = 1; line <= job.ui.pad.lines_used(); ++line)
            if (job.ui.pad.label(line) == label) return std::stod(job.ui.pad.value(line));
        return -1.0;
    };
    std::vector<double> plotted;
    job.ui.panel.on_repaint = [&](int pane) {
        if (pane == 0 || run.time.current_time == 0) return;
        plotted.push_back(run.time.current_time);
        EXPECT_NEAR(shown("Time"), run.time.current_time, 1e-4 * run.time.current_time);
        EXPECT_EQ(shown("Cycle"), run.time.cycle) << run.time.current_time;
    };
    job.run();
    EXPECT_THAT(plotted, testing::IsSupersetOf({5.0, 30.0, 60.0, 90.0}));
}

// A linear system with fixed coefficients takes its step residual from K and M, integrating it
// only when the matrices or the held boundary values change. NONLINEAR integrates at every step.
TEST(Time, ResidualsFromTheMatricesMatchIntegratedOnes) {
    const std::string heat = "u: dt(u) = div(grad(u))";
    const std::pair<std::string, std::string> systems[] = {
        {"u(0.1)", heat + unit_square("VALUE(u) = 1 + t")},  // held values that change
        {"u(0.1)", heat + "\nBOUNDARIES REGION 1 START(0,0) NATURAL(u) = 1 LINE TO (1,0) "
                          "VALUE(u) = 2 LINE TO (1,1) NATURAL(u) = 0 LINE TO (0,1) TO CLOSE\n"},
        {"u(0.1) v(0.1)", "u: dt(u) = div(grad(u)) - v  v: dt(v) = div(grad(v)) + 2*u" +
                              unit_square("VALUE(u) = 0 NATURAL(v) = 1")},
    };
    for (const auto& [variables, rest] : systems) {
        const auto run_with = [&](const std::string& select) {
            script_run job{"SELECT ngrid = 3 regrid = off errlim = 1e-6 fixdt = 0.01 " + select + " VARIABLES " + variables +
                           " DEFINITIONS result = integral(u*(1 + x)) INITIAL VALUES u = 1"
                           " EQUATIONS " + rest + "TIME 0 TO 0.2 END"};
            job.run();
            return std::pair{job.value("result"), job.root().system->residual_is_affine};
        };
        const auto [taken, affine] = run_with("");
        const auto [integrated, _] = run_with("nonlinear");
        EXPECT_TRUE(affine) << rest;
        EXPECT_NEAR(taken, integrated, 1e-7 * std::abs(integrated)) << rest;
    }
}

// The error measure of such a system takes each cell's residuals from fixed maps of the cell's
// values and rates, made once the cell has been seen twice. They must give the measure that
// integration gives, cell by cell; and maps that do not are caught on first use and dropped.
TEST(Time, CellResidualsFromMapsMatchIntegratedOnes) {
    const std::string heat = "u: dt(u) = div(grad(u)) + 1";
    struct system {
        std::string head, variables, rest;
    };
    const system systems[] = {
        {"SELECT ngrid = 3", "u(0.1)", heat + unit_square("VALUE(u) = 1 + t")},
        {"SELECT ngrid = 3 order = 3", "u(0.1)", heat + unit_square("NATURAL(u) = x")},
        {"SELECT ngrid = 3", "u(0.1) v(0.1)",
         "u: dt(u) = div(grad(u)) - v  v: dt(v) = div((1 + x)*grad(v)) + 2*u" +
             unit_square("VALUE(u) = 0 NATURAL(v) = 1")},
        // Curved cells, and two regions.
        {"SELECT ngrid = 4", "u(0.1) DEFINITIONS k = 1",
         "u: dt(u) = div(k*grad(u)) + 1 BOUNDARIES REGION 1 k = 1 START(1,0) VALUE(u) = 0 "
         "ARC(CENTER = 0,0) ANGLE = 360 REGION 2 k = 3 START(-0.3,-0.3) LINE TO (0.3,-0.3) "
         "TO (0.3,0.3) TO (-0.3,0.3) TO CLOSE\n"},
        {"COORDINATES cartesian3 SELECT ngrid = 2", "u(0.1)", heat + unit_box(3, "0")},
    };
    for (const auto& [head, variables, rest] : systems) {
        script_run job{head + " regrid = off fixdt = 0.01 VARIABLES " + variables +
                       " INITIAL VALUES u = 1 + x*y EQUATIONS " + rest + "TIME 0 TO 0.05 END"};
        pdedat& run = job.run();
        cell_residual_maps& maps = run.system->cell_maps;
        ASSERT_TRUE(run.system->residual_is_affine) << rest;
        ASSERT_TRUE(maps.trusted && maps.compared) << rest;
        for (int c = 1; c <= run.mesh->cell_count(); ++c)
            if (run.mesh->cell_active(c)) {
                ASSERT_EQ(maps.cells[c - 1].state, 2) << rest;
            }

        const auto measure = [&] {
            const double mean = measures::measure_zgalerkin(run, run.state.solution, 1, false);
            return std::pair{mean, run.mesh->MEASURE};
        };
        const auto [from_maps, by_cell] = measure();
        maps.trusted = false;
        const auto [integrated, by_cell_integrated] = measure();
        EXPECT_NEAR(from_maps, integrated, 1e-9 * integrated) << rest;
        const double largest = measures::max_measure(*run.mesh);
        for (int c = 1; c <= run.mesh->cell_count(); ++c)
            ASSERT_NEAR(by_cell[c], by_cell_integrated[c], 1e-9 * largest) << rest << " cell " << c;

        // Maps that give other residuals than integration.
        maps.trusted = true;
        maps.compared = false;
        const std::size_t kept = 3 * std::size_t(basis_of(run.mesh->basis).nodes) + 1;
        for (auto& record : maps.cells)  // doubles c, A and B
            for (std::size_t i = kept; record.state == 2 && i < record.numbers.size(); ++i)
                record.numbers[i] *= 2;
        EXPECT_DOUBLE_EQ(measure().first, integrated) << rest;
        EXPECT_FALSE(maps.trusted) << rest;
        EXPECT_DOUBLE_EQ(measure().first, integrated) << rest;
    }
}

// The maps of a cell serve it only while its nodes stand where they stood when the maps were made:
// the cells of a side node moved since are integrated again, and the others keep their maps.
TEST(Time, OnlyTheCellsOfAMovedNodeAreIntegratedAgainInsteadOfMapped) {
    script_run job{"SELECT ngrid = 3 regrid = off errlim = 1e-6 fixdt = 0.01 VARIABLES u(0.1) "
                   "INITIAL VALUES u = 1 + x*y EQUATIONS u: dt(u) = div(grad(u)) + 1" +
                   unit_square("VALUE(u) = 1 + t") + "TIME 0 TO 0.05 END"};
    pdedat& run = job.run();
    compmesh& mesh = *run.mesh;
    cell_residual_maps& maps = run.system->cell_maps;
    ASSERT_TRUE(maps.trusted && maps.compared);
    const int nodes = basis_of(mesh.basis).nodes;
    int first = 1;
    while (!mesh.cell_active(first)) ++first;
    const int moved = mesh.NODIX(first, nodes);  // a side node, not a vertex
    mesh.POS[moved].x += 1e-7;
    const double from_maps = measures::measure_zgalerkin(run, run.state.solution, 1, false);
    int integrated_cells = 0;
    for (int c = 1; c <= mesh.cell_count(); ++c) {
        if (!mesh.cell_active(c)) continue;
        bool holds_moved = false;
        for (int i = 1; i <= nodes; ++i) holds_moved = holds_moved || mesh.NODIX(c, i) == moved;
        integrated_cells += holds_moved;
        EXPECT_EQ(maps.cells[c - 1].state, holds_moved ? 1 : 2) << "cell " << c;
    }
    EXPECT_GE(integrated_cells, 1);
    maps.trusted = false;
    EXPECT_NEAR(from_maps, measures::measure_zgalerkin(run, run.state.solution, 1, false),
                1e-9 * from_maps);
}

// A run so short that its flow or its diffusion crosses less than a cell makes almost nothing of
// its solution: its residuals are tiny, and merging on them alone threw away the cells that held
// the initial values (the carried spot ended 3.7% off, the cube 27%; on cubic cells 2.0% and 6.5%).
// Each spot is exact.
TEST(Time, AShortRunKeepsTheCellsThatHoldItsInitialValues) {
    const auto spot = [](int dimension, const std::string& select, const std::string& flow,
                         const char* width = "0.01") {
        const char* const squares[] = {"", "(x - 0.5 - c*t)^2", "(x - 0.5 - c*t)^2 + (y - 0.5)^2",
                                       "(x - 0.5 - c*t)^2 + (y - 0.5)^2 + (z - 0.5)^2"};
        const std::string domain = dimension == 1   ? "COORDINATES cartesian1 "
                                   : dimension == 3 ? "COORDINATES cartesian3 "
                                                    : "";
        const std::string box =
            flow.empty() ? unit_box(dimension, "0")
                         : "\nBOUNDARIES REGION 1 START(0,0) VALUE(u) = 0 LINE TO (2,0) TO (2,1) "
                           "TO (0,1) TO CLOSE\n";
        return domain + "SELECT " + select + " VARIABLES u(threshold = 0.1) DEFINITIONS d = 1e-3 " +
               "c = " + (flow.empty() ? "0" : flow) + " w = " + width +
               " s = w + 4*d*t exact = (w/s)^(" + std::to_string(dimension) + "/2)*exp(-(" +
               squares[dimension] + ")/s) " +
               "result = sqrt(integral((u - exact)^2)/integral(exact^2)) " +
               "INITIAL VALUES u = exp(-(" + squares[dimension] +
               ")/w) EQUATIONS u: dt(u) + c*dx(u) = d*div(grad(u))" + box + "TIME 0 TO 1e-5";
    };
    struct run_case {
        const char* name;
        std::string script;
        double misfit;  // the mesh's own share, with room
    };
    const run_case runs[] = {
        {"a carried spot", spot(2, "errlim = 1e-4", "1"), 3e-3},
        {"a spreading spot", spot(2, "errlim = 1e-4", ""), 1e-3},
        {"a spreading spot on linear cells", spot(2, "errlim = 1e-3 order = 1", ""), 1e-2},
        {"a spreading spot on a line of linear cells", spot(1, "errlim = 1e-4 order = 1", ""),
         5e-4},
        {"a spreading spot in a cube", spot(3, "errlim = 1e-3 ngrid = 3", "", "0.02"), 3e-2},
        {"a carried spot on cubic cells", spot(2, "errlim = 1e-4 order = 3", "1"), 3e-3},
        {"a spreading spot in a cube of cubic cells",
         spot(3, "errlim = 1e-3 ngrid = 3 order = 3", "", "0.02"), 1e-2},
    };
    for (const auto& [name, script, misfit] : runs) EXPECT_LT(result_of(script), misfit) << name;
}

// A spot carried by a flow on a fixed mesh, at two steps a factor of ten apart: the error that the
// mesh leaves is the same, and so must its measure be. The old weighting by 1/dt made it ten times
// smaller at the shorter step, and merging then took those small figures at their word.
TEST(Time, TheErrorInSpaceDoesNotShrinkWithTheStep) {
    const auto measured = [](const char* dt) {
        script_run job{std::string{"SELECT ngrid = 8 regrid = off fixdt = "} + dt +
                       " VARIABLES u(threshold = 0.1) "
                       "INITIAL VALUES u = exp(-((x-0.3)^2 + (y-0.5)^2)/0.01) "
                       "EQUATIONS u: dt(u) + dx(u) = 1e-3*div(grad(u))" +
                       unit_square("VALUE(u) = 0") + "TIME 0 TO 0.05 END"};
        const pdedat& run = job.run();
        return std::pair{run.errors.space_error, run.errors.max_error};
    };
    const auto [long_rms, long_max] = measured("0.005");
    const auto [short_rms, short_max] = measured("0.0005");
    EXPECT_NEAR(short_rms / long_rms, 1, 0.05);
    EXPECT_NEAR(short_max / long_max, 1, 0.05);
}

// The error that a time run reports must hold what its steps have made and its solution still
// carries, not only the error that the mesh makes in the present level: measured in space alone
// these runs reported 30 to 60,000 times less than their true error, mostly the error of their
// steps in time, which a travelling spot, a decaying mode and a swinging wave keep, while a field
// that settles to a steady state lets it die away with its rate of change. Nor did they hold what
// the first mesh missed of the initial values: a spot that barely moves reported a 55th to a
// 4,800th of its true error. Each defines its true
// error `truth` as the reported one is defined: relative to the range, averaged over its fields.
TEST(Time, TheReportedErrorHoldsWhatTheStepsHaveMade) {
    const std::string relative =
        "sqrt(integral((u - exact)^2)/integral(1))/(globalmax(u) - globalmin(u))";
    struct run_case {
        const char* name;
        std::string script;
    };
    const run_case runs[] = {
        {"a spot carried by a flow",
         "SELECT errlim = 1e-3 VARIABLES u(threshold = 0.1) DEFINITIONS d = 1e-3 "
         "s = 0.01 + 4*d*t exact = 0.01/s*exp(-((x - 0.3 - t)^2 + (y - 0.5)^2)/s) truth = " +
             relative +
             " INITIAL VALUES u = exp(-((x - 0.3)^2 + (y - 0.5)^2)/0.01) "
             "EQUATIONS u: dt(u) + dx(u) = d*div(grad(u))" +
             unit_square("VALUE(u) = 0") + "TIME 0 TO 0.4"},
        // Its error is nearly all the first mesh's own, which no residual of the run makes.
        {"a spot that barely spreads",
         "SELECT errlim = 1e-4 VARIABLES u(threshold = 0.1) DEFINITIONS d = 1e-6 "
         "s = 0.01 + 4*d*t exact = 0.01/s*exp(-((x - 0.5)^2 + (y - 0.5)^2)/s) truth = " +
             relative +
             " INITIAL VALUES u = exp(-((x - 0.5)^2 + (y - 0.5)^2)/0.01) "
             "EQUATIONS u: dt(u) = d*div(grad(u))" +
             unit_square("VALUE(u) = 0") + "TIME 0 TO 1"},
        {"a spot that spreads for a moment",
         "SELECT errlim = 1e-4 VARIABLES u(threshold = 0.1) DEFINITIONS d = 1e-3 "
         "s = 0.01 + 4*d*t exact = 0.01/s*exp(-((x - 0.5)^2 + (y - 0.5)^2)/s) truth = " +
             relative +
             " INITIAL VALUES u = exp(-((x - 0.5)^2 + (y - 0.5)^2)/0.01) "
             "EQUATIONS u: dt(u) = d*div(grad(u))" +
             unit_square("VALUE(u) = 0") + "TIME 0 TO 1e-5"},
        {"a decaying mode",
         "SELECT errlim = 1e-4 VARIABLES u(threshold = 0.01) DEFINITIONS "
         "exact = exp(-2*pi^2*t)*sin(pi*x)*sin(pi*y) truth = " +
             relative +
             " INITIAL VALUES u = sin(pi*x)*sin(pi*y) EQUATIONS u: dt(u) = div(grad(u))" +
             unit_square("VALUE(u) = 0") + "TIME 0 TO 0.1"},
        // The first of fixed steps has no earlier level: its first-order estimate is the whole
        // change of the step, not its error.
        {"a decaying mode at fixed steps",
         "COORDINATES cartesian1 SELECT ngrid = 20 regrid = off fixdt = 0.0005 smoothinit = off "
         "VARIABLES u(threshold = 0.01) DEFINITIONS exact = exp(-pi^2*t)*sin(pi*x) truth = " +
             relative + " INITIAL VALUES u = sin(pi*x) EQUATIONS u: dt(u) = dxx(u)" +
             unit_box(1, "0") + " TIME 0 TO 0.1"},
        {"a field that settles",
         "SELECT errlim = 1e-4 VARIABLES u(threshold = 0.01) DEFINITIONS c = 20 "
         "m = sin(pi*x)*sin(pi*y) exact = (1 - exp(-c*t))*m truth = " +
             relative +
             " INITIAL VALUES u = 0 EQUATIONS u: dt(u) = div(grad(u)) + c*exp(-c*t)*m + "
             "2*pi^2*(1 - exp(-c*t))*m" +
             unit_square("VALUE(u) = 0") + "TIME 0 TO 1"},
        {"a standing wave of two fields",
         "COORDINATES cartesian1 SELECT errlim = 1e-4 VARIABLES u(threshold = 0.1) "
         "v(threshold = 0.1) DEFINITIONS eu = cos(pi*t)*sin(pi*x) ev = -pi*sin(pi*t)*sin(pi*x) "
         "truth = sqrt((integral((u - eu)^2)/(globalmax(u) - globalmin(u))^2 + "
         "integral((v - ev)^2)/(globalmax(v) - globalmin(v))^2)/2) "
         "INITIAL VALUES u = sin(pi*x) v = 0 EQUATIONS u: dt(u) = v v: dt(v) = dxx(u) "
         "BOUNDARIES REGION 1 START(0) POINT VALUE(u) = 0 POINT VALUE(v) = 0 LINE TO (1) "
         "POINT VALUE(u) = 0 POINT VALUE(v) = 0 TIME 0 TO 0.75"},
    };
    for (const auto& [name, script] : runs) {
        script_run job{script + " END"};
        EXPECT_EQ(job.failure(), "") << name;
        const double reported = job.root().errors.rms_error;
        const double truth = job.value("truth");
        EXPECT_GT(reported, truth / 10) << name << ": true error " << truth;
        EXPECT_LT(reported, truth * 10) << name << ": true error " << truth;
    }
}

// A mesh mover that holds every node where it stands changes nothing of the field: the error of the
// field must read the same. Averaged in with its own zero error, it made the error read smaller.
TEST(Time, AMeshMoverDoesNotDiluteTheErrorInSpace) {
    const auto measured = [](const std::string& mover, const std::string& equation,
                             const std::string& held) {
        script_run job{"SELECT ngrid = 8 regrid = off fixdt = 0.005 VARIABLES u(threshold = 0.1) " +
                       mover +
                       " INITIAL VALUES u = exp(-((x-0.3)^2 + (y-0.5)^2)/0.01) "
                       "EQUATIONS u: dt(u) = 0.01*div(grad(u)) " + equation +
                       unit_square("VALUE(u) = 0 " + held) + "TIME 0 TO 0.05 END"};
        const pdedat& run = job.run();
        EXPECT_EQ(job.failure(), "") << mover;
        return std::pair{run.errors.space_error, run.errors.max_error};
    };
    const auto [still_rms, still_max] = measured("", "", "");
    const auto [held_rms, held_max] =
        measured("xm = MOVE(x)", "xm: div(grad(xm)) = 0", "VALUE(xm) = x");
    EXPECT_NEAR(held_rms / still_rms, 1, 1e-6);
    EXPECT_NEAR(held_max / still_max, 1, 1e-6);
}

// Streamline upwinding leans the weights into the flow that the nodes see. A mover that holds
// every node where it stands must give the fixed mesh's field, and a mesh that rides with the
// flow sees none, so that upwinding must change nothing on it, also where the rate has a
// coefficient of its own. Upwinding was dropped on every moving mesh, which moved the held spot's
// peak by 8% on this coarse mesh.
TEST(Time, UpwindingFollowsTheFlowRelativeToTheNodes) {
    const auto peak = [](const std::string& select, const std::string& field,
                         const std::string& mover, const std::string& held) {
        script_run job{"SELECT ngrid = 8 regrid = off fixdt = 0.005 " + select +
                       " VARIABLES u(threshold = 0.1) " + (mover.empty() ? "" : "xm = MOVE(x)") +
                       " DEFINITIONS peak = val(u, 0.4, 0.5)"
                       " INITIAL VALUES u = exp(-((x-0.3)^2 + (y-0.5)^2)/0.01)"
                       " EQUATIONS u: " + field + " " + mover +
                       unit_square("VALUE(u) = 0 " + held) + "TIME 0 TO 0.1 END"};
        EXPECT_EQ(job.failure(), "") << field << mover << held;
        return job.value("peak");
    };
    const std::string field = "dt(u) + dx(u) = 1e-3*div(grad(u))";
    const std::string mover = "xm: div(grad(xm)) = 0";
    const double still = peak("", field, "", "");
    EXPECT_NEAR(peak("", field, mover, "VALUE(xm) = x") / still, 1, 1e-5);

    const std::string riding = "VELOCITY(xm) = 1";
    const double plain = peak("upwind = off", field, mover, riding);
    EXPECT_NEAR(peak("", field, mover, riding) / plain, 1, 1e-5);
    EXPECT_GT(std::abs(still / plain - 1), 1e-3);  // upwinding does change the fixed mesh's field

    const std::string doubled = "2*dt(u) + 2*dx(u) = 2e-3*div(grad(u))";
    EXPECT_NEAR(peak("", doubled, mover, riding) / peak("upwind = off", doubled, mover, riding), 1,
                1e-5);
}

// Refinement interpolates the kept time levels onto new nodes. Where a VALUE condition holds, each
// level must hold the condition's value at its own time, or the next step reads the gap as a
// change over one step.
TEST(Time, NewBoundaryNodesHoldTheBoundaryValuesOfEveryLevel) {
    script_run job{
        "SELECT errlim = 1e-4 VARIABLES u(threshold = 0.1) "
        "DEFINITIONS edge = 0.5*erfc((0.8*x + 0.6*y - 0.3 - t)/0.03) "
        "INITIAL VALUES u = edge EQUATIONS u: dt(u) + 0.8*dx(u) + 0.6*dy(u) = 3e-4*div(grad(u))" +
        unit_square("VALUE(u) = edge") + "TIME 0 TO 0.02 END"};
    pdedat& run = job.run_until(run_state::solve);
    const int first = run.mesh->node_count();
    job.run();
    ASSERT_GT(run.mesh->node_count(), first);
    const auto edge = [](point3 p, double t) {
        return 0.5 * std::erfc((0.8 * p.x + 0.6 * p.y - 0.3 - t) / 0.03);
    };
    int checked = 0;
    for (int level = 0; level <= 4; ++level) {
        const dvector& u = run.state.at_level(level)[1];
        for (const node_condition& held : run.system->conditions.by_variable[1].values) {
            const point3 p = run.mesh->POS[held.node];
            EXPECT_NEAR(u[held.node], edge(p, run.time.at_level(level)), 1e-9)
                << "level " << level << " node " << held.node << " at " << p.x << "," << p.y;
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);
}

// A front carried across a mesh that refines ahead of it and coarsens behind it, with a tight limit
// on the error in time. Each new mesh has a rate of its own at the present level; a history left on
// the old mesh's course met it with a kink that every step after a regrid took for an error in time,
// and one step in three after a regrid was repeated (16 repeats in 196 steps).
TEST(Time, StepsAfterARegridAreRepeatedNoMoreThanOthers) {
    script_run job{
        "SELECT errlim = 1e-4 terrlim = 1e-6 VARIABLES u(threshold = 0.1) "
        "DEFINITIONS edge = 0.5*erfc((0.8*x + 0.6*y - 0.35 - t)/sqrt(0.0009 + 1.2e-3*t)) "
        "INITIAL VALUES u = edge EQUATIONS u: dt(u) + 0.8*dx(u) + 0.6*dy(u) = 3e-4*div(grad(u))" +
        unit_square("VALUE(u) = edge") + "TIME 0 TO 0.01 END"};
    job.run();
    const std::string log = job.log();
    const auto count = [&](const std::string& text) {
        int found = 0;
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++found;
        return found;
    };
    const int steps = count("Step "), repeats = count("STEP FAILED");
    ASSERT_GT(steps, 0);
    EXPECT_LE(20 * repeats, steps) << repeats << " repeats in " << steps << " steps";
}

// The same on a mesh whose top rises: each level holds the condition's value where its own nodes
// stood, which is where that level's movers put them, not where the nodes stand now.
TEST(Time, NewBoundaryNodesOfAMovingMeshHoldTheValuesOfEveryLevelWhereTheyStood) {
    const std::string edge = "VALUE(u) = edge";
    script_run job{
        "SELECT errlim = 1e-4 VARIABLES u(threshold = 0.1) ym = MOVE(y) "
        "DEFINITIONS edge = 0.5*erfc((0.8*x + 0.6*y - 0.3 - t)/0.03) "
        "INITIAL VALUES u = edge "
        "EQUATIONS u: dt(u) + 0.8*dx(u) + 0.6*dy(u) = 3e-4*div(grad(u)) ym: div(grad(ym)) = 0 "
        "BOUNDARIES REGION 1 START(0,0) FREEZE(ym) " + edge + " LINE TO (1,0) NOBC(ym) " + edge +
        " LINE TO (1,1) VELOCITY(ym) = 2 " + edge + " LINE TO (0,1) NOBC(ym) " + edge +
        " LINE TO CLOSE TIME 0 TO 0.015 END"};
    pdedat& run = job.run_until(run_state::solve);
    const int first = run.mesh->node_count();
    job.run();
    ASSERT_EQ(job.failure(), "");
    ASSERT_GT(run.mesh->node_count(), first);
    const auto value = [](double x, double y, double t) {
        return 0.5 * std::erfc((0.8 * x + 0.6 * y - 0.3 - t) / 0.03);
    };
    int checked = 0, moved = 0;
    for (int level = 0; level <= 4; ++level) {
        const dvector2& levels = run.state.at_level(level);
        for (const node_condition& held : run.system->conditions.by_variable[1].values) {
            const double x = run.mesh->POS[held.node].x, y = levels[2][held.node];
            if (std::abs(y - run.mesh->POS[held.node].y) > 1e-6) ++moved;
            EXPECT_NEAR(levels[1][held.node], value(x, y, run.time.at_level(level)), 1e-9)
                << "level " << level << " node " << held.node << " at " << x << "," << y;
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);
    EXPECT_GT(moved, 0);
}

// The step control compares each cell's volume with that at the start of the step, which an
// accepted step leaves where its estimate measured it; a repeated step starts again from the old
// positions, and any other start must be measured afresh.
TEST(Time, AVolumeChangeReusesOnlyTheVolumesOfTheMeshWhereTheStepStarts) {
    script_run job{
        "SELECT ngrid = 4 regrid = off VARIABLES u(threshold = 1) xm = MOVE(x) "
        "INITIAL VALUES u = 1 EQUATIONS u: dt(u) = div(grad(u)) xm: div(grad(xm)) = 0 "
        "BOUNDARIES REGION 1 START(0,0) LINE TO (1,0) VELOCITY(xm) = 1 LINE TO (1,1) "
        "NOBC(xm) LINE TO (0,1) VALUE(xm) = 0 LINE TO CLOSE TIME 0 TO 1 END"};
    compmesh& mesh = *job.run_until(run_state::solve).mesh;
    const dpoint3vector start = mesh.POS;
    const auto stretched = [&](double factor) {
        dpoint3vector positions = start;
        for (point3& p : positions) p.x *= factor;
        return positions;
    };
    dpoint3vector nudged = stretched(1.1);
    nudged[mesh.node_count()].x += 1e-9;
    const struct {
        const char* step;
        dpoint3vector saved, now;
        double change;  ///< of every cell's width, so of the largest
    } steps[] = {
        {"first", start, stretched(1.1), std::sqrt(1.1) - 1},
        {"accepted", stretched(1.1), stretched(1.21), std::sqrt(1.1) - 1},
        {"repeated shorter", stretched(1.1), stretched(1.155), std::sqrt(1.05) - 1},
        {"started a rounding away", nudged, stretched(1.21), std::sqrt(1.1) - 1},
    };
    measured_volumes kept;
    for (const auto& [step, saved, now, change] : steps) {
        mesh.saved_positions = saved;
        mesh.POS = now;
        measured_volumes fresh;
        const double afresh = timsolve::volume_change(mesh, fresh);
        EXPECT_NEAR(afresh, change, 1e-6) << step;
        EXPECT_EQ(timsolve::volume_change(mesh, kept), afresh) << step;
    }
}

// A square or a line whose right end moves out to x = 2 while its left end stands: the nodes inside
// must follow in proportion, however the mover's Laplacian is written. Read where the nodes stand,
// it held whatever they did, and the nodes inside stayed put.
TEST(Time, TheNodesInsideFollowAMovingSide) {
    const std::string square =
        " BOUNDARIES REGION 1 START(0,0) LINE TO (1,0) VALUE(xm) = 1 + t "
        "LINE TO (1,1) NATURAL(xm) = 0 LINE TO (0,1) VALUE(xm) = 0 LINE TO CLOSE ";
    const std::string line =
        " BOUNDARIES REGION 1 START(0) POINT VALUE(xm) = 0 LINE TO (1) POINT VALUE(xm) = 1 + t ";
    const struct {
        const char* coordinates;
        const char* laplacian;
        const std::string& domain;
    } movers[] = {
        {"cartesian2", "div(grad(xm))", square},
        {"cartesian2", "del2(xm)", square},
        {"cartesian2", "dxx(xm) + dyy(xm)", square},
        {"cartesian2", "div(2*grad(xm))", square},
        {"cartesian1", "div(grad(xm)/2)", line},
        {"cartesian1", "dxx(xm)", line},
        {"cartesian1", "dx(dx(xm))", line},
        {"cartesian1", "div(grad(xm))", line},
        {"cartesian1", "del2(xm)", line},
    };
    for (const auto& mover : movers) {
        const std::string name = std::string{mover.coordinates} + " " + mover.laplacian;
        script_run job{std::string{"COORDINATES "} + mover.coordinates +
                       " SELECT ngrid = 4 regrid = off "
                       "VARIABLES u(threshold = 1) xm = move(x) INITIAL VALUES u = 1 "
                       "EQUATIONS u: dt(u) = del2(u) xm: " +
                       mover.laplacian + " = 0" + mover.domain + "TIME 0 TO 1 END"};
        pdedat& run = job.run_until(run_state::solve);
        const dpoint3vector start = run.mesh->POS;
        job.run();
        ASSERT_EQ(job.failure(), "") << name;
        double worst = 0;
        for (int node = 1; node <= run.mesh->node_count(); ++node)
            if (run.mesh->node_active(node))
                worst = std::max(worst, std::abs(run.mesh->POS[node].x - 2 * start[node].x));
        EXPECT_LT(worst, 1e-6) << name;
    }
}

// The top of a unit square rises at unit speed; u = y^2 + 2t solves dt(u) = div(grad(u)) wherever
// the nodes go, and quadratic cells hold it exactly. A mesh whose equations refer to no field is
// solved first, alone, and the fields then on the moved mesh; one that refers to a field is
// solved together with them. Every mesh equation here moves the nodes alike, so each way must
// reach the same fields, within the accuracy of the steps (ERRLIM) of the exact ones, and far
// closer to each other.
TEST(Time, TheFieldsOfARisingSquareDoNotDependOnHowItsMeshMoves) {
    const struct {
        const char* mesh;
        const char* fields;
        bool mesh_first;
    } cases[] = {
        {"div(grad(ym)) = 0", "div(grad(u)) = dt(u)", true},
        {"div(grad(ym)) + dx(ym)^2 = 0", "div(grad(u)) = dt(u)", true},
        {"div(grad(ym)) = 0", "div(grad(u)) = dt(u) + (u - y^2 - 2*t)^2", true},
        {"div(grad(ym)) + u*dx(ym) = 0", "div(grad(u)) = dt(u)", false},
    };
    std::vector<double> first;
    for (const auto& c : cases) {
        const std::string name = std::string{c.mesh} + ", " + c.fields;
        script_run job{
            "SELECT errlim = 1e-4 regrid = off ngrid = 6 smoothinit = off "
            "VARIABLES u(threshold = 1) ym = move(y) "
            "DEFINITIONS middle = val(u, 0.5, 1) lid = val(u, 0.5, 2) INITIAL VALUES u = y^2 "
            "EQUATIONS u: " +
            std::string{c.fields} + " ym: " + c.mesh +
            " BOUNDARIES REGION 1 START(0,0) FREEZE(ym) NATURAL(u) = 0 LINE TO (1,0) "
            "NOBC(ym) NATURAL(u) = 0 LINE TO (1,1) VELOCITY(ym) = 1 NATURAL(u) = 2*y LINE TO (0,1) "
            "NOBC(ym) NATURAL(u) = 0 LINE TO CLOSE TIME 0 TO 1 END"};
        const pdedat& run = job.run();
        ASSERT_EQ(job.failure(), "") << name;
        EXPECT_EQ(run.system->motion.chosen, c.mesh_first) << name;
        // Solved mesh first, the fields and the mesh never meet, and their system holds no entry
        // of one in the rows of the other; solved together, it holds them.
        const sparsemx& matrix = run.system->space_matrix;
        const int nodes = run.mesh->node_count();
        int crossing = 0;
        for (int row = 1; row <= 2 * nodes; ++row)
            for (const int column : matrix.columns(row))
                crossing += (row - 1) / nodes != (column - 1) / nodes;
        EXPECT_EQ(crossing == 0, c.mesh_first) << name;
        const std::vector<double> found{job.value("middle"), job.value("lid")};
        EXPECT_NEAR(found[0], 3, 1e-4) << name;
        EXPECT_NEAR(found[1], 6, 1e-4) << name;
        if (first.empty()) first = found;
        EXPECT_NEAR(found[0], first[0], 1e-7) << name;
        EXPECT_NEAR(found[1], first[1], 1e-7) << name;
    }
}

// A block of a plane step system, as a mesh solved first gives, is ordered for its factors by
// where its own rows lie: its i-th row where the system's row that it stands for does. A row that
// the system does not place leaves nothing to order by, and so does a system without places.
TEST(Time, TheRowsOfABlockLieWhereTheSystemRowsThatTheyStandForLie) {
    using places = std::vector<std::array<double, 2>>;
    const sparsecg::row_places whole = [](places& where) {
        where.clear();
        for (int row = 1; row <= 6; ++row) where.push_back({1.0 * row, -0.5 * row});
        return true;
    };
    lvector rows;
    for (const int row : {2, 5, 6}) rows.push(row);
    places where;
    ASSERT_TRUE(block_solve::block_places(whole, rows)(where));
    EXPECT_EQ(where, (places{{2, -1}, {5, -2.5}, {6, -3}}));

    lvector beyond = rows;
    beyond.push(7);
    EXPECT_FALSE(block_solve::block_places(whole, beyond)(where));
    EXPECT_FALSE(block_solve::block_places([](places&) { return false; }, rows)(where));
    EXPECT_FALSE(block_solve::block_places({}, rows));
}

// The same square's motion is linear in time, so from the third step on the extrapolated mesh is
// the solution of its equation but for rounding. Its solve is judged against that motion, and
// must then take no step at all: before, every step iterated on the rounding of the prediction,
// rebuilding the mesh's factors again and again. The nodes still end exactly where they belong.
TEST(Time, AnExactlyPredictedMeshIsNotSolvedAgain) {
    script_run job{
        "SELECT errlim = 1e-4 regrid = off ngrid = 6 smoothinit = off debug(sparsecg) "
        "VARIABLES u(threshold = 1) ym = move(y) INITIAL VALUES u = y^2 "
        "EQUATIONS u: div(grad(u)) = dt(u) ym: div(grad(ym)) = 0 "
        "BOUNDARIES REGION 1 START(0,0) FREEZE(ym) NATURAL(u) = 0 LINE TO (1,0) "
        "NOBC(ym) NATURAL(u) = 0 LINE TO (1,1) VELOCITY(ym) = 1 NATURAL(u) = 2*y LINE TO (0,1) "
        "NOBC(ym) NATURAL(u) = 0 LINE TO CLOSE TIME 0 TO 1 END"};
    pdedat& run = job.run_until(run_state::solve);
    const dpoint3vector start = run.mesh->POS;
    job.run();
    ASSERT_EQ(job.failure(), "");
    ASSERT_TRUE(run.system->motion.chosen);
    const std::string listing = job.debug_output();
    int mesh_solves = 0;
    for (std::size_t at = 0; (at = listing.find("SPARSECG CHOLESKY", at)) != std::string::npos;
         ++at)
        ++mesh_solves;
    EXPECT_LE(mesh_solves, 3);  // the startup's, whose first guess is the mesh standing still
    double worst = 0;
    for (int node = 1; node <= run.mesh->node_count(); ++node)
        worst = std::max(worst, std::abs(run.mesh->POS[node].y - 2 * start[node].y));
    EXPECT_LT(worst, 1e-10);
}

// Solved mesh first, the fields are assembled where the mesh's pass leaves the nodes. A prediction
// that stands leaves them where that pass brought them; a mesh that its solve moves on, as a lid
// rising ever faster does (its extrapolation falls short), must be followed there first. Either
// way the last assembly stands where the nodes end, and both lids reach twice the height at t = 1,
// the nodes inside in proportion.
TEST(Time, TheFieldsAreAssembledWhereTheMeshSolveLeavesTheNodes) {
    const struct {
        const char* speed;
        bool solved_on;  ///< the mesh is solved after the startup
    } lids[] = {{"1", false}, {"2*t", true}};
    for (const auto& lid : lids) {
        script_run job{
            "SELECT errlim = 1e-4 regrid = off ngrid = 6 smoothinit = off debug(sparsecg) "
            "VARIABLES u(threshold = 1) ym = move(y) INITIAL VALUES u = y^2 "
            "EQUATIONS u: div(grad(u)) = dt(u) ym: div(grad(ym)) = 0 "
            "BOUNDARIES REGION 1 START(0,0) FREEZE(ym) NATURAL(u) = 0 LINE TO (1,0) "
            "NOBC(ym) NATURAL(u) = 0 LINE TO (1,1) VELOCITY(ym) = " +
            std::string{lid.speed} +
            " NATURAL(u) = 2*y LINE TO (0,1) NOBC(ym) NATURAL(u) = 0 LINE TO CLOSE "
            "TIME 0 TO 1 END"};
        pdedat& run = job.run_until(run_state::solve);
        const dpoint3vector start = run.mesh->POS;
        job.run();
        ASSERT_EQ(job.failure(), "") << lid.speed;
        ASSERT_TRUE(run.system->motion.chosen) << lid.speed;
        const std::string listing = job.debug_output();
        int mesh_solves = 0;
        for (std::size_t at = 0; (at = listing.find("SPARSECG CHOLESKY", at)) != std::string::npos;
             ++at)
            ++mesh_solves;
        EXPECT_EQ(mesh_solves > 3, lid.solved_on) << lid.speed;  // the startup's are three
        EXPECT_TRUE(run.system->motion.assembled_at == run.mesh->POS) << lid.speed;
        double worst = 0;
        for (int node = 1; node <= run.mesh->node_count(); ++node)
            worst = std::max(worst, std::abs(run.mesh->POS[node].y - 2 * start[node].y));
        EXPECT_LT(worst, 1e-6) << lid.speed;  // the solve's tolerance
    }
}

// Solved mesh first, the fields' residual on the moved mesh comes with their Jacobians: from the
// element blocks, where the terms are linear in the fields with no part of their own, else
// integrated at the points that the assembly places. Either way it must be the residual that a
// walk of its own integrates, to rounding: on a natural boundary, with the weights of an upwinded
// convection, in a solid; and where a term holds the mesh alone, or a field nonlinearly, the
// blocks would miss it.
TEST(Time, AFieldResidualAssembledWithTheJacobiansIsTheOneIntegratedAlone) {
    const std::string square =
        "SELECT regrid = off ngrid = 4 VARIABLES u(threshold = 1) ym = move(y) "
        "INITIAL VALUES u = y^2 EQUATIONS u: %s = dt(u) ym: div(grad(ym)) = 0 "
        "BOUNDARIES REGION 1 START(0,0) FREEZE(ym) NATURAL(u) = 0 LINE TO (1,0) "
        "NOBC(ym) NATURAL(u) = x*y LINE TO (1,1) VELOCITY(ym) = 1 NATURAL(u) = 2*y + u "
        "LINE TO (0,1) NOBC(ym) NATURAL(u) = 0 LINE TO CLOSE TIME 0 TO 0.2 END";
    const auto in_square = [&](const std::string& equation) {
        std::string script = square;
        return script.replace(script.find("%s"), 2, equation);
    };
    const struct {
        const char* name;
        std::string script;
        bool from_blocks;
    } cases[] = {
        {"rising square", in_square("div(grad(u))"), true},
        {"a term of the mesh alone", in_square("div(grad(u)) + ym"), false},
        {"a nonlinear field", in_square("div((1 + u^2)*grad(u))"), false},
        {"a field times the mesh", in_square("div(grad(u)) - ym*u/(1 + x^2)"), true},
        {"upwinded convection",
         "SELECT regrid = off ngrid = 4 VARIABLES u(threshold = 1) ym = move(y) "
         "INITIAL VALUES u = sin(3*x) + y EQUATIONS u: 0.01*div(grad(u)) - 5*dx(u) = dt(u) "
         "ym: div(grad(ym)) = 0 BOUNDARIES REGION 1 START(0,0) FREEZE(ym) VALUE(u) = 0 "
         "LINE TO (1,0) NOBC(ym) NATURAL(u) = 0 LINE TO (1,1) VELOCITY(ym) = 1 "
         "LINE TO (0,1) NOBC(ym) LINE TO CLOSE TIME 0 TO 0.1 END",
         true},
        {"rising lid",
         "COORDINATES cartesian3 SELECT regrid = off ngrid = 2 VARIABLES u(threshold = 1) "
         "zm = move(z) INITIAL VALUES u = z^2 EQUATIONS u: div(grad(u)) = dt(u) "
         "zm: div(grad(zm)) = 0 EXTRUSION SURFACE 'bottom' z = 0 SURFACE 'top' z = 1 "
         "BOUNDARIES SURFACE 'bottom' FREEZE(zm) NATURAL(u) = 0 "
         "SURFACE 'top' VELOCITY(zm) = 1 NATURAL(u) = 2*z REGION 1 START(0,0) NOBC(zm) "
         "NATURAL(u) = x LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE TIME 0 TO 0.1 END",
         true},
    };
    const auto gap = [](const dvector& a, const dvector& b) {
        double worst = 0;
        for (int q = 1; q <= a.size(); ++q) worst = std::max(worst, std::abs(a[q] - b[q]));
        return worst / std::max(vecops::max_abs(a), vecops::max_abs(b));
    };
    for (const auto& c : cases) {
        script_run job{c.script};
        pdedat& run = job.run();
        ASSERT_EQ(job.failure(), "") << c.name;
        ASSERT_TRUE(run.system->motion.chosen) << c.name;
        const std::vector<bool>& from_blocks = run.system->motion.residual_from_blocks;
        EXPECT_EQ(from_blocks.size() > 1 && from_blocks[1], c.from_blocks) << c.name;
        const dvector2& u = run.state.solution;
        const double time = run.time.current_time;
        discrete_system& system = *run.system;
        {
            operate::residual_alongside residual{run, u, time, operate::equations::fields};
            coupling::build_matrix(run, u, time, &residual);
            residual.finish();
        }
        const dvector space = system.space_residual, rates = system.time_residual;
        operate::operate(run, u, time, operate::equations::fields);
        EXPECT_GT(vecops::max_abs(space), 0) << c.name;
        EXPECT_GT(vecops::max_abs(rates), 0) << c.name;
        EXPECT_LT(gap(space, system.space_residual), 1e-13) << c.name;
        EXPECT_LT(gap(rates, system.time_residual), 1e-13) << c.name;
        if (!c.from_blocks) {
            EXPECT_TRUE(space == system.space_residual) << c.name;
            EXPECT_TRUE(rates == system.time_residual) << c.name;
        }
    }
}

// Solved mesh first, the mesh equations' residual on the start-of-step mesh comes from the blocks
// of the last assembly, in the cells that stand where those were made, with their natural sides
// integrated. It must be the one integrated there, to rounding, also after the nodes have moved
// since; a mesh equation that is not linear, or changes in time, is integrated.
TEST(Time, AMeshResidualFromTheKeptBlocksIsTheOneIntegrated) {
    const std::string square =
        "SELECT regrid = off ngrid = 4 VARIABLES u(threshold = 1) ym = move(y) "
        "INITIAL VALUES u = y^2 EQUATIONS u: div(grad(u)) = dt(u) ym: %s = 0 "
        "BOUNDARIES REGION 1 START(0,0) FREEZE(ym) NATURAL(u) = 0 LINE TO (1,0) "
        "%c NATURAL(u) = 0 LINE TO (1,1) VELOCITY(ym) = 1 NATURAL(u) = 2*y "
        "LINE TO (0,1) NOBC(ym) NATURAL(u) = 0 LINE TO CLOSE TIME 0 TO 0.2 END";
    const struct {
        const char* equation;
        const char* side;
        bool from_blocks;
    } cases[] = {{"div(grad(ym))", "NOBC(ym)", true},
                 {"div((1 + x^2)*grad(ym))", "NOBC(ym)", true},
                 {"div(grad(ym))", "NATURAL(ym) = 0.01*ym", true},
                 {"div(grad(ym)) - 0.01*ym^2", "NOBC(ym)", false},
                 {"div((1 + t)*grad(ym))", "NOBC(ym)", false}};
    const auto gap = [](const dvector& a, const dvector& b) {
        double worst = 0;
        for (int q = 1; q <= a.size(); ++q) worst = std::max(worst, std::abs(a[q] - b[q]));
        return worst / std::max(vecops::max_abs(a), vecops::max_abs(b));
    };
    for (const auto& c : cases) {
        std::string script = square;
        script.replace(script.find("%s"), 2, c.equation);
        script.replace(script.find("%c"), 2, c.side);
        script_run job{script};
        pdedat& run = job.run();
        ASSERT_EQ(job.failure(), "") << c.equation << " " << c.side;
        discrete_system& system = *run.system;
        mesh_first_steps& motion = system.motion;
        ASSERT_TRUE(motion.chosen) << c.equation << " " << c.side;
        EXPECT_EQ(!motion.kept.cells.empty(), c.from_blocks) << c.equation << " " << c.side;
        const dvector2& u = run.state.solution;
        const double time = run.time.current_time;
        compmesh& mesh = *run.mesh;
        for (const bool moved : {false, true}) {
            mesh.saved_positions = mesh.POS;
            if (moved)
                for (point3& node : mesh.saved_positions) node.y *= 1.01;
            // Mesh values that no mesh equation here holds, so that the residual is not rounding.
            dvector2 values = u;
            for (double& value : values[2]) value *= value;
            operate::operate(run, values, time, operate::equations::mesh);
            const dvector kept = system.space_residual;
            const kept_mesh_blocks blocks = motion.kept;
            motion.kept.clear();
            operate::operate(run, values, time, operate::equations::mesh);
            motion.kept = blocks;
            EXPECT_GT(vecops::max_abs(kept), 0) << c.equation << " " << c.side;
            EXPECT_LT(gap(kept, system.space_residual), 1e-13) << c.equation << " " << c.side << " moved " << moved;
        }
    }
}

// The pad is shown whenever the window is let in: a panel rebuilt between two steps must not be
// seen emptied down to its CPU time.
TEST(Time, ThePadIsNeverSeenWithoutTheTime) {
    script_run job{uniform("", "0", "dt(u) = -u", "0 TO 100") + "END"};
    const auto shows_time = [&] {
        for (int line = 1; line <= job.ui.pad.lines_used(); ++line)
            if (job.ui.pad.label(line) == "Time") return true;
        return false;
    };
    bool shown_once = false;
    int lapses = 0;
    job.ui.on_pump = [&] {
        if (shows_time())
            shown_once = true;
        else if (shown_once)
            ++lapses;
    };
    job.run();
    EXPECT_TRUE(shown_once);
    EXPECT_EQ(lapses, 0);
}
