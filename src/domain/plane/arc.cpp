#include "domain/plane/arc.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "baselib/numeric/mathfn.h"
#include "baselib/runtime/errors.h"

namespace {

using std::numbers::pi;

/// Ends whose squared distances from the centre agree to this fraction lie on one circle.
constexpr double circle_tolerance = 1e-6;
/// A sweep this close to π is a half turn, whose sense its ends do not tell.
constexpr double half_turn_tolerance = 1e-6;

constexpr double erc_move_tolerance = 1e-6;
constexpr int erc_move_rounds = 50;

struct gauss_point {
    double node, weight;
};
constexpr gauss_point length_rule[] = {
    {-0.7745966692, 0.5555555556}, {0.0, 0.8888888888}, {0.7745966692, 0.5555555556}};
/// The rule is applied on this many equal panels of the sweep. On one panel the length of a half
/// turn of a 10:1 ellipse is a tenth out, and it need not even grow with the sweep, which sends
/// nodes past the end of the edge; on 16 it is within 1e-4 and grows.
constexpr int length_panels = 16;

/// The length of the curve per parameter angle.
double speed(const arc_spec& arc, double theta) {
    return norm(point2{arc.r1 * std::sin(theta), arc.r2 * std::cos(theta)});
}

/// The derivative of `erc_length` with respect to the angle: the speed at the end of the sweep.
double erc_length_slope(const arc_spec& arc, double angle) { return speed(arc, arc.start + angle); }

arc_spec arc_between(point2 center, double r1, double r2, point2 p1, point2 p2, double sense) {
    arc_spec arc{center, r1, r2};
    arc.make_angles(p1, p2, sense);
    return arc;
}

}  // namespace

std::optional<arc_spec> arc_spec::infer_arc3(point2 p1, point2 p2, point2 p3) {
    const point2 u = p2 - p1, v = p3 - p1;
    const double turn = cross(u, v);
    if (std::abs(turn) <= 1e-14 * norm(u) * norm(v)) return std::nullopt;
    const point2 spoke = left_normal(norm2(v) * u - norm2(u) * v) / (2 * turn);
    return arc_between(p1 + spoke, norm(spoke), norm(spoke), p1, p2, turn);
}

std::optional<arc_spec> arc_spec::infer_arc2c(point2 p1, point2 p2, point2 center) {
    const point2 u = p1 - center, v = p2 - center;
    if (std::abs(norm2(u) - norm2(v)) <= circle_tolerance * (norm2(u) + norm2(v)))
        return arc_between(center, norm(v), norm(v), p1, p2, 0);

    const double a1 = u.x * u.x, b1 = u.y * u.y, a2 = v.x * v.x, b2 = v.y * v.y;
    if (a1 == a2 || b1 == b2) return std::nullopt;
    const double det = b1 * a2 - a1 * b2;
    const double r1_squared = det / (b1 - b2), r2_squared = det / (a2 - a1);
    if (r1_squared < 0 || r2_squared < 0) return std::nullopt;  // a hyperbola
    return arc_between(center, std::sqrt(r1_squared), std::sqrt(r2_squared), p1, p2, 0);
}

std::optional<arc_spec> arc_spec::infer_arc2r(point2 p1, point2 p2, double radius, double tol) {
    const point2 half_chord = (p2 - p1) / 2;
    if (norm2(half_chord) == 0) return std::nullopt;
    const double excess = radius * radius / norm2(half_chord) - 1;
    if (excess < -2 * std::abs(tol)) parse_error_here("Radius too small for distance.");
    const double sense = radius > 0 ? 1 : -1;
    const point2 center =
        p1 + half_chord + sense * std::sqrt(std::max(excess, 0.0)) * left_normal(half_chord);
    const double r = std::max(std::abs(radius), norm(half_chord));
    return arc_between(center, r, r, p1, p2, sense);
}

arc_spec arc_spec::infer_arcca(point2 p1, point2 center, double angle) {
    const double r = distance(p1, center);
    return {center, r, r, mathfn::direction_angle(center.x, center.y, p1.x, p1.y), angle};
}

point2 arc_spec::point_at(double theta) const {
    return center + point2{r1 * std::cos(theta), r2 * std::sin(theta)};
}

double arc_spec::angle_of(point2 p) const {
    return mathfn::direction_angle(0, 0, (p.x - center.x) * r2, (p.y - center.y) * r1);
}

double arc_spec::travel_to(point2 p) const {
    const double turned = sweep < 0 ? start - angle_of(p) : angle_of(p) - start;
    return turned - 2 * pi * std::round((turned - std::abs(sweep) / 2) / (2 * pi));
}

void arc_spec::make_angles(point2 p1, point2 p2, double sense) {
    start = angle_of(p1);
    sweep = angle_of(p2) - start;
    if (std::abs(sweep) > pi) sweep -= std::copysign(2 * pi, sweep);
    if (sweep * sense < 0 && std::abs(sweep) > pi - half_turn_tolerance)
        sweep += std::copysign(2 * pi, sense);
}

arc_place arc_spec::on_arc(point2 p, double tol) const {
    const double travel = travel_to(p), span = std::abs(sweep), margin = tol * span;
    if (travel <= -margin || travel >= span + margin) return arc_place::off;
    if (std::abs(travel) < margin) return arc_place::at_start;
    return std::abs(travel - span) < margin ? arc_place::at_end : arc_place::inside;
}

void arc_spec::bound_arc(dbox3& box) const {
    for (const point2 spoke : {point2{r1, 0}, point2{-r1, 0}, point2{0, r2}, point2{0, -r2}})
        if (on_arc(center + spoke, 0) != arc_place::off)
            box.extend(lift(center + spoke, box.min.z));
}

point2 arc_spec::project(point2 p) const {
    const point2 spoke = p - center;
    const double level = norm(point2{spoke.x / r1, spoke.y / r2});
    return level > 0 ? center + spoke / level : midpoint();
}

double arc_spec::erc_length(double angle) const {
    const double panel = angle / length_panels, half = panel / 2;
    double sum = 0;
    for (int k = 0; k < length_panels; ++k)
        for (const auto [node, weight] : length_rule)
            sum += weight * speed(*this, start + k * panel + half * (1 + node));
    return half * sum;
}

point2 arc_spec::erc_move(double distance) const {
    // Newton's method, kept within a bracket: the speed lies between the two semi-axes.
    const double target = sweep < 0 ? -distance : distance;
    double angle = target / std::max(r1, r2);
    double near = angle, far = target / std::min(r1, r2);
    if (std::abs(erc_length(sweep)) >= distance && distance > 0) far = sweep;
    for (int round = 0; round < erc_move_rounds; ++round) {
        const double excess = erc_length(angle) - target;
        (excess * target > 0 ? far : near) = angle;
        const double step = -excess / erc_length_slope(*this, angle);
        angle += step;
        if (std::abs(step) < erc_move_tolerance) break;
        if (!((angle - near) * (angle - far) <= 0)) angle = (near + far) / 2;
    }
    return point_at(start + angle);
}

double arc_spec::erc_rad(point2 p) const {
    const double k = (r2 / r1) * (r2 / r1);
    const point2 spoke = p - center;
    const double a = k * k * spoke.x * spoke.x, b = spoke.y * spoke.y;
    return (a + b) * std::sqrt(a + b) / (k * b + a);
}
