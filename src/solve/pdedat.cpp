/*
 * Builds and dismantles the root object of a run and carries small services that work on it:
 * processor time on the status pad, marks in the log, styles of the plot frames and the dropping
 * of what was derived from an old mesh. The constructor allocates the owned parts and wires them
 * together, so the other methods use them without null checks. The log stream may be null and is
 * tested before the run writes its own marks.
 */
#include "solve/pdedat.h"

#include "baselib/runtime/errors.h"
#include "baselib/runtime/timeutil.h"
#include "baselib/text/bstring.h"
#include "baselib/text/symtab.h"
#include "domain/layered/domainspec.h"
#include "expr/evaluator.h"
#include "expr/formularec.h"
#include "expr/metrics.h"
#include "graphics/dialog.h"
#include "graphics/displaypad.h"
#include "graphics/program/modes.h"
#include "mesh/core/compmesh.h"
#include "plot/debugmesh.h"
#include "plot/export/transfer_table.h"
#include "plot/plot_state.h"
#include "plot/status.h"
#include "solve/discrete_system.h"
#include "solve/fitting.h"

namespace {

constexpr std::uint32_t cpu_line_interval = 500;
constexpr int coordinate_name_slots = 7;
constexpr std::array<std::string_view, 3> font_families{"Arial", "Times", "Courier"};
/// The label sizes of the plot frames until TEXTSIZE sets others.
constexpr int default_label_size = 35;
constexpr int default_second_label_size = 42;

}  // namespace

// Members are initialised in the order the struct declares them, so log_path can be joined from
// the folder and name declared before it. The domain and the mesh receive this before later
// members such as plots are constructed, so their constructors must not reach for those.
pdedat::pdedat(std::string name, std::string folder, displaypad* pad, int stage_number)
    : problem_folder{std::move(folder)},
      problem_name{std::move(name)},
      log_path{problem_folder + problem_name + ".log"},
      run_start{timeutil::local_now()},
      status_pad{pad},
      coordinate_names(coordinate_name_slots),
      scopes{std::make_unique<symtab>()},
      metric{std::make_unique<metricrec>()},
      formulas{std::make_unique<formularec>()},
      domain{std::make_unique<domainspec>(this)},
      mesh{std::make_unique<compmesh>(this, basis_id::tri3, true, true)},
      stage{stage_number},
      system{std::make_unique<discrete_system>()},
      plots{std::make_unique<plot_state>()},
      transfers{std::make_unique<transfer_table>()} {
    mesh->domain = domain.get();
    for (std::size_t role = 0; role < evaluators.size(); ++role) {
        // The locator is built on the record of its own role, so the record comes first. While
        // init runs for role 0, the slots of roles 1 to 3 are still null.
        cell_records[role] = std::make_unique<elements>();
        locators[role] = std::make_unique<locator>(*cell_records[role]);
        evaluators[role] = std::make_unique<evaluator>();
        evaluators[role]->init(*this);
    }
    frames();
    set_textsize(default_label_size, default_second_label_size);
    // Outside batch mode a run starts without a log; in batch mode it borrows the shared stream,
    // which is why the destructor leaves that one open.
    if (!batch_mode) batch_log = nullptr;
    log_stream = batch_log;
}

pdedat::~pdedat() {
    if (log_stream && !batch_mode) std::fclose(log_stream);
    // A run that is no longer the current one must not clear the pointer to its successor.
    if (current_run != this) return;
    current_run = nullptr;
    debugmesh::set_run(nullptr);
}

void pdedat::update_cpu_time(int line) {
    const std::uint32_t total = cpu.cpu_total + timeutil::cpu_msec(cpu.cpu_mark);
    // The limit is in milliseconds and must be exceeded: with 1000 last shown, a total of 1500
    // leaves the line alone and 1501 rewrites it.
    if (line == 0 || total - cpu.cpu_shown > cpu_line_interval) {
        cpu.cpu_shown = total;
        if (line == 0)
            lines.cpu_line = pad().report_str(0, "CPU time", time_string(total));
        else
            pad().update_str(line, time_string(total));
    }
    // Events are pumped on each call, even when the line was not due for a refresh.
    dialog::pump_events();
}

std::string pdedat::time_string(std::uint32_t milliseconds) {
    // Fractions are cut, not rounded: 59999 gives 0:59, and 3725400 gives 3725 seconds, shown as
    // 1:02:05.
    const std::uint32_t seconds = milliseconds / 1000;
    if (seconds < 3600) return strformat("%u:%02u", seconds / 60, seconds % 60);
    return strformat("%u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

void pdedat::log_wallclock(std::FILE* stream) {
    std::fprintf(stream, " %s| ", timeutil::time_string().c_str());
}

void pdedat::log_elapsed_time(const char* first, const char* second) const {
    if (!log_stream) return;
    std::string elapsed;
    timeutil::append_elapsed(elapsed, run_start);
    std::fprintf(log_stream, " +%s| %s%s", elapsed.c_str(), first ? first : "", second ? second : "");
    if (second) std::fflush(log_stream);
}

void pdedat::frames() {
    using enum tick_type;
    constexpr std::array<tick_type, plot_class_count> ticks{
        outward_both_sides, outer_grid, outward_both_sides, outward_both_sides, outer_grid, outer_grid};
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        plotcore::initframe(plots->plot_frames[i]);
        plotcore::set_tick_type(plots->plot_frames[i], ticks[i]);
    }
}

void pdedat::set_textsize(int size, int second_size) {
    for (plotframe& style : plots->plot_frames) plotcore::set_label_size(style, size, second_size);
}

void pdedat::allfonts(int index) {
    if (index < 0 || index >= std::ssize(font_families)) return;
    for (plotframe& style : plots->plot_frames) plotcore::set_frame_font(style, index);
}

void pdedat::allfonts_named(std::string_view family) {
    for (int index = 0; index < std::ssize(font_families); ++index)
        if (bstring::equal_nocase(family, font_families[index])) allfonts(index);
}

void pdedat::invalidate_plotmeshes() {
    for (plotbase& base : plots->plot_bases) base.invalidate();
}

void pdedat::mesh_changed() {
    fitting::invalidate_fits(*this, fit_level::mesh);
    invalidate_plotmeshes();
    // Comes last, once the fits and plot meshes of the old mesh have been invalidated.
    doplot::status_mesh0(*this);
}

bool pdedat::imports_mesh() const { return transfers->mesh_source != nullptr; }

// The declaration is [[noreturn]], so uncle must not come back.
void pdedat::construction_trap() { MB::uncle("UNDER CONSTRUCTION"); }
