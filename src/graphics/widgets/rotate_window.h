// The rotation panel: two sliders that turn a three-dimensional picture, and a glyph of the view.
#pragma once

#include <QGroupBox>

#include <functional>

class QPushButton;
class QSlider;
struct view3d;

class RotateWindow : public QGroupBox {
    Q_OBJECT

public:
    explicit RotateWindow(QWidget* parent = nullptr);

    /// Shows the panel and pumps events until it is closed. Whenever the user asks for it, the
    /// sliders' angles go into `view` and `redraw` is called. A halt leaves through here.
    void rotate(view3d& view, const std::function<void()>& redraw);

    bool is_active() const { return active_; }

    /// Ends the rotation.
    void cancelbutton() { active_ = false; }

private:
    QSlider* make_slider(const char* name, int least, int most);
    void redrawbutton() { redraw_requested_ = true; }
    void livebutton();
    void newview();

    QSlider* azimuth_;
    QSlider* polar_;
    QWidget* glyph_;
    QPushButton* live_button_;
    bool active_ = false;
    bool redraw_requested_ = false;
    bool live_ = false;
};
