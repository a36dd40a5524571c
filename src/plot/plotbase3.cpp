// The plot meshes of solid problems: sections by a plane, and extrusion surfaces.
//
// The tetrahedra that matter are copied, refined and made linear; then their triangles are taken.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <memory>

#include "baselib/runtime/errors.h"
#include "domain/plane/domain.h"
#include "mesh/core/coremesh2.h"
#include "plot/mesh_builders.h"
#include "plot/plot_geometry.h"

namespace plotbase3 {
namespace {

/// Points along the diagonal of a plot whose resolution is below 2.
constexpr int default_resolution = 101;
/// Nodes nearer to the cut plane than this fraction of the spacing are moved onto it.
constexpr double snap_fraction = 0.01;

double fuzz_of(const plotbase& base) { return base.mesh->domain->bounds.fuzz; }

bool in_zoom(const plotbase& base, const coremesh& mesh, int cell) {
    if (!base.zoomed) return true;
    dbox box = dbox::empty();
    for (const int node : mesh.NODIX.row(cell)) box.extend(project(base, mesh.POS[node]));
    return box.overlaps(base.clipbox);
}

bool touches_plane(const plotbase& base, const coremesh& mesh, int cell) {
    const double tolerance = fuzz_of(base);
    bool above = false, below = false;
    for (const int node : mesh.NODIX.row(cell)) {
        const double height = base.cutnormal.distance(mesh.POS[node]);
        above |= height > -tolerance;
        below |= height < tolerance;
    }
    return above && below;
}

bool touches_surface(const plotbase& base, const coremesh& mesh, int cell) {
    return std::ranges::any_of(mesh.BDID.row(cell),
                               [&](int face) { return face > 0 && base.surffaces.contains(face); });
}

bool is_plotted(const plotbase& base, const coremesh& mesh, int cell) {
    return (base.cutplane ? touches_plane : touches_surface)(base, mesh, cell) &&
           in_zoom(base, mesh, cell);
}

double mean_square_edge(const coremesh& mesh, int cell) {
    double sum = 0;
    for (const position_list& edge : numbering::tet_edges) {
        sum += norm2(mesh.cell_point(cell, edge[1]) - mesh.cell_point(cell, edge[2]));
    }
    return sum / 6;
}

/// Brings the copied tetrahedra to the plot's resolution, makes them linear and keeps those that
/// are plotted. Returns the spacing of that resolution.
double refine_3d_plotmesh(plotbase& base) {
    plotmesh& mesh = *base.pmesh;
    if (mesh.cell_count() == 0) return 0;
    dbox3 cutbox = dbox3::empty();
    for (const point3& position : mesh.POS) cutbox.extend(position);
    const int resolution = base.points[0] < 2 ? default_resolution : base.points[0];
    const double window = base.zoomed ? norm(base.clipbox.size()) : 0;
    const bool small_window = window > 0 && window < norm(cutbox.size());
    const double spacing = (small_window ? window : norm(cutbox.size())) / (resolution - 1);
    const int passes = small_window ? most_window_passes : most_refinement_passes;

    const double size = spacing * mesh.order();
    const auto too_large = [&](int cell) {
        return vertex_volume(mesh, cell) > volume_limit(size) ||
               mean_square_edge(mesh, cell) > size * size;
    };
    const auto not_plotted = [&](int cell) { return !is_plotted(base, mesh, cell); };
    for (int pass = 1; base.resample && pass <= passes; ++pass) {
        if (!split_cells(base, too_large)) break;
        mesh.drop_cells(not_plotted);
    }
    mesh.make_linear();
    mesh.drop_cells(not_plotted);
    return spacing;
}

std::unique_ptr<plotmesh> new_flat_mesh(const plotbase& base) {
    auto flat = std::make_unique<plotmesh>(basis_id::tri3, *base.mesh->domain);
    flat->coord_dimension = 3;
    return flat;
}

/// Adds a triangle of a tetrahedron, turned over if it is given `clockwise` in the picture. `ids`
/// are the boundary ids of the sides opposite its nodes. Repeated and collapsed ones are dropped.
void flat_cell(const plotbase& base, plotmesh& flat, int tet, std::array<int, 3> nodes,
               std::array<int, 3> ids, bool clockwise) {
    auto& [a, b, c] = nodes;
    if (a == b || b == c || c == a || flat.common_cell3(a, b, c) != 0) return;
    if (clockwise) {
        std::swap(b, c);
        std::swap(ids[1], ids[2]);
    }
    const plotmesh& solid = *base.pmesh;
    const int cell = flat.new_cell({a, b, c}, solid.CELLREG[tet]);
    flat.parents[cell] = solid.parents[tet];
    flat.CELLMAT[cell] = solid.CELLMAT[tet];
    std::ranges::copy(ids, flat.BDID.row(cell).begin());
}

/// Lays the triangles, which still stand in space, into the picture and makes them the plot mesh.
void adopt(plotbase& base, std::unique_ptr<plotmesh> flat) {
    for (point3& position : flat->POS) position = lift(project(base, position));
    flat->coord_dimension = 2;
    flat->nodes_moved();
    coremesh2::resolve_nabors2(*flat);
    if (base.zoomed && base.resample) flat->trimbox(base.clipbox);
    flat->mark_sides(base.problem->settings.featureplot != run_settings::no_featureplot);
    if (base.resample) flat->replicate2();
    base.pmesh = std::move(flat);
}

/// Marching tetrahedra: the plane meets each cell in a triangle or a quadrilateral.
class plane_cutter {
public:
    plane_cutter(plotbase& base, double spacing)
        : base_{base},
          solid_{*base.pmesh},
          tolerance_{fuzz_of(base)},
          heights_(solid_.node_count()) {
        for (int node = 1; node <= solid_.node_count(); ++node) {
            heights_[node] = base.cutnormal.distance(solid_.POS[node]);
            if (std::abs(heights_[node]) < std::max(snap_fraction * spacing, tolerance_)) {
                solid_.POS[node] = base.cutnormal.foot(solid_.POS[node]);
                heights_[node] = 0;
            }
        }
    }

    void flatten_3dcut() {
        for (cell_ = 1; cell_ <= solid_.cell_count(); ++cell_) {
            cut_cell();
            tick_at(base_, cell_);
        }
        adopt(base_, std::move(flat_));
    }

private:
    /// A corner of the section. Bit k of `vertices` is set when it derives from vertex k + 1.
    struct corner {
        int node;
        unsigned vertices;
    };

    int node_of(int vertex) const { return solid_.NODIX(cell_, vertex); }
    static int first_vertex(unsigned vertices) { return std::countr_zero(vertices) + 1; }

    corner on_vertex(int vertex) {
        return {flat_->make_node(solid_.POS[node_of(vertex)], tolerance_), 1u << (vertex - 1)};
    }

    corner on_edge(int above, int below) {
        const int a = node_of(above), b = node_of(below);
        const point3 p =
            lerp(solid_.POS[a], solid_.POS[b], heights_[a] / (heights_[a] - heights_[b]));
        return {flat_->make_node(p, tolerance_), 1u << (above - 1) | 1u << (below - 1)};
    }

    /// The id of the cell's face that holds three given vertices.
    int face_id(unsigned vertices) const { return solid_.BDID(cell_, first_vertex(~vertices)); }

    /// The boundary id of the section's side from p to q, opposite its corner r.
    int side_id(corner p, corner q, corner r) const {
        const unsigned ends = p.vertices | q.vertices;
        if (std::popcount(ends) == 4) return 0;
        if (std::popcount(ends) == 3) return face_id(ends);

        const int a = node_of(first_vertex(p.vertices)), b = node_of(first_vertex(q.vertices));
        if (std::popcount(r.vertices) == 2) return solid_.common_face(a, b);
        // A whole face lies in the plane: its own id does not bound the section.
        if (const int id = face_id(~r.vertices)) return id;
        if (const int edge = solid_.common_edge(a, b)) return edge;
        const int face = solid_.common_face(a, b);
        return face == face_id(ends | r.vertices) ? 0 : face;
    }

    void add(corner a, corner b, corner c) {
        const dpoint3vector& at = flat_->POS;
        const point3 normal = cross(at[b.node] - at[a.node], at[c.node] - at[a.node]);
        flat_cell(base_, *flat_, cell_, {a.node, b.node, c.node},
                  {side_id(b, c, a), side_id(c, a, b), side_id(a, b, c)},
                  dot(normal, base_.cutnormal.normal) < 0);
    }

    void cut_cell() {
        position_list above, below, on;
        for (int vertex = 1; vertex <= 4; ++vertex) {
            const double height = heights_[node_of(vertex)];
            (height > 0 ? above : height < 0 ? below : on).push(vertex);
        }
        const int corner_count = on.size() + above.size() * below.size();
        if (corner_count < 3) return;

        std::array<corner, 4> corners{};
        int count = 0;
        for (const int vertex : on) corners[count++] = on_vertex(vertex);
        for (const int high : above) {
            for (const int low : below) corners[count++] = on_edge(high, low);
        }
        const auto [p1, p2, p3, p4] = corners;
        if (above.size() * below.size() < 4) return add(p1, p2, p3);

        const dpoint3vector& at = flat_->POS;
        if (distance(at[p2.node], at[p3.node]) <= distance(at[p1.node], at[p4.node])) {
            add(p1, p2, p3);
            add(p2, p4, p3);
        } else {
            add(p1, p2, p4);
            add(p1, p4, p3);
        }
    }

    plotbase& base_;
    plotmesh& solid_;
    double tolerance_;
    dvector heights_;  ///< of the nodes above the plane
    std::unique_ptr<plotmesh> flat_ = new_flat_mesh(base_);
    int cell_ = 0;  ///< the tetrahedron being cut
};

/// Lists the domain faces of the selected surface in the record, and returns the regions from
/// which they are seen: those of the selected layer, or else the solid ones above them.
lvector list_surface_faces(plotbase& base) {
    const domain& solid = *base.mesh->domain;
    base.surffaces.clear();
    lvector surfregions;
    for (int number = 1; number <= solid.facelist.size(); ++number) {
        const facerec& face = solid.facelist[number];
        if (face.kind != face_kind::surface || face.level != base.surface) continue;
        if (base.region != 0 && face.base != base.region) continue;
        base.surffaces.push(number);
        const auto [lower, upper] = std::minmax(face.regions[0], face.regions[1]);
        if (base.layer != 0) {
            surfregions.merge_unique({lower, upper});
        } else if (upper > 0) {
            surfregions.push_unique(solid.regionlist[upper].isvoid ? lower : upper);
        }
    }
    return surfregions;
}

void flatten_3dsurface(plotbase& base) {
    const plotmesh& solid = *base.pmesh;
    std::unique_ptr<plotmesh> flat = new_flat_mesh(base);
    lvector node_map(solid.node_count());
    const auto mapped = [&](int node) {
        if (node_map[node] == 0) node_map[node] = flat->new_node(solid.POS[node]);
        return node_map[node];
    };
    for (int cell = 1; cell <= solid.cell_count(); ++cell) {
        for (int side = 1; side <= 4; ++side) {
            if (!base.surffaces.contains(solid.BDID(cell, side))) continue;
            // The vertices run counter-clockwise seen from inside the cell.
            const auto [a, b, c] = solid.face_vertices(cell, side);
            const facerec& face = solid.domain.facelist[solid.BDID(cell, side)];
            const bool from_below = solid.CELLREG[cell] == face.regions[0];
            flat_cell(base, *flat, cell, {mapped(a), mapped(b), mapped(c)},
                      {solid.common_edge(b, c), solid.common_edge(c, a), solid.common_edge(a, b)},
                      from_below);
        }
        tick_at(base, cell);
    }
    adopt(base, std::move(flat));
}

/// The cells of the selected regions and layers that reach the cut plane and the zoom window.
bitvector map_3dcut_cells(const plotbase& base) {
    return select_cells(base, [&](int cell) { return is_plotted(base, *base.mesh, cell); });
}

/// Lists the faces of the selected surface in the record, and returns the cells that carry them,
/// seen from the regions that the surface plot shows.
bitvector map_3dsurface_cells(plotbase& base) {
    const compmesh& mesh = *base.mesh;
    if (mesh.linear_basis != basis_id::tet4) exec_err("Illegal Basis");
    const lvector surfregions = list_surface_faces(base);
    bitvector cellmask;
    for (int cell = mesh.cell_count(); cell >= 1; --cell) {
        if (!mesh.cell_active(cell) || !is_plotted(base, mesh, cell)) continue;
        const int region = mesh.CELLREG[cell];
        const bool in_layer =
            base.layer == 0 || mesh.domain->regionlist[region].layer == base.layer;
        if (in_layer && surfregions.contains(region)) cellmask.set_bit(cell);
    }
    return cellmask;
}

}  // namespace

void cut_3d_cells(plotbase& base) {
    base.copy_pmesh(map_3dcut_cells(base));
    plane_cutter{base, refine_3d_plotmesh(base)}.flatten_3dcut();
}

void copy_3d_surface(plotbase& base) {
    base.copy_pmesh(map_3dsurface_cells(base));
    refine_3d_plotmesh(base);
    flatten_3dsurface(base);
}

}  // namespace plotbase3
