#include "mesh/generate/contact_groups.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>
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

/// How many contacts meet at a node of a solid: the regions that ordinary faces join make one side
/// each, and every two sides that jump faces part count once, however many faces part them. Where
/// the contact between two layers crosses one on a sidewall, four sides meet in four contacts. A
/// node has one twin, so it can serve two sides, and a third would have to share a value with one
/// of them across a contact; the plane refuses three jump edges at a joint for the same reason.
int contacts_meeting(const std::vector<border>& borders) {
    // Each region takes the least region of its side: labels spread over ordinary faces until
    // none parts two regions of one side.
    std::map<int, int> side;
    for (const border& b : borders)
        if (b.first && b.second)
            for (const int region : {b.first, b.second}) side.try_emplace(region, region);
    for (bool spread = true; spread;) {
        spread = false;
        for (const border& b : borders)
            if (b.first && b.second && !b.jump && side[b.first] != side[b.second]) {
                side[b.first] = side[b.second] = std::min(side[b.first], side[b.second]);
                spread = true;
            }
    }
    std::set<std::pair<int, int>> parted;
    for (const border& b : borders) {
        if (!b.first || !b.second || !b.jump) continue;
        if (const int one = side[b.first], other = side[b.second]; one != other)
            parted.emplace(std::min(one, other), std::max(one, other));
    }
    return static_cast<int>(parted.size());
}

std::vector<border> borders_of(const domain& solid, const lvector& faces) {
    std::vector<border> borders;
    for (const int f : faces) {
        const facerec& face = solid.facelist[f];
        borders.push_back({face.regions[0], face.regions[1], face.jump});
    }
    return borders;
}

/// Where the script draws the item that a node of a solid lies on: an edge of a surface keeps the
/// place of the script's edge. A joint has none of its own and takes that of its edge along which
/// the most contacts meet.
textloc script_position(const compmesh& mesh, int node) {
    const domain& solid = *mesh.domain;
    const int item = mesh.KINDEX[node];
    if (mesh.NODEKIND[node] == node_kind::edge) return solid.edgelist[item].pos;
    if (mesh.NODEKIND[node] != node_kind::joint) return {};
    const jointrec& joint = solid.jointlist[item];
    if (joint.pos) return joint.pos;
    textloc position;
    for (int most = 0; const int e : joint.edges)
        if (const edgerec& edge = solid.edgelist[std::abs(e)]; edge.pos)
            if (const int meeting = contacts_meeting(borders_of(solid, edge.faces));
                meeting > most) {
                most = meeting;
                position = edge.pos;
            }
    return position;
}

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
    const std::vector<border> borders = borders_of(*mesh.domain, faces_of(mesh, node));
    if (const int contacts = contacts_meeting(borders); contacts >= 3)
        parse_error(script_position(mesh, node),
                    strformat("%d-way CONTACT boundaries are not supported.", contacts));
    region_groups groups{borders};
    if (!groups.far.empty() && !groups.overlap()) groups.collect_far_cells(mesh, node, far_cells);
}
