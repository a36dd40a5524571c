// The plot meshes of plane problems.
#include <algorithm>
#include <cmath>

#include "plot/mesh_builders.h"
#include "plot/plot_geometry.h"

namespace plotbase2 {
namespace {

bool reaches_into(const coremesh& mesh, int cell, const dbox& window) {
    dbox box = dbox::empty();
    for (const int node : mesh.NODIX.row(cell)) box.extend(mesh.POS[node].xy());
    return box.overlaps(window);
}

/// Bisects until about resolution x resolution squares of linear cells cover the clip box.
void refine(plotbase& base) {
    plotmesh& mesh = *base.pmesh;
    const point2 size = base.clipbox.size();
    const double resolution = base.points[0];
    const double spacing = std::sqrt(size.x * size.y) * mesh.order() / resolution;
    const auto too_large = [&](int cell) {
        return vertex_area(mesh, cell) > spacing * spacing / 2 &&
               (!base.windowed() || reaches_into(mesh, cell, base.clipbox));
    };
    for (int pass = 1; pass <= most_window_passes; ++pass) {
        const bool under_resolved =
            base.windowed() && mesh.cell_count() < 8 * resolution * resolution;
        if (pass > most_refinement_passes && !under_resolved) break;
        if (!split_cells(base, too_large)) break;
    }
}

}  // namespace

void copy_2d_cells(plotbase& base) {
    // A ZOOM keeps every cell whose box meets the window. That takes in the cells around the
    // nodes inside it and the cells that hold its corners, and also a long cell that crosses the
    // window with no node inside and no corner, which would otherwise leave a gap in the plot.
    copy_cells(base, [&](int cell) {
        return !base.zoomed || reaches_into(*base.mesh, cell, base.clipbox);
    });
    if (!base.resample) return;

    plotmesh& mesh = *base.pmesh;
    if (base.points[0] >= 1) refine(base);
    if (!base.vectors) mesh.make_linear();
    mesh.reset_plot_points();
    if (base.zoomed) mesh.trimbox(base.clipbox);
    mesh.mark_sides(base.problem->settings.featureplot != run_settings::no_featureplot);
    mesh.replicate2();
}

}  // namespace plotbase2
