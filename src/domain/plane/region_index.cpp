/*
 * Decides which region holds a point by counting, even or odd, the edges that a ray toward −x
 * crosses. The constructor does the costly work once, filing each region's edges by height; a
 * query then tests only the edges filed at the point's height. Filing and lookup go through the
 * same `band_of`, so a change to its rounding must serve both.
 */
#include "domain/plane/region_index.h"

#include <algorithm>
#include <cmath>

#include "domain/plane/domain.h"

namespace {

/// Bands a region's box is cut into, per edge of its loops, and at most.
constexpr int bands_per_edge = 4;
constexpr int most_bands = 4096;

}  // namespace

// A box from 2 to 3 cut into 4 bands has `per_height` 4: y = 2.6 gives floor(2.4) = 2, and y = 3
// gives 4, which is held to the last band, 3.
int region_index::bands::band_of(double y) const {
    // Monotone in y, so that a band range taken from heights holds every height between them.
    const double place = std::floor((y - bottom) * per_height);
    // Negated so that a NaN also lands in band 0 and never reaches the cast to int.
    if (!(place > 0)) return 0;
    return static_cast<int>(std::min(place, static_cast<double>(lists.size() - 1)));
}

region_index::region_index(const domain& shape) : shape_{shape} {
    regions_.resize(shape.regionlist.size() + 1);
    for (int r = 1; r <= shape.regionlist.size(); ++r) {
        const regionrec& region = shape.regionlist[r];
        bands& b = regions_[r];
        b.box = region.box.xy();
        int count = 0;
        for (const int loop : region.loops) count += shape.looplist[loop].edges.size();
        const int n = std::clamp(count * bands_per_edge, 1, most_bands);
        b.lists.resize(n);
        const double height = b.box.max.y - b.box.min.y;
        b.bottom = b.box.min.y;
        // A flat box gets 0, which sends its heights to band 0 without dividing by zero.
        b.per_height = height > 0 ? n / height : 0;
        // Only points inside the region's box are tested against its edges.
        const double reach = std::max(std::abs(b.box.min.x), std::abs(b.box.max.x)) +
                             std::max(std::abs(b.box.min.y), std::abs(b.box.max.y));
        for (const int loop : region.loops)
            for (const int e : shape.looplist[loop].edges) {
                const edgerec& edge = shape.edgelist[std::abs(e)];
                const dbox reached = edge.ray_reach(shape.jointlist, reach);
                // `band_of` holds heights to the box, so an edge wholly above or below it would
                // otherwise be filed in an end band for nothing.
                if (reached.max.y < b.box.min.y || reached.min.y > b.box.max.y) continue;
                const int low = b.band_of(reached.min.y), high = b.band_of(reached.max.y);
                for (int k = low; k <= high; ++k)
                    b.lists[k].push_back({edge.number, reached.min.x});
            }
    }
}

region_index::side region_index::test_region(point2 p, int region) const {
    const bands& b = regions_[region];
    if (!b.box.contains(p)) return side::outside;
    bool inside = false;
    for (const listed_edge& listed : b.lists[b.band_of(p.y)]) {
        if (p.x < listed.left) continue;
        const ray_hit hit = shape_.edgelist[listed.edge].cross_lineseg(shape_.jointlist, p);
        if (hit == ray_hit::on_edge) return side::on_boundary;
        if (hit == ray_hit::crosses) inside = !inside;
    }
    return inside ? side::inside : side::outside;
}

int region_index::find_region(point2 p) const {
    for (const int region : shape_.excluded) {
        const side s = test_region(p, region);
        if (s == side::inside) return 0;
        // A point on the border of an excluded region is not excluded; the included regions
        // decide.
        if (s == side::on_boundary) break;
    }
    // Downward, so that where included regions overlap the highest number wins.
    for (int r = shape_.regionlist.size(); r >= 1; --r)
        if (shape_.regionlist[r].included() && test_region(p, r) != side::outside) return r;
    return 0;
}
