// The three panels in which the status pad shows a run: steady, time-dependent and eigenvalue.
#include "baselib/runtime/platform.h"
#include "baselib/runtime/timeutil.h"
#include "graphics/displaypad.h"
#include "mesh/core/compmesh.h"
#include "solve/pdedat.h"

namespace {

/// Milliseconds of processor time that keep redrawing off the time loop.
constexpr std::uint32_t time_panel_interval = 200;

displaypad& start_panel(pdedat& run) {
    run.pad().unreport(1);
    run.update_cpu_time(0);
    return run.pad();
}

void report_sizes(const pdedat& run) {
    const long nodes = run.mesh->node_count();
    displaypad& pad = run.pad();
    pad.report_num(0, nodes >= run.settings.nodelimit ? "Nodes>Limit" : "Nodes", nodes);
    pad.report_num(0, "Cells", run.mesh->cell_count());
    pad.report_num(0, "Unknowns", nodes * run.field_count + run.global_count + run.constraint_count);
    pad.report_num(0, "Mem(K)", platform::allocated_kilobytes());
}

void report_grid(const pdedat& run) {
    run.pad().report_num(0, "Grid", run.grid_number);
    report_sizes(run);
    run.pad().report_real(0, "RMS Error", run.errors.rms_error);
    run.pad().report_real(0, "Max Error", run.errors.max_error);
}

}  // namespace

void pdedat::ss_status() {
    displaypad& panel = start_panel(*this);
    if (settings.stages > 0) panel.report_num(0, "Stage", stage);
    report_grid(*this);
    if (!operators.resolve.empty()) panel.report_real(0, "Resolve Error", errors.resolve_error);
}

void pdedat::tr_status(bool force) {
    if (!force && timeutil::cpu_msec(cpu.panel_stamp) <= time_panel_interval) return;
    displaypad& panel = start_panel(*this);
    lines.cycle_line = panel.report_num(0, "Cycle", time.cycle);
    lines.time_line = panel.report_real(0, "Time", time.current_time);
    lines.dt_line = panel.report_real(0, "Dt", time.current_dt);
    report_sizes(*this);
    panel.report_real(0, "RMS XError", errors.rms_error);
    panel.report_real(0, "Max XError", errors.max_error);
    panel.report_real(0, "RMS TError", errors.rms_time_error);
    panel.report_real(0, "Max TError", errors.max_time_error);
    cpu.panel_stamp = timeutil::cpu_msec();
}

void pdedat::tr_step_status() {
    displaypad& panel = pad();
    panel.force_num(lines.cycle_line, time.cycle);
    panel.force_real(lines.time_line, time.current_time);
    panel.force_real(lines.dt_line, time.current_dt);
}

void pdedat::eig_status() {
    start_panel(*this);
    report_grid(*this);
}

void pdedat::do_status(status_panel kind) {
    switch (kind) {
    case status_panel::steady: return ss_status();
    case status_panel::transient: return tr_status(false);
    case status_panel::eigen: return eig_status();
    }
}
