// Loading cells for evaluation, their sizes and centres, and the point-in-cell tests.
#include <algorithm>

#include "baselib/runtime/debug.h"
#include "baselib/runtime/errors.h"
#include "baselib/text/bstring.h"
#include "domain/kits/lines.h"
#include "domain/kits/planed.h"
#include "mesh/core/basisfun.h"
#include "mesh/core/coremesh2.h"
#include "mesh/core/coremesh3.h"

namespace {

// Negated smallest coordinate: negative inside, zero on the boundary, positive outside.
// Coordinates 0.2, 0.3, 0.5 give -0.2, while -0.1, 0.4, 0.7 give 0.1.
double in_cell_measure(const local_coords& local, int vertices) {
    return -*std::min_element(local.value.begin(), local.value.begin() + vertices);
}

/// False for a triangle without area.
bool area_coordinates(point2 p1, point2 p2, point2 p3, point2 q, local_coords& local) {
    // Twice the signed area. The partial areas below carry the same sign, so the quotients do not
    // depend on the winding of the corners.
    const double whole = cross(p2 - p1, p3 - p1);
    if (whole == 0) return false;
    // Each coordinate is the share of the area facing its corner. For corners (0,0), (1,0), (0,1)
    // and q (0.25,0.25), whole is 1 and the result is 0.5, 0.25, 0.25.
    local = {cross(p3 - p2, q - p2) / whole, cross(p1 - p3, q - p3) / whole,
             cross(p2 - p1, q - p1) / whole};
    return true;
}

// Curved cells have no area formula here, so the cell is loaded into the locator's element and the
// point is localized there first; at.local is valid only after that call.
double curved_measure(const coremesh& mesh, int cell, locator& at, int vertices) {
    mesh.load_cell(*at.element, cell);
    at.localize_gc(at.point);
    return in_cell_measure(at.local, vertices);
}

}  // namespace

void coremesh::localcell(elements& record, int cell, basis_id xbasis,
                         const dpoint3vector& positions) const {
    // A record is initialized again only when its dimension differs, which lets callers reuse one
    // record over many cells.
    if (record.dimension != dimension) record.init(basis);
    record.cell = cell;
    record.region = CELLREG[cell];
    record.set_geometry(xbasis);
    for (int side = 1; side <= sides(); ++side) record.neighbours[side] = NABOR(cell, side);
    int k = 1;
    // The whole node row is loaded whatever xbasis is; xbasis affects only the geometry set above.
    // Positions come from the argument, so coordinates other than POS can be used.
    for (const int node : NODIX.row(cell)) {
        record.nodes[k] = node;
        record.positions[k++] = positions[node];
    }
}

void coremesh::load_cell(elements& record, int cell) const { localcell(record, cell, basis, POS); }

// Overwrites the shared work[0], so a cell loaded there earlier is lost and calls on the same mesh
// must not overlap.
double coremesh::basis_area(int cell, basis_id xbasis) {
    localcell(work[0].element, cell, xbasis, POS);
    return work[0].at.cell_area(coord_dimension);
}

double coremesh::cell_area(int cell) { return basis_area(cell, basis); }

int coremesh::cell_order(int /*cell*/) const { return order(); }

double coremesh::cell_size_ratio(int /*cell*/, double area) const { return area; }

// Uses the side count as the corner count, which holds for lines, triangles and tetrahedra.
point3 coremesh::vertex_mean(int cell) const {
    point3 sum;
    for (int k = 1; k <= sides(); ++k) sum += cell_point(cell, k);
    return sum / sides();
}

point3 coremesh::centroid(int cell, basis_id xbasis) const {
    const auto x = [&](int k) { return cell_point(cell, k).x; };
    using enum basis_id;
    switch (xbasis) {
    case lin2: return {(x(1) + x(2)) / 2, 0, 0};
    // Simpson weights, with node 3 as the middle node: x values 0, 2 and 1 give (0 + 2 + 4) / 6 =
    // 1.
    case lin3: return {(x(1) + x(2) + 4 * x(3)) / 6, 0, 0};
    case tri3:
    case tet4: return vertex_mean(cell);
    case tri6:
    case tri9:
    case tet10:
    case tet20: {
        // A local record is used because this method is const and leaves the shared work area
        // alone.
        elements record{basis};
        localcell(record, cell, xbasis, POS);
        return record.interp(record.centroid);
    }
    default:
        debug_print("MESH BASIS=%s  CELL BASIS=%s\n", basis_of(basis).name, basis_of(xbasis).name);
        exec_err("Illegal Basis");
    }
}

// Handles straight shapes only and discards the local coordinates; curved shapes need the element
// of a locator, as in incell_locator.
double coremesh::incell(int cell, point3 p) const {
    local_coords local;
    using enum basis_id;
    switch (const basis_id shape = XBASIS[cell]) {
    case lin2:
    case lin3:
    case lin4: return coremesh2::inlin2(*this, cell, p, local);
    case tri3: return coremesh2::intri3_cell(*this, cell, p, local);
    case tet4: return coremesh3::intet4_cell(*this, cell, p, local);
    default:
        exec_err(
            strformat("Bad Cell Geometry %d(%s)", static_cast<int>(shape), basis_of(shape).name));
    }
}

// Also leaves the local coordinates in at.local. Only the curved shapes load at.element, so after
// a straight cell it may still hold another one.
double coremesh::incell_locator(int cell, locator& at) const {
    using enum basis_id;
    switch (const basis_id shape = XBASIS[cell]) {
    case lin2:
    case lin3:
    case lin4: return coremesh2::inlin2(*this, cell, at.point, at.local);
    case tri3: return coremesh2::intri3_cell(*this, cell, at.point, at.local);
    case tri6:
    case tri9: return incell2(cell, at);
    case tet4: return coremesh3::intet4_cell(*this, cell, at.point, at.local);
    case tet10:
    case tet20: return incell3(cell, at);
    default:
        exec_err(strformat("Bad Cell Type %d(%s)", static_cast<int>(shape), basis_of(shape).name));
    }
}

double coremesh::incell2(int cell, locator& at) const { return curved_measure(*this, cell, at, 3); }

double coremesh::incell3(int cell, locator& at) const { return curved_measure(*this, cell, at, 4); }

int coremesh::localize_node(locator& at, int node, int cell) const {
    // Given no cell, the one with the highest region number around the node is chosen; the strict
    // comparison keeps the earlier candidate on a tie.
    if (cell == 0)
        for (const int candidate : nodecells[node])
            if (CELLREG[candidate] > CELLREG[cell]) cell = candidate;
    // Without a cell to use, the locator is left untouched and 0 tells the caller so.
    if (cell == 0) return 0;
    load_cell(*at.element, cell);
    at.node_position = find_node(cell, node);
    // A node that belongs to the cell has known local coordinates, so they are taken from the
    // basis; otherwise they must be found from the global position.
    if (at.node_position != 0)
        at.localize_ag(basisfun::node_coords(basis, at.node_position), POS[node]);
    else
        at.localize_gc(POS[node]);
    return cell;
}

namespace coremesh2 {

double inlin2(const coremesh& mesh, int cell, point3 p, local_coords& local) {
    const point2 start = mesh.cell_point(cell, 1).xy(), end = mesh.cell_point(cell, 2).xy();
    if (norm2(end - start) == 0) return degenerate_measure;
    // Only the fraction along the line counts. From (0,0) to (4,0), point (1,0) gives t = 0.25 and
    // a measure of -0.25; point (5,0) gives t = 1.25 and 0.25.
    const double t = line_relative(p.xy(), start, end).x;
    local = {1 - t, t};
    return in_cell_measure(local, 2);
}

// Works on bare points in the xy plane, without a mesh, and drops the coordinates.
double intri3(point3 p1, point3 p2, point3 p3, point3 q) {
    local_coords local;
    if (!area_coordinates(p1.xy(), p2.xy(), p3.xy(), q.xy(), local)) return degenerate_measure;
    return in_cell_measure(local, 3);
}

// When degenerate_measure is returned, local has not been written and must not be read.
double intri3_cell(const coremesh& mesh, int cell, point3 q, local_coords& local) {
    const auto vertex = [&](int k) { return mesh.cell_point(cell, k).xy(); };
    if (!area_coordinates(vertex(1), vertex(2), vertex(3), q.xy(), local))
        return degenerate_measure;
    return in_cell_measure(local, 3);
}

double interp_tri3(point3 p1, double u1, point3 p2, double u2, point3 p3, double u3, point3 q) {
    local_coords local;
    // Without area there are no coordinates to weight by, so the plain mean stands in. Otherwise
    // values 10, 20, 30 at 0.5, 0.25, 0.25 give 17.5; points outside are extrapolated.
    if (!area_coordinates(p1.xy(), p2.xy(), p3.xy(), q.xy(), local)) return (u1 + u2 + u3) / 3;
    return local[1] * u1 + local[2] * u2 + local[3] * u3;
}

}  // namespace coremesh2

namespace coremesh3 {

double intet4_cell(const coremesh& mesh, int cell, point3 q, local_coords& local) {
    const auto volume_over = [&](int face, point3 apex) {
        const auto [a, b, c] = mesh.face_vertices(cell, face);
        return tet4_vol(mesh.POS[a], mesh.POS[b], mesh.POS[c], apex);
    };
    // Face 4 lies opposite vertex 4, so this is the full signed volume.
    const double whole = volume_over(4, mesh.cell_point(cell, 4));
    if (whole == 0) return degenerate_measure;
    // Replacing the apex by q gives each vertex's share, which needs face k to be opposite vertex
    // k. The common sign cancels.
    for (int face = 1; face <= 4; ++face) local[face] = volume_over(face, q) / whole;
    return in_cell_measure(local, 4);
}

// Follows the same sign rule provided the plane distances are positive towards the inside. The
// heights are not divided by a total volume, so magnitudes are not comparable with intet4_cell.
double intet4(const planed& p1, const planed& p2, const planed& p3, const planed& p4, point3 q) {
    const auto height = [q](const planed& plane) { return plane.distance(q) * plane.A; };
    return -std::min({height(p1), height(p2), height(p3), height(p4)});
}

bool inpatch(point3 p1, point3 p2, point3 p3, point3 q, const planed& plane, double tolerance) {
    const double overhang = tolerance * tolerance * plane.A;
    const auto within = [&](point3 a, point3 b) {
        // Negative on the inner side when p1, p2, p3 run counterclockwise about N, and zero on the
        // edge. An offset of q along N does not change it, so this tests the projection onto the
        // patch and not the distance from it.
        return dot(cross(q - a, b - a), plane.N) <= overhang;
    };
    return within(p1, p2) && within(p2, p3) && within(p3, p1);
}

}  // namespace coremesh3
