// The solver of sparse linear systems.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "baselib/containers/vector1.h"

class sparsemx;

namespace sparsecg {

using row_places = std::function<bool(std::vector<std::array<double, 2>>&)>;

enum class method {
    conjugate_gradient = 0,  ///< leaves for `lanczos` when the matrix is not symmetric and definite
    lanczos = 1,             ///< BiCGSTAB
    vandenberg = 2,          ///< restarted GMRES
    fill_lu = 3              ///< sparse LU
};

enum class precon {
    none = 0,
    diagonal = 1,
    ata_diagonal = 2,    ///< from the norms of the columns
    block_diagonal = 3,  ///< the variable × variable block of each node
    cholesky = 4,        ///< a complete factorisation where that pays, else an incomplete one
    band_lu = 5,         ///< sparse LU
    unchosen = 6         ///< the solver's choice
};

enum class result {
    failed = 0,
    converged = 1,
    usable = 2  ///< short of the tolerance because of rounding, or stopped by the user
};

struct settings {
    method solve_method = method::conjugate_gradient;
    precon kind = precon::unchosen;

    /// The solve ends at ‖b − A·x‖₂ ≤ max(tolerance · ‖b‖₂, second_tolerance).
    double tolerance = 1e-8;
    double second_tolerance = 0;
    /// Reaching this limit leads to a stronger method, not yet to a failure.
    int iteration_limit = 1000;

    /// The first rows are `variable_count` blocks of `node_count` rows, each in one node order.
    int variable_count = 1;
    int node_count = 0;
    /// Of the mesh: predicts the fill of a factorisation.
    int dimension = 2;
    /// Where the rows of a plane problem lie: fills one (x, y) for each row, or returns false when
    /// some row has no place. A large plane matrix is then ordered for its factors by halving the
    /// plane, which costs less than a minimum-degree ordering and leaves fewer entries.
    row_places places;
    /// How often this matrix is going to be solved with: hundreds in an eigenvalue problem.
    int expected_solves = 2;

    bool debug = false;  ///< list every attempt on the debug stream
    /// Called regularly on the calling thread; it may throw. True asks for an early end.
    std::function<bool()> tick;
};

/// Solves A·x = b for one matrix that changes over time; keep one solver for each such matrix.
///
/// The solver trusts no label: it classifies each new revision of the matrix itself. It starts with
/// the method and the preconditioner asked for. Once those have cost as much as a factorisation
/// would, it factorises, and stays with factors while the pattern lasts; the factors of an earlier
/// revision precondition a later one for as long as that is the cheaper way. An unsymmetric matrix
/// is preconditioned by Cholesky factors of its symmetric part while fresh ones leave only a few
/// steps to take, else by its own LU factors. Success is judged on
/// the true residual alone, but for one solve with exact Cholesky factors of the matrix itself:
/// that is backward stable, so its residual is at the rounding floor. A singular system succeeds if
/// it is consistent.
class solver {
public:
    solver();
    ~solver();

    /// Builds the preconditioner ahead of `cg`, which otherwise does so itself. False when Cholesky
    /// factors were asked for and the matrix is not definite; `cg` solves it all the same.
    bool prepare(const sparsemx& a, const settings& how);

    /// Sizes `x` and starts from it, unless zero is the better start. Fails on non-finite data, and
    /// when the residual stays above a thousandth of the largest ‖b‖ seen since `reset`.
    result cg(dvector& x, const sparsemx& a, const dvector& b, const settings& how);
    /// The same with residuals in double-double arithmetic.
    result cg_dd(dvector& x, const sparsemx& a, const dvector& b, const settings& how);

    /// Replaces each right side b[k] by the solution of A·x = b[k], as `cg` would one after the
    /// other, when it has exact factors of this very matrix: then they serve the vectors a few at
    /// a time. False, with `b` untouched, when they do not; `cg` is then the way.
    bool solve_exactly(dvector2& b, const sparsemx& a, const settings& how);

    /// Tells that the matrix of the last call has since been scaled alone, row i and column i by
    /// factors of one magnitude. That leaves the matrix that the preconditioners are built on as
    /// it was, but for rounding, so they serve on.
    void rescaled(const sparsemx& a);

    /// Frees the factors and forgets all right-hand sides: for a new stage, or an unrelated system.
    void reset();

private:
    class engine;
    std::unique_ptr<engine> engine_;
};

}  // namespace sparsecg
