// The plot meshes of elevations along a straight path.
//
// The cells that the path crosses are copied, refined and made linear; then the path is walked
// from one to the next through their nodes, and gets a node wherever it leaves a cell.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <numeric>
#include <tuple>
#include <utility>
#include <vector>

#include "baselib/runtime/errors.h"
#include "baselib/runtime/trace.h"
#include "domain/kits/lines.h"
#include "domain/kits/planed.h"
#include "domain/plane/domain.h"
#include "mesh/core/numbering.h"
#include "plot/mesh_builders.h"
#include "plot/plot_geometry.h"
#include "plot/sampler.h"

namespace plotbase1 {
namespace {

/// A path whose direction has a component above this is plotted against that coordinate.
constexpr double axis_alignment = 0.95;
// Tolerances, as fractions of the spacing.
constexpr double trim_fraction = 0.01;    // of the test whether a cell is crossed
constexpr double merge_fraction = 0.001;  // within which two crossings are one

/// The segment from `from` to `to`, which is also the intersection of two planes.
struct straight_path {
    straight_path(point3 start, point3 end, int dimension)
        : from{start}, direction{unit(end - start)}, length{distance(start, end)} {
        const point3 size{std::abs(direction.x), std::abs(direction.y), std::abs(direction.z)};
        // The first plane holds the coordinate axis that the path is least aligned with.
        const int axis = dimension < 3                          ? 3
                         : size.x <= size.y && size.x <= size.z ? 1
                         : size.z < size.y                      ? 3
                                                                : 2;
        const point3 normal1 = unit(cross(direction, unit_axes[axis - 1]));
        const point3 normal2 = cross(direction, normal1);
        plane1 = {normal1, -dot(normal1, from)};
        plane2 = {normal2, -dot(normal2, from)};
    }

    point3 at(double walked) const { return from + direction * walked; }
    double elevation_project(point3 p) const { return dot(p - from, direction); }

    /// True for every cell that the path crosses, and for a few beside it.
    bool cut_cell(const coremesh& mesh, int cell, double tolerance) const {
        dbox3 box = dbox3::empty();
        for (const int node : mesh.NODIX.row(cell)) {
            const point3 p = mesh.POS[node];
            box.extend({elevation_project(p), plane1.distance(p), plane2.distance(p)});
        }
        return box.widened(tolerance).overlaps({{0, 0, 0}, {length, 0, 0}});
    }

    point3 from;
    point3 direction;
    double length;
    plot_plane plane1;
    plot_plane plane2;
};

/// Widens the record's span of the abscissa by that of a node at distance `along` and point `p`.
void boxer1(plotbase& base, double along, point3 p) {
    double abscissa = along;
    switch (base.axistag) {
    case axis_tag::distance: break;
    case axis_tag::x:
    case axis_tag::grid_coordinate: abscissa = p.x; break;
    case axis_tag::y: abscissa = p.y; break;
    case axis_tag::z: abscissa = p.z; break;
    default: exec_err("Illegal Axis Tag");
    }
    base.meshbox.min.x = std::min(base.meshbox.min.x, abscissa);
    base.meshbox.max.x = std::max(base.meshbox.max.x, abscissa);
}

/// Flags the first node of every segment 2, its last node 3, and all others 1.
void set_point_flags(plotmesh& line) {
    line.point_flags.assign(line.node_count(), point_flag::inner);
    for (int cell = 1; cell <= line.cell_count(); ++cell) {
        if (line.NABOR(cell, 1) == 0) line.point_flags[line.NODIX(cell, 1)] = point_flag::first;
        if (line.NABOR(cell, 2) == 0) line.point_flags[line.NODIX(cell, 2)] = point_flag::last;
    }
}

/// A crossing of the path with a side of a cell: cell × 16 + side × 2 + 1 when the path runs out of
/// the cell there.
struct hit_code {
    int cell;
    int side;
    bool positive;
};
constexpr std::int32_t pack_hit(hit_code hit) {
    return hit.cell * 16 + hit.side * 2 + (hit.positive ? 1 : 0);
}
constexpr hit_code unpack_hit(std::int32_t code) {
    return {code / 16, code % 16 / 2, code % 2 == 1};
}

/// Which crossings `hit_face` records.
enum class hit_mode { entry = 0, exit = 1 };

/// Crossings of the path, in the order in which they were found.
struct crossings {
    std::vector<double> distances;
    std::vector<point3> points;
    std::vector<std::int32_t> codes;
};

/// The vertices of side `side` of a linear triangle or tetrahedron.
position_list side_vertices(int dimension, int side) {
    if (dimension == 3) return numbering::tet_face(side);
    return {side % 3 + 1, (side + 1) % 3 + 1};
}

/// Walks a straight path through a linear plane or solid plot mesh and lays the line mesh along it.
///
/// The walk goes from node to node of the plot mesh: the node where it stands lies on the path, and
/// of the cells around it, the one that holds the path farthest ahead is left through the side
/// opposite the node. The exit point becomes a node in turn: a vertex when it lies at one, or else
/// a new node that splits the cells around the side, edge or face that holds it. Moving a vertex
/// there instead would turn cells over and shift the interfaces between materials. The plot mesh
/// is discarded afterwards, so the splits only serve the walk.
class line_walk {
public:
    line_walk(plotbase& base, const straight_path& path, double spacing)
        : base_{base},
          old_{*base.pmesh},
          path_{path},
          spacing_{spacing},
          line_{std::make_unique<plotmesh>(basis_id::lin2, *base.mesh->domain)} {
        line_->coord_dimension = base.mesh->dimension;
        pathline_.params(path.from, path.at(path.length));
        base.marknodes.clear();
        base.labelnodes.clear();
    }

    /// Lays the line mesh and makes it the record's plot mesh.
    void line_mesh() {
        line_intersections();
        for (int k = 1; k <= static_cast<int>(entries_.distances.size()); ++k) {
            if (const int node = line_start(k)) walk_line(node);
        }
        finish();
    }

private:
    /// The boundary sides that the path enters by, merged where they meet, by distance.
    void line_intersections() {
        const double reach = 2 * spacing_ + path_.length;
        crossings found;
        for (int cell = 1; cell <= old_.cell_count(); ++cell) {
            if (!old_.cell_active(cell)) continue;
            for (int side = 1; side <= old_.sides(); ++side) {
                if (old_.NABOR(cell, side) <= 0)
                    hit_face(cell, side, found, hit_mode::entry, reach);
            }
            tick_at(base_, cell);
        }
        std::vector<int> order(found.distances.size());
        std::iota(order.begin(), order.end(), 0);
        std::ranges::stable_sort(order, {}, [&](int i) { return found.distances[i]; });

        const double merge_tolerance = merge_fraction * spacing_;
        for (std::size_t j = 0; j < order.size();) {
            const double group_end = found.distances[order[j]] + merge_tolerance;
            int chosen = order[j];
            for (; j < order.size() && found.distances[order[j]] <= group_end; ++j) {
                const int i = order[j];
                if (old_.incell(unpack_hit(found.codes[i]).cell, found.points[i]) < inside)
                    chosen = i;
            }
            entries_.distances.push_back(found.distances[chosen]);
            entries_.points.push_back(found.points[chosen]);
            entries_.codes.push_back(found.codes[chosen]);
        }
    }

    /// Where the path crosses side `side` of a cell, in the direction that `mode` asks for.
    /// Crossings before the start of the path count too; in a solid, only within `reach` of it.
    void hit_face(int cell, int side, crossings& found, hit_mode mode, double reach) {
        const position_list vertices = side_vertices(old_.dimension, side);
        const auto corner = [&](int k) { return old_.cell_point(cell, vertices[k]); };
        const point3 opposite = old_.cell_point(cell, side);
        point3 outward{}, where{};
        double along = 0;
        if (old_.dimension == 2) {
            if (!intersect(pathline_, corner(1), corner(2), side_tolerance)) return;
            const point3 w = corner(2) - corner(1);
            outward = {w.y, -w.x, 0};
            where = pathline_.hit;
            along = pathline_.thit;
        } else {
            patchd face = patchd::params_patch(corner(1), corner(2), corner(3));
            outward = face.N;
            along = face.hit_plane(pathline_.org, pathline_.dir, reach, face_tolerance, false);
            if (!(std::abs(along) < reach)) return;
            where = face.hit;
        }
        // The normal points away from the vertex opposite the side, whatever the cell's
        // orientation.
        if (dot(outward, opposite - corner(1)) > 0) outward = -outward;
        const double sense = mode == hit_mode::exit ? -1 : 1;
        const double v = sense * dot(outward, path_.direction);
        if (!(v < 0)) return;
        found.distances.push_back(along);
        found.points.push_back(where);
        found.codes.push_back(pack_hit({cell, side, v > 0}));
    }

    /// Starts a segment at entry k, or at the start of the path when that lies in the mesh beyond
    /// the entry, and returns the plot-mesh node put there. 0 when the entry lies behind a walk
    /// already made, or beyond TO, or behind the start of the path in a part of the mesh that the
    /// path leaves again before its start (as when FROM lies in a hole).
    int line_start(int k) {
        const double tolerance = start_fraction * spacing_;
        const double entry = entries_.distances[k - 1];
        if (started_ && walked_ - tolerance > entry) return 0;
        if (entry > path_.length - tolerance) return 0;  // nothing of the path lies beyond it
        hit_code hit = unpack_hit(entries_.codes[k - 1]);
        point3 q = entries_.points[k - 1];
        if (walked_ > entry + tolerance) {
            q = path_.at(walked_);
            hit = {find_start(hit.cell, q, entry), 0, false};  // q lies inside that cell
            if (hit.cell == 0) return 0;
        } else {
            walked_ = entry;
        }
        started_ = true;

        const int nearest = node_at(hit.cell, q, hit.side);
        start_ = pending_start{walked_, old_.CELLMAT[hit.cell], q};
        return nearest;
    }

    /// The cell that holds the start of the path, found outwards from `cell` through the neighbour
    /// links; each cell is tested once over all searches. 0 when the part of the mesh that the
    /// path enters at the distance `entry` does not hold it, because the path leaves that part
    /// again before its start.
    int find_start(int cell, point3 q, double entry) {
        searched_.resize(old_.cell_count());
        if (searched_.test(cell)) return 0;
        std::deque<int> queue{cell};
        searched_.set_bit(cell);
        for (; !queue.empty(); queue.pop_front()) {
            const int c = queue.front();
            if (old_.incell(c, q) < inside) return c;
            for (const int next : old_.NABOR.row(c)) {
                if (next > 0 && !searched_.test(next)) {
                    searched_.set_bit(next);
                    queue.push_back(next);
                }
            }
        }
        if (!leaves_between(entry, walked_)) exec_err("Can't find start point!");
        return 0;
    }

    /// Whether the path runs out of the plot mesh between two distances.
    bool leaves_between(double low, double high) {
        crossings exits;
        const double reach = 2 * spacing_ + path_.length;
        for (int cell = 1; cell <= old_.cell_count(); ++cell) {
            if (!old_.cell_active(cell)) continue;
            for (int side = 1; side <= old_.sides(); ++side) {
                if (old_.NABOR(cell, side) <= 0) hit_face(cell, side, exits, hit_mode::exit, reach);
            }
        }
        return std::ranges::any_of(exits.distances, [&](double d) { return d > low && d < high; });
    }

    /// Follows the path from a node on it for as long as it stays in the plot mesh.
    void walk_line(int node) {
        // An exit beyond TO ends the segment at TO, however long the cell.
        constexpr double reach = no_distance;
        int preferred = 0;  // the region of the last cell left
        int previous = 0;   // the line cell laid last
        for (int step = 1;; ++step) {
            tick_at(base_, step);
            crossings exits;
            for (const int cell : old_.nodecells[node]) {
                hit_face(cell, old_.find_node(cell, node), exits, hit_mode::exit, reach);
            }
            const int best = choose_exit(exits, preferred);
            if (best < 0) break;

            point3 q = exits.points[best];
            double reached = exits.distances[best];
            const hit_code hit = unpack_hit(exits.codes[best]);
            const bool beyond = reached >= path_.length;  // the path ends in this cell
            if (beyond) {
                q = path_.at(path_.length);
                reached = path_.length;
            }
            previous = lay_cell(previous, hit.cell, reached, q);
            walked_ = reached;
            if (beyond) break;
            preferred = old_.CELLREG[hit.cell];
            node = node_at(hit.cell, q, hit.side);
        }
        if (previous != 0) base_.marknodes.push_unique(line_->node_count());
    }

    /// The farthest exit beyond `walked_`, among those of the `preferred` region when it has one,
    /// which keeps a path along an interface on one side of it; -1 if none.
    int choose_exit(const crossings& exits, int preferred) const {
        const auto farthest = [&](int region) {
            int best = -1;
            double reach = walked_;
            for (int i = 0; i < static_cast<int>(exits.distances.size()); ++i) {
                if (region != 0 && old_.CELLREG[unpack_hit(exits.codes[i]).cell] != region)
                    continue;
                if (exits.distances[i] > reach) {
                    best = i;
                    reach = exits.distances[i];
                }
            }
            return best;
        };
        const int kept = preferred != 0 ? farthest(preferred) : -1;
        return kept >= 0 ? kept : farthest(0);
    }

    /// A node of the plot mesh at the point q of a cell, which lies on side `side` unless that is
    /// 0: a vertex within the tolerance, or else a new node that splits every cell around the
    /// edge, face or cell that holds q, so that the cells around the node cover the same ground as
    /// before.
    int node_at(int cell, point3 q, int side = 0) {
        std::array<double, 4> weights = barycentric(cell, q);
        // The vertex opposite the side has no part in q. In a thin cell rounding may give it one,
        // and the walk would then stand still at that vertex, which it has just left.
        if (side != 0) weights[side - 1] = 0;
        position_list spanning;  // the vertices that q is not negligibly near to
        double total = 0;
        for (int k = 1; k <= old_.sides(); ++k) {
            if (weights[k - 1] > split_tolerance) {
                spanning.push(k);
                total += weights[k - 1];
            }
        }
        if (spanning.size() <= 1) {
            int nearest = 0;
            for (int k = 1; k <= old_.sides(); ++k) {
                const int node = old_.NODIX(cell, k);
                if (k != side &&
                    (nearest == 0 || distance(old_.POS[node], q) < distance(old_.POS[nearest], q)))
                    nearest = node;
            }
            return nearest;
        }
        // The point of the edge, face or cell nearest to q.
        point3 at{};
        lvector ends;
        for (const int k : spanning) {
            at += old_.cell_point(cell, k) * (weights[k - 1] / total);
            ends.push(old_.NODIX(cell, k));
        }
        lvector around;
        for (const int candidate : old_.nodecells[ends[1]]) {
            if (std::ranges::all_of(ends, [&](int n) { return old_.find_node(candidate, n) > 0; }))
                around.push(candidate);
        }
        const int middle = old_.new_node(at, old_.KINDEX[ends[1]]);
        old_.plot_points[middle] = at;
        for (const int split : around) split_cell(split, ends, middle);
        return middle;
    }

    /// Replaces a cell by the pieces that put `middle` in place of one of the given nodes each.
    void split_cell(int cell, const lvector& ends, int middle) {
        for (const int node : old_.NODIX.row(cell)) old_.delete_nodecell(node, cell);
        lvector nodes;
        for (const int node : old_.NODIX.row(cell)) nodes.push(node);
        for (int k = 1; k <= ends.size(); ++k) {
            const int piece = k == 1 ? cell : old_.new_cell(old_.CELLREG[cell]);
            if (piece != cell) {
                old_.CELLMAT[piece] = old_.CELLMAT[cell];
                old_.parents[piece] = old_.parents[cell];
            }
            for (int position = 1; position <= nodes.size(); ++position) {
                const int node = nodes[position] == ends[k] ? middle : nodes[position];
                old_.NODIX(piece, position) = node;
                old_.new_nodecell(node, piece);
            }
        }
    }

    /// The barycentric coordinates of q in a straight triangle or tetrahedron, clamped to 0.
    std::array<double, 4> barycentric(int cell, point3 q) const {
        std::array<double, 4> weights{};
        const auto p = [&](int k) { return old_.cell_point(cell, k); };
        const auto measure = [&](point3 a, point3 b, point3 c, point3 d) {
            if (old_.dimension == 2) return cross(b - a, c - a).z;
            return dot(cross(b - a, c - a), d - a);
        };
        const double whole = measure(p(1), p(2), p(3), old_.dimension == 3 ? p(4) : point3{});
        if (whole == 0) return weights;
        for (int k = 1; k <= old_.sides(); ++k) {
            std::array<point3, 4> corners{p(1), p(2), p(3), old_.dimension == 3 ? p(4) : point3{}};
            corners[k - 1] = q;
            weights[k - 1] =
                std::max(measure(corners[0], corners[1], corners[2], corners[3]) / whole, 0.0);
        }
        return weights;
    }

    /// Appends the line cell from the newest node to a new node at q, in plot-mesh cell `cell`.
    /// The first cell of a segment starts at the node that `line_start` chose; where the material
    /// changes, the cell starts at a copy of the newest node, so that values may jump there.
    int lay_cell(int previous, int cell, double reached, point3 q) {
        const int material = old_.CELLMAT[cell];
        if (previous == 0) {
            const int first = lay_node(start_.abscissa, start_.material, start_.point);
            base_.marknodes.push(first);
            if (first == 1) base_.labelnodes.push(1);
        } else if (line_->CELLMAT[previous] != material) {
            const int last = line_->node_count();
            base_.marknodes.push(lay_node(line_->POS[last].x, material, line_->plot_points[last]));
        }
        const int start = line_->node_count();
        const int end = lay_node(reached, material, q);
        const int laid = line_->new_cell({start, end}, old_.CELLREG[cell]);
        line_->CELLMAT[laid] = material;
        line_->parents[laid] = old_.parents[cell];
        line_->NABOR(laid, 1) = previous;
        if (previous != 0) line_->NABOR(previous, 2) = laid;
        return laid;
    }

    int lay_node(double abscissa, int material, point3 p) {
        boxer1(base_, abscissa, p);
        const int node = line_->new_node1(abscissa, material);
        line_->plot_points[node] = p;
        return node;
    }

    void finish() {
        if (line_->node_count() > 0) base_.labelnodes.push_unique(line_->node_count());
        set_point_flags(*line_);
        base_.pmesh = std::move(line_);
    }

    static constexpr double inside = 1e-6;           // of `incell`, for a point in a cell
    static constexpr double split_tolerance = 1e-3;  // barycentric: a point on a side or vertex
    static constexpr double side_tolerance = 0.01;   // of a triangle side's length
    static constexpr double face_tolerance = 0.001;  // in area coordinates of a face
    static constexpr double start_fraction = 0.01;   // of the spacing: an entry already passed

    struct pending_start {
        double abscissa = 0;
        int material = 0;
        point3 point{};
    };

    plotbase& base_;
    plotmesh& old_;
    const straight_path& path_;
    double spacing_;
    std::unique_ptr<plotmesh> line_;
    parline3 pathline_;
    crossings entries_;
    double walked_ = 0;
    bool started_ = false;  ///< a segment has been started
    pending_start start_;   ///< the first node of the segment, laid with its first cell
    bitvector searched_;
};

/// Lays the line mesh of a one-dimensional plot mesh, from node to node in the direction of the
/// path. The mesh is cut at FROM and TO, and it starts a new segment where it ends in a node that
/// has no cell ahead, as at a jump between regions, whose nodes are apart.
void line_mesh1(plotbase& base, point3 from, point3 direction) {
    plotmesh& old = *base.pmesh;
    auto line = std::make_unique<plotmesh>(basis_id::lin2, *base.mesh->domain);
    line->coord_dimension = 1;
    base.marknodes.clear();
    base.labelnodes.clear();

    dvector hitdist(old.node_count());
    for (int node = 1; node <= old.node_count(); ++node) {
        hitdist[node] = dot(old.POS[node] - from, direction);
    }
    const double end = dot(base.to - from, direction);  // hitdist of TO
    const auto point_at = [&](int a, int b, double along) {
        const double t = std::clamp((along - hitdist[a]) / (hitdist[b] - hitdist[a]), 0.0, 1.0);
        return old.POS[a] + (old.POS[b] - old.POS[a]) * t;
    };
    const auto lay_node = [&](point3 p, int material) {
        boxer1(base, dot(p - from, direction), p);
        const int node = line->new_node1(p.x, material);
        line->plot_points[node] = p;
        return node;
    };

    bitvector visited;
    visited.resize(old.node_count());
    // The next start: the unvisited node with the smallest hitdist not below `after`.
    const auto next_start = [&](double after) {
        int start = 0;
        for (int node = 1; node <= old.node_count(); ++node) {
            if (!old.node_active(node) || visited.test(node) || hitdist[node] < after) continue;
            if (start == 0 || hitdist[node] < hitdist[start]) start = node;
        }
        return start;
    };
    // The cell that leads ahead from a node, and its node there; {0, 0} when there is none.
    const auto ahead = [&](int node) -> std::pair<int, int> {
        for (const int cell : old.nodecells[node]) {
            for (const int other : old.NODIX.row(cell)) {
                if (hitdist[other] > hitdist[node]) return {cell, other};
            }
        }
        return {0, 0};
    };

    double reached = -no_distance;
    for (int node = next_start(reached); node != 0; node = next_start(reached)) {
        int previous = 0;
        for (auto [cell, next] = ahead(node); cell != 0;
             node = next, std::tie(cell, next) = ahead(node)) {
            visited.set_bit(node);
            tick_at(base, node);
            const double low = std::max(hitdist[node], 0.0), high = std::min(hitdist[next], end);
            if (low >= high) continue;
            const int material = old.CELLMAT[cell];
            if (previous == 0) {
                const int first = lay_node(point_at(node, next, low), material);
                base.marknodes.push(first);
                base.labelnodes.push(first);
            } else if (base.resample && line->CELLMAT[previous] != material) {
                const int last = line->node_count();
                base.marknodes.push(lay_node(line->plot_points[last], material));
            }
            const int a = line->node_count();
            const int b = lay_node(point_at(node, next, high), material);
            const int laid = line->new_cell({a, b}, old.CELLREG[cell]);
            line->CELLMAT[laid] = material;
            line->parents[laid] = old.parents[cell];
            line->NABOR(laid, 1) = previous;
            if (previous != 0) line->NABOR(previous, 2) = laid;
            previous = laid;
        }
        visited.set_bit(node);
        reached = std::max(reached, hitdist[node]);
        if (previous != 0) {
            base.marknodes.push_unique(line->node_count());
            base.labelnodes.push_unique(line->node_count());
        }
    }
    set_point_flags(*line);
    base.pmesh = std::move(line);
}

/// Copies the computational cells that the path crosses, among those that the REGION and LAYER
/// selectors admit.
void map_lineplot_cells(plotbase& base, const straight_path& path) {
    const double fuzz = base.mesh->domain->bounds.fuzz;
    copy_cells(base, [&](int cell) { return path.cut_cell(*base.mesh, cell, fuzz); });
}

/// Removes the plot-mesh cells that the path does not cross within the tolerance.
void trim1(plotmesh& mesh, const straight_path& path, double tolerance) {
    mesh.drop_cells([&](int cell) { return !path.cut_cell(mesh, cell, tolerance); });
}

bool exceeds(const coremesh& mesh, int cell, double size) {
    constexpr double area_factor = 1.6 * 0.21650635;  // 0.8 of an equilateral triangle
    switch (mesh.dimension) {
    case 1: return distance(mesh.cell_point(cell, 1), mesh.cell_point(cell, 2)) > size;
    case 2: return vertex_area(mesh, cell) > area_factor * size * size;
    default: return vertex_volume(mesh, cell) > volume_limit(size);
    }
}

/// The ends of the FROM ... TO clause, or else of a one-dimensional mesh.
std::pair<point3, point3> fromtopoints(const plotbase& base) {
    if (base.fromto) {
        plot_sampler sampler{*base.problem};
        return {sampler.point(base.fromtree), sampler.point(base.totree)};
    }
    const compmesh& mesh = *base.mesh;
    if (mesh.dimension > 1) return {};
    dbox3 box = dbox3::empty();
    for (int node = 1; node <= mesh.node_count(); ++node) {
        if (mesh.node_active(node)) box.extend(mesh.POS[node]);
    }
    return {box.min, box.max};
}

/// The ends of a path may depend on the time or the stage.
bool has_moved(const plotbase& base) {
    return base.fromto && fromtopoints(base) != std::pair{base.from, base.to};
}

axis_tag nearest_axis(point3 direction) {
    for (int axis = 1; axis <= 3; ++axis) {
        if (std::abs(direction[axis]) > axis_alignment) return static_cast<axis_tag>(axis);
    }
    return axis_tag::distance;
}

void label_abscissa(plotbase& base) {
    if (base.axistag == axis_tag::grid_coordinate) return;
    const int axis = static_cast<int>(base.axistag);
    base.xlabel = axis == 0 ? "Distance" : base.problem->axis_names[axis - 1];
}

/// A grid plot runs over the nodes of its plot mesh from the least x to the greatest: the new
/// ends of the record's path, and the direction from one to the other.
point3 span_nodes_in_x(plotbase& base) {
    const plotmesh& mesh = *base.pmesh;
    int least = 1, greatest = 1;
    for (int node = 2; node <= mesh.node_count(); ++node) {
        if (mesh.POS[node].x < mesh.POS[least].x) least = node;
        if (mesh.POS[node].x > mesh.POS[greatest].x) greatest = node;
    }
    base.from = mesh.POS[least];
    base.to = mesh.POS[greatest];
    return base.to - base.from;
}

/// Bisects the copied cells until none is longer than `spacing`, dropping those that the path
/// misses, and makes them linear.
void refine_along(plotbase& base, const straight_path& path, double spacing, bool refined) {
    plotmesh& mesh = *base.pmesh;
    const auto too_large = [&](int cell) { return exceeds(mesh, cell, spacing * mesh.order()); };
    const double tolerance = trim_fraction * spacing;
    for (int pass = 1; refined && pass <= most_refinement_passes; ++pass) {
        const bool split = split_cells(base, too_large);
        trim1(mesh, path, tolerance);
        if (!split) break;
    }
    mesh.make_linear();
    if (refined) trim1(mesh, path, tolerance);
}

}  // namespace

void skewer_cells(plotbase& base, point3 from, point3 to) {
    const straight_path path{from, to, base.mesh->dimension};
    if (!(path.length > 0)) parse_error(base.plotloc, "ZERO Length Plot Axis");
    base.from = from;
    base.to = to;
    base.pathlength = path.length;
    base.plane1 = path.plane1;
    if (base.axistag != axis_tag::grid_coordinate) base.axistag = nearest_axis(path.direction);

    map_lineplot_cells(base, path);
    const plotmesh& mesh = *base.pmesh;
    const point3 direction =
        !base.resample && mesh.node_count() > 0 ? span_nodes_in_x(base) : path.direction;
    const bool refined = base.resample && base.points[0] >= 1;
    const double spacing = refined ? 2 * path.length / base.points[0]
                                   : distance(base.from, base.to) / std::max(mesh.node_count(), 1);
    refine_along(base, path, spacing, refined);
    if (mesh.dimension == 1) {
        line_mesh1(base, base.from, direction);
    } else {
        line_walk{base, path, spacing}.line_mesh();
    }
}

bool validate_1dplot_mesh(plotbase& base, compmesh& source) {
    if (base.valid && base.pmesh->dimension == 1 && !has_moved(base)) return true;
    const trace_scope trace{"plotbase1::validate_1dplot_mesh"};
    base.mesh = &source;
    base.meshbox = {{1e300, 1e300}, {-1e300, -1e300}};
    if (base.boundary != 0 && source.dimension > 1) {
        trace_loop(base);
        const plotmesh& path = *base.pmesh;
        for (int node = 1; node <= path.node_count(); ++node) {
            boxer1(base, path.POS[node].x, path.plot_points[node]);
        }
    } else {
        const auto [from, to] = fromtopoints(base);
        skewer_cells(base, from, to);
    }
    base.move_off_axis();
    label_abscissa(base);
    return base.valid = base.pmesh->node_count() > 0;
}

}  // namespace plotbase1
