// The settings of a run before and after its parse, and the sizes that follow from them.
#include <algorithm>
#include <array>
#include <vector>

#include "baselib/runtime/errors.h"
#include "baselib/runtime/trace.h"
#include "baselib/text/bstring.h"
#include "baselib/text/symtab.h"
#include "domain/layered/domainspec.h"
#include "expr/evaluator.h"
#include "expr/formularec.h"
#include "mesh/core/compmesh.h"
#include "plot/debugmesh.h"
#include "solve/control.h"
#include "solve/coupling.h"
#include "solve/pdedat.h"

namespace control {
namespace {

// Settles a run's settings around its parse and derives the sizes that follow from them. Before
// the parse `preset` restores the defaults, and afterwards `sizes` replaces values still at their
// "not given" mark, zero or negative, with ones that depend on dimension and kind of problem.
// `sizes` also gives each solution set a vector per variable, which `ulinks` then stretches to the
// nodes and registers with the mesh. Both walk the same list from `solution_sets`, so a set added
// there is sized and carried alike.
constexpr int mesh_chunk = 4096;

// Zero means "not given", so a script that asks for exactly 0 gets the derived value too; a
// negative value is kept.
template <class T>
void replace_zero(T& setting, T derived) {
    if (setting == 0) setting = derived;
}

void derive_mesh_settings(pdedat& run) {
    constexpr std::array<int, 3> cells_across{100, 15, 10};
    run_settings& settings = run.settings;
    replace_zero(settings.aspect, 2.0);
    replace_zero(settings.grow2, run.dimension == 3 ? 0.25 : 0.3);
    replace_zero(settings.grow3, 0.25);
    replace_zero(settings.gridarc, 30.0);
    replace_zero(settings.ngrid, cells_across[run.dimension - 1]);
    // Must follow the `gridarc` default: a negative curvature with no angle given becomes 30.
    if (settings.curvature < 0 && (run.mesh->curvegrid || run.mesh->curveall))
        settings.curvature = settings.gridarc;
}

void derive_solver_settings(pdedat& run) {
    run_settings& settings = run.settings;
    if (settings.changelim < 0)
        settings.changelim =
            run.time_dependent ? run_settings::transient_changelim : run_settings::steady_changelim;
    replace_zero(settings.endtime, run.time.last_plot_time);
    if (settings.overshoot <= 0) settings.overshoot = run.is_eigen_run() ? 1e-6 : 0.0005;
    // Reads `overshoot` after its default is in, so a steady run that gave neither ends with
    // 0.0005 for both.
    if (settings.degradecg < 0) settings.degradecg = settings.overshoot;
    run.regrid_limit = settings.gridlimit;
}

void choose_basis(pdedat& run) {
    const int order = run.settings.order;
    const basis_id basis = select_basis(run.dimension, order);
    if (basis == basis_id::no_basis)
        parse_error(run.positions.end, strformat("ORDER must be 1, 2 or 3, not %d", order));
    run.basis = basis;
    run.mesh->set_basis(basis_of(basis).linear);
    run.mesh->problem_basis = basis;
    for (const eval_role role : {eval_role::assembly, eval_role::partner, eval_role::fitting})
        run.evaluator_for(role).set_rules(run.dimension, order);
}

/// The sets in which the run keeps values, and which refinement must therefore carry along.
std::vector<dvector2*> solution_sets(pdedat& run) {
    // The pointers lead into the run's own state; resizing `eigenvectors` or the time levels
    // afterwards would leave them dangling.
    std::vector<dvector2*> sets{&run.state.solution};
    if (run.time_dependent) {
        for (dvector2& level : run.state.time_history.level) sets.push_back(&level);
        sets.push_back(&run.state.time_history.udot);
    }
    for (dvector2& mode : run.state.eigenvectors) sets.push_back(&mode);
    return sets;
}

void size_solution(pdedat& run) {
    if (run.variable_count > run.variables.size()) exec_err("VARIABLE COUNT ERROR");
    solution_state& state = run.state;
    if (run.is_eigen_run() && !run.time_dependent) {
        const int modes = run.settings.modes;
        const int asked = run.settings.subspace;
        // With 4 modes and no size asked this is min(8, 12) = 8, with 10 modes min(20, 18) = 18. A
        // size asked below the number of modes is raised to it.
        state.subspace_size = asked == 0 ? std::min(2 * modes, modes + 8) : std::max(asked, modes);
        state.eigenvalues.resize(state.subspace_size);
        state.eigenvectors.resize(state.subspace_size);
    }
    state.variable_magnitude.resize(run.variable_count);
    state.variable_range.resize(run.variable_count);
    // Comes after the eigenvectors are resized, so that they are in the list. One entry is enough
    // for a global variable; `ulinks` lengthens those of the nodal variables.
    for (dvector2* set : solution_sets(run)) set->assign(run.variable_count, dvector(1));
}

}  // namespace

void preset(pdedat& run) {
    run.settings = {};
    run.debug = {};
    run.axis_names = {};
    run.scopes->clear();
    run.domain->bounds = {};
    // Keeps the levels named here across runs; the others return to their defaults.
    process_debug = {.showreconnect = process_debug.showreconnect,
                     .showregion = process_debug.showregion,
                     .showrelax = process_debug.showrelax,
                     .showface = process_debug.showface,
                     .nubfit = process_debug.nubfit,
                     .symtab = process_debug.symtab,
                     .textin = process_debug.textin,
                     .table = process_debug.table,
                     .transfer = process_debug.transfer};

    compmesh& mesh = *run.mesh;
    mesh.node_chunk = mesh.cell_chunk = mesh_chunk;
    mesh.scaled = mesh.curvegrid = mesh.split_images = true;
    mesh.curveall = mesh.split_log = false;
}

void set_debug(pdedat& run) {
    current_run = &run;
    debugmesh::set_run(&run);
    active_debug = run.debug;
    process_debug.symtab = 0;  // the symbol tables report during the parse that asks, no longer
    run.mesh->mesh_debug = run.settings.print_grid;
    // Each evaluator holds its own copy of the flag, so a changed `divtrap` takes effect only
    // through another call.
    for (const auto& context : run.evaluators)
        context->stop_on_division_by_zero = run.debug.divtrap != 0;
}

void sizes(pdedat& run) {
    const trace_scope trace{"control::sizes"};
    choose_basis(run);
    derive_mesh_settings(run);
    derive_solver_settings(run);
    run.region_count = run.domain->regionlist.size();
    run.constraint_count = run.formulas->constraints.size();
    size_solution(run);
    // Needs the constraint count set above, because BANDLU is refused when there are constraints.
    operate::set_method(run);
}

void ulinks(pdedat& run) {
    compmesh& mesh = *run.mesh;
    // The list holds addresses, so it is rebuilt from nothing rather than added to. Variables past
    // `field_count` are global and have no nodal values to carry.
    mesh.ULIST.clear();
    for (int k = 1; k <= run.field_count; ++k)
        for (dvector2* set : solution_sets(run)) {
            (*set)[k].resize(mesh.node_count());
            mesh.ULIST.push(&(*set)[k]);
        }
}

}  // namespace control
