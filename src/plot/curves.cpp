#include "plot/curves.h"

#include <algorithm>
#include <random>

#include "baselib/runtime/errors.h"
#include "graphics/grafcore.h"
#include "plot/axes.h"

namespace plotcore {
namespace {

constexpr int least_tagged_points = 4;
constexpr int most_candidates = 10;
// Squared distances in text lines.
constexpr double tag_clearance = 2;  // between two tags
constexpr double gap_length = 1;     // between the points on either side of the gap
constexpr double tag_radius = 0.25;  // from a tag's centre to the ends of the curve
/// Curves of more points than this have their tags shifted, by at most this share of the points.
constexpr int longest_unshifted = 7;
constexpr double largest_shift = 0.47;
/// The ends of the curve beside a tag are sought in so many steps towards its centre.
constexpr int connector_steps = 10;
constexpr double connector_step = 1.0 / connector_steps;

double lines_apart_squared(const drawframe& frame, point2 a, point2 b) {
    return norm2(point2{(a.x - b.x) / frame.text_size.x, (a.y - b.y) / frame.text_size.y});
}

/// A point near the middle, shifted so that the tags of parallel curves do not line up. The same
/// picture gets the same shifts every time.
int first_candidate(int count, int tags_placed) {
    if (count <= longest_unshifted) return count / 2;
    std::seed_seq seed{count, tags_placed};
    std::minstd_rand generator{seed};
    const double shift = 2.0 * generator() / generator.max() - 1;
    return count / 2 + static_cast<int>((count - 3) * largest_shift * shift);
}

/// The point at which the gap starts; 0 when no free place is found.
int choose_gap(const drawframe& frame, const dpointvector& points, const dpointvector& placed) {
    const int count = points.size();
    int k = first_candidate(count, placed.size());
    for (int step = 1; step <= most_candidates; ++step) {
        const auto crowds = [&](point2 tag) {
            return lines_apart_squared(frame, points[k], tag) <= tag_clearance;
        };
        if (std::ranges::none_of(placed, crowds)) return k;
        k += k > count / 2 ? -step : step;
        if (k <= 1 || k > count - 2) break;
    }
    return 0;
}

/// Where the line from `from` to the tag's centre stops.
point2 short_of(const drawframe& frame, point2 from, point2 centre) {
    for (int step = 0; step < connector_steps; ++step) {
        const point2 p = lerp(from, centre, connector_step * step);
        if (lines_apart_squared(frame, p, centre) <= tag_radius) return p;
    }
    return centre;
}

/// Draws one curve that is given in plot coordinates.
void draw_t(drawframe& frame, const dpointvector& points, dpointvector& placed,
            std::string_view tag) {
    const int count = points.size();
    const bool wanted = count >= least_tagged_points && !tag.empty();
    const int before = wanted ? choose_gap(frame, points, placed) : 0;
    if (before == 0) return grafcore::drawpoly(frame, points);

    int after = before + 1;
    while (after < count &&
           lines_apart_squared(frame, points[after], points[before]) < gap_length) {
        ++after;
    }
    const point2 centre =
        after - before > 1 ? points[(before + after) / 2] : midpoint(points[before], points[after]);
    if (before > 1) grafcore::drawpoly_part(frame, points, 1, before);
    if (after < count) grafcore::drawpoly_part(frame, points, after, count - after + 1);
    grafcore::drawline(frame, points[before], short_of(frame, points[before], centre));
    grafcore::drawline(frame, short_of(frame, points[after], centre), points[after]);
    grafcore::textcenter(frame, 0.5, 0.5);
    grafcore::printtext(frame, centre, tag);
    placed.push(centre);
}

/// Draws the pieces of a curve given in plot coordinates: a hidden point, or one that has no
/// finite plot coordinates, ends a piece; so does a last point, after it has been drawn.
void draw_pieces(drawframe& frame, const dpointvector& points, const vector1<point_flag>& flags,
                 dpointvector& placed, std::string_view tag) {
    dpointvector piece;
    for (int i = 1; i <= points.size(); ++i) {
        const point_flag flag = flags.empty() ? point_flag::inner : flags[i];
        const bool shown = flag != point_flag::hidden && is_finite(points[i]);
        if (shown) piece.push(points[i]);
        if (!piece.empty() && (!shown || flag == point_flag::last || i == points.size())) {
            draw_t(frame, piece, placed, tag);
            piece.clear();
        }
    }
}

}  // namespace

dpointvector map_data(const drawframe& frame, const dvector& xs, const dvector& ys) {
    if (xs.size() != ys.size()) exec_err("LENGTH ERROR");
    dpointvector out(xs.size());
    for (int i = 1; i <= xs.size(); ++i) out[i] = plot_coordinates(frame, point2{xs[i], ys[i]});
    return out;
}

dpointvector map_data_1(const drawframe& frame, const dpointvector& points) {
    dpointvector out(points.size());
    for (int i = 1; i <= points.size(); ++i) out[i] = plot_coordinates(frame, points[i]);
    return out;
}

void draw_tagged(drawframe& frame, const dpointvector& points, dpointvector& placed,
                 std::string_view tag) {
    draw_pieces(frame, map_data_1(frame, points), {}, placed, tag);
}

void draw_tagged(drawframe& frame, const dvector& xs, const dvector& ys, dpointvector& placed,
                 std::string_view tag, const vector1<point_flag>& flags) {
    if (!flags.empty() && flags.size() != xs.size()) exec_err("LENGTH ERROR");
    draw_pieces(frame, map_data(frame, xs, ys), flags, placed, tag);
}

}  // namespace plotcore
