// Solving some of the unknowns of a step on their own rows and columns of the step matrix.
#pragma once

#include <functional>

#include "baselib/containers/vector1.h"
#include "baselib/numeric/sparsecg.h"

struct pdedat;
struct unknown_block;

namespace block_solve {

/// Gives the block the rows of the nodal variables that `takes` names, unless it has rows already.
void take_rows(const pdedat& run, unknown_block& block, const std::function<bool(int)>& takes);

/// Whether no row of the block has a non-zero entry of the step matrix outside its columns.
bool is_closed(const pdedat& run, const unknown_block& block);

/// Where the block's rows lie, the i-th where the system's row `rows[i]` does, so that the factors
/// of a large plane block are ordered by halving the plane as the whole system's are. None when
/// the system's rows have no places, and false where some row of the block has none.
sparsecg::row_places block_places(sparsecg::row_places whole, const lvector& rows);

/// Solves the block's rows of the scaled step system for the block's unknowns, the others held,
/// and leaves the unscaled change of every unknown in `correction`: zero outside the block. With
/// `expect_definite`, complete factors are tried first. False when the solver fails.
///
/// Given `start`, the unknowns where the step began, the present unknowns u are a prediction of
/// the step from there, and the residual is judged against the motion of that prediction: with
/// r₀ the block's residual at u, the solve ends at ‖r‖ ≤ tolerance · max(‖r₀‖, ‖A·(u − start)‖),
/// in scaled rows and columns. That is the accuracy of the same solve begun from `start`; a
/// prediction that meets it stands, and neither the block nor its factors are made.
bool solve(pdedat& run, unknown_block& block, double tolerance, bool expect_definite,
           const dvector2* start = nullptr);

}  // namespace block_solve
