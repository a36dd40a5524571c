// The texts of the plots: head lines, summaries, the eigenvalue list and messages.
#pragma once

#include <string>
#include <string_view>

struct drawframe;
struct pdedat;
struct plotrec;

namespace doplot {

/// One line on where the run stands: its grid or time step, its size and its error.
std::string status_string(const pdedat& run);

/// Writes the title, the date and the status line around a plot and, under it, the mode, the stage,
/// the request's integrals and, if wanted, its reports.
void plot_labels(const plotrec& request, drawframe& frame, bool with_reports);

/// Lists the reports of a SUMMARY; with `print`, also in its print file.
void summary_plot(plotrec& request, drawframe& frame, bool print);

/// Draws the list of eigenvalues, or of the SUMMARY's reports for each mode, into its pane.
void eig_list(pdedat& run, bool print);

/// A message in red in place of a picture.
void message_plot(drawframe& frame, std::string_view message);

}  // namespace doplot
