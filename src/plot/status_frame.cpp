/*
 * Empties the Mesh pane and pairs it with the run's grid plot frame.
 */
#include "graphics/drawframe.h"
#include "graphics/plotpanel.h"
#include "plot/plot_state.h"
#include "plot/status.h"
#include "solve/pdedat.h"

drawframe doplot::status_frame(pdedat& run) {
    return drawframe{current_panel().setplot(mesh_pane, true), &run.plots->frame(plot_class::grid)};
}
