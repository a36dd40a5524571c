// Keeps curved cells from folding over.
#pragma once

class compmesh;

/// A side node that has been moved onto a curved boundary can bend a flat cell inside out. Moves
/// the side nodes of such cells back towards their chords, until the Jacobian of every cell is
/// positive at all of its nodes.
void unfold_cells(compmesh& mesh);
