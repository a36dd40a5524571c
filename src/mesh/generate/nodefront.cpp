/*
 * Tests whether a segment passes too near a proposed edge, sets up the projection in which a front
 * is seen, and words the message for a front that stays open. The projection axes persist between
 * calls and start out as the xy plane. The state of the run is read afresh at each query, so a
 * stop request is noticed while a front is growing.
 */
#include "mesh/generate/nodefront.h"

#include <optional>

#include "baselib/text/bstring.h"
#include "domain/kits/lines.h"
#include "domain/layered/domainspec.h"
#include "domain/plane/domain.h"
#include "solve/pdedat.h"

// Only the point of cd nearest the axis is tested against the ellipsoid, not the whole segment.
bool spindle::is_cut(point3 a, point3 b, point3 c, point3 d) const {
    point3 on_axis, on_segment;
    return line_closest_segs(on_axis, a, b, on_segment, c, d) < length_ && holds(on_segment);
}

nodefront::nodefront(pdedat& run, compmesh& target, ::domain* shape, double largest_size)
    : run_{run},
      target_{target},
      domain_{shape},
      largest_size_{shape ? shape->basesize : largest_size} {}

// A zero vector keeps the axis already set. The directions must be perpendicular, or axis1_ comes
// out shorter than a unit and mapped lengths shrink. Normal (0,0,1) with direction (0,1,0) gives
// axis1_ = (1,0,0).
void nodefront::set_mapping(point3 normal, point3 direction) {
    if (norm2(normal) > 0) normal_ = unit(normal);
    if (norm2(direction) > 0) axis2_ = unit(direction);
    axis1_ = cross(axis2_, normal_);
}

bool nodefront::stop_requested() const { return run_.stop_level != stop_request::none; }

// Asks the run's domain, since domain_ is null for a sidewall.
bool nodefront::rehearsing() const { return run_.domain && run_.domain->rehearsal; }

std::string beside_lens_advice(point2 lens, bool sharp) {
    // A larger NGRID was never seen to close the front beside a lens under half a degree: the
    // wedge at its point is as sharp at every scale. The same circles crossing at a degree mesh.
    if (sharp)
        return strformat(
            ",\nbeside the point (%g, %g) where two boundaries meet at under half a "
            "degree:\na larger NGRID does not close so sharp a lens; let them cross "
            "there at a degree or more, or part.",
            lens.x, lens.y);
    return strformat(
        ",\nbeside the point (%g, %g) where two boundaries meet at under a degree:\n"
        "a larger NGRID may close it; else let them cross there at a wider angle, or "
        "part.",
        lens.x, lens.y);
}

std::string nodefront::open_place_advice(point3 p, const ::domain* plan) const {
    const std::optional<point2> lens =
        run_.dimension == 3 && plan ? plan->thin_lens_near(p.xy()) : std::nullopt;
    // A lens is found only when plan is not null, so the second lookup may dereference it.
    if (lens)
        return strformat("\nThe front is still open near (%g, %g, %g)", p.x, p.y, p.z) +
               beside_lens_advice(
                   *lens, plan->thin_lens_near(p.xy(), domain::sharp_lens_opening).has_value());
    return strformat(
        "\nThe front is still open near (%g, %g, %g):\na larger NGRID, or a "
        "MESH_SPACING there, may give cells small enough to close it.",
        p.x, p.y, p.z);
}
