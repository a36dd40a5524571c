// The edge and face nodes of quadratic and cubic tetrahedra.
#pragma once

#include "baselib/numeric/point.h"
#include "mesh/core/basis.h"

class compmesh;

namespace compmesh3 {

/// Whether a node lies on a curved sidewall, or on a curved rim of one.
bool on_curved_wall(const compmesh& mesh, int node);

/// Switches a linked mesh of four-node cells to `tet10` or `tet20`. With CURVEGRID, the new nodes
/// of boundary legs are moved onto the boundary. False when the cells cannot follow the boundary
/// without folding; a pause box has said so, and the mesh must not be used. Given `pulled`, it
/// gets the places on a curved sidewall, or on the curved rim of one, of the side nodes that had to
/// leave them so that their cells would not fold. Given `refused_at`, a mesh whose cells cannot
/// follow the boundary is refused without a word, and the place the notice would name goes there.
bool midsides3(compmesh& mesh, basis_id basis, dpoint3vector* pulled = nullptr,
               point3* refused_at = nullptr);

}  // namespace compmesh3
