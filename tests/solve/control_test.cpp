// The job steps: settings, stages, the run log, the status pad and the plot panes.
#include <algorithm>
#include <string>
#include <vector>

#include "baselib/runtime/errors.h"
#include "plot/plot_state.h"
#include "scripts.h"

using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// Each test builds a small script, runs it through script_run either to the end or up to a chosen
// run_state, and then examines what the job left behind: its log, the pad and messages that its ui
// recorded, its plot state, or the debug levels of the process. The first two tests share one
// three-stage problem. A job stopped partway keeps its state, so a test can look at the pad or
// attach a pump hook before it lets the job run on.
std::string staged(const std::string& select) {
    return "SELECT stages = 3 ngrid = 4 " + select +
           " VARIABLES u DEFINITIONS a = STAGED(1, 2, 4) result = integral(u) "
           "EQUATIONS u: div(grad(u)) = 0" +
           unit_box(2, "a") + "END";
}

}  // namespace

TEST(Control, StagesShareOneLogWhetherOrNotTheyRegrid) {
    for (const std::string select : {"", "stagegrid"}) {
        script_run job{staged(select)};
        job.run();
        // With the boundary held at a, the solution is the constant a, so its integral over the
        // unit square is a itself: 4 in the third stage.
        EXPECT_NEAR(job.value("result"), 4, 1e-5);
        EXPECT_EQ(occurrences(job.log(), "wall-clock"), 1);
        EXPECT_EQ(occurrences(job.log(), "\nSTART "), select.empty() ? 1 : 3);
        EXPECT_THAT(job.log(),
                    testing::ContainsRegex("END STAGE 1.*END STAGE 2.*END STAGE 3.*--DONE--"));
    }
}

TEST(Control, TheUserMayRefuseTheNextStage) {
    script_run job{staged("autostage = off")};
    EXPECT_EQ(job.run().stage, 1);
    EXPECT_THAT(job.ui.messages, ElementsAre("Start Next Stage?"));
}

TEST(Control, TheFinalPanelCountsEveryUnknown) {
    script_run job{
        "SELECT ngrid = 2 regrid = off VARIABLES u GLOBAL VARIABLES g "
        "EQUATIONS u: div(grad(u)) = 0  g: g = 1 CONSTRAINTS integral(u) = 1" +
        unit_square("") + "END"};
    job.run();
    const recording_pad& pad = job.ui.pad;
    std::vector<std::string> labels;
    for (int line = 1; line <= pad.lines_used(); ++line) labels.push_back(pad.label(line));
    ASSERT_THAT(labels, ElementsAre("CPU time", "Grid", "Nodes", "Cells", "Unknowns", "Mem(K)",
                                    "RMS Error", "Max Error", "--DONE--"));
    EXPECT_EQ(std::stoi(pad.value(5)), std::stoi(pad.value(3)) + 2);
}

TEST(Control, EachModeGetsItsOwnPanes) {
    script_run job{"SELECT modes = 3 VARIABLES u EQUATIONS u: div(grad(u)) + lambda*u = 0" +
                   unit_box(2, "0") + "PLOTS CONTOUR(u) SURFACE(u) END"};
    const plot_state& plots = *job.run_until(run_state::gridgen).plots;
    EXPECT_THAT(plots.plot_panes, ElementsAre(1, 2, 3, 4, 5, 6, 7));
    // Two plots of three modes take six of the seven panes. The modes interleave, so the second
    // request holds every other pane from 3 on.
    EXPECT_THAT(plots.plot_requests[plots.plot_list[2]].panes, ElementsAre(3, 5, 7));
}

TEST(Control, MeshingShowsItsLineOnlyWhileItMeshes) {
    script_run job{"SELECT ngrid = 4 VARIABLES u EQUATIONS u: div(grad(u)) = 1" + unit_box(2, "0") +
                   "END"};
    job.run_until(run_state::analyze);
    const recording_pad& pad = job.ui.pad;
    // The history keeps a label after its line has gone from the pad, so this proves that the line
    // was shown, and the count below that it was taken away.
    EXPECT_THAT(pad.history, testing::Contains("Gridding"));
    ASSERT_EQ(pad.lines_used(), 1);
    EXPECT_EQ(pad.label(1), "CPU time");
}

// A line is meshed at once: only the plane mesher shows its steps.
TEST(Control, TheMesherOfALineShowsNoSteps) {
    for (const int dimension : {1, 2}) {
        script_run job{"COORDINATES cartesian" + std::to_string(dimension) +
                       " SELECT ngrid = 4 VARIABLES u EQUATIONS u: div(grad(u)) = 1" +
                       unit_box(dimension, "0") + "END"};
        job.run_until(run_state::analyze);
        EXPECT_EQ(std::ranges::count(job.ui.pad.history, "SIZING"), dimension == 1 ? 0 : 1);
    }
}

TEST(Control, AHaltUnwindsAndLeavesNoProgressLines) {
    script_run job{"SELECT ngrid = 30 VARIABLES u EQUATIONS u: div(grad(u)) = 1" +
                   unit_box(2, "0") + "END"};
    job.run_until(run_state::solve);
    const recording_pad& pad = job.ui.pad;
    job.ui.on_pump = [&] {
        // The comparison is exact, with the trailing space of the label. If it never matched, the
        // run would not be halted and the EXPECT_THROW would fail.
        if (pad.label(pad.lines_used()) == "Building Matrix ") throw stopcode{};
    };
    EXPECT_THROW(job.run(), stopcode);
    EXPECT_EQ(pad.label(pad.lines_used()), "Max Error");
}

TEST(Control, ProcessWideDebugLevelsOutliveTheirScriptButTracesDoNot) {
    // The levels are global to the process, so they are saved here and put back at the end for the
    // tests that follow.
    const debug_switches before = process_debug;
    const std::string problem =
        "VARIABLES u EQUATIONS u: div(grad(u)) = 0" + unit_box(2, "0") + "END";
    script_run{"SELECT DEBUG(nubfit = 2, textin, table, symtab, showvertex)" + problem}
        .run_until(run_state::gridgen);
    EXPECT_EQ(process_debug.symtab, 0);  // it serves the parse alone
    script_run{problem}.run_until(run_state::gridgen);
    EXPECT_EQ(process_debug.nubfit, 2);
    EXPECT_EQ(process_debug.textin, 1);
    EXPECT_EQ(process_debug.table, 1);
    EXPECT_EQ(process_debug.showvertex, 0);
    process_debug = before;
}

TEST(Control, ProcessorTimeIsShownAsAClock) {
    // The argument is in milliseconds, and a part of a second is dropped, not rounded: 59.999
    // seconds show as 0:59.
    EXPECT_EQ(pdedat::time_string(59'999), "0:59");
    EXPECT_EQ(pdedat::time_string(3'600'000), "1:00:00");
}
