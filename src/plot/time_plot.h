// The picture of a HISTORY: its series against time, stage or a VERSUS expression.
#pragma once

struct drawframe;
struct plotrec;

namespace doplot {

/// Draws nothing until there are two samples. With `print` the series also go to the print file.
void time_plot(plotrec& request, drawframe& frame, bool print);

}  // namespace doplot
