/*
 * Tests a finished mesh against its own arrays and its domain, and measures its cells. mesh_fault
 * goes twice over the cells: first it checks each one alone and records which cell owns each
 * oriented side, then it looks up the reverse of each side to test the stored links. brick_fault
 * takes links, regions and boundary ids as given and compares them with the domain's faces, so it
 * is best asked after mesh_fault has found nothing. Both stop at the first fault and return its
 * text. The fold test and the solver's sampling evaluate the cell map in the same way, through
 * elements and locator.
 */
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
        // Side 1 runs from corner 2 to 3, side 2 from 3 to 1 and side 3 from 1 to 2, so side k
        // lies opposite corner k. The third entry of the key stays 0, which no node has as its
        // number, and tells inward_normals that this is an edge.
        const int a = mesh.NODIX(cell, side % 3 + 1), b = mesh.NODIX(cell, (side + 1) % 3 + 1);
        return reversed ? side_key{b, a} : side_key{a, b};
    }
    side_key nodes = mesh.face_vertices(cell, side);
    if (reversed) std::ranges::reverse(nodes);
    // Turning the smallest number to the front keeps the cyclic order, and so the orientation:
    // 7,3,5 becomes 3,5,7, but reversed it becomes 3,7,5.
    std::ranges::rotate(nodes, std::ranges::min_element(nodes));
    return nodes;
}

/// The gradients of the barycentric coordinates, up to a common factor.
std::array<point3, 4> inward_normals(const compmesh& mesh, int cell) {
    std::array<point3, 4> normals;
    for (int side = 1; side <= mesh.sides(); ++side) {
        const auto [a, b, c] = oriented_side(mesh, cell, side, false);
        const point3 along = mesh.POS[b] - mesh.POS[a];
        // The cross product is twice the face's area long, and a gradient is the area over three
        // volumes, so all four normals carry the same factor, six times the volume. They point
        // inwards only in a positive cell.
        normals[side - 1] =
            c ? cross(along, mesh.POS[c] - mesh.POS[a]) : lift(left_normal(along.xy()));
    }
    return normals;
}

/// Whether the map of a curved cell turns over at one of its nodes, or at a point where the
/// solver or the cell's measure samples it: the map's determinant is a polynomial, and may dip
/// below zero between nodes where it is positive.
bool is_folded(const compmesh& mesh, int cell) {
    // A linear map has one determinant throughout, and cell_fault has already tested its sign on
    // the corners.
    if (mesh.XBASIS[cell] == mesh.linear_basis) return false;
    elements shape;
    mesh.load_cell(shape, cell);
    locator at{shape};
    for (int node = 1; node <= mesh.nodes_per_cell; ++node) {
        at.localize_ac(basisfun::node_coords(mesh.basis, node));
        // Written as a negation so that a determinant that is not a number counts as folded too.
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
    // Zero is tested first because the node then serves as an index. The count must be exactly
    // one: none means a lost entry, two a duplicate.
    for (const int node : mesh.NODIX.row(cell))
        if (node == 0 || !mesh.node_active(node) ||
            std::ranges::count(mesh.nodecells[node], cell) != 1)
            return strformat("is not listed once by its node %d", node);
    // Corner 2 lies on side 1 and corner 1 opposite it, so the product is positive when corner 1
    // is on the inner side. For (0,0), (1,0), (0,1) the normal is (-1,-1) and the leg (-1,0),
    // which gives 1, twice the area; a flat cell gives 0 and fails.
    const point3 leg = mesh.cell_point(cell, 1) - mesh.cell_point(cell, 2);
    if (!(dot(inward_normals(mesh, cell)[0], leg) > 0)) return "is not positive";
    return is_folded(mesh, cell) ? "is folded" : "";
}

// `other` is the cell that holds this side the opposite way round, found from the vertices alone,
// or 0 for none. A negative stored neighbour counts as none.
std::string side_fault(const compmesh& mesh, int cell, int side, int other) {
    if (std::max(mesh.NABOR(cell, side), 0) != other) return "has a wrong link";
    const bool ends_region = other == 0 || mesh.CELLREG[other] != mesh.CELLREG[cell];
    if (ends_region && mesh.BDID(cell, side) == 0) return "ends its region without a boundary id";
    if (other == 0) return "";
    // Equal vertices do not prove that the nodes between them are shared, so all nodes common to
    // both cells are counted. Two quadratic triangles must have three in common.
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
        // Two positive cells that hold a side in the same orientation lie on the same side of it,
        // so a key that is already taken means an overlap.
        for (int side = 1; side <= mesh.sides(); ++side)
            if (!owners.emplace(oriented_side(mesh, cell, side, false), cell).second)
                return report(cell, "overlaps another");
    }
    // This needs the complete map, since a neighbour may have a higher number than the cell.
    for (int cell = 1; cell <= mesh.cell_count(); ++cell)
        for (int side = 1; side <= mesh.sides(); ++side) {
            const auto other = owners.find(oriented_side(mesh, cell, side, true));
            const std::string fault =
                side_fault(mesh, cell, side, other == owners.end() ? 0 : other->second);
            if (!fault.empty()) return report(cell, fault);
        }
    return "";
}

std::string brick_fault(const compmesh& mesh) {
    if (mesh.dimension != 3 || mesh.domain == nullptr) return "";
    const domain& solid = *mesh.domain;
    const int brick_count = solid.regionlist.size(), face_count = solid.facelist.size();
    // Brick 0 is the outside and counts as a void.
    const auto is_void = [&](int brick) { return brick == 0 || solid.regionlist[brick].isvoid; };
    // Where a layer is pinched out, the lid above gives way to the one below, which then bounds
    // the bricks of both; a brick whose every face gave way has no thickness, and no cells.
    const auto lasting = [&](int f) {
        // Follows the links to the face that remains, as from 9 to 6 to 3. The limit on steps ends
        // the walk even if the links form a ring.
        for (int steps = 0; solid.facelist[f].merge != 0 && steps < face_count; ++steps)
            f = solid.facelist[f].merge;
        return f;
    };
    std::vector<std::vector<int>> bounds(face_count + 1);
    std::vector<bool> flattened(brick_count + 1, true);
    for (int f = 1; f <= face_count; ++f) {
        const facerec& face = solid.facelist[f];
        if (!face.live) continue;
        // A face that gave way hands its bricks to the lasting one but does not clear their
        // flattened mark. A brick may be listed twice for one face.
        for (const int brick : face.regions) {
            bounds[lasting(f)].push_back(brick);
            if (face.merge == 0) flattened[brick] = false;
        }
    }
    const auto bounded = [&](int f, int brick) { return std::ranges::count(bounds[f], brick) > 0; };

    std::vector<int> cells(brick_count + 1, 0);
    for (int cell = 1; cell <= mesh.cell_count(); ++cell) {
        const int brick = mesh.CELLREG[cell];
        // The range is checked before the region number is used as an index, here and in the loops
        // below.
        if (brick < 1 || brick > brick_count)
            return strformat("cell %d is in region %d, which the domain lacks", cell, brick);
        ++cells[brick];
    }
    for (int brick = 1; brick <= brick_count; ++brick) {
        if (solid.regionlist[brick].layer == 0) continue;
        if (is_void(brick) && cells[brick] > 0)
            return strformat("brick %d is a void but holds %d cells", brick, cells[brick]);
        if (!is_void(brick) && !flattened[brick] && cells[brick] == 0)
            return strformat("brick %d holds no cell", brick);
    }

    // By face and by the brick on whose side it is counted, the area of that brick's sides on it.
    std::map<std::pair<int, int>, double> covered;
    for (int cell = 1; cell <= mesh.cell_count(); ++cell) {
        const int brick = mesh.CELLREG[cell];
        for (int side = 1; side <= 4; ++side) {
            const int other = std::max(mesh.NABOR(cell, side), 0);
            const int beyond = other == 0 ? 0 : mesh.CELLREG[other];
            // A side without a neighbour has 0 beyond it, which differs from any brick number, so
            // it goes on to the checks.
            if (beyond == brick) continue;
            const int f = mesh.BDID(cell, side);
            const auto where = [&](const char* fault) {
                const point3 p = mesh.vertex_mean(cell);
                return strformat("cell %d at (%g,%g,%g) of brick %d, side %d on face %d: %s", cell,
                                 p.x, p.y, p.z, brick, side, f, fault);
            };
            if (f < 1 || f > face_count) return where("the side is on no domain face");
            const facerec& face = solid.facelist[f];
            if (!face.live || face.merge != 0) return where("the face has given way");
            if (!bounded(f, brick)) return where("the face does not bound the brick");
            // Across a contact or a periodic face the brick beyond holds nodes of its own.
            const bool apart = face.jump || face.periodic != 0 || face.psource != 0 ||
                               std::ranges::any_of(bounds[f], is_void);
            // With no cell beyond, the face must be one that may stand apart; otherwise the
            // neighbour's brick must be among the bricks of the face.
            if (beyond == 0 ? !apart : !bounded(f, beyond))
                return where("the face does not bound the brick beyond");
            const auto [a, b, c] = mesh.face_vertices(cell, side);
            // The area is that of the flat triangle on the vertices, even where the side is
            // curved.
            covered[{f, brick}] +=
                norm(cross(mesh.POS[b] - mesh.POS[a], mesh.POS[c] - mesh.POS[a])) / 2;
        }
    }
    for (int f = 1; f <= face_count; ++f) {
        // A face with the same brick on both sides lies inside it, and its cells pass it by.
        if (std::ranges::all_of(bounds[f], [&](int brick) { return brick == bounds[f].front(); }))
            continue;
        // Each brick is wanted once, and those that hold no cells have no area to compare.
        std::vector<int> sides;
        for (const int brick : bounds[f])
            if (!is_void(brick) && !flattened[brick] && std::ranges::count(sides, brick) == 0)
                sides.push_back(brick);
        double first_area = -1;
        for (const int brick : sides) {
            const auto found = covered.find({f, brick});
            const double area = found == covered.end() ? 0 : found->second;
            if (area == 0)
                return strformat("face %d bounds brick %d, whose cells do not reach it", f, brick);
            if (first_area < 0) first_area = area;
            // The areas are sums of rounded terms, so they are compared relative to their size: at
            // an area of 2, a difference up to 2e-9 passes.
            if (std::abs(area - first_area) > 1e-9 * std::max(area, first_area))
                return strformat(
                    "face %d is covered by %.12g from brick %d but %.12g from brick %d", f,
                    first_area, sides.front(), area, brick);
        }
    }
    return "";
}

// The mesh must have a domain, and its region numbers must lie within the list; entry 0 is there
// so that they index directly.
std::vector<double> brick_volumes(compmesh& mesh) {
    std::vector<double> volumes(mesh.domain->regionlist.size() + 1, 0.0);
    for (int cell = 1; cell <= mesh.cell_count(); ++cell)
        volumes[mesh.CELLREG[cell]] += mesh.cell_area(cell);
    return volumes;
}

solver_sampling sample_as_solver(const compmesh& mesh) {
    const quadrature rule = quadrature::volume_rule(mesh.dimension, mesh.order());
    elements shape;
    solver_sampling sampling;
    for (int cell = 1; cell <= mesh.cell_count(); ++cell) {
        mesh.load_cell(shape, cell);
        locator at{shape};
        for (int q = 1; q <= rule.count; ++q) {
            const auto& [l1, l2, l3, l4] = rule.points[q];
            at.localize_ac({l1, l2, l3, l4});
            sampling.measure += rule.weights[q] * at.measure_factor;
            // A determinant of zero, or one that is not a number, is counted as folded.
            sampling.folded_points += at.det > 0 ? 0 : 1;
        }
    }
    return sampling;
}

double mesh_measure(compmesh& mesh, int base_region) {
    double sum = 0;
    // With region 0 the domain is not looked at, so a mesh without one can be measured whole.
    for (int cell = 1; cell <= mesh.cell_count(); ++cell)
        if (base_region == 0 || mesh.domain->regionlist[mesh.CELLREG[cell]].base == base_region)
            sum += mesh.cell_area(cell);
    return sum;
}

double smallest_angle(const compmesh& mesh, int cell) {
    const std::array<point3, 4> normals = inward_normals(mesh, cell);
    double cosine = -1;
    // Between inward normals lies 180 degrees less the angle of the two sides, hence the minus
    // sign, and the largest cosine belongs to the smallest angle. Normals 135 degrees apart give a
    // cosine of 0.707 and an angle of 45.
    for (int i = 0; i < mesh.sides(); ++i)
        for (int j = 0; j < i; ++j)
            cosine = std::max(cosine, -dot(unit(normals[i]), unit(normals[j])));
    // Rounding can lift the cosine just above 1, where acos has no value.
    return std::acos(std::min(cosine, 1.0)) * 180 / std::numbers::pi;
}

// A mesh without cells keeps the starting values, 180 and 0.
angle_summary smallest_angles(const compmesh& mesh) {
    angle_summary summary;
    for (int cell = 1; cell <= mesh.cell_count(); ++cell) {
        const double angle = smallest_angle(mesh, cell);
        summary.smallest = std::min(summary.smallest, angle);
        summary.mean += angle / mesh.cell_count();
    }
    return summary;
}
