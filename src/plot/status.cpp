/*
 * Draws the domain or a mesh into the Mesh pane and remembers the arguments in the run's plot
 * state. Both status_domain and status_mesh replace that record and then call status_mesh0, so a
 * first drawing and a later repaint take the same path. The record holds a bare pointer to the
 * mesh, which is why forget_status_mesh has to clear it before the mesh goes.
 */
#include "plot/status.h"

#include "domain/layered/domainspec.h"
#include "graphics/grafcore.h"
#include "graphics/plotpanel.h"
#include "mesh/core/compmesh.h"
#include "plot/axes.h"
#include "plot/display.h"
#include "plot/doplot3.h"
#include "plot/plot_state.h"
#include "solve/pdedat.h"

namespace doplot {
namespace {

constexpr int mark_size = 50;
/// Where the title of a status picture hangs from, in pane units.
constexpr pane_point title_place{0.1F, 1.0F};

void draw_domain(pdedat& run, drawframe& frame, std::optional<point3> mark) {
    const domainspec& shape = *run.domain;
    const bool solid = run.dimension == 3;
    if (solid) {
        doplot3::show_3d_domain(run, frame, run.plots->mesh_view);
    } else {
        plot::show_frame(frame, shape.bounds.box.xy(), log_axis::none, true, run.axis_names[0],
                         run.axis_names[1]);
        plot::show_domain(shape, frame, true);
    }
    if (!mark) return;
    grafcore::settextcolor(frame, palette::black);
    // Centres the "X" on the mark in both directions; the mark itself is projected for a solid and
    // used by its x and y otherwise.
    grafcore::textcenter(frame, 0.5, 0.5);
    grafcore::textfont(frame, font_family::times, mark_size, font_style::plain, 0);
    grafcore::printtext(frame, solid ? grafcore::project(frame, *mark) : mark->xy(), "X");
}

void draw_mesh(pdedat& run, drawframe& frame, const status_picture& picture) {
    const compmesh& mesh = *picture.mesh;
    const bool paint = run.settings.paintgrid;
    if (picture.dimension == 3) {
        return doplot3::show_3d_mesh(run, mesh, frame, run.plots->mesh_view, paint,
                                     picture.options);
    }
    // The pane stays empty for a flat mesh without nodes, but status_mesh0 still writes the title.
    if (mesh.node_count() == 0) return;
    const domain& shape = *mesh.domain;
    plot::show_mesh(mesh, frame, shape.bounds.box.xy(), run.axis_names[0], run.axis_names[1], paint,
                    shape.regionlist.size());
    plot::show_domain(shape, frame, false);
}

/// The title hangs from the top edge of the pane.
void write_title(drawframe& frame, const std::string& title) {
    grafcore::settextcolor(frame, palette::black);
    plotcore::set_font(frame, frame.style->title_size);
    grafcore::textcenter(frame, 0, 1);
    frame.list->moveto(title_place);
    frame.list->text(title);
}

}  // namespace

void status_domain(pdedat& run, const std::string& title, std::optional<point3> mark) {
    run.plots->status = {true, nullptr, 0, title, mark, {}};
    status_mesh0(run);
}

void status_mesh(pdedat& run, const compmesh& mesh, int dimension, const std::string& title,
                 const mesh_view_options& options) {
    // Resolves 0 before the test, so a line mesh is caught either way. Returning here leaves the
    // previous record in place for the next repaint.
    if (dimension == 0) dimension = mesh.dimension;
    if (dimension == 1) return;
    run.plots->status = {false, &mesh, dimension, title, {}, options};
    status_mesh0(run);
}

drawframe status_frame(pdedat& run) {
    drawframe frame{current_panel().setplot(mesh_pane, true), &run.plots->frame(plot_class::grid)};
    if (!frame.window) {
        // Without a Mesh pane a picture goes nowhere, rather than through a missing list.
        static drawlist nowhere;
        // The list is shared by successive calls, so it is emptied each time to keep unseen
        // drawings from piling up.
        nowhere.clear();
        frame.list = &nowhere;
    }
    return frame;
}

void status_mesh0(pdedat& run) {
    const status_picture& picture = run.plots->status;
    // A default record, such as forget_status_mesh leaves, names nothing to draw. Returning before
    // status_frame keeps the pane from being emptied.
    if (!picture.is_domain && !picture.mesh) return;
    drawframe frame = status_frame(run);
    if (!frame.window) return;
    if (picture.is_domain) {
        draw_domain(run, frame, picture.mark);
    } else {
        draw_mesh(run, frame, picture);
    }
    if (!picture.title.empty()) write_title(frame, picture.title);
    grafcore::redraw(frame);
}

void forget_status_mesh(pdedat& run, const coremesh& mesh) {
    // Only the address is compared, and the whole record is dropped, title and options included.
    if (run.plots && run.plots->status.mesh == &mesh) run.plots->status = {};
}

}  // namespace doplot
