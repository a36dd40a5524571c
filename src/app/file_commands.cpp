// The commands of the File menu, and the questions about unsaved text.
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include <functional>
#include <string>

#include "app/edit_window.h"
#include "app/main_window.h"
#include "baselib/runtime/debug.h"
#include "baselib/runtime/errors.h"
#include "baselib/runtime/output_file.h"
#include "baselib/runtime/platform.h"
#include "baselib/runtime/scope_guard.h"
#include "baselib/runtime/trace.h"
#include "baselib/text/bstring.h"
#include "graphics/dialog.h"
#include "graphics/program/verdat.h"
#include "graphics/widgets/panel_window.h"
#include "graphics/widgets/qt_text.h"

namespace {

// The text begins right after the opening parenthesis, so the new file has no empty first line.
// Its one region is the unit square.
constexpr const char* new_script_text =
    R"({ Fill in the following sections (removing comment marks ! if necessary),
  and delete those that are unused.}
TITLE 'New Problem'     { the problem identification }
COORDINATES cartesian2  { coordinate system, 1D,2D,3D, etc }
VARIABLES        { system variables }
  u              { choose your own names }
! SELECT         { method controls }
! DEFINITIONS    { parameter definitions }
! INITIAL VALUES
EQUATIONS        { PDE's, one for each variable }
  div(grad(u))=0 { one possibility }
! CONSTRAINTS    { Integral constraints }
BOUNDARIES       { The domain definition }
  REGION 1       { For each material region }
    START(0,0)   { Walk the domain boundary }
    LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE
! TIME 0 TO 1    { if time dependent }
MONITORS         { show progress }
PLOTS            { save result displays }
  CONTOUR(u)
END
)";

/// The filter under which a file is opened decides what kind of job it becomes.
enum file_type { scripts, graphics, drawings, all_files };

// The rows must keep the order of file_type, because they are indexed by it and a row's place in
// the dialog's list is turned back into that number.
constexpr struct {
    const char* text;
    job_kind kind;
    run_state first_state;
} filters[] = {
    {"Scripts(*.pde)", job_kind::problem, run_state::load},
    {"Graphics(*.pg5 *.pg4)", job_kind::view, run_state::load},
    {"DXF(*.dxf)", job_kind::problem, run_state::convert_dxf},
    {"All Files(*.*)", job_kind::text, run_state::load},
};

/// The name of a file to write; empty when the user has thought better of it.
/// `keep` may refuse the name before the overwrite question is asked.
std::string ask_new_name(QWidget* parent, const QString& caption, const QString& start,
                         const QString& filter, bool is_script,
                         const std::function<bool(const std::string&)>& keep = {}) {
    // The dialog's own overwrite question is turned off, since the name can still change below;
    // may_overwrite asks about the final one.
    QString path = QFileDialog::getSaveFileName(parent, caption, start, filter, nullptr,
                                                QFileDialog::DontConfirmOverwrite);
    if (path.isEmpty()) return {};
    // "heat" becomes "heat.pde" and "heat.txt" becomes "heat.txt.pde". A name with ".pde" anywhere
    // in it is left as it is.
    if (is_script && !QFileInfo{path}.fileName().contains(".pde")) path += ".pde";
    if (keep && keep(path.toStdString())) return {};
    return may_overwrite(path, parent) ? path.toStdString() : std::string{};
}

}  // namespace

void MainWindow::newfile() {
    begin_command();
    const std::string path =
        ask_new_name(this, "--- CREATE what New File? ---", {}, "*.pde", true,
                     [this](const std::string& chosen) { return keeps_open_file(chosen); });
    if (path.empty()) return;
    // The script is written to disk first and then opened like any other file.
    if (replace_file(path, new_script_text)) return jobs.open(path, job_kind::problem);
    // Fetched at once, before the dialog makes system calls of its own that could change the last
    // error.
    const std::string reason = platform::error_text();
    dialog::message_box("Error", "Can't Write File: " + path + "\n" + reason);
}

// Asks for a file and opens it as the kind of job that the filter stands for. The argument is only
// the filter shown first: the user may switch it in the dialog, and the one left chosen decides. A
// script opened under "All Files" is therefore a plain text job.
void MainWindow::open_with_filter(int filter) {
    begin_command();
    QStringList texts;
    for (const auto& entry : filters) texts << entry.text;
    QString chosen = texts[filter];
    const QString path = QFileDialog::getOpenFileName(this, {}, {}, texts.join(";;"), &chosen);
    if (path.isEmpty()) return;
    if (!QFileInfo::exists(path)) {
        QMessageBox::warning(this, "Warning", "File Does Not Exist.",
                             QMessageBox::Ok | QMessageBox::Cancel);
        return;
    }
    // The dialog writes the filter it ended with into chosen. Text that matches no row leaves the
    // filter as it was passed in.
    if (texts.contains(chosen)) filter = static_cast<int>(texts.indexOf(chosen));
    open_filter_ = filter;
    // A second tab of one file would let two editors save over each other.
    if (PDE* const open = jobs.holding(path.toStdString())) return jobs.bring_to_front(*open);
    // The drawing becomes the script beside it, which may be open already.
    const bstring::path_parts parts = bstring::split_path(path.toStdString());
    // For "plate.dxf" the name checked is "plate.pde" in the same folder.
    if (filter == drawings && keeps_open_file(parts.folder + parts.name + ".pde")) return;
    jobs.open(path.toStdString(), filters[filter].kind, filters[filter].first_state);
}

// True when a job holds the file, so that the caller must give up writing it. The user has then
// been told, and that job's tab is in front.
bool MainWindow::keeps_open_file(const std::string& path) {
    PDE* const open = jobs.holding(path);
    if (!open) return false;
    dialog::message_box("Warning", "File Is Open: " + open->path_with(open->extension) +
                                       "\nClose it first to replace it.");
    jobs.bring_to_front(*open);
    return true;
}

void MainWindow::importdxf() {
    open_with_filter(drawings);
    // The call above remembers the filter it used. Putting scripts back keeps an import from
    // changing what is remembered for later.
    open_filter_ = scripts;
}

void MainWindow::viewfile() {
    open_with_filter(graphics);
    open_filter_ = scripts;
}

void MainWindow::savefile() {
    begin_command();
    if (jobs.current()) jobs.current()->save();
}

void MainWindow::saveasfile() {
    begin_command();
    PDE* const job = jobs.current();
    if (!job || !job->shown_text) return;
    const bool is_script = job->extension == ".pde";
    // A job may be saved over its own file; only a file held by another job is refused.
    const auto held_elsewhere = [this, job](const std::string& chosen) {
        const PDE* const open = jobs.holding(chosen);
        return open && open != job && keeps_open_file(chosen);
    };
    const std::string path =
        ask_new_name(this, {}, to_qt(job->name + job->extension),
                     filters[is_script ? scripts : all_files].text, is_script, held_elsewhere);
    // The tabs are refreshed only after a save that succeeded.
    if (!path.empty() && job->save_as(path)) jobs.refresh_tabs();
}

void MainWindow::closefile() {
    begin_command();
    PDE* const job = jobs.current();
    const bool is_running = job && job->is_running();
    if (is_running &&
        !dialog::ask_yes_no(verdat::product_name, strformat("Quit %s?", job->name.c_str())))
        return;
    // A running job has been asked about above, so the question about unsaved text is for one that
    // is not running.
    if (job && !is_running && !asksave(*job)) return;
    // Set before close_run, because a command may leave by throwing closecode, and the lines after
    // it would then not run. In a batch this makes the control loop ask whether the remaining
    // files should still run.
    jobs.stop_requested = batch_mode;
    if (is_running) close_run();
    if (job) job->request_close();
}

void MainWindow::exitbutton() {
    begin_command();
    const PDE* const current = jobs.current();
    const bool interrupts = current && current->is_running();
    if (interrupts &&
        !dialog::ask_yes_no(verdat::product_name,
                            strformat("Do you want to interrupt\n %s?", current->name.c_str())))
        return;
    // The table may grow while a question waits.
    for (int slot = 0; PDE* const job = jobs.at(slot); ++slot) {
        if (job == current && interrupts) continue;
        // Cancel, or a save that fails, calls off the exit before stop_requested is set.
        if (!asksave(*job)) return;
        job->request_close();
    }
    jobs.stop_requested = true;
    // With every file counted as started, the control loop ends the batch without asking whether
    // to terminate it.
    batch_files.started = batch_files.names.size();
    if (!interrupts) return;
    debug_print("EXIT_BUTTON\n");
    MB::traceback();
    close_run();
}

// True means that the caller may go on and close the job. "Yes" gives the result of the save, so a
// failed save holds the job open just as "Cancel" does.
bool MainWindow::asksave(PDE& job) {
    if (!job.editor->is_modified()) return true;
    // Whoever has changed the text is there to be asked, batch or no batch.
    const scoped_value attended{batch_mode, false};
    const answer given = yesnodlg(
        verdat::product_name,
        strformat("%s has been modified.\nDo you want to save the changes?", job.name.c_str()),
        "Yes", "No", "Cancel");
    // Marked as saved so that a later close does not ask again about changes the user has given
    // up.
    if (given == answer::no) job.editor->mark_saved();
    return given == answer::yes ? job.save() : given == answer::no;
}

void MainWindow::save_current() {
    // The answer is not used: after "Cancel" the text simply stays unsaved.
    if (jobs.current() && jobs.current()->kind == job_kind::problem) asksave(*jobs.current());
}
