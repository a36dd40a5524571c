// The surfaces that regions lie on, and the projection of points onto surfaces, faces and edges.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <random>
#include <utility>

#include "baselib/text/bstring.h"
#include "domain/plane/domain.h"
#include "expr/treedif.h"
#include "expr/treeval.h"
#include "solve/pdedat.h"

namespace {

constexpr int max_iterations = 10;  ///< of the secant search, and of the turns of the normal
constexpr int max_jitters = 1000;
constexpr int max_doublings = 60;
constexpr int max_halvings = 120;

// In cell sizes.
constexpr double first_probe = 0.001;
constexpr double bisection_tolerance = 1e-7;
constexpr double secant_tolerance = 1e-8;
constexpr double face_tolerance = 1e-6;

/// The secant search changes its step by a factor within these limits.
constexpr double least_step_ratio = 0.4;
constexpr double greatest_step_ratio = 1.5;
/// Its first step stops just short of the Newton step, where F may cease to be computable.
constexpr double first_step_fraction = 0.999999999;

constexpr double least_slope_factor = 0.01;
/// Where a slope is not computable it is taken this fraction of the step to one side.
constexpr double sidestep = 0.1;

constexpr const char* no_normal = "Can't compute surface normal";

std::optional<point3> gradient_at(evaluator& ev, const tree& gradient, point3 p) {
    ev.overflow_flags = 0;
    point3 value;
    treeval::eval_vec(ev, value, gradient, p);
    if (ev.overflow_flags != 0 || !is_finite(value)) return std::nullopt;
    return value;
}

/// The unit normal at `p` or, failing that, at a point nearby; `reach` becomes how far it looked.
point3 normal_near(evaluator& ev, const tree& F, const tree& G, point3 p, double h, double& reach) {
    reach = first_probe * h;
    if (const auto gradient = gradient_at(ev, G, p)) return unit(*gradient);
    std::minstd_rand engine;  // the same sequence every time, so that meshes repeat
    std::uniform_real_distribution<double> jitter{-1, 1};
    for (int attempt = 0; attempt < max_jitters; ++attempt, reach += first_probe * h) {
        const point3 offset{jitter(engine), jitter(engine), jitter(engine)};
        if (const auto gradient = gradient_at(ev, G, p + offset * reach)) return unit(*gradient);
    }
    parse_error_at(F, no_normal);
}

/// A zero of F between `near`, where F has the sign of `near_value`, and `far`.
point3 bisect(evaluator& ev, const tree& F, point3 near, double near_value, point3 far,
              double tol) {
    for (int k = 0; k < max_halvings && distance(near, far) > tol; ++k) {
        const point3 middle = midpoint(near, far);
        const double value = treeval::eval_at_xyz(ev, F, middle);
        if (value == 0) return middle;
        ((value > 0) == (near_value > 0) ? near : far) = middle;
    }
    return midpoint(near, far);
}

/// A point between `from` and `to` where F has the sign opposite to `sign`, found by a golden
/// search for the least of sign × F; nullopt when the search closes to `tol` without one. A surface
/// that folds back, such as a square root of an absolute value, leaves the normal line on the far
/// side of it only over a sliver that the doubling probes step over.
std::optional<point3> dip_between(evaluator& ev, const tree& F, double sign, point3 from,
                                  point3 to, double tol) {
    constexpr double golden = 0.6180339887498949;
    const auto lifted = [&](point3 p) { return sign * treeval::eval_at_xyz(ev, F, p); };
    point3 inner = lerp(to, from, golden), outer = lerp(from, to, golden);
    double at_inner = lifted(inner), at_outer = lifted(outer);
    for (int k = 0; k < max_halvings && distance(from, to) > tol; ++k) {
        if (at_inner <= 0) return inner;
        if (at_outer <= 0) return outer;
        if (at_inner < at_outer) {
            to = std::exchange(outer, inner);
            at_outer = at_inner;
            inner = lerp(to, from, golden);
            at_inner = lifted(inner);
        } else {
            from = std::exchange(inner, outer);
            at_inner = at_outer;
            outer = lerp(from, to, golden);
            at_outer = lifted(outer);
        }
    }
    return std::nullopt;
}

/// A probe of the normal line and the value of F there.
struct probe_point {
    point3 p;
    double value;
};

}  // namespace

void domain::phoney_sheets() {
    const treecontext context{*problem};
    for (treevector* list : {&regsurf, &regsurfgrad, &regsurfcurv}) list->resize(regionlist.size());
    for (int r = 1; r <= regionlist.size(); ++r) {
        regsurf[r] = trees::coord_node(3);
        regsurfgrad[r] = treedif::gradient3(context, regsurf[r]);
        regsurfcurv[r] = treedif::gradient3_pair(context, regsurfgrad[r]);
    }
}

double domain::surface_height(int region, point2 p) const {
    evaluator& ev = problem->evaluator_for(eval_role::assembly);
    return 0 - treeval::eval_at_xyz(ev, regsurf[region], lift(p));  // never a negative zero
}

double domain::threed_feature(point3 p, point2 direction, int region) const {
    if (region == 0) return 1;
    evaluator& ev = problem->evaluator_for(eval_role::assembly);
    for (const double side : {0.0, -sidestep, sidestep}) {
        const point2 at = p.xy() + left_normal(direction) * side;
        if (const auto gradient = gradient_at(ev, *regsurfgrad[region], lift(at)))
            return std::max(1 / std::hypot(dot(gradient->xy(), unit(direction)), 1.0),
                            least_slope_factor);
    }
    parse_error_at(regsurf[region],
                   strformat("Surface function is not computable\nat (%g,%g)", p.x, p.y));
}

void domain::push_to_surface(point3& p, const tree& F, const tree& G, double h, evaluator& ev) {
    const double start_value = treeval::eval_at_xyz(ev, F, p);
    if (start_value == 0) return;
    double step = 0;
    const point3 normal = normal_near(ev, F, G, p, h, step);
    const double sign = start_value > 0 ? 1 : -1, tol = bisection_tolerance * h;
    // The last two probes on each side, nearest first; both start at the point itself.
    std::array<std::array<probe_point, 2>, 2> sides{};
    for (auto& side : sides) side = {probe_point{p, start_value}, probe_point{p, start_value}};
    for (int k = 0; k < max_doublings; ++k, step *= -2) {
        const point3 probe = p + normal * step;
        const double value = treeval::eval_at_xyz(ev, F, probe);
        if (value == 0 || (value > 0) != (start_value > 0)) {
            p = value == 0 ? probe : bisect(ev, F, p, start_value, probe, tol);
            return;
        }
        auto& [last, before] = sides[step > 0 ? 0 : 1];
        // F came nearer to zero at the last probe of this side than on either side of it.
        if (std::abs(last.value) < std::abs(before.value) &&
            std::abs(last.value) < std::abs(value))
            if (const auto dip = dip_between(ev, F, sign, before.p, probe, tol)) {
                p = bisect(ev, F, before.p, before.value, *dip, tol);
                return;
            }
        before = last;
        last = {probe, value};
    }
    parse_error_at(F, strformat("Can't find the surface near (%g,%g,%g)", p.x, p.y, p.z));
}

void domain::push_to_surface_along(point3& p, const tree& F, const tree& G, point3 direction,
                                   double h, evaluator& ev) {
    const double slope = norm(gradient_at(ev, G, p).value_or(point3{}));
    const point3 start = p;
    const double start_value = treeval::eval_at_xyz(ev, F, start);
    double step = -first_step_fraction * start_value / (slope > 0 ? slope : 1);
    for (int k = 0; k < max_iterations; ++k) {
        p = start + direction * step;
        const double value = treeval::eval_at_xyz(ev, F, p);
        if (std::abs(value) < secant_tolerance * h) return;
        if (value != start_value)
            step *= std::clamp(start_value / (start_value - value), least_step_ratio,
                               greatest_step_ratio);
    }
}

void domain::push_to_face(int face, point3& p, double h) {
    evaluator& ev = problem->evaluator_for(eval_role::assembly);
    const facerec& record = facelist[face];
    const point3 start = p;
    for (int k = 0; k < max_iterations; ++k) {
        const auto gradient = gradient_at(ev, *record.gradient, p);
        if (!gradient && k == 0) return;
        if (!gradient) parse_error_at(record.function, no_normal);
        const point3 previous = std::exchange(p, start);
        push_to_surface_along(p, *record.function, *record.gradient, unit(*gradient), h, ev);
        if (distance(p, previous) <= face_tolerance * h) break;
    }
    check_bounds_point(bounds, p);
}

void domain::lift_to_edge(int edge, point3& p) {
    const edgerec& record = edgelist[edge];
    if (record.type != curve_type::vline) {
        record.push_to_bdry(p);
        const facerec* surface = nullptr;
        for (const int f : record.faces)
            if (facelist[f].live && facelist[f].kind == face_kind::surface) surface = &facelist[f];
        // F = z − f(x, y), so the Newton step in z is −F, and exact.
        evaluator& ev = problem->evaluator_for(eval_role::assembly);
        if (surface) p.z -= treeval::eval_at_xyz(ev, surface->function, p);
    }
    check_bounds_point(bounds, p);
}
