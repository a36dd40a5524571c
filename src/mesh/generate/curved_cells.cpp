#include "mesh/generate/curved_cells.h"

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "domain/plane/domain.h"
#include "mesh/core/basisfun.h"
#include "mesh/core/compmesh.h"

namespace {

/// Of the straight cell's Jacobian: a cell with less than this at a node counts as folded.
constexpr double least_jacobian_share = 0.05;
/// The share of its distance from the chord that a node keeps in one retreat.
constexpr double retreat = 0.8;
/// A node this near its straight position, in lengths of its cell, is there.
constexpr double straight_fuzz = 1e-9;
/// Of the smoothing that carries a boundary's bend into the inner side nodes.
constexpr int carrying_sweeps = 30;

/// How far the node at a position of the cell lies from where the straight cell has it.
point3 bulge(const compmesh& mesh, int cell, int position) {
    const local_coords& weights = basisfun::node_coords(mesh.basis, position);
    const point3 origin = mesh.cell_point(cell, 1);
    point3 offset = mesh.cell_point(cell, position) - origin;
    for (int k = 2; k <= mesh.sides(); ++k)
        offset -= weights[k] * (mesh.cell_point(cell, k) - origin);
    return norm(offset) > straight_fuzz * distance(origin, mesh.cell_point(cell, 2)) ? offset
                                                                                     : point3{};
}

bool is_bent(const compmesh& mesh, int cell) {
    for (int k = mesh.sides() + 1; k <= mesh.nodes_per_cell; ++k)
        if (!mesh.node_interior(mesh.NODIX(cell, k)) && bulge(mesh, cell, k) != point3{})
            return true;
    return false;
}

/// By how much the Jacobians at the cell's nodes fall short of the least allowed, summed.
double folding(const compmesh& mesh, int cell, elements& shape) {
    const auto jacobian_at = [&](int position) {
        locator at{shape};
        at.localize_ac(basisfun::node_coords(mesh.basis, position));
        return at.det;
    };
    mesh.localcell(shape, cell, mesh.linear_basis, mesh.POS);
    const double least = least_jacobian_share * jacobian_at(1);
    mesh.localcell(shape, cell, mesh.basis, mesh.POS);
    double shortfall = 0;
    for (int k = 1; k <= mesh.nodes_per_cell; ++k)
        shortfall += std::max(least - jacobian_at(k), 0.0);
    return shortfall;
}

point3 retreated(const compmesh& mesh, int cell, int position) {
    return mesh.cell_point(cell, position) - (1 - retreat) * bulge(mesh, cell, position);
}

/// The position of the node whose retreat unfolds the cell most; 0 when none helps on its own.
int chief_culprit(compmesh& mesh, int cell, double folded, elements& shape) {
    int culprit = 0;
    for (int k = mesh.sides() + 1; k <= mesh.nodes_per_cell; ++k) {
        point3& p = mesh.POS[mesh.NODIX(cell, k)];
        const point3 before = std::exchange(p, retreated(mesh, cell, k));
        if (p == before) continue;
        if (const double left = folding(mesh, cell, shape); left < folded) {
            folded = left;
            culprit = k;
        }
        p = before;
    }
    return culprit;
}

/// Where the node at a position of the cell would be if the cell were straight.
point3 straight_point(const compmesh& mesh, int cell, int position) {
    return mesh.cell_point(cell, position) - bulge(mesh, cell, position);
}

/// Inner side nodes may go anywhere, those on a flat domain face along it. A face whose nodes have
/// twins beyond it, by a periodic map or across a contact, keeps them where the twins are.
bool may_slide(const compmesh& mesh, int node) {
    if (mesh.node_interior(node)) return true;
    if (mesh.NODEKIND[node] != node_kind::face) return false;
    const facerec& face = mesh.domain->facelist[mesh.KINDEX[node]];
    return !face.curved && !face.jump && mesh.domain->maplist.empty();
}

}  // namespace

void carry_bends(compmesh& mesh, const std::function<bool(int)>& shaped) {
    elements shape;
    lvector moving;
    std::vector<bool> is_moving(mesh.node_count() + 1);
    bool any_folded = false;
    for (int cell = 1; cell <= mesh.cell_count(); ++cell) {
        if (!mesh.cell_active(cell) || !is_bent(mesh, cell)) continue;
        any_folded = any_folded || folding(mesh, cell, shape) > 0;
        for (int k = mesh.sides() + 1; k <= mesh.nodes_per_cell; ++k)
            if (const int node = mesh.NODIX(cell, k);
                !is_moving[node] && may_slide(mesh, node) &&
                std::ranges::all_of(mesh.nodecells[node], shaped)) {
                is_moving[node] = true;
                moving.push(node);
            }
    }
    if (!any_folded || moving.empty()) return;

    // Each moving node follows the mean offset of the side nodes of its cells, the boundary nodes
    // keeping theirs and the vertices none.
    std::unordered_map<int, point3> offset;
    std::vector<point3> home(moving.size());
    std::vector<lvector> others(moving.size());
    lvector cells;
    std::vector<bool> is_near(mesh.cell_count() + 1);
    for (int i = 0; i < moving.size(); ++i) {
        const int node = moving[i + 1];
        for (const int cell : mesh.nodecells[node]) {
            if (!is_near[cell]) cells.push(cell);
            is_near[cell] = true;
            for (int k = mesh.sides() + 1; k <= mesh.nodes_per_cell; ++k) {
                const int other = mesh.NODIX(cell, k);
                if (other == node) {
                    home[i] = straight_point(mesh, cell, k);
                } else if (!others[i].contains(other)) {
                    others[i].push(other);
                    offset.try_emplace(other, bulge(mesh, cell, k));
                }
            }
        }
        offset[node] = point3{};
    }
    double folded_before = 0;
    for (const int cell : cells) folded_before += folding(mesh, cell, shape);
    dpoint3vector before(moving.size());
    for (int i = 0; i < moving.size(); ++i) before[i + 1] = mesh.POS[moving[i + 1]];

    // A node beside bent boundary nodes follows them alone; the others smooth what that gives.
    for (int sweep = 0; sweep < carrying_sweeps; ++sweep)
        for (int i = 0; i < moving.size(); ++i) {
            point3 sum, bent;
            int bent_count = 0;
            for (const int other : others[i]) {
                sum += offset[other];
                if (!is_moving[other] && offset[other] != point3{}) {
                    bent += offset[other];
                    ++bent_count;
                }
            }
            offset[moving[i + 1]] = bent_count ? bent / bent_count : sum / others[i].size();
        }
    for (int i = 0; i < moving.size(); ++i) {
        const int node = moving[i + 1];
        mesh.POS[node] = home[i] + offset[node];
        if (!mesh.node_interior(node))
            mesh.domain->push_to_face(mesh.KINDEX[node], mesh.POS[node], mesh.SCALE[node]);
    }
    double folded_after = 0;
    for (const int cell : cells) folded_after += folding(mesh, cell, shape);
    if (folded_after >= folded_before)
        for (int i = 0; i < moving.size(); ++i) mesh.POS[moving[i + 1]] = before[i + 1];
    mesh.nodes_moved();
}

void unfold_cells(compmesh& mesh) {
    lvector suspects;
    for (int cell = 1; cell <= mesh.cell_count(); ++cell)
        if (mesh.cell_active(cell) && is_bent(mesh, cell)) suspects.push(cell);
    elements shape;
    bool changed = false;
    while (!suspects.empty()) {
        const int cell = suspects.pop();
        const double folded = folding(mesh, cell, shape);
        if (folded == 0) continue;
        const int culprit = chief_culprit(mesh, cell, folded, shape);
        for (int k = mesh.sides() + 1; k <= mesh.nodes_per_cell; ++k) {
            if (culprit && k != culprit) continue;
            const int node = mesh.NODIX(cell, k);
            const point3 moved = retreated(mesh, cell, k);
            if (!is_finite(moved) || std::exchange(mesh.POS[node], moved) == moved) continue;
            changed = true;
            for (const int around : mesh.nodecells[node]) suspects.push(around);
        }
    }
    if (changed) mesh.nodes_moved();
}
