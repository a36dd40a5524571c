// The plot meshes of elevations along a named boundary.
//
// The cells beside the boundary are copied, refined and made linear; their sides on it are then
// chained in the order in which the script's path runs.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "baselib/runtime/errors.h"
#include "domain/layered/domainspec.h"
#include "plot/line_chain.h"
#include "plot/mesh_builders.h"

namespace plotbase1 {
namespace {

/// A side of a triangle, or an edge of a tetrahedron, that lies on the boundary.
struct segment {
    int cell;
    int edge;  ///< of the domain
    int from;  ///< nodes, in the direction of travel
    int to;
    double start;  ///< distance of `from` along the script's path
    double end;
    bool on_left;  ///< a triangle lies to the left of travel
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
            if (shape_.dim < 3 || lies_on(number, surface)) edges_.set_bit(number);
        }
    }

    /// The cell's sides on the path. Where the path runs between two selected triangles, it
    /// belongs to the one on its left.
    std::vector<segment> segments_of(const coremesh& mesh, int cell) const {
        std::vector<segment> found;
        for (int k = 1; k <= (mesh.dimension == 2 ? 3 : 6); ++k) {
            const position_list& ends = numbering::edge_chain(mesh.linear_basis, k);
            const int a = mesh.NODIX(cell, ends[1]), b = mesh.NODIX(cell, ends[2]);
            const int edge = mesh.dimension == 2
                                 ? mesh.BDID(cell, k)
                                 : shape_.common_edge(mesh.NODEKIND[a], mesh.KINDEX[a],
                                                      mesh.NODEKIND[b], mesh.KINDEX[b]);
            if (!edges_.test(edge)) continue;
            const segment side = oriented(mesh, cell, edge, a, b);
            if (side.on_left || mesh.dimension == 3 || !faces_selected_cell(mesh, cell, k)) {
                found.push_back(side);
            }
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

    /// Across a periodic boundary the partner cell lies elsewhere, and does not count.
    bool faces_selected_cell(const coremesh& mesh, int cell, int side) const {
        const int other = mesh.NABOR(cell, side);
        if (other == 0 || (other < 0 && !shape_.edgelist[mesh.BDID(cell, side)].jump)) return false;
        return base_.selects_region(mesh.CELLREG[std::abs(other)]);
    }

    /// Measures a side along the edge of the script's path that passes nearest to its middle.
    segment oriented(const coremesh& mesh, int cell, int edge, int a, int b) const {
        const jointvec& joints = plan_.jointlist;
        const point3 p = lift(mesh.POS[a].xy()), q = lift(mesh.POS[b].xy());
        point3 middle = midpoint(p, q);
        shape_.edgelist[edge].push_to_bdry(middle);

        double nearest = no_distance, before = 0, at_a = 0, at_b = 0;
        for (const int signed_edge : plan_.looplist[base_.boundary].edges) {
            const edgerec& leg = plan_.edgelist[std::abs(signed_edge)];
            const auto travelled = [&](point3 to) {
                const double along = leg.get_dist(joints, to);
                return before + (signed_edge > 0 ? along : leg.length - along);
            };
            if (const double away = leg.edge_distance(joints, middle, 0); away < nearest) {
                nearest = away;
                at_a = travelled(p);
                at_b = travelled(q);
            }
            before += leg.length;
        }
        return at_a <= at_b ? segment{cell, edge, a, b, at_a, at_b, true}
                            : segment{cell, edge, b, a, at_b, at_a, false};
    }

    const plotbase& base_;
    const domain& shape_;     ///< of the mesh
    const domainspec& plan_;  ///< as the script drew it
    bitvector edges_;         ///< of `shape_`
};

double length_of(const coremesh& mesh, const segment& side) {
    return distance(mesh.POS[side.from], mesh.POS[side.to]);
}

/// The sides of the plot mesh that cover the path once, in the order of travel.
std::vector<segment> ordered_segments(const plotmesh& mesh, const boundary_path& path) {
    std::vector<segment> all;
    for (int cell = 1; cell <= mesh.cell_count(); ++cell) {
        std::ranges::copy(path.segments_of(mesh, cell), std::back_inserter(all));
    }
    std::ranges::stable_sort(all, {}, [](const segment& s) { return std::pair{s.start, s.end}; });

    // Several tetrahedra share each edge.
    std::vector<segment> chain;
    for (const segment& side : all) {
        if (chain.empty() || side.start + side.end > 2 * chain.back().end) chain.push_back(side);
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
            if (previous) walked += std::max(side.start - previous->end, 0.0);
            chain.start_piece(walked, from);
        }
        walked += length_of(mesh, side);
        chain.extend(side.cell, walked, mesh.POS[side.to], previous && previous->edge != side.edge);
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
