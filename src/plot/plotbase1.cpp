// The plot meshes of elevations along a straight path.
//
// The cells that the path crosses are copied, refined and made linear; then the path is walked
// from one to the next, and gets a node wherever it leaves a cell.
#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "baselib/runtime/errors.h"
#include "baselib/runtime/trace.h"
#include "domain/plane/domain.h"
#include "plot/line_chain.h"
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

/// The stretch of the path, in distances from its start, that lies in one cell.
struct crossing {
    int cell;
    double entry;
    double exit;
};

/// The plane of the side opposite a vertex of a linear cell, with its normal towards that vertex.
plot_plane side_plane(const coremesh& mesh, int cell, int vertex) {
    const auto other = [&](int k) {
        return mesh.cell_point(cell, (vertex + k - 1) % mesh.sides() + 1);
    };
    point3 normal = unit_axes[0];
    if (mesh.dimension == 2) normal = cross(other(2) - other(1), unit_axes[2]);
    if (mesh.dimension == 3) normal = cross(other(2) - other(1), other(3) - other(1));
    if (dot(normal, mesh.cell_point(cell, vertex) - other(1)) < 0) normal = -normal;
    normal = unit(normal);
    return {normal, -dot(normal, other(1))};
}

/// Clips the path by each side of a cell. A path along a side belongs to the cells on both sides.
std::optional<crossing> hit_cell(const coremesh& mesh, int cell, const straight_path& path,
                                 double fuzz) {
    double first = no_distance, last = -no_distance;
    for (int vertex = 1; vertex <= mesh.sides(); ++vertex) {
        const double along = path.elevation_project(mesh.cell_point(cell, vertex));
        first = std::min(first, along);
        last = std::max(last, along);
    }
    crossing hit{cell, std::max(first, 0.0), std::min(last, path.length)};
    for (int vertex = 1; vertex <= mesh.sides(); ++vertex) {
        const plot_plane side = side_plane(mesh, cell, vertex);
        const double cosine = dot(side.normal, path.direction);
        const double depth = side.distance(path.from);
        const bool runs_along = std::abs(cosine) * (last - first) <= fuzz;
        if (runs_along) {
            if (side.distance(path.at((first + last) / 2)) < -fuzz) return {};
        } else if (cosine > 0) {
            hit.entry = std::max(hit.entry, -depth / cosine);
        } else {
            hit.exit = std::min(hit.exit, -depth / cosine);
        }
    }
    return hit.entry < hit.exit ? std::optional{hit} : std::nullopt;
}

/// The crossings of all cells, in the order in which the path enters them.
std::vector<crossing> line_intersections(const plotbase& base, const straight_path& path) {
    const plotmesh& mesh = *base.pmesh;
    std::vector<crossing> hits;
    for (int cell = 1; cell <= mesh.cell_count(); ++cell) {
        if (const auto hit = hit_cell(mesh, cell, path, mesh.domain.bounds.fuzz))
            hits.push_back(*hit);
        tick_at(base, cell);
    }
    std::ranges::stable_sort(hits, {}, &crossing::entry);
    return hits;
}

/// Of the cells that hold the path just beyond `walked`, the one that holds it farthest. A cell of
/// the `preferred` region goes first, which keeps a path along an interface on one side of it.
const crossing* choose_exit(const plotmesh& mesh, std::span<const crossing> hits, double walked,
                            int preferred) {
    const auto rank = [&](const crossing& hit) {
        return std::pair{mesh.CELLREG[hit.cell] == preferred, hit.exit};
    };
    const crossing* best = nullptr;
    for (const crossing& hit : hits) {
        if (hit.entry > walked) break;
        if (hit.exit > walked && (!best || rank(hit) > rank(*best))) best = &hit;
    }
    return best;
}

/// Whether a jump boundary lies between two computational cells that follow each other on the path.
bool cut_apart(const compmesh& mesh, int a, int b) {
    const auto sides = mesh.NABOR.row(a);
    const auto nodes = mesh.NODIX.row(a), others = mesh.NODIX.row(b);
    return std::ranges::count(sides, -b) > 0 ||
           std::ranges::find_first_of(nodes, others) == nodes.end();
}

void walk_line(plotbase& base, const straight_path& path, double tolerance) {
    const plotmesh& mesh = *base.pmesh;
    // The path of a one-dimensional problem is measured by the coordinate itself.
    const double origin = mesh.dimension == 1 && path.direction.x > 0 ? path.from.x : 0;
    const std::vector<crossing> hits = line_intersections(base, path);
    line_chain chain{base};
    double walked = -path.length;
    int region = 0, parent = 0;  // of the cell before, within one piece
    for (std::span<const crossing> ahead = hits; !ahead.empty();) {
        if (ahead.front().exit <= walked + tolerance) {
            ahead = ahead.subspan(1);
        } else if (const crossing* hit = choose_exit(mesh, ahead, walked + tolerance, region)) {
            if (parent != 0 && cut_apart(*base.mesh, parent, mesh.parents[hit->cell]))
                chain.start_piece(origin + walked, path.at(walked));
            parent = mesh.parents[hit->cell];
            walked = hit->exit;
            region = mesh.CELLREG[hit->cell];
            chain.extend(hit->cell, origin + walked, path.at(walked));
        } else {
            walked = ahead.front().entry;
            region = parent = 0;
            chain.start_piece(origin + walked, path.at(walked));
        }
    }
    chain.finish();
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

}  // namespace

void skewer_cells(plotbase& base, point3 from, point3 to) {
    const straight_path path{from, to, base.mesh->dimension};
    if (!(path.length > 0)) parse_error(base.plotloc, "ZERO Length Plot Axis");
    base.from = from;
    base.to = to;
    base.pathlength = path.length;
    base.plane1 = path.plane1;
    if (base.axistag != axis_tag::grid_coordinate) base.axistag = nearest_axis(path.direction);

    const double fuzz = base.mesh->domain->bounds.fuzz;
    copy_cells(base, [&](int cell) { return path.cut_cell(*base.mesh, cell, fuzz); });
    plotmesh& mesh = *base.pmesh;
    const bool refined = base.resample && base.points[0] >= 1;
    const double spacing =
        refined ? 2 * path.length / base.points[0] : path.length / std::max(mesh.node_count(), 1);
    const auto too_large = [&](int cell) { return exceeds(mesh, cell, spacing * mesh.order()); };
    const auto missed = [&](int cell) {
        return !path.cut_cell(mesh, cell, trim_fraction * spacing);
    };
    for (int pass = 1; refined && pass <= most_refinement_passes; ++pass) {
        if (!split_cells(base, too_large)) break;
        mesh.drop_cells(missed);
    }
    mesh.make_linear();
    walk_line(base, path, std::min(merge_fraction * spacing, fuzz));
}

bool validate_1dplot_mesh(plotbase& base, compmesh& source) {
    if (base.valid && base.pmesh->dimension == 1 && !has_moved(base)) return true;
    const trace_scope trace{"plotbase1::validate_1dplot_mesh"};
    base.mesh = &source;
    if (base.boundary != 0 && source.dimension > 1) {
        trace_loop(base);
    } else {
        const auto [from, to] = fromtopoints(base);
        skewer_cells(base, from, to);
    }
    base.move_off_axis();
    label_abscissa(base);
    base.meshbox = dbox::empty();
    for (int node = 1; node <= base.pmesh->node_count(); ++node) {
        base.meshbox.extend({base.plot_spot(node), 0});
    }
    return base.valid = base.pmesh->node_count() > 0;
}

}  // namespace plotbase1
