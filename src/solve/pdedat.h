// The run root: everything that one run of one problem creates hangs from a pdedat.
//
// The control loop makes a new one for every parse. Small groups are members; the heavy ones
// are owned through pointers that are never null, so that this header stays light.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "baselib/containers/vector1.h"
#include "baselib/text/textloc.h"
#include "mesh/core/basis.h"
#include "solve/debug_levels.h"
#include "solve/run_state.h"
#include "solve/settings.h"
#include "solve/solution_state.h"
#include "solve/variables.h"

class binfile;
class compmesh;
class displaypad;
class domainspec;
class elements;
class evaluator;
class locator;
class parse_pde;
class symtab;
struct metricrec;
struct discrete_system;
struct formularec;
struct plot_state;
struct transfer_table;
struct tree;

/// Places in the script that later messages point at.
struct script_positions {
    textloc coordinates;
    textloc last_variable;
    textloc last_equation;
    textloc time_dependence;  ///< where the problem first showed itself time dependent
    textloc end;
};

/// Numbers of global-operator records (see fitrec), by what needs them.
struct operator_lists {
    nvector solution;        ///< used by the equations; closed under dependence
    nvector initial_values;  ///< used by INITIAL VALUES
    nvector boundary;        ///< used by boundary conditions
    nvector halt;            ///< used by the HALT condition
    nvector resolve;
    nvector front;
    nvector time_integrals;
    nvector jacobians;
};

/// Processor time in milliseconds.
struct cpu_account {
    std::uint32_t cpu_mark = 0;       ///< the clock at the start of the job step in hand
    std::uint32_t cpu_total = 0;      ///< spent in finished job steps
    std::uint32_t cpu_shown = 0;      ///< the total that the status pad last showed
    std::uint32_t panel_stamp = 0;    ///< the clock when the time panel was last drawn
    std::uint32_t monitor_stamp = 0;  ///< the clock when monitors were last drawn
    int monitor_interval = 0;         ///< least time between monitor drawings
};

/// Lines of the status pad that are updated between redraws of a panel.
struct status_lines {
    int cpu_line = 0;
    int cycle_line = 0;
    int time_line = 0;
    int dt_line = 0;
};

/// Who uses which of the four evaluators and cell records.
enum class eval_role {
    assembly = 0,  ///< also the error measures and the plots
    partner = 1,   ///< the cell across a contact boundary
    fitting = 2,   ///< global operators
    constant = 3,  ///< the reader's constants, and evaluation at another point
};

enum class status_panel { steady = 1, transient = 2, eigen = 3 };

struct pdedat {
    /// `folder` ends in a separator. The pad is the job's and must outlive the run.
    pdedat(std::string name, std::string folder, displaypad* pad, int stage_number);
    ~pdedat();
    pdedat(const pdedat&) = delete;
    pdedat& operator=(const pdedat&) = delete;

    // Names and files.
    std::string problem_folder;
    std::string problem_name;  ///< the script's name without extension
    std::string title;
    std::string run_header;  ///< script name, start time and date
    std::string run_date;
    std::string log_path;
    std::time_t run_start = 0;
    std::FILE* log_stream = nullptr;  ///< owned, except in batch mode

    // Lent by the job.
    displaypad* status_pad = nullptr;
    binfile* plot_file = nullptr;
    parse_pde* script = nullptr;
    bool domain_review = false;  ///< started by the Domain command: pause after meshing

    run_settings settings;
    debug_levels debug;

    // The problem, as the reader leaves it.
    int dimension = 2;
    int coordinate_system = 0;  ///< 5 is XCYLINDER (radius y), 6 is YCYLINDER (radius x)
    bool time_dependent = false;
    bool coded_script = false;
    bool uses_error = false;  ///< the script reads the built-in value ERROR
    int longest_staged_series = 0;
    bstringvector coordinate_names;         ///< 1 to 4: x, y, z and time
    std::array<std::string, 4> axis_names;  ///< the names that plots show for them (ALIAS)
    script_positions positions;
    nvector undefined_parameters;  ///< declared without a value
    std::unique_ptr<symtab> scopes;
    std::unique_ptr<metricrec> metric;
    std::unique_ptr<formularec> formulas;
    std::unique_ptr<tree> halt_condition;  ///< null without a HALT condition
    operator_lists operators;

    // The unknowns: nodal variables first, then global ones.
    vector1<variable_info> variables;
    int variable_count = 0;
    int field_count = 0;
    int global_count = 0;
    int constraint_count = 0;
    nvector equation_order;
    std::array<int, 3> mover_variable{};  ///< the variable that carries x, y, z; 0: none

    // Domain and mesh.
    std::unique_ptr<domainspec> domain;
    std::unique_ptr<compmesh> mesh;
    int region_count = 0;             ///< compartments, in three dimensions
    basis_id basis = basis_id::tri6;  ///< the mesh has its linear form while it is generated
    lvector periodic_nodes;
    bvector2 node_links;

    // Progress.
    stop_request stop_level = stop_request::none;
    int stage = 1;
    int grid_number = 0;
    int regrid_limit = 0;
    int mode = 0;  ///< the eigenmode being evaluated; 0 outside per-mode work
    int error_count = 0;
    bool unconverged = false;  ///< the last grid's iteration ran out: the job has failed
    cpu_account cpu;
    status_lines lines;

    // The solution and the system that gives it.
    solution_state state;
    time_state time;
    error_limits_record error_limits;
    error_state errors;
    std::unique_ptr<discrete_system> system;

    // Evaluation, indexed by eval_role.
    std::array<std::unique_ptr<evaluator>, 4> evaluators;
    std::array<std::unique_ptr<elements>, 4> cell_records;
    std::array<std::unique_ptr<locator>, 4> locators;
    dvector sum_values;  ///< the running variables of SUM

    std::unique_ptr<plot_state> plots;
    std::unique_ptr<transfer_table> transfers;

    [[nodiscard]] displaypad& pad() const { return *status_pad; }
    [[nodiscard]] bool is_eigen_run() const { return settings.modes > 0; }
    [[nodiscard]] evaluator& evaluator_for(eval_role role) const {
        return *evaluators[static_cast<int>(role)];
    }
    [[nodiscard]] elements& cell_record_for(eval_role role) const {
        return *cell_records[static_cast<int>(role)];
    }
    [[nodiscard]] locator& locator_for(eval_role role) const {
        return *locators[static_cast<int>(role)];
    }

    /// Keeps the window live and the CPU time current. A halt throws from here.
    void cpu_tick() { update_cpu_time(lines.cpu_line); }
    /// Line 0 creates the "CPU time" line; otherwise it is refreshed at most twice a second.
    void update_cpu_time(int line);
    /// "m:ss", or "h:mm:ss" from one hour on.
    static std::string time_string(std::uint32_t milliseconds);

    /// Writes the time of day as a log mark.
    static void log_wallclock(std::FILE* stream);
    /// Writes the time since the start as a log mark, then the texts; `second` also flushes.
    void log_elapsed_time(const char* first = nullptr, const char* second = nullptr) const;
    /// One marked and flushed entry of the run log.
    void log_line(const std::string& text) const { log_elapsed_time(nullptr, text.c_str()); }

    // Status panels: each redraws the whole pad.
    void ss_status();
    /// Unless forced, at most five times a second.
    void tr_status(bool force);
    /// Shows the cycle, time and step of the step just taken, without redrawing the panel: its
    /// plots are drawn next, and must not be ahead of the pad.
    void tr_step_status();
    void eig_status();
    void do_status(status_panel kind);

    // The six plot frames.
    void frames();
    void set_textsize(int size, int second_size);
    /// An index outside 0 to 2, or an unknown family, changes nothing.
    void allfonts(int index);
    void allfonts_named(std::string_view family);

    /// Drops the plot meshes; called whenever the computational mesh changes.
    void invalidate_plotmeshes();
    /// Shows the refined mesh and drops whatever was derived from the old one.
    void mesh_changed();
    /// Whether the mesh comes from a TRANSFERMESH input.
    [[nodiscard]] bool imports_mesh() const;
    /// Starts a group of `plot_count` frames in the stored-plot file.
    void put_group(int plot_count);

    /// Ends the run with "UNDER CONSTRUCTION".
    [[noreturn]] static void construction_trap();

    static constexpr bool setif(tristate setting, bool otherwise) {
        return setting == tristate::unset ? otherwise : setting == tristate::on;
    }
};

/// The run of the current job, or null. The control loop keeps it; a run clears it as it dies.
inline pdedat* current_run = nullptr;
