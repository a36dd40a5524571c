#include "support/mesh_validity.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>

#include "baselib/text/bstring.h"
#include "domain/plane/domain.h"
#include "expr/quadrature.h"
#include "mesh/core/basisfun.h"
#include "mesh/core/compmesh.h"

namespace {

using side_key = std::array<int, 3>;

/// The vertices of a side, in a form that is the same for every cell that holds it the same way.
side_key oriented_side(const compmesh& mesh, int cell, int side, bool reversed) {
    if (mesh.dimension == 2) {
        const int a = mesh.NODIX(cell, side % 3 + 1), b = mesh.NODIX(cell, (side + 1) % 3 + 1);
        return reversed ? side_key{b, a} : side_key{a, b};
    }
    side_key nodes = mesh.face_vertices(cell, side);
    if (reversed) std::ranges::reverse(nodes);
    std::ranges::rotate(nodes, std::ranges::min_element(nodes));
    return nodes;
}

/// The gradients of the barycentric coordinates, up to a common factor.
std::array<point3, 4> inward_normals(const compmesh& mesh, int cell) {
    std::array<point3, 4> normals;
    for (int side = 1; side <= mesh.sides(); ++side) {
        const auto [a, b, c] = oriented_side(mesh, cell, side, false);
        const point3 along = mesh.POS[b] - mesh.POS[a];
        normals[side - 1] =
            c ? cross(along, mesh.POS[c] - mesh.POS[a]) : lift(left_normal(along.xy()));
    }
    return normals;
}

/// Whether the map of a curved cell turns over at one of its nodes, or at a point where the
/// solver or the cell's measure samples it: the map's determinant is a polynomial, and may dip
/// below zero between nodes where it is positive.
bool is_folded(const compmesh& mesh, int cell) {
    if (mesh.XBASIS[cell] == mesh.linear_basis) return false;
    elements shape;
    mesh.load_cell(shape, cell);
    locator at{shape};
    for (int node = 1; node <= mesh.nodes_per_cell; ++node) {
        at.localize_ac(basisfun::node_coords(mesh.basis, node));
        if (!(at.det > 0)) return true;
    }
    // The lowest order's rule is also the one that measures curved cells.
    const int order = basis_of(mesh.XBASIS[cell]).order;
    for (const quadrature& rule : {quadrature::volume_rule(mesh.dimension, 1),
                                   quadrature::volume_rule(mesh.dimension, order)})
        for (int q = 1; q <= rule.count; ++q) {
            const auto& [l1, l2, l3, l4] = rule.points[q];
            at.localize_ac({l1, l2, l3, l4});
            if (!(at.det > 0)) return true;
        }
    return false;
}

std::string cell_fault(const compmesh& mesh, int cell) {
    if (!mesh.cell_active(cell)) return "is dead";
    for (const int node : mesh.NODIX.row(cell))
        if (node == 0 || !mesh.node_active(node) ||
            std::ranges::count(mesh.nodecells[node], cell) != 1)
            return strformat("is not listed once by its node %d", node);
    const point3 leg = mesh.cell_point(cell, 1) - mesh.cell_point(cell, 2);
    if (!(dot(inward_normals(mesh, cell)[0], leg) > 0)) return "is not positive";
    return is_folded(mesh, cell) ? "is folded" : "";
}

std::string side_fault(const compmesh& mesh, int cell, int side, int other) {
    if (std::max(mesh.NABOR(cell, side), 0) != other) return "has a wrong link";
    const bool ends_region = other == 0 || mesh.CELLREG[other] != mesh.CELLREG[cell];
    if (ends_region && mesh.BDID(cell, side) == 0) return "ends its region without a boundary id";
    if (other == 0) return "";
    const int shared = static_cast<int>(std::ranges::count_if(
        mesh.NODIX.row(cell), [&](int node) { return mesh.find_node(other, node) != 0; }));
    return shared == basis_of(mesh.basis).side_nodes ? "" : "does not share the nodes of a side";
}

}  // namespace

std::string mesh_fault(const compmesh& mesh) {
    if (mesh.cell_count() == 0) return "there are no cells";
    for (int node = 1; node <= mesh.node_count(); ++node)
        if (!mesh.node_active(node) || mesh.nodecells[node].empty())
            return strformat("node %d is unused", node);

    const auto report = [&](int cell, const std::string& fault) {
        const point3 p = mesh.vertex_mean(cell);
        return strformat("cell %d at (%g,%g,%g) %s", cell, p.x, p.y, p.z, fault.c_str());
    };
    std::map<side_key, int> owners;
    for (int cell = 1; cell <= mesh.cell_count(); ++cell) {
        if (const std::string fault = cell_fault(mesh, cell); !fault.empty())
            return report(cell, fault);
        for (int side = 1; side <= mesh.sides(); ++side)
            if (!owners.emplace(oriented_side(mesh, cell, side, false), cell).second)
                return report(cell, "overlaps another");
    }
    for (int cell = 1; cell <= mesh.cell_count(); ++cell)
        for (int side = 1; side <= mesh.sides(); ++side) {
            const auto other = owners.find(oriented_side(mesh, cell, side, true));
            const std::string fault =
                side_fault(mesh, cell, side, other == owners.end() ? 0 : other->second);
            if (!fault.empty()) return report(cell, fault);
        }
    return "";
}

double mesh_measure(compmesh& mesh, int base_region) {
    double sum = 0;
    for (int cell = 1; cell <= mesh.cell_count(); ++cell)
        if (base_region == 0 || mesh.domain->regionlist[mesh.CELLREG[cell]].base == base_region)
            sum += mesh.cell_area(cell);
    return sum;
}

angle_summary smallest_angles(const compmesh& mesh) {
    angle_summary summary;
    for (int cell = 1; cell <= mesh.cell_count(); ++cell) {
        const std::array<point3, 4> normals = inward_normals(mesh, cell);
        double cosine = -1;
        for (int i = 0; i < mesh.sides(); ++i)
            for (int j = 0; j < i; ++j)
                cosine = std::max(cosine, -dot(unit(normals[i]), unit(normals[j])));
        const double angle = std::acos(std::min(cosine, 1.0)) * 180 / std::numbers::pi;
        summary.smallest = std::min(summary.smallest, angle);
        summary.mean += angle / mesh.cell_count();
    }
    return summary;
}
