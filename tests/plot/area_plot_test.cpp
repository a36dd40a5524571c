// Contour, surface, vector and grid plots, on the plane and on sections of solids.
#include <cmath>
#include <numbers>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "plot/contours.h"
#include "plot/plotdata.h"
#include "plot_run.h"

namespace {

using std::numbers::pi;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;

// A plot command with the integral it must report. The tolerance is absolute, so it has to suit
// the size of the expected value.
struct integral_case {
    const char* plot;
    double expected;
    double tolerance;
};

/// Runs all cases in one script for each order of basis.
template <class Script>
void expect_integrals(Script script, const std::vector<integral_case>& cases) {
    std::string plots;
    // One command to a line, in the order of the cases, so that the plot number is the position of
    // the case.
    for (const integral_case& c : cases) plots += c.plot + std::string{"\n"};
    for (const char* order : {"order = 1", "order = 2", "order = 3"}) {
        const plot_run job{script(plots, order)};
        // Plots are numbered from 1, hence the increment before use.
        for (int k = 0; const integral_case& c : cases) {
            EXPECT_NEAR(job.integral(++k), c.expected, c.tolerance) << c.plot << ", " << order;
        }
    }
}

TEST(AreaPlot, IntegratesOverThePartOfThePlaneThatItShows) {
    // The values fit a 2 by 1 plate with a hole of radius 1/4, where k is 1 on the left half and 3
    // on the right. The zoom box gives its corner, then its size: 0.8 to 1.3 by 0.2 to 0.6 holds
    // 0.2 * 0.4 + 3 * 0.3 * 0.4 = 0.44. The tiny box has the area 1e-8, which 1e8 brings back to
    // 1.
    expect_integrals(plate, {{"contour(1)", 2 - pi / 16, 0.01},
                             {"surface(k)", 4 - pi / 16, 0.01},
                             {"contour(k*u) on 'right'", 7.5, 1e-4},
                             {"contour(k) zoom(0.8, 0.2, 0.5, 0.4)", 0.44, 0.003},
                             {"contour(1e8) zoom(1.5, 0.5, 1e-4, 1e-4)", 1, 0.01}});
}

TEST(AreaPlot, IntegratesOverSectionsAndSurfacesOfASolid) {
    // The values fit u = x + 2y + 3z under a roof z = 1 + 0.75x, with k = 1 below z = 0.5 and 3
    // above. The roof is 1.25 times as large as its base, and zoomed to x from 0.2 to 0.6 and y
    // from 0.3 to 0.8 it has the area 0.25 at mean height 1.3, thus 0.325. On x + y + 2z = 1 the
    // triangle has the area sqrt(6)/4 and u is 1.5 at its centroid.
    expect_integrals(house, {{"contour(1) on z = 0.3", 1, 1e-4},
                             {"contour(1) on z = 0.5", 1, 1e-4},
                             {"contour(u) on x = 0", 2.5, 1e-3},
                             {"contour(k) on y = 0.4", 0.5 + 3 * 0.875, 1e-3},
                             {"contour(1) on y = 0.4 on layer 2", 0.875, 1e-3},
                             {"contour(u) on x + y + 2*z = 1", std::sqrt(6.0) / 4 * 1.5, 2e-3},
                             {"contour(1) on surface 3", 1.25, 1e-6},
                             {"contour(z) on surface 3 zoom(0.2, 0.3, 0.4, 0.5)", 0.325, 0.003},
                             {"contour(1e4) on z = 0.3 zoom(0.5, 0.5, 0.01, 0.01)", 1, 0.02},
                             {"contour(normal(grad(u))) on surface 3", 2.25, 1e-3},
                             {"contour(k) on surface 2", 3, 1e-6},
                             {"contour(k) on surface 2 on layer 1", 1, 1e-6}});
}

TEST(AreaPlot, IntegratesOverTheFigureOfRevolutionInACylinder) {
    const plot_run job{R"(coordinates ycylinder
        boundaries region 1 start(0,0) line to (2,0) to (2,1) to (0,1) to close
        plots contour(1)  contour(r/r) area_integrate  elevation(1) from (2,0) to (2,1) end)"};
    // The radius runs to 2 and the height is 1, so the volume is pi * 4 * 1.
    EXPECT_NEAR(job.integral(1), 4 * pi, 1e-4);
    // With area_integrate the factor 2 pi r is left out, and the plain 2 by 1 section remains.
    EXPECT_NEAR(job.integral(2), 2, 1e-5);
    // The line at r = 2 sweeps a cylinder wall of 2 pi * 2 * 1.
    EXPECT_NEAR(job.integral(3), 4 * pi, 1e-9);
    EXPECT_THAT(job.texts(1), Contains(HasSubstr("Vol_Integral= ")));
    EXPECT_THAT(job.texts(2), Contains(HasSubstr("Area_Integral= ")));
    EXPECT_THAT(job.texts(3), Contains(HasSubstr("Surf_Integral= ")));
}

TEST(Contours, FollowTheirLevelAcrossMaterialsAndStopAtJumps) {
    const plot_run job{plate("contour((x - 1.1)^2 + (y - 0.5)^2)  contour(k*y)")};
    // Traces the lines anew from the recorded request, so the points can be measured in the
    // coordinates of the problem and not in those of the drawing.
    const auto lines_of = [&](int number, double level) {
        const plotrec& request = job.request(number);
        plotrange range;
        return plot::trace_contours(
            job.mesh(number), plot::build_contour_data(request.base(), request.formulas[1], range),
            level);
    };
    // The level is the squared radius: 0.09 gives a circle of radius 0.3 about (1.1, 0.5). It
    // crosses the material border at x = 1 and must still come out as one closed line.
    const auto circle = lines_of(1, 0.09);
    // Fatal, because the next lines index the first contour.
    ASSERT_EQ(circle.size(), 1);
    EXPECT_LT(distance(circle[0].front(), circle[0].back()), 1e-3);
    for (const point2& p : circle[0]) EXPECT_NEAR(distance(p, {1.1, 0.5}), 0.3, 2e-3);

    // Since k jumps at x = 1, the level 0.9 lies at y = 0.9 where k is 1 and at y = 0.3 where it
    // is 3. The two lines must end at the border, each with length 1, and not be joined along it.
    const auto steps = lines_of(2, 0.9);
    ASSERT_EQ(steps.size(), 2);
    for (const dpointvector& line : steps) {
        EXPECT_NEAR(distance(line.front(), line.back()), 1, 1e-6);
    }
}

TEST(AreaPlot, RequestsForOnePlaceShareTheirMesh) {
    const plot_run job{plate(R"(
        contour(u) zoom(0,0,1,1)  contour(k) zoom(0,0,1,1)  contour(u) zoom(0,0,1,0.5)
        contour(u) zoom(0,0,1,1) points = 20  vector(grad(u)) zoom(0,0,1,1) points = 51)")};
    std::vector<int> records;
    for (int k = 1; k <= 5; ++k) records.push_back(job.request(k).base_number);
    // The formula does not matter: the first two requests differ in nothing else and share record
    // 1. Another box or another number of points takes a new record.
    EXPECT_THAT(records, testing::ElementsAre(1, 1, 2, 3, 4));
}

TEST(AreaPlot, DegenerateDataGiveFinitePictures) {
    // Each entry lacks something that scaling relies on: a spread of values, a positive value for
    // the logarithm, a level, a point. At x = 2, exp(340*x) is about 1e295, so even its square
    // would overflow.
    const char* plots[] = {"contour(0)",
                           "contour(5) painted",
                           "surface(0)",
                           "surface(5) mesh",
                           "surface(u - 1) log",
                           "vector(0, 0)",
                           "vector(1, 0) points = 1",
                           "contour(u) contours = 0",
                           "contour(u) painted levels = 1",
                           "contour(-u) log",
                           "contour(u) points = 0",
                           "contour(u) painted fixed range(1, 1)",
                           "contour(exp(340*x)) painted",
                           "elevation(0) from (0,0) to (2,0) points = 0"};
    std::string all;
    for (const char* plot : plots) all += plot + std::string{"\n"};
    const plot_run job{plate(all)};
    for (int k = 0; const char* plot : plots) {
        const plotwindow& window = job.ui.panel.window(job.request(++k).panes[1]);
        // A picture with no commands would pass the search for bad numbers, so it is ruled out
        // first.
        EXPECT_FALSE(window.lists[plot_layer].empty()) << plot;
        int faults = 0;
        for (const drawlist& list : window.lists) {
            for (const drawcmd command : list) {
                // Relies on the order of draw_op: the operations from move to fill_polygon are
                // those whose data are read as reals here, the rest are passed over.
                if (command.op < draw_op::move || command.op > draw_op::fill_polygon) continue;
                for (std::size_t i = 0; i < command.data.size(); ++i)
                    faults += !std::isfinite(command.real(i));
            }
        }
        EXPECT_EQ(faults, 0) << plot;
    }
}

TEST(AreaPlot, AFieldConstantUpToRoundOffShowsNoLevels) {
    // The first two vary in their last bits only; the last two truly, if little.
    const plot_run job{
        plate(R"(contour(5 + 1e-13*sin(20*x*y))  contour(5 + 1e-13*sin(20*x*y)) painted
        contour(5 + 1e-6*sin(20*x*y))  contour(5 + 1e-6*sin(20*x*y)) painted)")};
    // Replays the commands of a plot. A colour holds for the commands that follow it, so the
    // current one is remembered and entered for each filled polygon; -1 stands for none set yet.
    const auto drawn = [&](int number) {
        const drawlist& list = job.ui.panel.window(job.request(number).panes[1]).lists[plot_layer];
        int lines = 0, colour = -1;
        std::set<int> band_colours;
        for (const drawcmd command : list) {
            if (command.op == draw_op::color) colour = command.color();
            if (command.op == draw_op::polyline) ++lines;
            if (command.op == draw_op::fill_polygon) band_colours.insert(colour);
        }
        return std::pair{lines, band_colours.size()};
    };
    // Near 5, neighbouring doubles are about 9e-16 apart, so a ripple of 1e-13 is some hundred
    // steps and counts as round-off. The ripple of 1e-6 must still be drawn.
    EXPECT_EQ(drawn(1).first, 0);
    EXPECT_EQ(drawn(2).second, 1);
    EXPECT_GT(drawn(3).first, 0);
    EXPECT_GT(drawn(4).second, 1);
}

TEST(AreaPlot, ListedLevelsSpanTheValueAxis) {
    // u = x + 2y lies between 0 and 4; the box of the surface is that of the levels.
    const plot_run job{plate("surface(u) levels = -1, 5, 10  contour(u) painted levels = 1, 2")};
    // The listed levels -1 and 10 set the ends, although u itself stays between 0 and 4.
    EXPECT_EQ(job.request(1).range.low, -1);
    EXPECT_EQ(job.request(1).range.high, 10);
    EXPECT_THAT(job.texts(1), testing::IsSupersetOf({"-1", " 10"}));
    // range.high follows the highest level, here 2, while range.maximum keeps the largest value
    // found in the data, here 4.
    EXPECT_EQ(job.request(2).range.high, 2);
    EXPECT_NEAR(job.request(2).range.maximum, 4, 1e-3);
}

TEST(AreaPlot, SaysWhenThereIsNothingToShow) {
    // The first two places lie wholly outside the solid, and the third plot is of a kind that
    // sections do not offer. The fourth is a valid section, which shows that the message is not
    // given to all.
    const plot_run job{house(R"(contour(u) on z = 9 png  elevation(u) from (5,5,5) to (6,6,6)
                                streamline(x, y) on z = 0.2  contour(u) on x + z = 1)")};
    EXPECT_THAT(job.texts(1), Contains("EMPTY PLOT DOMAIN"));
    EXPECT_THAT(job.texts(2), Contains("EMPTY PLOT DOMAIN"));
    EXPECT_THAT(job.texts(3), Contains("UNIMPLEMENTED PLOT FORM"));
    EXPECT_THAT(job.texts(4), Not(Contains("EMPTY PLOT DOMAIN")));
    // The axis is labelled by a unit vector in the plane: (-1, 0, 1) / sqrt(2), at right angles to
    // the normal (1, 0, 1).
    EXPECT_THAT(job.texts(4), Contains("-0.70710678*X+0.70710678*Z"));
    // The first plot asks for a png, but an empty plot must not write one.
    EXPECT_TRUE(job.ui.panel.bitmaps.empty());
}

TEST(AreaPlot, ImpossiblePlacesAreScriptErrors) {
    // Unlike the empty plots above, these must end the run with an error. The plate spans 0 to 2
    // in x and 0 to 1 in y, so the first box starts beyond it and the second, from -2 to -1, ends
    // below it.
    const std::pair<std::string, const char*> cases[] = {
        {plate("contour(u) zoom(3,0,1,1)"), "Empty ZOOM Box(X)"},
        {plate("contour(u) zoom(0,-2,1,1)"), "Empty ZOOM Box(Y)"},
        {plate("elevation(u) from (1,1) to (1,1)"), "ZERO Length Plot Axis"},
        {plate("elevation(u) on 'hole' on 'right'"), "No Edges on Requested Elevation"},
        {"coordinates cartesian1 boundaries region 1 start(0) line to (1) plots contour(x) end",
         "This Plot Form is not supported in 1D"}};
    for (const auto& [script, message] : cases) {
        EXPECT_THAT(script_run{script}.failure(), HasSubstr(message));
    }
}

}  // namespace
