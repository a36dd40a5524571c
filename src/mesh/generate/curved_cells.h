// Keeps curved cells from folding over.
#pragma once

#include <functional>

class compmesh;

/// Where a thin cell is folded by a bent side, moves its inner side nodes, and those on flat domain
/// faces along the face, with the bend of the boundary nearby, as a smooth offset from their
/// straight places. Only nodes all of whose cells are `shaped` (drawn with their side nodes) are
/// moved; the move is kept when it folds less.
void carry_bends(compmesh& mesh, const std::function<bool(int)>& shaped);

/// A side node that has been moved onto a curved boundary can bend a flat cell inside out. Moves
/// the side nodes of such cells back towards their chords, until the Jacobian of every cell is
/// positive at all of its nodes.
void unfold_cells(compmesh& mesh);
