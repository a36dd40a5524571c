// Assembly of the Jacobians, cell by cell.
#include "solve/coupling.h"

#include <array>
#include <cmath>

#include "baselib/numeric/dense.h"
#include "baselib/runtime/debug.h"
#include "baselib/runtime/timeutil.h"
#include "baselib/runtime/trace.h"
#include "expr/cellint.h"
#include "expr/formularec.h"
#include "graphics/dialog.h"
#include "solve/boundary.h"
#include "solve/cell_rows.h"
#include "solve/discrete_system.h"
#include "solve/measures.h"
#include "solve/operate.h"

namespace {

/// The size of an element block is its largest eigenvalue, to this relative accuracy.
constexpr double block_size_tolerance = 0.001;

class assembler {
public:
    assembler(pdedat& run, const dvector2& solution, double time,
              operate::residual_alongside* residual)
        : run_{run},
          residual_{residual},
          system_{*run.system},
          formulas_{*run.formulas},
          cursor_{run, eval_role::assembly, solution, time},
          partner_{run, eval_role::partner, solution, time},
          jacobians_{cursor_.ev},
          rows_(run.field_count),
          sizes_held_{system_.motion.chosen && !system_.motion.space_sizes.empty()},
          space_sizes_(sizes_held_ ? system_.motion.space_sizes : dvector(run.field_count)),
          time_sizes_(sizes_held_ ? system_.motion.time_sizes : dvector(run.field_count)) {
        number_pairs();
    }

    void add_cells(const pad_line& countdown) {
        const int cells = cursor_.mesh.cell_count();
        const bool along_rows = system_.rows_renumbered;
        for_cells_by_rows(run_, &countdown, [&](int c) {
            if (!along_rows && c < cells) prefetch_rows(c + 1);
            add_cell(c);
            if (residual_) residual_->add_loaded_cell(c);
        });
    }
    void find_magnitudes();
    void hold_sizes() const;
    void point_matrix(int k);
    void scalar_scalar();
    void find_border_norms();
    void add_boundaries() { coupling::boundary_matrix(run_, cursor_, partner_); }

private:
    [[nodiscard]] bool has_time_terms(int variable) const {
        return run_.time_dependent && run_.variables[variable].time_dependent_equation;
    }
    [[nodiscard]] int global_row(int variable) const { return system_.equation_map[variable][1]; }
    [[nodiscard]] const tree* in_region(const treevector2& table, int variable) const {
        return trees::entry(table, cursor_.region(), variable);
    }
    /// Solved mesh first, the fields never meet the columns of the mesh nor the mesh those of the
    /// fields.
    [[nodiscard]] bool apart(int k, int j) const {
        const auto moves = [&](int variable) {
            return run_.variables[variable].mover_coordinate != 0;
        };
        return system_.motion.chosen && moves(j) != moves(k);
    }
    void number_pairs();

    void add_cell(int c);
    void prefetch_rows(int c) const;
    [[nodiscard]] std::size_t element_slot(int k, int j) const;
    void add_volume_blocks(int k);
    void keep_mesh_block(int k, int j);
    double add_volume_block(sparsemx& matrix, const treevector2& table, int k, int j, double& size);
    void add_motion_blocks(sparsemx& matrix, const treevector& terms, int k);
    void add_natural_side(int k, const conditioned_side& flux);
    void add_global_column(int k, int global, double factor);
    void add_global_entries(const constraintrec& record, int row);
    void add_integral_row(const constraintrec& record, int row, bool mirrored);

    pdedat& run_;
    operate::residual_alongside* residual_;
    discrete_system& system_;
    const formularec& formulas_;
    mesh_cursor cursor_;
    mesh_cursor partner_;
    treeval::jacobian_memory jacobians_;  ///< the trees stand through one build
    lvector2 rows_;  ///< of the loaded cell, by nodal variable
    bool sizes_held_;  ///< a mesh solved first keeps the sizes of its grid's first assembly
    dvector space_sizes_, time_sizes_;  ///< summed squared sizes of each variable's own blocks
    dmatrix block_;
    std::array<dmatrix, 3> motion_blocks_;
    dvector local_;
    /// The slot of each pair of nodal variables among a cell's element places, by
    /// (equation − 1)·n + variable − 1.
    std::vector<std::size_t> pair_slot_;
    std::size_t slots_per_cell_ = 0;
};

void assembler::add_cell(int c) {
    const compmesh& mesh = cursor_.mesh;
    // Blocks from the basis products read no point: a moving mesh's cells, each assembled once
    // where it stands, would place theirs for nothing. The rows of global equations and
    // constraints evaluate their trees at the cell's first point, which must then be placed.
    if (run_.global_count == 0 && run_.constraint_count == 0)
        cursor_.integrate_over_when_asked(c);
    else
        cursor_.integrate_over(c);
    const bool natural = mesh.cell_is(c, cell_flag::natural);
    if (natural) treeval::surface_weights(cursor_.ev, cursor_.cell);
    for (int k = 1; k <= run_.field_count; ++k)
        list_cell_rows(rows_[k], system_.equation_map[k], cursor_.cell);

    for (int k = 1; k <= run_.field_count; ++k) {
        if (run_.variables[k].point_equation) {
            measures::measure_equation(run_, cursor_, k, block_);
            continue;
        }
        add_volume_blocks(k);
        if (natural)
            for_conditioned_sides(run_, cursor_, partner_, k, bc_kind::natural,
                                  [&](const conditioned_side& flux) { add_natural_side(k, flux); });
    }
    cursor_.ev.upwinding = false;

    for (int g = 1; g <= run_.global_count; ++g)
        add_integral_row(formulas_.global_equations[g], system_.nodal_equations + g, false);
    if (!mesh.cell_is(c, cell_flag::constraint)) return;
    for (int i = 1; i <= run_.constraint_count; ++i)
        add_integral_row(formulas_.constraints[i], system_.nodal_equations + run_.global_count + i,
                         true);
}

// A cell's rows lie far apart in a large matrix, and the cells around a node far apart among the
// cells, so a row is seldom still in the cache when the next cell adds to it. Asked for while the
// cell before is integrated, the rows arrive meanwhile; the sums are those of the walk in order.
void assembler::prefetch_rows(int c) const {
    const compmesh& mesh = cursor_.mesh;
    for (int k = 1; k <= run_.field_count; ++k) {
        const lvector& row_of = system_.equation_map[k];
        for (const int node : mesh.NODIX.row(c).first(mesh.nodes_per_cell)) {
            if (node < 1 || node > row_of.size()) continue;
            system_.space_matrix.prefetch_whole_row(row_of[node]);
            if (has_time_terms(k)) system_.time_matrix.prefetch_whole_row(row_of[node]);
        }
    }
}

std::size_t assembler::element_slot(int k, int j) const {
    return (static_cast<std::size_t>(cursor_.cell.cell) - 1) * slots_per_cell_ +
           pair_slot_[(k - 1) * run_.field_count + (j - 1)];
}

/// Numbers the pairs of nodal variables whose blocks a cell may add, in order.
void assembler::number_pairs() {
    pair_slot_.assign(static_cast<std::size_t>(run_.field_count) * run_.field_count, 0);
    slots_per_cell_ = 0;
    for (int k = 1; k <= run_.field_count; ++k)
        for (int j = 1; j <= run_.field_count; ++j)
            if (!apart(k, j)) pair_slot_[(k - 1) * run_.field_count + (j - 1)] = slots_per_cell_++;
}

/// Keeps a block of a mesh equation whose residual the blocks give, with where the cell stands.
void assembler::keep_mesh_block(int k, int j) {
    mesh_first_steps& motion = system_.motion;
    if (!motion.chosen || k >= std::ssize(motion.mesh_residual_from_blocks) ||
        !motion.mesh_residual_from_blocks[k])
        return;
    const elements& cell = cursor_.cell;
    const auto n = static_cast<std::size_t>(run_.field_count);
    motion.kept.cells.resize(cursor_.mesh.cell_count());
    kept_mesh_blocks::cell_record& record = motion.kept.cells[cell.cell - 1];
    record.positions.assign(&cell.positions[1], &cell.positions[1] + cell.xnode_count);
    record.basis = cell.basis;
    record.xbasis = cell.xbasis;
    record.blocks.resize(n * n);
    record.blocks[(k - 1) * n + (j - 1)] = block_;
}

/// Returns the sum of the squares of the block's entries.
double assembler::add_volume_block(sparsemx& matrix, const treevector2& table, int k, int j,
                                   double& size) {
    const tree* derivative = in_region(table, j);
    if (trees::is_zero(derivative)) return 0;
    treeval::vol_jacobian(cursor_.ev, block_, derivative);
    if (residual_ && residual_->takes_blocks(k))
        residual_->add_block(k, j, &matrix == &system_.time_matrix, block_);
    if (&matrix == &system_.space_matrix) keep_mesh_block(k, j);
    if (run_.settings.moving)
        matrix.add_block(rows_[k], rows_[j], block_, 1, system_.element_places,
                         element_slot(k, j));
    else
        matrix.add_block(rows_[k], rows_[j], block_);
    if (j == k && !sizes_held_) size += std::pow(dense::big_eigen(block_, block_size_tolerance), 2);
    // The error factors of a mesh equation read none of its blocks.
    if (run_.variables[k].mover_coordinate != 0) return 0;
    return measures::sum_of_squares(block_);
}

void assembler::add_volume_blocks(int k) {
    const eqnrec& equation = formulas_.equations[k];
    const bool upwinded = operate::choose_weights(run_, cursor_, k);
    for (int j = 1; j <= run_.field_count; ++j) {
        if (apart(k, j)) {
            // The error of a field needs no factor of the mesh either, whose residual counts as
            // none.
            measures::set_error_factor(run_, cursor_.cell.cell, k, j, 0, 0);
            continue;
        }
        const double space =
            add_volume_block(system_.space_matrix, equation.volume_jacobian, k, j, space_sizes_[k]);
        const double time =
            has_time_terms(k)
                ? add_volume_block(system_.time_matrix, equation.time_jacobian, k, j, time_sizes_[k])
                : 0;
        measures::set_error_factor(run_, cursor_.cell.cell, k, j, space, time);
    }
    for (int global = run_.field_count + 1; global <= run_.variable_count; ++global) {
        const tree* derivative = in_region(equation.volume_jacobian, global);
        if (trees::is_zero(derivative)) continue;
        treeval::scalar_jacobian(cursor_.ev, block_, derivative);
        add_global_column(k, global, 1);
    }
    if (run_.settings.moving && run_.settings.movejac && run_.variables[k].mover_coordinate == 0) {
        if (system_.motion.chosen) {
            // Solved mesh first, the fields never meet the columns of the mesh.
            run_.settings.nonlinear = true;
        } else {
            add_motion_blocks(system_.space_matrix, equation.galerkin, k);
            if (has_time_terms(k) && run_.settings.tmovej)
                add_motion_blocks(system_.time_matrix, equation.time_galerkin, k);
        }
    }
    if (!upwinded) return;
    cursor_.ev.upwinding = false;  // the error factors are those of the plain weights
    measures::measure_equation(run_, cursor_, k, block_);
}

/// The dependence of an equation on the positions of the nodes.
void assembler::add_motion_blocks(sparsemx& matrix, const treevector& terms, int k) {
    std::array<dmatrix*, 3> wanted{};
    for (int axis = 0; axis < 3; ++axis)
        if (run_.mover_variable[axis] != 0) wanted[axis] = &motion_blocks_[axis];
    if (wanted == std::array<dmatrix*, 3>{}) return;
    run_.settings.nonlinear = true;
    treeval::motion_jacobian(cursor_.ev, wanted, trees::entry(terms, cursor_.region()));
    for (int axis = 0; axis < 3; ++axis)
        if (wanted[axis]) matrix.add_block(rows_[k], rows_[run_.mover_variable[axis]], *wanted[axis]);
}

void assembler::add_natural_side(int k, const conditioned_side& flux) {
    for (int j = 1; j <= run_.variable_count; ++j) {
        const tree* derivative = trees::entry(flux.condition.jacobian, flux.entry, j);
        if (trees::is_zero(derivative)) continue;
        treeval::surf_jacobian(cursor_.ev, block_, derivative, flux.side);
        if (j <= run_.field_count)
            system_.space_matrix.add_block(rows_[k], rows_[j], block_, flux.share);
        else
            add_global_column(k, j, flux.share);
    }
}

/// Adds the first column of the element block to the column of a global variable.
void assembler::add_global_column(int k, int global, double factor) {
    if (block_.rows() != rows_[k].size()) return dialog::message_box("Pause", "GLOBAL:NDOF Mismatch");
    for (int a = 1; a <= block_.rows(); ++a)
        system_.space_matrix.addto(rows_[k][a], global_row(global), factor * block_(a, 1));
}

/// The cell's part of the row of a global equation or, mirrored into its column, of a constraint.
void assembler::add_integral_row(const constraintrec& record, int row, bool mirrored) {
    for (int j = 1; j <= run_.field_count; ++j) {
        const tree* derivative = in_region(record.jacobian, j);
        if (trees::is_zero(derivative)) continue;
        treeval::constraint_jacobian(cursor_.ev, local_, derivative, record);
        if (local_.size() != rows_[j].size()) continue;
        for (int a = 1; a <= local_.size(); ++a) {
            system_.space_matrix.addto(row, rows_[j][a], local_[a]);
            if (mirrored) system_.space_matrix.addto(rows_[j][a], row, local_[a]);
        }
    }
}

void assembler::find_magnitudes() {
    const double dt = run_.time.current_dt;
    system_.space_eigen_scale.assign(run_.variable_count, 1);
    for (int k = 1; k <= run_.field_count; ++k) {
        const double squares = space_sizes_[k] + (dt > 0 ? time_sizes_[k] / dt : 0);
        const double size = std::sqrt(squares / cursor_.mesh.cell_count());
        system_.space_eigen_scale[k] = (size == 0 ? 1 : size) * system_.equation_weight[k];
    }
}

void assembler::hold_sizes() const {
    mesh_first_steps& motion = system_.motion;
    if (!motion.chosen || sizes_held_) return;
    motion.space_sizes = space_sizes_;
    motion.time_sizes = time_sizes_;
}

/// An equation without derivatives holds node by node.
void assembler::point_matrix(int k) {
    const eqnrec& equation = formulas_.equations[k];
    for_each_node(run_, cursor_, [&](int node) {
        const int row = system_.equation_map[k][node];
        for (int j = 1; j <= run_.variable_count; ++j) {
            const int column = system_.equation_map[j][j <= run_.field_count ? node : 1];
            system_.space_matrix.store(row, column,
                                       cursor_.eval(in_region(equation.volume_jacobian, j)));
            if (has_time_terms(k))
                system_.time_matrix.store(row, column,
                                          cursor_.eval(in_region(equation.time_jacobian, j)));
        }
    });
}

/// The derivatives of a global equation or a constraint by the global variables, which are the same
/// in every compartment.
void assembler::add_global_entries(const constraintrec& record, int row) {
    const auto first = std::ranges::find_if(
        record.jacobian, [](const treevector& by_variable) { return !by_variable.empty(); });
    if (first == record.jacobian.end()) return;
    for (int j = run_.field_count + 1; j <= run_.variable_count; ++j)
        system_.space_matrix.addto(row, global_row(j), cursor_.eval(trees::entry(*first, j)));
}

/// The columns of the global variables in their own rows and in those of the constraints.
void assembler::scalar_scalar() {
    const pad_line status{run_.pad(), "Scalars", 1};
    cursor_.stand_anywhere();
    for (int g = 1; g <= run_.global_count; ++g) {
        status.update_num(g);
        const constraintrec& equation = formulas_.global_equations[g];
        const int row = system_.nodal_equations + g;
        add_global_entries(equation, row);
        if (!run_.time_dependent) continue;
        for (int h = 1; h <= run_.global_count; ++h)
            system_.time_matrix.addto(row, system_.nodal_equations + h,
                                      cursor_.eval(trees::entry(equation.time_jacobian, h)));
    }
    int row = system_.nodal_equations + run_.global_count;
    for (const constraintrec& constraint : formulas_.constraints) add_global_entries(constraint, ++row);
}

void assembler::find_border_norms() {
    system_.constraint_row_norm.clear();
    for (int row = system_.nodal_equations + 1; row <= system_.equation_count; ++row) {
        const auto entries = static_cast<double>(system_.space_matrix.columns(row).size());
        system_.constraint_row_norm.push(std::sqrt(system_.space_matrix.selfdot(row) / entries));
    }
}

void weigh_equations(pdedat& run) {
    discrete_system& system = *run.system;
    system.equation_weight.assign(run.variable_count, -1);
    for (int k = 1; k <= run.field_count; ++k)
        system.equation_weight[k] = system.equation_sign[k] < 0 ? -1 : 1;
}

void print_matrices(pdedat& run) {
    const pad_line status{run.pad(), "Printing"};
    run.system->space_matrix.print(debug_stream(), "MODIFIED SPACE JACOBIAN");
    if (run.time_dependent) run.system->time_matrix.print(debug_stream(), "MODIFIED TIME JACOBIAN");
}

void assemble(pdedat& run, const dvector2& solution, double time,
              operate::residual_alongside* residual) {
    assembler parts{run, solution, time, residual};
    {
        const pad_line countdown{run.pad(), "Building Matrix ", 1};
        parts.add_cells(countdown);
    }
    parts.find_magnitudes();
    parts.hold_sizes();
    for (int k = 1; k <= run.field_count; ++k)
        if (run.variables[k].point_equation) parts.point_matrix(k);
    if (run.global_count > 0) parts.scalar_scalar();
    parts.find_border_norms();
    parts.add_boundaries();
}

}  // namespace

void coupling::build_matrix(pdedat& run, const dvector2& solution, double time,
                            operate::residual_alongside* residual) {
    const trace_scope trace{"coupling::build_matrix"};
    const std::uint32_t start = timeutil::cpu_msec();
    discrete_system& system = *run.system;
    system.space_matrix.clear();
    if (run.time_dependent) system.time_matrix.image(system.space_matrix);
    system.step_weight = 0;
    system.error_factors.reset(run.mesh->cell_count(), run.field_count * run.field_count);

    run.cpu_tick();
    measures::get_range(run, solution);
    operate::set_method(run);
    operate::equation_signs(run, solution, time);
    weigh_equations(run);
    assemble(run, solution, time, residual);

    if (run.debug.coupling || run.settings.print_matrix) print_matrices(run);
    if (!run.time_dependent) symmetry_check(run, system.space_matrix);
    scale_factors(run);
    scale_matrix(run);
    if (run.debug.coupling) debug_print("BUILD_MATRIX TIME=%u MS\n", timeutil::cpu_msec(start));
}
