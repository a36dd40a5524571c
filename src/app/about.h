// The About box, which lies over the plot area until it is clicked or a job needs the room.
#pragma once

#include <QFrame>

class About : public QFrame {
public:
    explicit About(QWidget* parent);

    /// Gives the labels the version texts, which the start-up may fill after the box is built.
    void set_texts();
    void centre_on(const QWidget& area);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent*) override { hide(); }
};
