// Solving some of the unknowns of a step on their own rows and columns of the step matrix.
#pragma once

#include <functional>

struct pdedat;
struct unknown_block;

namespace block_solve {

/// Gives the block the rows of the nodal variables that `takes` names, unless it has rows already.
void take_rows(const pdedat& run, unknown_block& block, const std::function<bool(int)>& takes);

/// Whether no row of the block has a non-zero entry of the step matrix outside its columns.
bool is_closed(const pdedat& run, const unknown_block& block);

/// Solves the block's rows of the scaled step system for the block's unknowns, the others held,
/// and leaves the unscaled change of every unknown in `correction`: zero outside the block. With
/// `expect_definite`, complete factors are tried first. False when the solver fails.
bool solve(pdedat& run, unknown_block& block, double tolerance, bool expect_definite);

}  // namespace block_solve
