#include <gmock/gmock.h>

#include <functional>

#include "graphics/widgets/painter_replay.h"

namespace {

/// The pixels that a drawing covers on a picture of 1000 by 800.
QRect inked(const std::function<void(drawlist&)>& draw) {
    plotwindow window;
    draw(window.plotlayer(head_layer));
    const QImage image = render_picture(window, {1000, 800});
    QRect covered;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255)) covered |= QRect{x, y, 1, 1};
    return covered;
}

TEST(Painter, ShapesLandOnTheirPixels) {
    const QRect upper_left{QPoint{250, 200}, QPoint{500, 400}};
    const pane_box box{{0.25, 0.5}, {0.5, 0.75}};
    for (const draw_op op : {draw_op::line, draw_op::rect, draw_op::fill_rect, draw_op::ellipse})
        EXPECT_EQ(inked([&](drawlist& list) { list.boxcmd(box, op); }), upper_left);
    EXPECT_EQ(inked([&](drawlist& list) {
                  list.setclip(box);
                  list.boxcmd({{-1e30f, -1}, {1e30f, 2}}, draw_op::fill_rect);
              }),
              upper_left);
    EXPECT_EQ(inked([](drawlist& list) {
                  for (const unsigned word : {0x0004000d, 250, 200, 500, 400}) list.append(word);
              }),
              upper_left)
        << "a filled rectangle in pixels";
}

TEST(Painter, TextsAreAlignedAndTurnedAboutTheirPosition) {
    const auto text = [](int angle, float horizontal, float vertical) {
        return inked([&](drawlist& list) {
                   list.textfont(font_family::arial, 20, font_style::plain, angle);
                   list.textcenter(horizontal, vertical);
                   list.moveto({0.5, 0.5});
                   list.text("HHHH");
               })
            .translated(-500, -400);
    };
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
