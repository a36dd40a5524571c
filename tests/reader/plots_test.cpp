#include <gmock/gmock.h>

#include <array>
#include <numbers>
#include <utility>

#include "plot/plot_state.h"
#include "reader/parsed_script.h"

namespace {

using testing::DoubleEq;
using testing::ElementsAre;

class PlotRequests : public script_test {
protected:
    plot_state& plots() const { return *run->plots; }
    plotrec& request(int number = 1) const { return plots().plot_requests[number]; }
};

TEST_F(PlotRequests, AreCaptionedWithTheirSourceText) {
    read(one_equation + "DEFINITIONS a = ARRAY(1)" + unit_square +
         "PLOTS CONTOUR( {note} -u*a(1), x) ZOOM(0,0, 1,1) ON REGION 1 "
         "ELEVATION(SUM(i,1,2,u), VAL(u,0,0)) FROM (0,0) TO (1,1) AS 'cut' VECTOR(x, y) "
         "SUMMARY REPORT (u)+(x) REPORT((u)) REPORT 1 AS 'one ' REPORT('(speed)')");
    EXPECT_THAT(request(1).captions, ElementsAre("-u*a(1)", "ZOOM(0,0, 1,1)", "ON REGION 1"));
    EXPECT_THAT(request(2).captions, ElementsAre("cut", "FROM (0,0)", "TO (1,1)"));
    EXPECT_THAT(request(2).names, ElementsAre("SUM(i,1,2,u)", "VAL(u,0,0)"));
    EXPECT_THAT(request(3).captions, ElementsAre("x, y"));
    EXPECT_THAT(request(4).report_labels, ElementsAre("(u)+(x)", "(u)", "one", "speed"));
    EXPECT_FALSE(request(4).reports[4]);
}

TEST_F(PlotRequests, AreListedBySectionAndBoundToTheirTimes) {
    read(one_equation + unit_square +
         "TIME 0 TO 1 MONITORS FOR CYCLE = 5 GRID(x,y) "
         "PLOTS FOR t = 0 BY 0.3 TO 0.92, 2 3 CONTOUR(u) VTK(u) CONTOUR(x) "
         "HISTORIES HISTORY(u, x) AT (0,0), (1,1) (0,1) VERSUS 2*t");
    EXPECT_THAT(plots().monitor_list, ElementsAre(1));
    EXPECT_THAT(plots().plot_list, ElementsAre(2, 4, 5));
    EXPECT_THAT(plots().history_list, ElementsAre(5));
    EXPECT_EQ(plots().plot_times[1].cycle_interval, 5);
    const timerec& listed = plots().plot_times[2];
    EXPECT_THAT(listed.times, ElementsAre(0, 0.3, DoubleEq(0.6), 0.92, 2, 3));
    EXPECT_THAT(listed.exports, ElementsAre(3));
    EXPECT_EQ(run->time.last_plot_time, 3);
    EXPECT_EQ(request(2).base_number, request(4).base_number);
    EXPECT_EQ(request(5).history_points.size(), 3);
    EXPECT_EQ(request(5).versus_text, "2*t");

    read(one_equation + unit_square + "TIME 0 TO 1 PLOTS FOR t = 1 BY 0.01 TO 90 CONTOUR(u)");
    const dvector& series = plots().plot_times[1].times;
    ASSERT_EQ(series.size(), 8901);
    for (int k = 0; k < series.size(); ++k) EXPECT_EQ(series[k + 1], 1 + k * 0.01) << k;
}

TEST_F(PlotRequests, TakeTheirModifiers) {
    const std::pair<const char*, bool (*)(plotrec&)> cases[] = {
        {"CONTOUR(x) log(3)",
         [](plotrec& p) { return p.log_axes == log_axis::z && p.log_limit == 3; }},
        {"ELEVATION(x) log", [](plotrec& p) { return p.log_axes == log_axis::y; }},
        {"CONTOUR(x) png(800, 3) FILE 'f'",
         [](plotrec& p) {
             return p.graphic(graphic_format::png).pen_width == 3 && p.file_name == "f";
         }},
        {"CONTOUR(x) PRINTONLY(7)",
         [](plotrec& p) {
             return p.print && p.print_only && p.print_sizes == std::array{7, 7, 0};
         }},
        {"CONTOUR(x) LEVELS = 1, 2, 4",
         [](plotrec& p) {
             return p.levels == dvector{1, 2, 4};
         }},
        {"TABLE(x) POINTS = (3, 4)",
         [](plotrec& p) {
             return p.base().points == std::array{3, 4, 0};
         }},
        {"CONTOUR(x) FIXED RANGE = (1, 2)",
         [](plotrec& p) {
             return p.fixed_range && p.range_min->value == 1 && p.range_max->value == 2;
         }},
        {"CONTOUR(x) ZOOM(1, 2, 3, 4)",
         [](plotrec& p) { return p.base().zoomtree[3]->value == 3 && !p.base().zoomtree[2]; }},
        {"CONTOUR(x) FRAME(1, 2, 3, 4)",
         [](plotrec& p) {
             return p.base().framebox.max.xy() == point2{4, 6};
         }},
        {"SURFACE(x) VIEWANGLE(90, 180, 5)",
         [](plotrec& p) { return p.view.azimuth == std::numbers::pi && p.view.distance == 5; }},
        {"SELECT VIEWPOINT(1, 2, 0) PLOTS SURFACE(x)",
         [](plotrec& p) { return !p.view.set && p.view.viewpoint.y == 2; }},
    };
    for (const auto& [text, holds] : cases) {
        read(unit_square + "PLOTS " + text);
        EXPECT_TRUE(holds(request())) << text;
    }
}

TEST_F(PlotRequests, ArePlacedInASolid) {
    read(two_layers + "DEFINITIONS h = 2" + unit_square +
         "PLOTS CONTOUR(x) ON 3*x + 4*z = 5*h ON 'b' CONTOUR(x) ON SURFACE 'high'");
    const plotbase& cut = request(1).base();
    EXPECT_NEAR(cut.cutnormal.distance({2, 9, 1}), 0, 1e-15);
    EXPECT_EQ(cut.layer, 2);
    EXPECT_EQ(request(2).base().surface, 3);
}

TEST_F(PlotRequests, TheEigenvalueSummaryLeavesOtherRequestsAlone) {
    read("SELECT modes = 2" + unit_square + "PLOTS CONTOUR(x) SUMMARY ON REGION 1 REPORT lambda");
    EXPECT_THAT(plots().plot_list, ElementsAre(1));
    EXPECT_EQ(request().base().region, 0);
    EXPECT_THAT(plots().eigen_summary->report_labels, ElementsAre("lambda"));
}

}  // namespace
