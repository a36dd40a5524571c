// The plot meshes of elevations along a named boundary.
//
// The cells beside the boundary are copied, refined and made linear; their sides on it are then
// chained in the order in which the script's path runs. Only the domain's edges are placed on that
// path by their positions: the nodes may have moved away from it, and are followed by their links.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "baselib/runtime/errors.h"
#include "domain/layered/domainspec.h"
#include "plot/line_chain.h"
#include "plot/mesh_builders.h"

namespace plotbase1 {
namespace {

/// An edge of the domain, as the path runs along it.
struct stretch {
    int edge;
    int first_joint;
    double start;  ///< distances along the script's path
    double end;
};

/// A side of a triangle, or an edge of a tetrahedron, that lies on the boundary.
struct segment {
    int cell;
    const stretch* part;
    int from;  ///< nodes
    int to;
    bool on_left = true;  ///< a triangle lies to the left of the way from `from` to `to`

    segment reversed() const { return {cell, part, to, from, !on_left}; }
};

/// The script's path, and the sides of cells that lie on it.
class boundary_path {
public:
    explicit boundary_path(const plotbase& base)
        : base_{base}, shape_{*base.mesh->domain}, plan_{*base.problem->domain} {
        // A path of a solid has a copy on each surface; unless one is selected the first is taken.
        int surface = shape_.dim == 3 ? base.surface : 0;
        for (int number = 1; number <= shape_.edgelist.size(); ++number) {
            const edgerec& edge = shape_.edgelist[number];
            if (!edge.live || edge.type == curve_type::vline) continue;
            if (!edge.bloops.contains(base.boundary)) continue;
            if (surface == 0 && is_beside_selection(edge)) surface = edge.sheet;
            if (shape_.dim < 3 || lies_on(number, surface)) stretches_[number] = measure(number);
        }
    }

    /// The cell's sides on the path, in the cell's own direction.
    std::vector<segment> segments_of(const coremesh& mesh, int cell) const {
        std::vector<segment> found;
        for (int k = 1; k <= (mesh.dimension == 2 ? 3 : 6); ++k) {
            const position_list& ends = numbering::edge_chain(mesh.linear_basis, k);
            const int a = mesh.NODIX(cell, ends[1]), b = mesh.NODIX(cell, ends[2]);
            const int edge = mesh.dimension == 2
                                 ? mesh.BDID(cell, k)
                                 : shape_.common_edge(mesh.NODEKIND[a], mesh.KINDEX[a],
                                                      mesh.NODEKIND[b], mesh.KINDEX[b]);
            if (const auto part = stretches_.find(edge); part != stretches_.end())
                found.push_back({cell, &part->second, a, b});
        }
        return found;
    }

private:
    /// Where a layer is pinched out, several surfaces share one edge.
    bool lies_on(int edge, int surface) const {
        return shape_.edgelist[edge].sheet == surface ||
               (plan_.edge_map.has(surface) && plan_.edge_map[surface].find_pm(edge) != 0);
    }

    bool is_beside_selection(const edgerec& edge) const {
        return std::ranges::any_of(edge.regions,
                                   [&](int region) { return base_.selects_region(region); });
    }

    /// Measures an edge along the leg of the script's path that passes nearest to its middle.
    stretch measure(int number) const {
        const edgerec& edge = shape_.edgelist[number];
        const point3 from = shape_.jointlist[edge.from].point, to = shape_.jointlist[edge.to].point;
        const auto point_at = [&](double fraction) {
            return edge.type == curve_type::line
                       ? lift(lerp(from.xy(), to.xy(), fraction))
                       : lift(edge.move_dist(shape_.jointlist, fraction * edge.length).xy());
        };
        const jointvec& joints = plan_.jointlist;
        stretch found{};
        double nearest = no_distance, before = 0;
        for (const int signed_edge : plan_.looplist[base_.boundary].edges) {
            const edgerec& leg = plan_.edgelist[std::abs(signed_edge)];
            const auto travelled = [&](point3 p) {
                const double along = leg.get_dist(joints, lift(p.xy()));
                return before + (signed_edge > 0 ? along : leg.length - along);
            };
            if (const double away = leg.edge_distance(joints, point_at(0.5), 0); away < nearest) {
                nearest = away;
                found = travelled(point_at(0.25)) < travelled(point_at(0.75))
                            ? stretch{number, edge.from, travelled(from), travelled(to)}
                            : stretch{number, edge.to, travelled(to), travelled(from)};
            }
            before += leg.length;
        }
        return found;
    }

    const plotbase& base_;
    const domain& shape_;               ///< of the mesh
    const domainspec& plan_;            ///< as the script drew it
    std::map<int, stretch> stretches_;  ///< by edge of `shape_`
};

double length_of(const coremesh& mesh, const segment& side) {
    return distance(mesh.POS[side.from], mesh.POS[side.to]);
}

/// Follows the sides of one stretch from its first joint. Of the tetrahedra that share an edge, one
/// of the last region is taken, so that the values come from the same side all along.
std::vector<segment> follow(const plotmesh& mesh, const stretch& part,
                            const std::vector<segment>& sides) {
    std::multimap<int, const segment*> leaving;
    int node = 0;
    for (const segment& side : sides) {
        leaving.emplace(side.from, &side);
        const bool at_start = mesh.NODEKIND[side.from] == node_kind::joint &&
                              mesh.KINDEX[side.from] == part.first_joint;
        if (at_start) node = side.from;
    }
    const auto rank = [&](const segment& side) {
        return std::pair{length_of(mesh, side), -mesh.CELLREG[side.cell]};
    };
    std::vector<segment> chain;
    for (std::set<int> visited; visited.insert(node).second;) {
        const segment* next = nullptr;
        for (auto [at, end] = leaving.equal_range(node); at != end; ++at) {
            const segment& side = *at->second;
            if (!visited.contains(side.to) && (!next || rank(side) < rank(*next))) next = &side;
        }
        if (!next) break;
        chain.push_back(*next);
        node = next->to;
    }
    return chain;
}

/// Where a stretch runs between triangles, it belongs to those on its left.
std::vector<segment> chain_stretch(const plotmesh& mesh, const stretch& part,
                                   std::vector<segment> sides) {
    std::vector<segment> backwards;
    for (const segment& side : sides) backwards.push_back(side.reversed());
    if (mesh.dimension == 3) sides.insert(sides.end(), backwards.begin(), backwards.end());
    const std::vector<segment> chain = follow(mesh, part, sides);
    return chain.empty() ? follow(mesh, part, backwards) : chain;
}

/// The sides of the plot mesh that cover the path once, in the order and direction of travel.
std::vector<segment> ordered_segments(const plotmesh& mesh, const boundary_path& path) {
    std::map<std::pair<double, int>, std::vector<segment>> by_stretch;
    for (int cell = 1; cell <= mesh.cell_count(); ++cell) {
        for (const segment& side : path.segments_of(mesh, cell))
            by_stretch[{side.part->start, side.part->edge}].push_back(side);
    }
    std::vector<segment> chain;
    for (const auto& [place, sides] : by_stretch) {
        const stretch& part = *sides.front().part;
        // At a step in a surface, two edges lie over the same part of the path.
        if (!chain.empty() && part.start + part.end <= 2 * chain.back().part->end) continue;
        std::ranges::copy(chain_stretch(mesh, part, sides), std::back_inserter(chain));
    }
    return chain;
}

/// Bisects the cells until their sides on the path are short enough, and drops those without one.
void refine_loop(plotbase& base, const boundary_path& path, double longest) {
    plotmesh& mesh = *base.pmesh;
    const auto too_long = [&](int cell) {
        return std::ranges::any_of(path.segments_of(mesh, cell), [&](const segment& side) {
            return length_of(mesh, side) > longest;
        });
    };
    const auto off_path = [&](int cell) { return path.segments_of(mesh, cell).empty(); };
    do {
        mesh.drop_cells(off_path);
    } while (base.resample && split_cells(base, too_long));
}

void loop_mesh(plotbase& base, const std::vector<segment>& sides) {
    const plotmesh& mesh = *base.pmesh;
    line_chain chain{base};
    double walked = 0;
    const segment* previous = nullptr;
    for (const segment& side : sides) {
        const point3 from = mesh.POS[side.from];
        if (!previous || distance(mesh.POS[previous->to], from) > mesh.domain.bounds.fuzz) {
            if (previous) walked += std::max(side.part->start - previous->part->end, 0.0);
            chain.start_piece(walked, from);
        }
        walked += length_of(mesh, side);
        chain.extend(side.cell, walked, mesh.POS[side.to], previous && previous->part != side.part);
        previous = &side;
    }
    base.pathlength = walked;
    chain.finish();
}

}  // namespace

void trace_loop(plotbase& base) {
    const boundary_path path{base};
    copy_cells(base, [&](int cell) { return !path.segments_of(*base.mesh, cell).empty(); });
    plotmesh& mesh = *base.pmesh;
    const std::vector<segment> coarse = ordered_segments(mesh, path);
    if (coarse.empty() && base.region != 0) {
        parse_error(base.plotloc, "No Edges on Requested Elevation");
    }
    // The normal points out of a selected region.
    base.rightnormal = base.region == 0 || mesh.dimension == 3 || coarse.front().on_left;

    double length = 0;
    for (const segment& side : coarse) length += length_of(mesh, side);
    const double spacing = length / std::max(base.points[0], 2);
    refine_loop(base, path, spacing * mesh.order());
    mesh.make_linear();
    refine_loop(base, path, spacing);
    loop_mesh(base, ordered_segments(mesh, path));
}

}  // namespace plotbase1
