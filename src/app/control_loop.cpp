/*
 * Drives the program in place of Qt's event loop. Each turn advances the current job, picks
 * another or starts the next batch file, then handles events, waiting for them when there is
 * nothing to do. Exceptions and caught signals end up in the reporting methods, which count the
 * failure, log it and either return the job to its editor or close it when nobody is there. The
 * job table belongs to the window, so what the menu commands change there is seen on the next
 * turn.
 */
#include "app/control_loop.h"

#include <QCoreApplication>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <utility>

#include "app/main_window.h"
#include "app/startup.h"
#include "app/views.h"
#include "baselib/runtime/debug.h"
#include "baselib/runtime/errors.h"
#include "baselib/runtime/platform.h"
#include "baselib/runtime/trace.h"
#include "baselib/text/bstring.h"
#include "expr/treetrace.h"
#include "graphics/program/verdat.h"
#include "reader/parse_pde.h"
#include "solve/pdedat.h"

namespace {

/// After this many run-time errors in one job, a further fault ends the process.
constexpr int most_caught_errors = 2;

}  // namespace

ccontrol::ccontrol(MainWindow& window, const start_params& params)
    : window_{window}, jobs_{window.jobs}, auto_run_{params.auto_run}, dxf_named_{params.dxf_file} {
    set_main_window(&window);
}

int ccontrol::control_loop() {
    const trace_scope trace{"ccontrol::control_loop"};
    while (turn()) {
    }
    // A batch clears batch_mode when it ends, so batch_has_run_ remembers that a caller may want
    // the status.
    return (exit_when_done || batch_has_run_) && failure_count > 0 ? 1 : 0;
}

bool ccontrol::turn(bool may_wait) {
    const int trace_depth = MB::trace_depth();
    // Returns 0 when first called, and the signal's number when a signal handler jumps back here.
    // The second argument saves the signal mask, so the jump also unblocks the signal that was
    // being handled.
    if (const int signal = sigsetjmp(platform::signal_jump, 1)) {
        platform::unset_signals();
        MB::traceback();
        // The jump runs no destructors, so the trace scopes it skipped are still on the trace.
        // They are printed first and then cut back to the depth noted above.
        MB::unwind_trace(trace_depth);
        rt_except(platform::signal_text(signal));
    } else {
        // With 0, 1 or 2 errors counted the handlers are installed; from 3 on the turn runs
        // without them, until advance sets the count back to 0.
        if (runtime_errors_ <= most_caught_errors) platform::set_signals();
        guarded_turn(may_wait);
        platform::unset_signals();
    }
    return keep_running_;
}

void ccontrol::guarded_turn(bool may_wait) {
    try {
        advance();
        // Qt carries out deleteLater when control returns to its own event loop. As this loop
        // stands in for that one, the deletions are asked for here, after the step has returned.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const PDE* const job = jobs_.current();
        const bool has_work = jobs_.pending || (job ? !job->is_idle() : batch_mode || jobs_.at(0));
        const bool is_ending = !job && (jobs_.stop_requested || exit_when_done);
        // Waiting is right only when an event alone can bring new work: the current job is idle,
        // or there are no jobs and the program is not ending. Otherwise the waiting events are
        // handled and the next turn follows at once.
        dialog::pump_events(may_wait && !has_work && !is_ending);
    } catch (const parserror& error) {
        report_script_error(error);
    } catch (const std::exception& error) {
        rt_except(error.what());
    } catch (const stopcode& stop) {
        report_interrupt(stop);
    } catch (const trapcode&) {
        record_failure("Exec Error");
        abandon_run("Exec Error\n");
    } catch (const closecode&) {
        if (jobs_.current()) jobs_.current()->request_close();
    }
}

void ccontrol::advance() {
    PDE* const job = jobs_.current();
    if (jobs_.pending) {
        runtime_errors_ = 0;
        // The request is cleared before the job is selected, so it is carried out once.
        jobs_.select(*std::exchange(jobs_.pending, nullptr));
    } else if (job) {
        error_raised = false;
        treetrace::reset();
        if (silent_mode && job->is_idle()) job->request_close();  // No command will ever come.
        switch (job->kind) {
        case job_kind::problem: return runphase(*job);
        case job_kind::view: return viewphase(*job);
        case job_kind::text: return editphase(*job);
        }
    } else if (batch_mode) {
        next_batch_file();
    } else {
        runtime_errors_ = 0;
        if (PDE* const next = jobs_.find())
            jobs_.select(*next);
        else
            keep_running_ = !jobs_.stop_requested && !exit_when_done;
    }
}

void ccontrol::next_batch_file() {
    batch_has_run_ = true;
    const bool files_remain = batch_files.started < batch_files.names.size();
    // Closing a job during a batch sets stop_requested, and the question decides whether the other
    // files still run. A silent run asks nothing and goes on. The exit command marks all files as
    // started, so it gets no question.
    if (jobs_.stop_requested && files_remain)
        jobs_.stop_requested =
            !silent_mode && dialog::ask_yes_no(verdat::product_name, "Terminate Batch Run?");
    if (!files_remain || jobs_.stop_requested) return end_batch();
    const std::filesystem::path folder = batch_files.folder;
    // The count goes up before the file is opened, so a file that fails is not tried again. A name
    // with an absolute path replaces the folder, as the / of filesystem paths does.
    jobs_.open(folder / batch_files.names[batch_files.started++], job_kind::problem);
}

/// The program ends with the batch, but not over text that has not been saved.
void ccontrol::end_batch() {
    if (!exit_when_done) dialog::message_box(verdat::product_name, "Batch Done.");
    for (const auto& job : jobs_)
        if (job->run && job->run->log_stream == batch_log) job->run->log_stream = nullptr;
    if (batch_log) std::fclose(std::exchange(batch_log, nullptr));
    batch_mode = false;
    batch_files = {};
    jobs_.stop_requested = false;
    // Comes last, with batch mode already off: if the user cancels a question about unsaved text,
    // the program carries on as an ordinary session.
    window_.exitbutton();
}

void ccontrol::rt_except(const std::string& message) {
    PDE* const job = jobs_.current();
    debug_print("Runtime Exception(%s) curPDE=%p\n", message.c_str(), static_cast<void*>(job));
    std::fflush(debug_stream());
    error_raised = false;
    ++runtime_errors_;

    // Read before the reset on the next line. If the position lies in one of the job's script
    // files, the error is reported there as a script error, and that path does the counting.
    const std::optional<textloc> position = treetrace::failure_position();
    treetrace::reset();
    if (job && job->run && job->run->log_stream)
        job->run->log_line(message);
    else
        log_report(message);
    if (position && job && job->script && job->script->text().file_of(*position))
        return report_script_error(parserror{*position, message});

    record_failure(message);
    abandon_run({});
    if (!unattended()) haltmsg("ERROR", MB::add_traceback(message));
}

void ccontrol::report_script_error(const parserror& error) {
    // Gives, for example, "plate.pde:12: " ahead of the message, or nothing when the error has no
    // position.
    const std::string place =
        error.where ? strformat("%s:%d: ", error.file_name.c_str(), error.where.line) : "";
    record_failure(place + error.what());
    PDE* const job = jobs_.current();
    if (unattended() || !job || !job->script)
        return abandon_run(strformat(" Line %d ERROR: %s", error.where.line, error.what()));

    textfilegroup& files = job->script->text();
    job->state = run_state::editing;
    job->editmode(display_mode::editor);
    window_.setbuttonstate(buttons::script_in_editor);
    if (textfile* const file = files.file_of(error.where))
        job->show_text(*file, error.where);
    else if (files.outermost())
        job->show_text(*files.outermost());
    // Comes after the text is shown, so the marked word is on the screen while the message is
    // read.
    warningmsg("Error", error.what());
}

void ccontrol::report_interrupt(const stopcode& stop) {
    const PDE* const job = jobs_.current();
    // A stop that arrives when nothing is running has nothing to end.
    if (!job || !job->is_running()) return;
    // A pause in a run that nobody watches is answered at once: what it said ended the run.
    std::string reason = stop.unanswered.empty() ? "User Interrupt" : stop.unanswered;
    std::ranges::replace(reason, '\n', ' ');
    // A user who stops a run has not caused a failure, so only an unattended run counts one.
    if (unattended()) record_failure(reason);
    abandon_run(" " + reason + "\n");
    if (stop.code != stopcode::edit) dialog::message_box("Interrupt", "Program Stopped by User!");
}

/// Sends the current job back to its editor. With nobody there, logs the text and closes the job.
void ccontrol::abandon_run(const std::string& log_text) {
    PDE* const job = jobs_.current();
    if (unattended() && !log_text.empty()) log_report(log_text);
    // A job that is already closing must not be sent back to its editor.
    if (!job || job->state == run_state::close) return;
    // Without an outermost file there is no text to go back to, so the job closes even with a user
    // present.
    if (unattended() || (job->script && !job->script->text().outermost()))
        job->request_close();
    else if (job->view)
        job->view->stop();
    else
        job->state = run_state::show_script;
}

void ccontrol::record_failure(const std::string& message) {
    count_failure();
    const PDE* const job = jobs_.current();
    if (job && job->run) ++job->run->error_count;
    if (unattended() || exit_when_done)
        std::fprintf(stderr, "%s: %s\n", job ? job->name.c_str() : verdat::product_name,
                     message.c_str());
}

void ccontrol::log_report(const std::string& text) const {
    const PDE* const job = jobs_.current();
    // The job's own log comes first, then the batch's; with neither, the text is dropped.
    std::FILE* const log =
        job && job->run && job->run->log_stream ? job->run->log_stream : batch_log;
    if (!log) return;
    pdedat::log_wallclock(log);
    std::fprintf(log, "%s\n", text.c_str());
    std::fflush(log);
}

void ccontrol::log_unshown(const std::string& text) {
    log_report(text);
    std::fprintf(stderr, "%s\n", text.c_str());
}

void ccontrol::pump_events(bool wait) {
    if (!window_.start_rotation()) qt_interface::pump_events(wait);
}

void ccontrol::save_current() { window_.save_current(); }
