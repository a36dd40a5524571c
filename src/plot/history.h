// The series of the HISTORY requests: sampling, thinning and carrying them across stages.
//
// Every series always has one entry per history time of the run.
#pragma once

#include "baselib/containers/vector1.h"

struct pdedat;
class plotrecvector;

namespace doplot {

/// Appends one sample to every HISTORY request. `time` is the stage number in a steady run.
void history_point(pdedat& run, const dvector2& solution, double time);

/// Thins the samples to about two thirds of HISTORY_LIMIT, keeping the extremes of every series.
void compress_history(pdedat& run);

/// The integral of y over x by Simpson's rule on unequal steps. Trapezoids take a last odd
/// interval and any triple with a repeated abscissa.
double simpsint(const dvector& x, const dvector& y);

}  // namespace doplot

namespace plot {

/// Keeps the series and write counts in storage that outlives the run root.
void save_histories(const plotrecvector& requests, const dvector& abscissa);

/// Hands what was saved to the requests of the rebuilt run, matching them by position.
void restore_histories(plotrecvector& requests, dvector& abscissa);

}  // namespace plot
