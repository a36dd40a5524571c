// The actions that read the PLOTS, MONITORS and HISTORIES sections into plot requests.
#pragma once

#include "reader/parse_item.h"

namespace rdplot {

// Sections and plot times (rdplot.cpp).
reduce_action startplots, startmons, starthists, fortime, nextime, bytime, packplot, packhist;

// Plot forms, exports and histories (rdplot.cpp).
reduce_action startctour, startsurf, startgrid1, startgrid, startvec1, startvec2, startflow2,
    startelev, startsummary, labeledsummary, startexport, startexport0, histarg1, nextvalue, histat,
    histvs, histwindow;

// How a request is drawn and written (rdplot_modifiers.cpp).
reduce_action plotmods, pplotmods, pplotmods2, plotvals, plotas, printformat, plotprint, pronly,
    printstar, printnum, printfile, plotrange, plotfrange, nextlevel, pointspec, plotreport0,
    plotreport, stringreport;

// Where it is drawn and from where it is seen (rdplot_places.cpp).
reduce_action ploton, plotonregionum, plotonregioname, plotonsurfnum, plotonsurfname,
    plotonlayernum, plotonlayername, plotoneqn, fromto1d, zoomonly, plotzoom, plotframe, plotview,
    plotviewangle;

// The default view, in SELECT (rdplot_places.cpp).
reduce_action plotview0, plotviewangle0;

}  // namespace rdplot
