// The menu of a pane, the rotation of its picture, and the movie dialogs of the viewer.
#include <QInputDialog>
#include <QLabel>
#include <QMenu>

#include <optional>
#include <utility>

#include "app/main_window.h"
#include "app/views.h"
#include "baselib/runtime/scope_guard.h"
#include "graphics/widgets/export_dialog.h"
#include "graphics/widgets/panel_window.h"
#include "graphics/widgets/rotate_window.h"
#include "mesh/generate/nodefront3.h"
#include "plot/debugmesh.h"
#include "plot/doplot.h"
#include "plot/plot_state.h"
#include "solve/pdedat.h"

namespace {

// The qualified name picks plotpanel's `window`, which takes a pane number; QWidget has a
// `window()` of its own.
mode_words words_of(const PDE& job, int pane) { return job.panel->plotpanel::window(pane).words; }

/// The picture that is on the Mesh pane: a front, a trap or a whole-mesh view while a pause shows
/// one, else the status picture.
void redraw_mesh_pane(pdedat& run) {
    // A true result means that the front has already been drawn, so nothing else may draw over it.
    // The order of these tests is the order of precedence.
    if (nodefront3::redraw_shell()) return;
    if (debugmesh::trap_open())
        debugmesh::plot3();
    else if (debugmesh::whole_mesh_on_view())
        debugmesh::plotall();
    else
        doplot::status_mesh0(run);
}

}  // namespace

// Builds the menu afresh for each click, because its entries depend on what the job holds: the
// movie commands need a view, Rotate needs a run. A job with neither gets no menu.
void MainWindow::plotmenu(int pane, QPoint global_position) {
    using enum command;
    PDE* const job = jobs.current();
    if (!job || (!job->run && !job->view)) return;
    PanelWindow& panel = *job->panel;
    const bool is_enlarged = panel.blown_up_pane() != plotpanel::no_pane;

    QMenu menu{this};
    // These entries are the window's shared actions, not local ones, so the comparisons after
    // `exec` do not match them.
    if (job->view)
        fill(menu, {next, back, restart, last, separator, movie, export_movie, frame_delay,
                    stop_movie, separator});
    const auto add = [&](const char* text, bool enabled) {
        QAction* const entry = menu.addAction(text);
        entry->setEnabled(enabled);
        return entry;
    };
    const QAction* const maximize = add("Maximize", !is_enlarged);
    const QAction* const restore = add("Restore", is_enlarged);
    const QAction* const print_pane = add("Print", true);
    const QAction* const export_pane = add("Export", true);
    const QAction* const rotate_pane = job->run ? add("Rotate", can_rotate(*job, pane)) : nullptr;

    const QAction* const chosen = menu.exec(global_position);
    if (!chosen) return;
    if (chosen == maximize) panel.explode(pane);
    // Restores the pane that is enlarged, whichever pane was clicked.
    if (chosen == restore) panel.implode(panel.blown_up_pane());
    if (chosen == print_pane) panel.printout(pane, printer());
    if (chosen == export_pane) panel.gexport(pane);
    // For a job without a run `rotate_pane` is null while `chosen` is not, so this returns there
    // too.
    if (chosen != rotate_pane) return;
    // The pane is noted rather than rotated directly, because `start_rotation` may have to leave
    // the request waiting.
    pane_to_rotate_ = pane;
    start_rotation();
}

// The job must have a run; both callers check that first.
bool MainWindow::can_rotate(const PDE& job, int pane) const {
    if (rotate_window_->is_active()) return false;
    // A barrier rules out rotation only when the job is not running. In a running job the entry
    // stays enabled and the request waits in `start_rotation`.
    if (job.run->plots->redraw_barriers > 0 && !job.is_running()) return false;
    const int request = words_of(job, pane).request;
    if (request == 0) return pane == mesh_pane && job.run->dimension == 3;
    const plotrecvector& requests = job.run->plots->plot_requests;
    // This bound must be tested before the indexing below. With 5 requests, number 5 passes and 6
    // is refused.
    if (request > requests.size() || pane == job.run->plots->eigenvalue_pane) return false;
    return requests[request].kind == plot_kind::grid3 ||
           requests[request].kind == plot_kind::surface;
}

// A request ends in one of three ways: it is carried out, it is dropped because the job, display
// or pane no longer allows it, or it is kept while a redraw barrier stands. Only the first gives
// true.
bool MainWindow::start_rotation() {
    if (!pane_to_rotate_) return false;
    PDE* const job = jobs.current();
    const bool is_possible = job && job->run && job->display == display_mode::plots &&
                             can_rotate(*job, *pane_to_rotate_);
    // Returns before the request is taken, so a later call finds it again.
    if (is_possible && job->run->plots->redraw_barriers > 0) return false;
    // The request is cleared before the rotation starts, so a nested call finds none and cannot
    // start a second one.
    const int pane = *std::exchange(pane_to_rotate_, std::nullopt);
    if (is_possible) rotate(*job, pane);
    return is_possible;
}

void MainWindow::rotate(PDE& job, int pane) {
    const bool had_hint = hint_->isVisible();
    hint_->hide();
    mesh_frame_->hide();
    // Runs however the function is left, by an exception too. The hint comes back only if it was
    // visible before and the editor has not meanwhile taken the display.
    const scope_exit restore{[&] {
        mesh_frame_->show();
        hint_->setVisible(had_hint && job.display != display_mode::editor);
    }};

    pdedat& run = *job.run;
    const mode_words words = words_of(job, pane);
    if (words.request == 0) {
        job.panel->explode(mesh_pane);  // The rotation panel takes the Mesh pane's own place.
        rotate_window_->rotate(run.plots->mesh_view, [&] { redraw_mesh_pane(run); });
    } else {
        rotate_window_->rotate(run.plots->plot_requests[words.request].view,
                               [&] { doplot::redraw_plot(run, words.request, words.mode); });
    }
}

// Cancelling the dialog changes nothing. Otherwise the picture now on view is exported here, and
// those that follow are exported by `plot_view::get_view` with the format stored in
// `movie_export`.
void MainWindow::exmoviebutton(plot_view& view) {
    if (ExDialog{this}.exec() != QDialog::Accepted) return;
    const picture_format format = ExDialog::settings();
    view.movie_export = format;
    view.start_movie();
    plotpanel& panel = current_panel();
    panel.exportplot(panel.blown_up_pane(), format.name, format.width, format.pen_width);
}

// Cancelling gives back the value passed in, so the delay then stays as it was.
// `plot_view::play_movie` reads it at each step, so a change also affects a movie that is already
// playing.
void MainWindow::framedelaybutton() {
    constexpr int longest = 10000, step = 10;
    movie_frame_delay =
        QInputDialog::getInt(this, "Movie Frame Delay",
                             "Enter Delay in Milliseconds:", movie_frame_delay, 0, longest, step);
}
