// Two corrections of the surface meshes: for layers without thickness, and for layers whose
// thickness bends too much across a triangle.
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "baselib/runtime/debug.h"
#include "baselib/runtime/trace.h"
#include "domain/layered/domain_views.h"
#include "domain/layered/layered_mesher.h"
#include "domain/layered/matching.h"
#include "expr/formularec.h"
#include "graphics/dialog.h"
#include "mesh/core/coremesh2.h"
#include "mesh/generate/plane_mesh.h"
#include "mesh/refine/corerefine.h"
#include "plot/status.h"
#include "solve/pdedat.h"

namespace {

/// Where surfaces meet tangentially the bend never gets small: no cell is split for it once its
/// sides are below this share of the base size.
constexpr double smallest_bent_side = 1.0 / 32;
constexpr double longest_side_ratio = 1.5;  ///< to the mean size at the side's ends
constexpr double settled_grading = 0.01;    ///< root mean square relative change of a sweep

lvector cells_of(const coremesh& mesh, int region) {
    lvector cells;
    for (int cell = 1; cell <= mesh.cell_count(); ++cell)
        if (mesh.cell_active(cell) && mesh.CELLREG[cell] == region) cells.push(cell);
    return cells;
}

/// Deletes the cells of a region and the nodes inside it.
void empty_region(compmesh& mesh, int region) {
    for (const int cell : cells_of(mesh, region)) {
        for (int k = 1; k <= 3; ++k) {
            const int node = mesh.NODIX(cell, k);
            mesh.delete_nodecell(node, cell);
            if (mesh.node_interior(node) && mesh.nodecells[node].empty()) mesh.delete_node(node);
        }
        mesh.delete_cell(cell);
    }
}

double longest_side(const coremesh& mesh, int cell) {
    const point3 a = mesh.cell_point(cell, 1), b = mesh.cell_point(cell, 2),
                 c = mesh.cell_point(cell, 3);
    return std::max({distance(a, b), distance(b, c), distance(c, a)});
}

bool has_long_side(const compmesh& mesh, int cell) {
    for (int k = 1; k <= 3; ++k) {
        const int a = mesh.NODIX(cell, k), b = mesh.NODIX(cell, k % 3 + 1);
        if (distance(mesh.POS[a], mesh.POS[b]) >
            longest_side_ratio * (mesh.SCALE[a] + mesh.SCALE[b]) / 2)
            return true;
    }
    return false;
}

/// Splits the cells that `too_coarse` names until there are none; false if there never were any.
template <class Test>
bool refine_while(compmesh& mesh, Test too_coarse) {
    const int cells = mesh.cell_count();
    for (int before = 0; before != mesh.cell_count();) {
        before = mesh.cell_count();
        for (int cell = 1; cell <= mesh.cell_count(); ++cell) {
            if (!mesh.cell_active(cell) || !too_coarse(cell)) continue;
            const int first = mesh.node_count();
            corerefine2::subdivide2(mesh, cell);
            compmesh2::fix_boundaries(mesh, first);
        }
        mesh.problem->cpu_tick();
    }
    return mesh.cell_count() > cells;
}

/// Lowers each size to the length of the node's sides, and then grades the sizes along the sides.
void fit_sizes_to_cells(compmesh& mesh, double growth) {
    lvector2 near(mesh.node_count());
    for (int node = 1; node <= near.size(); ++node) {
        mesh.near_nodes(near[node], node);
        double squares = 0;
        for (const int other : near[node]) squares += norm2(mesh.POS[other] - mesh.POS[node]);
        if (squares > 0)
            mesh.SCALE[node] = std::min(mesh.SCALE[node], std::sqrt(squares / near[node].size()));
    }
    for (double change = 1; change > settled_grading;) {
        double squares = 0;
        for (int node = 1; node <= near.size(); ++node) {
            const double before = mesh.SCALE[node];
            for (const int other : near[node])
                mesh.SCALE[node] = std::min(
                    mesh.SCALE[node],
                    mesh.SCALE[other] + growth * distance(mesh.POS[node], mesh.POS[other]));
            if (before > 0) squares += std::pow(1 - mesh.SCALE[node] / before, 2);
        }
        change = std::sqrt(squares / near.size());
    }
}

}  // namespace

void layered_mesher::check_pinchouts(int layer) {
    const trace_scope trace{"domainspec::check_pinchouts"};
    for (regionrec& region : spec_.layers[layer].regionlist) {
        if (!region.included()) continue;
        const int brick = spec_.brick_map[layer][region.number];
        const std::vector<lid_pair> pairs = pinched_lids(layer, brick);
        for (const lid_pair& lids : pairs) pinchout(lids, brick);
        if (!pairs.empty() && solid_.regionlist[brick].faces.empty())
            region.kind = region_kind::pinchedreg;
    }
}

/// The pairs of the brick's faces between which it has no thickness.
std::vector<layered_mesher::lid_pair> layered_mesher::pinched_lids(int layer, int brick) const {
    std::vector<lid_pair> pairs;
    for (const int entry : solid_.regionlist[brick].faces) {
        const facerec& face = solid_.facelist[std::abs(entry)];
        if (face.kind == face_kind::sidewall || face.level == layer) continue;
        const lid_pair lids{layer, lid_below(layer, face.sheetreg), face.sheetreg};
        if (lids.lower && lids_touch(lids)) pairs.push_back(lids);
    }
    return pairs;
}

/// The region of the layer's lower surface that shares all its edges with region `upper` of the
/// upper surface; 0 when there is none.
int layered_mesher::lid_below(int layer, int upper) const {
    const domain &below = spec_.surfaces[layer], &above = spec_.surfaces[layer + 1];
    int lower = 0, shared = 0;
    for (const edgerec& edge : above.edgelist) {
        if (!edge.live || !edge.regions.contains(upper)) continue;
        if (!edge.merge) return 0;
        const edgerec& twin = below.edgelist[spec_.edge_map[layer].find(edge.merge)];
        const int beside = edge.left == upper ? twin.left : twin.right;
        if (shared++ > 0 && beside != lower) return 0;
        lower = beside;
    }
    const auto bounds_lower = [&](const edgerec& edge) {
        return edge.live && edge.regions.contains(lower);
    };
    return std::ranges::count_if(below.edgelist, bounds_lower) == shared ? lower : 0;
}

bool layered_mesher::lids_touch(const lid_pair& lids) const {
    const domain &below = spec_.surfaces[lids.layer], &above = spec_.surfaces[lids.layer + 1];
    const compmesh& top = sheet(lids.layer + 1);
    const lvector cells = cells_of(top, lids.upper);
    if (cells.empty() || cells_of(sheet(lids.layer), lids.lower).empty()) return false;

    const auto touching = [&](point3 p) {
        return std::abs(above.surface_height(lids.upper, p.xy()) -
                        below.surface_height(lids.lower, p.xy())) <= spec_.bounds.gridlock;
    };
    for (const int cell : cells) {
        // A triangle along a curved rim can hold its middle across the rim, where the layer may
        // open; only a middle inside the region speaks for it.
        if (const point3 middle = top.vertex_mean(cell);
            !touching(middle) && above.find_region(middle) == lids.upper)
            return false;
        for (int k = 1; k <= 3; ++k)
            if (top.node_interior(top.NODIX(cell, k)) && !touching(top.cell_point(cell, k)))
                return false;
    }
    return true;
}

/// Replaces the triangles of the upper lid by those of the lower one.
void layered_mesher::copy_lower_lid(const lid_pair& lids) {
    const compmesh& bottom = sheet(lids.layer);
    compmesh& top = sheet(lids.layer + 1);
    empty_region(top, lids.upper);
    top.compress_cells();
    top.compress_nodes();

    const int known = top.node_count();
    lvector partner(bottom.node_count());
    const auto partner_of = [&](int node) {
        if (partner[node]) return partner[node];
        const int copy = bottom.node_interior(node)
                             ? top.new_node(bottom.POS[node], lids.upper)
                             : top.make_node(bottom.POS[node], spec_.bounds.gridlock, known);
        if (copy > known) {
            if (!bottom.node_interior(node)) pause_box("Boundary node mismatch!");
            top.set_node_kind(copy, node_kind::interior, lids.upper);
            top.SCALE[copy] = bottom.SCALE[node];
        }
        return partner[node] = copy;
    };
    for (const int cell : cells_of(bottom, lids.lower)) {
        const auto nodes = bottom.NODIX.row(cell);
        top.new_cell({partner_of(nodes[0]), partner_of(nodes[1]), partner_of(nodes[2])},
                     lids.upper);
    }
    for (const int node : partner)
        if (node) coremesh2::naborize2(top, node);
    for (const int cell : cells_of(top, lids.upper)) compmesh2::infer_bdid2(top, cell);
}

/// Makes two lids of a brick one face, which no longer bounds that brick.
void layered_mesher::pinchout(const lid_pair& lids, int brick) {
    copy_lower_lid(lids);
    pinched_.push_back(lids);

    const int kept = spec_.face_map[lids.layer][lids.lower];
    const int dropped = std::exchange(spec_.face_map[lids.layer + 1][lids.upper], kept);
    const auto replace_in = [&](lvector& faces) {
        if (!faces.contains(dropped)) return;
        faces.remove(dropped);
        faces.push_unique(kept);
    };
    solid_.regionlist[brick].faces.remove_if([&](int entry) {
        const facerec& face = solid_.facelist[std::abs(entry)];
        return face.kind == face_kind::surface &&
               face.sheetreg == (face.level == lids.layer ? lids.lower : lids.upper);
    });
    for (edgerec& edge : solid_.edgelist) replace_in(edge.faces);
    for (jointrec& joint : solid_.jointlist) replace_in(joint.faces);

    facerec &lower = solid_.facelist[kept], &upper = solid_.facelist[dropped];
    upper.merge = kept;
    lower.regions[1] = upper.regions[1];
    lower.bctag = bcs::merge_tag_pair(run_.formulas->boundary_conditions, lower.bctag, upper.bctag);
    if (upper.jump) solid_.map_jumps3();
}

/// How far the surfaces sag into the layers over a cell of the first surface, as a share of the
/// layers' thickness.
double layered_mesher::bend_of(int cell) const {
    const compmesh& mesh = sheet(1);
    const regionrec& region = spec_.surfaces[1].regionlist[mesh.CELLREG[cell]];
    struct heights {
        double flat = 0;  ///< of the triangle's centre, were it lifted by its corners
        double true_height = 0;
    };
    double bend = 0;
    std::optional<heights> below;
    for (const domain& surface : spec_.surfaces) {
        std::optional<heights> here;
        if (const int r = matching::match_region(surface, region)) {
            here = {0, surface.surface_height(r, mesh.vertex_mean(cell).xy())};
            for (int k = 1; k <= 3; ++k)
                here->flat += surface.surface_height(r, mesh.cell_point(cell, k).xy()) / 3;
        }
        if (below && here)
            if (const double room = here->true_height - below->flat; room > 0)
                bend = std::max({bend, (below->true_height - below->flat) / room,
                                 (here->flat - here->true_height) / room});
        below = here;
    }
    return bend;
}

void layered_mesher::broken_sheets() {
    const trace_scope trace{"domainspec::broken_sheets"};
    compmesh& mesh = sheet(1);
    const auto is_bent = [&](int cell) {
        return longest_side(mesh, cell) > smallest_bent_side * spec_.basesize &&
               bend_of(cell) > run_.settings.bend_fraction;
    };
    if (!refine_while(mesh, is_bent)) return;
    fit_sizes_to_cells(mesh, run_.settings.grow2);
    refine_while(mesh, [&](int cell) { return has_long_side(mesh, cell); });

    for (int s = 2; s <= spec_.surface_count(); ++s) {
        const domain& shape = spec_.surfaces[s];
        for (int e = 1; e <= sheet(s).edge_nodes.size(); ++e) {
            const edgerec& edge = shape.edgelist[e];
            const int guide =
                matching::match_edge(spec_.surfaces[1], shape, edge, spec_.bounds.fuzz);
            if (!edge.live || !guide) continue;
            std::vector<station> stations = stations_of(mesh, guide);
            for (station& place : stations)
                place.at.z = shape.surface_height(edge.regions.front(), place.at.xy());
            lay_edge_nodes(sheet(s), e, stations);
        }
    }
    if (!domain_views::reviewing(run_)) return;
    debug_print("BROKEN_SHEETS Domainonly=%d db=%d\n", run_.domain_review, run_.debug.domain);
    doplot::status_mesh(run_, mesh, 2, "Bend-Adapted Mesh");
    pause_box("Bend-Adapted Mesh");
}
