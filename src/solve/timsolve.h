// Time stepping by backward differences of variable step and of order 1 to 3.
//
// Three layers: `onestep` solves for one time level, `gearstep` and `startup` accept or repeat it
// and propose the next step, and `evolve` runs the cycles with their plots and regrids.
#pragma once

#include <array>

#include "baselib/containers/vector1.h"
#include "baselib/numeric/point.h"
#include "solve/run_state.h"

class compmesh;
struct measured_volumes;
struct pdedat;
struct time_state;

namespace timsolve {

/// Runs from STARTTIME to ENDTIME, drawing plots at their times.
run_state evolve(pdedat& run);
/// Writes the run-log line of a repeated step.
void log_retry(pdedat& run);

/// Takes one accepted step, of size `dt` if that is accurate enough, and returns the size that it
/// proposes for the next. `rebuild` asks for new Jacobians.
double gearstep(pdedat& run, double dt, bool rebuild);
/// Takes the first two steps, checked against one step of twice the size. False when the user
/// stopped it.
bool startup(pdedat& run);

enum class step_result {
    solved,
    runaway,   ///< the change is far beyond the variables' ranges
    unsolved,  ///< the linear solver failed, or a value is not finite
};

/// Solves for the level at `current_time`, starting from the values in the solution.
step_result onestep(pdedat& run, int order, double tolerance, bool rebuild);
/// The weights of U, U(n), U(n-1) and U(n-2) in the time derivative.
std::array<double, 4> get_wates(const time_state& time, int order);
/// Extrapolates the solution to `current_time` from `order` + 1 earlier levels.
void guess_u(pdedat& run, int order);
/// Sets the mesh's positions, or those saved for the start of the step, from a solution set.
void move_nodes(pdedat& run, const dvector2& solution);
void save_node_positions(pdedat& run, const dvector2& solution);

/// Adds the error of the step just taken to what the solution carries from earlier steps, and
/// makes the run's RMS error hold both beside the measure in space.
void carry_errors(pdedat& run);
/// Starts a run with nothing carried; what SMOOTHINIT took off is counted at the first step.
void forget_carried_errors(pdedat& run);

/// After a regrid: the levels before the present one were interpolated from the old mesh, whose
/// discrete rate at the present level differs from the new mesh's, so the backward differences
/// would see a kink at the present level that no step made: each step after a regrid would take
/// it for an error in time and be cut. Each earlier level U(i) moves by (t(i) - t) dr, with
/// M dr = S - F - T the new mesh's residual at the present level and rate, so that the history
/// leaves the present level along the new mesh's course; the present level stays as it is. Leaves
/// the Jacobians built at the present level and time, as the next step would build them.
void align_history(pdedat& run);

/// The largest relative change of a cell's linear size from the saved positions to the present
/// ones; in 2D the square root of a cell's area ratio, in 3D the cube root of its volume ratio, and
/// an inverted cell counts as a ratio of 4. The volumes at the saved positions are those in
/// `last` where it was measured on the very same nodes, cells and shapes; `last` then holds the
/// volumes at the present positions.
double volume_change(compmesh& mesh, measured_volumes& last);

/// Finds which parts of the discrete system change from step to step.
void find_time_variation(pdedat& run);

}  // namespace timsolve
