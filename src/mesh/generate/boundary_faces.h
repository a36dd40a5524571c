// The domain faces on which the nodes and faces of tetrahedra lie, and which cells are curved.
#pragma once

#include "baselib/containers/vector1.h"

class compmesh;

namespace compmesh3 {

/// The domain faces that a node lies on.
lvector faces_of(const compmesh& mesh, int node);

/// The domain face that two nodes share, or 0.
int common_face(const compmesh& mesh, int a, int b);

/// The domain face on which the face (a, b, c) of `cell` lies: 0 for none, and -1, after a
/// warning, when there are several.
int common_face(compmesh& mesh, int a, int b, int c, int cell);

/// Sets a cell's boundary flag and its basis (curved or straight) from the ids it already has.
void scan_bdid3(compmesh& mesh, int cell);

/// Derives a cell's boundary ids from its vertices, then its boundary flag and basis.
void infer_bdid3(compmesh& mesh, int cell);

}  // namespace compmesh3
