/*
 * Prepares a plot request from the run's settings and sizes its per-mode and history storage.
 * `setup` has to come first, as `base` goes through the run pointer it stores.
 */
#include "plot/plotrec.h"

#include <algorithm>

#include "plot/plot_state.h"
#include "solve/pdedat.h"

void plotrec::setup(int request_number, int mode_slots, plot_kind request_kind, bool paint,
                    pdedat& root) {
    run = &root;
    number = request_number;
    kind = request_kind;
    painted = paint;
    // A run without modes still gets one slot.
    panes.assign(std::max(mode_slots, 1), 0);
    frames = panes;

    const run_settings& settings = root.settings;
    no_tips = settings.notips;
    merge = settings.printmerge;
    no_minmax = settings.nominmax;
    no_tags = settings.notags;
    log_limit = settings.loglimit;
    contour_count = settings.contours;
    colours = static_cast<colour_mode>(settings.colors);
}

plotbase& plotrec::base() const { return run->plots->plot_bases[base_number]; }

int plotrec::series_per_expression() const { return std::max(history_points.size(), 1); }

void plotrec::size_histories() {
    history_values.resize(expressions.size());
    // Resizing keeps the samples present; two expressions at three points give two lists of three
    // series.
    for (dvector2& series : history_values) series.resize(series_per_expression());
}
