// Mesh traps: show the cells around a fault in a three-dimensional mesh, then ask whether to go on.
//
// Only one trap is open at a time. Choosing "Edit" leaves a trap through `stopcode`.
#pragma once

#include <initializer_list>
#include <string>

class coremesh;
struct pdedat;
struct drawframe;

namespace debugmesh {

/// Names the run into whose Mesh pane the traps draw. With none, a trap only shows its message.
void set_run(pdedat* run);

/// Shows one cell in red among its neighbours.
void trap_cell(const coremesh& mesh, int cell, const std::string& message);

/// Shows the cells around some nodes; `pairwise` joins every two of the nodes by a line.
void trap_cells(const coremesh& mesh, std::initializer_list<int> nodes, bool pairwise,
                const std::string& message);

/// True while a trap's picture is on view.
bool trap_open();

/// Draws the open trap again; does nothing when there is none.
void plot3();

/// Draws the six edges of a tetrahedron in the current colour.
void drawcell3(drawframe& frame, const coremesh& mesh, int cell);

/// Closes the trap.
void reset();

}  // namespace debugmesh
