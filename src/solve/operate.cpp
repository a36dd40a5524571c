/*
 * Forms the residual vectors of the discrete equations and their source vector. A builder walks
 * the cells and adds each one's part to the global rows, then sets the rows of point equations,
 * global variables and constraints, and last applies the boundary's part. It makes the walk itself
 * or is fed cell by cell by the assembly, whose blocks times the unknowns then replace integrals.
 * Sources can join that walk or be built alone.
 */
#include "solve/operate.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <ranges>
#include <vector>
#include <utility>

#include "baselib/runtime/scope_guard.h"
#include "baselib/runtime/trace.h"
#include "expr/cellint.h"
#include "expr/formularec.h"
#include "solve/boundary.h"
#include "solve/cell_rows.h"
#include "solve/discrete_system.h"

namespace {

// Only the fields are searched; the global variables come after them in the list.
bool any_variable(const pdedat& run, bool variable_info::*property) {
    return std::any_of(run.variables.begin(), run.variables.begin() + run.field_count,
                       [&](const variable_info& variable) { return variable.*property; });
}

/// Calls `visit(variable, row, region)` for every row of every point equation.
template <class Visit>
void for_point_rows(pdedat& run, mesh_cursor& cursor, Visit visit) {
    // Without a point equation the walk over the nodes is spared.
    if (!any_variable(run, &variable_info::point_equation)) return;
    for_each_node(run, cursor, [&](int node) {
        for (int k = 1; k <= run.field_count; ++k)
            if (run.variables[k].point_equation)
                visit(k, run.system->equation_map[k][node], cursor.region());
    });
}

/// product += block times the cell's values of a variable, one row's sum at a time.
void add_block_product(dvector& product, const dmatrix& block, const dvector& values,
                       const elements& cell) {
    // The cell's values are gathered once into a compact array, and the entries are then read row
    // by row. A block with rows (2, -1) and (-1, 2) and node values 3 and 5 adds 1 and 7 to the
    // product.
    std::array<double, max_cell_nodes> local;
    const int columns = block.columns();
    for (int i = 0; i < columns; ++i) local[i] = values[cell.nodes[i + 1]];
    const double* entries = block.entries().data();
    for (int r = 1; r <= block.rows(); ++r, entries += columns) {
        double sum = 0;
        for (int i = 0; i < columns; ++i) sum += entries[i] * local[i];
        product[r] += sum;
    }
}

/// Adds a cell's sources to `source`; `place()` readies the loaded cell's volume points,
/// and is called only where the cell has a source.
template <class Place>
void add_cell_sources(pdedat& run, mesh_cursor& cursor, int cell, dvector& local, Place place) {
    discrete_system& system = *run.system;
    bool placed = false;
    for (int k = 1; k <= run.field_count; ++k) {
        // The region comes from the mesh and not from the cursor, which may not have loaded this
        // cell until `place()` is called.
        const tree* terms =
            trees::entry(run.formulas->equations[k].source, run.mesh->CELLREG[cell]);
        if (run.variables[k].point_equation || trees::is_zero(terms)) continue;
        // An integral of zero is not itself a zero tree, so its argument is tested as well.
        if (terms->is(opcode::integral) && trees::is_zero(terms->child(1))) continue;
        // The exchange returns the old flag, so `place()` runs for the first variable with a
        // source and not again in this cell.
        if (!std::exchange(placed, true)) place();
        operate::choose_weights(run, cursor, k);
        treeval::vol_galerkin(cursor.ev, local, terms);
        add_cell_vector(system.source, system.equation_map[k], cursor.cell, local);
    }
}

/// The sources of the point equations replace whatever the cells gave their rows.
void node_source(pdedat& run, mesh_cursor& cursor) {
    // These rows are assigned, not added to, so this must follow the walk over the cells.
    for_point_rows(run, cursor, [&](int k, int row, int region) {
        run.system->source[row] =
            cursor.eval(trees::entry(run.formulas->equations[k].source, region));
    });
}

}  // namespace

// Holds the state of one residual computation. `take_blocks` and `take_sources` are optional and
// come before the first cell; then each cell is added, and `finish` is called once. Its main
// cursor has the assembly role, the same as the assembly's own, which is how a cell loaded there
// can be used here without loading it again.
class operate::residual_builder {
public:
    residual_builder(pdedat& run, const dvector2& solution, double time, operate::equations wanted)
        : wanted_{wanted},
          run_{run},
          system_{*run.system},
          equations_{run.formulas->equations},
          cursor_{run, eval_role::assembly, solution, time},
          partner_{run, eval_role::partner, solution, time},
          fields_{wanted != operate::equations::mesh},
          smooths_mesh_{any_variable(run, &variable_info::mover_equation) &&
                        wanted != operate::equations::fields},
          solution_{solution} {
        // The cells add to these vectors, so they start from zero. The time residual is left alone
        // in a run that is not time-dependent.
        system_.space_residual.assign(system_.equation_count, 0);
        if (run_.time_dependent) system_.time_residual.assign(system_.equation_count, 0);
    }

    /// Takes each field that may, in a walk with the assembly: its residual comes from blocks.
    void take_blocks() {
        // If this returns early, `from_blocks_` stays empty and every field is integrated.
        if (!fields_ || !system_.motion.chosen) return;
        from_blocks_ = system_.motion.residual_from_blocks;
        // Index 0 is unused, so that fields count from 1; fields beyond the list given are padded
        // as not coming from blocks.
        from_blocks_.resize(run_.field_count + 1, false);
        space_products_.resize(run_.field_count + 1);
        time_products_.resize(run_.field_count + 1);
    }

    [[nodiscard]] bool takes_blocks(int k) const {
        return k >= 1 && k < std::ssize(from_blocks_) && from_blocks_[k];
    }

    /// Adds the block times the loaded cell's values (or rates) of the column's variable.
    void add_block(int k, int j, bool time, const dmatrix& block) {
        const elements& cell = cursor_.cell;
        const dvector2& set = time ? run_.state.time_history.udot : solution_;
        dvector& product = (time ? time_products_ : space_products_)[k];
        // An emptied product marks the start of a new cell and is set to zeros here; later blocks
        // of the same row of blocks add to it.
        if (product.size() != block.rows()) product.assign(block.rows(), 0);
        if (!set.has(j) || set[j].empty()) return;  // no rates before the first step
        add_block_product(product, block, set[j], cell);
    }

    void build() {
        const pad_line status{run_.pad(), "Residual", cursor_.mesh.cell_count()};
        for_cells_by_rows(run_, &status, [&](int c) { add_cell(c, false); });
        finish();
    }

    /// Adds a cell's part. A cell that the assembly cursor holds already, with its volume points
    /// placed, is not loaded again.
    void add_cell(int c, bool loaded) {
        const compmesh& mesh = cursor_.mesh;
        if (fields_) {
            // The number is compared too, since the shared cell record may have moved to another
            // cell in the meantime.
            const bool held = loaded && cursor_.cell.cell == c;
            if (!held) {
                mesh.load_cell(cursor_.cell, c);
                // Every field is integrated in a freshly loaded cell, so products left from blocks
                // are dropped; they would otherwise be added to a later cell.
                for (dvector2* products : {&space_products_, &time_products_})
                    for (dvector& product : *products) product.clear();
            }
            cell_operate(false, held);
            // The side integrals may have left the evaluator on surface points, so the volume
            // points are taken up again before a source is integrated.
            if (sources_)
                add_cell_sources(run_, cursor_, c, source_local_,
                                 [&] { treeval::reuse_volume_weights(cursor_.ev, cursor_.cell); });
        }
        if (!smooths_mesh_) return;
        // The mesh equations are taken on the saved positions where there are any. This replaces
        // the geometry in the cell record, so the fields and the sources must be done before it.
        mesh.localcell(cursor_.cell, c, mesh.XBASIS[c],
                       mesh.saved_positions.empty() ? mesh.POS : mesh.saved_positions);
        if (!mesh_from_kept_blocks()) cell_operate(true, false);
    }

    /// The cells' sources join the walk; only the fields' rows have any.
    void take_sources() {
        if (!fields_) return;
        sources_ = true;
        system_.source.assign(system_.equation_count, 0);
    }

    void finish() {
        // Point rows are assigned and so must follow the cells. The boundary comes after all the
        // other rows, and the sources keep the same order: cells, nodes, boundary.
        node_operate();
        scalar_operate();
        operate::boundary_residual(run_, cursor_, partner_);
        if (!sources_) return;
        node_source(run_, cursor_);
        operate::boundary_source(run_);
    }

private:
    [[nodiscard]] bool has_time_terms(int variable) const {
        return run_.time_dependent && run_.variables[variable].time_dependent_equation;
    }

    /// Adds the loaded cell's part of the mesh equations from the blocks of the last assembly,
    /// if they may give it and the cell stands where they were made. The blocks hold the volume
    /// terms only: the natural sides are integrated.
    bool mesh_from_kept_blocks() {
        const mesh_first_steps& motion = system_.motion;
        elements& cell = cursor_.cell;
        if (motion.kept.cells.size() < std::size_t(cell.cell)) return false;
        const kept_mesh_blocks::cell_record& record = motion.kept.cells[cell.cell - 1];
        // The positions are compared bit by bit: a node that moved in its last digit already sends
        // the cell back to integration.
        if (record.basis != cell.basis || record.xbasis != cell.xbasis ||
            record.positions.size() != std::size_t(cell.xnode_count) ||
            std::memcmp(record.positions.data(), &cell.positions[1],
                        record.positions.size() * sizeof(point3)) != 0)
            return false;
        // Every mesh variable is checked before anything is added. A false return therefore leaves
        // the residual untouched, and the caller can integrate the whole cell without counting a
        // part twice.
        for (int k = 1; k <= run_.field_count; ++k) {
            const variable_info& variable = run_.variables[k];
            if (variable.point_equation || !variable.mover_equation) continue;
            if (k >= std::ssize(motion.mesh_residual_from_blocks) ||
                !motion.mesh_residual_from_blocks[k])
                return false;
        }
        const auto n = static_cast<std::size_t>(run_.field_count);
        for (int k = 1; k <= run_.field_count; ++k) {
            if (run_.variables[k].point_equation || !run_.variables[k].mover_equation) continue;
            local_.assign(cell.node_count, 0);
            for (int j = 1; j <= run_.field_count; ++j) {
                // The blocks lie row by row from index 0: with 3 fields, k = 2 and j = 3 give
                // block 1 * 3 + 2 = 5.
                const dmatrix& block = record.blocks[(k - 1) * n + (j - 1)];
                // A block without rows stands for a pair of variables that has nothing to add.
                if (block.rows() == 0) continue;
                add_block_product(local_, block, solution_[j], cell);
            }
            add_cell_vector(system_.space_residual, system_.equation_map[k], cell, local_);
        }
        if (!cursor_.mesh.cell_is(cell.cell, cell_flag::natural)) return true;
        treeval::surface_weights(cursor_.ev, cell);
        for (int k = 1; k <= run_.field_count; ++k) {
            if (run_.variables[k].point_equation || !run_.variables[k].mover_equation) continue;
            operate::choose_weights(run_, cursor_, k);
            add_natural_sides(k);
        }
        return true;
    }

    /// Adds a cell vector that the blocks gave, and leaves it empty for the next cell.
    void add_product(dvector& global, int variable, dvector& product) {
        // Empty means that no block came for this variable in this cell.
        if (product.empty()) return;
        add_cell_vector(global, system_.equation_map[variable], cursor_.cell, product);
        product.clear();
    }

    void add_integral(dvector& global, int variable, const treevector& by_region) {
        const tree* terms = trees::entry(by_region, cursor_.region());
        if (trees::is_zero(terms)) return;
        treeval::vol_galerkin(cursor_.ev, local_, terms);
        add_cell_vector(global, system_.equation_map[variable], cursor_.cell, local_);
    }

    void add_natural_sides(int variable) {
        // A side's vector is scaled by its share before it reaches the rows of the space residual.
        for_conditioned_sides(
            run_, cursor_, partner_, variable, bc_kind::natural, [&](const conditioned_side& flux) {
                treeval::surf_galerkin(cursor_.ev, local_, flux.condition.galerkin[flux.entry],
                                       flux.side);
                add_cell_vector(system_.space_residual, system_.equation_map[variable],
                                cursor_.cell, local_, flux.share);
            });
    }

    /// Adds the loaded cell's part of the mesh-smoothing equations, or of all the others.
    void cell_operate(bool mover_pass, bool placed) {
        const bool natural = cursor_.mesh.cell_is(cursor_.cell.cell, cell_flag::natural);
        // True for a variable of this pass that needs volume integrals. Blocks replace them only
        // in a cell that the assembly has placed; in a freshly loaded one every variable of the
        // pass is integrated.
        const auto integrated = [&](int k) {
            const variable_info& variable = run_.variables[k];
            return !variable.point_equation && variable.mover_equation == mover_pass &&
                   !(placed && takes_blocks(k));
        };
        if (!placed) {
            // In a placed cell the volume points are taken up again only if some variable is
            // integrated or there are natural sides. If blocks give everything, the evaluator is
            // not touched.
            treeval::volume_weights(cursor_.ev, cursor_.cell);
        } else if (natural || std::ranges::any_of(std::views::iota(1, run_.field_count + 1),
                                                  integrated)) {
            treeval::reuse_volume_weights(cursor_.ev, cursor_.cell);
        }
        if (natural) treeval::surface_weights(cursor_.ev, cursor_.cell);
        for (int k = 1; k <= run_.field_count; ++k) {
            const variable_info& variable = run_.variables[k];
            if (variable.point_equation || variable.mover_equation != mover_pass) continue;
            if (!integrated(k)) {
                add_product(system_.space_residual, k, space_products_[k]);
                if (has_time_terms(k)) add_product(system_.time_residual, k, time_products_[k]);
                if (natural) {
                    // The products stand for the volume terms only. The side integrals are still
                    // formed here, and they need this variable's weights.
                    operate::choose_weights(run_, cursor_, k);
                    add_natural_sides(k);
                }
                continue;
            }
            operate::choose_weights(run_, cursor_, k);
            add_integral(system_.space_residual, k, equations_[k].galerkin);
            // An equation without time terms leaves its rows of the time residual at zero.
            if (has_time_terms(k))
                add_integral(system_.time_residual, k, equations_[k].time_galerkin);
            if (natural) add_natural_sides(k);
        }
    }

    void node_operate() {
        for_point_rows(run_, cursor_, [&](int k, int row, int region) {
            system_.space_residual[row] = cursor_.eval(trees::entry(equations_[k].galerkin, region));
            if (has_time_terms(k))
                system_.time_residual[row] =
                    cursor_.eval(trees::entry(equations_[k].time_galerkin, region));
        });
    }

    /// The rows of the global variables and of the constraints.
    void scalar_operate() {
        const scoped_value listing{active_debug.treeval, run_.debug.coupling};
        // These equations have no place of their own, but evaluation needs a loaded cell and a
        // point in it.
        cursor_.stand_anywhere();
        // The scalar rows follow the nodal ones, global variables first. With 100 nodal equations,
        // 2 global variables and 1 constraint they are 101, 102 and 103.
        int row = system_.nodal_equations;
        for (int g = 1; g <= run_.global_count; ++g) {
            const constraintrec& equation = run_.formulas->global_equations[g];
            system_.space_residual[++row] = cursor_.eval(equation.residual);
            // Global variables are numbered after the fields, so global g is variable field_count
            // + g.
            if (has_time_terms(run_.field_count + g))
                system_.time_residual[row] = cursor_.eval(equation.time_part);
        }
        for (const constraintrec& constraint : run_.formulas->constraints)
            system_.space_residual[++row] = cursor_.eval(constraint.residual);
    }

    operate::equations wanted_;
    pdedat& run_;
    discrete_system& system_;
    const eqnvector& equations_;
    mesh_cursor cursor_;
    // It has another role than `cursor_`, and is handed with it to the boundary routines.
    mesh_cursor partner_;
    bool fields_;        ///< the rows of the fields are wanted
    bool smooths_mesh_;  ///< and those of the mesh
    const dvector2& solution_;
    std::vector<bool> from_blocks_;  ///< by field: its residual comes from the assembly's blocks
    dvector2 space_products_, time_products_;  ///< those blocks times the loaded cell's unknowns
    // Scratch for one cell vector, kept as a member so that its storage can serve from cell to
    // cell.
    dvector local_;
    bool sources_ = false;  ///< each cell's sources are added to `source` in the walk
    dvector source_local_;
};

// Sets the evaluator's weights for one variable in the cursor's present cell, and returns whether
// they are upwinded. It has to be called again for each variable and cell before integrating, as
// the velocity and the diffusion depend on both the variable and the region.
bool operate::choose_weights(const pdedat& run, mesh_cursor& cursor, int variable) {
    const eqnrec& equation = run.formulas->equations[variable];
    const tree* velocity = run.variables[variable].upwind
                               ? trees::entry(equation.upwind_velocity, cursor.region())
                               : nullptr;
    // Cleared first, so that a variable without a velocity does not inherit the upwinding of the
    // one before it.
    cursor.ev.upwinding = false;
    if (velocity)
        treeval::upwind_weights(cursor.ev, trees::entry(equation.upwind_diffusion, cursor.region()),
                                velocity, run.system->equation_sign[variable]);
    return velocity != nullptr;
}

void operate::operate(pdedat& run, const dvector2& solution, double time, equations wanted) {
    const trace_scope trace{"operate::operate"};
    residual_builder{run, solution, time, wanted}.build();
}

operate::residual_alongside::residual_alongside(pdedat& run, const dvector2& solution,
                                                double time, equations wanted)
    : builder_{std::make_unique<residual_builder>(run, solution, time, wanted)} {
    // Done at once, so that `takes_blocks` can already answer before the first cell.
    builder_->take_blocks();
}

bool operate::residual_alongside::takes_blocks(int variable) const {
    return builder_->takes_blocks(variable);
}

void operate::residual_alongside::add_block(int variable, int column, bool time,
                                            const dmatrix& block) {
    builder_->add_block(variable, column, time, block);
}

// Defined here because the unique_ptr can destroy the builder only where its type is complete.
operate::residual_alongside::~residual_alongside() = default;

// True tells the builder that the assembly has this cell loaded and its volume points placed.
void operate::residual_alongside::add_loaded_cell(int cell) { builder_->add_cell(cell, true); }

void operate::residual_alongside::take_sources() { builder_->take_sources(); }

void operate::residual_alongside::finish() {
    const trace_scope trace{"operate::residual_alongside::finish"};
    builder_->finish();
}

void operate::build_source(pdedat& run, double time) {
    const trace_scope trace{"operate::build_source"};
    const pad_line status{run.pad(), "Computing Sources"};
    mesh_cursor cursor{run, eval_role::assembly, run.state.solution, time};
    run.system->source.assign(run.system->equation_count, 0);
    dvector local;
    // A cell is loaded, and its quadrature points are placed, only if some field has a source in
    // it.
    for_cells_by_rows(run, nullptr, [&](int c) {
        add_cell_sources(run, cursor, c, local, [&] { cursor.integrate_over(c); });
    });
    node_source(run, cursor);
    boundary_source(run);
}

// Turns values by variable and node into one vector by matrix row, global variables included. If a
// variable's map is (4, 2) and its values are (7, 9), row 4 gets 7 and row 2 gets 9. Rows that no
// variable maps to stay 0.
void operate::unmap_variable(const pdedat& run, dvector& global, const dvector2& solution) {
    global.assign(run.system->equation_count, 0);
    for (int k = 1; k <= run.variable_count; ++k) {
        const lvector& row_of = run.system->equation_map[k];
        for (int v = 1; v <= row_of.size(); ++v) global[row_of[v]] = solution[k][v];
    }
}
