/*
 * Stores the vertices of a domain, finds them again by position and lists them. A new point is
 * first sought among the existing joints, within the tolerances held in the bounds, and appended
 * only if none matches. Those merge distances can be derived from the joints themselves, through
 * the smallest gap between distinct points.
 */
#include "domain/plane/joints.h"

#include <algorithm>
#include <cmath>

#include "baselib/numeric/mathfn.h"
#include "baselib/runtime/trace.h"
#include "baselib/text/bstring.h"
#include "domain/plane/item_listing.h"

namespace {

// Indexed by the value of the joint kind, so the order must follow that enumeration.
constexpr const char* kind_words[] = {"",          " fillet",    " bevel",
                                      " fixpoint", " fixpoint3", " spline"};

/// The merge distance as a fraction of the smallest joint spacing, before rounding.
constexpr double merge_fraction = 1e-5;

/// The smallest distance between two different points.
double smallest_spacing(dpoint3vector points) {
    // Sorted by x, a point needs comparing only until the gap in x alone reaches the best
    // distance. For x = 0, 3, 3.5, 10 on one line, the best falls from 3 to 0.5 and the other
    // pairs are cut off.
    std::ranges::sort(points, {}, &point3::x);
    double least2 = no_distance;
    for (int i = 1; i < points.size(); ++i) {
        for (int j = i + 1; j <= points.size(); ++j) {
            const point3 gap = points[j] - points[i];
            if (gap.x * gap.x >= least2) break;
            // Coincident points are passed over, or the result would be 0.
            if (norm2(gap) > 0) least2 = std::min(least2, norm2(gap));
        }
    }
    return std::sqrt(least2);
}

/// The decimal exponent, truncated toward zero, but not from a rounding error short of a whole one.
int truncated_exponent(double value) {
    // log10 of 0.001 may come out slightly above −3, which plain truncation would turn into −2.
    const double exponent = std::log10(value), whole = std::round(exponent);
    return static_cast<int>(std::abs(exponent - whole) < 1e-9 ? whole : exponent);
}

}  // namespace

int jointrec::if_edge(int edge) const { return edges.contains(edge) ? edge : 0; }
int jointrec::if_face(int face) const { return faces.contains(face) ? face : 0; }

bool jointrec::lock_joint(point3 p, point3 tolerance) const {
    return std::abs(point.x - p.x) <= tolerance.x && std::abs(point.y - p.y) <= tolerance.y &&
           std::abs(point.z - p.z) <= tolerance.z;
}

void jointrec::print(std::FILE* out) const {
    using bstring::assign_real_default;
    std::fprintf(out, "Joint%5d x=%s y=%s z=%s  base=%d", number,
                 assign_real_default(point.x).c_str(), assign_real_default(point.y).c_str(),
                 assign_real_default(point.z).c_str(), base);
    if (!live) {
        std::fputs("  DEAD\n", out);
        return;
    }
    std::fprintf(out, " BCTAG=%d", bctag);
    item_listing::periodic_link(out, periodic, pimage);
    std::fprintf(out, "%s\n", kind_words[static_cast<int>(kind)]);
    item_listing::counted_row(out, "Edges", edges);
    item_listing::counted_row(out, "Faces", faces);
    item_listing::counted_row(out, "Regions", regions);
}

int jointvec::new_joint(point3 p) {
    jointrec& joint = append();
    joint.point = p;
    return joint.number = size();
}

int jointvec::find_joint(point2 p, point2 tolerance) const {
    // The huge tolerance in z lets a joint at whatever height match.
    return find_joint(lift(p), lift(tolerance, no_distance));
}

int jointvec::find_joint(point3 p, point3 tolerance) const {
    for (const jointrec& joint : *this)
        if (joint.lock_joint(p, tolerance)) return joint.number;
    return 0;
}

int jointvec::make_joint(double x, double y, boundsrec& bounds) {
    // Bounds grow only for a point that becomes a new joint.
    if (const int found = find_joint(point2{x, y}, bounds.axislock.xy())) return found;
    check_bounds_xy(bounds, x, y);
    return new_joint({x, y, 0});
}

int jointvec::copy_joint(const jointrec& source) {
    jointrec& twin = (*this)[new_joint(source.point)];
    twin.live = source.live;
    twin.bctag = source.bctag;
    twin.base = source.base;
    twin.periodic = source.periodic;
    twin.pimage = source.pimage;
    twin.kind = source.kind;
    twin.pos = source.pos;
    return twin.number;
}

void jointvec::quantize(boundsrec& bounds) const {
    const trace_scope trace{"joints::quantize"};
    // A single joint has no spacing to measure.
    if (size() < 2) {
        bounds.gridlock = 0;
        return;
    }
    dpoint3vector points;
    for (const jointrec& joint : *this) points.push(joint.point);
    // A spacing of 0.5 gives 5e-6, whose exponent −5.3 is cut to −5, so the distance is 1e-5.
    bounds.set_merge_distance(
        power10(truncated_exponent(smallest_spacing(std::move(points)) * merge_fraction)));
}
