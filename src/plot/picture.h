// One drawing of a graphic request: its data, its picture with the head lines, and its PRINT
// output.
#pragma once

struct plotrec;
struct plotwindow;

namespace doplot {

/// Draws the request into an empty window; its global operators must be valid and its plot data's
/// extent set. Without `may_print` no file is written. Returns whether there is a picture to
/// export.
bool draw_picture(plotrec& request, plotwindow& window, bool may_print);

}  // namespace doplot
