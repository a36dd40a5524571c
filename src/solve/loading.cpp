#include "solve/loading.h"

#include <utility>

#include "baselib/runtime/debug.h"
#include "baselib/runtime/errors.h"
#include "baselib/runtime/trace.h"
#include "graphics/displaypad.h"
#include "mesh/core/compmesh.h"
#include "solve/boundary.h"
#include "solve/discrete_system.h"
#include "solve/pdedat.h"

namespace {

/// Linking is cheap per node, so the interface runs only once in so many.
constexpr int link_tick_interval = 4096;
/// The node lists of the cells around the node so many nodes ahead are asked for while a node is
/// linked: the cells around a node lie far apart among the cells of a large mesh.
constexpr int link_prefetch_distance = 4;

/// Appends the nodes of the cells around `node`, with their images, each once: a node whose
/// `listed_by` entry is `row` is in the row already.
void append_neighbourhood(const compmesh& mesh, int node, int row, lvector& listed_by,
                          lvector& columns) {
    const auto add = [&](int column) {
        if (std::exchange(listed_by[column], row) != row) columns.push(column);
    };
    for (const int cell : mesh.nodecells[node])
        for (const int other : mesh.NODIX.row(cell).first(mesh.nodes_per_cell)) {
            add(other);
            if (const int image = mesh.image_of(other)) add(image);
        }
}

void check_periodic_images(pdedat& run) {
    for (const int node : run.periodic_nodes) {
        if (run.mesh->image_of(node) != 0) continue;
        run.mesh->print(debug_stream(), "BAD IMAGES");
        exec_err("BAD PERIODIC IMAGE TABLE");
    }
}

void number_unknowns(pdedat& run) {
    lvector block_sizes(run.field_count, run.mesh->node_count());
    for (int g = 1; g <= run.global_count; ++g) block_sizes.push(1);
    if (run.constraint_count > 0) block_sizes.push(run.constraint_count);
    discrete_system& system = *run.system;
    system.nodal_equations = run.mesh->node_count() * run.field_count;
    system.equation_count = sparsex::resize_map(system.equation_map, block_sizes);
}

/// A global variable couples with every unknown, a constraint with every nodal one.
void add_dense_borders(pdedat& run) {
    discrete_system& system = *run.system;
    for (int row = system.nodal_equations + 1; row <= system.equation_count; ++row) {
        const bool is_global = row <= system.nodal_equations + run.global_count;
        const int last = is_global ? system.equation_count : system.nodal_equations;
        for (int other = 1; other <= last; ++other) {
            system.space_matrix.store(row, other, 0);
            system.space_matrix.store(other, row, 0);
        }
        system.space_matrix.store(row, row, 0);
    }
}

void link_nodes(pdedat& run, sparsemx& matrix, bool with_values) {
    const trace_scope trace{"loading::link_matrix"};
    const pad_line status{run.pad(), "Linking Matrix"};
    const compmesh& mesh = *run.mesh;
    // A node meets each neighbour in several cells; listing it once leaves less to sort.
    lvector listed_by(mesh.node_count());
    const auto list = [&](int node, lvector& columns) {
        if (node % link_tick_interval == 0) run.cpu_tick();
        if (const int ahead = node + link_prefetch_distance; ahead <= mesh.node_count())
            for (const int cell : mesh.nodecells[ahead]) __builtin_prefetch(&mesh.NODIX(cell, 1));
        columns.push(node);
        listed_by[node] = node;
        if (!mesh.node_active(node)) return;
        append_neighbourhood(mesh, node, node, listed_by, columns);
        if (const int image = mesh.image_of(node))
            append_neighbourhood(mesh, image, node, listed_by, columns);
    };
    if (with_values)
        matrix.set_pattern(mesh.node_count(), list);
    else
        matrix.set_pattern_only(mesh.node_count(), list);
}

}  // namespace

void loading::link_matrix(pdedat& run, sparsemx& matrix) { link_nodes(run, matrix, true); }

void loading::link_pattern(pdedat& run, sparsemx& matrix) { link_nodes(run, matrix, false); }

void loading::map_matrix(pdedat& run, status_panel panel) {
    const trace_scope trace{"loading::map_matrix"};
    discrete_system& system = *run.system;
    number_unknowns(run);
    operate::tabulate_bcs(run);
    check_periodic_images(run);

    // Only the pattern of the coupling is read; its values would be as large as the global
    // matrix's while both are held.
    sparsemx coupling;
    link_pattern(run, coupling);
    run.do_status(panel);

    sparsex::renumbering order;
    if (run.settings.reorder && run.settings.symmetric_flag && !run.time_dependent) {
        const pad_line status{run.pad(), "Reordering"};
        order = sparsex::bandmin(coupling, [&run] { run.cpu_tick(); });
    }
    {
        const pad_line status{run.pad(), "Allocate Matrix"};
        // Solved mesh first, the fields never meet the columns of the mesh nor the mesh those
        // of the fields: their blocks would hold zeros that every pass over the matrices reads.
        const bool apart = run.time_dependent && run.settings.moving && system.motion.chosen;
        const auto moves = [&run](int k) { return run.variables[k].mover_coordinate != 0; };
        const auto couples = [&](int k, int j) { return !apart || moves(k) == moves(j); };
        sparsex::replicate(system.space_matrix, system.equation_map, coupling, order,
                           run.field_count, system.equation_count - system.nodal_equations,
                           [&run] { run.cpu_tick(); }, couples);
        system.rows_renumbered = !order.new_of_old.empty();
        system.space_matrix.set_threads(run.settings.threads);
        add_dense_borders(run);
    }
    system.source.clear();
    system.motion.forget_grid();
    system.element_places.clear();
    system.correction.assign(system.equation_count, 0);
    system.multipliers.assign(run.constraint_count, 0);
    run.do_status(panel);
}
