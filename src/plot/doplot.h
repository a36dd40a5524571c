// The plot driver: turns the run's requests into pictures, stored frames and export files.
//
// A call that records its pictures writes one whole group of the stored-plot file: the group
// record, one frame per picture and the end mark.
#pragma once

#include "baselib/containers/vector1.h"

struct pdedat;

namespace doplot {

/// Draws or exports one request for one mode (0 in a run without modes).
/// `write` records the picture in the stored-plot file. `show` counts the showing and makes the
/// graphic exports.
void do_plot(pdedat& run, int request, int mode, bool write, bool show);

/// Draws a request again after its view was turned. Makes `mode` current; nothing is counted,
/// recorded, printed or exported.
void redraw_plot(pdedat& run, int request, int mode);

/// Draws a list of PLOTS requests as one group.
void show_plots(pdedat& run, const nvector& requests);

/// Draws a list of monitors or histories, unless fewer than `interval` milliseconds of processor
/// time have passed since the last such drawing. Returns the milliseconds the drawing took.
int show_monitors(pdedat& run, const nvector& requests, int interval);

/// Runs a list of export requests; in a run with modes, for every mode.
void do_exports(pdedat& run, const nvector& requests);

/// The final plots of a run with modes: the eigenvalue list and every request for every mode.
void show_eig_plots(pdedat& run);

/// The monitors of one mode during the eigenvalue iteration.
void show_eig_monitors(pdedat& run, int mode);

}  // namespace doplot
