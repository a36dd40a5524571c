// Which cells around a node lie on the far side of a CONTACT boundary.
#pragma once

#include "baselib/containers/vector1.h"

class compmesh;

// Both fill `far_cells` with the cells that are to take the node's twin; it stays empty when the
// node is on no CONTACT boundary.

namespace compmesh2 {
/// A joint whose regions cannot be sorted into two sides is a script error.
void group_cells2(const compmesh& mesh, int node, lvector& far_cells);
}  // namespace compmesh2

namespace compmesh3 {
/// Three or more contacts meeting at a node, as where the contact between two layers crosses one
/// on a sidewall, are a script error: the node's one twin cannot give each side its own value.
/// A node whose regions cannot otherwise be sorted into two sides, as where a contact ends
/// inside the solid, is left whole.
void group_cells3(const compmesh& mesh, int node, lvector& far_cells);
}  // namespace compmesh3
