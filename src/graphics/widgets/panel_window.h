// The plot panel on the screen: a grid of titled panes, one of which may be shown enlarged.
#pragma once

#include <QFrame>
#include <QGroupBox>
#include <QImage>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "graphics/plotpanel.h"

class QPrinter;

class picture_render;

/// The drawing surface of a pane. It keeps its rendered picture until that is said to be stale.
///
/// A picture that takes longer than a slice of time to render is finished in later slices, one
/// picture after another, while the events between them are handled; until it is done the window
/// goes on showing the picture it had.
class PlotWindow : public QWidget {
public:
    explicit PlotWindow(QWidget* parent);
    ~PlotWindow() override;

    /// The picture must live until the next call, or until the window goes.
    void show_picture(const plotwindow& picture);

    /// Whether a picture is still being rendered.
    bool rendering() const { return render_ != nullptr; }

    /// The longest that rendering goes on before events are let in, in milliseconds; gives the
    /// one before. With 0 a slice renders one batch of commands.
    static int set_render_slice(int msec);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    /// Renders until the wall-clock time `until`, in milliseconds, or at least one batch of
    /// commands; false when the picture is not yet done.
    bool render_slice(std::int64_t until);
    static void render_next_slice();
    static void post_slice();

    const plotwindow* picture_ = nullptr;
    QImage rendered_;     ///< The last picture finished.
    bool stale_ = true;   ///< The picture has changed since `rendered_` was begun.
    std::unique_ptr<picture_render> render_;  ///< The picture being rendered.
};

/// One titled box of the panel.
class PlotPane : public QGroupBox {
    Q_OBJECT

public:
    PlotPane(const plotwindow& picture, QWidget* parent);

    /// Takes the caption and the lists anew. The picture must outlive the pane.
    void show_picture(const plotwindow& picture);

    /// What the frame and the title add to the size of the drawing.
    QSize overhead() const;

Q_SIGNALS:
    void double_clicked(int pane);
    void menu_requested(int pane, QPoint global_position);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void place_window();

    const plotwindow* picture_;
    PlotWindow* window_;
};

struct pane_grid {
    int columns = 0;  ///< 0 when there is no room for the panes.
    QSize pane;
};

/// The number of columns that makes `count` panes with drawings of 4 by 3 largest.
pane_grid arrange_panes(int count, QSize room, QSize overhead);

class PanelWindow : public QFrame, public plotpanel {
    Q_OBJECT

public:
    /// The Mesh pane goes into the layout of `mesh_frame`.
    PanelWindow(QWidget* parent, QWidget& mesh_frame);
    ~PanelWindow() override;

    void show_mesh_pane(bool shown);

    /// The pane menu's Print and Export, each with its dialogs.
    void printout(int pane, QPrinter& printer);
    void gexport(int pane);

Q_SIGNALS:
    void menu_requested(int pane, QPoint global_position);
    void touched();  ///< The panel was clicked or rearranged.

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

    void panes_added() override;
    void arrange() override;
    void repaint_pane(int pane) override;
    bool save_bitmap(const plotwindow& picture, const picture_format& format,
                     const std::string& path) override;

private:
    PlotPane* make_pane(int pane, QWidget* parent);
    const plotwindow& picture_of(int pane) const { return plotpanel::window(pane); }
    void place_blow_up();
    void place_grid();

    QWidget& mesh_frame_;
    std::vector<PlotPane*> panes_;
    PlotPane* blow_up_ = nullptr;
    bool mesh_pane_shown_ = false;
};

/// Asks whether an existing file may be replaced; true at once for a new one.
bool may_overwrite(const QString& path, QWidget* parent);
