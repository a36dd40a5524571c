// The solution of a run, its time levels and its errors.
//
// A solution set holds one vector per variable: a value per mesh node, or the single value of a
// global variable. The mesh keeps pointers to these vectors so that refinement can carry them
// onto new nodes: exchange their contents, never the sets.
#pragma once

#include <array>

#include "baselib/containers/vector1.h"

/// The five sets that a time-dependent run keeps beside the current solution U = U(n+1).
struct history_sets {
    std::array<dvector2, 4> level;  ///< U(n), U(n-1), U(n-2), U(n-3)
    dvector2 udot;                  ///< the time derivative of U
};

struct solution_state {
    dvector2 solution;
    history_sets time_history;

    vector1<dvector2> eigenvectors;  ///< one set per subspace vector
    dvector eigenvalues;
    int subspace_size = 0;

    // Per variable, from measures::get_range.
    dvector variable_magnitude;  ///< mean absolute value
    dvector variable_range;  ///< the scale in which errors are judged; positive

    /// 0 is the current solution; 1 to 4 are U(n) to U(n-3).
    [[nodiscard]] const dvector2& at_level(int level) const {
        return level == 0 ? solution : time_history.level[level - 1];
    }
};

struct time_state {
    double current_time = 0;  ///< t(n+1), the time being solved for
    double current_dt = 0;
    std::array<double, 4> level{};  ///< t(n), t(n-1), t(n-2), t(n-3)
    /// The time derivative is the sum of weight[i] times solution_state::at_level(i), so
    /// weight[0] is the derivative of Udot with respect to U.
    std::array<double, 4> weight{};
    int cycle = 0;
    int steps_taken = 0;
    double planned_dt = 0;
    double starting_dt = 0;
    double last_plot_time = 0;  ///< the latest time that the plot sections name

    /// 0 is t(n+1); 1 to 4 are t(n) to t(n-3).
    [[nodiscard]] double at_level(int i) const { return i == 0 ? current_time : level[i - 1]; }
};

/// The error limits. The script defines them as parameters; treeval::check_errlim evaluates those.
struct error_limits_record {
    static constexpr double default_errlim = 0.002;
    int errlim_handle = 0;  ///< parameter numbers; 0 when the script does not define the name
    int xerrlim_handle = 0;
    int terrlim_handle = 0;
    double errlim = default_errlim;
    double xerrlim = default_errlim;
    double terrlim = default_errlim;
};

/// The error that the earlier steps of a time run leave in its solution, carried to the present
/// (timsolve::carry_errors).
struct carried_errors {
    dvector2 step_error;  ///< per evolving field and node, the latest estimate of a step's error
    dvector2 smoothing;   ///< per field and node, what SMOOTHINIT took off the initial values
    /// Per field and cell of the first mesh, the mean square over the cell of what its
    /// interpolant misses of the initial values.
    dvector2 first_mesh;
    dvector amounts;  ///< per field, the error carried to the present, in the field's units
};

struct error_state {
    /// The error that the run reports: the measure in space, and in a time run also the error
    /// that it carries from earlier steps.
    double rms_error = 1;
    double space_error = 1;  ///< the p-mean of the measure in space alone
    double max_error = 1;
    double rms_time_error = 0;
    double max_time_error = 0;
    double resolve_error = 0;
    double front_error = 0;
    dvector cell_errors;  ///< the value of ERROR in each cell; kept only when the script uses it
    /// The weight of each cell in the mean of the last measure: its volume over the average, at
    /// most 1.
    dvector cell_weights;
    carried_errors carried;
};
