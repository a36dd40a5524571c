// The eigenvalue solver: subspace iteration for K x = lambda S(x).
//
// Each pass applies the inverse of K to the source of every vector of a subspace larger than MODES,
// projects K and S onto the result, solves that small problem and rotates the subspace onto its
// eigenvectors. The eigenvalues come out in order of magnitude, the modes with an RMS of 1.
#pragma once

#include "solve/run_state.h"

struct pdedat;

namespace eigensol {

run_state do_eigen(pdedat& run);

}  // namespace eigensol
