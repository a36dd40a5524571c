// The three panels in which the status pad shows a run: steady, time-dependent and eigenvalue.
#include <string_view>

#include "baselib/runtime/platform.h"
#include "baselib/runtime/timeutil.h"
#include "graphics/dialog.h"
#include "graphics/displaypad.h"
#include "mesh/core/compmesh.h"
#include "solve/pdedat.h"

namespace {

/// Milliseconds of processor time that keep redrawing off the time loop.
constexpr std::uint32_t time_panel_interval = 200;

/// Writes a panel over the one on the pad, from the top line down, and drops the lines that the
/// panel leaves unused when it is done. The pad is shown whenever the window is let in, and is then
/// never seen emptied down to its CPU time: each line keeps its old value until the new one comes.
class panel_writer {
public:
    explicit panel_writer(pdedat& run) : run_{run} {
        const std::uint32_t total = run.cpu.cpu_total + timeutil::cpu_msec(run.cpu.cpu_mark);
        run.cpu.cpu_shown = total;
        run.lines.cpu_line = str("CPU time", pdedat::time_string(total));
    }

    int str(std::string_view label, std::string_view text) {
        return run_.pad().report_str(next_++, label, text);
    }
    int num(std::string_view label, long value) {
        return run_.pad().report_num(next_++, label, value);
    }
    int real(std::string_view label, double value) {
        return run_.pad().report_real(next_++, label, value);
    }

    /// Drops the lines of the old panel below the new one, and lets the window in.
    void finish() {
        run_.pad().unreport(next_);
        dialog::pump_events();
    }

private:
    pdedat& run_;
    int next_ = 1;
};

void report_sizes(const pdedat& run, panel_writer& panel) {
    const long nodes = run.mesh->node_count();
    panel.num(nodes >= run.settings.nodelimit ? "Nodes>Limit" : "Nodes", nodes);
    panel.num("Cells", run.mesh->cell_count());
    panel.num("Unknowns", nodes * run.field_count + run.global_count + run.constraint_count);
    panel.num("Mem(K)", platform::allocated_kilobytes());
}

void report_grid(const pdedat& run, panel_writer& panel) {
    panel.num("Grid", run.grid_number);
    report_sizes(run, panel);
    panel.real("RMS Error", run.errors.rms_error);
    panel.real("Max Error", run.errors.max_error);
}

}  // namespace

void pdedat::ss_status() {
    panel_writer panel{*this};
    if (settings.stages > 0) panel.num("Stage", stage);
    report_grid(*this, panel);
    if (!operators.resolve.empty()) panel.real("Resolve Error", errors.resolve_error);
    panel.finish();
}

void pdedat::tr_status(bool force) {
    if (!force && timeutil::cpu_msec(cpu.panel_stamp) <= time_panel_interval) return;
    panel_writer panel{*this};
    lines.cycle_line = panel.num("Cycle", time.cycle);
    lines.time_line = panel.real("Time", time.current_time);
    lines.dt_line = panel.real("Dt", time.current_dt);
    report_sizes(*this, panel);
    panel.real("RMS XError", errors.space_error);
    panel.real("Max XError", errors.max_error);
    panel.real("RMS TError", errors.rms_time_error);
    panel.real("Max TError", errors.max_time_error);
    cpu.panel_stamp = timeutil::cpu_msec();
    panel.finish();
}

void pdedat::tr_step_status() {
    displaypad& panel = pad();
    panel.force_num(lines.cycle_line, time.cycle);
    panel.force_real(lines.time_line, time.current_time);
    panel.force_real(lines.dt_line, time.current_dt);
}

void pdedat::eig_status() {
    panel_writer panel{*this};
    report_grid(*this, panel);
    panel.finish();
}

void pdedat::do_status(status_panel kind) {
    switch (kind) {
    case status_panel::steady: return ss_status();
    case status_panel::transient: return tr_status(false);
    case status_panel::eigen: return eig_status();
    }
}
