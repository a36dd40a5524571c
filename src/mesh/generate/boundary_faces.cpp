#include "mesh/generate/boundary_faces.h"

#include <algorithm>
#include <cmath>

#include "baselib/text/bstring.h"
#include "domain/plane/domain.h"
#include "mesh/core/basisfun.h"
#include "mesh/core/compmesh.h"
#include "plot/debugmesh.h"

namespace compmesh3 {
namespace {

/// The one face between two bricks; 0 when they have none or several in common.
int sole_face_between(const domain& solid, int brick, int other) {
    lvector shared;
    for (const int face : solid.regionlist[brick].faces)
        if (solid.regionlist[other].faces.find_pm(face)) shared.push_unique(std::abs(face));
    return shared.size() == 1 ? shared.front() : 0;
}

/// Whether the leg between two vertices follows a curved part of the boundary.
bool is_bent(const compmesh& mesh, int a, int b) {
    if (mesh.node_interior(a) || mesh.node_interior(b)) return false;
    if (const int edge = mesh.common_edge(a, b))
        return is_curved_item(*mesh.domain, node_kind::edge, edge);
    return is_curved_item(*mesh.domain, node_kind::face, common_face(mesh, a, b));
}

/// Of the cell's first leg: a side node farther than this from its place in the straight cell is
/// off it.
constexpr double straight_fuzz = 1e-9;

/// Whether a side node of the cell stands off its place in the straight cell. The legs' ends do not
/// always show it: where two faces meet tangentially, a leg between nodes on both may be judged on
/// the flat one while its midside node was put on the curved one.
bool has_bent_side_node(const compmesh& mesh, int cell) {
    const point3 origin = mesh.cell_point(cell, 1);
    const double fuzz = straight_fuzz * distance(origin, mesh.cell_point(cell, 2));
    for (int position = 5; position <= mesh.nodes_per_cell; ++position) {
        const local_coords& weights = basisfun::node_coords(mesh.basis, position);
        point3 offset = mesh.cell_point(cell, position) - origin;
        for (int k = 2; k <= 4; ++k) offset -= weights[k] * (mesh.cell_point(cell, k) - origin);
        if (norm(offset) > fuzz) return true;
    }
    return false;
}

}  // namespace

bool is_curved_item(const domain& solid, node_kind kind, int index) {
    const auto is_curved_face = [&](int face) { return face && solid.facelist[face].curved; };
    if (kind == node_kind::face) return is_curved_face(index);
    if (kind != node_kind::edge) return false;
    const edgerec& edge = solid.edgelist[index];
    return !edge.is_straight() ||
           (edge.type == curve_type::line && std::ranges::any_of(edge.faces, is_curved_face));
}

lvector faces_of(const compmesh& mesh, int node) {
    const int item = mesh.KINDEX[node];
    switch (mesh.NODEKIND[node]) {
    case node_kind::joint: return mesh.domain->jointlist[item].faces;
    case node_kind::edge: return mesh.domain->edgelist[item].faces;
    case node_kind::face: return {item};
    default: return {};
    }
}

int common_face(const compmesh& mesh, int a, int b) {
    if (mesh.node_interior(a) || mesh.node_interior(b)) return 0;
    return mesh.common_face(a, b);
}

int common_face(compmesh& mesh, int a, int b, int c, int cell) {
    if (mesh.node_interior(a) || mesh.node_interior(b) || mesh.node_interior(c)) return 0;
    const domain& solid = *mesh.domain;
    const int brick = mesh.CELLREG[cell], side = mesh.find_side3_either(cell, a, b, c);
    const int beyond = side ? mesh.NABOR(cell, side) : 0;
    if (beyond > 0 && mesh.CELLREG[beyond] != brick)
        if (const int face = sole_face_between(solid, brick, mesh.CELLREG[beyond])) return face;

    lvector candidates = faces_of(mesh, a);
    const lvector on_b = faces_of(mesh, b), on_c = faces_of(mesh, c);
    candidates.remove_if([&](int face) {
        return !on_b.contains(face) || !on_c.contains(face) ||
               !std::ranges::count(solid.facelist[face].regions, brick);
    });
    if (candidates.size() <= 1) return candidates.get(1);
    debugmesh::trap_cells(mesh, {a, b, c}, false,
                          strformat("Ambiguous Common_Face (%d,%d,%d)", a, b, c));
    return -1;
}

void scan_bdid3(compmesh& mesh, int cell) {
    bool curved = mesh.curveall;
    mesh.unmark_cell(cell, cell_flag::boundary);
    for (int side = 1; side <= 4; ++side) {
        const int face = mesh.BDID(cell, side);
        if (!face) continue;
        mesh.mark_cell(cell, cell_flag::boundary);
        curved = curved || (mesh.curvegrid && mesh.domain->facelist[face].curved);
    }
    for (const position_list& ends : numbering::tet_edges)
        curved = curved || (mesh.curvegrid &&
                            is_bent(mesh, mesh.NODIX(cell, ends[1]), mesh.NODIX(cell, ends[2])));
    curved = curved || (mesh.curvegrid && has_bent_side_node(mesh, cell));
    mesh.XBASIS[cell] = curved ? mesh.basis : basis_id::tet4;
}

int cell_with_an_id_twice(const compmesh& mesh, int region) {
    for (int cell = 1; cell <= mesh.cell_count(); ++cell) {
        if (!mesh.cell_active(cell) || (region != 0 && mesh.CELLREG[cell] != region)) continue;
        const auto ids = mesh.BDID.row(cell).first(4);
        if (std::ranges::any_of(ids,
                                [&](int id) { return id != 0 && std::ranges::count(ids, id) > 1; }))
            return cell;
    }
    return 0;
}

void infer_bdid3(compmesh& mesh, int cell) {
    for (int side = 1; side <= 4; ++side) {
        const auto [a, b, c] = mesh.face_vertices(cell, side);
        mesh.BDID(cell, side) = std::max(common_face(mesh, a, b, c, cell), 0);
    }
    // As from the ids the front set: a line edge of a curved face is bent in space, as where a
    // wavy lid meets a plane wall, and a cell that has it but no face on the lid must follow its
    // nodes like the cells that have one.
    scan_bdid3(mesh, cell);
}

}  // namespace compmesh3
