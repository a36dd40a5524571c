// The steady drivers, and what the other drivers share with them.
//
// Each works grid by grid: assemble, solve, measure the error, refine, until the error limits hold,
// the regrid limit is reached or the user stops it. An iteration that runs out on the last grid
// leaves the run `unconverged`; a solution that is not finite ends it with an error.
#pragma once

#include "baselib/containers/vector1.h"
#include "solve/run_state.h"

struct pdedat;

namespace operate {
class residual_alongside;
}

namespace cgsolve {

/// Monitors wait this many times as long as they took to draw.
constexpr int monitor_rest_factor = 10;

run_state do_linear(pdedat& run);
/// Damped Newton iteration with a line search.
run_state do_nonlinear(pdedat& run);

/// Solves the scaled system for `correction`, within ITERATE / divisor iterations of each method.
/// A system without a solution is a script error.
void solve(pdedat& run, double tolerance, int divisor = 1);
/// Replaces each of several scaled residuals by its correction, as `solve` would find them one by
/// one, when exact factors of the matrix are at hand: they then serve the residuals a few at a
/// time. False, with nothing solved, when they are not.
bool solve_exactly(pdedat& run, dvector2& residuals, double tolerance);
/// Forms the scaled residual from the source, the space terms and the constraints' forces.
void residual(pdedat& run);
/// Writes the grid's line of the run log.
void log_linstep(pdedat& run);
/// Refines the cells above XERRLIM, asking first at the regrid limit. Returns the number of
/// changes or, when the limit stands, of the cells that wanted splitting.
int split_check(pdedat& run);
/// Splits the cells above the level and perhaps merges those far below XERRLIM; after a change it
/// drops whatever belonged to the old mesh. Returns the number of changes.
int regrid(pdedat& run, double split_level, bool allow_merge);

/// Logs an iteration that ran out, unless the user cut it short. Returns whether it did.
bool note_exhaustion(pdedat& run, const char* iteration, double error, double limit);
[[noreturn]] void trap_not_finite();

/// What the two steady drivers have in common.
class steady_driver {
public:
    explicit steady_driver(pdedat& run);
    virtual ~steady_driver() = default;
    run_state solve_grids();

protected:
    enum class outcome { converged, exhausted, abandoned };
    virtual outcome solve_grid() = 0;

    /// OVERSHOOT times XERRLIM: the residual norm at which an iteration ends.
    [[nodiscard]] double tolerance() const;
    /// The relative tolerance of a linear solve that starts from the residual norm `error`.
    [[nodiscard]] double solve_tolerance(double error) const;
    /// Renews the global operators that depend on the solution.
    void refresh_operators();
    /// Builds the preconditioner, the source and the first residual of an assembled grid; the
    /// residual and the source are finished from `alongside` where the assembly integrated them.
    void start_iteration(operate::residual_alongside* alongside = nullptr);
    /// Renews the variables' ranges and returns the residual norm, which must be finite.
    double residual_norm();
    void show_monitors(bool forced);
    /// Writes an iteration's line to the run log: `format` takes the step and the error's text.
    void log_step(const char* format, int step, double error);

    pdedat& run_;

private:
    void prepare_grid();
    bool measure_and_regrid();
};

}  // namespace cgsolve
