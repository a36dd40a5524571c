// The renderer of GRID(x, y): the cells of the mesh, at coordinates that the script may displace.
#include <cmath>

#include "domain/plane/domain.h"
#include "graphics/grafcore.h"
#include "plot/axes.h"
#include "plot/display.h"
#include "plot/mesh_builders.h"
#include "plot/renderers.h"

namespace plot {
namespace {

/// The closed outline of a cell, from the points of all nodes.
void outline_of(dpointvector& outline, const plotmesh& mesh, int cell, const dpointvector& points) {
    // The caller passes the same vector for each cell, so the previous outline has to go first.
    outline.clear();
    for (const int position : numbering::triangle_outline(mesh.order())) {
        outline.push(points[mesh.NODIX(cell, position)]);
    }
    // Repeating the first point closes the polygon, and outline_cells also relies on it as the
    // fourth entry of a triangle.
    outline.push(outline.front());
}

// `codes` and `count` are chosen by the same test because the colour depends on both: a region
// number needs the number of regions, a material number that of materials.
void fill_cells(const plotrec& request, drawframe& frame, const dpointvector& points) {
    const plotbase& base = request.base();
    const plotmesh& mesh = *base.pmesh;
    const nvector& codes = request.paint_regions ? mesh.CELLREG : mesh.CELLMAT;
    const int count =
        request.paint_regions ? mesh.domain.regionlist.size() : mesh.domain.nmaterials;
    dpointvector outline;
    for (int cell = 1; cell <= mesh.cell_count(); ++cell) {
        outline_of(outline, mesh, cell, points);
        grafcore::setcolor(frame, plotcore::tablecolor(frame, codes[cell], count));
        grafcore::fillpoly(frame, outline);
        tick_at(base, cell);
    }
}

/// Linear pieces of one computational cell show as that one cell.
void outline_cells(const plotbase& base, drawframe& frame, const dpointvector& points) {
    const plotmesh& mesh = *base.pmesh;
    grafcore::setcolor(frame, palette::black);
    dpointvector outline;
    for (int cell = 1; cell <= mesh.cell_count(); ++cell) {
        outline_of(outline, mesh, cell, points);
        tick_at(base, cell);
        // Cells of higher order are drawn whole, without looking at parents.
        if (mesh.order() > 1) {
            grafcore::drawpoly(frame, outline);
            continue;
        }
        for (int side = 1; side <= 3; ++side) {
            const int other = std::abs(mesh.NABOR(cell, side));
            // Pieces with the same parent hide the side between them: if cells 5 and 6 both have
            // parent 2, their common side is skipped.
            if (mesh.parents[other] == mesh.parents[cell]) continue;
            // Side 1 joins outline points 2 and 3, side 2 joins 3 and the closing point 4, and
            // side 3 joins 1 and 2.
            grafcore::drawline(frame, outline[side % 3 + 1], outline[side % 3 + 2]);
        }
    }
}

}  // namespace

// Works in script coordinates until the frame is shown, then converts the points in place for
// drawing. `ys` needs an entry for each entry of `xs`.
void grid_plot(plotrec& request, drawframe& frame, const dvector& xs, const dvector& ys) {
    const plotbase& base = request.base();
    dpointvector points(xs.size());
    dbox box = dbox::empty();
    for (int node = 1; node <= points.size(); ++node) {
        points[node] = {xs[node], ys[node]};
        // A single infinite or undefined coordinate would spoil the box, so such a point does not
        // count towards it, though it stays in the list.
        if (is_finite(points[node])) box.extend(points[node]);
    }
    // The old box stays when the plot is windowed or no point was finite. The new one must be set
    // before the frame and the clipping read it.
    if (!base.windowed() && box != dbox::empty()) request.plot_box = box;

    grafcore::select_layer(frame, side_layer);
    // With no levels the table consists of the captions and the line below them.
    plotcore::level_table(frame, {.titles = request.captions, .levels = {}});

    show_frame(frame, request.plot_box, request.log_axes, !base.zoomed, base.xlabel, base.ylabel);
    grafcore::setclip(frame, plotcore::plot_coordinates(frame, request.plot_box));
    for (point2& p : points) p = plotcore::plot_coordinates(frame, p);
    // The fill goes first, or it would cover the outlines.
    if (request.painted) fill_cells(request, frame, points);
    outline_cells(base, frame, points);
    grafcore::fullclip(frame);
}

}  // namespace plot
