/*
 * Turns the playlist's drawing calls into QPainter calls and, on top of that, renders windows to
 * images. Colour and width calls only record what is wanted; pen and brush reach the painter in
 * `prepare`, which runs ahead of each shape, while text sets its own pen for one call.
 * `picture_render` owns an image, a painter on it and a replay on that painter, and steps through
 * the window's commands; `finish` then gives up the image.
 */
#include "graphics/widgets/painter_replay.h"

#include <QFontMetrics>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <span>
#include <string>

#include "baselib/runtime/debug.h"
#include "graphics/program/modes.h"
#include "graphics/widgets/qt_text.h"

namespace {

/// A pen widens by `pen_factor` pixels for every this many pixels of the picture's longer side.
constexpr int pixels_per_pen_step = 1024;

struct family_name {
    const char* name;
    QFont::StyleHint substitute;
};

constexpr family_name families[font_family::count] = {
    {"Arial", QFont::SansSerif}, {"Times", QFont::Serif}, {"Courier New", QFont::TypeWriter}};

/// Qt keeps the fonts that it has loaded, so asking again for one is cheap.
QFont getfont(int family, int size, int style, bool in_points) {
    QFont font{families[family].name};
    font.setStyleHint(families[family].substitute);
    if (in_points)
        font.setPointSize(size);
    else
        font.setPixelSize(size);
    font.setItalic(style & font_style::italic);
    font.setBold(style & font_style::bold);
    font.setFixedPitch(style & font_style::fixed_pitch);
    return font;
}

QRect to_qt(device_rect r) { return {r.left, r.top, r.right - r.left, r.bottom - r.top}; }

// Qt counts angles in sixteenths of a degree: 1 radian is 916.7 of them and gives 916. The clamp
// keeps the cast within the range of int, and an angle that is not finite becomes 0.
int sixteenths_of_degree(double radians) {
    const double value = 16 * 180 / std::numbers::pi * radians;
    return std::isfinite(value) ? static_cast<int>(std::clamp(value, -1e6, 1e6)) : 0;
}

}  // namespace

QColor to_qt(rgb color) { return {color.red, color.green, color.blue}; }

// The integer division rounds down: with a factor of 1, a 2048 by 1024 picture has a scale of 2,
// and an 800 by 600 one a scale of 0, so that all its lines are the thinnest.
painter_replay::painter_replay(QPainter& painter, QSize size, int pen_factor, device kind)
    : playlist{size.width(), size.height()},
      painter_{painter},
      kind_{kind},
      pen_scale_{pen_factor * std::max(size.width(), size.height()) / pixels_per_pen_step} {}

void painter_replay::begin_list() {
    color_ = text_color_ = Qt::black;
    pen_width_ = font_angle_ = 0;
    tool_ = tool::none;
}

// Resetting the tool makes the next shape's `prepare` set pen and brush anew; without it the old
// colour would stay in use.
void painter_replay::set_color(int index, int pen_width) {
    const QColor color = to_qt(palette::color(index));
    if (color == color_ && pen_width * pen_scale_ == pen_width_) return;
    color_ = color;
    pen_width_ = pen_width * pen_scale_;
    tool_ = tool::none;
}

void painter_replay::set_text_color(int index) { text_color_ = to_qt(palette::color(index)); }

// The angle is taken even when the family is out of range and the painter keeps its font. On a
// printer the size divides the page height: 36 gives 13.9 points and becomes 14, while 40 gives
// 12.5 and becomes 12, as 0.499 rounds a half down.
void painter_replay::set_font(const text_font& font) {
    constexpr double page_height_in_points = 500;
    font_angle_ = font.angle;
    if (font.family >= font_family::count) return;
    const bool in_points = kind_ == device::printer;
    const int size = in_points ? static_cast<int>(page_height_in_points / font.size + 0.499)
                               : text_height(font.size);
    painter_.setFont(getfont(font.family, size, font.style, in_points));
}

// A QRect made from two corners includes both, so the pixels at `right` and `bottom` are still
// drawn.
void painter_replay::set_clip(device_rect rect) {
    painter_.setClipRect(QRect{QPoint{rect.left, rect.top}, QPoint{rect.right, rect.bottom}});
}

void painter_replay::prepare(bool filled) {
    const tool wanted = filled ? tool::fill : tool::outline;
    if (tool_ == wanted) return;
    tool_ = wanted;
    // An area is outlined by the thinnest line, so that no gaps open between neighbours.
    painter_.setPen(QPen{color_, filled ? 0.0 : pen_width_, Qt::SolidLine, Qt::SquareCap});
    painter_.setBrush(filled ? QBrush{color_} : QBrush{});
}

void painter_replay::take_points(std::span<const device_point> points) {
    points_.clear();
    for (const device_point p : points) points_.emplace_back(p.x, p.y);
}

void painter_replay::draw_line(device_point from, device_point to) {
    prepare(false);
    painter_.drawLine(from.x, from.y, to.x, to.y);
}

void painter_replay::draw_rect(device_rect rect, bool filled) {
    prepare(filled);
    painter_.drawRect(to_qt(rect));
}

void painter_replay::draw_polyline(std::span<const device_point> points) {
    prepare(false);
    take_points(points);
    painter_.drawPolyline(points_.data(), static_cast<int>(points_.size()));
}

void painter_replay::draw_polygon(std::span<const device_point> points) {
    prepare(true);
    take_points(points);
    painter_.drawPolygon(points_.data(), static_cast<int>(points_.size()), Qt::OddEvenFill);
}

void painter_replay::draw_round(round_shape shape, device_rect rect, float start, float end) {
    prepare(shape == round_shape::filled_ellipse || shape == round_shape::filled_sector);
    const int first = sixteenths_of_degree(start), span = sixteenths_of_degree(end - start);
    switch (shape) {
    case round_shape::arc: return painter_.drawArc(to_qt(rect), first, span);
    case round_shape::filled_sector: return painter_.drawPie(to_qt(rect), first, span);
    default: return painter_.drawEllipse(to_qt(rect));
    }
}

// The offset runs from `at` to the start of the baseline. For a text 40 wide with an ascent of 12,
// alignment (0.5, 1) gives (-20, 12): centred, with its top at the point. An offset that is not
// finite drops the text.
void painter_replay::draw_text(device_point at, pane_point alignment, const std::string& text) {
    if (text_echo) debug_print("%s\n", text.c_str());
    const QString shown = to_qt(text);
    const QFontMetrics metrics = painter_.fontMetrics();
    const QPointF offset{
        std::trunc(-metrics.horizontalAdvance(shown) * alignment.x),
        std::trunc(alignment.y * (alignment.y >= 0 ? metrics.ascent() : -metrics.descent()))};
    if (!std::isfinite(offset.manhattanLength())) return;

    // Restoring brings back the shapes' pen as well as the transform, so `tool_` still tells the
    // truth. Qt rotates clockwise, hence the minus sign for an angle counted the other way.
    painter_.save();
    painter_.setPen(text_color_);
    painter_.translate(at.x, at.y);
    painter_.rotate(-font_angle_);
    painter_.drawText(offset, shown);
    painter_.restore();
}

QImage render_picture(const plotwindow& window, QSize size, int pen_factor) {
    picture_render render{window, size, pen_factor};
    render.advance(std::numeric_limits<std::size_t>::max());
    return render.finish();
}

// Without an image the painter is never begun; `advance` then reports completion at once and
// `finish` returns the null image.
picture_render::picture_render(const plotwindow& window, QSize size, int pen_factor)
    : window_{&window},
      image_{size, QImage::Format_RGB32},
      replay_{painter_, size, pen_factor} {
    if (image_.isNull()) return;
    image_.fill(Qt::white);
    painter_.begin(&image_);
}

bool picture_render::advance(std::size_t commands) {
    return !painter_.isActive() || replay_.replay_part(*window_, at_, commands);
}

// `at_` is left alone, so the replay goes on in the copy from the command it had reached.
void picture_render::detach() {
    if (copy_) return;
    copy_ = std::make_unique<const plotwindow>(*window_);
    window_ = copy_.get();
}

// The painter must let go of the image before it is moved out.
QImage picture_render::finish() {
    if (painter_.isActive()) painter_.end();
    return std::move(image_);
}
