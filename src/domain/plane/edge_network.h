// Turns the edges of a script's paths into a network in which edges meet only at joints and no
// piece of boundary is there twice.
#pragma once

class domain;

namespace edge_network {

/// Splits every edge at the joints that lie on it and where other edges cross or touch it.
/// Loops and periodic maps take in the pieces. Splines are neither tested for crossings nor split.
void split_edges(domain& shape);

/// Removes every edge that repeats an earlier one, which inherits its conditions and spacings.
/// Later edges are renumbered.
void merge_edges(domain& shape);

/// Raises a script error where a live spline crosses another live edge.
void refuse_crossed_splines(const domain& shape);

}  // namespace edge_network
