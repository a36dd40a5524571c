/*
 * Builds the widgets of an open document, switches between its editor and its plots, writes its
 * text to disk, and keeps the table of jobs behind the tab bar. open() appends a job and only
 * marks it pending; select() makes the switch, hiding the former job's widgets and publishing the
 * new job's folder, panel and run. A tab's number is its job's index in the table, which
 * refresh_tabs() restores after a change.
 */
#include "app/job.h"

#include <QLayout>
#include <QSignalBlocker>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "app/edit_window.h"
#include "app/icons.h"
#include "app/main_window.h"
#include "app/views.h"
#include "baselib/runtime/debug.h"
#include "baselib/runtime/platform.h"
#include "baselib/text/bstring.h"
#include "graphics/dialog.h"
#include "graphics/program/verdat.h"
#include "graphics/widgets/pad_widget.h"
#include "graphics/widgets/panel_window.h"
#include "graphics/widgets/qt_text.h"
#include "plot/debugmesh.h"
#include "reader/parse_pde.h"
#include "solve/control.h"
#include "solve/pdedat.h"

namespace {

std::string absolute_path(const std::string& path) {
    return (std::filesystem::path{platform::getdirectory()} / path).string();
}

/// A stored-plot file may be named without its extension.
std::string view_path(const std::string& path) {
    // The test ignores case, so "RUN.PG4" is returned as it stands, while "run.v2" gets the plot
    // extension added after its ".v2".
    const std::string extension = bstring::downcase(bstring::split_path(path).extension);
    const bool is_known = extension == ".pg3" || extension == ".pg4" || extension == ".pg5";
    return is_known ? path : path + "." + verdat::plot_extension;
}

/// A tab names its file, and says so when the file is open as text although it is a script, a
/// drawing or a plot file: the filter of the open dialog decided that, and Run is not offered.
QString tab_text(const PDE& job) {
    // "notes.txt" opened as text gives the tab "notes", but "beam.pde" opened as text gives
    // "beam.pde (text only)".
    if (job.kind != job_kind::text) return to_qt_title(job.name);
    const std::string extension = bstring::downcase(job.extension);
    const bool is_known = extension == ".pde" || extension == ".dxf" || extension == ".pg3" ||
                          extension == ".pg4" || extension == ".pg5";
    return to_qt_title(is_known ? job.name + job.extension + " (text only)" : job.name);
}

icons::picture tab_picture(job_kind kind) {
    if (kind == job_kind::problem) return icons::picture::editor;
    return kind == job_kind::view ? icons::picture::plots : icons::picture::new_script;
}

}  // namespace

PDE::PDE(MainWindow& window, const std::string& path, job_kind of_kind)
    : kind{of_kind},
      panel{std::make_unique<PanelWindow>(nullptr, window.mesh_frame())},
      editor{std::make_unique<EditWindow>(window.edit_menu())},
      pad{std::make_unique<DisplayPad>()},
      window_{window} {
    window.adopt(*panel, *editor, *pad);
    // A job gets either a view or a script, and the other pointer stays null. Panel and pad must
    // exist by now, since setpdename() hands the name and the pad to the panel.
    if (kind == job_kind::view) {
        setpdename(view_path(bstring::trim(path)));
        view = std::make_unique<plot_view>(path_with(extension), *panel, *pad);
    } else {
        setpdename(path);
        script = std::make_unique<parse_pde>();
    }
}

// Defined here, where the classes that the header only declares are complete, as the unique_ptr
// members need to delete them.
PDE::~PDE() = default;

void PDE::setpdename(const std::string& path) {
    bstring::path_parts parts = bstring::split_path(absolute_path(bstring::trim(path)));
    folder = std::move(parts.folder);
    name = std::move(parts.name);
    extension = std::move(parts.extension);
    panel->set_export_target(name, pad.get());
}

bool PDE::is_running() const {
    return kind == job_kind::problem && state != run_state::editing && state != run_state::finished;
}

// A finished problem is not idle when the program is to exit or a batch is running: its next step
// still has to turn finished into close.
bool PDE::is_idle() const {
    if (view) return view->is_idle();
    return state == run_state::editing ||
           (state == run_state::finished && !exit_when_done && !batch_mode);
}

// Only marks the job; a later step does the closing. Both states are set because a stored plot is
// stepped by its view's state and the other kinds by the job's.
void PDE::request_close() {
    state = run_state::close;
    if (view) view->state = view_state::close;
}

void PDE::editmode(display_mode mode) {
    display = mode;
    window_.hide_about();
    if (mode != display_mode::editor) editor->hide();
    panel->setVisible(mode == display_mode::plots);
    if (mode == display_mode::editor) {
        editor->show();
        editor->setFocus();
    }
    // A stored-plot file keeps no pictures of the Mesh pane, which would stay empty.
    if (mode != display_mode::editor)
        panel->show_mesh_pane(mode == display_mode::plots && kind != job_kind::view);
    window_.show_hint(mode != display_mode::editor);
}

void PDE::show_text(textfile& file, const textloc& where) {
    if (editor->is_modified()) return;
    file.set_name(absolute_path(file.name()));  // To be saved wherever the job goes.
    editor->sendfile(file, where.line, where.column + 1);
    shown_text = &file;
}

bool PDE::write(textfile& file, const std::string& path) {
    const bool is_shown = &file == shown_text;
    if (is_shown) editor->getfile(file);
    if (!file.write_text_as(path)) {
        const std::string reason = platform::error_text();
        dialog::message_box("Error", "Can't Write File: " + path + "\n" + reason);
        return false;
    }
    if (is_shown) editor->mark_saved();
    return true;
}

bool PDE::save() { return !shown_text || write(*shown_text, std::string{shown_text->name()}); }

bool PDE::save_as(const std::string& path) {
    if (!shown_text || !write(*script->text().outermost(), absolute_path(path))) return false;
    // The name changes only after the write has succeeded, and before the directory does:
    // "sub/a.pde" is relative to the old directory and would otherwise end up in "sub/sub".
    setpdename(path);
    platform::setdirectory(folder);
    if (run) {
        run->problem_name = name;
        // The log opened under the old name is closed, unless it is the batch log, which the runs
        // of a batch share.
        if (run->log_stream && run->log_stream != batch_log) std::fclose(run->log_stream);
        run->log_stream = nullptr;
    }
    return true;
}

void PDE::break_debug(bool force) const {
    static std::string open_path;
    const std::string path = path_with(".dbg");
    // An open debug file is replaced unless it is already this job's; with none open, one is made
    // only under `force`. The static path is common to all jobs, so it tells whose file is open.
    if (MB::debug_file_open() ? path == open_path : !force) return;
    MB::close_debug();
    MB::create_debug(path);
    open_path = path;
}

void job_table::open(const std::string& path, job_kind kind, run_state first_state) {
    if (std::ssize(jobs_) == limit) {
        dialog::message_box(verdat::product_name,
                            strformat("Too Many Files Open!\nLimit is %d", limit));
        return;
    }
    // Jobs are held by pointer, so their addresses stay valid while the table grows or shrinks;
    // current_, pending and preferred rely on that.
    jobs_.push_back(std::make_unique<PDE>(window_, path, kind));
    pending = jobs_.back().get();
    pending->state = first_state;
    refresh_tabs();
}

PDE* job_table::at(int slot) const {
    return slot >= 0 && slot < std::ssize(jobs_) ? jobs_[slot].get() : nullptr;
}

PDE* job_table::find() { return preferred ? std::exchange(preferred, nullptr) : at(0); }

PDE* job_table::holding(const std::string& path) const {
    for (const auto& job : jobs_) {
        std::error_code unreadable;
        // Compares the files themselves, so a link or another spelling of the path matches; a file
        // that does not exist sets the error code and counts as different.
        if (std::filesystem::equivalent(job->path_with(job->extension), path, unreadable))
            return job.get();
    }
    return nullptr;
}

void job_table::bring_to_front(PDE& job) {
    if (!pending && &job != current_) pending = &job;
    refresh_tabs();
}

void job_table::select(PDE& job) {
    if (current_ && current_ != &job) {
        current_->editor->hide();
        current_->panel->hide();
        current_->panel->show_mesh_pane(false);
        current_->pad->hide();
    }
    // Must come before setbuttonstate() below, which stores the code in the current job.
    current_ = &job;
    platform::setdirectory(job.folder);
    set_current_panel(job.panel.get());
    current_run = job.run.get();
    debugmesh::set_run(current_run);
    if (job.run) control::set_debug(*job.run);

    job.pad->show();
    job.editmode(job.display);
    window_.setbuttonstate(job.button_state);
    refresh_tabs();
}

void job_table::erase(PDE& job) {
    // These pointers would dangle once the job is destroyed. The caller's reference is dead after
    // this method too.
    for (PDE** reference : {&current_, &pending, &preferred})
        if (*reference == &job) *reference = nullptr;
    std::erase_if(jobs_, [&](const auto& entry) { return entry.get() == &job; });
    if (!current_) window_.setbuttonstate(buttons::none);
    refresh_tabs();
}

void job_table::refresh_tabs() {
    QTabBar& tabs = window_.tab_bar();
    // Adding, removing or choosing a tab here would otherwise emit currentChanged and be taken for
    // the user picking a job.
    const QSignalBlocker quiet{tabs};
    while (tabs.count() > std::ssize(jobs_)) tabs.removeTab(tabs.count() - 1);
    while (tabs.count() < std::ssize(jobs_)) tabs.addTab({});
    for (int slot = 0; slot < tabs.count(); ++slot) {
        const PDE& job = *jobs_[slot];
        const icons::picture picture = tab_picture(job.kind);
        tabs.setTabText(slot, tab_text(job));
        tabs.setTabToolTip(slot, to_qt(job.path_with(job.extension)));
        tabs.setTabIcon(slot, &job == current_ ? icons::icon(picture) : icons::grey_icon(picture));
        if (&job == (pending ? pending : current_)) tabs.setCurrentIndex(slot);
    }
}
