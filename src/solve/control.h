// The job steps. The control loop calls one per turn and stores the state that it returns.
#pragma once

#include <string_view>

#include "solve/run_state.h"

class parse_pde;
struct pdedat;

namespace control {

/// Opens the run log, parses the script into the run and sets up the plot panes.
run_state do_parse(pdedat& run, parse_pde& script);
/// Builds the domain and the mesh; a failed mesh sends the job back to its script.
run_state do_gridgen(pdedat& run);
run_state do_analyze(pdedat& run);
/// Sets the initial values and runs the solver that the problem needs.
run_state do_runjob(pdedat& run);
run_state do_finalplots(pdedat& run);
/// Starts the next stage or finishes the run.
run_state do_nextstage(pdedat& run);
run_state do_stop(pdedat& run, run_state state);
/// The caller first offers to save a modified script.
run_state do_close(pdedat& run);

/// Gives every setting its default.
void preset(pdedat& run);
/// Makes the run's DEBUG levels the active ones; called whenever its job becomes current.
void set_debug(pdedat& run);
run_state parse_file(pdedat& run, parse_pde& script);
void build_header(pdedat& run);
/// The parameter number of a name in the script's outermost scope; 0 when it has none.
int find_magic(pdedat& run, std::string_view name);
/// Fills the axis names that the script did not give.
void aliases(pdedat& run);
/// Resolves the defaults that depend on the problem and sizes the per-variable data.
void sizes(pdedat& run);
/// Registers the nodal vectors that refinement must carry onto new nodes.
void ulinks(pdedat& run);
/// Hands out the plot panes and writes the header of the stored-plot file.
void initialize_plots(pdedat& run);
void eig_write(pdedat& run);

}  // namespace control
