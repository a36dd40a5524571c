// Operations on tetrahedron meshes: links, boundary ids, point tests and smoothing.
#pragma once

#include "mesh/core/coremesh.h"

struct planed;

namespace coremesh3 {

/// Sets the four links of a cell, and their returns, from the node lists.
void naborize_cell3(coremesh& mesh, int cell, lvector& scratch);
/// `naborize_cell3` for the cells around a node.
void naborize3(coremesh& mesh, int node, lvector& scratch);
void naborize_node3(coremesh& mesh, int node);
/// `naborize_cell3` for the active cells of a region, or (0) of all.
void resolve_nabors3(coremesh& mesh, int region = 0);

/// Fills `table` with one row (three nodes in face order, id) per boundary face of the cells.
/// Here and in `restore_bdid3`, entries of `cells` below 1 are skipped.
void save_bdid3(const coremesh& mesh, lmatrix& table, const lvector& cells);
/// Gives each face of the cells the id saved for its nodes in the same cyclic order, or 0.
void restore_bdid3(coremesh& mesh, const lmatrix& table, const lvector& cells);

/// Minus the smallest barycentric coordinate in a straight cell; `degenerate_measure` when it has
/// no volume.
double intet4_cell(const coremesh& mesh, int cell, point3 q, local_coords& local);
/// The same against four face planes with inward normals, times six times the volume.
double intet4(const planed& p1, const planed& p2, const planed& p3, const planed& p4, point3 q);
/// Whether `q` projects into the triangle whose plane is given, allowing an overhang of
/// tolerance² times its area.
bool inpatch(point3 p1, point3 p2, point3 p3, point3 q, const planed& plane, double tolerance);

/// Positive when p4 lies on the side that (p2 − p1) × (p3 − p1) points to.
inline double tet4_vol(point3 p1, point3 p2, point3 p3, point3 p4) {
    return dot(cross(p2 - p1, p3 - p1), p4 - p1) / 6;
}
inline double tet4_vol_nodes(const coremesh& mesh, int a, int b, int c, int d) {
    return tet4_vol(mesh.POS[a], mesh.POS[b], mesh.POS[c], mesh.POS[d]);
}

void linearize_tet10(coremesh& mesh);
void linearize_tet20(coremesh& mesh);
/// Into 27 pieces rather than 23, which meet those of the neighbouring cells face to face.
void linearize_tet20_conforming(coremesh& mesh);

/// Moves the Interior nodes of a region (0: of all) towards the centres of their larger cells.
void stretch_mesh3(coremesh& mesh, double tolerance, int region, const dvector& spacing);

}  // namespace coremesh3
