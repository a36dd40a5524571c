// Conforming bisection of the cells of any mesh, and its inverse for lines and triangles.
//
// A split deletes nothing: the old cell becomes one half, and new cells and nodes are appended.
// The mesh learns of each step through its hooks.
#pragma once

#include <functional>

#include "mesh/core/coremesh.h"

namespace corerefine {

/// Splits a cell, and as many others as conformity needs. Positive if the cell was split.
int subdivide(coremesh& mesh, int cell);
/// The number of active cells whose value exceeds the level.
int count_splits(const coremesh& mesh, double level, const dvector& values);
/// Moves the first cell of the node's list to its end.
void rotate(coremesh& mesh, int node);

}  // namespace corerefine

namespace corerefine1 {

int subdivide1(coremesh& mesh, int cell);
/// Joins the two line cells at a node; returns 1.
int merge1(coremesh& mesh, int node);

}  // namespace corerefine1

namespace corerefine2 {

/// Bisects the longest side, first splitting the neighbour there until it agrees on that side.
int subdivide2(coremesh& mesh, int cell, bool allow_boundary = true);
/// The side to split: the longest, or one nearly as long that borders `preferred`; 0 if none. The
/// sides are measured in the plan when the mesh says so (`coremesh::sides_in_plan`).
int longest2(const coremesh& mesh, int cell, int preferred, bool allow_boundary);

/// Split one side of a cell, and a positive neighbour with it. Return the new vertex.
int split_tri3(coremesh& mesh, int cell, int side, int nabor, int nabor_side);
int split_tri6(coremesh& mesh, int cell, int side, int nabor, int nabor_side);
int split_tri9(coremesh& mesh, int cell, int side, int nabor, int nabor_side);
/// Splits the interior side a–b of a linear mesh; 0 when there is no such side.
int split_tri3_leg(coremesh& mesh, int a, int b);
/// Splits a linear triangle in three at an existing node. Calls no hook of refinement.
void radial_split_tri3(coremesh& mesh, int cell, int node);

/// Undoes the split that made `node`. Its four cells, or two on the boundary, must be in ring
/// order, starting with the first child.
void merge_triangles(coremesh& mesh, int node);

}  // namespace corerefine2

namespace corerefine3 {

/// The cells around an edge. Consecutive cells share a face; a cell 0 separates two chains.
struct edge_ring {
    int a = 0, b = 0;  ///< the ends of the edge
    lvector cells;
    nvector codes;  ///< per cell, its code (5 to 10) for the edge
    /// 1 minus the number of chains: 1 for a closed ring, 0 for one open chain. −1 also when no
    /// cell holds the edge.
    int closure = -1;
};

/// The nodes of the two halves of a cell, as slots of `bisection_nodes`.
struct tet_halves {
    position_list kept, made;
};
const tet_halves& halves_of(basis_id basis);

/// Bisects the longest edge, first splitting the cells around it that prefer another. Returns the
/// new vertex, or 0 when the ring is left whole (see `split_ring`). Periodic images are left
/// alone: see `comprefine3::subdivide3`.
int subdivide3(coremesh& mesh, int cell);
/// The code of the edge to split: the longest, or a–b when that is nearly as long.
int longest3(const coremesh& mesh, int cell, int a = 0, int b = 0);
edge_ring order_cells(const coremesh& mesh, int a, int b);
/// The ring of the longest edge of `cell`, after `subdivide` has been called on the cells around
/// it until they all agree on that edge. A cell whose `subdivide` returns 0 is passed over: it
/// will be cut along the ring's edge. Such a call may still have split the cells around that cell,
/// so the ring is gathered again after every call that made a cell.
edge_ring agreed_ring(coremesh& mesh, int cell, const std::function<int(int)>& subdivide);

/// Split every cell of the ring at the middle of its edge and return the vertex there; 0 for an
/// empty ring. `split_ring` serves every basis, the other two only linear meshes. New nodes follow
/// the map of their cell, so the halves keep the cells' shape and measure. A ring whose edge bends
/// so far that its vertex would turn a straight half inside out (`can_split` is false) is left
/// whole, and 0 returned: moving the edge's nodes to the chord would move measure out of a layer.
int split_ring(coremesh& mesh, const edge_ring& ring);
bool can_split(const coremesh& mesh, const edge_ring& ring);
int split_tet4(coremesh& mesh, const edge_ring& ring);
int split_tet4_leg(coremesh& mesh, int a, int b);

}  // namespace corerefine3
