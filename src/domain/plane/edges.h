// Edges: the curves between the joints of a domain.
//
// Curve work is plane: only x and y are read or changed. Other records refer to an edge by a
// signed number, negative when they run it from its end to its start.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "baselib/containers/record_list.h"
#include "baselib/containers/vector1.h"
#include "baselib/numeric/box.h"
#include "baselib/numeric/point.h"
#include "baselib/text/textloc.h"
#include "domain/kits/lines.h"
#include "domain/plane/arc.h"
#include "domain/plane/cubic.h"
#include "domain/plane/joints.h"

/// `erc` is an elliptic arc, `vline` a vertical edge of a layer; nothing makes an `eqn`.
enum class curve_type { line = 0, arc = 1, erc = 2, cubic = 3, vline = 4, eqn = 5 };

/// Marks the zero-length edge that stands for a FILLET or BEVEL until `domain::filletize`.
enum class corner_cut { none = 0, fillet = 16, bevel = 32 };

/// How a script gives an arc.
enum class arc_form { three_points = 0, center_end = 1, radius_end = 2, center_angle = 3 };

/// The data of an ARC segment; each form reads only its own.
struct arc_request {
    arc_form form = arc_form::center_end;
    int from = 0;
    int to = 0;         ///< all forms but `center_angle`
    int third = 0;      ///< `three_points`: a joint of the circle beyond `to`
    point2 center{};    ///< `center_end`, `center_angle`
    double radius = 0;  ///< `radius_end`: positive turns counter-clockwise
    double angle = 0;   ///< `center_angle`: radians
};

/// The target cell size at one point of an edge.
struct edge_sample {
    point3 point{};
    double size = 0;
    double dist = 0;  ///< arc length from the start joint
};

/// Whether the ray from a point toward −x meets an edge an odd number of times.
enum class ray_hit { misses = -1, on_edge = 0, crosses = 1 };

struct edgerec {
    bool live = true;
    bool feature = false;  ///< has the same region on both sides, or is part of a FEATURE
    bool curved = false;
    bool jump = false;  ///< carries a JUMP or CONTACT condition
    corner_cut corner = corner_cut::none;
    double corner_size = 0;  ///< fillet radius or bevel length
    curve_type type = curve_type::line;
    int number = 0;
    int bctag = 0;  ///< boundary-condition tag, 0 for none
    int layer = 0;  ///< of a vertical edge
    int sheet = 0;  ///< of an extruded edge: the highest surface that holds it
    std::string name;
    int merge = 0;  ///< of a surface edge: the extruded edge it shares with the surface below
    int match = 0;  ///< of a surface edge: the edge below whose nodes it is to copy
    int left = 0;   ///< the region on the left, 0 outside the domain
    int right = 0;
    lvector regions;
    int periodic = 0;  ///< the periodic map that the edge carries
    int pimage = 0;    ///< its image under that map
    int psource = 0;   ///< the edge whose image this one is (extruded domain only)
    int from = 0;      ///< start joint
    int to = 0;        ///< end joint
    double length = 0;
    dbox3 box{};  ///< in x and y only
    lvector faces;
    lvector spaces;     ///< mesh-spacing expressions that apply along it
    lvector base;       ///< the edges of the script's paths that it derives from
    lvector bloops;     ///< the loops of the script's paths that hold it
    lvector splitbase;  ///< `base` as it stood when the edge was split
    textloc pos{};
    vector1<edge_sample> samples;  ///< the mesh-size feature, ascending in `dist`

    line2 line{};      ///< of a `line`
    line3 vline{};     ///< of a `vline`
    arc_spec arc{};    ///< of an `arc` or `erc`
    cubic_spec cubic;  ///< of a `cubic`

    bool is_arc() const { return type == curve_type::arc || type == curve_type::erc; }
    bool is_straight() const { return type == curve_type::line || type == curve_type::vline; }
    bool ends_at(int joint) const { return from == joint || to == joint; }

    /// The given number when the edge bounds that face, else 0.
    int if_face(int face) const;

    /// Makes the edge the straight line, or the vertical line, between its joints.
    void make_line_params(const jointvec& joints);
    void make_vline_params(const jointvec& joints);
    /// Makes the edge the given arc, circular or elliptic.
    void make_arc_params(const arc_spec& curve);

    /// Sets `box` and lowers the shortest length of `bounds`.
    void bound_edge(const jointvec& joints, boundsrec& bounds);

    void print(std::FILE* out) const;

    // Motion along the curve. A `vline` has none.

    /// Moves `p` onto the curve: perpendicularly, or on an arc along the ray from its centre.
    void push_to_bdry(point2& p) const;
    void push_to_bdry(point3& p) const;

    /// Plane distance from `p` to the edge, whose ends `tol` stretches. `nearest` becomes the
    /// point measured to, at the height of `p`.
    double edge_distance(const jointvec& joints, point3 p, point3& nearest, double tol) const;
    double edge_distance(const jointvec& joints, point3 p, double tol) const;

    /// Whether the foot `p` that `edge_distance` found lies between the ends of a line; always
    /// true for other curves, whose feet never pass their ends.
    bool between_ends(const jointvec& joints, point2 p) const;

    /// A lower bound of the plane distance from `p`, much cheaper than the distance.
    double box_distance(point3 p) const;

    /// The point at arc length `s` from the start joint, at that joint's height.
    point3 move_dist(const jointvec& joints, double s) const;

    /// Arc length from the start joint to a point of the edge.
    double get_dist(const jointvec& joints, point3 p) const;

    /// Radius of curvature at a point of the edge; 1e37 where it is straight.
    double curvature_radius(point3 p) const;

    /// The feature at arc length `dist`, interpolated between samples, of which there must be some.
    edge_sample feature_at(double dist) const;
    /// The target cell size at arc length `dist`, or at the place of `p` along the edge.
    double interp_feature(double dist) const { return feature_at(dist).size; }
    double interp_feature(const jointvec& joints, point3 p) const;
    double interp_feature(const jointvec& joints, point3 p, point3& position) const;
    /// The same, for reading the feature at places that mostly move on a little from one reading
    /// to the next: the search starts from `place`, the sample found the time before, and leaves
    /// there the one found now.
    double interp_feature(const jointvec& joints, point3 p, int& place) const;

    /// The polyline that shows the edge in a spatial view, at the height of its start joint.
    dpoint3vector show_3d_edge(const jointvec& joints) const;

    // Crossings.

    /// The edge's part in the even–odd test of `p` against a closed loop.
    ray_hit cross_lineseg(const jointvec& joints, point2 p) const;
    /// Where `cross_lineseg` may find anything but a miss, for points with |x| + |y| at most
    /// `reach`: the ray meets the edge, or finds the point on it, only from a point within the
    /// box's heights and right of its left side.
    dbox ray_reach(const jointvec& joints, double reach) const;

    /// Where the segment pq crosses this line or arc, further than the fraction `tol` from the
    /// ends of both; the crossing nearer to the start joint comes first.
    dpointvector cross_edge(const jointvec& joints, point2 p, point2 q, double tol) const;

    /// The first crossing with the arc `other` met in walking along this arc, if any.
    dpointvector cross_arc_arc(const edgerec& other, const jointvec& joints, double tol) const;
};

/// Where two outlines run side by side a small gap apart in a solid, the nodes along them are spaced
/// up to this many times as far apart as ASPECT allows across the gap: only in strips far thinner
/// than the cells, where even so they stand under `thin_strip_share` of the largest size apart.
constexpr double strip_stretch = 3;
constexpr double thin_strip_share = 0.125;
/// Along the thinnest strips the nodes stand at least this share of the largest size apart: a
/// third of `thin_strip_share`, so that only strips three times thinner than the widest that
/// stretch are spaced by it. The cells graded through the layers from the lids' rows along a strip
/// and from the rows up its ends grow in number as those rows' spacing shrinks, whatever the
/// strip's width: at `strip_stretch` times ASPECT times a gap of 2e-4 (default NGRID) they were so
/// many, and so crowded against the strip's ends, that the front could not close among them. At
/// this share a strip 1e-4 to 3e-4 wide is filled with about as many cells as one 7e-4 wide; the
/// cells across it are the flatter the thinner it is.
constexpr double strip_spacing_share = thin_strip_share / 3;

/// Whether a strip `gap` wide is thin enough for its nodes to stretch along it.
inline bool stretches_along(double gap, double aspect, double largest_size) {
    return strip_stretch * aspect * gap < thin_strip_share * largest_size;
}

/// The spacing of the nodes along a strip that stretches (`stretches_along`), or up the corners of
/// a thin wall's end, whose cells may be `across` wide across it (ASPECT times its width), in a
/// solid whose largest cell size is `largest_size`.
inline double along_strip(double across, double largest_size) {
    return std::max(strip_stretch * across, strip_spacing_share * largest_size);
}

/// Two circles about one centre whose radii differ by less than this share of the smaller leave
/// between them a ring far thinner than the cells: in the plane both are kept, and the nodes along
/// the ring are spaced by `ring_spacing`.
constexpr double thin_ring_share = 0.001;

/// Whether arcs `a` and `b` lie about one centre, within `fuzz`, and a thin ring apart.
inline bool thin_ring(const arc_spec& a, const arc_spec& b, double fuzz) {
    const double apart = std::abs(a.r1 - b.r1);
    return std::abs(a.center.x - b.center.x) < fuzz && std::abs(a.center.y - b.center.y) < fuzz &&
           apart > fuzz && apart < thin_ring_share * std::min(a.r1, b.r1);
}

/// The spacing of the nodes along a thin ring `gap` wide between arcs of radii `radius` and more,
/// whose cells may be `across` wide across it (ASPECT times the gap): as far apart as lets a chord
/// of either side, which sags by a spacing h squared over eight radii, take a sixteenth of the
/// gap, and never less than `across`. The sides' chords then never cross, and with straight cells
/// the ring keeps its area to a few parts in ten thousand (at a quarter of the gap, where the two
/// sides' spacings differed by a hundredth, it was 0.2% too large); the nodes along it grow in
/// number with the root of the radius over the gap, not with the ratio itself.
inline double ring_spacing(double across, double gap, double radius) {
    return std::max(across, std::sqrt(gap * radius / 2));
}

/// Whether `edge` at its point `p` and `other` at its nearest point `foot` run side by side: within
/// 30 degrees of parallel in plan, with the foot at least `reach` along `other` from both its ends.
bool runs_beside(const jointvec& joints, const edgerec& edge, point3 p, const edgerec& other,
                 point3 foot, double reach);

/// Whether two edges that join the same two plane points, either way, take the same way there.
bool same_curve(const edgerec& a, const jointvec& a_joints, const edgerec& b,
                const jointvec& b_joints);

class edges : public record_list<edgerec> {
public:
    /// Appends a live edge that is its own base; the caller gives it a curve.
    int new_edge(int from, int to);

    /// Appends a copy of `source` without its layer, sheet, links to other surfaces, loops and
    /// samples.
    int copy_edge(const edgerec& source);

    /// The makers return the same edge if it exists, negated when it runs the other way.
    int make_line_edge(const jointvec& joints, int from, int to, boundsrec& bounds);
    int make_vline_edge(const jointvec& joints, int from, int to, boundsrec& bounds);
    /// Raises a script error at `pos` when the data make no arc.
    int make_arc_edge(jointvec& joints, const arc_request& request, boundsrec& bounds,
                      const textloc& pos);

    /// Cuts an edge at a joint. The edge keeps the second piece; returns the new first piece.
    int split(int edge, const jointvec& joints, int joint, boundsrec& bounds);

    /// Moves a joint to `to` and fits every edge that ends there to its new place.
    void move_joint(jointvec& joints, int joint, point2 to, boundsrec& bounds);

    /// Gives an edge the arc of `model`, which has the same two ends, in the edge's own sense.
    void take_arc(int edge, const edgerec& model, const jointvec& joints, boundsrec& bounds);

    /// Rebuilds every joint's list of edges, in ascending order.
    void joinings(jointvec& joints) const;

private:
    int find_straight(curve_type type, int from, int to) const;
    int finish_arc_edge(const arc_spec& arc, const jointvec& joints, int from, int to,
                        boundsrec& bounds);
};
