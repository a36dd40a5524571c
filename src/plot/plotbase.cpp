/*
 * Keeps the record from which a plot mesh is made: its selectors, cut plane, extent and axis
 * labels. Validation computes the extent and clip box, has the builder for the dimension and
 * selectors make the mesh, then adjusts and measures it; a valid mesh is reused until invalidate()
 * drops it. Selected computational cells are copied with fresh numbers and keep their parents'
 * numbers. Requests with equal selectors share one record, and a changed zoom box forces a
 * rebuild.
 */
#include "plot/plotbase.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "baselib/runtime/errors.h"
#include "baselib/runtime/trace.h"
#include "domain/plane/domain.h"
#include "plot/axes.h"
#include "plot/display.h"
#include "plot/mesh_builders.h"
#include "plot/plot_geometry.h"
#include "plot/sampler.h"

namespace {

/// The clip box is this much larger than the extent, so that nodes on the rim count as inside.
constexpr double clip_growth = 1.002;
/// Components of a cut axis this near to 0 are left out of its label, and this near to 1 unwritten.
constexpr double label_tolerance = 1e-5;
constexpr double arrow_tolerance = 0.001;

// Two absent trees match without a comparison.
bool same_tree(const tree_ptr& a, const tree_ptr& b) { return (!a && !b) || trees::compare(a, b); }

// A frame box counts only when both records are framed. Any new selector that affects the mesh
// must be compared here too, or two different requests would share one mesh.
bool same_plot_mesh(const plotbase& a, const plotbase& b) {
    const auto selectors = [](const plotbase& r) {
        return std::tie(r.points, r.boundary, r.region, r.surface, r.layer, r.resample, r.zoomed,
                        r.zoomonly, r.framed, r.vectors, r.fromto, r.cutplane, r.byregion,
                        r.axistag, r.xlabel);
    };
    return selectors(a) == selectors(b) && std::ranges::equal(a.zoomtree, b.zoomtree, same_tree) &&
           (!a.framed || a.framebox == b.framebox) && same_tree(a.fromtree, b.fromtree) &&
           same_tree(a.totree, b.totree) && a.cutnormal.normal == b.cutnormal.normal &&
           a.cutnormal.offset == b.cutnormal.offset;
}

/// The axis as a sum of coordinates, such as "0.6*x+-0.8*z".
std::string axis_label(point3 axis, const pdedat& run) {
    std::string label;
    for (int k = 1; k <= 3; ++k) {
        if (std::abs(axis[k]) <= label_tolerance) continue;
        if (!label.empty()) label += '+';
        // Only a component of +1 loses its factor; -1 keeps it.
        if (std::abs(axis[k] - 1) > label_tolerance) {
            label += plotcore::short_number(axis[k], 8) + '*';
        }
        label += run.axis_names[k - 1];
    }
    return label;
}

/// The box, in the coordinates of the cut plane, around the projection of a solid box.
dbox project_box(const plotbase& base, const dbox3& box) {
    // Projection is linear, so the extremes of the box lie at its eight corners and no other point
    // need be tried.
    dbox projection = dbox::empty();
    for (const double x : {box.min.x, box.max.x}) {
        for (const double y : {box.min.y, box.max.y}) {
            for (const double z : {box.min.z, box.max.z}) {
                projection.extend(plotbase3::project(base, {x, y, z}));
            }
        }
    }
    return projection;
}

/// Copies the nodes of the masked cells in ascending order; returns the new number of each.
lvector copy_nodes(const plotbase& base, const bitvector& cellmask, plotmesh& copy) {
    // The mask gathers the nodes first because neighbouring cells share them; each is then copied
    // once. Nodes outside the masked cells get no entry in the map.
    const compmesh& source = *base.mesh;
    bitvector nodemask;
    nodemask.resize(source.node_count());
    for (int cell = cellmask.next(0); cell != 0; cell = cellmask.next(cell)) {
        for (const int node : source.NODIX.row(cell)) nodemask.set_bit(node);
    }
    lvector node_map(source.node_count());
    for (int node = nodemask.next(0); node != 0; node = nodemask.next(node)) {
        node_map[node] = copy.new_node(source.POS[node], source.KINDEX[node]);
        copy.NODEKIND[node_map[node]] = source.NODEKIND[node];
        tick_at(base, node);
    }
    return node_map;
}

}  // namespace

plotbase::plotbase(pdedat& run) : problem{&run} {}

plotbase::~plotbase() = default;

void plotbase::setup(int own_index, int resolution, bool resampled, const textloc& position) {
    index = own_index;
    // The zeros are read later as "not given": vector_plot_mesh then takes as many rows as
    // columns.
    points = {resolution, 0, 0};
    resample = resampled;
    plotloc = position;
}

// The normal must not be zero, since it is divided by its length. For normal (0, 2, 0) and d = 6
// the cut axis is 2 and the scale -1/2, which gives normal (0, -1, 0) and offset -3: the same
// plane y = 3, seen from the other side. The axes in the plane become (1, 0, 0) and (0, 0, 1).
void plotbase::set_cut_plane(point3 normal, double d) {
    const point3 size{std::abs(normal.x), std::abs(normal.y), std::abs(normal.z)};
    cutaxis = size.x >= size.y && size.x >= size.z ? 1 : size.y > size.z ? 2 : 3;
    // A plane y = c is seen from -y, so that x runs to the right and z upward.
    const double scale = (cutaxis == 2 ? -1 : 1) / norm(normal);
    cutnormal = {normal * scale, d * scale};

    const point3 n = cutnormal.normal;
    // Picks y when the normal is mainly along x, and x otherwise. The choice is not parallel to
    // the normal, so removing its normal part below leaves a vector that can be scaled to length
    // 1.
    const point3 across = unit_axes[cutaxis == 1 ? 1 : 0];
    cutaxes[0] = unit(across - n * dot(across, n));
    cutaxes[1] = cross(n, cutaxes[0]);
    cutplane = true;
    wholedomain = false;
}

void plotbase::invalidate() {
    pmesh.reset();
    valid = false;
}

// A selector of 0 admits everything. The mesh must be set, as the region's base and layer are
// looked up in its domain.
bool plotbase::selects_region(int domain_region) const {
    if (region == 0 && layer == 0) return true;
    const regionrec& record = mesh->domain->regionlist[domain_region];
    return (region == 0 || record.base == region) && (layer == 0 || record.layer == layer);
}

void plotbase::copy_pmesh() {
    bitvector cellmask;
    for (int cell = mesh->cell_count(); cell >= 1; --cell) {
        if (mesh->cell_active(cell)) cellmask.set_bit(cell);
    }
    copy_pmesh(cellmask);
}

// Works in three steps: nodes, cells, neighbours. The old mesh goes first, and the record stays
// invalid until validation has finished with the new one.
void plotbase::copy_pmesh(const bitvector& cellmask) {
    invalidate();
    const compmesh& source = *mesh;
    pmesh = std::make_unique<plotmesh>(source.basis, *source.domain);
    plotmesh& copy = *pmesh;
    const lvector node_map = copy_nodes(*this, cellmask, copy);

    lvector cell_map(source.cell_count());
    for (int parent = cellmask.next(0); parent != 0; parent = cellmask.next(parent)) {
        const int cell = cell_map[parent] = copy.new_cell(source.CELLREG[parent]);
        copy.parents[cell] = parent;
        copy.CELLMAT[cell] = source.CELLMAT[parent];
        copy.XBASIS[cell] = source.XBASIS[parent];
        std::ranges::copy(source.BDID.row(parent), copy.BDID.row(cell).begin());
        for (int k = 1; k <= source.nodes_per_cell; ++k) {
            copy.NODIX(cell, k) = node_map[source.NODIX(parent, k)];
            copy.new_nodecell(copy.NODIX(cell, k), cell);
        }
        tick_at(*this, cell);
    }
    // Needs a pass of its own, because a neighbour may come later in the mask and has no new
    // number while the cells are being copied. Negative neighbour entries are looked up as 0.
    for (int cell = 1; cell <= copy.cell_count(); ++cell) {
        for (int side = 1; side <= copy.sides(); ++side) {
            copy.NABOR(cell, side) = cell_map[std::max(source.NABOR(copy.parents[cell], side), 0)];
        }
    }
}

// The first case that applies wins: frame, whole domain, cut plane without a window. In any other
// case the extent stays as it was, which keeps the box set by zoom_box.
void plotbase::set_extent() {
    const dbox3& whole = mesh->domain->bounds.box;
    if (framed) {
        extent = framebox;
    } else if (wholedomain) {
        extent = whole;
    } else if (cutplane && !windowed()) {
        extent.set_xy(project_box(*this, whole));
    }
    clipbox = plot::expand_box(extent.xy(), clip_growth);
}

// A cut plane takes precedence over a surface selector; a solid problem needs one of the two.
void plotbase::build_area_mesh() {
    if (mesh->dimension == 1) parse_error(plotloc, "This Plot Form is not supported in 1D");
    if (mesh->dimension == 2) return plotbase2::copy_2d_cells(*this);
    if (cutplane) return plotbase3::cut_3d_cells(*this);
    if (surface < 1) exec_err("no plot surface selector");
    plotbase3::copy_3d_surface(*this);
}

// A valid line mesh does not satisfy an area plot and is rebuilt. The order matters: the builders
// need the mesh and the clip box, and the arrow grid needs meshbox. The valid flag is set last, so
// a halt or an empty mesh on the way does not mark the record as ready.
bool plotbase::validate_plot_mesh(compmesh& source) {
    if (valid && pmesh->dimension == 2) return true;
    const trace_scope trace{"plotbase::validate_plot_mesh"};
    mesh = &source;
    set_extent();
    build_area_mesh();
    move_off_axis();
    fix_labels();
    if (pmesh->cell_count() == 0) return false;

    meshbox = dbox::empty();
    for (const point3& position : pmesh->POS) meshbox.extend(position.xy());
    if (vectors) vector_plot_mesh();
    return valid = true;
}

// Lifts the radius of nodes on the axis to a small positive value, so that formulas which divide
// by it can be evaluated there. Just plot_points changes; POS keeps the place in the drawing.
void plotbase::move_off_axis() {
    const int axis = radial_axis(*problem);
    if (axis == 0) return;
    const double clearance = mesh->domain->bounds.fuzz;
    for (point3& p : pmesh->plot_points) p[axis] = std::max(p[axis], clearance);
}

void plotbase::fix_labels() {
    // Plots along a path or boundary keep the labels they already have.
    if (fromto || boundary != 0) return;
    const bool oblique = cutplane && problem->dimension != 2;
    xlabel = oblique ? axis_label(cutaxes[0], *problem) : problem->axis_names[0];
    ylabel = oblique ? axis_label(cutaxes[1], *problem) : problem->axis_names[1];
}

/// Lays a regular grid, centred on the mesh, and keeps the points that lie in a cell.
void plotbase::vector_plot_mesh() {
    // The counts are of points, so 21 points give 20 intervals; a count below 2 is raised to give
    // at least one.
    const int columns = std::max(points[0], 2) - 1;
    const int rows = points[1] == 0 ? columns : std::max(points[1], 2) - 1;
    const point2 size = meshbox.size();
    arrowstep = {size.x / columns, size.y / rows};
    // One common step keeps the grid square. For a mesh of 10 by 4 with 20 columns and rows the
    // steps 0.5 and 0.2 both become 0.5; rows 0 to 8 then span the height, and the points above
    // fall in no cell and are dropped.
    if (!zoomed) arrowstep.x = arrowstep.y = std::max(arrowstep.x, arrowstep.y);
    arrow_points.clear();
    arrow_cells.clear();
    // Written as a negation so that a step that is not a number also stops here, with both arrow
    // lists empty.
    if (!(arrowstep.x > 0 && arrowstep.y > 0)) return;

    const auto half_span = [](double length, double step) {
        // Whole steps, halved, centre the grid. At least two are taken: for length 0.3 and step
        // 0.5 the grid starts 0.5 before the centre, so its second point falls on the centre and a
        // narrow mesh is not missed.
        return step * std::max(std::trunc(length / step), 2.0) / 2;
    };
    const point2 origin =
        meshbox.centre() - point2{half_span(size.x, arrowstep.x), half_span(size.y, arrowstep.y)};
    elements cell{pmesh->basis};
    locator at{cell};
    // No picture is drawn again while a plot is made, so no redraw reads the half-built tree.
    pmesh->finder.build_finder([this] { problem->cpu_tick(); });
    for (int i = 0; i < columns; ++i) {
        for (int j = 0; j < rows; ++j) {
            const point3 p = lift(origin + point2{i * arrowstep.x, j * arrowstep.y});
            at.point = p;
            const int found = pmesh->finder.find_cell(at, arrow_tolerance);
            if (found <= 0) continue;
            arrow_points.push(p);
            arrow_cells.push(found);
        }
        problem->cpu_tick();
    }
}

double plotbase::plot_spot(int node) const {
    switch (axistag) {
    case axis_tag::distance:
    case axis_tag::grid_coordinate: return pmesh->POS[node].x;
    case axis_tag::x:
    case axis_tag::y:
    // The tags x, y and z serve as coordinate numbers, so their enumerator values must stay in
    // step with the point's index.
    case axis_tag::z: return pmesh->plot_points[node][static_cast<int>(axistag)];
    }
    exec_err("Illegal Axis Tag");
}

int plotbasevector::push(pdedat& run) {
    append(run);
    return size();
}

// To be called once the newest record has all its selectors. Only the last record can be removed,
// so the numbers held by other requests stay good.
int plotbasevector::assign_plot_mesh() {
    const int newest = size();
    for (int earlier = 1; earlier < newest; ++earlier) {
        if (same_plot_mesh((*this)[earlier], (*this)[newest])) {
            remove_at(newest);
            return earlier;
        }
    }
    return newest;
}

// The distance from the plane is lost; unproject puts a point back on the plane itself.
point2 plotbase3::project(const plotbase& base, point3 p) {
    return {dot(base.cutaxes[0], p), dot(base.cutaxes[1], p)};
}

point3 plotbase3::unproject(const plotbase& base, point2 p) {
    // The sum of the two axes lies in the parallel plane through the origin; foot carries it over
    // to the cut plane.
    return base.cutnormal.foot(base.cutaxes[0] * p.x + base.cutaxes[1] * p.y);
}

void plot::zoom_box(plotbase& base) {
    pdedat& run = *base.problem;
    const dbox3& whole = run.mesh->domain->bounds.box;
    plot_sampler sampler{run};
    dbox3 box = whole;
    for (int axis = 1; axis <= run.dimension; ++axis) {
        if (!base.zoomtree[axis - 1]) continue;
        const double corner = sampler.constant(base.zoomtree[axis - 1]);
        // The first three trees are corners and the next three sizes, so axis 1 uses entries 0 and
        // 3. A size may be negative: corner 5 with size -2 gives 3 to 5. An axis without a corner
        // keeps the domain's full range.
        const double opposite = corner + sampler.constant(base.zoomtree[axis + 2]);
        box.min[axis] = std::min(corner, opposite);
        box.max[axis] = std::max(corner, opposite);
        const bool touches = box.min[axis] <= whole.max[axis] && box.max[axis] >= whole.min[axis];
        if (!touches && run.dimension < 3) {
            parse_error(base.zoomloc, axis == 1 ? "Empty ZOOM Box(X)" : "Empty ZOOM Box(Y)");
        }
    }
    // A framed record takes its extent from the frame, and an unchanged box keeps the present
    // mesh. Otherwise the mesh was cut to the old box and must be built again.
    if (base.framed || box == base.extent) return;
    base.extent = box;
    base.invalidate();
}
