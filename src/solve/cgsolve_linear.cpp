// The driver of linear steady problems: one solve per grid and a few corrective passes.
#include <cmath>

#include "baselib/numeric/vecops.h"
#include "baselib/runtime/trace.h"
#include "graphics/displaypad.h"
#include "solve/cgsolve.h"
#include "solve/coupling.h"
#include "solve/discrete_system.h"
#include "solve/fitting.h"
#include "solve/operate.h"
#include "solve/pdedat.h"

namespace cgsolve {
namespace {

/// Before the size of the solution is known the scaling is a guess, and the solve is a rough one.
constexpr double rough_tolerance_factor = 10;
constexpr int rough_iteration_divisor = 4;

/// Whether each row is scaled by a factor of the size of its column's: rescaling such a matrix
/// leaves the solver's preconditioner as it was.
bool scaled_alike(const discrete_system& system) {
    for (int q = 1; q <= system.row_scale.size(); ++q)
        if (std::abs(system.row_scale[q]) != std::abs(system.variable_scale[q])) return false;
    return true;
}

class linear_driver : public steady_driver {
public:
    using steady_driver::steady_driver;

private:
    outcome solve_grid() override {
        const pad_line pass_line{run_.pad(), "Linear", 1};
        // Nothing the residual or the sources read changes between the assembly and them, so they
        // are integrated during the assembly's walk over the cells, at the points that walk places.
        operate::residual_alongside residual{run_, run_.state.solution, 0,
                                             operate::equations::all};
        residual.take_sources();
        coupling::build_matrix(run_, run_.state.solution, 0, &residual);
        start_iteration(&residual);

        // A rough solve's error is logged as 1, as the scaling it was solved in was a guess; but
        // it is measured all the same, and the pass after it asks of the residual no more than
        // that measure calls for, as every later pass does.
        const bool rough = scale_is_unknown();
        double norm = rough ? rough_solve() : solve_and_update(tolerance());
        double error = rough ? 1 : norm;
        const pad_line error_line{run_.pad(), "Soln Error"};
        for (int pass = 1;;) {
            error_line.force_real(error);
            log_step("Linear Step %d Error=%s\n", pass, error);
            if (error <= tolerance() || pass >= run_.settings.linupdate ||
                run_.stop_level >= stop_request::finish_iteration)
                break;
            fitting::invalidate_fits(run_, fit_level::solution);
            show_monitors(false);
            pass_line.force_num(++pass);
            error = norm = solve_and_update(solve_tolerance(norm));
        }
        return note_exhaustion(run_, "Linear", norm, tolerance()) ? outcome::exhausted
                                                                  : outcome::converged;
    }

    [[nodiscard]] bool scale_is_unknown() const {
        const bool first_grid = run_.grid_number == 1 && run_.stage == 1 && !run_.imports_mesh();
        return first_grid || run_.state.variable_magnitude.contains(0);
    }

    /// Solves in the scaling of the first guess, then scales the system for the solution found.
    /// Returns the error that the solution leaves, which the scaling does not change.
    double rough_solve() {
        discrete_system& system = *run_.system;
        const double norm =
            solve_and_update(rough_tolerance_factor * tolerance(), rough_iteration_divisor);
        const bool was_alike = scaled_alike(system);
        coupling::rescale_matrix(run_);
        if (was_alike && scaled_alike(system))
            system.solver.rescaled(system.space_matrix);
        else
            coupling::build_precon(run_, system.space_matrix);
        return norm;
    }

    double solve_and_update(double relative_tolerance, int divisor = 1) {
        solve(run_, relative_tolerance, divisor);
        return lupdate();
    }

    /// Applies the correction and returns the norm of the residual that it leaves.
    double lupdate() {
        discrete_system& system = *run_.system;
        for (int k = 1; k <= run_.variable_count; ++k) {
            const lvector& row_of = system.equation_map[k];
            for (int v = 1; v <= row_of.size(); ++v)
                run_.state.solution[k][v] +=
                    system.correction[row_of[v]] * system.variable_scale[row_of[v]];
        }
        dvector removed;
        system.space_matrix.mv(removed, system.correction);
        vecops::sub(system.residual, removed);
        return residual_norm();
    }
};

}  // namespace

run_state do_linear(pdedat& run) {
    const trace_scope trace{"cgsolve::do_linear"};
    return linear_driver{run}.solve_grids();
}

}  // namespace cgsolve
