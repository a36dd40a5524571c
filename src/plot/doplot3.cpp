/*
 * Draws solid meshes, surface meshes and layered domains in space. For a mesh, a facelist gathers
 * the triangles when it is constructed and copies the nodes they use into a compact numbering, so
 * that positions can be moved without touching the mesh. The order is then fixed: find the box,
 * set the projection with map_box, and only then draw, because points are projected with the
 * mapping held by the frame. show_3d_domain keeps the same order but works with lines, which are
 * not sorted or hidden.
 */
#include "plot/doplot3.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <vector>

#include "baselib/numeric/vecops.h"
#include "domain/layered/domainspec.h"
#include "graphics/core3d.h"
#include "graphics/grafcore.h"
#include "graphics/shading.h"
#include "mesh/core/compmesh.h"
#include "plot/plotbase.h"
#include "plot/plotrec.h"
#include "plot/sampler.h"
#include "solve/pdedat.h"

namespace doplot3 {
namespace {

/// A face is still drawn when it is turned away from the eye by up to this cosine.
constexpr double hidden_cosine = -0.1;

constexpr int all_edges = core3d::edge_12 | core3d::edge_31 | core3d::edge_23;
// The edges that meet in the first corner of a piece; corner pieces are listed with the face's own
// corner first.
constexpr int corner_edges = core3d::edge_12 | core3d::edge_31;

/// A flat piece of a face: positions in a triangle's node list, and which of its edges lie on the
/// face's outline.
struct face_piece {
    // Positions count from 1 within the face's node list, not within the cell.
    std::array<int, 3> corners;
    int edge_mask;
};

// Cuts a face into flat triangles: 1, 4 or 9 for orders 1, 2 and 3. Edges inside the face are left
// out of the masks, so only its true outline is ruled. On a cubic face the side 1, 6, 9, 2 is made
// up by the pieces {1, 6, 8}, {6, 9, 10} and {2, 4, 9}. The tables are static because the returned
// span only points into them.
std::span<const face_piece> pieces_of_order(int order) {
    using core3d::edge_12;
    static constexpr face_piece linear[] = {{{1, 2, 3}, all_edges}};
    static constexpr face_piece quadratic[] = {{{1, 6, 5}, corner_edges},
                                               {{2, 4, 6}, corner_edges},
                                               {{3, 5, 4}, corner_edges},
                                               {{4, 5, 6}, 0}};
    static constexpr face_piece cubic[] = {
        {{1, 6, 8}, corner_edges}, {{2, 4, 9}, corner_edges}, {{3, 5, 7}, corner_edges},
        {{6, 9, 10}, edge_12},     {{4, 7, 10}, edge_12},     {{5, 8, 10}, edge_12},
        {{9, 4, 10}, 0},           {{7, 5, 10}, 0},           {{8, 6, 10}, 0}};
    if (order == 1) return linear;
    if (order == 2) return quadratic;
    return cubic;
}

struct face_colouring {
    bool paint = false;
    bool by_region = false;  ///< rather than by material
    int count = 0;           ///< 0 for the domain's number of regions or materials
    int number = 0;          ///< above 0: the one colour of all faces
};

void map_box(drawframe& frame, const dbox3& box, view3d& view, const pdedat& run) {
    boundsrec bounds;
    bounds.box = box;
    // The adjustment works on a copy: the mapping uses the adjusted bounds, the backing box below
    // the box as given.
    adjust_bounds(bounds);
    grafcore::select_layer(frame, plot_layer);
    core3d::plotmap3(frame, bounds, view, log_axis::none, true, true);
    grafcore::scaledrawing(frame, frame.frame_box, true);
    // Drawn here, before any face or line, so that the picture lies on top of it.
    core3d::backing_box(frame, box.xy(), box.min.z, box.max.z, run.axis_names[0], run.axis_names[1],
                        run.axis_names[2]);
}

/// The triangles to draw, over a compact numbering of the mesh nodes that they use.
class facelist {
public:
    /// A selector of 0 admits every base region, or every layer.
    facelist(const compmesh& mesh, int base_region, int layer)
        : mesh_{mesh}, compact_(mesh.node_count()) {
        // A tri3 mesh lists every active cell and ignores the selectors; they act on a mesh of
        // dimension 3, of which only the boundary faces are listed.
        if (mesh.basis == basis_id::tri3) bounding_surface_list();
        if (mesh.dimension == 3) surface_list(base_region, layer);
    }

    dbox3 box() const {
        dbox3 result = dbox3::empty();
        for (const point3& position : positions) {
            // Positions may have been replaced by formula values, and one infinite or NaN value
            // would spoil the box. If no position is finite the box stays empty.
            if (is_finite(position)) result.extend(position);
        }
        return result;
    }

    void draw_faces(drawframe& frame, point3 eye, const face_colouring& colouring,
                    bool all_faces) const {
        dpointvector projected;
        // Each node is projected once, however many faces share it, and keeps its compact number
        // in the new list.
        for (const point3& position : positions) projected.push(grafcore::project(frame, position));
        dvector depths(faces_.size());
        for (int k = 1; k <= faces_.size(); ++k) {
            // The sum over the three corners serves as depth. Dividing by 3 would not change the
            // order.
            for (const int node : faces_[k].nodes) depths[k] += norm2(positions[node] - eye);
        }
        const lvector order = vecops::sortix(depths);
        // The sorted list starts with the nearest face, so it is walked backwards and nearer faces
        // paint over farther ones.
        for (int k = order.size(); k >= 1; --k) {
            const face& next = faces_[order[k]];
            if (!all_faces && !mask_face(next, eye)) continue;
            const auto [a, b, c] = next.nodes;
            core3d::patch_edges(frame, projected[a], projected[b], projected[c],
                                fill_colour(frame, next.cell, colouring), palette::black,
                                next.edge_mask);
        }
    }

    // These three lists run in step: entry k of each belongs to compact node k, and list_face
    // extends them together.
    lvector used_nodes;       ///< the mesh node of each compact number
    lvector cells;            ///< a selected cell that holds it
    dpoint3vector positions;  ///< where it is drawn

private:
    struct face {
        // Compact numbers, which index `positions`, not mesh nodes.
        std::array<int, 3> nodes;
        int cell;
        int edge_mask;
    };

    void list_face(int cell, std::array<int, 3> cell_positions, int edge_mask) {
        face added{{}, cell, edge_mask};
        for (int k = 0; k < 3; ++k) {
            const int node = mesh_.NODIX(cell, cell_positions[k]);
            // The first use of a node gives it the next compact number. If the first face has mesh
            // nodes 40, 7 and 12, they become 1, 2 and 3; a second face with 7, 12 and 55 then
            // gets 2, 3 and 4. The cell noted is the one that brought the node in.
            if (compact_[node] == 0) {
                compact_[node] = used_nodes.push(node);
                cells.push(cell);
                positions.push(mesh_.POS[node]);
            }
            added.nodes[k] = compact_[node];
        }
        faces_.push(added);
    }

    void bounding_surface_list() {
        for (int cell = 1; cell <= mesh_.cell_count(); ++cell) {
            if (mesh_.cell_active(cell)) list_face(cell, {1, 2, 3}, all_edges);
        }
    }

    void surface_list(int base_region, int layer) {
        // Numbers below 1 are refused first, so a side without a neighbour counts as facing an
        // unselected cell.
        const auto selected = [&](int cell) {
            if (cell < 1 || !mesh_.cell_active(cell)) return false;
            if (base_region < 1 && layer < 1) return true;
            const regionrec& region = mesh_.domain->regionlist[mesh_.CELLREG[cell]];
            // Both selectors must agree: base region 2 with layer 0 admits region 2 in every
            // layer.
            return (base_region < 1 || region.base == base_region) &&
                   (layer < 1 || region.layer == layer);
        };
        for (int cell = 1; cell <= mesh_.cell_count(); ++cell) {
            if (!selected(cell)) continue;
            for (int side = 1; side <= 4; ++side) {
                // A side is on the boundary when the cell behind it is missing, inactive or not
                // chosen. A side between two chosen cells is skipped from both, so no inner face
                // is listed.
                if (!selected(mesh_.NABOR(cell, side))) list_side(cell, side);
            }
        }
    }

    /// A cell whose side nodes have not been laid yet is drawn flat.
    void list_side(int cell, int side) {
        // The last node slot tells whether the side nodes exist. Until it is filled, tet4 keeps
        // the lookup to the corners.
        const bool complete = mesh_.NODIX(cell, mesh_.nodes_per_cell) != 0;
        const basis_id basis = complete ? mesh_.basis : basis_id::tet4;
        const position_list& nodes = numbering::face_nodes(basis, side);
        for (const auto& [corners, edge_mask] : pieces_of_order(basis_of(basis).order)) {
            // Two lookups in a row: a piece gives places in the face's list, and that list gives
            // places in the cell. The piece {1, 6, 5} takes the first, sixth and fifth entries of
            // `nodes`.
            list_face(cell, {nodes[corners[0]], nodes[corners[1]], nodes[corners[2]]}, edge_mask);
        }
    }

    /// A face's normal points into its cell, so that of a visible one points away from the eye.
    bool mask_face(const face& which, point3 eye) const {
        const point3 a = positions[which.nodes[0]], b = positions[which.nodes[1]],
                     c = positions[which.nodes[2]];
        // The cosine is 1 for a face seen straight on and -1 for one seen from behind. At -0.05 a
        // face is still drawn, at -0.2 it is dropped, so faces seen nearly edge-on do not leave
        // gaps in the outline.
        return dot(unit((a + b + c) / 3 - eye), unit(cross(b - a, c - a))) > hidden_cosine;
    }

    int fill_colour(const drawframe& frame, int cell, const face_colouring& colouring) const {
        // White is a real fill: an unpainted face still covers what lies behind it.
        if (!colouring.paint) return palette::white;
        const domain& shape = *mesh_.domain;
        const int own_number = colouring.by_region ? mesh_.CELLREG[cell] : mesh_.CELLMAT[cell];
        const int own_count = colouring.by_region ? shape.regionlist.size() : shape.nmaterials;
        // With no overrides and colours by region, a cell in region 3 of 5 gets colour 3 of 5. A
        // given number or count replaces its own part alone.
        return plotcore::tablecolor(frame, colouring.number > 0 ? colouring.number : own_number,
                                    colouring.count > 0 ? colouring.count : own_count);
    }

    // Held by reference, so the mesh must outlive the list.
    const compmesh& mesh_;
    lvector compact_;  ///< by mesh node; 0 for one that no face uses
    vector1<face> faces_;
};

/// An edge of a surface: through its mesh nodes if it has some, else along its curve.
dpoint3vector surface_edge(const domain& surface, const compmesh* mesh, int number) {
    dpoint3vector points;
    if (mesh && !mesh->edge_nodes.get(number).empty()) {
        for (const int node : mesh->edge_nodes[number]) points.push(mesh->POS[node]);
        return points;
    }
    const edgerec& edge = surface.edgelist[number];
    points = edge.show_3d_edge(surface.jointlist);
    // The higher number picks the region that lends the height: with 0 on the left and 3 on the
    // right, region 3 is used.
    const int region = std::max(edge.left, edge.right);
    if (surface.regsurf.has(region) && surface.regsurf[region]) {
        for (point3& p : points) p.z = surface.surface_height(region, p.xy());
    }
    return points;
}

/// The edges of surface `s` and the vertical edges of the layer above it.
std::vector<dpoint3vector> lines_of_surface(const domainspec& spec, int s) {
    std::vector<dpoint3vector> lines;
    const domain& surface = spec.surfaces[s];
    // A surface without a mesh gives a null pointer, and its edges then follow their curves.
    const compmesh* mesh = spec.surface_meshes.has(s) ? spec.surface_meshes[s].get() : nullptr;
    for (int edge = 1; edge <= surface.edgelist.size(); ++edge) {
        if (surface.edgelist[edge].live) lines.push_back(surface_edge(surface, mesh, edge));
    }
    for (const int number : spec.vedge_map.get(s)) {
        // A 0 stands for no vertical edge. The sign of the others is dropped, since the line is
        // the same in both directions.
        if (number == 0) continue;
        const edgerec& edge = spec.extruded->edgelist[std::abs(number)];
        const jointvec& joints = spec.extruded->jointlist;
        if (edge.live) lines.push_back({joints[edge.from].point, joints[edge.to].point});
    }
    return lines;
}

}  // namespace

void show_3d_mesh(const pdedat& run, const compmesh& mesh, drawframe& frame, view3d& view,
                  bool paint, const mesh_view_options& options) {
    const facelist faces{mesh, options.base_region, options.layer};
    // Fewer than three nodes cannot form a triangle; the frame is then left unmapped and
    // unchanged.
    if (faces.used_nodes.size() < 3) return;
    map_box(frame, faces.box(), view, run);
    faces.draw_faces(frame, view.viewpoint,
                     {paint, true, options.colour_count, options.colour_number}, options.all_faces);
}

void show_3d_domain(const pdedat& run, drawframe& frame, view3d& view) {
    const domainspec& spec = *run.domain;
    const int surfaces = spec.surfaces.size();
    vector1<std::vector<dpoint3vector>> lines(surfaces);
    const dbox plan = spec.bounds.box.xy();
    dbox3 box = dbox3::empty();
    // All lines are gathered before any is drawn, because the mapping needs the box around every
    // surface.
    for (int s = 1; s <= surfaces; ++s) {
        lines[s] = lines_of_surface(spec, s);
        for (const dpoint3vector& line : lines[s]) {
            for (const point3& p : line) box.extend(p);
        }
    }
    // Without any points the box is still empty, and the plan of the domain stands in to give the
    // mapping a size.
    map_box(frame, box == dbox3::empty() ? dbox3{lift(plan.min), lift(plan.max)} : box, view, run);
    for (int s = 1; s <= surfaces; ++s) {
        plotcore::set_tablecolor(frame, s, surfaces);
        for (const dpoint3vector& line : lines[s]) {
            if (!line.empty()) grafcore::drawpoly3(frame, line);
        }
    }
}

bool grid_plot3(plotrec& request, drawframe& frame) {
    pdedat& run = *request.run;
    const plotbase& base = request.base();
    facelist faces{*run.mesh, base.region, base.layer};
    if (faces.used_nodes.empty()) return false;

    plot_sampler sampler{run};
    for (int k = 1; k <= faces.positions.size(); ++k) {
        point3& position = faces.positions[k];
        // The sampler is moved first, while `position` still holds the place in the mesh; the loop
        // below overwrites it with the three values. A node shared by several cells is evaluated
        // in the one noted by list_face.
        sampler.move_to(faces.cells[k], position);
        for (int axis = 1; axis <= 3; ++axis)
            position[axis] = sampler.value(request.formulas[axis]);
    }
    dbox3 box = faces.box();
    // The box covers the moved nodes and the domain's own bounds together, unless a frame is given
    // below.
    box.merge(run.mesh->domain->bounds.box);
    if (base.framed) {
        // A FRAME of four numbers leaves the height to the data.
        box.set_xy(base.framebox.xy());
        if (base.framebox.max.z < no_distance) box = base.framebox;
    }
    map_box(frame, box, request.view, run);
    // The count and number left out are 0, so the colours follow the domain's own regions or
    // materials.
    faces.draw_faces(frame, request.view.viewpoint, {request.painted, request.paint_regions},
                     false);
    return true;
}

}  // namespace doplot3
