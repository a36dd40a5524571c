/*
 * Draws plane domains into the run's status frame and pauses under a title where the user should
 * look. The review pictures and the crossed-surfaces warning share one drawing routine, which
 * reaches the run through the domain's own problem pointer.
 */
#include "domain/layered/domain_views.h"

#include "baselib/runtime/trace.h"
#include "baselib/text/bstring.h"
#include "domain/layered/domainspec.h"
#include "graphics/dialog.h"
#include "graphics/drawframe.h"
#include "graphics/grafcore.h"
#include "plot/display.h"
#include "plot/status.h"
#include "solve/pdedat.h"

bool domain_views::reviewing(const pdedat& run) { return run.domain_review || run.debug.domain; }

void domain_views::show_plane_domain(const domain& shape, std::optional<point2> mark) {
    pdedat& run = *shape.problem;
    drawframe frame = doplot::status_frame(run);
    grafcore::clear_frame(frame);
    // The frame takes its extent from the domain's bounds before the outline and the mark are
    // drawn in it.
    plot::show_frame(frame, shape.bounds.box.xy(), log_axis::none, true, run.axis_names[0],
                     run.axis_names[1]);
    plot::show_domain(shape, frame, true);
    if (mark) {
        grafcore::textcenter(frame, 0.5, 0.5);
        grafcore::printtext(frame, *mark, "X");
    }
    grafcore::redraw(frame);
    grafcore::explode(frame);
}

void domain_views::show_subdomain(const domain& shape, const char* word, int number,
                                  const std::string& name, bool pause) {
    if (!reviewing(*shape.problem)) return;
    show_plane_domain(shape);
    // Without a pause the picture is still drawn, and the run goes on at once.
    if (!pause) return;
    // "Layer", 2 and "Core" give "Layer 2 'Core' Domain"; an empty name gives "Layer 2 Domain".
    pause_box(name.empty() ? strformat("%s %d Domain", word, number)
                           : strformat("%s %d '%s' Domain", word, number, name.c_str()));
}

void domainspec::show_sheets(point3 p) {
    const trace_scope trace{"domainspec::show_sheets"};
    doplot::status_domain(*problem, "Domain", p);
}

void domainspec::cross_layers(int layer, point3 p) {
    const trace_scope trace{"domainspec::cross_layers"};
    if (crossed_layers.contains(layer)) return;
    // Recorded before drawing, so later crossings in this layer return above. Unlike the review
    // pictures, this warning appears whether or not a review is on.
    crossed_layers.push(layer);
    domain_views::show_plane_domain(layers[layer], p.xy());
    pause_box(strformat("Surfaces %d&%d are crossed at (%g,%g)\n", layer, layer + 1, p.x, p.y));
}
