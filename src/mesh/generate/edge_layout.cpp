#include "mesh/generate/edge_layout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "baselib/numeric/vecops.h"
#include "baselib/runtime/debug.h"
#include "baselib/runtime/errors.h"
#include "baselib/runtime/trace.h"
#include "domain/layered/domainspec.h"
#include "graphics/displaypad.h"
#include "mesh/core/compmesh.h"
#include "mesh/core/coremesh1.h"
#include "solve/pdedat.h"

namespace compmesh1 {
namespace {

/// Two edges between the same joints enclose no area unless they have inner nodes.
bool has_twin(const domain& shape, const edgerec& edge) {
    return std::ranges::any_of(shape.jointlist[edge.from].edges, [&](int e) {
        const edgerec& other = shape.edgelist[e];
        return &other != &edge && other.live && other.ends_at(edge.to);
    });
}

void push_joint(compmesh& mesh, int edge, int joint) {
    mesh.edge_nodes[edge].push(mesh.joint_nodes[joint]);
}

void push_edge_node(compmesh& mesh, int edge, point3 p, double size) {
    const int node = mesh.new_node(p);
    mesh.set_node_kind(node, node_kind::edge, edge);
    mesh.SCALE[node] = size;
    mesh.edge_nodes[edge].push(node);
}

/// Gives an edge the nodes of its image under a periodic map.
void copy_periodic_edge(compmesh& mesh, int number, int source, const periodicrec& map) {
    const domain& shape = *mesh.domain;
    const edgerec& edge = shape.edgelist[number];
    lvector nodes = mesh.edge_nodes[source];
    const point2 start = shape.jointlist[edge.from].point.xy();
    const auto mapped = [&](int node) { return map.warpfrom.rotate(mesh.POS[node]); };
    if (distance(mapped(nodes.back()).xy(), start) < distance(mapped(nodes.front()).xy(), start))
        std::ranges::reverse(nodes);
    push_joint(mesh, number, edge.from);
    for (int i = 2; i < nodes.size(); ++i) {
        const point2 p = mapped(nodes[i]).xy();
        push_edge_node(mesh, number, lift(p, shape.surface_height(edge.regions.front(), p)),
                       mesh.SCALE[nodes[i]]);
    }
    push_joint(mesh, number, edge.to);
}

/// A place along an edge, by arc length from its start, and the cell size wanted there.
struct edge_place {
    double dist;
    double size;
};

/// Where two edges leave a joint at a small angle, or tangentially as circles that touch, the
/// lens between them may be thinner near the joint than the chords of its sides sag: a chord of
/// length h sags h squared over eight radii, and the two sides' chords cross wherever a node of one
/// stands beside the middle of a chord of the other and that sag exceeds the gap. So near the
/// joint the nodes of the later side are set beside those of the earlier, at the points of its
/// curve nearest them: two sides whose nodes stand in pairs run side by side and cannot cross.
/// Returns those places of `edge`, by arc length from its end at `joint`, for as long as the gap
/// at the earlier side's node is under four times what a chord of the spacing there sags (where
/// it is wider, the spacing of the size field keeps the chords apart); none where no edge laid out
/// already forms such a lens with it.
std::vector<edge_place> lens_partner_places(const compmesh& mesh, const edgerec& edge, int joint) {
    const domain& shape = *mesh.domain;
    std::vector<edge_place> places;
    for (const int e : shape.jointlist[joint].edges) {
        const edgerec& other = shape.edgelist[e];
        if (&other == &edge || !other.live || e > mesh.edge_nodes.size() ||
            mesh.edge_nodes[e].size() < 3 || (other.is_straight() && edge.is_straight()))
            continue;
        const lvector& nodes = mesh.edge_nodes[e];
        const bool forward = other.from == joint;
        point3 previous = shape.jointlist[joint].point;
        double reached = 0;
        for (int k = 2; k < nodes.size(); ++k) {
            const int node = nodes[forward ? k : nodes.size() + 1 - k];
            const point3 p = mesh.POS[node];
            point3 foot;
            const double gap = edge.edge_distance(shape.jointlist, p, foot, 0);
            const double spacing = distance(p.xy(), previous.xy());
            const double radius = std::min(edge.curvature_radius(foot), other.curvature_radius(p));
            if (!(gap < spacing * spacing / (2 * radius))) break;
            const double dist = edge.get_dist(shape.jointlist, foot);
            const double along = edge.from == joint ? dist : edge.length - dist;
            if (!(along > reached && along < edge.length - spacing)) break;
            places.push_back({along, mesh.SCALE[node]});
            reached = along;
            previous = p;
        }
        if (!places.empty()) break;
    }
    return places;
}

/// Puts the places paired with a lens partner at either end of the edge in the stead of its own
/// within half a spacing of the last pair.
void pair_with_lens_partners(const compmesh& mesh, const edgerec& edge,
                             std::vector<edge_place>& places) {
    std::vector<edge_place> start = lens_partner_places(mesh, edge, edge.from);
    std::vector<edge_place> end = lens_partner_places(mesh, edge, edge.to);
    if (start.empty() && end.empty()) return;
    for (edge_place& place : end) place.dist = edge.length - place.dist;
    std::ranges::reverse(end);
    if (!start.empty() && !end.empty() && start.back().dist >= end.front().dist) end.clear();
    const double first = start.empty() ? 0 : start.back().dist + start.back().size / 2;
    const double last = end.empty() ? edge.length : end.front().dist - end.front().size / 2;
    std::erase_if(
        places, [&](const edge_place& place) { return place.dist <= first || place.dist >= last; });
    start.insert(start.end(), places.begin(), places.end());
    start.insert(start.end(), end.begin(), end.end());
    places.swap(start);
}

}  // namespace

void joint_nodes(compmesh& mesh) {
    domain& shape = *mesh.domain;
    mesh.joint_nodes.assign(shape.jointlist.size(), 0);
    shape.featjoints.clear();
    for (int j = 1; j <= shape.jointlist.size(); ++j) {
        const jointrec& joint = shape.jointlist[j];
        if (!joint.live) continue;
        const int node = mesh.joint_nodes[j] = mesh.new_node(joint.point);
        mesh.set_node_kind(node, node_kind::joint, j);
        mesh.SCALE[node] = joint.spacing;
        shape.featjoints.push(node);
    }
}

void grid_edges(compmesh& mesh, int surface) {
    const trace_scope trace{"compmesh1::grid_edges"};
    domain& shape = *mesh.domain;
    mesh.edge_nodes.assign(shape.edgelist.size(), {});
    const pad_line progress{mesh.problem->pad(), "BOUNDARY ", 1};
    for (int e = 1; e <= shape.edgelist.size(); ++e) {
        const edgerec& edge = shape.edgelist[e];
        if (!edge.live) continue;
        progress.update_num(e);
        for (const int end : {edge.from, edge.to}) shape.featjoints.remove(mesh.joint_nodes[end]);
        if (edge.match && surface < 2) exec_err("Illegal Sheet Unification");
        const compmesh* below =
            edge.match ? mesh.problem->domain->surface_meshes[surface - 1].get() : nullptr;
        if (below && !below->edge_nodes.get(edge.match).empty())
            copy_edge_nodes(mesh, e, *below, edge.match);
        else if (!edge.pimage || !shape.edgelist[edge.pimage].live)
            edge_layout(mesh, e);
    }
    copy_periodics(mesh);
}

// The nodes stand at equal steps of the integral of 1/size along the edge.
void edge_layout(compmesh& mesh, int number) {
    const domain& shape = *mesh.domain;
    const edgerec& edge = shape.edgelist[number];
    const int region = edge.regions.get(1);
    if (region == 0) {
        debug_print("EDGE %d LREGION=%d (%d,%d)\n", number, region, edge.left, edge.right);
        exec_err("No Region Attached to Edge");
    }
    const vector1<edge_sample>& samples = edge.samples;
    dvector cells{0};
    for (int i = 2; i <= samples.size(); ++i) {
        const edge_sample &a = samples[i - 1], &b = samples[i];
        const double foreshortening =
            shape.threed_feature(midpoint(a.point, b.point), (b.point - a.point).xy(), region);
        cells.push(cells.back() + (b.dist - a.dist) / (foreshortening * (a.size + b.size) / 2));
    }
    if (!(cells.back() < mesh.problem->settings.nodelimit))
        parse_error(edge.pos, "Mesh Control Size is too small!");

    const int count = std::max<int>(std::lround(cells.back()), has_twin(shape, edge) ? 2 : 1);
    std::vector<edge_place> places;
    for (int k = 1; k < count; ++k) {
        const double wanted = k * cells.back() / count;
        const int i = vecops::interval_of(cells, wanted);
        const double t = (wanted - cells[i]) / (cells[i + 1] - cells[i]);
        places.push_back({std::lerp(samples[i].dist, samples[i + 1].dist, t),
                          std::lerp(samples[i].size, samples[i + 1].size, t)});
    }
    if (edge.periodic == 0 && edge.pimage == 0 && shape.problem->dimension == 2)
        pair_with_lens_partners(mesh, edge, places);

    push_joint(mesh, number, edge.from);
    for (const auto& [dist, size] : places) {
        const point2 p = edge.move_dist(shape.jointlist, dist).xy();
        push_edge_node(mesh, number, lift(p, shape.surface_height(region, p)), size);
    }
    push_joint(mesh, number, edge.to);
}

void copy_periodics(compmesh& mesh) {
    const domain& shape = *mesh.domain;
    for (int e = 1; e <= shape.edgelist.size(); ++e) {
        const edgerec& edge = shape.edgelist[e];
        if (!edge.live || !mesh.edge_nodes[e].empty()) continue;
        // The image may carry a map of its own, as when both sides name each other.
        if (mesh.edge_nodes[edge.pimage].empty()) edge_layout(mesh, edge.pimage);
        if (mesh.edge_nodes[e].empty())
            copy_periodic_edge(mesh, e, edge.pimage, shape.maplist[edge.periodic]);
    }
}

void oned_cells(compmesh& mesh) {
    mesh.set_basis(mesh.problem_basis);
    for (int e = 1; e <= mesh.edge_nodes.size(); ++e)
        for (int i = 1; i < mesh.edge_nodes[e].size(); ++i) {
            // Neighbouring cells must run the same way, however their paths were drawn.
            std::array ends{mesh.edge_nodes[e][i], mesh.edge_nodes[e][i + 1]};
            if (mesh.POS[ends[0]].x > mesh.POS[ends[1]].x) std::swap(ends[0], ends[1]);
            const int cell = mesh.new_cell({ends[0], ends[1]}, mesh.domain->edgelist[e].left);
            for (const int side : {1, 2})
                if (mesh.NODEKIND[ends[side - 1]] == node_kind::joint)
                    mesh.BDID(cell, side) = mesh.KINDEX[ends[side - 1]];
            for (int k = 1; k < mesh.order(); ++k) {
                const double t = double(k) / mesh.order();
                const int node = mesh.NODIX(cell, 2 + k) =
                    mesh.new_node(lerp(mesh.POS[ends[0]], mesh.POS[ends[1]], t));
                mesh.set_node_kind(node, node_kind::edge, e);
                mesh.SCALE[node] = std::lerp(mesh.SCALE[ends[0]], mesh.SCALE[ends[1]], t);
                mesh.new_nodecell(node, cell);
            }
        }
    coremesh1::resolve_nabors1(mesh);
}

}  // namespace compmesh1
