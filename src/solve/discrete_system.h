// The discrete equations of a run on its current grid.
//
// Unknowns are numbered in blocks: the nodes of each nodal variable, then the global variables,
// then one multiplier per constraint. With S the source, F the space terms, T the time terms and
// K, M the Jacobians of F and T, the solvers work on the scaled system
//
//     (Dr K Dc) y = Dr (S - F),    Dr = diag(row_scale),  Dc = diag(variable_scale),
//
// and change the solution by Dc y. The stored matrices are always the scaled ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "baselib/containers/matrix1.h"
#include "baselib/containers/vector1.h"
#include "baselib/numeric/point.h"
#include "baselib/numeric/sparsecg.h"
#include "baselib/numeric/sparsemx.h"
#include "mesh/core/basis.h"

/// A node and the number of the boundary condition that holds there.
struct node_condition {
    int node = 0;
    int bc = 0;
};

/// A node whose value is `factor` times that of its image.
struct node_tie {
    int node = 0;
    int image = 0;
    double factor = 1;
};

/// Where the conditions on one nodal variable act.
struct variable_conditions {
    vector1<node_condition> values;
    vector1<node_condition> loads;
    vector1<node_tie> merges;  ///< the split nodes of a jump boundary at which it does not jump
};

struct boundary_lists {
    vector1<variable_conditions> by_variable;
    vector1<node_tie> periodic;
    lvector jump_cells;
    bool has_implicit_values = false;
};

/// The projection behind FIT. It lasts as long as the mesh.
struct fit_system {
    sparsemx matrix;
    sparsecg::solver solver;
    bool has_pattern = false;
    bool is_plain_mass = false;  ///< neither smoothed nor with fixed rows
};

/// The space and time terms of a linear system with fixed coefficients, integrated once at some
/// base solution u0 with time derivative v0. They are affine in the solution, so elsewhere
///
///     Dr (F + T)(u, v) = Dr (F + T)(u0, v0) + (Dr K Dc) Dc⁻¹ (u - u0) + (Dr M Dc) Dc⁻¹ (v - v0).
///
/// That holds only while the matrices are those of the base, and while the nodes whose columns
/// the value conditions clear out of K keep their values.
struct affine_terms {
    std::uint64_t space_revision = 0;  ///< of K and M at the base; 0 for no base
    std::uint64_t time_revision = 0;
    dvector terms;     ///< Dr (F + T) at the base
    dvector unknowns;  ///< Dc⁻¹ u0, by equation
    dvector rates;     ///< Dc⁻¹ v0, by equation
    lvector held_rows;
    dvector held_values;  ///< u0 at the held rows
    bool compared = false;  ///< the first residual taken from the matrices was checked
    dvector change, rate_change;  ///< room for the changes of u and v since the base
};

/// Some of the unknowns, solved on the rows and columns of the step matrix that are theirs alone.
struct unknown_block {
    lvector rows;  ///< their global rows, ascending; empty until first solved on a grid
    sparsemx matrix;
    std::uint64_t copied_revision = 0;  ///< of the step matrix that `matrix` was taken from
    sparsecg::solver solver;
    /// What the block's rows of the step matrix were last formed from, on their own: the
    /// revisions of K and M, and w0; zero revisions when they were not.
    std::uint64_t space_revision = 0, time_revision = 0;
    double weight = 0;

    void forget_grid() {
        rows.clear();
        matrix.resize(0);
        copied_revision = 0;
        solver.reset();
        space_revision = time_revision = 0;
        weight = 0;
    }
};

/// The element blocks of the mesh equations from the last assembly, with the places of each
/// cell's nodes there. Where the mesh equations are linear with no part of their own, and their
/// Jacobians fixed in time, a cell that stands where its blocks were made has its residual in
/// them.
struct kept_mesh_blocks {
    struct cell_record {
        std::vector<point3> positions;  ///< empty until the cell's blocks are kept
        basis_id basis = basis_id::no_basis, xbasis = basis_id::no_basis;
        std::vector<dmatrix> blocks;  ///< by row variable and column variable; empty where zero
    };
    std::vector<cell_record> cells;

    void clear() { cells.clear(); }
};

/// A moving mesh whose equations refer to no field is solved mesh first: the mesh equations alone
/// on the start-of-step mesh, which gives the whole motion of the step, and then the fields alone
/// on the mesh where that leaves it. The system of the step is block triangular then, so solving
/// its parts in turn gives the coupled solution, without the blocks of fields by mesh positions.
struct mesh_first_steps {
    bool chosen = false;
    /// Their Jacobians do not change with the values, so one solve is exact.
    bool mesh_is_linear = false;
    bool fields_are_linear = false;  ///< while the mesh stands
    bool mesh_changes_in_time = true;  ///< the Jacobian of the mesh equations may
    /// By field: its residual in a cell is its element blocks times the cell's values and rates,
    /// which the assembly of the fields has at hand, and needs no integral of its own.
    std::vector<bool> residual_from_blocks;
    /// By mesh variable: its residual on the start-of-step mesh comes from the kept blocks.
    std::vector<bool> mesh_residual_from_blocks;
    kept_mesh_blocks kept;
    unknown_block mesh, fields;
    /// The node positions at the last assembly; empty when there was none on this grid.
    dpoint3vector assembled_at;
    /// The summed squared sizes of each variable's own element blocks, in space and in time, from
    /// the first assembly on this grid; empty before it. The cells deform as the mesh moves, but
    /// the sizes only scale each variable's rows as a whole, which a solve of one part feels in
    /// its rounding alone; a fixed mesh, too, keeps the scaling of its one assembly.
    dvector space_sizes, time_sizes;

    void forget_grid() {
        mesh.forget_grid();
        fields.forget_grid();
        assembled_at.clear();
        kept.clear();
        space_sizes.clear();
        time_sizes.clear();
    }
};

/// A moving mesh's cell volumes where the step control last found the nodes, with the nodes'
/// positions and the cells' nodes and shapes that give them: an accepted step leaves the nodes
/// there for the next step to start from.
struct measured_volumes {
    dpoint3vector positions;
    lmatrix nodes;
    vector1<basis_id> shapes;
    dvector volumes;  ///< by cell; not a number for an inactive cell
};

/// The residuals that the error measure weighs in each cell, for the same affine systems. With
/// the cell's nodal values u and their time derivatives v, each variable by its nodes in turn,
///
///     r = A u + B v + c,
///
/// where A and B hold the volume and time Jacobians against the measure's weight functions and c
/// the rest at the solution they were integrated at. They hold while the cell keeps its nodes'
/// positions, its basis and its region.
struct cell_residual_maps {
    struct cell_record {
        /// 0: nothing; 1: positions seen once, so that a cell is not integrated twice over on a
        /// mesh that changes at every step; 2: the maps are held.
        int state = 0;
        basis_id basis = basis_id::no_basis;
        int region = 0;
        /// The node positions, the cell's measure, then c, A and B row by row.
        std::vector<double> numbers;
    };
    std::vector<cell_record> cells;  ///< by cell number, from 0
    std::size_t stored = 0;          ///< numbers held over all records
    /// The terms read global operators, such as a FIT of a fixed expression, which are made
    /// afresh with the mesh: then the maps last only as long as the K and M they were made with.
    bool follows_operators = false;
    std::uint64_t space_revision = 0;
    std::uint64_t time_revision = 0;
    bool compared = false;           ///< the first residuals taken from the maps were checked
    bool trusted = true;             ///< false once they disagreed with an integration
};

struct discrete_system {
    bigmatx equation_map;  ///< by variable and node; a last block holds the constraints
    int nodal_equations = 0;
    int equation_count = 0;
    /// The nodes' rows are numbered to narrow the matrix's band, not in the nodes' order.
    bool rows_renumbered = false;
    boundary_lists conditions;

    sparsemx space_matrix;  ///< K
    sparsemx time_matrix;   ///< M
    sparsemx step_matrix;   ///< w0 M + K
    double step_weight = 0;  ///< the w0 in `step_matrix`; 0 once K or M have changed

    dvector source;
    dvector space_residual;
    dvector time_residual;
    dvector residual;  ///< scaled
    dvector correction;
    dvector multipliers;  ///< per constraint; only the Newton iteration carries them along

    dvector row_scale;
    dvector variable_scale;
    dvector equation_sign;    ///< per nodal variable: makes its diagonal block positive, or 0
    dvector equation_weight;  ///< per variable: that sign, never 0
    dvector space_eigen_scale;    ///< per variable: the signed size of its element blocks
    dvector constraint_row_norm;  ///< RMS of the rows of the global variables, then constraints

    /// Row c holds, row by row, the matrix that turns cell c's residuals into solution errors.
    dmatrix error_factors;

    sparsecg::solver solver;
    sparsecg::method solve_method = sparsecg::method::conjugate_gradient;
    sparsecg::precon precon_kind = sparsecg::precon::unchosen;

    // What a time step has to renew.
    bool jacobian_varies = true;
    bool source_varies = true;
    /// F and T are affine in the solution with fixed coefficients: their residual may come from
    /// K and M.
    bool residual_is_affine = false;
    affine_terms affine;
    mesh_first_steps motion;
    /// On a moving mesh, which is assembled at every step on one pattern: where each cell's
    /// element block of each pair of nodal variables that may meet lies in K and M, cell after
    /// cell.
    sparsemx::block_places element_places;
    cell_residual_maps cell_maps;
    measured_volumes step_volumes;
    nvector scalar_operators;  ///< the global operators of constraints and global equations

    fit_system fits;
    bool fitting_evaluator_busy = false;
};
