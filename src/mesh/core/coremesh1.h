// Operations on meshes of line cells.
#pragma once

class coremesh;

namespace coremesh1 {

/// Rebuilds all neighbour links; the two cells of a node must meet end to start.
void resolve_nabors1(coremesh& mesh);

/// Links a new cell in after `cell`, from which it takes its material and, at the far end, its
/// neighbour and boundary id.
void link_after(coremesh& mesh, int cell, int new_cell);

void linearize_lin3(coremesh& mesh);
void linearize_lin4(coremesh& mesh);

}  // namespace coremesh1
