// The plot driver, histories, summaries and the Mesh pane.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "baselib/runtime/errors.h"
#include "domain/layered/domainspec.h"
#include "graphics/grafcore.h"
#include "graphics/plotfile.h"
#include "mesh/core/compmesh.h"
#include "plot/debugmesh.h"
#include "plot/display.h"
#include "plot/doplot.h"
#include "plot/history.h"
#include "plot/status.h"
#include "plot_run.h"
#include "support/block_mesh.h"

namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;

// Builds a decay problem with a known answer: u starts at 1 everywhere and the sides carry no
// condition, so div(grad(u)) stays 0 and u = exp(-t) all over the unit square. `selectors` lands
// inside the SELECT section and `sections` after the time range, so each must be text that fits
// there.
std::string decay(const std::string& selectors, const std::string& sections) {
    return "select errlim = 1e-5 ngrid = 2 regrid = off " + selectors + R"(
        variables u(1) initial values u = 1 equations dt(u) = div(grad(u)) - u
        boundaries region 1 start(0,0) line to (1,0) to (1,1) to (0,1) to close
        time 0 to 1 )" +
           sections + " end";
}

/// The captions of the frames in the run's stored-plot file, group by group. The frames of the last
/// group stay in `panel`.
std::vector<std::vector<std::string>> stored_captions(plotpanel& panel) {
    binfile file;
    EXPECT_TRUE(file.open("case.pg5"));
    const plotfile::header head = plotfile::read_header(file);
    panel.createplotpanel(head.panes);
    std::vector<std::vector<std::string>> groups;
    // The reads keep the order of the file: header, then for each group its frames and its end.
    // Leaving one out would start the next read in the wrong place. The loop stops when read_group
    // returns nothing.
    while (const auto group = plotfile::read_group(file, head)) {
        auto& captions = groups.emplace_back();
        for (int k = 0; k < group->frames; ++k) {
            captions.push_back(panel.window(plotfile::read_frame(file, panel, false)).caption);
        }
        EXPECT_TRUE(plotfile::read_group_end(file));
    }
    return groups;
}

TEST(PlotDriver, StoresTheEigenvalueListAndOneFramePerMode) {
    const plot_run job{
        R"(select modes = 3 ngrid = 6 variables u equations div(grad(u)) + lambda*u = 0
        boundaries region 1 start(0,0) value(u) = 0 line to (2,0) to (2,1) to (0,1) to close
        plots contour(u)  summary print file = 'modes.txt'
          report integral(dx(u)^2) / integral(u^2) / pi^2 as 'waves' end)"};
    recording_panel panel;
    EXPECT_THAT(stored_captions(panel),
                ElementsAre(ElementsAre("Eigenvalues:", "u #1", "u #2", "u #3")));
    EXPECT_NE(panel.window(2).lists[plot_layer], panel.window(3).lists[plot_layer]);
    // u is 0 on the rim of a 2 by 1 plate, so lambda = pi^2 (m^2/4 + n^2). With n = 1 and m = 1,
    // 2, 3 that is 12.3, 19.7 and 32.1.
    EXPECT_THAT(panel.texts(3), Contains(HasSubstr("Mode 2  Lambda= 19.7")));
    // The report leaves m^2/4 of a mode: 0.25, 1 and 2.25. The text stops at 2.2 so that rounding
    // in the next digit doesn't matter.
    EXPECT_THAT(panel.texts(1), Contains(HasSubstr("Mode   3: waves= 2.2")));
    EXPECT_THAT(read_file("modes_0.txt"), HasSubstr("Mode   1: waves= 0.25"));
}

TEST(PlotDriver, RecordsAndExportsMonitorsOnlyWhenTheyAreHard) {
    const std::string sections = "monitors for t = 0.5 contour(u) png plots for t = 1 surface(u)";
    // The monitor alone asks for png, so the bitmap count follows it. A soft run stores one group,
    // the plot at t = 1; a hard one adds the group of the monitor at t = 0.5 and its bitmap.
    for (const bool hard : {false, true}) {
        const plot_run job{decay(hard ? "hardmonitor" : "", sections)};
        recording_panel panel;
        EXPECT_EQ(stored_captions(panel).size(), hard ? 2 : 1);
        EXPECT_EQ(job.ui.panel.bitmaps.size(), hard ? 1 : 0);
    }
}

TEST(PlotDriver, TurningAViewChangesThePictureAndNothingElse) {
    const plot_run job{plate("surface(u) print file = 'u.txt' png")};
    plotrec& request = job.request(1);
    const drawlist before = job.ui.panel.window(1).lists[plot_layer];
    // Removing the file proves that the run printed it, and lets the check after the redraw show
    // that it wasn't printed again.
    ASSERT_TRUE(std::filesystem::remove("u.txt"));
    request.view.azimuth += 1;
    doplot::redraw_plot(job.root(), 1, 0);
    EXPECT_NE(job.ui.panel.window(1).lists[plot_layer], before);
    EXPECT_FALSE(std::filesystem::exists("u.txt"));
    EXPECT_EQ(request.write_count, 1);
    EXPECT_EQ(job.ui.panel.bitmaps.size(), 1);
}

TEST(Summary, ShowsAndPrintsEveryReportInsideThePane) {
    const plot_run job{plate(R"(summary('Results') print file = 'sum.txt' report 'Head'
                                report val(u, 1, 1) as 'top')")};
    EXPECT_THAT(job.texts(1), testing::IsSupersetOf({"Results", "Head", "top=  3.0000000"}));
    EXPECT_THAT(read_file("sum.txt"), testing::EndsWith(" Results\n Head\n top=  3.0000000\n"));

    std::string reports;
    for (int count = 1; count <= 90; ++count) {
        reports += " report 1 as 'r'";
        if (count % 9 != 0) continue;
        const plot_run many{plate("summary" + reports, "ngrid = 2")};
        for (const drawcmd command : many.ui.panel.window(1).lists[plot_layer]) {
            EXPECT_TRUE(command.op != draw_op::move || command.point(0).x < 0.6) << count;
        }
    }
}

TEST(History, SamplesEveryPointAndExpression) {
    const plot_run job{decay("", R"(histories
        history(u, x*u) at (0.5,0.5) (0.25,0) integrate print file = 'h.txt'
        history(integral(u)) versus 2*t)")};
    const dvector& times = job.root().plots->history_times;
    ASSERT_GT(times.size(), 5);
    for (int k = 1; k <= times.size(); ++k) {
        // u is uniform, so x*u at x = 0.25 is a quarter of it, and the integral over the unit
        // square equals u itself. Indices count from 1 and run expression, point, time.
        const double exact = std::exp(-times[k]);
        EXPECT_NEAR(job.request(1).history_values[1][1][k], exact, 1e-3);
        EXPECT_NEAR(job.request(1).history_values[2][2][k], exact / 4, 1e-3);
        EXPECT_NEAR(job.request(2).history_values[1][1][k], exact, 1e-3);
        EXPECT_DOUBLE_EQ(job.request(2).versus_values[k], 2 * times[k]);
    }
    // One integral per expression and point, the expressions outermost.
    ASSERT_EQ(job.request(1).integrals.size(), 4);
    // Entry 1 is u at the first point and entry 4 is x*u at (0.25,0). The integral starts at
    // times[1], the first recorded time, which needn't be 0.
    EXPECT_NEAR(job.integral(1), std::exp(-times[1]) - std::exp(-1), 1e-3);
    EXPECT_NEAR(job.integral(1, 4), (std::exp(-times[1]) - std::exp(-1)) / 4, 1e-3);
    EXPECT_THAT(read_file("h.txt"), HasSubstr("x*u AT (0.25,0) }\n{ Integral="));
    // With several expressions a tag names the expression and then the point.
    EXPECT_THAT(job.texts(1), testing::IsSupersetOf({"1a", "2a"}));
    EXPECT_THAT(job.texts(2), Contains("a"));
}

TEST(History, EachPointOfOneExpressionIsACurveWithItsOwnLetter) {
    // A slope that flattens out only slowly: the three curves stay apart.
    const plot_run job{R"(select errlim = 1e-4 ngrid = 4 regrid = off
        variables u initial values u = 10*(1 - x) equations dt(u) = div(grad(u))
        boundaries region 1 start(0,0) line to (1,0) to (1,1) to (0,1) to close
        time 0 to 0.05 histories history(u) at (0.1,0.5) (0.5,0.5) (0.9,0.5) end)"};
    const plotwindow& pane = job.ui.panel.window(job.request(1).panes[1]);
    // One layer is read at a time because the letters are expected in both; a search of the whole
    // pane would pass with only one set drawn.
    const auto layer_texts = [&](int layer) {
        std::vector<std::string> found;
        for (const drawcmd command : pane.lists[layer])
            if (command.op == draw_op::text) found.push_back(command.text());
        return found;
    };
    EXPECT_THAT(layer_texts(plot_layer), testing::IsSupersetOf({"a", "b", "c"}));
    // The sketch marks the points with the same letters; the legend names the expression once.
    EXPECT_THAT(layer_texts(side_layer), testing::IsSupersetOf({"a", "b", "c", "HISTORY", "1: u"}));
    EXPECT_THAT(layer_texts(side_layer), testing::Not(Contains("2: u")));
}

TEST(History, ThinningKeepsTheExtremesWithinTheLimit) {
    for (const int limit : {3, 6, 12}) {
        const plot_run job{
            decay("history_limit = " + std::to_string(limit), "histories history(u) at (0.5,0.5)")};
        const dvector& times = job.root().plots->history_times;
        const dvector& series = job.request(1).history_values[1][1];
        EXPECT_LE(times.size(), std::max(limit, 6));
        EXPECT_EQ(series.size(), times.size());
        EXPECT_TRUE(std::ranges::is_sorted(times));
        // u only falls, so its largest value is the first sample, near 1, and its smallest the
        // last, near exp(-1). Thinning that dropped either end would show here.
        EXPECT_NEAR(std::ranges::max(series), 1, 1e-3);
        EXPECT_NEAR(std::ranges::min(series), std::exp(-1), 1e-3);
    }
}

TEST(History, SurvivesStagesThatRebuildTheGrid) {
    const plot_run job{R"(select stages = 3 stagegrid ngrid = 2 definitions w = stage
        boundaries region 1 start(0,0) line to (w,0) to (w,1) to (0,1) to close
        histories history(integral(1)) end)"};
    // The width w equals the stage number, so the area is 1, 2 and 3 while the outline changes
    // under the history. With no time range, the stage number serves as the time.
    EXPECT_EQ(job.root().plots->history_times, (dvector{1, 2, 3}));
    for (int stage = 1; stage <= 3; ++stage) {
        EXPECT_NEAR(job.request(1).history_values[1][1][stage], stage, 1e-9);
    }
}

TEST(History, SimpsonIsExactForParabolasAndSafeOnRepeatedTimes) {
    // Samples of x^2 at uneven steps: the integral from 0 to 3 is 9.
    EXPECT_NEAR(doplot::simpsint({0, 1, 3}, {0, 1, 9}), 9, 1e-12);
    // A last interval without a partner is taken as a trapezoid: (9 + 16)/2 = 12.5, where x^2
    // itself would give 12.33.
    EXPECT_NEAR(doplot::simpsint({0, 1, 3, 4}, {0, 1, 9, 16}), 9 + 12.5, 1e-12);
    // The drop from 5 to 1 at time 0 has no width and adds nothing. With y = 1, going from 0 to 2
    // gives 2, and going on to 4 and back to 2 gives 0.
    EXPECT_NEAR(doplot::simpsint({0, 0, 2, 4, 2}, {5, 1, 1, 1, 1}), 2, 1e-12);
}

TEST(SolidGrid, ShowsOnlyTheFacesTurnedToTheEye) {
    const auto filled = [](const plotwindow& window) {
        int count = 0;
        for (const drawcmd command : window.lists[plot_layer])
            count += command.op == draw_op::fill_polygon;
        return count;
    };
    // A layer alone is bounded by the surfaces below and above it: z = 0.5 is the roof of the
    // first, and the floor of the second, which faces away from the eye.
    for (const int layer : {0, 1, 2}) {
        const std::string selector = layer ? " on layer " + std::to_string(layer) : "";
        for (const int order : {1, 2, 3}) {
            SCOPED_TRACE(selector + ", order " + std::to_string(order));
            const plot_run job{
                house("grid(x, y, z)" + selector, "order = " + std::to_string(order))};
            const compmesh& mesh = *job.root().mesh;
            // The eye stands above the roof, before the walls x = 0 and y = 0.
            int facing = 0;
            for (int cell = 1; cell <= mesh.cell_count(); ++cell) {
                const int own_layer = mesh.domain->regionlist[mesh.CELLREG[cell]].layer;
                if (layer && own_layer != layer) continue;
                for (int side = 1; side <= 4; ++side) {
                    const auto [a, b, c] = mesh.face_vertices(cell, side);
                    const point3 p = (mesh.POS[a] + mesh.POS[b] + mesh.POS[c]) / 3;
                    // The roof of the part shown: flat at 0.5 for layer 1 alone, else the slope z
                    // = 1 + 3x/4.
                    const double roof = layer == 1 ? 0.5 : 1 + 0.75 * p.x;
                    // A face counts if its centre lies on x = 0, y = 0 or the roof, the three
                    // planes the eye sees; for a face inside or on a hidden side all three
                    // distances stay positive.
                    facing += std::min({p.x, p.y, roof - p.z}) < 1e-6;
                }
            }
            EXPECT_GT(facing, 0);
            // Each facing triangle is drawn as order^2 polygons: 1, 4 or 9.
            EXPECT_EQ(filled(job.ui.panel.window(1)), facing * order * order);
        }
    }
}

TEST(MeshPane, ForgetsTrapsAndMeshesThatAreGone) {
    plot_run job{house("")};
    const auto mesh = block_mesh(basis_id::tet10);
    debugmesh::set_run(&job.root());
    EXPECT_THROW(debugmesh::trap_cells(*mesh, {7}, false, "Look"), stopcode);
    EXPECT_THAT(job.ui.panel.texts(mesh_pane), Contains("7").Times(1));
    EXPECT_FALSE(debugmesh::trap_open());

    // The mesh is forgotten before the redraw, which then has nothing to draw and leaves the pane
    // without text.
    doplot::forget_status_mesh(job.root(), *job.root().mesh);
    job.ui.panel.setplot(mesh_pane, true);
    doplot::status_mesh0(job.root());
    EXPECT_TRUE(job.ui.panel.texts(mesh_pane).empty());
}

TEST(MeshPane, APictureForAPaneThatIsNotThereGoesNowhere) {
    plot_run job{plate("")};
    plotpanel without_panes;
    // `without_panes` never gets panes, so the frame has no window and the drawing calls must
    // accept that.
    plotpanel* const previous = set_current_panel(&without_panes);
    drawframe frame = doplot::status_frame(job.root());
    EXPECT_EQ(frame.window, nullptr);
    plot::show_domain(*job.root().domain, frame, true);
    grafcore::redraw(frame);
    // The earlier panel is put back before `without_panes` is destroyed, so that no pointer to a
    // dead object remains current.
    set_current_panel(previous);
}

}  // namespace
