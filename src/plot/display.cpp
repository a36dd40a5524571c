/*
 * Draws triangle meshes and plane domain outlines into a frame, with region colours taken from a
 * table. Mapping and drawing are separate steps: show_frame selects the layer, sets the mapping
 * and adds axes, and the drawing functions then pass plain mesh or domain coordinates. show_mesh
 * and show_region do both steps, while draw_mesh, show_segment and show_domain rely on a frame
 * that their caller has already mapped. Cells, sides, edges and regions are numbered from 1.
 */
#include "plot/display.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "baselib/runtime/errors.h"
#include "domain/plane/domain.h"
#include "graphics/dialog.h"
#include "graphics/grafcore.h"
#include "graphics/shading.h"
#include "mesh/core/coremesh.h"
#include "plot/axes.h"

namespace plot {
namespace {

constexpr int spline_chords = 10;
/// The longest chord of an arc, as a fraction of its smaller diameter.
constexpr double arc_chord = 0.03;

// Count is 3, 6 or 9, so Count / 3 gives the order 1, 2 or 3 of the outline. The position list is
// read from 1, the array from 0.
template <std::size_t Count>
std::array<point2, Count> outline_of(const coremesh& mesh, int cell) {
    const position_list& outline = numbering::triangle_outline(Count / 3);
    std::array<point2, Count> points;
    for (std::size_t k = 0; k < Count; ++k) points[k] = mesh.cell_point(cell, outline[k + 1]).xy();
    return points;
}

/// A cell whose side nodes have not been laid yet is drawn straight.
basis_id drawn_basis(const coremesh& mesh, int cell) {
    // The last slot of the cell's node list stands for all its side nodes: while it is 0, only the
    // three corners are used.
    return mesh.NODIX(cell, mesh.nodes_per_cell) != 0 ? mesh.basis : basis_id::tri3;
}

void paint_cell(const coremesh& mesh, drawframe& frame, int cell, int colour) {
    if (mesh.CELLREG[cell] == 0) exec_err("ZERO REGION");
    const basis_id basis = drawn_basis(mesh, cell);
    if (basis == basis_id::tri3) {
        const auto [a, b, c] = outline_of<3>(mesh, cell);
        core3d::patch(frame, a, b, c, colour, palette::black);
    } else if (basis == basis_id::tri6) {
        core3d::patch6(frame, outline_of<6>(mesh, cell), colour, palette::black);
    } else {
        // Any basis other than tri3 and tri6 is taken to have a nine-point outline.
        core3d::patch9(frame, outline_of<9>(mesh, cell), colour, palette::black);
    }
}

/// A side between two cells is drawn by the one with the higher number.
void outline_cell(const coremesh& mesh, drawframe& frame, int cell, int colour) {
    grafcore::setcolor(frame, colour);
    for (int side = 1; side <= 3; ++side) {
        // Each side shared by two cells is drawn once: between cells 4 and 7, cell 4 skips it and
        // cell 7 draws it in its own colour. A neighbour number of 0 or below passes the test for
        // every cell, so such a side is drawn too.
        if (mesh.NABOR(cell, side) >= cell) continue;
        const position_list& chain = numbering::edge_chain(drawn_basis(mesh, cell), side);
        grafcore::moveto(frame, mesh.cell_point(cell, chain[1]).xy());
        for (int k = 2; k <= chain.size(); ++k) {
            grafcore::lineto(frame, mesh.cell_point(cell, chain[k]).xy());
        }
    }
}

}  // namespace

dbox expand_box(const dbox& box, double factor) {
    // Half of the growth goes to each end: a width of 10 with factor 1.2 grows by 1 on both sides
    // to 12. A factor below 1 shrinks the box.
    const point2 growth = box.size() * ((factor - 1) / 2);
    return {box.min - growth, box.max + growth};
}

void show_frame(drawframe& frame, const dbox& box, int log_axes, bool equal_scale,
                const std::string& x_title, const std::string& y_title) {
    grafcore::select_layer(frame, plot_layer);
    plotcore::border_map(frame, box, log_axes, equal_scale);
    plotcore::draw_axes(frame, x_title, y_title);
}

void draw_mesh(const coremesh& mesh, drawframe& frame, bool paint, int colour_count) {
    for (int cell = 1; cell <= mesh.cell_count(); ++cell) {
        if (!mesh.cell_active(cell)) continue;
        // Region number and colour_count together pick the colour, so pictures made with different
        // counts can show one region in different colours.
        const int colour = plotcore::tablecolor(frame, mesh.CELLREG[cell], colour_count);
        (paint ? paint_cell : outline_cell)(mesh, frame, cell, colour);
        dialog::pump_at(cell);
    }
}

void show_mesh(const coremesh& mesh, drawframe& frame, const dbox& box, const std::string& x_title,
               const std::string& y_title, bool paint, int colour_count) {
    // Returning before show_frame leaves the frame with its old mapping and without axes.
    if (mesh.node_count() == 0) return;
    show_frame(frame, box, log_axis::none, true, x_title, y_title);
    draw_mesh(mesh, frame, paint, colour_count);
}

void show_segment(const domain& shape, drawframe& frame, int edge_number, int colour) {
    const edgerec& edge = shape.edgelist[edge_number];
    if (!edge.live) return;
    // A feature edge is gray whatever colour the caller asks for.
    grafcore::setcolor(frame, edge.feature ? palette::gray75 : colour);
    const point2 start = shape.jointlist[edge.from].point.xy();
    if (edge.type == curve_type::line) {
        grafcore::drawline(frame, start, shape.jointlist[edge.to].point.xy());
    } else if (edge.is_arc()) {
        const arc_spec& arc = edge.arc;
        // The smaller radius sets the chord limit: radii of 2 and 5 give 0.03 * 2 * 2 = 0.12.
        grafcore::tracearc(frame, start, arc.r1, arc.r2, arc.start, arc.sweep,
                           arc_chord * 2 * std::min(arc.r1, arc.r2));
    } else if (edge.type == curve_type::cubic) {
        grafcore::moveto(frame, start);
        // The start is already set by moveto, so k begins at 1; k = 10 asks for the curve at its
        // full length.
        for (int k = 1; k <= spline_chords; ++k) {
            grafcore::lineto(frame, edge.cubic.cinterp(k * edge.cubic.length() / spline_chords));
        }
    }
}

void show_domain(const domain& shape, drawframe& frame, bool by_region) {
    const int regions = shape.regionlist.size();
    for (int region = 1; region <= regions; ++region) {
        const int colour =
            by_region ? plotcore::tablecolor(frame, region, regions) : palette::black;
        // Loop and edge numbers may be negative, hence the absolute values before each lookup. An
        // edge in the loops of two regions is drawn twice, and the later region's colour stays on
        // top.
        for (const int loop : shape.regionlist[region].loops) {
            for (const int edge : shape.looplist[std::abs(loop)].edges) {
                show_segment(shape, frame, std::abs(edge), colour);
            }
        }
    }
}

void show_region(const domain& shape, drawframe& frame, int region) {
    const int colour = plotcore::tablecolor(frame, region, shape.regionlist.size());
    show_frame(frame, shape.regionlist[region].box.xy(), log_axis::none, true, "", "");
    // Edges are found by the regions on their two sides, not through the loops, so one with this
    // region on both sides is still drawn once.
    for (int edge = 1; edge <= shape.edgelist.size(); ++edge) {
        const edgerec& candidate = shape.edgelist[edge];
        if (candidate.left == region || candidate.right == region) {
            show_segment(shape, frame, edge, colour);
        }
    }
}

}  // namespace plot
