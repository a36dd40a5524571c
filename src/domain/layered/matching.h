// Finding the same joint, edge or region in another of the plane domains of an extrusion.
#pragma once

#include <algorithm>

#include "domain/plane/domain.h"

namespace matching {

/// The joint of `in` nearest to `joint` in x and y, if closer than `fuzz`; the first of those
/// equally near; 0 when none. Two outlines drawn a hair apart leave joints of both within `fuzz`
/// of each other, and the first of them may be the other outline's.
inline int match_joint(const domain& in, const jointrec& joint, double fuzz) {
    int nearest = 0;
    double least = fuzz;
    for (int j = 1; j <= in.jointlist.size(); ++j)
        if (const double apart = distance(in.jointlist[j].point.xy(), joint.point.xy());
            apart < least) {
            nearest = j;
            least = apart;
        }
    return nearest;
}

inline point2 middle_of(const domain& shape, const edgerec& edge) {
    return edge.move_dist(shape.jointlist, edge.length / 2).xy();
}

/// Whether two edges with the same ends also run along one curve: a chord and its arc do not.
inline bool same_curve(const domain& a, const edgerec& in_a, const domain& b, const edgerec& in_b) {
    return distance(middle_of(a, in_a), middle_of(b, in_b)) <= 1e-4 * in_a.length;
}

/// The first live edge of `in` that runs as `edge` of `other` does; 0 when none.
inline int match_edge(const domain& in, const domain& other, const edgerec& edge, double fuzz) {
    const int from = match_joint(in, other.jointlist[edge.from], fuzz);
    const int to = match_joint(in, other.jointlist[edge.to], fuzz);
    for (int e = 1; e <= in.edgelist.size(); ++e) {
        const edgerec& candidate = in.edgelist[e];
        if (candidate.live && candidate.from == from && candidate.to == to &&
            same_curve(in, candidate, other, edge))
            return e;
    }
    return 0;
}

/// The region of `in` that derives from the same region of the script; 0 when none.
inline int match_region(const domain& in, const regionrec& region) {
    return in.regionlist.match_region(region.base);
}

/// Whether one of the listed regions is an included one.
inline bool any_included(const domain& shape, const lvector& regions) {
    return std::ranges::any_of(regions, [&](int r) { return r && shape.regionlist[r].included(); });
}

/// A signed edge number under a renumbering of the edges.
inline int renumbered(int signed_edge, const lvector& map) {
    return signed_edge < 0 ? -map[-signed_edge] : map[signed_edge];
}

}  // namespace matching
