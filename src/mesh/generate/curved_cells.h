// Keeps curved cells from folding over.
#pragma once

#include <functional>

#include "baselib/containers/vector1.h"
#include "baselib/numeric/point.h"

class compmesh;

/// Whether a side node of an active cell is off its straight place. Cells with straight sides do
/// not fold, and unfolding or carrying bends leaves them as they are.
bool any_bent_cell(const compmesh& mesh);

/// Where a thin cell is folded by a bent side, moves its inner side nodes, and those on flat domain
/// faces along the face, with the bend of the boundary nearby, as a smooth offset from their
/// straight places. Only nodes all of whose cells are `shaped` (drawn with their side nodes) are
/// moved; the move is kept when it folds less.
void carry_bends(compmesh& mesh, const std::function<bool(int)>& shaped);

/// The measure of each region (by `CELLREG`) as the cells are drawn, or as they would be straight.
dvector region_measures(compmesh& mesh, bool straight = false);

/// Where unfolding changed the shape of the mesh most, region by region (by `CELLREG`). A boundary
/// node that retreats changes the measure of the cells around it; on a face between two regions it
/// moves measure from one to the other, which leaves the measure of the whole mesh as it was.
struct unfolding {
    dvector largest;            ///< per region, the largest change of its measure by one retreat
    dpoint3vector worst_place;  ///< per region, where that retreat was made
};

/// A side node that has been moved onto a curved boundary can bend a flat cell inside out. First
/// moves the free side nodes of such cells (inside, or within a plane face) where that unfolds
/// them, as where an inner side leaves a vertex on the curve at a small angle to it, curving the
/// straight cells that share them where the cells would not unfold otherwise; then moves the side
/// nodes of the cells still folded back towards their chords, until the Jacobian of every cell is
/// positive at all of its nodes. A boundary node that retreats leaves the boundary.
unfolding unfold_cells(compmesh& mesh);

/// Splits the cells around `nodes` that fold, as refinement splits them, each once: a cell split
/// first with a neighbour is not split again. Returns whether any was.
bool split_folded_cells_around(compmesh& mesh, const lvector& nodes);

/// Splits the mesh where the side nodes `nodes` were pulled off the boundary: each leg that holds
/// one is bisected with all the cells round it, so that the piece of curve each cell must follow
/// is halved. Splitting the folding cells by their longest edge would halve a tall wall cell's
/// height and leave its width along the arc, and so the fold. A face centre, on no leg, has the
/// cells that fold round it split as refinement splits them, each once. Returns whether any was.
bool split_around_pulled_nodes(compmesh& mesh, const lvector& nodes);

/// Puts the side nodes numbered above `first` that lie on a curved item of the domain where the
/// mesh's generator puts such nodes, as it did before the cells that made them were split.
using side_placement = std::function<void(int first)>;

/// Unfolds a new mesh. Given `place_new_sides`, where side nodes on a curved boundary would have to
/// retreat from it, the cells that fold are first split, as refinement splits them, and the new
/// side nodes of their boundary sides put on the boundary: a shorter piece of a curve bends its
/// cell less, and a corner of a cell that the curve turned inside out is split. This is repeated a
/// few times while some would still retreat; the mesh is kept as it was when none would. (A solid's
/// split cells may fold again as often: its midsides split round pulled wall nodes themselves, and
/// keep a split only where it pulls fewer.) When its boundary nodes had to retreat so far that the
/// measure of the mesh, or that of a region beyond what the region would have with straight cells,
/// changed by more than a small share of it, starts again from the bent mesh, first bending the
/// side nodes that may move freely (inside, or within a plane face) with the boundary. A region
/// changed by a little more is reported and the mesh kept. When even then the measure is not kept,
/// or when splitting put a new vertex on a curve beyond a facing boundary and so turned a plane
/// cell over, the mesh is too coarse to follow its domain: says so in a notice and returns false,
/// and the mesh must not be used. Given `refused_at`, the notice is left to the caller, who may
/// mesh again: the place it would name goes there instead.
bool unfold_new_mesh(compmesh& mesh, const side_placement& place_new_sides = {},
                     point3* refused_at = nullptr);

/// The notice that a mesh is too coarse for its curved cells to follow the domain near `p`.
void say_cells_cannot_follow(point3 p);
