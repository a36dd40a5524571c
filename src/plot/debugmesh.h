// Mesh traps: show the cells around a fault in a three-dimensional mesh, then ask whether to go on.
//
// Only one trap is open at a time. Choosing "Edit" leaves a trap through `stopcode`.
#pragma once

#include <functional>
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

/// While it lives, a pause shows a picture of a whole mesh around a fault, which a rotation of the
/// Mesh pane draws again with `plotall` in place of the status picture.
class whole_mesh_view {
public:
    explicit whole_mesh_view(std::function<void()> draw);
    whole_mesh_view(const whole_mesh_view&) = delete;
    whole_mesh_view& operator=(const whole_mesh_view&) = delete;
    ~whole_mesh_view();

private:
    std::function<void()> hidden_;
};

/// True while a whole-mesh view is on show.
bool whole_mesh_on_view();

/// Draws the whole-mesh view again; does nothing when there is none.
void plotall();

}  // namespace debugmesh
