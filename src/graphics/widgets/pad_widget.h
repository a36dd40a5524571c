// The status pad on the screen.
#pragma once

#include <QFrame>

#include <cstdint>

#include "graphics/displaypad.h"

/// A click on the pad lets the user choose the status font.
class DisplayPad : public QFrame, public displaypad {
    Q_OBJECT

public:
    explicit DisplayPad(QWidget* parent = nullptr);

    /// Takes the status font from the preferences.
    void apply_font();

Q_SIGNALS:
    void font_chosen();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void redisplay(int line) override;

private:
    void count_lines();

    std::int64_t last_paint_ = 0;
};
