// The vectors of the discrete equations T + F = S (see discrete_system.h).
#pragma once

#include <memory>

#include "baselib/containers/matrix1.h"
#include "baselib/containers/vector1.h"

class mesh_cursor;
struct pdedat;

namespace operate {

class residual_builder;

/// The rows that a residual is wanted for. A moving mesh solved mesh first needs the equations of
/// the mesh, on the start-of-step mesh, apart from those of the fields; the others are left zero.
enum class equations { all, fields, mesh };

/// Fills `space_residual` and, in a time-dependent run, `time_residual`.
void operate(pdedat& run, const dvector2& solution, double time,
             equations wanted = equations::all);

/// The residual of some rows integrated during another walk over the cells at the same solution
/// and time: the assembly of the Jacobians, which loads each cell into the assembly cursor and
/// places its volume points, so that the residual needs no walk of its own. Make it before the
/// walk, call `add_loaded_cell` once for each active cell in the order of `for_cells_by_rows`,
/// after the caller's own work on it, then `finish`; `space_residual` and `time_residual` are
/// then what `operate` leaves.
class residual_alongside {
public:
    residual_alongside(pdedat& run, const dvector2& solution, double time, equations wanted);
    ~residual_alongside();
    residual_alongside(const residual_alongside&) = delete;
    residual_alongside& operator=(const residual_alongside&) = delete;

    /// Whether a field's residual in a cell is its element blocks times the cell's values and
    /// rates, which the caller then hands over with `add_block` before `add_loaded_cell`.
    [[nodiscard]] bool takes_blocks(int variable) const;
    /// A volume block of the loaded cell: the rows of `variable` by the columns of `column`, of
    /// the time Jacobian with `time`, else of the space Jacobian.
    void add_block(int variable, int column, bool time, const dmatrix& block);
    void add_loaded_cell(int cell);
    /// From now on each loaded cell also adds its sources to `source`, which this zeroes: after
    /// `finish`, `source` is then what `build_source` leaves, without its walk over the cells.
    void take_sources();
    /// The rows of nodes, scalars and boundary conditions, which `operate` (and `build_source`)
    /// add after their walks.
    void finish();

private:
    std::unique_ptr<residual_builder> builder_;
};

/// Fills `source`.
void build_source(pdedat& run, double time);

/// Gathers a solution set into equation order.
void unmap_variable(const pdedat& run, dvector& global, const dvector2& solution);

/// Gives the cursor's cell the weight functions of one equation: upwinded, or the plain basis.
/// True when they are upwinded.
bool choose_weights(const pdedat& run, mesh_cursor& cursor, int variable);

}  // namespace operate
