/*
 * Checks how recorded drawing commands become pixels, and how a large picture is rendered piece by
 * piece. The first tests draw into the head layer of a plotwindow and measure the ink of the
 * resulting image. Later ones build one busy picture and compare a picture_render, advanced in
 * parts, with the image that render_picture makes in one go. The last two do the same through
 * widgets: a PlotWindow that renders between events, and a PanelWindow that writes a bitmap while
 * it pumps the user interface.
 */
#include <gmock/gmock.h>

#include <QApplication>
#include <QBoxLayout>
#include <QFrame>

#include <cstddef>
#include <functional>
#include <string>

#include "graphics/widgets/painter_replay.h"
#include "graphics/widgets/panel_window.h"
#include "support/files.h"
#include "support/recording_ui.h"

namespace {

/// The pixels that a drawing covers on a picture of 1000 by 800.
QRect inked(const std::function<void(drawlist&)>& draw) {
    plotwindow window;
    draw(window.plotlayer(head_layer));
    const QImage image = render_picture(window, {1000, 800});
    QRect covered;
    // Uniting with a null QRect gives the other rectangle, so the result starts from nothing, and
    // a drawing without ink returns a null one.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255)) covered |= QRect{x, y, 1, 1};
    return covered;
}

TEST(Painter, ShapesLandOnTheirPixels) {
    const QRect upper_left{QPoint{250, 200}, QPoint{500, 400}};
    // Pane coordinates run from 0 to 1 with y upwards. On 1000 by 800, x of 0.25 and 0.5 gives 250
    // and 500; y of 0.75 and 0.5 gives 200 and 400 from the top. A QRect made from two points
    // holds both corners.
    const pane_box box{{0.25, 0.5}, {0.5, 0.75}};
    for (const draw_op op : {draw_op::line, draw_op::rect, draw_op::fill_rect, draw_op::ellipse})
        EXPECT_EQ(inked([&](drawlist& list) { list.boxcmd(box, op); }), upper_left);
    // The rectangle reaches to x values that no int pixel can hold, and must still be cut exactly
    // to the clip box.
    EXPECT_EQ(inked([&](drawlist& list) {
                  list.setclip(box);
                  list.boxcmd({{-1e30f, -1}, {1e30f, 2}}, draw_op::fill_rect);
              }),
              upper_left);
    EXPECT_EQ(inked([](drawlist& list) {
                  // Appended word by word instead of through boxcmd: the last four are the corners
                  // of upper_left, already in pixels and counted from the top.
                  for (const unsigned word : {0x0004000d, 250, 200, 500, 400}) list.append(word);
              }),
              upper_left)
        << "a filled rectangle in pixels";
}

TEST(Painter, TextsAreAlignedAndTurnedAboutTheirPosition) {
    // Gives the ink relative to the text's position: the pane's middle is pixel (500, 400), which
    // the shift takes to the origin. Negative y lies above the position.
    const auto text = [](int angle, float horizontal, float vertical) {
        return inked([&](drawlist& list) {
                   list.textfont(font_family::arial, 20, font_style::plain, angle);
                   list.textcenter(horizontal, vertical);
                   list.moveto({0.5, 0.5});
                   list.text("HHHH");
               })
            .translated(-500, -400);
    };
    // With 0 and 0 the text starts at its position and stands on it; 0.5 and 1 centre it across
    // and hang it below. Turned by 90 it runs upwards, so its top mirrors the right end of the
    // plain one.
    const QRect plain = text(0, 0, 0), hanging = text(0, 0.5, 1), upward = text(90, 0, 0);
    EXPECT_NEAR(plain.left(), 3, 4);
    EXPECT_NEAR(plain.bottom(), 0, 2);
    EXPECT_NEAR(plain.height(), 29, 4) << "capitals of a 40-pixel font";
    EXPECT_NEAR(hanging.center().x(), 0, 3);
    EXPECT_NEAR(hanging.top(), 5, 7);
    EXPECT_NEAR(upward.top(), -plain.right(), 3);
    EXPECT_NEAR(upward.right(), 0, 2);
}

}  // namespace

namespace {

/// A picture on all three layers, of many commands of every common kind.
plotwindow busy_picture(int triangles) {
    plotwindow window;
    window.shown_mask = plotwindow::all_layers;
    drawlist& head = window.plotlayer(head_layer);
    head.textfont(font_family::times, 30, font_style::bold, 0);
    head.moveto({0.05f, 0.95f});
    head.text("Head line");
    drawlist& plot = window.plotlayer(plot_layer);
    // The corners lie on a grid of 97 by 89, which repeats after 8633 triangles. With 20000 of
    // them later ones cover earlier ones in other colours, so a change in drawing order shows.
    for (int k = 0; k < triangles; ++k) {
        const float x = static_cast<float>(k % 97) / 97, y = static_cast<float>(k / 97 % 89) / 89;
        const pane_point corners[] = {{x, y}, {x + 0.02f, y}, {x, y + 0.03f}};
        plot.setcolor(2 + k % 11);
        plot.polycmd(corners, draw_op::fill_polygon);
        plot.setcolor(0, 1 + k % 3);
        plot.polycmd(corners, draw_op::polyline);
    }
    drawlist& side = window.plotlayer(side_layer);
    side.setclip({{0.1f, 0.1f}, {0.9f, 0.5f}});
    side.textfont(font_family::arial, 25, font_style::italic, 30);
    // The positions run to 0.05 * 39 = 1.95, so half of the texts start at or beyond the right
    // edge of the pane.
    for (int k = 0; k < 40; ++k) {
        side.moveto({0.05f * k, 0.3f});
        side.text("level " + std::to_string(k));
    }
    return window;
}

TEST(Painter, APictureRenderedInPartsIsTheSameAsInOneGo) {
    const plotwindow window = busy_picture(3000);
    const QImage whole = render_picture(window, {640, 480});
    for (const std::size_t part : {1, 7, 1000}) {
        picture_render render{window, {640, 480}};
        // Starts at one because the call that returns true, and so ends the loop, is a part as
        // well.
        int parts = 1;
        while (!render.advance(part)) ++parts;
        // Each triangle gives two polygon commands, so 3000 give 6000 besides colours and texts;
        // parts of 1000 must number more than 6.
        EXPECT_GT(parts, 6000 / part) << "each part renders at most what it is given";
        EXPECT_EQ(render.finish(), whole) << part;
    }
}

TEST(Painter, ARenderThatHasLetGoOfItsWindowDrawsTheWindowAsItWas) {
    plotwindow window = busy_picture(3000);
    const QImage whole = render_picture(window, {640, 480});
    picture_render render{window, {640, 480}};
    // The render has to be unfinished here, or changing the window afterwards would prove nothing.
    EXPECT_FALSE(render.advance(100));
    render.detach();
    window.clear();
    window.plotlayer(plot_layer).boxcmd(whole_pane, draw_op::fill_rect);
    while (!render.advance(100)) continue;
    EXPECT_EQ(render.finish(), whole);
}

}  // namespace

namespace {

// Comparing two QImages compares their formats too, so the grab is converted before it is held
// against a rendered picture.
QImage on_screen(PlotWindow& window) {
    return window.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

void finish_rendering(PlotWindow& window) {
    // The count is bounded so that a rendering without end fails the test instead of hanging it.
    for (int turn = 0; window.rendering() && turn < 100000; ++turn)
        QApplication::processEvents();
    ASSERT_FALSE(window.rendering());
}

// A picture of a huge mesh must not hold the window for the whole of its rendering.
TEST(Painter, AWindowFinishesALargePictureBetweenEventsAndShowsTheOldOneMeanwhile) {
    // With 0 a paint still completes the small picture but leaves the large one to later events.
    // The setting is shared by all windows, so the former value is put back at the end.
    const int usual_slice = PlotWindow::set_render_slice(0);
    const QSize size{400, 300};
    plotwindow small;
    small.plotlayer(head_layer).boxcmd({{0.2f, 0.2f}, {0.6f, 0.7f}}, draw_op::fill_rect);
    plotwindow large = busy_picture(20000), larger = busy_picture(30000);

    PlotWindow window{nullptr};
    window.resize(size);
    window.show_picture(small);
    EXPECT_EQ(on_screen(window), render_picture(small, size));
    EXPECT_FALSE(window.rendering()) << "a small picture is done in its paint";

    window.show_picture(large);
    EXPECT_EQ(on_screen(window), render_picture(small, size));
    EXPECT_TRUE(window.rendering());

    // The core draws the next picture into the same lists while the last one is rendered.
    const QImage large_image = render_picture(large, size);
    large = larger;
    window.show_picture(large);
    finish_rendering(window);
    EXPECT_EQ(on_screen(window), large_image) << "the picture as it was when its paint began";
    // The grab just made has painted the window again, which began the rendering of the newer
    // picture.
    finish_rendering(window);
    EXPECT_EQ(on_screen(window), render_picture(larger, size));
    PlotWindow::set_render_slice(usual_slice);
}

}  // namespace

namespace {

TEST(Painter, ABitmapOfALargePictureIsRenderedBetweenEvents) {
    const scratch_folder folder;
    recording_ui ui;
    int pumps = 0;
    ui.on_pump = [&] { ++pumps; };
    // Declared before the panel that is given it, so that it is destroyed after the panel.
    QFrame mesh_frame;
    new QVBoxLayout{&mesh_frame};
    PanelWindow panel{nullptr, mesh_frame};
    const plotwindow picture = busy_picture(20000);
    ASSERT_TRUE(panel.write_picture(picture, {"PNG", 640}, "large.png"));
    // The count shows that the interface was let in repeatedly while the bitmap was made. Its
    // height follows from the width: 640 * 3 / 4 = 480.
    EXPECT_GE(pumps, 10);
    EXPECT_EQ(QImage{"large.png"}.convertToFormat(QImage::Format_RGB32),
              render_picture(picture, {640, 480}));
}

}  // namespace
