// Where rays, segments and arcs cross an edge.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "domain/plane/edges.h"

namespace {

using std::numbers::pi;

/// A point is on an edge when it is this close, relative to the size of the coordinates.
constexpr double rounding = 1e-14;

/// One arc is searched for crossings with another in this many steps.
constexpr int walk_steps = 100;
/// An arc that stays this close to another, relative to the radius, only touches it.
constexpr double touching = 1e-6;
constexpr int bisections = 50;

/// The ray from a point toward −x, against a curve given as pieces that only rise or only fall.
/// A piece holds its lower end and not its upper one, so a loop that passes through the ray at a
/// joint counts once, and one that turns back there twice or not at all.
class ray_count {
public:
    ray_count(point2 p, point2 start, double tolerance)
        : p_(p), last_(start), tolerance_(tolerance), on_edge_(distance(p, start) <= tolerance) {}

    /// Follows the curve on to `next`; `crossing_x()` tells where this piece meets the ray's line.
    template <class Crossing>
    void piece_to(point2 next, const Crossing& crossing_x) {
        on_edge_ |= distance(p_, next) <= tolerance_;
        if ((last_.y > p_.y) != (next.y > p_.y)) {
            const double x = crossing_x();
            on_edge_ |= std::abs(x - p_.x) <= tolerance_;
            odd_ ^= x < p_.x;
        }
        last_ = next;
    }

    ray_hit result() const {
        return on_edge_ ? ray_hit::on_edge : odd_ ? ray_hit::crosses : ray_hit::misses;
    }

private:
    point2 p_, last_;
    double tolerance_;
    bool on_edge_;
    bool odd_ = false;
};

/// The vector from the centre in the frame that makes the arc's ellipse the unit circle.
point2 unit_frame(const arc_spec& arc, point2 p) {
    return {(p.x - arc.center.x) / arc.r1, (p.y - arc.center.y) / arc.r2};
}

ray_hit cross_line(point2 start, point2 end, point2 p, double tolerance) {
    const point2 along = end - start;
    if (std::abs(cross(along, p - start)) <= tolerance * norm(along) &&
        dot(p - start, p - end) <= 0)
        return ray_hit::on_edge;
    ray_count ray{p, start, tolerance};
    ray.piece_to(end, [&] { return start.x + (p.y - start.y) / along.y * along.x; });
    return ray.result();
}

ray_hit cross_arc(const arc_spec& arc, point2 start, point2 end, point2 p, double tolerance) {
    const point2 spoke = unit_frame(arc, p);
    if (std::abs(norm(spoke) - 1) * std::min(arc.r1, arc.r2) <= tolerance &&
        arc.on_arc(p, 0) != arc_place::off)
        return ray_hit::on_edge;

    // Half k of the ellipse, from (k − ½)π to (k + ½)π, is the right one for even k.
    const auto half_at = [](double theta) { return static_cast<int>(std::lround(theta / pi)); };
    const int last = half_at(arc.start + arc.sweep), step = arc.sweep < 0 ? -1 : 1;
    const double width = arc.r1 * std::sqrt(std::max(1 - spoke.y * spoke.y, 0.0));
    ray_count ray{p, start, tolerance};
    for (int half = half_at(arc.start);; half += step) {
        const int side = half % 2 == 0 ? 1 : -1;
        const point2 apex = arc.center + point2{0, side * step * arc.r2};
        ray.piece_to(half == last ? end : apex, [&] { return arc.center.x + side * width; });
        if (half == last) return ray.result();
    }
}

ray_hit cross_cubic(const cubic_spec& cubic, point2 start, point2 end, point2 p, double tolerance) {
    ray_count ray{p, start, tolerance};
    double reached = 0;
    for (const double turn : cubic.turning_points(2)) {
        ray.piece_to(cubic.cinterp(turn), [&] { return cubic.cross_yline(p.y, reached, turn); });
        reached = turn;
    }
    ray.piece_to(end, [&] { return cubic.cross_yline(p.y, reached, cubic.length()); });
    return ray.result();
}

dpointvector cross_segment(const arc_spec& arc, point2 p, point2 q, double tol) {
    const point2 origin = unit_frame(arc, p), along = unit_frame(arc, q) - origin;
    const double nearest = -dot(origin, along) / norm2(along);
    const double reach2 = (1 - norm2(origin + nearest * along)) / norm2(along);
    dpointvector points;
    if (reach2 <= 0) return points;
    for (const double t : {nearest - std::sqrt(reach2), nearest + std::sqrt(reach2)})
        if (t >= tol && t <= 1 - tol && arc.on_arc(lerp(p, q, t), -tol) != arc_place::off)
            points.push(lerp(p, q, t));
    return points;
}

}  // namespace

ray_hit edgerec::cross_lineseg(const jointvec& joints, point2 p) const {
    const point2 start = joints[from].point.xy(), end = joints[to].point.xy();
    const double tolerance = rounding * (std::abs(p.x) + std::abs(p.y) + length);
    if (type == curve_type::line) return cross_line(start, end, p, tolerance);
    if (is_arc()) return cross_arc(arc, start, end, p, tolerance);
    if (type == curve_type::cubic) return cross_cubic(cubic, start, end, p, tolerance);
    return ray_hit::misses;
}

dbox edgerec::ray_reach(const jointvec& joints, double reach) const {
    if (type != curve_type::line && !(is_arc() && std::min(arc.r1, arc.r2) > 0))
        return {{-no_distance, -no_distance}, {no_distance, no_distance}};
    const point2 start = joints[from].point.xy(), end = joints[to].point.xy();
    dbox box{start, start};
    box.extend(end);
    point2 stretch{1, 1};
    if (is_arc()) {
        // The pieces of the ray test run between the ends and the apexes of the whole ellipse,
        // and a point counts as on it at up to the tolerance off it across its narrower way.
        const point2 axes{arc.r1, arc.r2};
        box.extend(arc.center - axes);
        box.extend(arc.center + axes);
        stretch = axes / std::min(arc.r1, arc.r2);
    }
    // Three times the largest tolerance, and a share of the coordinates for the rounding of a
    // crossing's place, keep the box clear of whatever the test could take for a meeting.
    const double margin =
        3 * rounding * (reach + length) + rounding * (std::abs(box.min.x) + std::abs(box.min.y) +
                                                      std::abs(box.max.x) + std::abs(box.max.y));
    const point2 widening = margin * stretch;
    return {box.min - widening, box.max + widening};
}

dpointvector edgerec::cross_edge(const jointvec& joints, point2 p, point2 q, double tol) const {
    const point2 start = joints[from].point.xy();
    dpointvector points;
    if (p == q) return points;
    if (type == curve_type::line) {
        const point2 end = joints[to].point.xy();
        if (point2 hit;
            insect(p, q, start, end, tol, hit) || shallow_insect(p, q, start, end, tol, hit))
            points.push(hit);
    } else if (is_arc()) {
        points = cross_segment(arc, p, q, tol);
        if (points.size() == 2 && distance(points[2], start) < distance(points[1], start))
            std::swap(points[1], points[2]);
    }
    return points;
}

dpointvector edgerec::cross_arc_arc(const edgerec& other, const jointvec& joints,
                                    double tol) const {
    const auto at = [&](double s) { return move_dist(joints, s).xy(); };
    const auto level = [&](double s) { return norm(unit_frame(other.arc, at(s))) - 1; };

    // The last place of the walk that was clearly inside or outside the other's ellipse.
    double clear = 0, clear_level = 0;
    for (int k = 0; k <= walk_steps; ++k) {
        const double s = length * (tol + (1 - 2 * tol) * k / walk_steps), here = level(s);
        if (std::abs(here) < touching) continue;
        if (here * clear_level < 0) {
            double beyond = s;
            for (int round = 0; round < bisections; ++round) {
                const double middle = (clear + beyond) / 2;
                (level(middle) * here > 0 ? beyond : clear) = middle;
            }
            if (other.arc.on_arc(at(clear), -tol) != arc_place::off) return {at(clear)};
        }
        clear = s;
        clear_level = here;
    }
    return {};
}
