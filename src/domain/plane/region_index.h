// The region that holds a point, for the many points that sizing asks of a prepared domain.
#pragma once

#include <vector>

#include "baselib/numeric/box.h"
#include "baselib/numeric/point.h"

class domain;

/// Answers `domain::find_region` to the bit, sooner. The even–odd test of a region counts the
/// edges of its loops that the ray toward −x from a point meets; most of them lie above or below
/// the point, or right of it, where the test can only miss. Each region's box is cut into bands
/// of height, and each band lists, in loop order, the edges that the ray from a point in it may
/// meet, with the least x from which it may: only those are tested, in the same order, so that
/// the first edge that finds the point on it is the same one. The domain must not change while
/// the index is in use.
class region_index {
public:
    explicit region_index(const domain& shape);

    int find_region(point2 p) const;
    int find_region(point3 p) const { return find_region(p.xy()); }

private:
    enum class side { outside, on_boundary, inside };

    struct listed_edge {
        int edge;
        double left;  ///< the ray from a point left of this cannot meet the edge
    };
    struct bands {
        dbox box;  ///< the region's own box, outside which it holds no point
        double bottom = 0, per_height = 0;
        std::vector<std::vector<listed_edge>> lists;

        int band_of(double y) const;
    };

    side test_region(point2 p, int region) const;

    const domain& shape_;
    std::vector<bands> regions_;  ///< by region number, from 1
};
