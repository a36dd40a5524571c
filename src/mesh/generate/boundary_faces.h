// The domain faces on which the nodes and faces of tetrahedra lie, and which cells are curved.
#pragma once

#include "baselib/containers/vector1.h"
#include "mesh/core/mesh_kinds.h"

class compmesh;
class domain;

namespace compmesh3 {

/// Whether points on the domain edge or face leave the straight line or plane between its nodes:
/// a curved face, a curved edge, or a line edge of a curved face (which a face node near it must
/// follow). False for a joint or the interior.
bool is_curved_item(const domain& solid, node_kind kind, int index);

/// The domain faces that a node lies on.
lvector faces_of(const compmesh& mesh, int node);

/// The domain face that two nodes share, or 0.
int common_face(const compmesh& mesh, int a, int b);

/// The domain face on which the face (a, b, c) of `cell` lies: 0 for none, and -1, after a
/// warning, when there are several.
int common_face(compmesh& mesh, int a, int b, int c, int cell);

/// Sets a cell's boundary flag and its basis (curved or straight) from the ids it already has.
void scan_bdid3(compmesh& mesh, int cell);

/// The first live cell of the region (0: of any) with one boundary id on two of its faces, which
/// no sound mesh has; 0 when there is none.
int cell_with_an_id_twice(const compmesh& mesh, int region);

/// Derives a cell's boundary ids from its vertices, then its boundary flag and basis.
void infer_bdid3(compmesh& mesh, int cell);

}  // namespace compmesh3
