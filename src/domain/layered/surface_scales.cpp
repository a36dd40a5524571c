// Making neighbouring surfaces agree: in their cell sizes, and node for node on shared edges.
#include <algorithm>
#include <cmath>
#include <vector>

#include "baselib/runtime/debug.h"
#include "baselib/runtime/trace.h"
#include "baselib/text/bstring.h"
#include "domain/layered/layered_mesher.h"
#include "expr/treeprint.h"
#include "graphics/displaypad.h"
#include "mesh/generate/plane_mesh.h"
#include "mesh/generate/size_field.h"
#include "mesh/refine/corerefine.h"
#include "solve/pdedat.h"

namespace {

constexpr int most_proximity_sweeps = 5;
/// A triangle is split when its area exceeds twice that of an equilateral one of the wanted size.
constexpr double largest_area_ratio = 0.866;
/// The area of the equilateral triangle of unit side.
constexpr double equilateral_area = 0.433;
/// Of a layer's thickness, the most that a surface may sag into it over a cell. The side nodes of
/// quadratic cells follow the surface, and the faces they bend cross the cells' other faces: in
/// random thin layers under sine surfaces, cells folded beyond repair from a sag of a fifth.
constexpr double largest_sag_share = 0.125;
/// A cell that sags too far into a thin layer is split until its sag is this share of the most
/// allowed: a sag falls with the square of the side.
constexpr double kept_bend_share = 0.5;
/// A layer counts as of even thickness about a cell when its thickness at the centre and at each
/// corner of the cell doubled about it are within this share of each other.
constexpr double least_even_share = 0.5;

// Shares of the longer segment: nodes this close are partners, and a fresh one is made a partner.
constexpr double aligned_gap = 0.01;
constexpr double snapping_gap = 0.1;
/// Bounds on realignment, which normally ends by itself: bisections nest.
constexpr int most_splits_per_node = 50;
constexpr int most_realignments = 20;

/// Lowers the samples of `edge` to what `guide`, an edge over the same path, asks for beside them.
void infer_edge_scale(edgerec& edge, const edgerec& guide, const jointvec& joints, double growth) {
    const trace_scope trace{"domainspec::infer_edge_scale"};
    if (guide.samples.empty()) return;
    for (edge_sample& sample : edge.samples) {
        point3 foot;
        const double size = guide.interp_feature(joints, sample.point, foot);
        sample.size = std::min(sample.size, size + growth * distance(sample.point, foot));
    }
}

/// Lowers every sample of `shape` by all samples of `other`.
void grade_samples(domain& shape, const domain& other, double growth) {
    std::vector<size_field::source> sources;
    for (const edgerec& edge : other.edgelist)
        if (edge.live)
            for (const edge_sample& sample : edge.samples)
                sources.push_back({sample.point, sample.size});
    const size_field sizes{std::move(sources), growth};
    for (edgerec& edge : shape.edgelist)
        for (edge_sample& sample : edge.samples) sample.size = sizes.at(sample.point, sample.size);
}

double triangle_area(const coremesh& mesh, int cell) {
    const point3 a = mesh.cell_point(cell, 1);
    return norm(cross(mesh.cell_point(cell, 2) - a, mesh.cell_point(cell, 3) - a)) / 2;
}

/// One surface's view of a shared edge.
struct edge_side {
    compmesh& mesh;
    int edge;

    int count() const { return mesh.edge_nodes[edge].size(); }
    int node(int i) const { return mesh.edge_nodes[edge][i]; }
    point3& at(int i) const { return mesh.POS[node(i)]; }
    double segment(int i) const { return distance(at(i), at(i - 1)); }

    /// Splits the cell on the segment that ends at node i, which need not cut that segment.
    bool refine(int i) const {
        const int first = mesh.node_count(), cell = mesh.common_cell(node(i - 1), node(i));
        if (!cell || corerefine::subdivide(mesh, cell) <= 0) return false;
        compmesh2::fix_boundaries(mesh, first);
        return true;
    }
};

/// Refines each side where the other has more nodes; returns the number of splits.
int realign_edge(const edge_side& lower, const edge_side& upper) {
    int splits = 0;
    for (int i = 2; i <= lower.count() && i <= upper.count(); ++i)
        for (int tries = 0; tries < most_splits_per_node; ++tries) {
            const double longer = std::max(lower.segment(i), upper.segment(i));
            if (distance(lower.at(i), upper.at(i)) < aligned_gap * longer) {
                upper.at(i) = lower.at(i);
                break;
            }
            const bool upper_is_coarse = upper.segment(i) >= 0.99 * lower.segment(i);
            const edge_side& coarse = upper_is_coarse ? upper : lower;
            const edge_side& fine = upper_is_coarse ? lower : upper;
            const int start = coarse.node(i - 1);
            if (!coarse.refine(i)) break;
            ++splits;
            if (coarse.node(i - 1) != start) return splits;  // an earlier segment was cut too
            if (distance(coarse.at(i), fine.at(i)) < snapping_gap * longer)
                coarse.at(i) = fine.at(i);
        }
    return splits;
}

}  // namespace

/// Hands the spacing expressions of faces, bricks and layers to the regions and edges of a surface,
/// and returns the number of its regions that are to be meshed.
int layered_mesher::surface_density(int s) {
    const trace_scope trace{"domainspec::surface_density"};
    domain& shape = spec_.surfaces[s];
    shape.bounds = spec_.bounds;
    int count = 0;
    for (int r = 1; r <= shape.regionlist.size(); ++r) {
        regionrec& region = shape.regionlist[r];
        region.spaces.push_unique(spec_.spacetree);
        const int face = spec_.face_map[s][r];
        if (face && solid_.facelist[face].live) {
            ++count;
            region.spaces.merge_unique(solid_.facelist[face].spaces);
            for (const int brick : solid_.facelist[face].regions)
                if (brick) region.spaces.merge_unique(solid_.regionlist[brick].spaces);
        } else {
            region.kind = region_kind::voidreg;
        }
    }
    for (int e = 1; e <= shape.edgelist.size() && count > 0; ++e) {
        edgerec& edge = shape.edgelist[e];
        for (const int b : edge.base)
            for (const lvector* spaces :
                 {&spec_.surface_edge_spacing[s][b], &spec_.layer_edge_spacing[s][b],
                  &spec_.layer_edge_spacing[s - 1][b]})
                edge.spaces.merge_unique(*spaces);
        solid_.edgelist[spec_.edge_map[s][e]].spaces.merge_unique(edge.spaces);
    }
    return count;
}

void layered_mesher::mix_edge_scale(int layer) {
    const trace_scope trace{"domainspec::mix_edge_scale"};
    domain &below = spec_.surfaces[layer], &above = spec_.surfaces[layer + 1];
    const double growth = run_.settings.grow2;
    grade_samples(below, above, growth);
    grade_samples(above, below, growth);
    for (int e = 1; e <= below.edgelist.size(); ++e)
        for (edgerec& upper : above.edgelist) {
            edgerec& lower = below.edgelist[e];
            if (!lower.live || !upper.live || lower.base.get(1) != upper.base.get(1)) continue;
            const double slope = upper.match == e ? 0 : growth;
            infer_edge_scale(lower, upper, above.jointlist, slope);
            infer_edge_scale(upper, lower, below.jointlist, slope);
        }
    run_.cpu_tick();
}

std::vector<layered_mesher::shared_edge> layered_mesher::shared_edges(int layer) const {
    std::vector<shared_edge> pairs;
    const lvector& upper_edges = spec_.edge_map[layer + 1];
    for (int upper = 1; upper <= upper_edges.size(); ++upper) {
        const int lower = spec_.edge_map[layer].find(upper_edges[upper]);
        if (!sheet(layer).edge_nodes.get(lower).empty() &&
            !sheet(layer + 1).edge_nodes.get(upper).empty())
            pairs.push_back({lower, upper});
    }
    return pairs;
}

std::vector<layered_mesher::station> layered_mesher::stations_of(const compmesh& mesh, int edge) {
    std::vector<station> stations;
    for (const int node : mesh.edge_nodes[edge])
        stations.push_back({mesh.POS[node], mesh.SCALE[node]});
    return stations;
}

/// Puts the inner nodes of an edge that has no cells yet at the inner stations.
void layered_mesher::lay_edge_nodes(compmesh& mesh, int edge,
                                    const std::vector<station>& stations) {
    lvector nodes = mesh.edge_nodes[edge];
    const int last = nodes.pop(), count = static_cast<int>(stations.size()) - 1;
    while (nodes.size() > count) mesh.delete_node(nodes.pop());
    while (nodes.size() < count) {
        nodes.push(mesh.new_node({}));
        mesh.set_node_kind(nodes.back(), node_kind::edge, edge);
    }
    for (int i = 2; i <= count; ++i) {
        mesh.POS[nodes[i]] = stations[i - 1].at;
        mesh.SCALE[nodes[i]] = stations[i - 1].size;
    }
    nodes.push(last);
    mesh.edge_nodes[edge] = std::move(nodes);
    mesh.nodes_moved();
}

/// The side with more nodes gives them to the other; between equals the sweep's direction decides.
void layered_mesher::align_edges(int layer, bool upward) {
    compmesh &below = sheet(layer), &above = sheet(layer + 1);
    for (const auto [lower, upper] : shared_edges(layer)) {
        const int surplus = below.edge_nodes[lower].size() - above.edge_nodes[upper].size();
        if (surplus > 0 || (surplus == 0 && upward))
            lay_edge_nodes(above, upper, stations_of(below, lower));
        else
            lay_edge_nodes(below, lower, stations_of(above, upper));
    }
}

/// A split made for one edge may reach another, so the sweeps go on until one changes nothing.
void layered_mesher::realign_surfaces() {
    for (int round = 0, splits = 1; splits > 0 && round < most_realignments; ++round) {
        splits = 0;
        up_and_down([&](int layer, bool) { splits += realign_edges(layer); });
    }
}

int layered_mesher::realign_edges(int layer) {
    const trace_scope trace{"domainspec::realign_edges"};
    int splits = 0;
    for (const auto [lower, upper] : shared_edges(layer))
        splits += realign_edge({sheet(layer), lower}, {sheet(layer + 1), upper});
    sheet(layer).nodes_moved();
    sheet(layer + 1).nodes_moved();
    return splits;
}

void layered_mesher::proximity() {
    const trace_scope trace{"domainspec::proximity"};
    for (int sweep = 0, splits = 1; splits > 0 && sweep < most_proximity_sweeps; ++sweep) {
        splits = 0;
        for (int layer = 1; layer <= layer_count(); ++layer) {
            if (!meshable_[layer] || !meshable_[layer + 1]) continue;
            const pad_line progress{run_.pad(),
                                    strformat("Surface (%d,%d) proximity", layer, layer + 1)};
            for (const int s : {layer, layer + 1}) {
                const int first = sheet(s).node_count();
                splits += proximity_pass(layer, s);
                compmesh2::fix_boundaries(sheet(s), first);
            }
            run_.cpu_tick();
        }
    }
}

/// Grades the sizes of surface `s` by the other surface of the layer, and splits the cells that
/// have become too large. Returns their number.
int layered_mesher::proximity_pass(int layer, int s) {
    const trace_scope trace{"domainspec::proximity_pass"};
    compmesh& mesh = sheet(s);
    const compmesh& other = sheet(s == layer ? layer + 1 : layer);
    std::vector<size_field::source> places;
    lvector nodes;
    for (int node = 1; node <= other.node_count(); ++node) {
        if (!other.node_active(node)) continue;
        places.push_back({other.POS[node], 0});
        nodes.push(node);
    }
    const size_field distances{std::move(places), 1};

    for (int node = 1; node <= mesh.node_count(); ++node) {
        if (!mesh.node_active(node) || !mesh.node_interior(node) || mesh.nodecells[node].empty())
            continue;
        point3& p = mesh.POS[node];
        p.z = spec_.surfaces[s].surface_height(mesh.CELLREG[mesh.nodecells[node].front()], p.xy());
        check_crossing(layer, s, node);
        const int nearest = nodes[distances.lowest_source(p) + 1];
        mesh.SCALE[node] =
            std::min(mesh.SCALE[node],
                     other.SCALE[nearest] + run_.settings.grow3 * distance(p, other.POS[nearest]));
    }

    int splits = 0;
    for (int cell = 1, cells = mesh.cell_count(); cell <= cells; ++cell) {
        if (!mesh.cell_active(cell)) continue;
        shrink_under_bend(layer, s, cell);
        double size = 0;
        for (int k = 1; k <= 3; ++k) size += mesh.SCALE[mesh.NODIX(cell, k)] / 3;
        if (triangle_area(mesh, cell) > largest_area_ratio * size * size)
            splits += corerefine::subdivide(mesh, cell) > 0;
    }
    return splits;
}

/// Where surface `s` sags into the layer over a cell by more than a share of the layer's thickness
/// there, lowers the sizes of the cell's corners so that the cells made from it sag about half as
/// far. Only curved cells need it: their side nodes follow the surface, and in a layer thinner than
/// their sag they bend the cells' faces through the cells.
void layered_mesher::shrink_under_bend(int layer, int s, int cell) {
    if (!mesh_.curvegrid || run_.basis == basis_id::tet4) return;
    compmesh& mesh = sheet(s);
    const point3 centre = mesh.vertex_mean(cell);
    const domain& other = spec_.surfaces[s == layer ? layer + 1 : layer];
    const int facing = other.find_region(centre);
    const int between = spec_.layers[layer].find_region(centre);
    if (!facing || !between ||
        spec_.layers[layer].regionlist[between].kind != region_kind::includereg)
        return;
    const double height = spec_.surfaces[s].surface_height(mesh.CELLREG[cell], centre.xy());
    const double room = std::abs(other.surface_height(facing, centre.xy()) - height);
    const double sag = std::abs(centre.z - height), allowed = largest_sag_share * room;
    if (!(room > spec_.bounds.fuzz && sag > allowed)) return;
    // Where the layer thins out near the cell, as towards a line or point where the surfaces
    // touch, its faces meet in a horn that curved cells follow at any size, and the rule would
    // split towards the touching for ever. So the layer must be of even thickness over the cell
    // doubled about its centre.
    for (int k = 1; k <= 3; ++k) {
        const point2 far = (2 * mesh.cell_point(cell, k) - centre).xy();
        const double thickness =
            std::abs(other.surface_height(facing, far) -
                     spec_.surfaces[s].surface_height(mesh.CELLREG[cell], far));
        if (!(thickness >= least_even_share * room && least_even_share * thickness <= room)) return;
    }
    const double side = std::sqrt(triangle_area(mesh, cell) / equilateral_area);
    const double size = side * std::sqrt(kept_bend_share * allowed / sag);
    for (int k = 1; k <= 3; ++k) {
        double& scale = mesh.SCALE[mesh.NODIX(cell, k)];
        scale = std::min(scale, size);
    }
}

/// Warns when the other surface of the layer lies on the wrong side of a node of surface `s`.
void layered_mesher::check_crossing(int layer, int s, int node) {
    const point3 p = sheet(s).POS[node];
    const bool on_lower = s == layer;
    const domain& other = spec_.surfaces[on_lower ? layer + 1 : layer];
    const int facing = other.find_region(p);
    if (!facing) return;
    const double height = other.surface_height(facing, p.xy());
    const double low = on_lower ? p.z : height, high = on_lower ? height : p.z;
    if (high - low >= -spec_.bounds.fuzz) return;
    const domain& plan = spec_.layers[layer];
    const int between = plan.find_region(p);
    if (!between || plan.regionlist[between].kind == region_kind::pinchedreg) return;

    const int own = sheet(s).KINDEX[node], kind = static_cast<int>(plan.regionlist[between].kind);
    debug_print("NODE %d (%g,%g,%g) Z2=%g DZ=%g\n", node, p.x, p.y, low, high, high - low);
    debug_print(on_lower ? "D1.REG=%d DLAYER.REG=%d DLAYER.KIND=%d\n"
                         : "D2.REG=%d DLAYER.REG=%d DLAYER.KIND=%d\n",
                own, between, kind);
    debug_print("FUZZ=%g GRIDLOCK=%g\n", spec_.bounds.fuzz, spec_.bounds.gridlock);
    trees::print_tree(trees::entry(spec_.surfaces[layer + 1].regsurf, on_lower ? facing : own),
                      debug_stream(), "SHEETFUN");
    spec_.cross_layers(layer, p);
}
