// Turns the edges of a script's paths into a network in which edges meet only at joints and no
// piece of boundary is there twice.
#pragma once

class domain;

namespace edge_network {

/// Splits every edge at the joints that lie on it and where other edges cross or touch it.
/// Loops and periodic maps take in the pieces. Splines are neither tested for crossings nor split.
/// Returns the rounds of splitting it took: a joint made at a crossing may lie on a third edge, so
/// each round splits at the joints the last one made. Outlines whose edges still part after fifty
/// rounds are refused with the place.
int split_edges(domain& shape);

/// Moves each joint that parts a circle into arcs onto a crossing with another edge that lies
/// within a hundredth of the radius of it, as splitting the edges at their crossings would, but
/// without splitting them. A solid's own outlines are moved so before any surface or layer takes
/// its copy: a region limited to some layers crosses the circle only on their surfaces, and the
/// layers without it must place that joint where those surfaces do.
void move_circle_joints_onto_crossings(domain& shape);

/// Moves each joint that only parts a circle into arcs, and that a line passes nearer than a
/// hundredth of the radius, or another circle nearer than two thousandths, but farther than the
/// thousandth at which it is bent or moved to touch the circle, without crossing the circle
/// there, along the circle till the line or the other circle is a hundredth of the radius away,
/// by up to half the shorter of its arcs. In a solid such a joint is a vertical edge, spaced by
/// the arcs it parts, far coarser than the strip beside it allows: the front stayed open beside
/// it, where the same strip with no joint in it meshed. Two circles drawn from their points
/// farthest apart each have a joint where they pass, and the front stayed open in the neck
/// between two circle regions of radius 0.07 9e-5 apart at most sizes; 2.5e-3 of the radius
/// apart, they meshed with the joints there. A solid's own outlines are moved so before any
/// surface or layer takes its copy.
void move_circle_joints_off_strips(domain& shape);

/// Moves each corner that lies within a thousandth of an edge's length of an edge of another
/// outline, and by less than a hundredth of its own shortest side, onto that edge, so that the
/// edge is then split there. A corner is a joint of plain kind where only lines meet. Left apart,
/// the two would bound a sliver as thin as the gap, which in a solid is a wall that thin over the
/// whole height of its layer, and where the corner lies just outside the edge its two sides cross
/// the edge beside it. A plane domain is moved as it is prepared, onto arcs only; the outlines of
/// a solid once, before any surface takes its copy, so that every surface and layer agrees, and
/// onto a line only where the wall left would be too thin for the cells along it.
void put_corners_on_edges(domain& shape);

/// Removes every edge that repeats an earlier one, which inherits its conditions and spacings.
/// Later edges are renumbered.
void merge_edges(domain& shape);

/// Raises a script error where a live spline crosses another live edge.
void refuse_crossed_splines(const domain& shape);

}  // namespace edge_network
