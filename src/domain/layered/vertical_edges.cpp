// The sizes and the nodes along the vertical edges of a layer.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "baselib/numeric/vecops.h"
#include "baselib/runtime/errors.h"
#include "baselib/runtime/trace.h"
#include "domain/layered/layered_mesher.h"
#include "mesh/generate/size_field.h"
#include "solve/pdedat.h"

namespace {

constexpr int fewest_samples = 32;
constexpr int mixing_passes = 4;

// The end of a thin wall is a straight plan edge at least `thin_wall_ratio` times shorter than
// every other edge at its two joints, between two straight edges that leave it side by side,
// within `thin_wall_splay` of parallel: the wall's long faces. The face over the end is a strip
// as narrow as the wall, so the nodes up the wall's corners start at ASPECT times that width at
// the lids; away from them they may grow until the strip's triangles are `thin_wall_stretch`
// times as tall as ASPECT allows. Up the end of a wall far thinner than the cells they stand as
// far apart as the nodes along a thin strip (`along_strip`), unless the solid is being meshed with
// them as up a wider wall's (`stretch_wall_ends`) or with its strips unstretched, but never more
// than `domainspec::wall_end_cap` times ASPECT times its width: an end 4e-5 wide with nodes a 24th
// of the largest size apart up its corners, its triangles a hundred times as tall as wide, left
// the front beside the corner open, and so did one with them half as far apart as the cap allows,
// the cells graded from the corners crowding round the end. The long faces then coarsen with
// height, and with them the cells on both sides of the wall, which would otherwise be graded from
// its width over its whole height.
constexpr double thin_wall_ratio = 8;
constexpr double thin_wall_splay = 0.866;  // cosine of 30 degrees
constexpr double thin_wall_stretch = 3;
// How far along a neck's edges, in widths of the neck, the gap is measured again, and how much it
// must have widened there.
constexpr double neck_reach = 4;
constexpr double neck_opening = 1.5;
// Two edges that leave a joint within a small angle of each other make a sharp point. Where two
// circles cross at a small angle they leave a lens whose walls face each other across less than a
// hundredth of their radii, and each wall's cells are flat chords: a chord as long as the lens
// sags as far as the lens is wide, so the walls' cells meet or cross unless the nodes up the lens's
// points are spaced well below its length. A line that cuts a lens off a circle, crossing it at an
// angle a, leaves one 2a of the circle long, which a single cell of the arc spans whenever a is
// under half of GRIDARC: its points are sharp up to that angle, and never below about 10 degrees.
constexpr double least_sharp_point_sine = 0.17;

/// The sine of the angle under which two edges leaving a joint make a sharp point, for GRIDARC
/// `gridarc` (degrees).
double sharp_point_sine(double gridarc) {
    return std::max(least_sharp_point_sine,
                    std::sin(std::min(gridarc, 90.0) / 2 * std::numbers::pi / 180));
}

/// The unit direction in plan along which edge `e` leaves its joint `j`.
point2 leaving(const domain& plan, int e, int j) {
    const edgerec& edge = plan.edgelist[e];
    const int other = edge.from == j ? edge.to : edge.from;
    return unit(plan.jointlist[other].point.xy() - plan.jointlist[j].point.xy());
}

/// True when edge `e` of the plan is the end of a thin wall.
bool ends_thin_wall(const domain& plan, int e) {
    const edgerec& end = plan.edgelist[e];
    if (!end.is_straight() || end.from == end.to) return false;
    for (const int j : {end.from, end.to})
        for (const int other : plan.jointlist[j].edges)
            if (other != e && plan.edgelist[other].length < thin_wall_ratio * end.length)
                return false;
    for (const int a : plan.jointlist[end.from].edges)
        for (const int b : plan.jointlist[end.to].edges)
            if (a != e && b != e && plan.edgelist[a].is_straight() &&
                plan.edgelist[b].is_straight() &&
                dot(leaving(plan, a, end.from), leaving(plan, b, end.to)) >= thin_wall_splay)
                return true;
    return false;
}

/// The largest spacing up the corners of a thin wall's end whose cells may be `across` wide across
/// it (ASPECT times its width), in a solid whose largest cell size is `largest_size`, with the
/// spacing capped at `cap` times `across`.
double thin_wall_end_spacing(double across, double largest_size, double cap) {
    return std::min(along_strip(across, largest_size), cap * across);
}

/// True when edge `e` of the plan runs from a joint where outlines meet (three edges or more, as
/// where one outline crosses another) at which some other edge is at least `thin_wall_ratio`
/// times longer: a short piece of one outline between its crossing with another and a corner
/// just past it, or of the other outline between two such crossings, where the two nearly
/// coincide. Such pieces come in twos and threes round a sliver as narrow as they are short. The
/// strip over each is as narrow as a thin wall's end, and the sliver is the same at every height,
/// so the nodes up their corners space out with height as a wall's do.
bool leads_to_crossing(const domain& plan, int e) {
    const edgerec& piece = plan.edgelist[e];
    if (piece.from == piece.to) return false;
    for (const int j : {piece.from, piece.to}) {
        const lvector& meeting = plan.jointlist[j].edges;
        if (meeting.size() >= 3 && std::ranges::any_of(meeting, [&](int other) {
                return plan.edgelist[other].length >= thin_wall_ratio * piece.length;
            }))
            return true;
    }
    return false;
}

/// True when edge `e` of the plan is a straight edge at least `thin_wall_ratio` times shorter than
/// the one other edge at each of its two joints, where no other outline meets, and so short that
/// its face, stretched three times up the joints, would still be far narrower than the cells of a
/// solid whose largest size is `largest_size` (`stretches_along`): a corner cut off by a hair. The
/// face over it is a strip as narrow as the edge, the same at every height; spaced up its joints
/// at ASPECT times its length, it graded the whole solid: a pentagonal hole with one corner cut by
/// an edge 1e-4 long filled a unit box under a layer 0.6 high with 111,000 nodes in a minute, and
/// ran for minutes under one 1.2 high, where the plane takes 357 nodes. Its nodes space out with
/// height as up a thin wall's end, to as far apart as along a thin strip (`along_strip`), so that
/// the cells graded from them hardly depend on how short the edge is. The face's triangles are
/// then needles, hundreds of times as tall as wide, from which the front advances only where its
/// least-volume test weighs them by their area (`domainspec::cut_corners`); capped at 20 times
/// ASPECT times the edge's length, for a second attempt (`domainspec::cut_corner_cap`), they were
/// spaced as the cut grew shorter, and a corner cut 3e-5 long graded 21,000 nodes where one 1e-4
/// long graded 7,900. So too a piece of a sliver, between a crossing and a corner just past it
/// (`leads_to_crossing`): spaced at three times ASPECT times its length up the whole height, a
/// corner 1.1e-4 from another region's edge, cut off 1.6e-4 from it, graded a million nodes under
/// layers 1.6 high in all, where the plane takes 2,900; spaced out so, 196,000 in 11 s.
bool cuts_corner(const domain& plan, int e, double aspect, double largest_size) {
    const edgerec& piece = plan.edgelist[e];
    if (!piece.is_straight() || piece.from == piece.to ||
        !stretches_along(piece.length, aspect, largest_size))
        return false;
    if (leads_to_crossing(plan, e)) return true;
    for (const int j : {piece.from, piece.to}) {
        const lvector& meeting = plan.jointlist[j].edges;
        if (meeting.size() != 2) return false;
        for (const int other : meeting)
            if (other != e && plan.edgelist[other].length < thin_wall_ratio * piece.length)
                return false;
    }
    return true;
}

/// The plan distance from `p` to the nearest live edge of the plan that does not end at joint `j`.
double gap_beside(const domain& plan, int j, point3 p) {
    double gap = std::numeric_limits<double>::infinity();
    for (const edgerec& edge : plan.edgelist)
        if (edge.live && !edge.ends_at(j))
            gap = std::min(gap, edge.edge_distance(plan.jointlist, p, 0));
    return gap;
}

/// The width of the neck at joint `j`, or 0 where there is none. A corner may come far nearer to
/// another outline than its own edges are long without crossing it, as where a polygon's corner
/// lies a hair inside a circle: the strip between the corner's vertical edge and the wall it faces
/// is that narrow at every height. Its edges must each be at least `thin_wall_ratio` times longer
/// than the gap, and both must draw away from the other outline, so that the gap has widened by
/// `neck_opening` a few widths along each: beside a wall or a slot, whose sides run on side by
/// side, it has not.
double neck_at(const domain& plan, int j) {
    const point3 corner = plan.jointlist[j].point;
    const double gap = gap_beside(plan, j, corner);
    const lvector& edges = plan.jointlist[j].edges;
    if (!(gap > 0) || edges.empty()) return 0;
    for (const int e : edges) {
        const edgerec& edge = plan.edgelist[e];
        if (edge.from == edge.to || edge.length < thin_wall_ratio * gap) return 0;
        const double along = std::min(neck_reach * gap, edge.length / 2);
        const point3 p =
            edge.move_dist(plan.jointlist, edge.from == j ? along : edge.length - along);
        if (gap_beside(plan, j, p) < neck_opening * gap) return 0;
    }
    return gap;
}

/// How much farther than the strip is wide the joint where a strip starts may lie from its other
/// side: the outer corner of a square bend lies the diagonal away.
constexpr double strip_start = 2;

/// Whether joint `j` only parts one outline in two, its two edges leaving it nearly straight on, as
/// a circle's start or the joints a solid's layers give its circles.
bool parts_one_outline(const domain& plan, int j) {
    const lvector& meeting = plan.jointlist[j].edges;
    if (meeting.size() != 2) return false;
    const auto way_out = [&](int e) {
        const edgerec& edge = plan.edgelist[e];
        const double step = edge.length * 1e-3;
        return unit(
            edge.move_dist(plan.jointlist, edge.from == j ? step : edge.length - step).xy() -
            plan.jointlist[j].point.xy());
    };
    return dot(way_out(meeting[1]), way_out(meeting[2])) < -thin_wall_splay;
}

/// The width of the thinnest strip of the domain beside joint `j`, the joint within
/// `strip_start` widths of its other side, that an edge leaving the joint runs along just past it,
/// far thinner than the cells of a solid whose largest size is `largest_size` (see
/// `stretches_along`); 0 where none does. Where a slot opens, across which no part of the domain
/// lies, the nodes up the joints keep their spacing: so spaced, a slot 1e-4 wide cut 0.8 into a
/// unit square left the front open at NGRID 5.
double strip_beside(const domain& plan, int j, double aspect, double largest_size) {
    double width = 0;
    for (const int e : plan.jointlist[j].edges) {
        const edgerec& edge = plan.edgelist[e];
        if (edge.from == edge.to || !(edge.length > 0)) continue;
        const double along = std::min(edge.length / 4, thin_strip_share * largest_size);
        const point3 p =
            edge.move_dist(plan.jointlist, edge.from == j ? along : edge.length - along);
        for (const edgerec& other : plan.edgelist) {
            if (!other.live || other.number == e || other.ends_at(j)) continue;
            point3 foot;
            const double gap = other.edge_distance(plan.jointlist, p, foot, plan.bounds.fuzz);
            if (gap > 0 && (width == 0 || gap < width) &&
                stretches_along(gap, aspect, largest_size) &&
                runs_beside(plan.jointlist, edge, p, other, foot, strip_stretch * aspect * gap) &&
                other.edge_distance(plan.jointlist, plan.jointlist[j].point, 0) <=
                    strip_start * gap &&
                plan.find_region(lerp(p, foot, 0.5)) != 0)
                width = gap;
        }
    }
    return width;
}

/// The width of the thinnest strip that starts at joint `j` (`strip_beside`); 0 where none does.
/// Such a joint stands at the bend of a thin wall, and the strip's faces meet up its vertical edge.
/// A joint that only parts one outline in two lies along any strip that passes it, and starts none.
double strip_leaving(const domain& plan, int j, double aspect, double largest_size) {
    return parts_one_outline(plan, j) ? 0 : strip_beside(plan, j, aspect, largest_size);
}

/// How many times thinner than the widest strip whose nodes along it stand the least share of the
/// largest size apart (`strip_spacing_share`) a strip must be for the joints that only part its
/// outlines to be spaced as along it. A ring 3e-4 wide at NGRID 3, nearly eight times thinner,
/// needs it; the crescent 2.2e-3 wide beside the lens of two circles crossing at 1.5 degrees, at
/// that size barely so thin, closes with its circle's start spaced by its bend, as it was.
constexpr double passing_strip_thinness = 3;

/// Whether the joints that only part the outlines of a strip `width` wide are spaced as along it.
bool passing_joints_spaced(double width, double aspect, double largest_size) {
    return passing_strip_thinness * strip_stretch * aspect * width <=
           strip_spacing_share * largest_size;
}

/// Whether, across a strip `width` wide from joint `j`, some edge faces the joint along its length,
/// with none of its joints there: as the bar of a T faces the joints where its stem leaves it.
bool faces_jointless_side(const domain& plan, int j, double width) {
    const point3 at = plan.jointlist[j].point;
    for (const edgerec& other : plan.edgelist) {
        if (!other.live || other.type == curve_type::vline || other.ends_at(j)) continue;
        point3 foot;
        if (!(other.edge_distance(plan.jointlist, at, foot, plan.bounds.fuzz) <=
              strip_start * width))
            continue;
        const double along = other.get_dist(plan.jointlist, foot);
        if (along > strip_start * width && along < other.length - strip_start * width) return true;
    }
    return false;
}

/// True when two edges leave joint `j` of the plan within an angle of sine `sine` of each other: a
/// point taken a quarter of the shorter one's length along either lies nearer to the other than
/// that sine times the quarter.
bool sharp_point_at(const domain& plan, int j, double sine) {
    const lvector& edges = plan.jointlist[j].edges;
    for (const int a : edges)
        for (const int b : edges) {
            const edgerec &along = plan.edgelist[a], &other = plan.edgelist[b];
            if (a == b || along.from == along.to || other.from == other.to) continue;
            const double reach = std::min(along.length, other.length) / 4;
            const point3 p =
                along.move_dist(plan.jointlist, along.from == j ? reach : along.length - reach);
            if (reach > 0 && other.edge_distance(plan.jointlist, p, 0) < sine * reach)
                return true;
        }
    return false;
}

/// A circle whose bend (GRIDARC times its radius) is at least `column_share` times smaller than the
/// largest cells, and whose wall would hold `column_rows` cells of that size or more up its height,
/// is walled in columns of cells (see `layered_mesher::column_mesh_face`), and the nodes up its
/// joints may stand up to `column_stretch` times its bend apart away from the lids. Spaced at its
/// bend over the whole height, the wall of a circle of radius 1e-3 under a layer 0.6 high held
/// some 4,600 nodes up each joint, and the solid, graded from that line of small cells, 100,000
/// nodes, a fifth of them inside the circle. A wall meshed freely with so tall a spacing let a
/// single chord span each quarter of the circle half way up, and the circle's region lost a third
/// of its volume: the columns keep the lids' nodes round the circle at every height, so that the
/// wall's chords sag no more than the lids' do. The solid is graded from the columns' rows, and
/// its cells are as many as the rows: stretched six times rather than four (at the default
/// GRIDARC, as far apart as ASPECT times the length of a quarter of the circle, which also bounds
/// them), a circle of radius 5e-4 under lids z = -x and z = 0.5 at NGRID 6 took 35 to 43 s with
/// 54,000 nodes against 124 s with 88,000, and one of radius 1e-3 in a unit square under a layer
/// 1 high, with curved cells, 12 s with 187,000 against 36 s with 279,000.
constexpr double column_share = 16;
constexpr double column_rows = 100;
constexpr double column_stretch = 6;
/// Plan points closer than this share of a circle's radius or bend are one.
constexpr double column_fit = 1e-6;
/// The most that a lid's node round a circle walled in columns may stand from its partner on the
/// other lid, as a share of the spacing round it.
constexpr double column_skew = 0.5;

/// True when joint `j` of the plan parts one circle only: its two edges are arcs of that circle.
bool on_one_circle(const domain& plan, int j) {
    const lvector& edges = plan.jointlist[j].edges;
    if (edges.size() != 2) return false;
    const edgerec &a = plan.edgelist[edges[1]], &b = plan.edgelist[edges[2]];
    if (!a.is_arc() || !b.is_arc() || !a.arc.is_circle() || !b.arc.is_circle() ||
        a.from == a.to || b.from == b.to)
        return false;
    const double r = std::abs(a.arc.r1), fit = column_fit * r;
    return std::abs(std::abs(b.arc.r1) - r) <= fit && distance(a.arc.center, b.arc.center) <= fit;
}

/// True when joints `j` and `k` of the plan, each on one circle, are on the same one.
bool same_circle(const domain& plan, int j, int k) {
    const arc_spec &a = plan.edgelist[plan.jointlist[j].edges[1]].arc,
                   &b = plan.edgelist[plan.jointlist[k].edges[1]].arc;
    const double r = std::abs(a.r1), fit = column_fit * r;
    return std::abs(std::abs(b.r1) - r) <= fit && distance(a.center, b.center) <= fit;
}

}  // namespace

bool domainspec::has_sharp_points(double gridarc) const {
    const double sine = sharp_point_sine(gridarc);
    for (int layer = 1; layer <= vedge_map.size() && layer <= layers.size(); ++layer)
        for (int j = 1; j <= vedge_map[layer].size(); ++j)
            if (const int e = vedge_map[layer][j];
                e && extruded->edgelist[e].live && sharp_point_at(layers[layer], j, sine))
                return true;
    return false;
}

bool domainspec::has_free_strip_ends(double aspect, double largest_size) const {
    for (int layer = 1; layer <= vedge_map.size() && layer <= layers.size(); ++layer)
        for (int j = 1; j <= vedge_map[layer].size(); ++j)
            if (const int e = vedge_map[layer][j];
                e && extruded->edgelist[e].live && layers[layer].jointlist[j].edges.size() == 1 &&
                strip_leaving(layers[layer], j, aspect, largest_size) > 0)
                return true;
    return false;
}

namespace {

/// Whether `test` holds for some joint of the layers, given by its layer and number, where a
/// thin strip leaves another across from its side with no joint of its own, under a live
/// vertical edge.
template <class Test>
bool some_tee_junction(const domainspec& spec, double aspect, double largest_size, Test test) {
    for (int layer = 1; layer <= spec.vedge_map.size() && layer <= spec.layers.size(); ++layer) {
        const domain& plan = spec.layers[layer];
        for (int j = 1; j <= spec.vedge_map[layer].size(); ++j) {
            const int e = spec.vedge_map[layer][j];
            if (!e || !spec.extruded->edgelist[e].live || parts_one_outline(plan, j)) continue;
            if (const double width = strip_beside(plan, j, aspect, largest_size);
                width > 0 && faces_jointless_side(plan, j, width) && test(layer, j))
                return true;
        }
    }
    return false;
}

}  // namespace

bool domainspec::has_tee_junctions(double aspect, double largest_size) const {
    return some_tee_junction(*this, aspect, largest_size, [](int, int) { return true; });
}

bool domainspec::tee_junction_near(const open_front& open, double aspect,
                                   double largest_size) const {
    const double reach = thin_strip_share * largest_size;
    return some_tee_junction(*this, aspect, largest_size, [&](int layer, int j) {
        return layer == open.layer &&
               distance(layers[layer].jointlist[j].point.xy(), open.place.xy()) <= reach;
    });
}

bool domainspec::has_necks() const {
    for (int layer = 1; layer <= vedge_map.size() && layer <= layers.size(); ++layer)
        for (int j = 1; j <= vedge_map[layer].size(); ++j)
            if (const int e = vedge_map[layer][j];
                e && extruded->edgelist[e].live && neck_at(layers[layer], j) > 0)
                return true;
    return false;
}

bool domainspec::has_thin_strips(double aspect, double largest_size) const {
    // Points along each edge, as the surfaces' sizes are asked for along it.
    constexpr int samples = 16;
    for (int layer = 1; layer <= layers.size(); ++layer) {
        const domain& plan = layers[layer];
        for (const edgerec& edge : plan.edgelist) {
            if (!edge.live || edge.type == curve_type::vline || !(edge.length > 0)) continue;
            for (int i = 1; i < samples; ++i) {
                const point3 p = edge.move_dist(plan.jointlist, edge.length * i / samples);
                for (const edgerec& other : plan.edgelist) {
                    if (!other.live || other.number == edge.number ||
                        other.type == curve_type::vline || other.ends_at(edge.from) ||
                        other.ends_at(edge.to))
                        continue;
                    point3 foot;
                    const double gap =
                        other.edge_distance(plan.jointlist, p, foot, plan.bounds.fuzz);
                    if (gap > 0 && stretches_along(gap, aspect, largest_size) &&
                        runs_beside(plan.jointlist, edge, p, other, foot,
                                    strip_stretch * aspect * gap))
                        return true;
                }
            }
        }
    }
    return false;
}

namespace {

/// Whether `test` holds for the width across the end of some thin wall of the layers (ASPECT
/// `aspect` times the end's length) that stands under a live vertical edge.
template <class Test>
bool some_thin_wall_end(const domainspec& spec, double aspect, Test test) {
    for (int layer = 1; layer <= spec.vedge_map.size() && layer <= spec.layers.size(); ++layer) {
        const domain& plan = spec.layers[layer];
        for (int j = 1; j <= spec.vedge_map[layer].size(); ++j) {
            const int v = spec.vedge_map[layer][j];
            if (!v || !spec.extruded->edgelist[v].live) continue;
            for (const int e : plan.jointlist[j].edges)
                if (ends_thin_wall(plan, e) && test(aspect * plan.edgelist[e].length)) return true;
        }
    }
    return false;
}

}  // namespace

bool domainspec::has_thin_wall_ends(double aspect, double largest_size) const {
    return some_thin_wall_end(*this, aspect, [&](double across) {
        return thin_wall_end_spacing(across, largest_size, wall_end_cap) >
               thin_wall_stretch * across;
    });
}

namespace {

/// Whether some layer's outline holds a corner cut off by a short edge (`cuts_corner`) under a
/// live vertical edge, one that is not a thin wall's end unless `wall_ends`.
bool some_cut_corner(const domainspec& spec, double aspect, double largest_size, bool wall_ends) {
    for (int layer = 1; layer <= spec.vedge_map.size() && layer <= spec.layers.size(); ++layer) {
        const domain& plan = spec.layers[layer];
        for (int j = 1; j <= spec.vedge_map[layer].size(); ++j) {
            const int v = spec.vedge_map[layer][j];
            if (!v || !spec.extruded->edgelist[v].live) continue;
            for (const int e : plan.jointlist[j].edges)
                if (cuts_corner(plan, e, aspect, largest_size) &&
                    (wall_ends || !ends_thin_wall(plan, e)))
                    return true;
        }
    }
    return false;
}

}  // namespace

bool domainspec::has_cut_corners(double aspect, double largest_size) const {
    return some_cut_corner(*this, aspect, largest_size, true);
}

bool domainspec::has_capped_cut_corners(double aspect, double largest_size) const {
    return some_cut_corner(*this, aspect, largest_size, false);
}

bool domainspec::has_capped_wall_ends(double aspect, double largest_size) const {
    return some_thin_wall_end(*this, aspect, [&](double across) {
        return along_strip(across, largest_size) > wall_end_cap * across;
    });
}

/// The live vertical edge over each joint of the layer's domain; 0 where there is none.
lvector layered_mesher::vertical_edges(int layer) const {
    lvector edges = spec_.vedge_map[layer];
    for (int& e : edges)
        if (e && !solid_.edgelist[e].live) e = 0;
    return edges;
}

bool layered_mesher::walls_in_columns(int face, double bend) const {
    const facerec& wall = solid_.facelist[face];
    if (!wall.live || wall.pimage || wall.psource || wall.loops.size() != 1) return false;
    const lvector& pieces = solid_.looplist[wall.loops.front()].edges;
    if (pieces.size() != 4) return false;
    std::vector<const lvector*> rims;
    for (int k = 1; k <= 4; ++k) {
        const edgerec& edge = solid_.edgelist[std::abs(pieces[k])];
        const bool vertical = edge.type == curve_type::vline;
        if (!vertical && !edge.is_arc()) return false;
        // Arcs and vertical edges take turns round the wall.
        if (vertical == (solid_.edgelist[std::abs(pieces[k % 4 + 1])].type == curve_type::vline))
            return false;
        if (!vertical) rims.push_back(&mesh_.edge_nodes[std::abs(pieces[k])]);
    }
    const lvector &a = *rims[0], &b = *rims[1];
    const int n = a.size(), m = b.size();
    if (n < 2 || m < 2) return false;
    const auto plan = [&](int node) { return mesh_.POS[node].xy(); };
    const auto over = [&](int p, int q) { return distance(plan(p), plan(q)) <= column_fit * bend; };
    // The arcs' ends stand over each other. A sloped or curved lid spaces its arc's nodes by
    // their length over the lid, so the two lids' nodes part in plan, and a steep one may hold
    // more of them. Where both hold as many, each node must stand nearer its partner on the other
    // lid than `column_skew` of the spacing round either, so that the columns keep their order
    // round the wall; else the cells beside the lid with fewer join the columns to its nodes (see
    // `column_mesh_face`).
    if (m != n)
        return (over(a[1], b[1]) && over(a[n], b[m])) || (over(a[1], b[m]) && over(a[n], b[1]));
    const auto spacing = [&](const lvector& rim, int k) {
        return std::min(distance(plan(rim[k]), plan(rim[k - 1])),
                        distance(plan(rim[k]), plan(rim[k + 1])));
    };
    const auto partners = [&](int k, int q) {
        return distance(plan(a[k]), plan(b[q])) <
               column_skew * std::min(spacing(a, k), spacing(b, q));
    };
    bool same = over(a[1], b[1]) && over(a[n], b[n]),
         reversed = over(a[1], b[n]) && over(a[n], b[1]);
    for (int k = 2; k < n; ++k) {
        same = same && partners(k, k);
        reversed = reversed && partners(k, n + 1 - k);
    }
    return same || reversed;
}

void layered_mesher::grid_vertical_edges(int layer) {
    const domain& plan = spec_.layers[layer];
    const double arc_step = run_.settings.gridarc * std::numbers::pi / 180;
    lvector edges = vertical_edges(layer);
    held_columns_.clear();
    column_walls_.clear();
    column_sizes_.clear();
    dvector sizes(edges.size()), lids(edges.size()), bends(edges.size());
    tfvector columns(edges.size()), held(edges.size()), capped(edges.size());
    for (int j = 1; j <= edges.size(); ++j) {
        if (!edges[j]) continue;
        double size = spec_.basesize, at_lids = spec_.basesize,
               bend = std::numeric_limits<double>::infinity();
        for (const int e : plan.jointlist[j].edges) {
            const edgerec& edge = plan.edgelist[e];
            const double across = run_.settings.aspect * edge.length;
            at_lids = std::min(at_lids, across);
            if (ends_thin_wall(plan, e)) {
                size = std::min(
                    size, spec_.stretch_strips && spec_.stretch_wall_ends
                              ? thin_wall_end_spacing(across, spec_.basesize, spec_.wall_end_cap)
                              : thin_wall_stretch * across);
                capped[j] = capped[j] || (spec_.stretch_strips && spec_.stretch_wall_ends &&
                                          along_strip(across, spec_.basesize) >
                                              spec_.wall_end_cap * across);
            } else if (cuts_corner(plan, e, run_.settings.aspect, spec_.basesize))
                size = std::min(size,
                                thin_wall_end_spacing(across, spec_.basesize, spec_.cut_corner_cap));
            else
                size = std::min(size,
                                leads_to_crossing(plan, e) ? thin_wall_stretch * across : across);
            if (edge.is_arc()) {
                bend = std::min(bend, arc_step * std::min(edge.arc.r1, edge.arc.r2));
                at_lids = std::min(at_lids, bend);
            }
        }
        // Up a joint where a thin strip leaves, as at the bend of a thin wall, the strip's faces
        // meet: they stand no farther apart there than along the strip, or the faces a hair apart
        // would be as coarse as the rest half way up. So too up a joint that only parts one of
        // the outlines of a strip far thinner than its nodes' least spacing along it
        // (`passing_joints_spaced`), as the joints of a thin ring's circles: a ring between circles
        // of radii 0.2 and 0.2003, the nodes up its joints spaced by the circles' bends alone (0.1
        // apart at NGRID 3, its nodes along it 0.014), was left open beside each joint half way
        // up, under a layer 0.6 high and under one 1 high. Where a strip leaves across from a side
        // with no joint of its own, as the stem of a T leaves its bar, that side's faces are kept
        // as fine near the joint at every height: a bar 3e-4 wide, its wall across from the stem
        // coarsening to some 0.05 half way up against the 0.004 up the stem's corners, was left
        // open there over the layer's height. A sharp point, where the strip narrows to nothing,
        // is spaced as such.
        const bool sharp = sharp_point_at(plan, j, sharp_point_sine(run_.settings.gridarc));
        double narrowed = size;
        if (spec_.stretch_strips && !sharp) {
            const double aspect = run_.settings.aspect;
            const bool passing = parts_one_outline(plan, j);
            if (const double width = strip_beside(plan, j, aspect, spec_.basesize);
                width > 0 && (!passing || passing_joints_spaced(width, aspect, spec_.basesize))) {
                narrowed = std::min(narrowed, along_strip(aspect * width, spec_.basesize));
                held[j] = !passing && faces_jointless_side(plan, j, width);
            }
        }
        const double neck = spec_.mesh_necks ? run_.settings.aspect * neck_at(plan, j) : 0;
        const edgerec& vertical = solid_.edgelist[edges[j]];
        const double height = distance(mesh_.POS[mesh_.joint_nodes[vertical.from]],
                                       mesh_.POS[mesh_.joint_nodes[vertical.to]]);
        columns[j] = solid_.maplist.empty() && !sharp && narrowed == size && !(neck > 0) &&
                     on_one_circle(plan, j) && column_share * bend <= spec_.basesize &&
                     column_rows * bend <= height;
        sizes[j] = narrowed;
        lids[j] = at_lids;
        bends[j] = bend;
    }
    // A circle is walled in columns only whole: each of its walls must have its lids' nodes over
    // one another, and so each joint's neighbours along it.
    for (bool changed = true; changed;) {
        changed = false;
        for (int j = 1; j <= edges.size(); ++j) {
            if (!columns[j]) continue;
            for (const int e : plan.jointlist[j].edges) {
                const edgerec& edge = plan.edgelist[e];
                const int face = spec_.wall_map[layer].get(e);
                if (!face || !columns[edge.from] || !columns[edge.to] ||
                    !walls_in_columns(face, bends[j])) {
                    columns[j] = false;
                    changed = true;
                    break;
                }
            }
        }
    }
    for (int j = 1; j <= edges.size(); ++j) {
        if (!edges[j]) continue;
        double size = std::min(sizes[j], columns[j] ? column_stretch * bends[j] : bends[j]),
               at_lids = lids[j];
        if (columns[j])
            for (const int e : plan.jointlist[j].edges) {
                column_walls_.push_unique(spec_.wall_map[layer][e]);
                const lvector& rim = solid_.looplist[solid_.facelist[spec_.wall_map[layer][e]]
                                                         .loops.front()]
                                         .edges;
                for (const int piece : rim)
                    if (solid_.edgelist[std::abs(piece)].type != curve_type::vline)
                        for (const int node : mesh_.edge_nodes[std::abs(piece)])
                            column_sizes_.push_back(
                                {lift(mesh_.POS[node].xy(), 0), size});
            }
        // Up the corners of a thin wall's end whose spacing is capped the nodes stand far nearer
        // than round the layer, at every height, and the cells graded from them fill the layer
        // for a tenth or more round the end; the walls there, graded from their rims alone, held
        // cells four to six times larger than those. A strip 5e-5 wide and 0.8 long under a
        // layer 1.4 high at NGRID 4, its end 0.11 from the square's side, was refused at every
        // cap, the front open a few hundredths off the strip where the graded cells met the
        // side's. Every wall keeps its cells no larger than graded from those corners.
        if (held[j] || capped[j])
            held_columns_.push_back({lift(plan.jointlist[j].point.xy(), 0), size});
        // A neck is spaced as a thin wall's corners are, and the walls round it, the one it faces
        // among them, keep their cells that small at every height (see `mesh_face`).
        if (const double across = spec_.mesh_necks ? run_.settings.aspect * neck_at(plan, j) : 0;
            across > 0 && across < size) {
            at_lids = std::min(at_lids, across);
            size = std::min(size, thin_wall_stretch * across);
            held_columns_.push_back({lift(plan.jointlist[j].point.xy(), 0), size});
        }
        if (spec_.sharp_point_halvings > 0 &&
            sharp_point_at(plan, j, sharp_point_sine(run_.settings.gridarc))) {
            size = std::ldexp(size, -spec_.sharp_point_halvings);
            at_lids = std::min(at_lids, size);
        }
        vedge_scale(solid_.edgelist[edges[j]], at_lids, size);
    }
    for (int pass = 0; pass < mixing_passes; ++pass) mix_vedge_scale(layer);
    // The joints of one circle take as many nodes each, so that the columns of its walls meet
    // their rows.
    lvector counts(edges.size());
    for (int j = 1; j <= edges.size(); ++j)
        if (columns[j]) counts[j] = spread_count(edges[j]);
    for (int j = 1; j <= edges.size(); ++j)
        for (int k = 1; k <= edges.size() && columns[j]; ++k)
            if (columns[k] && same_circle(plan, j, k))
                counts[j] = std::max(counts[j], counts[k]);
    for (int j = 1; j <= edges.size(); ++j)
        if (edges[j]) spreadout(edges[j], counts[j]);

    for (const int e : edges) {
        if (!e) continue;
        const edgerec& edge = solid_.edgelist[e];
        if (!edge.pimage) continue;
        const lvector &nodes = mesh_.edge_nodes[e], &images = mesh_.edge_nodes[edge.pimage];
        if (nodes.size() != images.size()) exec_err("Periodic vertical edge mismatch!");
        for (int k = 2; k < nodes.size(); ++k)
            mesh_.POS[nodes[k]] =
                solid_.maplist[edge.periodic].warpfrom.rotate(mesh_.POS[images[k]]);
        mesh_.nodes_moved();
    }
}

void layered_mesher::vedge_scale(edgerec& edge, double at_lids, double ceiling) {
    const trace_scope trace{"domainspec::vedge_scale"};
    const int foot = mesh_.joint_nodes[edge.from], head = mesh_.joint_nodes[edge.to];
    const double length = distance(mesh_.POS[foot], mesh_.POS[head]);
    if (!foot || !head || length == 0) return;
    for (const int brick : edge.regions) edge.spaces.merge_unique(solid_.regionlist[brick].spaces);
    for (const int face : edge.faces) edge.spaces.merge_unique(solid_.facelist[face].spaces);

    const double growth = run_.settings.grow2, low = mesh_.SCALE[foot], high = mesh_.SCALE[head];
    const int count = std::max(static_cast<int>(length / std::min(low, high)) + 1, fewest_samples);
    edge.samples.clear();
    for (int i = 0; i < count; ++i) {
        const double t = i * length / (count - 1);
        const point3 p = lerp(mesh_.POS[foot], mesh_.POS[head], t / length);
        const double lids = at_lids + growth * std::max(std::min(t, length - t), 0.0);
        const double size = std::min({ceiling, lids, solid_.user_spacing(p, edge.spaces),
                                      low + growth * t, high + growth * (length - t)});
        edge.samples.push({p, size, t});
    }
}

/// Grades the vertical edges by all edges of the layer, and equates periodic partners.
void layered_mesher::mix_vedge_scale(int layer) {
    const trace_scope trace{"domainspec::mix_vedge_scale"};
    std::vector<size_field::source> sources;
    for (const edgerec& edge : solid_.edgelist) {
        const bool vertical = edge.type == curve_type::vline;
        if (edge.live &&
            (vertical ? edge.layer == layer : edge.sheet == layer || edge.sheet == layer + 1))
            for (const edge_sample& sample : edge.samples)
                sources.push_back({sample.point, sample.size});
    }
    const size_field sizes{std::move(sources), run_.settings.grow2};
    for (const int e : vertical_edges(layer)) {
        if (!e) continue;
        edgerec& edge = solid_.edgelist[e];
        for (edge_sample& sample : edge.samples) {
            sample.size = sizes.at(sample.point, sample.size);
            for (const int partner : {edge.pimage, edge.psource})
                if (partner && !solid_.edgelist[partner].samples.empty())
                    sample.size =
                        std::min(sample.size, solid_.edgelist[partner].interp_feature(sample.dist));
        }
    }
}

namespace {

/// The number of cells along samples at equal steps of the integral of 1/size, by sample.
dvector cells_along(const vector1<edge_sample>& samples) {
    dvector cells{0};
    for (int k = 2; k <= samples.size(); ++k)
        cells.push(cells.back() + (samples[k].dist - samples[k - 1].dist) * 2 /
                                      (samples[k].size + samples[k - 1].size));
    return cells;
}

/// The edge whose samples place the nodes of `edge`: partners take their nodes from one set of
/// samples, so that rounding cannot part them.
const edgerec& spacing_guide(const domain& solid, const edgerec& edge) {
    const edgerec* guide = &edge;
    for (int steps = 0; guide->pimage && steps < solid.maplist.size(); ++steps)
        guide = &solid.edgelist[guide->pimage];
    return *guide;
}

}  // namespace

int layered_mesher::spread_count(int e) const {
    const vector1<edge_sample>& samples = spacing_guide(solid_, solid_.edgelist[e]).samples;
    if (samples.empty()) return 0;
    return std::max(static_cast<int>(std::lround(cells_along(samples).back())), 1);
}

/// Places nodes at equal steps of the integral of 1/size along the edge.
void layered_mesher::spreadout(int e, int count) {
    const trace_scope trace{"domainspec::spreadout"};
    const edgerec& edge = solid_.edgelist[e];
    const vector1<edge_sample>& samples = spacing_guide(solid_, edge).samples;
    if (samples.empty() || edge.samples.empty()) return;

    const dvector cells = cells_along(samples);
    if (count <= 0) count = std::max(static_cast<int>(std::lround(cells.back())), 1);
    dvector places, sizes;
    for (int j = 0; j <= count; ++j) {
        const double wanted = j * cells.back() / count;
        const int k = vecops::interval_of(cells, wanted);
        const double t = (wanted - cells[k]) / (cells[k + 1] - cells[k]);
        places.push(std::lerp(samples[k].dist, samples[k + 1].dist, t));
        sizes.push(std::lerp(samples[k].size, samples[k + 1].size, t));
    }

    const int foot = mesh_.joint_nodes[edge.from], head = mesh_.joint_nodes[edge.to];
    lvector nodes{foot};
    for (int j = 2; j <= count; ++j) {
        const int node =
            mesh_.new_node(lerp(mesh_.POS[foot], mesh_.POS[head], places[j] / places.back()));
        mesh_.set_node_kind(node, node_kind::edge, e);
        mesh_.SCALE[node] = std::min(sizes[j], (places[j + 1] - places[j - 1]) / 2);
        nodes.push(node);
    }
    nodes.push(head);
    mesh_.edge_nodes[e] = std::move(nodes);
}
