// One step of each kind of job. A step that fails throws, and the control loop reports it.
#include <QInputDialog>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "app/control_loop.h"
#include "app/main_window.h"
#include "app/views.h"
#include "baselib/runtime/debug.h"
#include "baselib/runtime/errors.h"
#include "baselib/runtime/scope_guard.h"
#include "baselib/runtime/timeutil.h"
#include "baselib/runtime/trace.h"
#include "graphics/program/verdat.h"
#include "graphics/widgets/pad_widget.h"
#include "graphics/widgets/panel_window.h"
#include "graphics/widgets/qt_text.h"
#include "reader/parse_pde.h"
#include "reader/rddxf.h"
#include "solve/control.h"
#include "solve/pdedat.h"

namespace {

std::string dotted(const char* extension) { return std::string{"."} + extension; }

void write_run_banner(const PDE& job) {
    const std::string rule(64, '=');
    debug_print("\n%s\n", rule.c_str());
    debug_print("=========  %s\n", verdat::banner().c_str());
    debug_print("=========  %s%s.%s %s\n", job.folder.c_str(), job.name.c_str(),
                verdat::script_extension, timeutil::date_time_text().c_str());
    debug_print("%s\n", rule.c_str());
}

double ask_merge_distance(double suggested, double least, double most) {
    // Enough decimals to tell the limits apart, however small the drawing is.
    constexpr int fewest_decimals = 4;
    // A least of 0.00002 needs 5 decimals, since -log10 gives about 4.7 and is rounded up; 0.01
    // would need 2 and gets 4. Zero is kept away from the logarithm, whose infinity cannot be cast
    // to int.
    const int decimals =
        least > 0 ? std::max(fewest_decimals, static_cast<int>(std::ceil(-std::log10(least))))
                  : fewest_decimals;
    return QInputDialog::getDouble(nullptr, "Morvane DXF Import",
                                   "Enter a minimum separation for merging points:", suggested,
                                   least, most, decimals);
}

}  // namespace

// Runs one step of a problem, stores the state that follows and books the processor time. The
// close state is dealt with first and returns at once, because the job may have been destroyed by
// then.
void ccontrol::runphase(PDE& job) {
    const trace_scope trace{"ccontrol::runphase"};
    if (job.state == run_state::close) return close(job);
    if (job.run) job.run->cpu.cpu_mark = timeutil::cpu_msec();
    // The first log of a batch is the log of all its runs, however the step ends.
    const scope_exit share_log{[&] {
        if (batch_mode && !batch_log && job.run) batch_log = job.run->log_stream;
    }};

    // If request_close() is called during a solve step, job.state no longer equals `before` and
    // the step's own result is dropped.
    const run_state before = job.state;
    const run_state next = run_step(job);
    if (job.state == before) job.state = next;  // Otherwise a command has decided meanwhile.

    // Steps that only wait for the user are not charged. `before` is tested because job.state
    // already names the next step.
    if (job.run && before != run_state::editing && before != run_state::finished) {
        cpu_account& cpu = job.run->cpu;
        cpu.cpu_total += timeutil::cpu_msec(cpu.cpu_mark);
        cpu.cpu_shown = cpu.cpu_total;
    }
}

// The steps that follow parse use job.run without a test, so parse must have made it first.
run_state ccontrol::run_step(PDE& job) {
    switch (job.state) {
    // A drawing comes here after convert_dxf as well: "part.dxf" is then loaded as "part" with the
    // script extension.
    case run_state::load: return loadup(job, dotted(verdat::script_extension));
    case run_state::convert_dxf: return convert_dxf(job);
    case run_state::show_script: return show_script(job);
    case run_state::prepare: return prepare(job);
    case run_state::parse: return parse(job);
    case run_state::gridgen: return gridgen(job);
    case run_state::analyze: return control::do_analyze(*job.run);
    case run_state::solve: return control::do_runjob(*job.run);
    case run_state::final_plots: return control::do_finalplots(*job.run);
    case run_state::next_stage: return next_stage(job);
    case run_state::finished:
        std::fflush(debug_stream());
        return exit_when_done || batch_mode ? run_state::close : run_state::finished;
    case run_state::stop: {
        const run_state next = control::do_stop(*job.run, job.state);
        window_.setbuttonstate(buttons::show_editor);
        return next;
    }
    default: return job.state;
    }
}

// A text job has only these steps, and is loaded with its own extension where a problem is given
// the script's.
void ccontrol::editphase(PDE& job) {
    switch (job.state) {
    case run_state::load: job.state = loadup(job, job.extension); break;
    case run_state::show_script: job.state = show_script(job); break;
    case run_state::close: close(job); break;
    default: break;
    }
}

void ccontrol::viewphase(PDE& job) {
    const trace_scope trace{"ccontrol::viewphase"};
    window_.setbuttonstate(buttons::view);
    if (job.view->state == view_state::close) return jobs_.erase(job);
    current_view = job.view.get();
    if (job.view->state == view_state::start) {
        if (!job.view->open()) {
            const std::string message = "Can't open file " + job.path_with(job.extension);
            record_failure(message);
            if (!unattended()) warningmsg("Error", message);
            // Only marks the view; the next call erases the job, through the test for
            // view_state::close above.
            return job.request_close();
        }
        job.editmode(display_mode::plots);
        job.break_debug(false);
    }
    job.view->step();
}

run_state ccontrol::loadup(PDE& job, const std::string& extension) {
    job.extension = extension;
    if (job.script->initialize(job.path_with(extension))) return run_state::show_script;
    const std::string message = "Can't Open File: " + job.path_with(extension);
    record_failure(message);
    log_report(message);
    if (!unattended()) warningmsg("ERROR", message);
    return run_state::close;
}

run_state ccontrol::convert_dxf(const PDE& job) {
    rddxf::questions questions;
    // With no user to answer, both questions stay unset. The merge distance is also not asked for
    // when dxf_named_ is set.
    if (!dxf_named_ && !unattended()) questions.merge_distance = ask_merge_distance;
    if (!unattended())
        questions.may_replace = [&](const std::string& path) {
            return may_overwrite(to_qt(path), &window_);
        };
    if (rddxf::scan_dxf(job.name, job.folder, questions)) return run_state::load;
    record_failure("The drawing was not converted.");
    return run_state::close;
}

run_state ccontrol::show_script(PDE& job) {
    job.show_text(*job.script->text().outermost());
    const bool is_problem = job.kind == job_kind::problem;
    // The exchange stands first so that the next script shown clears auto_run_, even in a text
    // job: the flag starts one run at most. In a batch a problem goes straight on without the
    // editor.
    if ((std::exchange(auto_run_, false) || batch_mode) && is_problem) return run_state::prepare;
    job.editmode(display_mode::editor);
    window_.setbuttonstate(is_problem ? buttons::script_in_editor : buttons::edit);
    return run_state::editing;
}

run_state ccontrol::prepare(PDE& job) {
    job.stage = 1;
    // Comes first, because the echo set below goes to the debug stream that this call selects.
    job.break_debug(true);
    job.script->text().outermost()->set_echo(debug_stream());
    if (job.plot_file.is_open()) job.plot_file.close_write();
    job.plot_file.create(job.path_with(dotted(verdat::plot_extension)));
    write_run_banner(job);
    return run_state::parse;
}

run_state ccontrol::parse(PDE& job) {
    window_.setbuttonstate(buttons::stop);
    // The old run is freed before the new one is built; a plain assignment would construct the new
    // one first and hold both in memory.
    if (job.run) {
        const pad_line freeing{*job.pad, "Freeing Memory"};
        job.run.reset();
    }
    job.run = std::make_unique<pdedat>(job.name, job.folder, job.pad.get(), job.stage);
    current_run = job.run.get();
    // The mark that runphase() made was on the old run, if there was one.
    job.run->cpu.cpu_mark = timeutil::cpu_msec();
    job.run->domain_review = job.domain_only;
    job.run->plot_file = &job.plot_file;
    const run_state next = control::do_parse(*job.run, *job.script);
    if (next == run_state::finished) window_.setbuttonstate(buttons::show_editor);
    return next;
}

run_state ccontrol::gridgen(PDE& job) {
    job.editmode(display_mode::plots);
    const run_state next = control::do_gridgen(*job.run);
    // Here show_script stands for failure and takes the user back to the editor. In a batch,
    // show_script() would go on to prepare and run the same script again, so an unattended job
    // closes instead.
    if (next != run_state::show_script) return next;
    record_failure("Mesh generation failed.");
    log_report("Mesh generation failed.");
    return unattended() ? run_state::close : next;
}

run_state ccontrol::next_stage(PDE& job) {
    if (job.run->unconverged) record_failure("The solution did not converge.");
    const run_state next = control::do_nextstage(*job.run);
    // Kept in the job, since parse() destroys this run and builds the next one from job.stage.
    job.stage = job.run->stage;
    if (next == run_state::finished) window_.setbuttonstate(buttons::show_editor);
    return next;
}

void ccontrol::close(PDE& job) {
    if (!window_.asksave(job)) {
        // When asksave() refuses, the job returns to its script, and the requested end of the
        // program or batch is called off.
        job.state = run_state::show_script;
        jobs_.stop_requested = false;
        return;
    }
    job.editmode(display_mode::nothing);
    // As a guard this removes the job even if do_close() throws, yet not before do_close() has
    // used the run.
    const scope_exit remove{[&] { jobs_.erase(job); }};
    if (!job.run) return;
    if (batch_mode && job.run->error_count > 0) jobs_.stop_requested = true;
    control::do_close(*job.run);
}
