// The nodes on the joints and along the edges of a domain, and the one-dimensional mesh.
#pragma once

class compmesh;

namespace compmesh1 {

/// Makes a node at every live joint. They start out as the domain's fixed points; laying out an
/// edge takes its ends off that list again.
void joint_nodes(compmesh& mesh);

/// Fills the node list of every live edge, after `joint_nodes`. `surface` is the number of the
/// surface being meshed in a layered domain, else 0.
void grid_edges(compmesh& mesh, int surface);

/// Spaces nodes along one edge by its sampled sizes.
void edge_layout(compmesh& mesh, int edge);

/// Gives each periodic image edge the mapped nodes of its source.
void copy_periodics(compmesh& mesh);

/// Joins the edge nodes by line cells of the problem's basis.
void oned_cells(compmesh& mesh);

}  // namespace compmesh1
