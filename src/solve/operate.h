// The vectors of the discrete equations T + F = S (see discrete_system.h).
#pragma once

#include "baselib/containers/vector1.h"

class mesh_cursor;
struct pdedat;

namespace operate {

/// The rows that a residual is wanted for. A moving mesh solved mesh first needs the equations of
/// the mesh, on the start-of-step mesh, apart from those of the fields; the others are left zero.
enum class equations { all, fields, mesh };

/// Fills `space_residual` and, in a time-dependent run, `time_residual`.
void operate(pdedat& run, const dvector2& solution, double time,
             equations wanted = equations::all);

/// Fills `source`.
void build_source(pdedat& run, double time);

/// Gathers a solution set into equation order.
void unmap_variable(const pdedat& run, dvector& global, const dvector2& solution);

/// Gives the cursor's cell the weight functions of one equation: upwinded, or the plain basis.
/// True when they are upwinded.
bool choose_weights(const pdedat& run, mesh_cursor& cursor, int variable);

}  // namespace operate
