// Boundary conditions in the discrete system.
//
// Natural conditions are integrals over cell sides and enter with the cells. The others edit
// single rows afterwards, and each matrix edit has a twin that edits the residual. Both apply
// them in one order: point loads and contact fluxes add to rows, periodic and merged nodes fold
// their rows into those of their images, and value conditions replace rows last.
#pragma once

#include "baselib/containers/vector1.h"
#include "expr/bcs.h"
#include "expr/cellint.h"
#include "solve/mesh_cursor.h"

namespace operate {

/// Lists where each condition acts on the current grid, and sets the cells' boundary flags.
void tabulate_bcs(pdedat& run);

/// Writes the explicit values into the solution, then averages the periodic pairs. A VELOCITY
/// condition moves its node by the backward-difference formula of `order`; order 0 leaves it.
void set_bvals(pdedat& run, dvector2& solution, double time, int order);

/// Edits the space and time residuals.
void boundary_residual(pdedat& run, mesh_cursor& cursor, mesh_cursor& partner);
/// Edits the source vector.
void boundary_source(pdedat& run);

}  // namespace operate

namespace coupling {

/// Edits the unscaled matrices.
void boundary_matrix(pdedat& run, mesh_cursor& cursor, mesh_cursor& partner);

}  // namespace coupling

/// One side of the loaded cell with a condition on it.
struct conditioned_side {
    int side;
    const bcrec& condition;
    int entry;         ///< of the cell's region in the condition's lists
    double share;      ///< a half where the cell across the side adds the same integral
    int partner_side;  ///< the facing side of the partner's cell on a contact boundary; else 0
};

/// The condition of a kind that holds for a variable on a side of a cell, or null.
const bcrec* side_condition(const pdedat& run, int cell, int side, int variable, bc_kind kind);

/// On a contact boundary, loads the cell across a side of the cursor's into `partner`, pairs their
/// points and returns the facing side. Otherwise 0.
int face_partner(mesh_cursor& cursor, int side, mesh_cursor& partner);

/// Calls `visit(conditioned_side)` for each side of the cursor's cell with such a condition. The
/// cell's side points must be prepared.
template <class Visit>
void for_conditioned_sides(const pdedat& run, mesh_cursor& cursor, mesh_cursor& partner,
                           int variable, bc_kind kind, Visit visit) {
    const int cell = cursor.cell.cell;
    for (int side = 1; side <= cursor.mesh.sides(); ++side) {
        const bcrec* condition = side_condition(run, cell, side, variable, kind);
        if (!condition) continue;
        visit(conditioned_side{side, *condition, bcs::find_bc_regix(*condition, cursor.region()),
                               cursor.mesh.NABOR(cell, side) > 0 ? 0.5 : 1.0,
                               face_partner(cursor, side, partner)});
    }
}
