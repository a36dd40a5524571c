/*
 * Compares the PostScript operators that a drawing becomes with the expected text, and checks how
 * the file writer behaves on failure, on a halt and on large pictures. For the comparison a
 * drawing goes into the head layer of a fresh window, and the body is cut out of the whole
 * document with its line ends made visible.
 */
#include "graphics/postscript.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "baselib/runtime/errors.h"
#include "graphics/dialog.h"
#include "graphics/palette.h"
#include "graphics/plotwindow.h"
#include "support/files.h"
#include "support/recording_ui.h"

namespace {

/// The operators that a drawing over the whole page becomes, with "|" for the line ends.
std::string written(const std::function<void(drawlist&)>& draw) {
    plotwindow window;
    draw(window.plotlayer(head_layer));
    const std::string text = postscript::document(window, 1, "title");
    const std::string opening = "scale\ngsave\n";
    const std::size_t first = text.find(opening) + opening.size();
    std::string body = text.substr(first, text.rfind("grestore\nshowpage\n% END\n") - first);
    std::ranges::replace(body, '\n', '|');
    return body;
}

TEST(PostScript, AColourChangeStrokesThePathSoFarAndGoesOn) {
    // The page is 7200 by 5400 units, so {0.5, 0.5} is written as 3600 2700. A stroke uses the
    // colour in force and ends the path, so the old part is stroked before the change and the new
    // one has to move back to 7200 5400.
    EXPECT_EQ(written([](drawlist& list) {
                  list.moveto({0.5, 0.5});
                  list.lineto({1, 1});
                  list.setcolor(palette::red);
                  list.lineto({1, 0});
              }),
              "3600 2700 M|7200 5400 L|stroke|7200 5400 M|1.00 0.00 0.00 C|7 setlinewidth|"
              "7200 0 L|stroke|");
}

TEST(PostScript, LinesAndTextsAlwaysHaveACurrentPointAndAFont) {
    EXPECT_EQ(written([](drawlist& list) {
                  list.textfont(font_family::courier, 54, 0, 90);
                  // fullclip is written as grestore gsave, which loses the font set before it, so
                  // the font is written again ahead of the text.
                  list.fullclip();
                  list.drawline({0, 0}, {0.5, 0.5});
                  list.textcenter(0.5, 1);
                  list.text("f(x)\\");
                  list.drawline({0, 0}, {0.5, 0});
                  // The drawline before has ended its path, so this needs a move to that line's
                  // end, 3600 0, first.
                  list.lineto({0.5, 1});
              }),
              "/Times-Roman 100 F|grestore gsave|0 0 M 3600 2700 LS|/Times-Roman 100 F|"
              "0.00 0.00 0.00 C|3600 2700 M|80 0.50 (f\\(x\\)\\\\) 90 S|0 0 M 3600 0 LS|"
              "3600 0 M|3600 5400 L|stroke|");
}

TEST(PostScript, ClipsLinesAsLinesAndAreasAsAreas) {
    // The path leaves the pane at the right and comes back through the top. As a line it falls
    // into two visible pieces; as an area it gains the pane's corner, 7200 5400.
    const std::vector<pane_point> around_corner{
        {0.5, 0.5}, {2, 0.5}, {2, 2}, {0.5, 2}, {0.5, 0.75}};
    EXPECT_EQ(written([&](drawlist& list) { list.polycmd(around_corner, draw_op::polyline); }),
              "3600 2700 M|7200 2700 LS|3600 5400 M|3600 4050 LS|");
    EXPECT_EQ(written([&](drawlist& list) { list.polycmd(around_corner, draw_op::fill_polygon); }),
              "3600 2700 N|7200 2700 L|7200 5400 L|3600 5400 L|3600 4050 L|CF|");
}

TEST(PostScript, LeavesOutWhatHasNoPlaceOrSize) {
    EXPECT_EQ(written([](drawlist& list) {
                  list.textfont(0, 0, 0, 0);
                  list.moveto({1.5, 0.5});
                  list.text("outside");
                  list.drawline({0, 0}, {NAN, 1});
                  // One corner at infinity drops the whole polygon.
                  list.polycmd(std::vector<pane_point>{{0, 0}, {1, 0}, {INFINITY, 1}},
                               draw_op::fill_polygon);
              }),
              "");
}

TEST(PostScript, RefusesCommandsThatItCannotWrite) {
    for (const draw_op op : {draw_op::ellipse, draw_op::line_device, draw_op::flood})
        EXPECT_THROW(written([&](drawlist& list) { list.boxcmd(whole_pane, op); }), rt_exception);
}

// Writing the picture of a large mesh takes a while: the user sees the wait cursor until the
// writer is done, however it ends.
TEST(PostScript, TheWaitCursorShowsWhileAFileIsWritten) {
    const scratch_folder folder;
    recording_ui ui;
    plotwindow window;
    window.plotlayer(head_layer).boxcmd(whole_pane, draw_op::rect);
    EXPECT_TRUE(postscript::write_file(window, 1, "picture.eps"));
    EXPECT_THAT(read_file("picture.eps"), testing::StartsWith("%!PS-Adobe-3.0 EPSF-3.0\n"));
    EXPECT_FALSE(postscript::write_file(window, 1, "missing/picture.eps"));
    // The ellipse makes the writer throw with the cursor already busy; the states still come in
    // pairs of true and false, one pair for each of the three calls.
    window.plotlayer(head_layer).boxcmd(whole_pane, draw_op::ellipse);
    EXPECT_THROW(postscript::write_file(window, 1, "refused.eps"), rt_exception);
    EXPECT_THAT(ui.busy_states, testing::ElementsAre(true, false, true, false, true, false));
}

// A huge picture is written between events, and a halt among them leaves no file behind.
TEST(PostScript, ALargePictureLetsTheWindowInWhileItIsWritten) {
    const scratch_folder folder;
    recording_ui ui;
    plotwindow window;
    constexpr int lines = 20 * dialog::items_between_pumps;
    for (int k = 0; k < lines; ++k)
        window.plotlayer(head_layer).drawline({0, 1.0f * k / lines}, {1, 0.5f});
    int pumps = 0;
    ui.on_pump = [&] { ++pumps; };
    EXPECT_TRUE(postscript::write_file(window, 1, "picture.eps"));
    // Twenty stretches of items have 19 places between them.
    EXPECT_GE(pumps, 19);
    // The throwing pump plays the part of a user's halt. The file has a name of its own, so the
    // picture written above cannot be taken for it.
    ui.on_pump = [] { throw stopcode{}; };
    EXPECT_THROW(postscript::write_file(window, 1, "halted.eps"), stopcode);
    EXPECT_FALSE(std::filesystem::exists("halted.eps"));
}

}  // namespace
