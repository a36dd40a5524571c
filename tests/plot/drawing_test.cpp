// Axes, legends and tagged curves, judged by the commands that they record.
#include <gmock/gmock.h>

#include <cmath>
#include <string>
#include <vector>

#include "baselib/runtime/errors.h"
#include "graphics/grafcore.h"
#include "plot/axes.h"
#include "plot/curves.h"
#include "plot/legend.h"
#include "support/recording_ui.h"

namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::IsSupersetOf;

// Gives each test an empty window to draw into. What was drawn is read back from the command list
// of the frame's current layer, so selecting another layer also changes what the helpers see.
class Drawing : public testing::Test {
protected:
    // The frame keeps the addresses of window and style, so it is set up in the body, when both
    // members exist, and must not outlive the fixture.
    Drawing() { frame = drawframe{&window, &style}; }

    struct text_at {
        std::string text;
        pane_point at;
    };

    // A text command carries no position of its own; it stands where the last move before it went.
    // The commands are therefore replayed in order.
    std::vector<text_at> placed_texts() const {
        std::vector<text_at> found;
        pane_point at;
        for (const drawcmd command : *frame.list) {
            if (command.op == draw_op::move) at = command.point(0);
            if (command.op == draw_op::text) found.push_back({command.text(), at});
        }
        return found;
    }

    std::vector<std::string> texts() const {
        std::vector<std::string> found;
        for (const auto& [text, at] : placed_texts()) found.push_back(text);
        return found;
    }

    /// The number of points of each command of one kind.
    std::vector<std::size_t> sizes_of(draw_op op) const {
        std::vector<std::size_t> sizes;
        // The data are a flat run of coordinates, two to a point.
        for (const drawcmd command : *frame.list) {
            if (command.op == op) sizes.push_back(command.data.size() / 2);
        }
        return sizes;
    }

    recording_ui ui;
    plotwindow window;
    plotframe style;
    drawframe frame;
};

TEST_F(Drawing, AxesLabelLargeNumbersByMantissaAndLogarithmsByDecade) {
    plotcore::plotmap(frame, {{1000, 1}, {2000, 1000}}, log_axis::y, false);
    plotcore::draw_axes(frame, "across", "up");
    EXPECT_THAT(texts(), IsSupersetOf({"across", "up", "e3", "1.1", "1.9", "1e0  ", "1e3  "}));
    // Once for the end of the x axis, where 2000 is written as 2 beside the common e3, and once in
    // each of the three decades of the y axis from 1 to 1000.
    EXPECT_THAT(texts(), Contains("2").Times(1 + 3));
}

TEST_F(Drawing, LogarithmicAxisThatReachesZeroStaysLinear) {
    plotcore::plotmap(frame, {{1, 0}, {10, 1}}, log_axis::x | log_axis::y, false);
    // The y range starts at 0, which has no logarithm, so that axis alone loses its flag while x
    // keeps it.
    EXPECT_EQ(frame.log_mask(), log_axis::x);
    EXPECT_THAT(ui.messages, ElementsAre("Negative Y reverts to linear scale"));
}

TEST_F(Drawing, LevelTableTakesOutACommonScale) {
    plotcore::level_table(frame, {{"u"}, {4000, 5000}, false, true, 3210, 5432.1});
    // The table runs from the maximum down to the minimum. A common factor of 1000 is taken out,
    // so 5432.1 is shown as 5.432 and the factor stands once at the end.
    EXPECT_THAT(texts(), ElementsAre("u", "max", " 5.432", "b :", " 5.000", "a :", " 4.000", "min",
                                     " 3.210", "Scale = E3"));
}

TEST_F(Drawing, LegendsOfAnyLengthStayInsideTheirPane) {
    grafcore::select_layer(frame, side_layer);
    for (const auto table : {plotcore::level_table, plotcore::band_table}) {
        plotcore::legend_contents contents{{"u", "ON REGION 1"}, {}, false, true, 0, 1};
        for (int count = 1; count <= 64; ++count) {
            // The levels pile up in contents, so each round draws a legend one entry longer. Their
            // small size also calls for a common scale.
            contents.levels.push(count * 1e-5);
            // Otherwise the texts of shorter legends would stay in the list and be judged again.
            window.clear();
            table(frame, contents);
            for (const auto& [text, at] : placed_texts()) {
                // Positions are fractions of the pane, so 0 and 1 are its edges.
                EXPECT_TRUE(at.x >= 0 && at.x <= 1 && at.y >= 0 && at.y <= 1)
                    << count << " levels: " << text << " at " << at.x << ", " << at.y;
            }
        }
    }
}

TEST_F(Drawing, CurvesBreakAtFlagsAndAtValuesThatAreNotFinite) {
    using enum point_flag;
    plotcore::plotmap(frame, {{0, 0}, {8, 1}}, log_axis::none, false);
    dpointvector placed;
    // The flags end the first curve after 3 points. The second starts at x = 4 and loses its third
    // point to NAN, which leaves a piece of 2 before the gap and one of 2 after it.
    plotcore::draw_tagged(frame, {1, 2, 3, 4, 5, 6, 7, 8}, {0, 1, 0, 1, 0, NAN, 0, 1}, placed, "a",
                          {first, inner, last, first, inner, inner, inner, last});
    EXPECT_THAT(sizes_of(draw_op::polyline), ElementsAre(3, 2, 2));
    EXPECT_TRUE(placed.empty());
    // Coordinates of unequal number, or flags that do not match the points, are refused with an
    // exception.
    EXPECT_THROW(plotcore::draw_tagged(frame, {1, 2, 3}, {0, 1}, placed, "a"), rt_exception);
    EXPECT_THROW(plotcore::draw_tagged(frame, {1, 2}, {0, 1}, placed, "a", {first}), rt_exception);
}

TEST_F(Drawing, TagsOfCoincidingCurvesKeepApart) {
    plotcore::plotmap(frame, {{0, 0}, {1, 1}}, log_axis::none, false);
    dpointvector line, placed;
    for (int k = 0; k <= 20; ++k) line.push({k / 20.0, 0.5});
    // All calls share placed: each adds the places of its tags and has to avoid those already
    // there. A new vector for each curve would let the tags coincide.
    for (int curve = 0; curve < 6; ++curve) plotcore::draw_tagged(frame, line, placed, "a");
    // Not all six curves need to find room for a tag, but with fewer than three the comparison of
    // pairs would prove little.
    ASSERT_GE(placed.size(), 3);
    for (int i = 1; i < placed.size(); ++i) {
        for (int j = i + 1; j <= placed.size(); ++j) {
            // One text width is the least gap at which neighbouring tags stay readable on a level
            // line.
            EXPECT_GT(distance(placed[i], placed[j]), frame.text_size.x);
        }
    }
}

}  // namespace
