#include "mesh/generate/contact_groups.h"

#include <algorithm>
#include <vector>

#include "baselib/runtime/errors.h"
#include "baselib/text/bstring.h"
#include "domain/plane/domain.h"
#include "mesh/core/compmesh.h"
#include "mesh/generate/boundary_faces.h"

namespace {

/// An edge of the plane, or a face of a solid, with the regions on its two sides.
struct border {
    int first = 0, second = 0;
    bool jump = false;
};

/// The regions around a node, sorted into two groups that only jumps separate.
struct region_groups {
    lvector near, far;
    int jumps = 0;

    explicit region_groups(const std::vector<border>& borders)
        : jumps{static_cast<int>(std::ranges::count(borders, true, &border::jump))} {
        for (int placed = -1; jumps > 0 && placed != near.size() + far.size();) {
            placed = near.size() + far.size();
            // A face on the outside has no region beyond it to part from, even under a jump.
            for (const border& b : borders)
                if (b.first && b.second) compmesh::group(near, far, b.first, b.second, b.jump);
        }
    }

    bool overlap() const {
        return std::ranges::any_of(far, [&](int region) { return near.contains(region); });
    }

    /// A region that no border has placed goes with the cells that it touches.
    void collect_far_cells(const compmesh& mesh, int node, lvector& far_cells) {
        const auto cells = mesh.nodecells[node];
        for (const int cell : cells) {
            const int region = mesh.CELLREG[cell];
            for (const int other : mesh.NABOR.row(cell)) {
                if (near.contains(region) || far.contains(region) || !cells.contains(other))
                    continue;
                for (lvector* group : {&far, &near})
                    if (group->contains(mesh.CELLREG[other])) group->push(region);
            }
            if (far.contains(region)) far_cells.push(cell);
        }
    }
};

}  // namespace

void compmesh2::group_cells2(const compmesh& mesh, int node, lvector& far_cells) {
    far_cells.clear();
    const domain& shape = *mesh.domain;
    const int item = mesh.KINDEX[node];
    const bool is_joint = mesh.NODEKIND[node] == node_kind::joint;
    if (!is_joint && mesh.NODEKIND[node] != node_kind::edge) return;
    std::vector<border> borders;
    for (const int e : is_joint ? shape.jointlist[item].edges : lvector{item})
        if (const edgerec& edge = shape.edgelist[e]; edge.live)
            borders.push_back({edge.left, edge.right, edge.jump});

    region_groups groups{borders};
    if (groups.far.empty()) return;
    const textloc& position = is_joint ? shape.jointlist[item].pos : shape.edgelist[item].pos;
    if (groups.jumps >= 3)
        parse_error(position,
                    strformat("%d-way CONTACT boundaries are not supported.", groups.jumps));
    if (groups.overlap())
        parse_error(position, groups.jumps == 1
                                  ? "Discontinuous CONTACT boundaries are not supported"
                                  : "Unresolvable CONTACT boundary");
    groups.collect_far_cells(mesh, node, far_cells);
}

void compmesh3::group_cells3(const compmesh& mesh, int node, lvector& far_cells) {
    far_cells.clear();
    std::vector<border> borders;
    for (const int f : faces_of(mesh, node)) {
        const facerec& face = mesh.domain->facelist[f];
        borders.push_back({face.regions[0], face.regions[1], face.jump});
    }
    region_groups groups{borders};
    if (!groups.far.empty() && !groups.overlap()) groups.collect_far_cells(mesh, node, far_cells);
}
