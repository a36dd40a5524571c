/*
 * Lets the user turn a three-dimensional view with two sliders, inside a nested event loop run by
 * rotate(). The handlers of buttons and sliders run while that loop pumps events; they leave flags
 * behind, and the loop itself calls the caller's redraw. redraw_requested_ carries a request to
 * the loop and active_ keeps it going. The glyph reads the sliders whenever it paints, so it
 * follows them even while the picture stands still.
 */
#include "graphics/widgets/rotate_window.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include <algorithm>
#include <cmath>
#include <utility>

#include "baselib/numeric/mathfn.h"
#include "baselib/runtime/scope_guard.h"
#include "graphics/core3d.h"
#include "graphics/dialog.h"
#include "graphics/widgets/painter_replay.h"

namespace {

using mathfn::degree;

constexpr int margin = 3;

class glyph_area : public QWidget {
public:
    glyph_area(const QSlider& polar, const QSlider& azimuth) : polar_{polar}, azimuth_{azimuth} {
        setObjectName("Rotatewin");
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }

    QSize sizeHint() const override { return {160, 160}; }

protected:
    void paintEvent(QPaintEvent*) override {
        drawlist glyph;
        drawframe frame;
        frame.list = &glyph;
        core3d::showrotation(frame, view3d{}.distance, polar_.value() * degree,
                             azimuth_.value() * degree);
        QPainter painter{this};
        painter.fillRect(rect(), Qt::white);
        const int side = std::min(width(), height());
        // Centres the largest square that fits: in an area of 200 by 160 the side is 160 and the
        // origin moves 20 to the right.
        painter.translate((width() - side) / 2, (height() - side) / 2);
        painter_replay{painter, {side, side}}.replay(glyph, whole_pane);
    }

private:
    const QSlider& polar_;
    const QSlider& azimuth_;
};

QPushButton* make_button(const char* name, const char* text) {
    auto* button = new QPushButton{text};
    button->setObjectName(name);
    button->setMinimumWidth(40);
    return button;
}

QLabel* make_label(const char* name, const char* text) {
    auto* label = new QLabel{text};
    label->setObjectName(name);
    return label;
}

}  // namespace

// The sliders must be initialised before glyph_, which keeps references to them; the order of the
// members in the class decides this.
RotateWindow::RotateWindow(QWidget* parent)
    : QGroupBox{"Rotate", parent},
      azimuth_{make_slider("azyslider", -180, 180)},
      polar_{make_slider("polarslider", 0, 180)},
      glyph_{new glyph_area{*polar_, *azimuth_}},
      live_button_{make_button("rotatelive", "Live Redraw")} {
    auto* redraw = make_button("rotatebutton", "Redraw");
    auto* close = make_button("rotatecancel", "Close");
    connect(redraw, &QPushButton::clicked, this, &RotateWindow::redrawbutton);
    connect(close, &QPushButton::clicked, this, &RotateWindow::cancelbutton);
    connect(live_button_, &QPushButton::clicked, this, &RotateWindow::livebutton);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(redraw);
    buttons->addWidget(close);
    auto* grid = new QGridLayout{this};
    grid->setContentsMargins(margin, margin, margin, margin);
    grid->setSpacing(margin);
    grid->addWidget(glyph_, 0, 0, 1, 2);
    grid->addWidget(make_label("azylabel", "Az"), 1, 0);
    grid->addWidget(azimuth_, 1, 1);
    grid->addWidget(make_label("polarlabel", "Po"), 2, 0);
    grid->addWidget(polar_, 2, 1);
    grid->addLayout(buttons, 3, 0, 1, 2);
    grid->addWidget(live_button_, 4, 0, 1, 2);
    hide();
}

QSlider* RotateWindow::make_slider(const char* name, int least, int most) {
    auto* slider = new QSlider{Qt::Horizontal};
    slider->setObjectName(name);
    slider->setRange(least, most);
    // Connected after the range is set, because newview uses glyph_, which does not exist yet
    // while the constructor makes the sliders.
    connect(slider, &QSlider::valueChanged, this, &RotateWindow::newview);
    return slider;
}

// The button names the mode that the next press selects, not the current one.
void RotateWindow::livebutton() {
    live_ = !live_;
    live_button_->setText(live_ ? "Static Redraw" : "Live Redraw");
}

void RotateWindow::newview() {
    redraw_requested_ = live_;
    glyph_->update();
}

void RotateWindow::rotate(view3d& view, const std::function<void()>& redraw) {
    active_ = true;
    // Runs on an exception from the pump or from redraw too, so the panel does not stay open.
    const scope_exit close{[this] {
        active_ = false;
        hide();
    }};
    polar_->setValue(static_cast<int>(view.polar / degree));
    // The remainder brings the angle into the slider's range: 270 degrees becomes about -90. The
    // cast drops fractions of a degree.
    azimuth_->setValue(static_cast<int>(std::remainder(view.azimuth, 360 * degree) / degree));
    show();

    while (active_) {
        // Does not wait while a request is pending: in live mode the setValue calls above may
        // already have made one.
        dialog::pump_events(!redraw_requested_);
        // The exchange stands first so that a request is cleared even if the panel was closed in
        // the same pump; it would otherwise survive into the next rotation.
        if (!std::exchange(redraw_requested_, false) || !active_) continue;
        view.azimuth = azimuth_->value() * degree;
        view.polar = polar_->value() * degree;
        view.set = true;
        redraw();
    }
}
