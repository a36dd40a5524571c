/*
 * Paints the status lines that the base class holds, labels flush left and values flush right, and
 * tells the base how many lines fit the widget's height. A new size or, on a visible pad, a new
 * font leads to a new count.
 */
#include "graphics/widgets/pad_widget.h"

#include <QPainter>

#include "baselib/runtime/timeutil.h"
#include "graphics/widgets/font.h"
#include "graphics/widgets/qt_interface.h"
#include "graphics/widgets/qt_text.h"

namespace {

constexpr int margin = 5;

/// Changes that follow each other faster than this (milliseconds) wait for the event pump.
constexpr int repaint_interval = 40;

}  // namespace

DisplayPad::DisplayPad(QWidget* parent) : QFrame{parent} {
    setObjectName("status");
    apply_font();
}

void DisplayPad::apply_font() {
    setFont(Fonts::to_qt(preferences.status_font));
    if (isVisible()) count_lines();
}

void DisplayPad::count_lines() { set_lines_that_fit(height() / fontMetrics().height()); }

void DisplayPad::resizeEvent(QResizeEvent*) { count_lines(); }

// `repaint` paints before it returns, so a line shows even while no events are handled; `update`
// only queues a paint, and Qt merges the queued ones.
void DisplayPad::redisplay(int line) {
    if (line > 0 && timeutil::wall_msec(last_paint_) >= repaint_interval)
        repaint();
    else
        update();
}

void DisplayPad::paintEvent(QPaintEvent*) {
    last_paint_ = timeutil::wall_msec();
    QPainter painter{this};
    painter.fillRect(rect(), Qt::white);
    painter.setPen(Qt::black);
    const QFontMetrics metrics = fontMetrics();
    for (int line = 1; line <= lines_used(); ++line) {
        const int baseline = line * metrics.height();
        const QString text = to_qt(value(line));
        painter.drawText(margin, baseline, to_qt(label(line)));
        painter.drawText(width() - margin - metrics.horizontalAdvance(text), baseline, text);
    }
}

// The font is in use before the preferences are written, so a write that throws still leaves it on
// the pad.
void DisplayPad::mousePressEvent(QMouseEvent*) {
    run_guarded([this] {
        if (!Fonts::askfont(preferences.status_font, this)) return;
        apply_font();
        Q_EMIT font_chosen();
        preferences.write_config();
    });
}
