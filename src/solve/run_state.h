// The states through which a problem job moves, and the levels of a user's stop request.
#pragma once

/// One step of the control loop; each job step returns the state that follows it.
enum class run_state {
    none = 0,
    load = 1,
    convert_dxf = 2,
    editing = 3,
    show_script = 4,
    prepare = 5,
    parse = 6,
    gridgen = 7,
    analyze = 8,
    solve = 9,
    final_plots = 10,
    next_stage = 11,
    finished = 12,
    stop = 13,
    close = 14,
};

/// How much of the work in hand may still finish. Each level implies those below it.
enum class stop_request {
    none = 0,
    finish_stage = 1,
    finish_grid = 2,  ///< or the time step
    finish_iteration = 3,
    finish_mode = 4,
    stop_solver = 5,
    halt = 6,
};
