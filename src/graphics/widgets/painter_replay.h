// The replay of drawing commands onto a Qt painter: the screen, a bitmap or the printer.
#pragma once

#include <QImage>
#include <QPainter>
#include <QPen>

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "graphics/palette.h"
#include "graphics/playlist.h"

class painter_replay : public playlist {
public:
    enum class device { pixels, printer };  ///< The printer's fonts are sized in points.

    /// The picture fills `size` from the painter's origin. A pen of width w draws lines
    /// w·⌊`pen_factor`·longer side / 1024⌋ pixels wide, where 0 means the thinnest line.
    painter_replay(QPainter& painter, QSize size, int pen_factor = 1, device kind = device::pixels);

private:
    void begin_list() override;
    void end_list() override { end_clipping(); }
    void set_color(int index, int pen_width) override;
    void set_text_color(int index) override;
    void set_font(const text_font& font) override;
    void set_clip(device_rect rect) override;
    void end_clipping() override { painter_.setClipping(false); }
    void draw_line(device_point from, device_point to) override;
    void draw_rect(device_rect rect, bool filled) override;
    void draw_polyline(std::span<const device_point> points) override;
    void draw_polygon(std::span<const device_point> points) override;
    void draw_round(round_shape shape, device_rect rect, float start, float end) override;
    void draw_text(device_point at, pane_point alignment, const std::string& text) override;

    /// Gives the painter the pen and brush for outlines or for areas, unless it has them.
    void prepare(bool filled);
    void take_points(std::span<const device_point> points);

    enum class tool { none, outline, fill };

    QPainter& painter_;
    device kind_;
    int pen_scale_;
    QColor color_;
    QColor text_color_;
    int pen_width_ = 0;
    int font_angle_ = 0;
    tool tool_ = tool::none;
    std::vector<QPoint> points_;
};

QColor to_qt(rgb color);

/// The layers that a window has on view, on white. The image is null when there is no room for it.
QImage render_picture(const plotwindow& window, QSize size, int pen_factor = 1);

/// `render_picture` a part at a time, so that events can be handled between the parts. It reads
/// the window it was given until `detach`, and its own copy of that window after it; the picture
/// is the same as `render_picture` would have made of the window when it was given.
class picture_render {
public:
    picture_render(const plotwindow& window, QSize size, int pen_factor = 1);
    picture_render(const picture_render&) = delete;
    picture_render& operator=(const picture_render&) = delete;

    /// Renders at most `commands` more commands; true when the picture is complete.
    bool advance(std::size_t commands);

    /// Copies the window, so that the one given may change or go before the picture is done.
    void detach();

    /// The picture, complete or not; null when there was no room for it. Ends the rendering.
    QImage finish();

private:
    std::unique_ptr<const plotwindow> copy_;
    const plotwindow* window_;
    QImage image_;
    QPainter painter_;
    painter_replay replay_;
    playlist::mark at_;
};
