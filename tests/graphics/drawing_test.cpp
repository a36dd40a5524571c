/*
 * Checks drawing by reading back the recorded commands instead of looking at pixels. Scaling sets
 * how a drawframe maps world points, the graphics routines then append packed commands to its
 * current list, and the tests decode these into points, colours and texts. Geometry is compared
 * through areas, distances and order on the pane, so scaling has to come before drawing or mapping
 * a point.
 */
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "baselib/runtime/errors.h"
#include "domain/kits/bounds.h"
#include "graphics/core3d.h"
#include "graphics/shading.h"

namespace {

using std::numbers::pi;
using testing::ElementsAre;

std::vector<drawcmd> commands(const drawlist& list, draw_op op) {
    std::vector<drawcmd> found;
    for (const drawcmd command : list)
        if (command.op == op) found.push_back(command);
    return found;
}

/// A frame whose world coordinates are pane units.
struct Drawing : testing::Test {
    Drawing() {
        style.colour_count = 64;
        grafcore::scaledrawing_xy(frame, 0, 0, 1, 1, false);
    }
    const drawlist& list() const { return *frame.list; }

    plotwindow window;
    plotframe style;
    // Takes the addresses of window and style, so it is declared after them: members are destroyed
    // in reverse order, and both outlive it.
    drawframe frame{&window, &style};
};

TEST(Drawlist, TextsArePackedLowByteFirstAndCutAt255) {
    // A text takes length / 4 + 1 words, so 4 bytes already need a second one, and 300 bytes are
    // cut to 255, which fill 64. The byte 0xe9 has its top bit set and would show a sign
    // extension.
    for (const auto& [length, words] : {std::pair{3, 1u}, {4, 2u}, {255, 64u}, {300, 64u}}) {
        drawlist list;
        list.text(std::string(length, '\xe9'));
        EXPECT_EQ((*list.begin()).data.size(), words);
        EXPECT_EQ((*list.begin()).text(), std::string(std::min(length, 255), '\xe9'));
    }
    drawlist list;
    list.text("");
    list.text("abc");
    list.textfont(2, 40, font_style::bold, 270);
    list.setcolor(8);
    // Each command here is a header with 1 in its high half and then one data word. In the font's
    // word, 0x02 is the font, 0x28 the size 40, and 0x10e the angle 270 in the low bits.
    EXPECT_THAT(list.words(), ElementsAre(0x0001001e, 0x00636261, 0x00010022, 0x0228410e,
                                          0x00010001, 0x01000008));
}

TEST(Drawlist, LongPolygonsAreSplit) {
    drawlist list;
    // 16384 points need 32768 words; the first piece ends after 16383 points, or 32766 words, and
    // the second holds the one point left.
    list.polycmd(std::vector<pane_point>(16384), draw_op::polyline);
    const auto pieces = commands(list, draw_op::polyline);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].data.size(), 32766u);
    EXPECT_EQ(pieces[1].data.size(), 2u);
}

TEST(Palette, HasItsNamedColoursSpectrumAndGreys) {
    const std::pair<int, rgb> known[] = {
        {4, {255, 165, 0}},  {13, {191, 191, 191}}, {15, {230, 0, 0}},  {46, {0, 207, 106}},
        {78, {230, 0, 230}}, {79, {233, 233, 233}}, {110, {33, 33, 33}}};
    for (const auto& [index, color] : known) EXPECT_EQ(palette::color(index), color) << index;
    EXPECT_EQ(palette::named_color("mediumBlue"), (rgb{0, 0, 205}));
    EXPECT_EQ(palette::named_color("no such colour"), rgb{});
}

TEST_F(Drawing, BandsSpreadOverTheColoursOfTheMode) {
    using enum colour_mode;
    // The spectrum has indices 15 to 78 and the greys 79 to 110. With more bands than colours the
    // bands start over: band 70 is the sixth of the second round, 15 + 5 = 20. A count of no bands
    // gives a middle colour, and a band past the last gives white.
    const struct {
        colour_mode mode;
        int colours;
        bool reverse;
        int band, bands, index;
    } cases[] = {{colour, 64, false, 1, 10, 17},   {colour, 64, false, 10, 10, 75},
                 {colour, 64, false, 70, 100, 20}, {colour, 64, false, 1, 0, 46},
                 {colour, 64, true, 1, 64, 78},    {colour, 64, false, 12, 10, palette::white},
                 {grey, 32, false, 32, 32, 110},   {black, 2, false, 1, 2, 86},
                 {black, 2, false, 2, 2, 102},     {colour, 0, false, 1, 5, palette::white}};
    for (const auto& c : cases) {
        style.mode = c.mode;
        style.colour_count = c.colours;
        style.reverse_colours = c.reverse;
        EXPECT_EQ(plotcore::tablecolor(frame, c.band, c.bands), c.index) << c.index;
    }
}

TEST_F(Drawing, EqualScalesGiveAUnitTheSameLengthOnBothAxes) {
    for (const int layer : {head_layer, plot_layer, side_layer}) {
        grafcore::select_layer(frame, layer);
        grafcore::scaledrawing_xy(frame, 2, 5, 3, 6, true);
        // The world box is one unit each way, so its far corner gives the length of a unit on both
        // axes. The factors 4 and 3 below make shares of a pane's width and height comparable.
        const pane_point corner = grafcore::point_map(frame, {3, 6});
        const pane_box area = window.area(layer);
        EXPECT_NEAR(4 * corner.x * (area.max.x - area.min.x),
                    3 * corner.y * (area.max.y - area.min.y), 1e-5);
        EXPECT_FLOAT_EQ(std::max(corner.x, corner.y), 1);
    }
}

TEST_F(Drawing, ArcsStayOnTheirEllipse) {
    grafcore::tracearc(frame, {2, 0}, 2, 1, 0, -2 * pi, 1);
    const auto chords = commands(list(), draw_op::line);
    ASSERT_EQ(chords.size(), 36u);
    EXPECT_LT(chords.front().point(1).y, 0);
    for (const drawcmd& chord : chords)
        EXPECT_NEAR(std::hypot(chord.point(1).x / 2, chord.point(1).y), 1, 0.005);
}

TEST_F(Drawing, BandsOfATriangleHaveTheirExactAreas) {
    // The value is `offset + x` on a triangle whose part beyond x = a has area (1 - a)^2 / 2.
    const auto beyond = [](double a) { return (1 - a) * (1 - a) / 2; };
    for (const double offset : {0.0, 300.0, -7.0}) {
        for (const bool no_floor : {false, true}) {
            grafcore::clear_frame(frame);
            dvector levels;
            for (const double level : {0.1, 0.3, 0.4, 0.9}) levels.push(offset + level);
            // Without no_floor the lowest band also covers what lies under 0.1: its area is 0.5 -
            // 0.245 = 0.255, against 0.405 - 0.245 = 0.16 with it. Values above 0.9 stay unpainted
            // in both cases.
            core3d::paint(frame, {0, 0}, {1, 0}, {0, 1}, offset, offset + 1, offset, levels,
                          no_floor);

            std::map<int, double> area;
            int color = 0;
            for (const drawcmd command : list()) {
                if (command.op == draw_op::color) color = command.color();
                if (command.op != draw_op::fill_polygon) continue;
                const std::size_t count = command.data.size() / 2;
                for (std::size_t k = 0; k < count; ++k) {
                    const pane_point p = command.point(k), q = command.point((k + 1) % count);
                    // Sums the shoelace formula, which is positive for counterclockwise corners; a
                    // piece wound the other way would be subtracted.
                    area[color] += (p.x * q.y - q.x * p.y) / 2;
                }
            }
            const auto band = [&](int k) { return area[plotcore::tablecolor(frame, k, 3)]; };
            EXPECT_NEAR(band(1), beyond(no_floor ? 0.1 : 0) - beyond(0.3), 1e-3);
            EXPECT_NEAR(band(2), beyond(0.3) - beyond(0.4), 1e-3);
            EXPECT_NEAR(band(3), beyond(0.4) - beyond(0.9), 1e-3);
            // The lookups above have added a missing band to the map, so a size of 3 means that no
            // other colour was painted.
            EXPECT_EQ(area.size(), 3u);
        }
    }
}

TEST_F(Drawing, TheDefaultViewLooksDownOnTheNearTopCorner) {
    boundsrec bounds;
    bounds.box = {{0, 0, 0}, {2, 3, 100}};
    view3d view;
    core3d::plotmap3(frame, bounds, view, log_axis::none, false, false);
    grafcore::scaledrawing(frame, frame.frame_box, false);
    const auto seen = [&](point3 p) { return grafcore::project(frame, p); };
    EXPECT_GT(seen({1, 1.5, 100}).y, seen({1, 1.5, 0}).y);
    EXPECT_GT(seen({2, 0, 0}).x, seen({0, 0, 0}).x);
    EXPECT_GT(seen({0, 3, 0}).y, seen({0, 0, 0}).y);

    core3d::backing_box(frame, {{0, 0}, {2, 3}}, 0, 100, "x", "y", "z");
    const pane_point hidden = grafcore::threed_map(frame, frame.corners[4]);
    const auto edges = commands(list(), draw_op::line);
    EXPECT_EQ(edges.size(), 9u);
    for (const drawcmd& edge : edges)
        for (const pane_point end : {edge.point(0), edge.point(1)})
            EXPECT_GT(std::hypot(end.x - hidden.x, end.y - hidden.y), 0.01);
    std::vector<std::string> texts;
    for (const drawcmd& text : commands(list(), draw_op::text)) texts.push_back(text.text());
    ASSERT_EQ(texts.size(), 9u);
    // The texts come in threes, an axis name and then the values at its two ends; the y axis is
    // read from 3 down to 0.
    EXPECT_THAT((std::vector{std::stod(texts[1]), std::stod(texts[2]), std::stod(texts[4]),
                             std::stod(texts[5]), std::stod(texts[7]), std::stod(texts[8])}),
                ElementsAre(0, 2, 3, 0, 0, 100));
}

TEST_F(Drawing, BoxLabelsWriteRoundOffAsZero) {
    boundsrec bounds;
    bounds.box = {{0, 0, 0}, {2, 3, 1}};
    view3d view;
    core3d::plotmap3(frame, bounds, view, log_axis::none, false, false);
    grafcore::scaledrawing(frame, frame.frame_box, false);
    // A box side that is zero up to the cell maps' round-off, and one that is truly small.
    core3d::backing_box(frame, {{-1.2e-12, 1.5e-12}, {2, 3}}, -3e-20, 1e-6, "x", "y", "z");
    std::vector<std::string> texts;
    for (const drawcmd& text : commands(list(), draw_op::text)) texts.push_back(text.text());
    ASSERT_EQ(texts.size(), 9u);
    EXPECT_THAT((std::vector{texts[1], texts[2], texts[4], texts[5], texts[7], texts[8]}),
                ElementsAre(" 0", " 2", " 3", " 0", " 0", " 1e-6"));
}

TEST_F(Drawing, ViewpointsBecomeAnglesAndBadBoxesAreReported) {
    boundsrec bounds;
    bounds.box = {{-0.5, -0.5, 1}, {0.5, 0.5, 100}};
    view3d view{.viewpoint = {30, 40, 0.5}, .set = false};
    // A box reaching below zero in x cannot have a logarithmic x axis, so that request is dropped;
    // z is positive, and its bounds are replaced by their logarithms.
    core3d::plotmap3(frame, bounds, view, log_axis::x | log_axis::z, false, false);
    EXPECT_DOUBLE_EQ(view.polar, pi / 2 - 0.5);
    EXPECT_DOUBLE_EQ(view.azimuth, std::atan2(40, 30));
    // hypot(30, 40) = 50, measured in diagonals of the box's base of 1 by 1.
    EXPECT_DOUBLE_EQ(view.distance, 50 / std::sqrt(2));
    EXPECT_FALSE(frame.log_x);
    EXPECT_DOUBLE_EQ(bounds.box.max.z, std::log(100));

    bounds.box = {{1, 1, 1}, {1, 1, 1}};
    EXPECT_THAT([&] { core3d::plotmap3(frame, bounds, view, log_axis::none, false, false); },
                testing::ThrowsMessage<rt_exception>(testing::HasSubstr("BAD X-Coordinate")));
}

}  // namespace
