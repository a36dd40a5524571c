#include "mesh/generate/edge_layout.h"

#include <algorithm>
#include <array>
#include <cmath>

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

    push_joint(mesh, number, edge.from);
    const int count = std::max<int>(std::lround(cells.back()), has_twin(shape, edge) ? 2 : 1);
    for (int k = 1; k < count; ++k) {
        const double wanted = k * cells.back() / count;
        const int i = vecops::interval_of(cells, wanted);
        const double t = (wanted - cells[i]) / (cells[i + 1] - cells[i]);
        const point2 p =
            edge.move_dist(shape.jointlist, std::lerp(samples[i].dist, samples[i + 1].dist, t))
                .xy();
        push_edge_node(mesh, number, lift(p, shape.surface_height(region, p)),
                       std::lerp(samples[i].size, samples[i + 1].size, t));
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
