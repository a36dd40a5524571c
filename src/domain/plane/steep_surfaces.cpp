// Sizes for surfaces too steep to be meshed as the plane lifted onto them.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "domain/plane/domain.h"
#include "expr/treeval.h"
#include "solve/pdedat.h"

namespace {

/// A surface is steep where it rises more than this in a unit across. Its lifted plane mesh is
/// judged by how much of the volume it misses, and meshed by the surface's shape where too much:
/// lids of slope 4 to 6 (1 + 0.3 cos 6πx, 1 + 0.4 cos 4πx) missed 0.2 to 0.6% of it lifted at
/// some sizes, and the gentler ones tried stay within a tenth of a percent.
constexpr double steep_slope = 3;
/// Near its crests, troughs and saddles, where a steep surface rises less than this, it is sized
/// as though it rose this much, along its own gradient or its sharpest bend: a surface bends most
/// where it is level, and sized there by its bends as they are, its cells would be a hundredth of
/// those around; sized as the plane, it would be crossed by cells many times larger than the cells
/// just beside it, which lie flat over a crest and twist over a saddle.
constexpr double sloping = 3;
/// Of the plan, in each direction, the samples that look for a steep place.
constexpr int slope_samples = 64;
/// A cell fits twice across the gap between two sides of a steep surface, so that the cells
/// between them can have corners of their own there: a crest or a trough thinner than two cells
/// leaves the front only cells with a face on either side.
constexpr double gap_share = 0.5;
/// The gap is looked for this many cell sizes out, in steps of this share of the size.
constexpr double gap_reach = 2, gap_stride = 0.1;
/// The difference step of the curvature, as a share of the size.
constexpr double bend_stride = 0.05;

/// The gradient (fx, fy) of a height, raised to the length `sloping` where it is shorter: along
/// itself, or where it all but vanishes along the sharpest bend of the Hessian.
std::pair<double, double> at_least_sloping(double fx, double fy, double fxx, double fxy,
                                           double fyy) {
    const double length = std::hypot(fx, fy);
    if (length >= sloping) return {fx, fy};
    // Below a thousandth of the slope the gradient's own direction is rounding.
    constexpr double level = 1e-3 * sloping;
    if (length > level) return {sloping * fx / length, sloping * fy / length};
    // The eigenvector of the largest eigenvalue in size of [[fxx, fxy], [fxy, fyy]].
    const double half = (fxx - fyy) / 2, radius = std::hypot(half, fxy);
    const double sharpest = (fxx + fyy) / 2 >= 0 ? radius : -radius;
    double ex = fxy, ey = sharpest - half;
    if (std::hypot(ex, ey) == 0) ex = 1, ey = 0;
    const double e = std::hypot(ex, ey);
    return {sloping * ex / e, sloping * ey / e};
}

/// The largest normal curvature of the height with gradient (fx, fy) and Hessian
/// [[fxx, fxy], [fxy, fyy]], from its fundamental forms.
double largest_bend(double fx, double fy, double fxx, double fxy, double fyy) {
    const double e = 1 + fx * fx, f = fx * fy, g = 1 + fy * fy, w = std::sqrt(e + fy * fy);
    const double l = fxx / w, m = fxy / w, n = fyy / w, det = e * g - f * f;
    const double gauss = (l * n - m * m) / det, mean = (e * n - 2 * f * m + g * l) / (2 * det);
    return std::abs(mean) + std::sqrt(std::max(mean * mean - gauss, 0.0));
}

/// A place where a steep surface slopes less than `sloping` lies in a level patch: across a
/// crest, a trough or a saddle, the slope climbs from level to `sloping` either way. On a barely
/// steep surface, as 1 + 0.5 cos 2πx, the patch spans most of a wave, and sized as though it
/// sloped 3 it was bridged by cells of the plane's size: the chords across the trough between the
/// walls' crests stood above it, and the volume came out 0.3 to 0.6% over. A patch wide enough
/// for cells of this share of the plane's size is sized by its bend as it is, down to this share
/// of the size asked: the chords' gap, as the square of the cells' size, is a ninth of the plane's
/// cells'. At half, ridges of slope 3.1 and 3.8 came out 0.17 to 0.19% over at NGRID 4 to 6; at a
/// third, within 0.1%.
constexpr double level_floor = 1.0 / 3;

/// Whether the level patch through a point with this Hessian is wide enough for a cell of the
/// size: its width along its sharpest bend, 2 `sloping` / |that bend| where the height is nearly
/// quadratic. A narrower patch, as an egg crate's crests of slope 12 (0.03 across, against a third
/// of the plane's cells, 0.05 at NGRID 12), lies under cells that its slopes ask for.
bool holds_cells(double fxx, double fxy, double fyy, double size) {
    const double sharpest = std::abs(fxx + fyy) / 2 + std::hypot((fxx - fyy) / 2, fxy);
    return 2 * sloping >= size * sharpest;
}

}  // namespace

point3 domain::surface_gradient(int region, point3 p) const {
    point3 gradient{0, 0, 1};
    if (regsurfgrad.has(region) && regsurfgrad[region])
        treeval::eval_vec(problem->evaluator_for(eval_role::assembly), gradient,
                          regsurfgrad[region].get(), p);
    return gradient;
}

bool domain::rises_steeply(int region, const dbox& plan) const {
    if (!regsurfgrad.has(region) || !regsurfgrad[region]) return false;
    for (int i = 0; i <= slope_samples; ++i)
        for (int j = 0; j <= slope_samples; ++j) {
            const point2 at{std::lerp(plan.min.x, plan.max.x, double(i) / slope_samples),
                            std::lerp(plan.min.y, plan.max.y, double(j) / slope_samples)};
            const point3 g = surface_gradient(region, lift(at, surface_height(region, at)));
            if (std::hypot(g.x, g.y) > steep_slope * std::abs(g.z)) return true;
        }
    return false;
}

bool domain::is_sloping(int region, point3 p) const {
    const point3 g = surface_gradient(region, lift(p.xy(), surface_height(region, p.xy())));
    return std::hypot(g.x, g.y) > sloping * std::abs(g.z);
}

bool domain::is_steep(int region, point3 p) const {
    const point3 g = surface_gradient(region, lift(p.xy(), surface_height(region, p.xy())));
    return std::hypot(g.x, g.y) > steep_slope * std::abs(g.z);
}

// The largest normal curvature k comes from the fundamental forms of the height's differences; a
// cell of size θ / k turns the surface by the CURVATURE angle θ. Where the surface is nearly level,
// k is taken as though it sloped `sloping`, and, in a level patch wide enough, as it is, with a
// floor. The gap is sought along the normal on either side, as the first point that lies across
// the surface again.
double domain::steep_surface_size(int region, point3 p, double size) const {
    const point3 base = lift(p.xy(), surface_height(region, p.xy()));
    const point3 gradient = surface_gradient(region, base);
    const auto height = [&](double dx, double dy) {
        return surface_height(region, {p.x + dx, p.y + dy});
    };
    double wanted = size;
    if (const double allowed = problem->settings.curvature * std::numbers::pi / 180; allowed > 0) {
        const double d = bend_stride * size;
        const double east = height(d, 0), west = height(-d, 0), north = height(0, d),
                     south = height(0, -d);
        const double fxx = (east - 2 * base.z + west) / (d * d),
                     fyy = (north - 2 * base.z + south) / (d * d),
                     fxy = (height(d, d) - height(d, -d) - height(-d, d) + height(-d, -d)) /
                           (4 * d * d);
        const double gx = (east - west) / (2 * d), gy = (north - south) / (2 * d);
        const auto [fx, fy] = at_least_sloping(gx, gy, fxx, fxy, fyy);
        if (const double bend = largest_bend(fx, fy, fxx, fxy, fyy); bend > 0)
            wanted = std::min(wanted, allowed / bend);
        if (std::hypot(gx, gy) < sloping && holds_cells(fxx, fxy, fyy, level_floor * basesize))
            if (const double bend = largest_bend(gx, gy, fxx, fxy, fyy); bend > 0)
                wanted = std::min(wanted, std::max(allowed / bend, level_floor * size));
    }
    const point3 normal = unit(gradient);
    const double reach = gap_reach * size, stride = gap_stride * size;
    double gap = reach;
    for (const double side : {1.0, -1.0})
        for (double t = stride; t < gap; t += stride) {
            const point3 q = base + side * t * normal;
            if ((q.z - surface_height(region, q.xy())) * side * gradient.z < 0) gap = t;
        }
    if (gap < reach) wanted = std::min(wanted, gap_share * gap);
    return wanted;
}
