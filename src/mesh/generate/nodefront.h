// What the advancing fronts of two and three dimensions have in common.
#pragma once

#include <cmath>
#include <string>

#include "baselib/numeric/point.h"

class compmesh;
class domain;
struct pdedat;

/// The slender ellipsoid around a proposed edge that must be free of the rest of the front.
class spindle {
public:
    /// `width` is the short axis over the length; above 1 the spindle holds nothing.
    spindle(point3 a, point3 b, double width) : length_{distance(a, b)} {
        const double t = 0.5 - std::sqrt(0.25001 - 0.25 * width * width);
        focus1_ = lerp(a, b, t);
        focus2_ = lerp(b, a, t);
    }
    double length() const { return length_; }
    bool holds(point3 p) const {
        return distance(p, focus1_) + distance(p, focus2_) < 0.999 * length_;
    }
    /// Whether the point of the segment cd that is closest to the axis ab lies inside.
    bool is_cut(point3 a, point3 b, point3 c, point3 d) const;

private:
    double length_;
    point3 focus1_, focus2_;
};

/// A front separates the meshed part of a region from the unmeshed part. Each of its nodes stands
/// for a node of the target mesh, which receives the finished cells; where the front touches
/// itself, several front nodes stand for the same target node.
/// How a refusal near the point `lens` of a thin lens (`domain::thin_lens_near`) ends, from the
/// comma after the place it names: the layers beside two circles that cross at under a degree
/// mostly stay open at every NGRID, and boundaries that cross at a wider angle, or part, mostly
/// mesh; beside a lens under half a degree (`sharp`, `domain::sharp_lens_opening`) no larger NGRID
/// was seen to close the front, and the message offers none.
std::string beside_lens_advice(point2 lens, bool sharp);

class nodefront {
public:
    /// Sets the plane in which the front is seen, by its normal and its upward direction.
    void set_mapping(point3 normal, point3 direction);
    point2 mapped_point(point3 p) const { return {dot(p, axis1_), dot(p, axis2_)}; }

protected:
    /// The largest cell size is that of the domain, or without one `largest_size`.
    nodefront(pdedat& run, compmesh& target, ::domain* shape, double largest_size);

    bool stop_requested() const;
    /// Whether a front that cannot be closed fails quietly, as another attempt follows.
    bool rehearsing() const;

    /// Where the front stayed open, at `p`, and what may close it. In a solid whose outline `plan`
    /// has its nearest joint at a thin lens's point (`domain::thin_lens_near`) that point is named,
    /// as the front mostly stays open in or beside such a lens (`beside_lens_advice`).
    std::string open_place_advice(point3 p, const ::domain* plan) const;

    /// Long loops keep the interface alive once in so many steps.
    static constexpr int tick_interval = 256;

    pdedat& run_;
    compmesh& target_;
    ::domain* domain_;  ///< Null for the front of a sidewall.
    int region_ = 0;    ///< The region of the cells and interior nodes being made.
    double largest_size_;
    double parameter_ = 0.5;  ///< How much room a new edge or node needs around it.
    point3 normal_{0, 0, 1}, axis1_{1, 0, 0}, axis2_{0, 1, 0};
};
