// The eigenvalue solver.
#include <array>
#include <numbers>
#include <string>

#include "baselib/numeric/mathfn.h"
#include "scripts.h"

using testing::DoubleNear;
using testing::HasSubstr;

namespace {

// The tests find eigenvalues of the Laplacian on a unit square whose edge is held at zero, where
// the exact values are pi squared times m^2 + n^2 for m and n from 1. Results are therefore
// divided by pi2 and compared with small whole numbers. Most scripts come from drum, and the
// eigenvalues are read from the state of the finished run, counted from 1.
constexpr double pi2 = std::numbers::pi * std::numbers::pi;

// The extra term is placed straight after lambda*u, so it must bring its own sign.
std::string drum(const std::string& select, const std::string& extra_term = "") {
    return "SELECT " + select + " VARIABLES u EQUATIONS u: div(grad(u)) + lambda*u " + extra_term +
           " = 0" + unit_box(2, "0") + "END";
}

}  // namespace

TEST(Eigen, EveryRouteFindsTheModesOfASquare) {
    for (const std::string selector :
         {"", "eispack = off", "subspace = 12", "upwind = off", "cubic", "oneinit"}) {
        script_run job{drum("modes = 4 errlim = 1e-3 " + selector)};
        const pdedat& run = job.run();
        int mode = 0;
        // The pairs (1,1), (1,2), (2,1) and (2,2) give 2, 5, 5 and 8; the double value must be
        // found twice.
        for (const double multiple : {2, 5, 5, 8})
            EXPECT_NEAR(run.state.eigenvalues[++mode] / pi2, multiple, 0.01) << selector;
        EXPECT_FALSE(run.unconverged) << selector;
    }
}

TEST(Eigen, EigenvaluesAreOrderedByMagnitudeAndWrittenToTheirFile) {
    // The added term lowers each multiple by 6: 2, 5, 5, 8 and 10 become -4, -1, -1, 2 and 4. By
    // magnitude the first three are -1, -1 and 2, and -4 is left out although it is the lowest.
    script_run job{drum("modes = 3 subspace = 8", "+ 6*pi^2*u")};
    const dvector& found = job.run().state.eigenvalues;
    EXPECT_THAT(
        (std::array{found[1] / pi2, found[2] / pi2, found[3] / pi2}),
        testing::ElementsAre(DoubleNear(-1, 0.01), DoubleNear(-1, 0.01), DoubleNear(2, 0.01)));
    EXPECT_THAT(read_file("case.eig"),
                testing::MatchesRegex("case.pde  [^\n]*\n\nEIGENVALUES\n   1: -9.8[0-9]*\n"
                                      "   2: -9.8[0-9]*\n   3:  19.7[0-9]*\n"));
}

TEST(Eigen, AnEquationWithoutAnEigenvalueFails) {
    script_run job{"SELECT modes = 2 VARIABLES u EQUATIONS u: div(grad(u)) + u = 0" +
                   unit_box(2, "0") + "END"};
    EXPECT_THAT(job.failure(), HasSubstr("The problem has no modes"));
}

TEST(Eigen, TheSubspaceHoldsAllModes) {
    script_run job{drum("modes = 3 subspace = 1")};
    // A subspace of 1 is raised to the three modes asked for.
    EXPECT_EQ(job.run_until(run_state::analyze).state.subspace_size, 3);
}

TEST(Eigen, AMeshRefinedPastTheLimitIsSolvedToo) {
    script_run job{drum("modes = 1 ngrid = 3 errlim = 1e-4 gridlimit = 1")};
    job.ui.reply = answer::yes;
    const pdedat& run = job.run();
    EXPECT_GT(run.grid_number, 1);
    EXPECT_NEAR(run.state.eigenvalues[1], 2 * pi2, 2e-3);
}

TEST(Eigen, OtherWorkBetweenTheStepsOfARunChangesNoDigit) {
    // Another job may run between the steps of this one, and draw from the same generator.
    const std::string script = drum("modes = 4 ngrid = 5");
    const dvector undisturbed = script_run{script}.run().state.eigenvalues;
    script_run interrupted{script};
    for (const run_state step : {run_state::gridgen, run_state::solve}) {
        interrupted.run_until(step);
        for (int k = 0; k < 10; ++k) mathfn::ranf();
    }
    // The comparison is exact: a tolerance would hide a run that picked up the shared generator
    // wherever the other draws had left it.
    EXPECT_EQ(interrupted.run().state.eigenvalues, undisturbed);
}
