// The row edits by which conditions at nodes enter the matrices, the residuals and the source.
#include <utility>

#include "baselib/runtime/errors.h"
#include "baselib/runtime/trace.h"
#include "expr/formularec.h"
#include "mesh/core/numbering.h"
#include "solve/boundary.h"
#include "solve/cell_rows.h"
#include "solve/discrete_system.h"

namespace {

/// The conditions on one nodal variable, with its rows.
class variable_blocks {
public:
    // The table references point into run.system, so tabulate_bcs must not run while an instance
    // lives. Time rows count only when both the run and this variable's own equation have time
    // terms.
    variable_blocks(pdedat& run, mesh_cursor& cursor, mesh_cursor& partner, int variable)
        : run_{run},
          system_{*run.system},
          cursor_{cursor},
          partner_{partner},
          variable_{variable},
          lists_{system_.conditions.by_variable[variable]},
          row_of_{system_.equation_map[variable]},
          has_time_terms_{run.time_dependent && run.variables[variable].time_dependent_equation} {}

    void lbc_matrix();
    void lbc_operate();
    void jbc_matrix();
    void jbc_operate();
    void pbc_matrix();
    void pbc_operate();
    void vbc_matrix();
    void vbc_operate();

private:
    [[nodiscard]] const bcrec& record(int bc) const {
        return run_.formulas->boundary_conditions.records[bc];
    }
    // Reads the region under the cursor, so the cursor must already stand on the node or have the
    // cell loaded; otherwise the entry belongs to the previous place.
    [[nodiscard]] int entry_in(const bcrec& condition) const {
        return bcs::find_bc_regix(condition, cursor_.region());
    }
    /// Gives a replaced row the size of the rows around it.
    [[nodiscard]] double row_size() const { return system_.space_eigen_scale[variable_]; }

    template <class Visit>
    void for_contact_sides(Visit visit);
    template <class Visit>
    void for_implicit_values(Visit visit);
    void add_partner_block(const conditioned_side& contact, int column_variable);
    void add_basis_row(sparsemx& matrix, int row, int column_variable, const tree* derivative);
    double fold_row(sparsemx& matrix, const node_tie& tie) const;
    void fold_residuals(const node_tie& tie);

    pdedat& run_;
    discrete_system& system_;
    mesh_cursor& cursor_;
    mesh_cursor& partner_;
    int variable_;
    const variable_conditions& lists_;
    const lvector& row_of_;
    bool has_time_terms_;
    // Work space that successive integrations overwrite. A block must be added to the matrix
    // before the next integral is formed.
    dmatrix block_;
    dvector local_;
    lvector rows_, columns_;
};

// Adds the node's entry to its image's and zeroes it in one step, so nothing is counted twice.
// With factor -1, 3 at the node and 5 at the image become 0 and 2.
void fold_entry(dvector& vector, const lvector& row_of, const node_tie& tie) {
    vector[row_of[tie.image]] += tie.factor * std::exchange(vector[row_of[tie.node]], 0);
}

/// Moves the equation of a tied node onto its image and returns the diagonal entry that it had.
double variable_blocks::fold_row(sparsemx& matrix, const node_tie& tie) const {
    const int from = row_of_[tie.node];
    const double diagonal = matrix.fetch(from, from);
    // The entries keep their columns and change row only, so folding can make a symmetric matrix
    // unsymmetric.
    for (const auto [column, value] : matrix.row_entries(from))
        if (value != 0) matrix.addto(row_of_[tie.image], column, tie.factor * value);
    matrix.clear_row(from);
    return diagonal;
}

void variable_blocks::fold_residuals(const node_tie& tie) {
    fold_entry(system_.space_residual, row_of_, tie);
    if (has_time_terms_) fold_entry(system_.time_residual, row_of_, tie);
}

// Point loads.

void variable_blocks::lbc_matrix() {
    for (const auto [node, bc] : lists_.loads) {
        if (!cursor_.stand_on_node_in(node, record(bc).regions)) continue;
        const int entry = entry_in(record(bc));
        for (int j = 1; j <= run_.variable_count; ++j) {
            // A field variable has a column for each node, any later variable a single one at
            // index 1. With two fields and three variables, node 7 uses [1][7], [2][7] and [3][1].
            const int column = system_.equation_map[j][j <= run_.field_count ? node : 1];
            system_.space_matrix.addto(row_of_[node], column,
                                       cursor_.eval(trees::entry(record(bc).jacobian, entry, j)));
        }
    }
}

void variable_blocks::lbc_operate() {
    for (const auto [node, bc] : lists_.loads)
        if (cursor_.stand_on_node_in(node, record(bc).regions))
            system_.space_residual[row_of_[node]] +=
                cursor_.eval(record(bc).values[entry_in(record(bc))]);
}

// Contact boundaries: the flux g(JUMP) leaves the cell on each side.

template <class Visit>
void variable_blocks::for_contact_sides(Visit visit) {
    for (const int cell : system_.conditions.jump_cells) {
        cursor_.integrate_sides_of(cell);
        for_conditioned_sides(run_, cursor_, partner_, variable_, bc_kind::jump,
                              [&](const conditioned_side& contact) {
                                  if (contact.partner_side != 0) visit(contact);
                              });
    }
}

/// The derivative by the far values is the near one with the other sign, on the partner's basis.
void variable_blocks::add_partner_block(const conditioned_side& contact, int column_variable) {
    const compmesh& mesh = cursor_.mesh;
    const elements& far = partner_.cell;
    treeval::surf_jacobian(partner_.ev, block_,
                           trees::entry(contact.condition.jacobian, contact.entry, column_variable),
                           contact.partner_side);
    // The equations belong to the near side, the columns to the far cell: each far node on the
    // side hands its row of the block to its image's equation. The near block enters with -1 and
    // this one with +1, so a derivative of 4 gives -4 and +4, and raising both sides equally
    // changes nothing.
    for (const int a : numbering::side_nodes(mesh.basis, contact.partner_side)) {
        const int twin = mesh.image_of(far.nodes[a]);
        if (twin == 0) continue;
        for (int b = 1; b <= far.node_count; ++b)
            system_.space_matrix.addto(
                row_of_[twin], system_.equation_map[column_variable][far.nodes[b]], block_(a, b));
    }
}

void variable_blocks::jbc_matrix() {
    for_contact_sides([&](const conditioned_side& contact) {
        list_cell_rows(rows_, row_of_, cursor_.cell);
        for (int j = 1; j <= run_.field_count; ++j) {
            const tree* derivative = trees::entry(contact.condition.jacobian, contact.entry, j);
            if (trees::is_zero(derivative)) continue;
            treeval::surf_jacobian(cursor_.ev, block_, derivative, contact.side);
            list_cell_rows(columns_, system_.equation_map[j], cursor_.cell);
            system_.space_matrix.add_block(rows_, columns_, block_, -1);
            add_partner_block(contact, j);
        }
    });
    // Folding clears the node's row, so the new equation u(node) - u(image) = 0 is stored
    // afterwards. The time row stays empty, since the tie has no time terms.
    for (const node_tie& tie : lists_.merges) {
        fold_row(system_.space_matrix, tie);
        if (has_time_terms_) fold_row(system_.time_matrix, tie);
        system_.space_matrix.store(row_of_[tie.node], row_of_[tie.node], 1);
        system_.space_matrix.store(row_of_[tie.node], row_of_[tie.image], -1);
    }
}

void variable_blocks::jbc_operate() {
    for_contact_sides([&](const conditioned_side& contact) {
        treeval::surf_galerkin(cursor_.ev, local_, contact.condition.galerkin[contact.entry],
                               contact.side);
        add_cell_vector(system_.space_residual, row_of_, cursor_.cell, local_, -1);
    });
    const dvector& u = (*cursor_.ev.solution)[variable_];
    for (const node_tie& tie : lists_.merges) {
        fold_residuals(tie);
        // Overwrites the zero left by the fold with the mismatch of the pair, matching the 1 and
        // -1 in jbc_matrix: values 3.5 and 3 give 0.5.
        system_.space_residual[row_of_[tie.node]] = u[tie.node] - u[tie.image];
    }
}

// Periodic nodes: the image carries the whole equation, the node's row says d (u - f u') = 0.

void variable_blocks::pbc_matrix() {
    for (const node_tie& tie : system_.conditions.periodic) {
        const auto tie_rows = [&](sparsemx& matrix) {
            const double diagonal = fold_row(matrix, tie);
            matrix.store(row_of_[tie.node], row_of_[tie.node], diagonal);
            // With factor -1 and diagonal 4 the row reads 4u + 4u' = 0, so the pair takes opposite
            // values.
            matrix.store(row_of_[tie.node], row_of_[tie.image], -tie.factor * diagonal);
            return diagonal;
        };
        const double space_diagonal = tie_rows(system_.space_matrix);
        // The time matrix gets the same tie at its own diagonal, so that a weighted sum of the two
        // matrices still states it.
        const double time_diagonal = has_time_terms_ ? tie_rows(system_.time_matrix) : 0;
        // One non-zero diagonal is enough to hold the tie; with neither, the node's row would be
        // empty and the matrix singular.
        if (space_diagonal == 0 && time_diagonal == 0) exec_err("Empty Periodic Diagonal Element");
    }
}

// The node's row is left at zero rather than at the mismatch, which relies on set_bvals having
// made the pairs agree beforehand.
void variable_blocks::pbc_operate() {
    for (const node_tie& tie : system_.conditions.periodic) fold_residuals(tie);
}

// Value conditions. An explicit value is in the solution already, so its row only forbids a
// change. An implicit one is an equation of its own, summed over the cells around the node.

template <class Visit>
void variable_blocks::for_implicit_values(Visit visit) {
    for (const auto [node, bc] : lists_.values) {
        const bcrec& condition = record(bc);
        if (!condition.coupled) continue;
        // Each cell around the node within the condition's regions adds its version of the
        // equation. Two cells with the same one double the row in the matrix and the residual
        // alike, which leaves its solution unchanged. The cursor moves before entry_in looks up
        // the region.
        for (const int cell : cursor_.mesh.nodecells[node])
            if (condition.regions.contains(cursor_.mesh.CELLREG[cell]) &&
                cursor_.stand_on_node(node, cell))
                visit(row_of_[node], condition, entry_in(condition));
    }
}

void variable_blocks::add_basis_row(sparsemx& matrix, int row, int column_variable,
                                    const tree* derivative) {
    if (trees::is_zero(derivative)) return;
    const lvector& column_of = system_.equation_map[column_variable];
    if (column_variable > run_.field_count) {
        matrix.addto(row, column_of[1], row_size() * cursor_.eval(derivative));
        return;
    }
    treeval::eval_ba(cursor_.ev, local_, derivative);
    if (local_.size() != cursor_.cell.node_count) return;
    for (int a = 1; a <= local_.size(); ++a)
        matrix.addto(row, column_of[cursor_.cell.nodes[a]], row_size() * local_[a]);
}

void variable_blocks::vbc_matrix() {
    lvector held;
    for (const auto [node, bc] : lists_.values) {
        if (!record(bc).coupled) {
            held.push(row_of_[node]);
            continue;
        }
        // Rows are cleared in a pass of their own, since the cells around a node add to them
        // later; clearing during the visits would lose the shares of earlier cells.
        system_.space_matrix.clear_row(row_of_[node]);
        // Tests the run and not has_time_terms_, because a condition may bring time derivatives to
        // a variable whose own equation has none.
        if (run_.time_dependent) system_.time_matrix.clear_row(row_of_[node]);
    }
    for_implicit_values([&](int row, const bcrec& condition, int entry) {
        for (int j = 1; j <= run_.variable_count; ++j) {
            add_basis_row(system_.space_matrix, row, j, trees::entry(condition.jacobian, entry, j));
            if (run_.time_dependent)
                add_basis_row(system_.time_matrix, row, j,
                              trees::entry(condition.time_jacobian, entry, j));
        }
    });

    // Dead nodes have no equation; holding them keeps the matrix regular.
    for (int node = 1; node <= cursor_.mesh.node_count(); ++node)
        if (!cursor_.mesh.node_active(node)) held.push(row_of_[node]);
    if (held.empty()) return;
    // Held unknowns do not change, so their columns can go too, and the rest of the matrix keeps
    // its symmetry. The space matrix alone supplies the diagonal; in the time matrix it is 0.
    system_.space_matrix.clear_rowcol(held, row_size());
    if (run_.time_dependent) system_.time_matrix.clear_rowcol(held, 0);
}

void variable_blocks::vbc_operate() {
    // All value rows are emptied first, explicit ones for good. Implicit ones are then summed up
    // again, scaled by row_size as their matrix rows are.
    for (const node_condition& value : lists_.values) {
        system_.space_residual[row_of_[value.node]] = 0;
        if (has_time_terms_) system_.time_residual[row_of_[value.node]] = 0;
    }
    for_implicit_values([&](int row, const bcrec& condition, int entry) {
        system_.space_residual[row] += row_size() * cursor_.eval(condition.galerkin[entry]);
    });
}

}  // namespace

void coupling::boundary_matrix(pdedat& run, mesh_cursor& cursor, mesh_cursor& partner) {
    const trace_scope trace{"coupling::boundary_matrix"};
    if (!run.system->conditions.periodic.empty()) run.settings.symmetric_flag = false;
    for (int k = 1; k <= run.field_count; ++k) {
        variable_blocks blocks{run, cursor, partner, k};
        blocks.lbc_matrix();
        blocks.jbc_matrix();
        blocks.pbc_matrix();
    }
    // A second loop, because holding a node clears its column in the rows of other variables too.
    // Done in the first, it would miss the entries that loads and contacts of later variables add
    // to that column.
    for (int k = 1; k <= run.field_count; ++k)
        variable_blocks{run, cursor, partner, k}.vbc_matrix();
}

void operate::boundary_residual(pdedat& run, mesh_cursor& cursor, mesh_cursor& partner) {
    const trace_scope trace{"operate::boundary_residual"};
    for (int k = 1; k <= run.field_count; ++k) {
        variable_blocks blocks{run, cursor, partner, k};
        blocks.lbc_operate();
        blocks.jbc_operate();
        blocks.pbc_operate();
        blocks.vbc_operate();
    }
}

void operate::boundary_source(pdedat& run) {
    discrete_system& system = *run.system;
    for (int k = 1; k <= run.field_count; ++k) {
        const variable_conditions& lists = system.conditions.by_variable[k];
        const lvector& row_of = system.equation_map[k];
        // The source is folded over the same ties as the residual, so that their difference in
        // cgsolve::residual refers to the same equations.
        for (const node_tie& tie : lists.merges) fold_entry(system.source, row_of, tie);
        for (const node_tie& tie : system.conditions.periodic)
            fold_entry(system.source, row_of, tie);
        for (const node_condition& value : lists.values) system.source[row_of[value.node]] = 0;
    }
}
