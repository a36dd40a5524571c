#include "mesh/generate/curved_cells.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "baselib/runtime/trace.h"
#include "baselib/text/bstring.h"
#include "domain/plane/domain.h"
#include "expr/quadrature.h"
#include "graphics/dialog.h"
#include "mesh/core/basisfun.h"
#include "mesh/core/compmesh.h"
#include "mesh/core/numbering.h"
#include "mesh/refine/corerefine.h"
#include "solve/pdedat.h"

namespace {

/// Of the straight cell's Jacobian: a cell with less than this at a node counts as folded.
constexpr double least_jacobian_share = 0.05;
/// Of the straight cell's Jacobian: the least at a vertex where the cell's corner is the
/// boundary's. Less margin than elsewhere, as a horn allows, but enough that the cells made by
/// bisecting such a cell keep their vertices turned the right way.
constexpr double least_horn_jacobian_share = 0.02;
/// The share of its distance from the chord that a node keeps in one retreat.
constexpr double retreat = 0.8;
/// A node this near its straight position, in lengths of its cell, is there.
constexpr double straight_fuzz = 1e-9;
/// Of the smoothing that carries a boundary's bend into the inner side nodes.
constexpr int carrying_sweeps = 30;
/// Of the search for places of free side nodes where their cells do not fold: the most sweeps,
/// the first step as a share of the cell, and the last as a share of the first; then the most
/// sweeps and the last step of the finer search around the cells that the first leaves folded,
/// which goes on from the first one's last step.
constexpr int untangling_sweeps = 20;
constexpr double first_untangling_step = 0.1;
constexpr double last_untangling_share = 1. / 16;
constexpr int fine_untangling_sweeps = 5;
constexpr double last_fine_untangling_share = 1. / 256;
/// The finer search is made where a few cells are left folded, as beside a coarse arc. Where more
/// are, as in a sheet thinner than its cells or under a lid that touches the floor, it would take
/// long and seldom unfold them; but beside a coarse curved sidewall of a solid, where the corners
/// of the cells along the whole height of the wall fold alike, it is made there however many.
constexpr int most_finely_untangled_cells = 32;
/// Sweeps that spread the bends of a boundary into the side nodes behind it.
constexpr int bend_sweeps = 8;
/// The most that the retreats of boundary nodes may change a new mesh's measure, or that of one of
/// its regions beyond what straight cells would, by without a word, as a share of it: under half
/// of what quadratic sides may miss on a coarse grid of a curved domain (5e-3). Beyond it the mesh
/// no longer has the domain's shape.
constexpr double kept_measure_share = 2e-3;
/// Of one region, as a share of it: twice what quadratic sides may miss on a coarse grid. A mesh
/// that changes a region by more, beyond what straight cells would, is refused; up to this, the
/// change is reported and the mesh kept.
/// (A retreat on a face between two regions moves measure from one to the other, so the mesh as a
/// whole may keep its measure while a thin layer loses much of its own.)
constexpr double reported_measure_share = 1e-2;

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

/// Whether a side node is off its straight place. Inner side nodes are too after a curved cell has
/// been split, or after bends have been carried to them.
bool is_bent(const compmesh& mesh, int cell) {
    // As `bulge` measures each side node, with the cell's edges from its first vertex taken once:
    // most cells are straight, and every side node of theirs is measured.
    const point3 origin = mesh.cell_point(cell, 1);
    std::array<point3, 4> edges{};
    for (int k = 2; k <= mesh.sides(); ++k) edges[k - 1] = mesh.cell_point(cell, k) - origin;
    const double fuzz = straight_fuzz * distance(origin, mesh.cell_point(cell, 2));
    for (int position = mesh.sides() + 1; position <= mesh.nodes_per_cell; ++position) {
        const local_coords& weights = basisfun::node_coords(mesh.basis, position);
        point3 offset = mesh.cell_point(cell, position) - origin;
        for (int k = 2; k <= mesh.sides(); ++k) offset -= weights[k] * edges[k - 1];
        if (norm(offset) > fuzz) return true;
    }
    return false;
}

/// Whether every edge of a tetrahedron from one of its vertices follows the boundary, over at least
/// two domain faces. Then the corner of the cell there is the corner that the faces make. Where
/// they touch, as where a curved surface meets a wall tangentially, the domain is a horn of angle
/// zero, and a cell that follows the faces has a Jacobian near zero there however its inner nodes
/// lie; pulling its boundary nodes off the faces to widen it loses the horn's volume. (Where the
/// faces meet at an angle, the Jacobian there is large anyway.)
bool in_horn(const compmesh& mesh, int cell, int vertex) {
    if (mesh.dimension != 3 || mesh.node_interior(mesh.NODIX(cell, vertex))) return false;
    lvector faces;
    for (int edge = 1; edge <= 6; ++edge) {
        if (std::ranges::count(numbering::tet_edge(edge), vertex) == 0) continue;
        for (const int position : numbering::edge_chain(mesh.basis, edge)) {
            const int node = mesh.NODIX(cell, position);
            if (position <= 4) continue;
            if (mesh.node_interior(node)) return false;
            if (mesh.NODEKIND[node] == node_kind::face) faces.push_unique(mesh.KINDEX[node]);
        }
    }
    return faces.size() >= 2;
}

/// The points at which the solver integrates over the mesh's cells, and those of the lowest
/// order's rule, which also measures curved cells.
const vector1<quadrature::point>& sampled_points(const compmesh& mesh) {
    const auto both = [](int dimension, int order) {
        vector1<quadrature::point> points;
        for (const int rule_order : {1, order}) {
            const quadrature rule = quadrature::volume_rule(dimension, rule_order);
            for (int q = 1; q <= rule.count; ++q) points.push(rule.points[q]);
        }
        return points;
    };
    static const vector1<quadrature::point> sets[2][2] = {{both(2, 2), both(2, 3)},
                                                          {both(3, 2), both(3, 3)}};
    return sets[mesh.dimension - 2][std::clamp(basis_of(mesh.basis).order, 2, 3) - 2];
}

/// The points inside a cell, beyond its nodes, where a curved cell can fold: its centre, points
/// toward its vertices and, in a tetrahedron, the centres of its faces.
std::span<const local_coords> inner_points(int dimension) {
    static constexpr local_coords in_tetrahedron[] = {
        {0.25, 0.25, 0.25, 0.25},    {0.55, 0.15, 0.15, 0.15},    {0.15, 0.55, 0.15, 0.15},
        {0.15, 0.15, 0.55, 0.15},    {0.15, 0.15, 0.15, 0.55},    {0, 1. / 3, 1. / 3, 1. / 3},
        {1. / 3, 0, 1. / 3, 1. / 3}, {1. / 3, 1. / 3, 0, 1. / 3}, {1. / 3, 1. / 3, 1. / 3, 0}};
    static constexpr local_coords in_triangle[] = {
        {1. / 3, 1. / 3, 1. / 3, 0}, {0.6, 0.2, 0.2, 0}, {0.2, 0.6, 0.2, 0}, {0.2, 0.2, 0.6, 0}};
    return dimension == 3 ? std::span<const local_coords>{in_tetrahedron}
                          : std::span<const local_coords>{in_triangle};
}

/// The local derivatives of a basis at one point: along each local axis, the functions that
/// change there, in their order, and by how much. A function that does not change adds nothing to
/// a sum of positions, to the last bit, and is left out.
struct point_derivatives {
    std::array<std::vector<std::pair<int, double>>, 4> along;
};

/// The local derivatives of a basis at the points where a cell's folding is weighed: its nodes,
/// the points where the solver samples it, and the inner points. A search weighs the cells round
/// a node at every place it tries, so these are tabulated once for each basis.
struct weighing_points {
    std::vector<point_derivatives> at_nodes, sampled, inside;
};

const weighing_points& weighing_points_of(const compmesh& mesh) {
    static std::array<std::unique_ptr<weighing_points>, basis_count> tables;
    std::unique_ptr<weighing_points>& table = tables[static_cast<int>(mesh.basis)];
    if (!table) {
        table = std::make_unique<weighing_points>();
        const auto derivatives = [&](const local_coords& at) {
            dmatrix derivs;
            basisfun::basis_p(at, derivs, mesh.basis);
            point_derivatives made;
            for (int j = 1; j <= mesh.dimension; ++j)
                for (int k = 0; k < basis_of(mesh.basis).nodes; ++k)
                    if (const double weight = derivs.row(j)[k]; weight != 0)
                        made.along[j].emplace_back(k, weight);
            return made;
        };
        for (int k = 1; k <= mesh.nodes_per_cell; ++k)
            table->at_nodes.push_back(derivatives(basisfun::node_coords(mesh.basis, k)));
        for (const auto& [l1, l2, l3, l4] : sampled_points(mesh))
            table->sampled.push_back(derivatives({l1, l2, l3, l4}));
        for (const local_coords& at : inner_points(mesh.dimension))
            table->inside.push_back(derivatives(at));
    }
    return *table;
}

/// The positions of a cell's nodes, from 0.
using drawn_cell = std::array<point3, max_cell_nodes>;

drawn_cell drawn(const compmesh& mesh, int cell) {
    drawn_cell positions;
    const std::span<const int> nodes = mesh.NODIX.row(cell);
    for (int k = 0; k < basis_of(mesh.basis).nodes; ++k) positions[k] = mesh.POS[nodes[k]];
    return positions;
}

double determinant(const std::array<point3, 4>& J, int dimension) {
    return dimension == 3 ? dot(J[1], cross(J[3], J[2])) : cross(J[1].xy(), J[2].xy());
}

/// The Jacobian (its determinant) of a cell drawn in the mesh's basis at a point where that basis
/// has the local derivatives `derivs`: the sums over the cell's nodes that a locator placed there
/// forms, in the same order, so that the value is the locator's to the last bit.
double curved_jacobian(const drawn_cell& positions, const point_derivatives& derivs,
                       int dimension) {
    std::array<point3, 4> J;
    for (int j = 1; j <= dimension; ++j) {
        point3 sum;
        for (const auto& [k, weight] : derivs.along[j]) sum += weight * positions[k];
        J[j] = sum;
    }
    return determinant(J, dimension);
}

/// The Jacobian of the cell drawn straight, as a locator in the straight cell has it.
double straight_jacobian(const drawn_cell& positions, int dimension) {
    std::array<point3, 4> J;
    for (int j = 1; j <= dimension; ++j) J[j] = positions[j - 1] - positions[dimension];
    return determinant(J, dimension);
}

/// When a weighing of the cells round a node may stop: once the cells before it have folded by
/// `before` and this one's folding added to that reaches `enough`, or its own exceeds `most`. No
/// term of a folding is negative, so a sum that is there stays there: the answer is known.
struct weighing_bound {
    double before = 0;
    double enough = std::numeric_limits<double>::infinity();
    double most = std::numeric_limits<double>::infinity();

    bool reached(double folded) const { return before + folded >= enough || folded > most; }
};

/// By how much the Jacobians at the cell's nodes, and at the points where the solver samples it,
/// fall short of the least allowed, summed; or, with a bound, as much of that as reaches it.
double folding(const compmesh& mesh, int cell, const weighing_bound* bound = nullptr) {
    const weighing_points& tables = weighing_points_of(mesh);
    const drawn_cell positions = drawn(mesh, cell);
    const double straight = straight_jacobian(positions, mesh.dimension);
    const double least = least_jacobian_share * straight;
    double shortfall = 0;
    for (int k = 1; k <= mesh.nodes_per_cell; ++k) {
        const double jacobian =
            curved_jacobian(positions, tables.at_nodes[k - 1], mesh.dimension);
        if (jacobian >= least) continue;
        // In a horn the full margin cannot be had.
        const double floor = k <= mesh.sides() && in_horn(mesh, cell, k)
                                 ? least_horn_jacobian_share * straight
                                 : least;
        shortfall += std::max(floor - jacobian, 0.0);
        if (bound && bound->reached(shortfall)) return shortfall;
    }
    // The Jacobian is a polynomial of higher degree than the cell's: between nodes where it is
    // positive it can turn negative, most often halfway along a bent edge. The solver and the
    // measure weigh each of their points by it, so none may fold. Near a horn's corner only the
    // smaller margin can be had.
    if (!is_bent(mesh, cell)) return shortfall;
    for (const point_derivatives& derivs : tables.sampled) {
        shortfall += std::max(least_horn_jacobian_share * straight -
                                  curved_jacobian(positions, derivs, mesh.dimension),
                              0.0);
        if (bound && bound->reached(shortfall)) return shortfall;
    }
    return shortfall;
}

point3 retreated(const compmesh& mesh, int cell, int position) {
    return mesh.cell_point(cell, position) - (1 - retreat) * bulge(mesh, cell, position);
}

/// The unit normal of the plane face of the domain that a node of a solid's mesh lies on; none
/// (0) for a node inside, on an edge or joint, or on a curved face.
point3 plane_normal(const compmesh& mesh, int node) {
    if (mesh.dimension != 3 || mesh.NODEKIND[node] != node_kind::face || !mesh.domain ||
        mesh.domain->facelist[mesh.KINDEX[node]].curved)
        return {};
    for (const int cell : mesh.nodecells[node])
        for (int side = 1; side <= mesh.sides(); ++side)
            if (mesh.BDID(cell, side) == mesh.KINDEX[node] &&
                std::ranges::count(numbering::side_nodes(mesh.basis, side),
                                   mesh.find_node(cell, node)) == 1) {
                const auto [a, b, c] = mesh.face_vertices(cell, side);
                const point3 normal = cross(mesh.POS[b] - mesh.POS[a], mesh.POS[c] - mesh.POS[a]);
                if (norm(normal) > 0) return normal / norm(normal);
            }
    return {};
}

/// The side nodes of the folded cells that may bend freely: those inside the domain, and those
/// on plane faces, which may bend within their plane. Each once, with that plane's normal. A node
/// of a cell drawn straight is free only when `with_straight_cells` says that cell may be curved
/// to follow it; otherwise the mesh would part.
std::vector<std::pair<int, point3>> free_side_nodes(const compmesh& mesh, const lvector& folded,
                                                    bool with_straight_cells = false) {
    std::vector<int> nodes;
    for (const int cell : folded)
        for (int k = mesh.sides() + 1; k <= mesh.nodes_per_cell; ++k)
            nodes.push_back(mesh.NODIX(cell, k));
    std::ranges::sort(nodes);
    nodes.erase(std::ranges::unique(nodes).begin(), nodes.end());
    std::vector<std::pair<int, point3>> free;
    for (const int node : nodes)
        if (!with_straight_cells &&
            !std::ranges::all_of(mesh.nodecells[node],
                                 [&](int cell) { return mesh.XBASIS[cell] == mesh.basis; }))
            continue;
        else if (mesh.node_interior(node))
            free.emplace_back(node, point3{});
        else if (const point3 normal = plane_normal(mesh, node); normal != point3{})
            free.emplace_back(node, normal);
    return free;
}

point3 node_bulge(const compmesh& mesh, int node) {
    const int cell = mesh.nodecells[node].front();
    return bulge(mesh, cell, mesh.find_node(cell, node));
}

/// A cell between two bent boundaries that lie close together, as in a thin layer, folds when
/// only its boundary nodes bend. Each free side node of a folded cell takes the mean bulge of the
/// side nodes of the cells around it, within its plane when it lies on a plane face: a few Jacobi
/// sweeps of a discrete Laplace equation whose boundary values are the bulges of the nodes around
/// the set. Nodes on curved items stay where they are, so the cells keep their domain's shape.
void bend_free_nodes(compmesh& mesh, const lvector& folded) {
    const std::vector<std::pair<int, point3>> free = free_side_nodes(mesh, folded);
    std::vector<int> nodes;
    for (const auto& [node, normal] : free) nodes.push_back(node);
    std::vector<int> index(mesh.node_count() + 1, -1);
    for (std::size_t i = 0; i < nodes.size(); ++i) index[nodes[i]] = static_cast<int>(i);

    // Per node of the set: its straight position, and the side nodes of the cells around it.
    std::vector<point3> straight, bends;
    std::vector<std::vector<int>> around(nodes.size());
    std::vector<point3> fixed(mesh.node_count() + 1);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        bends.push_back(node_bulge(mesh, nodes[i]));
        straight.push_back(mesh.POS[nodes[i]] - bends.back());
        for (const int cell : mesh.nodecells[nodes[i]])
            for (int k = mesh.sides() + 1; k <= mesh.nodes_per_cell; ++k)
                if (const int other = mesh.NODIX(cell, k); other != nodes[i]) {
                    around[i].push_back(other);
                    if (index[other] < 0) fixed[other] = node_bulge(mesh, other);
                }
        std::ranges::sort(around[i]);
        around[i].erase(std::ranges::unique(around[i]).begin(), around[i].end());
    }
    for (int sweep = 1; sweep <= bend_sweeps; ++sweep) {
        std::vector<point3> next(nodes.size());
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            for (const int other : around[i])
                next[i] += index[other] < 0 ? fixed[other] : bends[index[other]];
            if (!around[i].empty()) next[i] = next[i] / static_cast<double>(around[i].size());
            const point3 normal = free[i].second;
            next[i] -= dot(next[i], normal) * normal;
        }
        bends = std::move(next);
    }
    for (std::size_t i = 0; i < nodes.size(); ++i) mesh.POS[nodes[i]] = straight[i] + bends[i];
    if (!nodes.empty()) mesh.nodes_moved();
}

/// By how much the Jacobian falls short of the least allowed at points inside a cell: its centre,
/// points toward its vertices and, in a tetrahedron, the centres of its faces. Between its nodes
/// a curved cell can fold where it does not at them. With a bound, as much of that as takes the
/// cell's `folded` at its nodes, added, to the bound.
double inner_folding(const compmesh& mesh, int cell, double folded = 0,
                     const weighing_bound* bound = nullptr) {
    if (bound && bound->reached(folded)) return 0;
    const drawn_cell positions = drawn(mesh, cell);
    const double least = least_jacobian_share * straight_jacobian(positions, mesh.dimension);
    double shortfall = 0;
    for (const point_derivatives& derivs : weighing_points_of(mesh).inside) {
        shortfall += std::max(least - curved_jacobian(positions, derivs, mesh.dimension), 0.0);
        if (bound && bound->reached(folded + shortfall)) return shortfall;
    }
    return shortfall;
}

/// The distance from a node to the farthest vertex of its first cell.
double reach(const compmesh& mesh, int node) {
    const int cell = mesh.nodecells[node].front();
    double farthest = 0;
    for (int k = 1; k <= mesh.sides(); ++k)
        farthest = std::max(farthest, distance(mesh.POS[node], mesh.cell_point(cell, k)));
    return farthest;
}

/// The bent cells that fold.
lvector folded_cells(const compmesh& mesh) {
    lvector folded;
    for (int cell = 1; cell <= mesh.cell_count(); ++cell)
        if (mesh.cell_active(cell) && is_bent(mesh, cell) && folding(mesh, cell) > 0)
            folded.push(cell);
    return folded;
}

/// How `search_free_places` looks: its most sweeps over the nodes, its first and last steps as
/// shares of a tenth of the node's cell, and whether it may move nodes of straight cells.
struct search_depth {
    int sweeps;
    double first_share;
    double last_share;
    bool with_straight_cells;
};

/// Moves each free side node of the folded cells where the cells around it fold less, along the
/// axes and their plane, by steps that halve; sweeps the nodes again while any moves. A move is
/// kept when the cells around the node fold less in all. A search that may move the side nodes of
/// straight cells curves those cells to follow, and keeps a move only when no cell around the node
/// folds more: a cell that was fine must not come to fold, however much its neighbours gain.
void search_free_places(compmesh& mesh, const lvector& folded, search_depth depth) {
    const std::vector<std::pair<int, point3>> free =
        free_side_nodes(mesh, folded, depth.with_straight_cells);
    // A plane mesh stays in its plane, where the diagonals too are tried.
    static constexpr point3 all_axes[] = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},
                                          {0, -1, 0}, {0, 0, 1},  {0, 0, -1}};
    static constexpr point3 plane_axes[] = {{1, 0, 0}, {-1, 0, 0},  {0, 1, 0},  {0, -1, 0},
                                            {1, 1, 0}, {-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}};
    const std::span<const point3> axes = mesh.dimension == 3 ? std::span<const point3>{all_axes}
                                                             : std::span<const point3>{plane_axes};
    // The folding of each cell around the node, and in all. A place tried is weighed only until it
    // is plainly no better than `left`: no term is negative, so a sum that has reached it stays
    // there, and a cell that folds more than it did is refused at once where no cell may.
    std::vector<double> each;
    constexpr double refused = std::numeric_limits<double>::infinity();
    const auto tangle = [&](int node, double left, const std::vector<double>* each_left) {
        double sum = 0;
        each.clear();
        for (const int cell : mesh.nodecells[node]) {
            // A cell weighed only until the place is plainly refused.
            const weighing_bound bound{
                sum, left, each_left ? (*each_left)[each.size()] : weighing_bound{}.most};
            const double folded = folding(mesh, cell, &bound);
            each.push_back(folded + inner_folding(mesh, cell, folded, &bound));
            sum += each.back();
            if (sum >= left || (each_left && each.back() > (*each_left)[each.size() - 1]))
                return refused;
        }
        return sum;
    };
    // A node's search depends on nothing but the places of the nodes of its cells: a node that
    // did not move in its last search, and none of whose cells has had a node moved since that
    // search began, would try the same places to the same end, and is passed over.
    long moves = 0;
    std::vector<long> moved_at(mesh.node_count() + 1, 0), searched_at(free.size(), -1);
    const auto unchanged_since = [&](int node, long since) {
        for (const int cell : mesh.nodecells[node])
            for (const int other : mesh.NODIX.row(cell).first(mesh.nodes_per_cell))
                if (moved_at[other] > since) return false;
        return true;
    };
    for (int sweep = 1; sweep <= depth.sweeps; ++sweep) {
        bool moved = false;
        for (std::size_t f = 0; f < free.size(); ++f) {
            const auto& [node, normal] = free[f];
            if (searched_at[f] >= 0 && unchanged_since(node, searched_at[f])) continue;
            searched_at[f] = moves;
            double left = tangle(node, refused, nullptr);
            std::vector<double> each_left = each;
            point3& p = mesh.POS[node];
            const double size = first_untangling_step * reach(mesh, node);
            for (double step = size * depth.first_share, last = size * depth.last_share;
                 left > 0 && step >= last; step /= 2)
                for (const point3& axis : axes) {
                    const point3 along = axis - dot(axis, normal) * normal;
                    if (norm(along) < 0.5) continue;
                    const point3 before = p;
                    p = before + step * unit(along);
                    const double now =
                        tangle(node, left, depth.with_straight_cells ? &each_left : nullptr);
                    bool kept = now < left;
                    for (std::size_t i = 0; depth.with_straight_cells && i < each.size(); ++i)
                        kept = kept && each[i] <= each_left[i];
                    if (!kept) {
                        p = before;
                        continue;
                    }
                    left = now;
                    each_left = each;
                    moved = true;
                    moved_at[node] = ++moves;
                    for (const int cell : mesh.nodecells[node]) mesh.XBASIS[cell] = mesh.basis;
                }
        }
        if (!moved) break;
    }
}

/// Whether a node of a solid's mesh lies on a curved sidewall, or on a curved edge of one.
bool on_curved_wall(const compmesh& mesh, int node) {
    const domain& solid = *mesh.domain;
    const auto curved_wall = [&](int face) {
        return solid.facelist[face].kind == face_kind::sidewall && solid.facelist[face].curved;
    };
    const int item = mesh.KINDEX[node];
    if (mesh.NODEKIND[node] == node_kind::face) return curved_wall(item);
    return mesh.NODEKIND[node] == node_kind::edge && !solid.edgelist[item].is_straight() &&
           std::ranges::any_of(solid.edgelist[item].faces, curved_wall);
}

/// Whether a node of a solid's mesh lies on a curved surface.
bool on_curved_surface(const compmesh& mesh, int node) {
    if (mesh.NODEKIND[node] != node_kind::face) return false;
    const facerec& face = mesh.domain->facelist[mesh.KINDEX[node]];
    return face.kind == face_kind::surface && face.curved;
}

/// Those of the cells that touch a curved sidewall of a solid, and no curved surface: where a
/// curved surface meets a wall, as at a ball's equator, the cells lie in a horn, where a search
/// takes long and seldom unfolds them.
lvector beside_curved_wall(const compmesh& mesh, const lvector& cells) {
    lvector beside;
    if (mesh.dimension != 3 || !mesh.domain) return beside;
    for (const int cell : cells) {
        bool wall = false, surface = false;
        for (int k = 1; k <= mesh.nodes_per_cell; ++k)
            if (const int node = mesh.NODIX(cell, k); !mesh.node_interior(node)) {
                wall = wall || on_curved_wall(mesh, node);
                surface = surface || on_curved_surface(mesh, node);
            }
        if (wall && !surface) beside.push(cell);
    }
    return beside;
}

/// The cells that the finer search is to look at, of those left folded: all of a few, or those of
/// many that touch a curved sidewall.
lvector finely_untangled(const compmesh& mesh, const lvector& left) {
    return left.size() <= most_finely_untangled_cells ? left : beside_curved_wall(mesh, left);
}

/// A tetrahedron's edge j (1 to 6) has its node, or the one of its two next to its first vertex,
/// at position 4 + j, the other at 10 + j; the centre node of face k (1 to 4) of a twenty-node cell
/// is at 16 + k.
constexpr int first_edge_base = 4, second_edge_base = 10, face_centre_base = 16;

/// The tangent at vertex `from` (a position 1 to 4) of edge `edge` of a tetrahedron, as the cell
/// draws it: the derivative of the edge's map, from that vertex to the other, per unit of it.
point3 edge_tangent(const compmesh& mesh, int cell, int edge, int from) {
    const position_list& ends = numbering::tet_edge(edge);
    const bool reversed = ends[1] != from;
    const point3 a = mesh.cell_point(cell, reversed ? ends[2] : ends[1]),
                 b = mesh.cell_point(cell, reversed ? ends[1] : ends[2]);
    if (mesh.order() == 2) {
        const point3 m = mesh.cell_point(cell, first_edge_base + edge);
        return -3 * a + 4 * m - b;
    }
    const point3 near_first = mesh.cell_point(cell, first_edge_base + edge),
                 near_second = mesh.cell_point(cell, second_edge_base + edge);
    const point3 p1 = reversed ? near_second : near_first, p2 = reversed ? near_first : near_second;
    return -5.5 * a + 9 * p1 - 4.5 * p2 + b;
}

/// The edge (1 to 6) of a tetrahedron between two of its vertices.
int edge_between(int first, int second) {
    for (int edge = 1; edge <= 6; ++edge) {
        const position_list& ends = numbering::tet_edge(edge);
        if ((ends[1] == first && ends[2] == second) || (ends[1] == second && ends[2] == first))
            return edge;
    }
    return 0;
}

/// Whether a boundary id is that of a curved sidewall of a solid.
bool is_curved_wall(const compmesh& mesh, int id) {
    if (id <= 0 || id > mesh.domain->facelist.size()) return false;
    const facerec& face = mesh.domain->facelist[id];
    return face.kind == face_kind::sidewall && face.curved;
}

/// Bends the inner edge of a tetrahedron from vertex `from` to vertex `to` so that it leaves
/// `from` along `tangent` (in lengths of the edge), its far end as it was; the centre nodes of the
/// faces through it follow their edges, as when they were first placed. Returns the nodes moved
/// and where they were.
std::vector<std::pair<int, point3>> bend_edge(compmesh& mesh, int cell, int from, int to,
                                              point3 tangent, const lvector& around) {
    const int edge = edge_between(from, to);
    const point3 v = mesh.cell_point(cell, from), d = mesh.cell_point(cell, to) - v;
    const point3 bend = tangent - d;
    std::vector<std::pair<int, point3>> moved;
    const auto move = [&](int node, point3 p) {
        if (std::ranges::find(moved, node, &std::pair<int, point3>::first) != moved.end()) return;
        moved.emplace_back(node, mesh.POS[node]);
        mesh.POS[node] = p;
    };
    // The edge's map is its straight line plus the bend times s(1 − s)², or s(1 − s) for a
    // quadratic edge: it leaves `from` along the tangent and, if cubic, ends as it did.
    if (mesh.order() == 2) {
        move(mesh.NODIX(cell, first_edge_base + edge), v + d / 2 + bend / 4);
        return moved;
    }
    const bool from_first = numbering::tet_edge(edge)[1] == from;
    const point3 near = v + d / 3 + 4.0 / 27 * bend, far = v + 2.0 * d / 3 + 2.0 / 27 * bend;
    move(mesh.NODIX(cell, first_edge_base + edge), from_first ? near : far);
    move(mesh.NODIX(cell, second_edge_base + edge), from_first ? far : near);
    const int v_node = mesh.NODIX(cell, from), w_node = mesh.NODIX(cell, to);
    for (const int other : around)
        for (int side = 1; side <= 4; ++side) {
            if (side == mesh.find_node(other, v_node) || side == mesh.find_node(other, w_node))
                continue;
            const position_list& positions = numbering::face_nodes(mesh.basis, side);
            point3 centre;
            for (int k = 1; k <= 3; ++k) centre -= mesh.cell_point(other, positions[k]) / 6;
            for (int k = 4; k <= 9; ++k) centre += mesh.cell_point(other, positions[k]) / 4;
            move(mesh.NODIX(other, face_centre_base + side), centre);
        }
    return moved;
}

/// A tetrahedron with a face on a curved sidewall folds at a vertex of that face when its fourth
/// vertex lies nearly in the wall's tangent plane there: the face turns with the wall, and the
/// straight edge to the fourth vertex is left behind. Where that edge is inside the domain it is
/// bent at the wall's vertex until it stands as far off the wall's tangent plane as a share of
/// what it stands off the straight face (the least share that serves, of a few), and kept where
/// the cells around it then fold less in all. Moving one side node at a time cannot do this: a
/// node that moves alone bends the edge too little at the wall, or folds the other cells around it.
void bend_edges_with_walls(compmesh& mesh, const lvector& folded) {
    if (mesh.dimension != 3 || !mesh.domain) return;
    for (const int cell : folded) {
        int off_wall = 0;
        for (int k = 1; k <= 4; ++k)
            if (is_curved_wall(mesh, mesh.BDID(cell, k))) off_wall = off_wall ? -1 : k;
        if (off_wall <= 0 || !is_bent(mesh, cell)) continue;
        for (const int k : numbering::tet_face(off_wall)) {
            if (folding(mesh, cell) == 0) break;
            const int edge = edge_between(k, off_wall);
            if (!mesh.node_interior(mesh.NODIX(cell, first_edge_base + edge))) continue;
            int others[2], count = 0;
            for (const int other : numbering::tet_face(off_wall))
                if (other != k) others[count++] = other;
            const point3 v = mesh.cell_point(cell, k);
            const point3 d = mesh.cell_point(cell, off_wall) - v;
            point3 straight =
                cross(mesh.cell_point(cell, others[0]) - v, mesh.cell_point(cell, others[1]) - v);
            point3 curved = cross(edge_tangent(mesh, cell, edge_between(k, others[0]), k),
                                  edge_tangent(mesh, cell, edge_between(k, others[1]), k));
            if (norm(straight) == 0 || norm(curved) == 0) continue;
            straight = unit(dot(straight, d) < 0 ? -1.0 * straight : straight);
            curved = unit(dot(curved, straight) < 0 ? -1.0 * curved : curved);
            lvector around;
            for (const int other : mesh.nodecells[mesh.NODIX(cell, k)])
                if (mesh.cell_active(other) && mesh.find_node(other, mesh.NODIX(cell, off_wall)))
                    around.push(other);
            const auto tangle = [&] {
                double sum = 0;
                for (const int other : around)
                    sum += folding(mesh, other) + inner_folding(mesh, other);
                return sum;
            };
            const double before = tangle();
            const vector1<basis_id> bases = mesh.XBASIS;
            for (const double share : {0.1, 0.25, 0.5, 1.0}) {
                const double lift = share * dot(d, straight) - dot(d, curved);
                if (!(lift > 0)) continue;
                const auto moved = bend_edge(mesh, cell, k, off_wall, d + lift * curved, around);
                for (const int other : around) mesh.XBASIS[other] = mesh.basis;
                if (tangle() < before) break;
                for (const auto& [node, p] : moved) mesh.POS[node] = p;
                mesh.XBASIS = bases;
            }
        }
    }
}

/// Where a bent side folds a flat cell, its free side nodes (inside, or on a plane face within
/// it) may often be placed so that it folds no more. Searches for such places node by node among
/// the side nodes of curved cells. Around the cells that this leaves folded, as where an inner
/// side leaves a vertex on a coarse arc nearly along it, searches again by finer steps, now also
/// among the side nodes shared with straight cells, which are curved to follow, before boundary
/// nodes are given up. Beside a coarse curved sidewall the cells that are still folded are
/// searched once more, by the first search's wide steps down to the finer one's last: a vertex
/// inside that lies nearly in the wall's tangent plane at a vertex of the wall folds the cells
/// there unless their side from that vertex bends by as much as the wall turns. Where the steps
/// of single nodes do not find that bend, it is made along the whole side at once, and the nodes
/// around searched again.
void untangle(compmesh& mesh) {
    const lvector folded = folded_cells(mesh);
    if (folded.empty()) return;
    search_free_places(mesh, folded, {untangling_sweeps, 1, last_untangling_share, false});
    if (const lvector left = finely_untangled(mesh, folded_cells(mesh)); !left.empty())
        search_free_places(
            mesh, left,
            {fine_untangling_sweeps, last_untangling_share, last_fine_untangling_share, true});
    if (const lvector left = beside_curved_wall(mesh, folded_cells(mesh)); !left.empty())
        search_free_places(mesh, left, {untangling_sweeps, 1, last_fine_untangling_share, true});
    // Edges that the wall leaves behind, bent, and the side nodes around them searched again.
    if (const lvector left = beside_curved_wall(mesh, folded_cells(mesh)); !left.empty()) {
        bend_edges_with_walls(mesh, left);
        if (const lvector still = beside_curved_wall(mesh, folded_cells(mesh)); !still.empty())
            search_free_places(mesh, still,
                               {untangling_sweeps, 1, last_fine_untangling_share, true});
    }
    mesh.nodes_moved();
}

/// The position of the node whose retreat unfolds the cell most; 0 when none helps on its own.
int chief_culprit(compmesh& mesh, int cell, double folded) {
    int culprit = 0;
    for (int k = mesh.sides() + 1; k <= mesh.nodes_per_cell; ++k) {
        point3& p = mesh.POS[mesh.NODIX(cell, k)];
        const point3 before = std::exchange(p, retreated(mesh, cell, k));
        if (p == before) continue;
        if (const double left = folding(mesh, cell); left < folded) {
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

/// Adds the measure of each cell around a node to that of its region, or takes it away.
void add_measure_around(compmesh& mesh, int node, double sign, dvector& measures) {
    for (const int cell : mesh.nodecells[node])
        measures[mesh.CELLREG[cell]] += sign * mesh.basis_area(cell, mesh.basis);
}

/// How far the retreats of boundary nodes took the mesh from the domain's shape.
struct shape_change {
    double whole = 0;  ///< the change of the mesh's measure, as a share of it
    double worst = 0;  ///< the largest change of a region's measure beyond what straight cells
                       ///< would make, as a share of the region's
    int region = 0;    ///< that region
    point3 place;      ///< where the largest retreat in it was made
};

}  // namespace

dvector region_measures(compmesh& mesh, bool straight) {
    dvector measures;
    for (int cell = 1; cell <= mesh.cell_count(); ++cell)
        if (mesh.cell_active(cell)) {
            measures.grow_to(mesh.CELLREG[cell]);
            measures[mesh.CELLREG[cell]] +=
                straight ? mesh.basis_area(cell, mesh.linear_basis) : mesh.cell_area(cell);
        }
    return measures;
}

namespace {

/// The measures of the regions of a bent mesh, before unfolding.
struct bent_measures {
    dvector drawn;     ///< as its cells are drawn
    dvector straight;  ///< as they would be with straight sides
};

/// Measured, not summed from the retreats: inner side nodes move too, and the measure of a region
/// is the quadrature of its cells, which depends on where they are.
///
/// Unfolding moves side nodes from their bent places back towards their chords. A region whose
/// measure stays between what it has bent and what it would have straight is at worst as near its
/// domain as straight cells make it; only the change beyond that counts. Where a region is thinner
/// than its cells, as where a lid comes down to the floor, bent and straight cells differ by a
/// large share of it, and unfolding may take that share. Where straight cells keep a region's
/// measure, as in a thin layer between parallel curved surfaces, a retreat that pulls one of its
/// faces back counts in full.
shape_change change_of(compmesh& mesh, const bent_measures& bent, const unfolding& result) {
    const dvector measures = region_measures(mesh, false);
    shape_change made;
    double change = 0, measure = 0;
    for (int region = 1; region <= measures.size(); ++region) {
        change += measures[region] - bent.drawn[region];
        measure += bent.drawn[region];
        const double low = std::min(bent.drawn[region], bent.straight[region]);
        const double high = std::max(bent.drawn[region], bent.straight[region]);
        const double beyond = std::max({low - measures[region], measures[region] - high, 0.0});
        if (beyond == 0) continue;
        if (const double share = beyond / bent.drawn[region]; share > made.worst)
            made = {0, share, region, result.worst_place.get(region)};
    }
    // Where every region keeps within its bounds and only the whole has changed too much, the
    // place to name is that of the largest retreat.
    if (made.region == 0)
        for (int region = 1; region <= measures.size(); ++region)
            if (result.largest.get(region) > 0 &&
                (made.region == 0 || result.largest.get(region) > result.largest.get(made.region))) {
                made.region = region;
                made.place = result.worst_place.get(region);
            }
    made.whole = change == 0 ? 0 : std::abs(change / measure);
    return made;
}

bool keeps_shape(const shape_change& change) {
    return change.whole <= kept_measure_share && change.worst <= kept_measure_share;
}

/// Whether a mesh with the change may be used, once the change has been reported.
bool keeps_shape_nearly(const shape_change& change) {
    return change.whole <= kept_measure_share && change.worst <= reported_measure_share;
}

/// Where side nodes on a curved boundary would retreat from it, the cells that fold are split and
/// tried again this many times at most. Each round halves the pieces of the boundary next to the
/// folds, and so quarters the bulge of a quadratic side.
constexpr int most_splitting_rounds = 3;

/// The side nodes on curved items of the domain (not inside, nor on a plane face) that are no
/// longer where `placed` has them.
lvector retreated_nodes(const compmesh& mesh, const dpoint3vector& placed) {
    lvector nodes;
    for (int node = 1; node <= placed.size(); ++node)
        if (mesh.POS[node] != placed[node] && mesh.node_active(node) &&
            !mesh.node_interior(node) && plane_normal(mesh, node) == point3{})
            nodes.push(node);
    return nodes;
}

}  // namespace

bool split_folded_cells_around(compmesh& mesh, const lvector& nodes) {
    lvector folded;
    for (const int node : nodes)
        for (const int cell : mesh.nodecells[node])
            if (folding(mesh, cell) > 0) folded.push_unique(cell);
    for (int cell = 1; cell <= mesh.cell_count(); ++cell)
        mesh.unmark_cell(cell, cell_flag::just_split);
    bool split = false;
    for (const int cell : folded)
        if (mesh.cell_active(cell) && !mesh.cell_is(cell, cell_flag::just_split))
            split = corerefine::subdivide(mesh, cell) > 0 || split;
    return split;
}

bool split_around_pulled_nodes(compmesh& mesh, const lvector& nodes) {
    // The legs as pairs of their vertices, each once: a split renumbers no vertex.
    std::vector<std::pair<int, int>> legs;
    lvector centres;
    for (const int node : nodes) {
        const int cell = mesh.nodecells[node].front();
        bool on_leg = false;
        for (int edge = 1; edge <= 6 && !on_leg; ++edge) {
            const position_list& chain = numbering::edge_chain(mesh.basis, edge);
            for (int k = 2; k < chain.size() && !on_leg; ++k)
                if (mesh.NODIX(cell, chain[k]) == node) {
                    on_leg = true;
                    const std::pair<int, int> leg = std::minmax(
                        mesh.NODIX(cell, chain[1]), mesh.NODIX(cell, chain[chain.size()]));
                    if (std::ranges::find(legs, leg) == legs.end()) legs.push_back(leg);
                }
        }
        if (!on_leg) centres.push(node);
    }
    bool split = false;
    for (const auto& [a, b] : legs)
        if (const corerefine3::edge_ring ring = corerefine3::order_cells(mesh, a, b);
            ring.closure != -1)
            split = corerefine3::split_ring(mesh, ring) > 0 || split;
    return split_folded_cells_around(mesh, centres) || split;
}

namespace {

/// Inner side nodes may go anywhere, those on a flat domain face along it. A face whose nodes have
/// twins beyond it, by a periodic map or across a contact, keeps them where the twins are.
bool may_slide(const compmesh& mesh, int node) {
    if (mesh.node_interior(node)) return true;
    if (mesh.NODEKIND[node] != node_kind::face) return false;
    const facerec& face = mesh.domain->facelist[mesh.KINDEX[node]];
    return !face.curved && !face.jump && mesh.domain->maplist.empty();
}

}  // namespace

bool any_bent_cell(const compmesh& mesh) {
    const trace_scope trace{"any_bent_cell"};
    for (int cell = 1; cell <= mesh.cell_count(); ++cell) {
        if (mesh.cell_active(cell) && is_bent(mesh, cell)) return true;
        dialog::pump_at(cell);
    }
    return false;
}

void carry_bends(compmesh& mesh, const std::function<bool(int)>& shaped) {
    lvector moving;
    std::vector<bool> is_moving(mesh.node_count() + 1);
    bool any_folded = false;
    for (int cell = 1; cell <= mesh.cell_count(); ++cell) {
        if (!mesh.cell_active(cell) || !is_bent(mesh, cell)) continue;
        any_folded = any_folded || folding(mesh, cell) > 0;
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
    // The offsets stand in a list of their own, numbered by a node's slot, so that the sweeps
    // below read them by place.
    std::vector<int> slot(mesh.node_count() + 1, -1);
    std::vector<point3> offset;
    const auto slot_of = [&](int node, point3 first) {
        if (slot[node] < 0) {
            slot[node] = static_cast<int>(offset.size());
            offset.push_back(first);
        }
        return slot[node];
    };
    std::vector<point3> home(moving.size());
    std::vector<lvector> others(moving.size());
    std::vector<std::vector<int>> other_slots(moving.size());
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
                    other_slots[i].push_back(
                        slot[other] >= 0 ? slot[other] : slot_of(other, bulge(mesh, cell, k)));
                }
            }
        }
        offset[slot_of(node, point3{})] = point3{};
    }
    double folded_before = 0;
    for (const int cell : cells) folded_before += folding(mesh, cell);
    dpoint3vector before(moving.size());
    for (int i = 0; i < moving.size(); ++i) before[i + 1] = mesh.POS[moving[i + 1]];

    // A node beside bent boundary nodes follows them alone; the others smooth what that gives.
    for (int sweep = 0; sweep < carrying_sweeps; ++sweep)
        for (int i = 0; i < moving.size(); ++i) {
            point3 sum, bent;
            int bent_count = 0;
            for (int j = 1; j <= others[i].size(); ++j) {
                const point3 other_offset = offset[other_slots[i][j - 1]];
                sum += other_offset;
                if (!is_moving[others[i][j]] && other_offset != point3{}) {
                    bent += other_offset;
                    ++bent_count;
                }
            }
            offset[slot[moving[i + 1]]] = bent_count ? bent / bent_count : sum / others[i].size();
        }
    for (int i = 0; i < moving.size(); ++i) {
        const int node = moving[i + 1];
        mesh.POS[node] = home[i] + offset[slot[node]];
        if (!mesh.node_interior(node))
            mesh.domain->push_to_face(mesh.KINDEX[node], mesh.POS[node], mesh.SCALE[node]);
    }
    double folded_after = 0;
    for (const int cell : cells) folded_after += folding(mesh, cell);
    if (folded_after >= folded_before)
        for (int i = 0; i < moving.size(); ++i) mesh.POS[moving[i + 1]] = before[i + 1];
    mesh.nodes_moved();
}

unfolding unfold_cells(compmesh& mesh) {
    const trace_scope trace{"unfold_cells"};
    untangle(mesh);
    lvector suspects;
    for (int cell = 1; cell <= mesh.cell_count(); ++cell) {
        if (mesh.cell_active(cell) && is_bent(mesh, cell)) suspects.push(cell);
        dialog::pump_at(cell);
    }
    unfolding result;
    int regions = 0;
    for (int cell = 1; cell <= mesh.cell_count(); ++cell)
        if (mesh.cell_active(cell)) regions = std::max(regions, int{mesh.CELLREG[cell]});
    result.largest.assign(regions, 0.0);
    result.worst_place.assign(regions, point3{});
    dvector moved(regions, 0.0);  // what one retreat does to each region
    bool changed = false;
    while (!suspects.empty()) {
        const int cell = suspects.pop();
        const double folded = folding(mesh, cell);
        if (folded == 0) continue;
        const int culprit = chief_culprit(mesh, cell, folded);
        for (int k = mesh.sides() + 1; k <= mesh.nodes_per_cell; ++k) {
            if (culprit && k != culprit) continue;
            const int node = mesh.NODIX(cell, k);
            const point3 place = retreated(mesh, cell, k);
            if (!is_finite(place) || mesh.POS[node] == place) continue;
            const bool on_boundary = !mesh.node_interior(node);
            if (on_boundary) add_measure_around(mesh, node, -1, moved);
            mesh.POS[node] = place;
            if (on_boundary) {
                add_measure_around(mesh, node, 1, moved);
                for (const int around : mesh.nodecells[node]) {
                    const int region = mesh.CELLREG[around];
                    if (std::abs(moved[region]) > result.largest[region]) {
                        result.largest[region] = std::abs(moved[region]);
                        result.worst_place[region] = place;
                    }
                    moved[region] = 0;
                }
            }
            changed = true;
            for (const int around : mesh.nodecells[node]) suspects.push(around);
        }
    }
    if (changed) mesh.nodes_moved();
    return result;
}

namespace {

/// Whether a plane cell is the right way round as a straight triangle.
bool upright(const compmesh& mesh, int cell) {
    const point3 a = mesh.POS[mesh.NODIX(cell, 1)], b = mesh.POS[mesh.NODIX(cell, 2)],
                 c = mesh.POS[mesh.NODIX(cell, 3)];
    return cross((b - a).xy(), (c - a).xy()) > 0;
}

/// The least angle of a plane cell as a straight triangle, in degrees.
double least_angle(const compmesh& mesh, int cell) {
    double least = 180;
    for (int k = 1; k <= 3; ++k) {
        const point3 at = mesh.POS[mesh.NODIX(cell, k)];
        const point2 a = (mesh.POS[mesh.NODIX(cell, k % 3 + 1)] - at).xy(),
                     b = (mesh.POS[mesh.NODIX(cell, (k + 1) % 3 + 1)] - at).xy();
        least =
            std::min(least, std::abs(std::atan2(cross(a, b), dot(a, b))) * 180 / std::numbers::pi);
    }
    return least;
}

/// A plane cell that splitting has turned over as a straight triangle, 0 when none: a vertex put
/// on a curve that runs across a sliver thinner than the cell can land beyond the facing boundary.
int overturned_cell(const compmesh& mesh) {
    if (mesh.dimension != 2 || mesh.coord_dimension != 2) return 0;
    for (int cell = 1; cell <= mesh.cell_count(); ++cell)
        if (mesh.cell_active(cell) && !upright(mesh, cell)) return cell;
    return 0;
}

/// Puts the side nodes of the sides from an inner vertex back along them: such sides are inner
/// sides, straight.
void straighten_sides_from(compmesh& mesh, int vertex) {
    for (const int around : mesh.nodecells[vertex])
        for (int side = 1; side <= 3 && mesh.cell_active(around); ++side) {
            const rotation_row& row = numbering::triangle_rotation(side);
            const int from = mesh.NODIX(around, row[2]), to = mesh.NODIX(around, row[3]);
            if (from != vertex && to != vertex) continue;
            for (int j = 1; j < mesh.order(); ++j)
                mesh.POS[mesh.NODIX(around, 3 * j + side)] =
                    lerp(mesh.POS[from], mesh.POS[to], double(j) / mesh.order());
        }
}

/// Rights the plane cells that a split vertex, put on its curve, has turned over where an inner
/// vertex of the cell lay just beyond the curve, between the split side's ends: that vertex moves
/// towards the middle of the vertices round it, where every cell round it is the right way round,
/// and the side nodes of its sides go back to their places along them. A turned cell with no
/// inner vertex that can so move is left for the caller to refuse.
void right_overturned_cells(compmesh& mesh) {
    if (mesh.dimension != 2 || mesh.coord_dimension != 2) return;
    bool moved = false;
    for (int cell = 1; cell <= mesh.cell_count(); ++cell) {
        if (!mesh.cell_active(cell) || upright(mesh, cell)) continue;
        for (int k = 1; k <= 3; ++k) {
            const int vertex = mesh.NODIX(cell, k);
            if (!mesh.node_interior(vertex)) continue;
            lvector ring;
            point3 sum{};
            for (const int around : mesh.nodecells[vertex])
                for (int j = 1; j <= 3 && mesh.cell_active(around); ++j)
                    if (const int other = mesh.NODIX(around, j);
                        other != vertex && !ring.contains(other)) {
                        ring.push(other);
                        sum = sum + mesh.POS[other];
                    }
            // Of a few places on the way from where it is through the middle of its ring, the one
            // where the cells round it are the right way round and their least angle is largest.
            const point3 was = mesh.POS[vertex], middle = sum * (1.0 / ring.size());
            point3 best = was;
            double widest = 0;
            for (const double t : {0.5, 1.0, 1.5, 2.0}) {
                mesh.POS[vertex] = lerp(was, middle, t);
                double least = 180;
                for (const int around : mesh.nodecells[vertex])
                    if (mesh.cell_active(around))
                        least =
                            std::min(least, upright(mesh, around) ? least_angle(mesh, around) : 0);
                if (least > widest) widest = least, best = mesh.POS[vertex];
            }
            mesh.POS[vertex] = best;
            if (widest == 0) continue;
            straighten_sides_from(mesh, vertex);
            moved = true;
            break;
        }
    }
    if (moved) mesh.nodes_moved();
}

/// The shape of a plane cell as a straight triangle: twice its area over the sum of its sides'
/// squares, so 1/sqrt(3) when equilateral, and below 0 when turned over.
double signed_shape(const compmesh& mesh, int cell) {
    const point2 a = mesh.POS[mesh.NODIX(cell, 1)].xy(), b = mesh.POS[mesh.NODIX(cell, 2)].xy(),
                 c = mesh.POS[mesh.NODIX(cell, 3)].xy();
    const double squares = dot(b - a, b - a) + dot(c - b, c - b) + dot(a - c, a - c);
    return squares > 0 ? cross(b - a, c - a) / squares : 0;
}

/// Where the cells round an inner vertex are turned over and no one place of that vertex rights
/// them all (two inner vertices that lay between a split side and its curve, say), the vertices
/// of the turned cells move in turn, each to the place of a few along the lines to its ring's
/// vertices that most raises the worst shape round it, until no cell is turned. Whether one is
/// left, the caller sees.
void untangle_overturned_vertices(compmesh& mesh) {
    if (mesh.dimension != 2 || mesh.coord_dimension != 2) return;
    constexpr int most_passes = 40;
    bool moved = false;
    for (int pass = 0; pass < most_passes; ++pass) {
        lvector vertices;
        for (int cell = 1; cell <= mesh.cell_count(); ++cell)
            if (mesh.cell_active(cell) && !upright(mesh, cell))
                for (int k = 1; k <= 3; ++k)
                    if (mesh.node_interior(mesh.NODIX(cell, k)))
                        vertices.push_unique(mesh.NODIX(cell, k));
        if (vertices.empty()) break;
        bool improved = false;
        for (const int vertex : vertices) {
            const auto worst_round = [&] {
                double worst = 1;
                for (const int around : mesh.nodecells[vertex])
                    if (mesh.cell_active(around))
                        worst = std::min(worst, signed_shape(mesh, around));
                return worst;
            };
            lvector ring;
            for (const int around : mesh.nodecells[vertex])
                for (int j = 1; j <= 3 && mesh.cell_active(around); ++j)
                    if (const int other = mesh.NODIX(around, j);
                        other != vertex && !ring.contains(other))
                        ring.push(other);
            const point3 was = mesh.POS[vertex];
            point3 best = was;
            double best_worst = worst_round();
            for (const int other : ring)
                for (const double t : {1. / 16, 1. / 8, 1. / 4, 1. / 2}) {
                    mesh.POS[vertex] = lerp(was, mesh.POS[other], t);
                    if (const double worst = worst_round(); worst > best_worst)
                        best_worst = worst, best = mesh.POS[vertex];
                }
            mesh.POS[vertex] = best;
            if (best == was) continue;
            improved = moved = true;
            straighten_sides_from(mesh, vertex);
        }
        if (!improved) break;
    }
    if (moved) mesh.nodes_moved();
}

}  // namespace

// A notice, not a pause: the mesh is refused whatever the answer would be.
void say_cells_cannot_follow(point3 p) {
    warningmsg("Error", strformat("Curved Cells Cannot Follow the Boundary\nnear (%g,%g,%g)!\n"
                                  "(the mesh is too coarse for the domain there)",
                                  p.x, p.y, p.z));
}

bool unfold_new_mesh(compmesh& mesh, const side_placement& place_new_sides, point3* refused_at) {
    const auto cannot_follow = [refused_at](point3 p) {
        if (refused_at)
            *refused_at = p;
        else
            say_cells_cannot_follow(p);
        return false;
    };
    // Unfolding would move nothing: a mesh of straight cells keeps its shape as it is.
    if (!any_bent_cell(mesh)) {
        if (const int cell = place_new_sides ? overturned_cell(mesh) : 0)
            return cannot_follow(mesh.vertex_mean(cell));
        return true;
    }
    dpoint3vector placed;
    // Unfolding may curve cells to follow the nodes that it moves.
    vector1<basis_id> placed_bases;
    bent_measures bent;
    unfolding unfolded_first;
    for (int round = 0;; ++round) {
        placed = mesh.POS;
        placed_bases = mesh.XBASIS;
        bent = {region_measures(mesh, false), region_measures(mesh, true)};
        unfolded_first = unfold_cells(mesh);
        if (!place_new_sides || round == most_splitting_rounds) break;
        const lvector retreated = retreated_nodes(mesh, placed);
        if (retreated.empty()) break;
        mesh.POS = placed;
        mesh.XBASIS = placed_bases;
        mesh.nodes_moved();
        const int made = mesh.node_count();
        if (!split_folded_cells_around(mesh, retreated)) {
            unfolded_first = unfold_cells(mesh);
            break;
        }
        place_new_sides(made);
        mesh.nodes_moved();
        right_overturned_cells(mesh);
    }
    // Cells that righting one vertex at a time left turned: their vertices move together, and
    // the cells unfold again from there.
    if (place_new_sides && overturned_cell(mesh)) {
        mesh.POS = placed;
        mesh.XBASIS = placed_bases;
        mesh.nodes_moved();
        untangle_overturned_vertices(mesh);
        placed = mesh.POS;
        placed_bases = mesh.XBASIS;
        bent = {region_measures(mesh, false), region_measures(mesh, true)};
        unfolded_first = unfold_cells(mesh);
    }
    if (const int cell = place_new_sides ? overturned_cell(mesh) : 0)
        return cannot_follow(mesh.vertex_mean(cell));
    const shape_change first = change_of(mesh, bent, unfolded_first);
    if (keeps_shape(first)) return true;

    // The rescue: bend the free side nodes of the folded cells too, and unfold again. The better
    // of the two is kept.
    const dpoint3vector unfolded = std::exchange(mesh.POS, placed);
    const vector1<basis_id> unfolded_bases = std::exchange(mesh.XBASIS, placed_bases);
    lvector folded;
    for (int cell = 1; cell <= mesh.cell_count(); ++cell)
        if (mesh.cell_active(cell) && is_bent(mesh, cell) && folding(mesh, cell) > 0)
            folded.push(cell);
    bend_free_nodes(mesh, folded);
    shape_change change = change_of(mesh, bent, unfold_cells(mesh));
    if (keeps_shape(change)) return true;
    if (keeps_shape_nearly(first) && !(keeps_shape_nearly(change) && change.worst < first.worst)) {
        mesh.POS = unfolded;
        mesh.XBASIS = unfolded_bases;
        mesh.nodes_moved();
        change = first;
    }
    const point3 p = change.place;
    if (keeps_shape_nearly(change)) {
        const regionrec& region = mesh.domain->regionlist[change.region];
        const std::string text = strformat(
            "Curved Cells Change the Measure\nof Region %d%s by %.2g%%\nnear (%g,%g,%g)!\n"
            "(the mesh is coarse for the domain there)",
            region.base ? region.base : change.region,
            region.layer ? strformat(" in Layer %d", region.layer).c_str() : "",
            100 * change.worst, p.x, p.y, p.z);
        warningmsg("Warning", text);
        if (mesh.problem) mesh.problem->log_line(text + "\n");
        return true;
    }
    return cannot_follow(p);
}
