// Operations on triangle meshes: links, rings, flips, point tests and smoothing.
#pragma once

#include <functional>

#include "mesh/core/coremesh.h"

/// The surfaces, one per region, that a triangle mesh lies on. The default is the x-y plane.
struct region_surfaces {
    /// Moves a point onto the surface; `size` is the mesh spacing there.
    std::function<point3(point3 p, int region, double size)> project = [](point3 p, int, double) {
        return p;
    };
    std::function<point3(point3 p, int region)> gradient = [](point3, int) { return unit_axes[2]; };
};

namespace coremesh2 {

/// A new triangle, entered in its nodes' lists but not linked.
inline int new_cell2(coremesh& mesh, int a, int b, int c, int region) {
    return mesh.new_cell({a, b, c}, region);
}

/// Links the triangles around a node.
void naborize2(coremesh& mesh, int node);
/// Drops triangles with a repeated vertex and rebuilds all links.
void resolve_nabors2(coremesh& mesh);

/// Puts the node's cells into counter-clockwise order. Returns the link beyond the last one (the
/// first cell for a closed ring), or −1, changing nothing, when there is no such order.
int order_nodecells(coremesh& mesh, int node);
/// Rotates the node's cell list until no run of equal keys wraps around; `keys` is indexed by cell.
void rotate_nodecells(coremesh& mesh, int node, const ivector& keys);

/// Swaps the diagonal that is side s1 of c1 and side s2 of c2.
void rehook_tri3(coremesh& mesh, int c1, int s1, int c2, int s2);
/// Collapses the side keep–gone onto `keep`, deactivating the triangles c1 and c2 beside it (either
/// may be 0). `list` (filled when empty) ends as the cells around `keep`.
void merge_nodes(coremesh& mesh, int keep, int gone, int c1, int c2, lvector& list);

// In-cell measures: minus the smallest barycentric coordinate, from x and y alone;
// `degenerate_measure` for a degenerate cell.
double inlin2(const coremesh& mesh, int cell, point3 p, local_coords& local);
double intri3(point3 p1, point3 p2, point3 p3, point3 q);
double intri3_cell(const coremesh& mesh, int cell, point3 q, local_coords& local);
/// Linear interpolation in x and y; the mean of the values in a degenerate triangle.
double interp_tri3(point3 p1, double u1, point3 p2, double u2, point3 p3, double u3, point3 q);

void linearize_tri6(coremesh& mesh);
void linearize_tri9(coremesh& mesh);

/// Moves Interior nodes towards the centres of their larger cells, until the root mean square move
/// in units of `spacing` is at most `tolerance`. Cells of the `held_out` regions take no part.
/// With `until_settled`, also once a pass no longer lowers that move.
void stretch_mesh(coremesh& mesh, double tolerance, const dvector& spacing,
                  const region_surfaces& surfaces = {}, const nvector& held_out = {},
                  bool until_settled = false);
/// Moves Interior nodes towards the apexes of ideal triangles on the sides opposite them.
void relax_mesh(coremesh& mesh, double tolerance, const dvector& spacing,
                const region_surfaces& surfaces = {});

}  // namespace coremesh2
