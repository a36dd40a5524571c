// Where the boundary conditions act, and the values that they prescribe.
#include "baselib/runtime/errors.h"
#include "baselib/runtime/trace.h"
#include "domain/plane/domain.h"
#include "expr/formularec.h"
#include "mesh/core/numbering.h"
#include "solve/boundary.h"
#include "solve/discrete_system.h"

namespace {

const bcrec& record_of(const pdedat& run, int bc) {
    return run.formulas->boundary_conditions.records[bc];
}

// KINDEX counts within the joints, edges or faces, so its meaning depends on NODEKIND. Interior
// nodes are an error: the caller must skip them, as tabulate_bcs does.
int node_bc(const compmesh& mesh, int node, int variable) {
    const int item = mesh.KINDEX[node];
    switch (mesh.NODEKIND[node]) {
    case node_kind::joint: return mesh.domain->find_joint_bc(item, variable);
    case node_kind::edge: return mesh.domain->find_edge_bc(item, variable);
    case node_kind::face: return mesh.domain->find_face_bc(item, variable);
    default: exec_err("BC on interior node");
    }
}

/// The map that takes the node's joint, edge or face to an image; 0 when it has none.
int periodic_map_of(const compmesh& mesh, int node) {
    // The three lists hold different types, hence the generic lambda. A map counts only if the
    // item also has an image.
    const auto map_of = [](const auto& item) { return item.pimage > 0 ? item.periodic : 0; };
    const int item = mesh.KINDEX[node];
    switch (mesh.NODEKIND[node]) {
    case node_kind::joint: return map_of(mesh.domain->jointlist[item]);
    case node_kind::edge: return map_of(mesh.domain->edgelist[item]);
    case node_kind::face: return map_of(mesh.domain->facelist[item]);
    default: exec_err("Periodic Interior Node");
    }
}

void list_periodic_node(pdedat& run, int node) {
    const compmesh& mesh = *run.mesh;
    const int image = mesh.image_of(node);
    if (image == 0 || image == node || mesh.node_is(node, node_flag::jump_pair)) return;
    const int map = periodic_map_of(mesh, node);
    if (map == 0) return;
    if (mesh.image_of(image) != node) exec_err("IMAGE NODES NOT RECIPROCAL");
    // A pair is listed once, or its rows would be folded there and back. For 3 and 9, both with
    // maps, 3 records the tie and 9 returns here; if 3 had no map, 9 would record it.
    if (image < node && periodic_map_of(mesh, image) != 0) return;  // tied from the other end
    run.periodic_nodes.push(node);
    run.system->conditions.periodic.push(
        {node, image, mesh.domain->maplist[map].sign < 0 ? -1.0 : 1.0});
}

/// By variable: the nodes at which it may jump.
using jumping_nodes = bitvector2;

void list_node_conditions(pdedat& run, int node, jumping_nodes& jumps) {
    boundary_lists& lists = run.system->conditions;
    for (int k = 1; k <= run.field_count; ++k) {
        const int bc = node_bc(*run.mesh, node, k);
        if (bc <= 0) continue;
        const bcrec& record = record_of(run, bc);
        if (is_value_kind(record.kind)) {
            lists.by_variable[k].values.push({node, bc});
            lists.has_implicit_values |= record.coupled;
        } else if (record.kind == bc_kind::point_load) {
            lists.by_variable[k].loads.push({node, bc});
        } else if (record.kind == bc_kind::jump) {
            // Marked but not listed yet: flag_cell adds nodes from the sides, and list_merges
            // needs the complete sets.
            jumps[k].set_bit(node);
        }
    }
}

bool constrains(const constraintrec& constraint, const compmesh& mesh, int cell) {
    const int region = mesh.CELLREG[cell];
    // A volume constraint takes the whole region; a surface one takes the cells in its regions
    // that have a side on one of its edges or faces.
    if (constraint.regions.test(region)) return true;
    if (!constraint.surface_regions.test(region)) return false;
    for (int side = 1; side <= mesh.sides(); ++side) {
        const int boundary = mesh.BDID(cell, side);
        if (boundary > 0 && (constraint.edges.test(boundary) || constraint.faces.test(boundary)))
            return true;
    }
    return false;
}

void flag_cell(pdedat& run, int cell, jumping_nodes& jumps) {
    compmesh& mesh = *run.mesh;
    using enum cell_flag;
    // Flags from an earlier tabulation go first, also on inactive cells, which then keep none of
    // the four.
    for (const cell_flag flag : {boundary, constraint, natural, jump}) mesh.unmark_cell(cell, flag);
    if (!mesh.cell_active(cell)) return;

    for (int side = 1; side <= mesh.sides(); ++side) {
        if (mesh.BDID(cell, side) == 0) continue;
        mesh.mark_cell(cell, boundary);
        for (int k = 1; k <= run.field_count; ++k) {
            if (side_condition(run, cell, side, k, bc_kind::natural)) mesh.mark_cell(cell, natural);
            if (!side_condition(run, cell, side, k, bc_kind::jump)) continue;
            mesh.mark_cell(cell, jump);
            for (const int position : numbering::side_nodes(mesh.basis, side))
                jumps[k].set_bit(mesh.NODIX(cell, position));
        }
    }
    // Listed after the side loop, so a cell enters once however many sides or variables jump; a
    // second entry would integrate its flux twice.
    if (mesh.cell_is(cell, jump)) run.system->conditions.jump_cells.push(cell);
    for (const constraintrec& record : run.formulas->constraints)
        if (constrains(record, mesh, cell)) mesh.mark_cell(cell, constraint);
}

/// Where one variable jumps the nodes are split for all; the others keep one value on each pair.
void list_merges(pdedat& run, const jumping_nodes& jumps) {
    bitvector split;
    for (const bitvector& nodes : jumps) split.sum(nodes);
    for (int node = split.next(0); node != 0; node = split.next(node)) {
        const int image = run.mesh->image_of(node);
        // The test drops nodes without an image (0) and the higher end of a pair. If 4 and 11 are
        // split because variable 1 jumps, variable 2 gets the merge {4, 11} and variable 1 none.
        if (image <= node || !split.test(image)) continue;
        for (int k = 1; k <= run.field_count; ++k)
            if (!jumps[k].test(node))
                run.system->conditions.by_variable[k].merges.push({node, image});
    }
}

/// The value at t(n+1) whose backward difference is `velocity`.
double position_from_velocity(const pdedat& run, int variable, int node, double velocity,
                              int order) {
    // Solves v = w0 u(n+1) + w1 u(n) + ... for u(n+1). At order 1 with step 0.5 the weights are 2
    // and -2: from u = 3 and v = 4, (4 + 6) / 2 = 5, which is 3 + 0.5 · 4.
    for (int i = order; i >= 1; --i)
        velocity -= run.time.weight[i] * run.state.at_level(i)[variable][node];
    return velocity / run.time.weight[0];
}

}  // namespace

// Null also when the boundary has a condition of another kind for the variable, and on sides off
// any boundary, where BDID is not positive.
const bcrec* side_condition(const pdedat& run, int cell, int side, int variable, bc_kind kind) {
    const int boundary = run.mesh->BDID(cell, side);
    const int bc = boundary > 0 ? run.mesh->domain->find_surf_bc(boundary, variable) : 0;
    return bc > 0 && record_of(run, bc).kind == kind ? &record_of(run, bc) : nullptr;
}

int face_partner(mesh_cursor& cursor, int side, mesh_cursor& partner) {
    const compmesh& mesh = cursor.mesh;
    const int cell = cursor.cell.cell;
    // A negative NABOR marks a neighbour across a contact: -12 gives cell 12, while an ordinary
    // neighbour 12 gives -12 and returns 0. The far cell refers back with -cell, by which its side
    // is found.
    const int across = -mesh.NABOR(cell, side);
    if (across <= 0 || !is_contact_boundary(mesh, mesh.BDID(cell, side))) return 0;
    const int facing = mesh.find_side(across, -cell);
    partner.integrate_sides_of(across);
    treeval::link_sides(cursor.ev, side, partner.ev, facing);
    return facing;
}

void operate::tabulate_bcs(pdedat& run) {
    const trace_scope trace{"operate::tabulate_bcs"};
    const compmesh& mesh = *run.mesh;
    run.system->conditions = {};
    run.system->conditions.by_variable.resize(run.field_count);
    run.periodic_nodes.clear();

    jumping_nodes jumps(run.field_count);
    for (int node = 1; node <= mesh.node_count(); ++node) {
        if (!mesh.node_active(node) || mesh.node_interior(node)) continue;
        list_periodic_node(run, node);
        list_node_conditions(run, node, jumps);
    }
    // Cells come after nodes and merges last, because both passes add to jumps.
    for (int cell = 1; cell <= mesh.cell_count(); ++cell) flag_cell(run, cell, jumps);
    list_merges(run, jumps);
}

void operate::set_bvals(pdedat& run, dvector2& solution, double time, int order) {
    const trace_scope trace{"operate::set_bvals"};
    const boundary_lists& lists = run.system->conditions;
    if (lists.has_implicit_values) run.settings.symmetric_flag = false;
    mesh_cursor cursor{run, eval_role::assembly, solution, time};
    for (int k = 1; k <= run.field_count; ++k) {
        dvector& u = solution[k];
        for (const auto [node, bc] : lists.by_variable[k].values) {
            const bcrec& record = record_of(run, bc);
            // A frozen mover is one whose velocity is zero: its nodes stay where they are.
            const bool is_velocity =
                record.kind == bc_kind::velocity || record.kind == bc_kind::fixed;
            // Coupled values are solved for as equations, and at order 0 there is no difference
            // formula to turn a velocity into a position.
            if (record.coupled || (is_velocity && order == 0) ||
                !cursor.stand_on_node_in(node, record.regions))
                continue;
            const double x = cursor.eval(record.galerkin[bcs::find_bc_regix(record, cursor.region())]);
            u[node] = is_velocity ? position_from_velocity(run, k, node, x, order) : x;
        }
        for (const auto [node, image, factor] : lists.periodic) {
            // The factor is 1 or -1 and so its own inverse. With -1, 3 at the node and -5 at the
            // image give 0.5 · (5 + 3) = 4, then -4.
            u[node] = 0.5 * (factor * u[image] + u[node]);
            u[image] = factor * u[node];
        }
    }
}
