/*
 * Fills and outlines projected triangles. paint works from the highest level down: cut_at_level
 * splits the remaining polygon, the part above is filled unless it lies over the top level, and
 * the part below goes on to the next cut. The patch functions fill first and draw edges
 * afterwards, so that the fill does not cover them.
 */
#include "graphics/shading.h"

#include <algorithm>
#include <span>

namespace core3d {
namespace {

/// What level lines leave of a triangle. Cutting adds at most one vertex to each side of the cut,
/// and the next cut takes the previous one's vertices away again.
template <class Vertex>
class small_polygon {
public:
    void push(const Vertex& vertex) {
        // A vertex beyond the eighth is dropped silently, so the array cannot be overrun.
        if (count_ < vertices_.size()) vertices_[count_++] = vertex;
    }
    bool empty() const { return count_ == 0; }
    std::span<const Vertex> vertices() const { return std::span{vertices_}.first(count_); }

private:
    std::array<Vertex, 8> vertices_{};
    std::size_t count_ = 0;
};

struct valued_point {
    point2 at{};
    double value = 0;
};

struct cut_polygon {
    small_polygon<point2> above;
    small_polygon<valued_point> below;
};

/// Cuts along the line where the value is `level`. The part below gets the value `cut_value` there.
cut_polygon cut_at_level(std::span<const valued_point> polygon, double level, double cut_value) {
    cut_polygon parts;
    // Starting from the last vertex makes the closing side get cut like the others. The polygon
    // must not be empty.
    valued_point previous = polygon.back();
    for (const valued_point& vertex : polygon) {
        const bool is_above = vertex.value > level;
        if (is_above != (previous.value > level)) {
            // The two values lie on different sides of the level, so the divisor is not zero. `t`
            // is the weight of the previous vertex: with values 3 here and 1 before, level 2.5
            // gives t = 0.25, and 0.75 * 3 + 0.25 * 1 = 2.5.
            const double t = (vertex.value - level) / (vertex.value - previous.value);
            const point2 crossing = (1 - t) * vertex.at + t * previous.at;
            parts.above.push(crossing);
            parts.below.push({crossing, cut_value});
        }
        if (is_above)
            parts.above.push(vertex.at);
        else
            parts.below.push(vertex);
        previous = vertex;
    }
    return parts;
}

template <std::size_t Count>
void outlined_patch(drawframe& frame, const std::array<point2, Count>& points, int fill_color,
                    int edge_color) {
    std::array<point2, Count + 1> closed;
    std::ranges::copy(points, closed.begin());
    closed.back() = points.front();
    grafcore::setcolor(frame, fill_color);
    grafcore::fillpoly(frame, closed);
    grafcore::setcolor(frame, edge_color);
    grafcore::drawpoly(frame, closed);
}

}  // namespace

void paint(drawframe& frame, point2 p1, point2 p2, point2 p3, double f1, double f2, double f3,
           const dvector& levels, bool no_floor) {
    const int count = levels.size();
    if (count < 2) return;
    const auto fill_band = [&](int band, const small_polygon<point2>& polygon) {
        plotcore::set_tablecolor(frame, band, count - 1);
        grafcore::fillpoly(frame, polygon.vertices());
    };

    const double highest = std::max({f1, f2, f3});
    int band = count;
    while (band > 1 && levels[band] > highest) --band;

    small_polygon<valued_point> rest;
    for (const valued_point vertex : {valued_point{p1, f1}, {p2, f2}, {p3, f3}}) rest.push(vertex);

    // With levels 0, 1, 2 and corner values 0.5, 0.5, 1.5 the loop starts at band 2. The cut at 1
    // fills the tip with colour 2 and leaves four vertices valued 0.5, 0.5, 0.999, 0.999; the cut
    // at 0 finds them all above, fills them with colour 1 and leaves nothing.
    for (; band > 0 && !rest.empty(); --band) {
        const int lower = std::min(band, count - 1);
        const double width = levels[lower + 1] - levels[lower];
        auto [above, below] =
            cut_at_level(rest.vertices(), levels[band], levels[band] - 0.001 * width);
        if (!above.empty() && band < count) {
            above.push(above.vertices().front());
            fill_band(band, above);
        }
        rest = below;
    }

    // What is left here does not exceed the first level; a triangle wholly below it arrives uncut.
    if (rest.empty() || no_floor) return;
    small_polygon<point2> floor;
    for (const valued_point& vertex : rest.vertices()) floor.push(vertex.at);
    fill_band(1, floor);
}

void patch(drawframe& frame, point2 p1, point2 p2, point2 p3, int fill_color, int edge_color) {
    outlined_patch(frame, std::array{p1, p2, p3}, fill_color, edge_color);
}

void patch6(drawframe& frame, const std::array<point2, 6>& points, int fill_color, int edge_color) {
    outlined_patch(frame, points, fill_color, edge_color);
}

void patch9(drawframe& frame, const std::array<point2, 9>& points, int fill_color, int edge_color) {
    outlined_patch(frame, points, fill_color, edge_color);
}

void patch_edges(drawframe& frame, point2 p1, point2 p2, point2 p3, int fill_color, int edge_color,
                 int edge_mask) {
    grafcore::setcolor(frame, fill_color);
    grafcore::fillpoly(frame, std::array{p1, p2, p3, p1});
    // Without edges the frame keeps the fill colour as its current colour; otherwise the edge
    // colour stays set. A mask of 5 draws edges 12 and 23.
    if (edge_mask == 0) return;
    grafcore::setcolor(frame, edge_color);
    if (edge_mask & edge_23) grafcore::drawline(frame, p2, p3);
    if (edge_mask & edge_31) grafcore::drawline(frame, p3, p1);
    if (edge_mask & edge_12) grafcore::drawline(frame, p1, p2);
}

}  // namespace core3d
