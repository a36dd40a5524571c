/*
 * Shows the panel's pictures in a grid of panes, with one optionally enlarged, and sends them to
 * files or the printer. The core calls `panes_added`, `arrange` and `repaint_pane`; these hand
 * pictures to the panes, which pass them to their `PlotWindow`. Nothing is rendered until a paint
 * event asks for it. A render that outlasts its slice joins a queue shared by all the windows,
 * which a zero-length timer works through while other events are handled.
 */
#include "graphics/widgets/panel_window.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLayout>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <limits>
#include <string>
#include <utility>

#include "baselib/runtime/timeutil.h"
#include "graphics/dialog.h"
#include "graphics/widgets/export_dialog.h"
#include "graphics/widgets/painter_replay.h"
#include "graphics/widgets/qt_interface.h"
#include "graphics/widgets/qt_text.h"

namespace {

/// The gap between a pane's title and its drawing.
constexpr int title_gap = 2;

QSize largest_4_by_3(QSize room) { return QSize{4, 3}.scaled(room, Qt::KeepAspectRatio); }

/// Commands rendered between two looks at the clock: well under a millisecond.
constexpr std::size_t commands_per_batch = 1024;

/// Rendering lets events in at least this often, in milliseconds.
int render_slice_msec = 25;

/// Where the slice began that the paints of one pass of the event loop share, so that a panel of
/// many panes is held no longer than one pane.
std::int64_t paints_slice_start = std::numeric_limits<std::int64_t>::min() / 2;

/// Windows whose pictures were left unfinished by their paint, in the order of their paints.
std::deque<PlotWindow*> unfinished;
// True from the posting of a timer until it fires, so that at most one is under way however many
// windows wait.
bool slice_posted = false;

}  // namespace

PlotWindow::PlotWindow(QWidget* parent) : QWidget{parent} { setAttribute(Qt::WA_OpaquePaintEvent); }

// The queue holds plain pointers, so a window that goes while its picture is unfinished must leave
// it.
PlotWindow::~PlotWindow() { std::erase(unfinished, this); }

int PlotWindow::set_render_slice(int msec) { return std::exchange(render_slice_msec, msec); }

// Only marks the picture as changed. A render already under way goes on to its end, and the paint
// that shows it then starts the new one.
void PlotWindow::show_picture(const plotwindow& picture) {
    picture_ = &picture;
    stale_ = true;
    update();
}

// The picture is rendered in device pixels, so a change of screen scale makes it anew just as a
// change of size does. While `render_` is set no second render begins; `stale_` keeps the request.
void PlotWindow::paintEvent(QPaintEvent*) {
    const QSize pixels = size() * devicePixelRatio();
    if (!render_ && (stale_ || rendered_.size() != pixels)) {
        stale_ = false;
        render_ = std::make_unique<picture_render>(*picture_, pixels);
        const std::int64_t now = timeutil::wall_msec();
        // With a slice of 25, a first paint at 1000 sets the deadline to 1025 for all that follow
        // up to 1050. One at 1030 is already late and renders a single batch; one at 1051 starts a
        // new slice. The initial value is half the lowest so that this subtraction cannot
        // overflow.
        if (now - paints_slice_start > 2 * render_slice_msec) paints_slice_start = now;
        // The first slice reads the caller's picture directly, so a picture that is done within it
        // is never copied.
        if (!render_slice(paints_slice_start + render_slice_msec)) {
            // The core may change or drop the lists before the next slice.
            render_->detach();
            unfinished.push_back(this);
            post_slice();
        }
    }
    // An older picture of another size is stretched to the window until the new one is ready.
    QPainter painter{this};
    if (rendered_.isNull())
        painter.fillRect(rect(), Qt::white);
    else
        painter.drawImage(rect(), rendered_);
}

// `failed` is cleared only by the last statement of the handler, so it stays true when an
// exception cuts the work short. The loop tests the clock after a batch, which ensures progress
// even when `until` has passed.
bool PlotWindow::render_slice(std::int64_t until) {
    bool done = false, failed = true;
    run_guarded([&] {
        do done = render_->advance(commands_per_batch);
        while (!done && timeutil::wall_msec() < until);
        failed = false;
    });
    if (!done && !failed) return false;
    // A list that cannot be replayed is reported once and then shows as a blank.
    rendered_ = render_->finish();
    if (failed) rendered_.fill(Qt::white);
    render_.reset();
    return true;
}

// Gives one slice to the window at the front and then posts itself again, instead of looping, so
// that events get their turn. The flag is cleared first, or `post_slice` would do nothing. The
// queue may be empty by now, since a window can be destroyed while the timer is pending.
void PlotWindow::render_next_slice() {
    slice_posted = false;
    if (unfinished.empty()) return;
    PlotWindow* window = unfinished.front();
    if (window->render_slice(timeutil::wall_msec() + render_slice_msec)) {
        unfinished.pop_front();
        window->update();  // Shows the picture, and begins the next if it has changed meanwhile.
    }
    if (!unfinished.empty()) post_slice();
}

void PlotWindow::post_slice() {
    if (!std::exchange(slice_posted, true))
        QTimer::singleShot(0, qApp, &PlotWindow::render_next_slice);
}

PlotPane::PlotPane(const plotwindow& picture, QWidget* parent)
    : QGroupBox{parent}, picture_{&picture}, window_{new PlotWindow{this}} {
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
    show_picture(picture);
    hide();
}

void PlotPane::show_picture(const plotwindow& picture) {
    picture_ = &picture;
    // The blank stands in for a missing caption so that the group box keeps its title line.
    setTitle(picture.caption.empty() ? " " : to_qt_title(picture.caption));
    window_->show_picture(picture);
    place_window();
}

QSize PlotPane::overhead() const { return QSize{0, title_gap}.grownBy(contentsMargins()); }

// Fits the largest drawing of the picture's shape, its width over its height, into the room,
// centred across and flush with the top. In a room of 400 by 300, shape 1 gives 300 by 300,
// starting 50 from the left.
void PlotPane::place_window() {
    const QRect room = contentsRect().adjusted(0, title_gap, 0, 0);
    const QSize size = QSizeF{picture_->shape, 1}.scaled(room.size(), Qt::KeepAspectRatio).toSize();
    window_->setGeometry({room.topLeft() + QPoint{(room.width() - size.width()) / 2, 0}, size});
}

void PlotPane::resizeEvent(QResizeEvent* event) {
    QGroupBox::resizeEvent(event);
    place_window();
}

void PlotPane::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) Q_EMIT double_clicked(picture_->pane);
}

void PlotPane::contextMenuEvent(QContextMenuEvent* event) {
    Q_EMIT menu_requested(picture_->pane, event->globalPos());
}

// Tries each number of columns for the largest `unit`, where a drawing is 4 by 3 units. Three
// panes in 800 by 600 with an overhead of 8 by 24 give units of 58, 92 and 64 for one, two and
// three columns, so two win, with panes of 376 by 300. A tie keeps the fewer columns; if no unit
// exceeds 0, `columns` stays 0.
pane_grid arrange_panes(int count, QSize room, QSize overhead) {
    pane_grid best;
    int best_unit = 0;
    for (int columns = 1; columns <= count; ++columns) {
        const int rows = (count - 1) / columns + 1;
        const int unit = std::min(room.width() / (4 * columns) - overhead.width() / 4,
                                  room.height() / (3 * rows) - overhead.height() / 3);
        if (unit <= best_unit) continue;
        best_unit = unit;
        best = {columns, overhead + unit * QSize{4, 3}};
    }
    return best;
}

PanelWindow::PanelWindow(QWidget* parent, QWidget& mesh_frame)
    : QFrame{parent}, mesh_frame_{mesh_frame} {}

// The Mesh pane is a child of `mesh_frame_`, so Qt would not delete it along with this panel.
PanelWindow::~PanelWindow() {
    if (&current_panel() == this) set_current_panel(nullptr);
    qDeleteAll(panes_);
    delete blow_up_;
}

PlotPane* PanelWindow::make_pane(int pane, QWidget* parent) {
    auto* made = new PlotPane{picture_of(pane), parent};
    connect(made, &PlotPane::menu_requested, this, &PanelWindow::menu_requested);
    // The enlarged pane reports the number of the picture it shows, not the one it was made with,
    // so a double click on it implodes the right pane.
    connect(made, &PlotPane::double_clicked, this, [this](int clicked) {
        if (blown_up_pane() == no_pane)
            explode(clicked);
        else
            implode(clicked);
    });
    return made;
}

// Keeps `panes_` indexed by pane number, with the Mesh pane in front. The enlarged pane is made
// together with the first one, so elsewhere a filled `panes_` also means that `blow_up_` is set.
void PanelWindow::panes_added() {
    Q_EMIT touched();
    if (panes_.empty() && highest_pane() >= mesh_pane) {
        panes_.push_back(make_pane(mesh_pane, &mesh_frame_));
        mesh_frame_.layout()->addWidget(panes_.front());
        show_mesh_pane(mesh_pane_shown_);
        blow_up_ = make_pane(mesh_pane, this);
        blow_up_->setObjectName("Blowup");
    }
    while (std::ssize(panes_) <= highest_pane())
        panes_.push_back(make_pane(static_cast<int>(panes_.size()), this));
}

void PanelWindow::show_mesh_pane(bool shown) {
    mesh_pane_shown_ = shown;
    if (!panes_.empty()) panes_.front()->setVisible(shown);
}

void PanelWindow::arrange() {
    if (panes_.empty()) return;
    Q_EMIT touched();
    for (int pane = 0; pane <= highest_pane(); ++pane) repaint_pane(pane);
    place_blow_up();
    place_grid();
}

void PanelWindow::place_blow_up() {
    blow_up_->setVisible(blown_up_pane() != no_pane);
    blow_up_->resize(largest_4_by_3(contentsRect().size() - blow_up_->overhead()) +
                     blow_up_->overhead());
}

// Places the panes after the Mesh pane row by row, or hides them all while one is enlarged or
// there is no room. `slot` counts only the panes shown, so hidden ones leave no gap: in two
// columns, slot 3 is the second column of the second row.
void PanelWindow::place_grid() {
    const pane_grid grid =
        arrange_panes(laid_out_count(), contentsRect().size(), panes_.back()->overhead());
    const bool has_grid = grid.columns > 0 && blown_up_pane() == no_pane;
    int slot = 0;
    for (int pane = 1; pane <= highest_pane(); ++pane) {
        const bool shown = has_grid && picture_of(pane).shown_mask != 0;
        if (shown) {
            const QPoint corner{slot % grid.columns * grid.pane.width(),
                                slot / grid.columns * grid.pane.height()};
            panes_[pane]->setGeometry({corner, grid.pane});
            ++slot;
        }
        panes_[pane]->setVisible(shown);
    }
}

void PanelWindow::repaint_pane(int pane) {
    panes_[pane]->show_picture(picture_of(pane));
    if (pane == blown_up_pane()) blow_up_->show_picture(picture_of(pane));
}

void PanelWindow::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    if (panes_.empty()) return;
    place_blow_up();
    place_grid();
}

void PanelWindow::mousePressEvent(QMouseEvent*) { Q_EMIT touched(); }

bool PanelWindow::save_bitmap(const plotwindow& picture, const picture_format& format,
                              const std::string& path) {
    // No command that the pump runs draws: the core's exports hold off a rotation's redraw.
    picture_render render{picture, {format.width, format.height()}, format.pen_factor()};
    while (!render.advance(dialog::items_between_pumps)) dialog::pump_events();
    const QImage image = render.finish();
    if (image.isNull()) return false;  // No picture of that size: fail before touching the file.
    // Given a path, Qt would overlook a failure to write the last buffer.
    QFile file{to_qt(path)};
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, format.name.c_str())) return false;
    // Closing writes out what is still buffered, so the error is read only after it.
    file.close();
    return file.error() == QFileDevice::NoError;
}

// The orientation is set ahead of the dialog, which therefore opens with it and can still change
// it. The painter's destructor ends the print job.
void PanelWindow::printout(int pane, QPrinter& printer) {
    printer.setPageOrientation(QPageLayout::Landscape);
    if (QPrintDialog{&printer, this}.exec() != QDialog::Accepted) return;
    QPainter painter;
    if (!painter.begin(&printer)) return;
    painter_replay{painter, largest_4_by_3(painter.window().size()), 1,
                   painter_replay::device::printer}
        .replay(picture_of(pane));
}

// Qt's own question about overwriting is turned off because the name may still gain its extension;
// `may_overwrite` asks about the final path.
void PanelWindow::gexport(int pane) {
    if (ExDialog{this}.exec() != QDialog::Accepted) return;
    const picture_format format = ExDialog::settings();
    const plotwindow& picture = picture_of(pane);
    const QString extension = to_qt(format.extension());
    QString path = QFileDialog::getSaveFileName(
        this, "Select Graphic Export File", to_qt(export_name(picture, format.extension())),
        "*" + extension, nullptr, QFileDialog::DontConfirmOverwrite);
    if (path.isEmpty()) return;
    if (!QFileInfo{path}.fileName().contains(extension)) path += extension;
    if (may_overwrite(path, this) && !write_picture(picture, format, path.toStdString()))
        dialog::message_box("Pause", "Export Failed!");
}

bool may_overwrite(const QString& path, QWidget* parent) {
    return !QFileInfo::exists(path) ||
           QMessageBox::warning(parent, "Warning", "Selected File Exists.  Overwrite?",
                                QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}
