// Initial values.
#pragma once

struct pdedat;

namespace init {

/// Fills the solution from INITIAL VALUES, or the starting subspace of an eigenvalue run. A
/// time-dependent run also refines the mesh until it resolves the values, and smooths them. A later
/// stage on the same grid keeps the solution that it finds, unless REINITIALIZE is on.
void initial_val(pdedat& run, double start_time);

}  // namespace init
