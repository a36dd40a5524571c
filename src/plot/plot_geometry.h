// Small geometric facts that the plot meshes and their integrals share.
#pragma once

#include "mesh/core/coremesh.h"
#include "solve/pdedat.h"

/// The coordinate, 1 or 2, that is the radius of an axisymmetric problem; 0 in any other.
inline int radial_axis(const pdedat& run) {
    constexpr int xcylinder = 5, ycylinder = 6;
    return run.coordinate_system == xcylinder ? 2 : run.coordinate_system == ycylinder ? 1 : 0;
}

/// The area of the straight triangle on the first three vertices of a cell.
inline double vertex_area(const coremesh& mesh, int cell) {
    const point3 a = mesh.cell_point(cell, 1);
    return norm(cross(mesh.cell_point(cell, 2) - a, mesh.cell_point(cell, 3) - a)) / 2;
}

/// The volume of the straight tetrahedron on the vertices of a cell.
inline double vertex_volume(const coremesh& mesh, int cell) {
    const auto edge = [&](int k) { return mesh.cell_point(cell, k) - mesh.cell_point(cell, 1); };
    return dot(cross(edge(2), edge(3)), edge(4)) / 6;
}

/// Twice the volume of the regular tetrahedron with the given edge.
constexpr double volume_limit(double edge) { return 2 * 0.11785 * edge * edge * edge; }
