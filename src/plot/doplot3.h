// Pictures of solid meshes and layered domains.
//
// The faces of a mesh are drawn by the painter's method: from the farthest to the nearest, each
// filled and outlined, leaving out those that are turned away from the eye.
#pragma once

#include "plot/status.h"

class domainspec;
struct drawframe;
struct plotrec;
struct view3d;

namespace doplot3 {

/// The boundary of the chosen part of a tetrahedron mesh, or all cells of a triangle mesh in space.
/// Faces are white, or with `paint` in the colours of their regions.
void show_3d_mesh(const pdedat& run, const compmesh& mesh, drawframe& frame, view3d& view,
                  bool paint, const mesh_view_options& options);

/// The edges of every extrusion surface, each surface in its own colour, and the vertical edges.
void show_3d_domain(const pdedat& run, drawframe& frame, view3d& view);

/// GRID(x, y, z): the boundary of the selected part of the run's mesh, with its nodes moved to the
/// values of the request's expressions. False when that part is empty.
bool grid_plot3(plotrec& request, drawframe& frame);

}  // namespace doplot3
