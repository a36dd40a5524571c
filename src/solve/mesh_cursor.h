// Walking over the computational mesh while evaluating expressions on it.
#pragma once

#include <memory>

#include "expr/evaluator.h"
#include "expr/treeval.h"
#include "graphics/displaypad.h"
#include "mesh/core/compmesh.h"
#include "solve/pdedat.h"

/// One of the run's evaluators with its cell record and locator, set to a solution and a time.
class mesh_cursor {
    struct spare_records;
    pdedat& run_;
    bool holds_fitting_role_;
    /// Used when a global operator is evaluated in the middle of another.
    std::unique_ptr<spare_records> spare_;

public:
    /// The time derivatives are the run's own.
    mesh_cursor(pdedat& run, eval_role role, const dvector2& solution, double time);
    ~mesh_cursor();

    /// Loads a cell and places its quadrature points.
    void integrate_over(int cell_number);
    /// Loads a cell; a straight one's quadrature points are placed when an integral asks for them.
    void integrate_over_when_asked(int cell_number);
    /// Loads a cell and prepares the quadrature points of its sides.
    void integrate_sides_of(int cell_number);

    /// Stands on a node, in the given cell or (0) in that of the highest region. False, without
    /// moving, for a dead node or one without cells.
    bool stand_on_node(int node, int cell_number = 0);
    /// Stands on a node in the highest of `regions` that holds it, which a condition names. A node
    /// on a face may also be held by a region beyond it, where another surface touches the face at
    /// that node only. Falls back on the highest region when none is listed.
    bool stand_on_node_in(int node, const nvector& regions);
    void stand_at(int cell_number, const local_coords& local);
    void stand_at_centroid(int cell_number);
    /// For expressions that do not depend on position.
    void stand_anywhere();

    double eval(tree_ref root) { return treeval::eval(ev, root); }
    [[nodiscard]] int region() const { return cell.region; }

    compmesh& mesh;
    evaluator& ev;
    elements& cell;
    locator& at;
};

/// Long loops let the interface run once in so many cells or nodes.
constexpr int tick_interval = 256;

/// Calls `visit(cell)` for each active cell, in order; `countdown` shows how many are left.
template <class Visit>
void for_active_cells(pdedat& run, const pad_line* countdown, Visit visit) {
    const compmesh& mesh = *run.mesh;
    for (int c = 1; c <= mesh.cell_count(); ++c) {
        if (mesh.cell_active(c)) visit(c);
        if (c % tick_interval != 0) continue;
        if (countdown) countdown->update_num(mesh.cell_count() - c);
        run.cpu_tick();
    }
}

template <class Visit>
void for_active_cells(pdedat& run, Visit visit) {
    for_active_cells(run, nullptr, visit);
}

/// Where the rows are numbered apart from the nodes, the active cells in the order of the least
/// row of the first variable among their nodes, cells of one least row in their own order; else
/// empty.
lvector cells_by_rows(const pdedat& run);

/// Calls `visit(cell)` for each active cell, in the order of `cells_by_rows` where it gives one,
/// else in their own order. A walk that adds to the global matrix or vectors then reads and
/// writes them along their rows, as the cells around a node come one after another; in the
/// cells' own order they lie far apart. Walks whose sums must agree take the same order.
template <class Visit>
void for_cells_by_rows(pdedat& run, const pad_line* countdown, Visit visit) {
    const lvector order = cells_by_rows(run);
    if (order.empty()) return for_active_cells(run, countdown, visit);
    for (int i = 1; i <= order.size(); ++i) {
        visit(order[i]);
        if (i % tick_interval != 0) continue;
        if (countdown) countdown->update_num(order.size() - i);
        run.cpu_tick();
    }
}

/// Stands the cursor on each live node in turn and calls `visit(node)`.
template <class Visit>
void for_each_node(pdedat& run, mesh_cursor& cursor, Visit visit) {
    for (int v = 1; v <= run.mesh->node_count(); ++v) {
        if (cursor.stand_on_node(v)) visit(v);
        if (v % tick_interval == 0) run.cpu_tick();
    }
}

/// Calls `visit(index)` for the live values of a variable: its nodes, or a global variable's one.
template <class Visit>
void for_each_value(const pdedat& run, int variable, Visit visit) {
    if (variable > run.field_count) return visit(1);
    const compmesh& mesh = *run.mesh;
    for (int v = 1; v <= mesh.node_count(); ++v)
        if (mesh.node_active(v)) visit(v);
}

/// Whether an edge (two dimensions) or face (three) of the mesh's domain is a contact boundary.
bool is_contact_boundary(const compmesh& mesh, int boundary);
