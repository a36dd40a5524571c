/*
 * Sets an evaluator, a cell record and a locator on the cells, nodes and points of the mesh, so
 * that expression trees can be evaluated or integrated there. The three normally belong to the run
 * and are picked by role; a fitting cursor made while another holds that role gets its own. A move
 * loads or finds the cell, places the locator and then moves the evaluator to it. Apart from this,
 * the cells can be ordered by their least matrix row.
 */
#include "solve/mesh_cursor.h"

#include <algorithm>
#include <vector>

#include "domain/plane/domain.h"
#include "expr/cellint.h"
#include "solve/discrete_system.h"

struct mesh_cursor::spare_records {
    explicit spare_records(pdedat& run) {
        ev.init(run);
        ev.set_rules(run.dimension, run.settings.order);
    }
    evaluator ev;
    elements cell;
    locator at;
};

// The initialisers depend on the order in which the header declares the members: the busy flag
// decides `holds_fitting_role_`, that decides `spare_`, and the references bind to whichever
// records result.
mesh_cursor::mesh_cursor(pdedat& run, eval_role role, const dvector2& solution, double time)
    : run_{run},
      holds_fitting_role_{role == eval_role::fitting && !run.system->fitting_evaluator_busy},
      spare_{role == eval_role::fitting && !holds_fitting_role_
                 ? std::make_unique<spare_records>(run)
                 : nullptr},
      mesh{*run.mesh},
      ev{spare_ ? spare_->ev : run.evaluator_for(role)},
      cell{spare_ ? spare_->cell : run.cell_record_for(role)},
      at{spare_ ? spare_->at : run.locator_for(role)} {
    cell.init(mesh.basis);
    at.init(cell);
    ev.move_to(at, cell);
    ev.time = time;
    // Only the address is kept, so the solution must outlive the use of the cursor.
    ev.solution = &solution;
    ev.udot = &run.state.time_history.udot;
    // Set last, so that an exception earlier in the constructor cannot leave the role marked as
    // busy.
    if (holds_fitting_role_) run.system->fitting_evaluator_busy = true;
}

mesh_cursor::~mesh_cursor() {
    // A nested cursor with spare records leaves the flag alone, as the outer one still holds the
    // role.
    if (holds_fitting_role_) run_.system->fitting_evaluator_busy = false;
}

void mesh_cursor::integrate_over(int cell_number) {
    mesh.load_cell(cell, cell_number);
    treeval::volume_weights(ev, cell);
}

void mesh_cursor::integrate_over_when_asked(int cell_number) {
    mesh.load_cell(cell, cell_number);
    treeval::volume_weights_when_asked(ev, cell);
}

void mesh_cursor::integrate_sides_of(int cell_number) {
    mesh.load_cell(cell, cell_number);
    treeval::surface_weights(ev, cell);
}

bool mesh_cursor::stand_on_node(int node, int cell_number) {
    if (!mesh.node_active(node) || mesh.localize_node(at, node, cell_number) == 0) return false;
    ev.move_to(at, cell);
    return true;
}

bool mesh_cursor::stand_on_node_in(int node, const nvector& regions) {
    if (!mesh.node_active(node)) return false;
    // If no cell qualifies, 0 is passed on, which asks for the highest region.
    int chosen = 0;
    for (const int candidate : mesh.nodecells[node])
        if (regions.contains(mesh.CELLREG[candidate]) &&
            (chosen == 0 || mesh.CELLREG[candidate] > mesh.CELLREG[chosen]))
            chosen = candidate;
    return stand_on_node(node, chosen);
}

void mesh_cursor::stand_at(int cell_number, const local_coords& local) {
    mesh.load_cell(cell, cell_number);
    at.localize_ac(local);
    ev.move_to(at, cell);
}

void mesh_cursor::stand_at_centroid(int cell_number) {
    stand_at(cell_number, reference_centroid(mesh.dimension));
}

void mesh_cursor::stand_anywhere() {
    for (int c = 1; c <= mesh.cell_count(); ++c)
        if (mesh.cell_active(c)) return stand_at_centroid(c);
}

bool is_contact_boundary(const compmesh& mesh, int boundary) {
    if (mesh.dimension == 2) return mesh.domain->edgelist[boundary].jump;
    return mesh.dimension == 3 && mesh.domain->facelist[boundary].jump;
}

lvector cells_by_rows(const pdedat& run) {
    const discrete_system& system = *run.system;
    const compmesh& mesh = *run.mesh;
    if (!system.rows_renumbered || system.equation_map.empty() ||
        system.equation_map[1].size() != mesh.node_count())
        return {};
    const lvector& row_of = system.equation_map[1];
    // A counting sort by the least row keeps the cells of one row in their own order.
    lvector least(mesh.cell_count());
    // Rows run from 1 to equation_count and are counted one place further on, so the last index
    // needed is equation_count + 1.
    std::vector<int> starts(static_cast<std::size_t>(system.equation_count) + 2, 0);
    int active = 0;
    for (int c = 1; c <= mesh.cell_count(); ++c) {
        if (!mesh.cell_active(c)) continue;
        int row = system.equation_count;
        for (const int node : mesh.NODIX.row(c).first(mesh.nodes_per_cell))
            if (node >= 1 && node <= row_of.size()) row = std::min(row, row_of[node]);
        least[c] = row;
        ++starts[static_cast<std::size_t>(row) + 1];
        ++active;
    }
    // Now starts[r] is the number of cells whose least row is below r. Cells 1, 2 and 3 with least
    // rows 5, 2 and 5 come out in the order 2, 1, 3.
    for (std::size_t row = 1; row < starts.size(); ++row) starts[row] += starts[row - 1];
    lvector order(active);
    for (int c = 1; c <= mesh.cell_count(); ++c)
        if (mesh.cell_active(c)) order[++starts[static_cast<std::size_t>(least[c])]] = c;
    return order;
}
