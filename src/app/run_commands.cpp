// The commands that start and stop runs and move between jobs.
#include <QCoreApplication>
#include <QFileInfo>
#include <QMenu>

#include <array>
#include <string>

#include "app/edit_window.h"
#include "app/main_window.h"
#include "baselib/runtime/errors.h"
#include "baselib/runtime/trace.h"
#include "baselib/text/bstring.h"
#include "graphics/dialog.h"
#include "graphics/widgets/panel_window.h"
#include "solve/pdedat.h"

namespace {

// One entry of the Stop menu: `buildstopmenu` puts both members into an action, and `request_stop`
// reads the level back from it.
struct stop_entry {
    const char* label;
    stop_request level;
};

// The order matters: entry i of `stop_entries` goes to command i of this list.
constexpr command stop_commands[] = {command::stop_1, command::stop_2, command::stop_3};

/// The three ways in which a run of this kind can be ended gently.
std::array<stop_entry, 3> stop_entries(const pdedat& run) {
    using enum stop_request;
    // The first test that holds decides, so a time-dependent run with several stages gets the
    // timestep entries, not the stage ones.
    if (run.time_dependent)
        return {{{"Finish Retries", stop_solver},
                 {"Finish Iterations", finish_iteration},
                 {"Finish Timestep", finish_grid}}};
    if (run.settings.stages > 1)
        return {{{"Finish Iteration", finish_iteration},
                 {"Finish Grid", finish_grid},
                 {"Finish Stage", finish_stage}}};
    if (run.is_eigen_run())
        return {{{"Finish Modes", finish_mode},
                 {"Finish Iterations", finish_iteration},
                 {"Finish Grid", finish_grid}}};
    return {{{"Stop Solver", stop_solver},
             {"Finish Iteration", finish_iteration},
             {"Finish Grid", finish_grid}}};
}

/// The full path of the manual, in a build tree or an installation; empty when it is missing.
std::string manual_path() {
    // For a program in /opt/m/bin this looks below /opt/m/bin/share first and then below
    // /opt/m/share.
    for (const char* prefix : {"/", "/../"}) {
        const QFileInfo page{QCoreApplication::applicationDirPath() + prefix +
                             "share/morvane/help/html/index.html"};
        if (page.exists()) return page.canonicalFilePath().toStdString();
    }
    return {};
}

}  // namespace

// Only marks the current job as ready to prepare; no computing happens here. On false the job's
// state is unchanged, and `domainbutton` relies on the result before it touches the job.
bool MainWindow::start_run() {
    begin_command();
    PDE* const job = jobs.current();
    if (!job) {
        warningmsg("Error", "No File to RUN");
        return false;
    }
    // A running job is refused before its text is looked at, so it is not saved. Unmodified text
    // is not saved again, and a failed save prevents the run.
    if (job->is_running() || (job->editor->is_modified() && !job->save())) return false;
    job->state = run_state::prepare;
    // Clears what an earlier domain review left behind, so that a plain Run is a full one.
    job->domain_only = false;
    setbuttonstate(buttons::stop);
    job->panel->clearplotpanel();
    return true;
}

// The flag must be set after `start_run`, which clears it.
void MainWindow::domainbutton() {
    if (start_run()) jobs.current()->domain_only = true;
}

// Moves the job back to the editing state as well as showing its text, whereas `showbutton`
// changes only the display.
void MainWindow::modifybutton() {
    begin_command();
    PDE* const job = jobs.current();
    if (!job) return;
    job->editmode(display_mode::editor);
    setbuttonstate(buttons::script_in_editor);
    job->state = run_state::editing;
}

void MainWindow::showbutton() {
    begin_command();
    if (!jobs.current()) return;
    jobs.current()->editmode(display_mode::plots);
    setbuttonstate(buttons::show_editor);
}

// Null when there is no current job or it is not running, which the callers take as nothing to do.
// The job keeps ownership of the run.
pdedat* MainWindow::active_run() const {
    const PDE* const job = jobs.current();
    return job && job->is_running() ? job->run.get() : nullptr;
}

// Rewrites the three shared stop actions to suit the current run. For a run of 3 stages that is
// not time-dependent, `stop_2` becomes "Finish Grid" with the level `finish_grid`. The run need
// not be active; `request_stop` checks that.
void MainWindow::buildstopmenu() {
    if (!jobs.current() || !jobs.current()->run) return;
    const auto entries = stop_entries(*jobs.current()->run);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        action(stop_commands[i]).setText(entries[i].label);
        action(stop_commands[i]).setData(static_cast<int>(entries[i].level));
    }
}

// Records the level and returns; unlike `stop0button`, it throws nothing and so does not break off
// the work in progress.
void MainWindow::request_stop(command entry) {
    if (pdedat* const run = active_run())
        run->stop_level = static_cast<stop_request>(action(entry).data().toInt());
}

void MainWindow::stop0button() {
    pdedat* const run = active_run();
    if (!run || !dialog::ask_yes_no("Interrupt", strformat("Halt %s?", run->problem_name.c_str())))
        return;
    // The level has to be set before the throw, which leaves the function for good.
    run->stop_level = stop_request::halt;
    MB::traceback();
    throw stopcode{stopcode::halt};
}

void MainWindow::pausebutton() {
    if (const pdedat* const run = active_run())
        pause_box(strformat("Pause %s\nContinue?", run->problem_name.c_str()));
}

void MainWindow::helpbutton() {
    std::string text =
        "Direct your browser to 'help/html/index.html'\n in the Morvane installation directory.";
    if (const std::string path = manual_path(); !path.empty()) text += "\n\n" + path;
    dialog::message_box("Help", text);
}

void MainWindow::pickjob(int slot) {
    PDE* const job = jobs.at(slot);
    if (job && !jobs.pending) {
        begin_command();
        // Set before the message appears, so a tab picked while the box is open finds a switch
        // pending and is refused.
        jobs.pending = job;
        if (jobs.current() && jobs.current()->is_running())
            dialog::message_box("Alert",
                                "Morvane is Busy\nProblem will switch at next opportunity");
    }
    // Reached also when the pick was refused or has yet to take effect.
    jobs.refresh_tabs();
}

void MainWindow::tabpopup(int slot) {
    // Must be noted before the menu opens, since `closejob` takes its tab from here.
    menu_tab_ = slot;
    QMenu menu{this};
    fill(menu, {command::close_tab});
    menu.exec(tabs_->mapToGlobal(tabs_->tabRect(slot).bottomLeft()));
}

// Closes the tab that was clicked with the right button, which need not be the current one.
// Nothing happens while another switch is pending or when the user cancels the saving.
void MainWindow::closejob() {
    PDE* const job = jobs.at(menu_tab_);
    if (!job || jobs.pending) return;
    begin_command();
    if (!asksave(*job)) return;
    if (jobs.current() && jobs.current()->is_running())
        dialog::message_box("Alert", "Morvane is Busy\nProblem will close at next opportunity");
    // Keeps the present job on record before `pending` turns to the one to be closed. When the
    // current job itself is closed, both name the same job.
    jobs.preferred = jobs.current();
    jobs.pending = job;
    job->request_close();
}
