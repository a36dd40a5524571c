// From a laid-out boundary to the finished triangle mesh of a plane domain or of one surface.
#pragma once

#include <string>

#include "baselib/containers/vector1.h"
#include "mesh/core/basis.h"

class compmesh;

namespace compmesh2 {

/// Meshes every region, smooths by `smoothing` (the RELAX2 numbering), adds side nodes if asked,
/// and links periodic and CONTACT boundaries. `surface` is 0 for a plane domain.
/// False when a region could not be meshed or the user stopped the run.
bool newmesh(compmesh& mesh, bool add_midsides, const std::string& caption, int smoothing,
             int surface);

/// Meshes one surface of a layered domain with linear triangles, refined where it bends.
[[nodiscard]] bool grid_surface(compmesh& mesh, int surface);

/// Turns a linear mesh into one of `tri6` or `tri9` cells.
void midsides2(compmesh& mesh, basis_id basis);

/// Rebuilds the edge node lists, and pairs the nodes and cells of periodic edges.
void map_periodics(compmesh& mesh);

/// Sorts the nodes of a live edge by their position along it, from its start joint.
void order_bnodes(const compmesh& mesh, int edge, lvector& nodes);
void order_all_bnodes(const compmesh& mesh, lvector2& edge_lists);

/// Derives a triangle's boundary ids from its vertices, and marks it and its neighbours curved
/// when it has a side on a curved edge.
void infer_bdid2(compmesh& mesh, int cell);

/// Moves the edge nodes numbered above `first` onto their curves and surfaces.
void fix_boundaries(compmesh& mesh, int first);

}  // namespace compmesh2
