// The builders of plot meshes. Each makes the record's `pmesh` from its computational `mesh`.
#pragma once

#include "baselib/containers/bitvector.h"
#include "mesh/core/compmesh.h"
#include "mesh/refine/corerefine.h"
#include "plot/plotbase.h"
#include "plot/plotmesh.h"
#include "solve/pdedat.h"

/// Cells are bisected towards the plot's resolution in at most so many passes.
inline constexpr int most_refinement_passes = 10;
/// A window far smaller than a cell takes more.
inline constexpr int most_window_passes = 60;

/// Keeps the window live in a loop over cells or nodes. A halt throws from here.
inline void tick_at(const plotbase& base, int item) {
    constexpr int items_per_tick = 256;
    if (item % items_per_tick == 0) base.problem->cpu_tick();
}

/// Bisects the cells of the plot mesh for which `too_large(cell)` holds; false when none was.
template <class Predicate>
bool split_cells(plotbase& base, Predicate too_large) {
    plotmesh& mesh = *base.pmesh;
    bool any = false;
    for (int cell = 1, last = mesh.cell_count(); cell <= last; ++cell) {
        if (mesh.cell_active(cell) && too_large(cell)) any |= corerefine::subdivide(mesh, cell) > 0;
        tick_at(base, cell);
    }
    return any;
}

/// The active computational cells for which `wanted(cell)` holds, among those that the REGION and
/// LAYER selectors admit.
template <class Predicate>
bitvector select_cells(const plotbase& base, Predicate wanted) {
    const compmesh& mesh = *base.mesh;
    bitvector cellmask;
    cellmask.resize(mesh.cell_count());
    for (int cell = 1; cell <= mesh.cell_count(); ++cell) {
        if (mesh.cell_active(cell) && base.selects_region(mesh.CELLREG[cell]) && wanted(cell)) {
            cellmask.set_bit(cell);
        }
        tick_at(base, cell);
    }
    return cellmask;
}

/// Makes the plot mesh a copy of the selected cells, with all of their nodes.
template <class Predicate>
void copy_cells(plotbase& base, Predicate wanted) {
    base.copy_pmesh(select_cells(base, wanted));
}

namespace plotbase1 {

/// The line mesh along a straight path.
void skewer_cells(plotbase& base, point3 from, point3 to);

/// The line mesh along the selected boundary of a plane or solid mesh.
void trace_loop(plotbase& base);

}  // namespace plotbase1

namespace plotbase2 {

/// The triangles of a plane problem.
void copy_2d_cells(plotbase& base);

}  // namespace plotbase2

namespace plotbase3 {

/// The section of a solid mesh by the cut plane, drawn in the plane's coordinates.
void cut_3d_cells(plotbase& base);

/// The faces of a solid mesh on an extrusion surface, seen along z.
void copy_3d_surface(plotbase& base);

}  // namespace plotbase3
