// The two-dimensional front: smoothing the finished mesh and refining it where the surface bends.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>

#include "baselib/numeric/mathfn.h"
#include "baselib/runtime/debug.h"
#include "baselib/runtime/trace.h"
#include "domain/kits/planed.h"
#include "domain/plane/domain.h"
#include "graphics/dialog.h"
#include "graphics/displaypad.h"
#include "mesh/core/compmesh.h"
#include "mesh/core/coremesh2.h"
#include "mesh/generate/nodefront2.h"
#include "mesh/generate/plane_mesh.h"
#include "mesh/generate/relaxer.h"
#include "mesh/refine/corerefine.h"
#include "solve/pdedat.h"

namespace {

enum class smoothing { stretch = 1, relax = 2, relaxer = 3 };

/// Smoothing ends when the nodes move less than this fraction of the cell size.
constexpr double smoothing_tolerance = 0.01;
constexpr int max_smoothing_passes = 5;
/// A bisection whose longer half exceeds this share of the side has not shortened it: the surface
/// bends between its ends by more than half the side. In the plane the share is 1/2.
constexpr double longest_half = 0.75;
/// The area of the equilateral triangle of side 1.
constexpr double ideal_area = 0.433;
/// An equilateral triangle's area over the mean square distance of its corners from its centre.
constexpr double equilateral_area_per_spread = 1.299038105676658;  // 3√3 / 4
/// A cell with less area than this share of that triangle counts as a sliver.
constexpr double sliver_share = 0.25;
/// The most passes of diagonal swaps over a steep surface: each swap widens the smallest angle
/// of its pair, so the swaps end by themselves, mostly within ten passes.
constexpr int max_widening_passes = 30;
/// A swap must widen the smaller angle of its pair by more than this, in radians: rounding
/// never swaps a diagonal back and forth.
constexpr double least_widening = 1e-9;
/// A side shorter than this share of every other side of its two triangles is a leftover of
/// two fronts meeting, not a size that was asked for: its inner end is merged into the other.
constexpr double leftover_share = 0.1;
/// A side shorter than this share of the size asked at both its ends is a leftover too: where the
/// front met itself it could leave a few nodes a tenth to a third of their size apart, each side
/// too long beside the others there for the share above, fanned to a node a size away in needles,
/// and the solid front could not fit its cells against them.
constexpr double crowded_share = 0.3;
/// Twice the area in plan of a triangle made by a swap or a merge, per squared side in plan, must
/// exceed this: the surface mesh stays a triangulation of its plan.
constexpr double least_plan_area = 1e-9;
/// A triangle on the rim of a steep surface whose smallest angle the smoothing takes below this
/// has had a node drawn against the rim, and the node goes back.
constexpr double least_rim_angle = 2 * mathfn::degree;
/// A triangle of a steep surface whose normal makes a cosine below this with the surface's is
/// turned over.
constexpr double least_facing = 0;

double mean_scale(const compmesh& mesh, int c) {
    return (mesh.SCALE[mesh.NODIX(c, 1)] + mesh.SCALE[mesh.NODIX(c, 2)] +
            mesh.SCALE[mesh.NODIX(c, 3)]) /
           3;
}

double flat_area(const compmesh& mesh, int c) {
    return planed::area(mesh.cell_point(c, 1), mesh.cell_point(c, 2), mesh.cell_point(c, 3));
}

/// Twice the area of a cell seen along a unit normal; negative when it is turned over.
double normal_area(const compmesh& mesh, int c, point3 normal) {
    return planed::area_normal(mesh.cell_point(c, 1), mesh.cell_point(c, 2), mesh.cell_point(c, 3),
                               normal);
}

/// The boundary id of the side of a triangle between two of its vertices.
int id_between(const compmesh& mesh, int c, int x, int y) {
    for (int k = 1; k <= 3; ++k)
        if (const int n = mesh.NODIX(c, k); n != x && n != y) return mesh.BDID(c, k);
    return 0;
}

/// Whether swapping the side `side` of `cell`, side `other_side` of `other`, would give one
/// triangle of the new pair two sides with one boundary id, as where both would run along one
/// curve between three of its nodes. No id describes such a triangle.
bool swap_doubles_an_id(const compmesh& mesh, int cell, int side, int other, int other_side) {
    const rotation_row& row = numbering::triangle_rotation(side);
    const int n1 = mesh.NODIX(cell, row[1]), n2 = mesh.NODIX(cell, row[2]),
              n3 = mesh.NODIX(cell, row[3]), q = mesh.NODIX(other, other_side);
    const auto doubled = [](int first, int second) { return first != 0 && first == second; };
    return doubled(id_between(mesh, cell, n1, n2), id_between(mesh, other, n2, q)) ||
           doubled(id_between(mesh, cell, n3, n1), id_between(mesh, other, q, n3));
}

bool is_periodic(const domain& shape, int edge) {
    return std::ranges::any_of(shape.maplist, [&](const periodicrec& map) {
        return map.toedge.contains(edge) || map.fromedge.contains(edge);
    });
}

}  // namespace

int nodefront2::relax_hooks(int method) {
    const trace_scope trace{"nodefront2::relax_hooks"};
    relax_pass(method);
    int total = 0;
    for (int pass = 1; pass <= max_smoothing_passes; ++pass) {
        build_scales();
        const int changes = domain_ ? scan_legs2() : 0;
        if (changes > 0) relax_pass(method);
        if (stop_requested()) return 0;
        if (changes == 0) break;
        total += changes;
    }
    return total;
}

void nodefront2::relax_pass(int method) {
    const region_surfaces surfaces{
        [this](point3 p, int region, double size) { return on_surface(p, region, size); },
        [this](point3 p, int region) { return surface_gradient(p, region); }};
    nvector copied;
    if (domain_)
        for (const int region : domain_->alignregs) copied.push(region);

    // On a steep surface meshed by its shape the cells' centres lie off the surface by a share
    // of their size, and a node put back onto it stays some fifth of a cell from its target
    // however many passes follow (an egg crate of slope 12 over a circle: 0.14 to 0.24 cells in
    // each of six smoothings). Past its least, reached within 17 to 27 passes, that offset only
    // grew again, by up to 7% at the 40th, as the nodes slid on along the slopes; those later
    // passes took half the lid's meshing time. So such a lid is smoothed until a pass no longer
    // brings its nodes nearer.
    const bool until_settled =
        on_surface_ && std::ranges::any_of(regions_, &region_data::steep);

    const dpoint3vector before = target_.POS;
    switch (static_cast<smoothing>(method)) {
    case smoothing::stretch:
        coremesh2::stretch_mesh(target_, smoothing_tolerance, target_.SCALE, surfaces, copied,
                                until_settled);
        break;
    case smoothing::relax:
        coremesh2::relax_mesh(target_, smoothing_tolerance, target_.SCALE, surfaces);
        break;
    case smoothing::relaxer: relaxer::relax2(target_, smoothing_tolerance); break;
    }
    // A node is moved towards the mean of its cells' centres and put back onto the surface along
    // its normal. Where a steep surface bulges, those centres lie above it and the normal is
    // nearly level, so each pass carries a node by the rim nearer the wall, till its triangle on
    // the rim lies all but flat against the wall and the solid's cells find no room between them.
    // A steep surface meshed as the plane lifted onto it is drawn so too: its triangles on the rim
    // keep fair angles in space while their inner corners come to stand a thousandth of their rim
    // side from the wall in plan, and each later split of a side from the wall halves that again.
    // There the triangles are judged in plan, where the lifted mesh was made fair.
    const auto needled_on_rim = [&](int c) {
        const int region = target_.CELLREG[c];
        if (!on_surface_ || !regions_.has(region) ||
            !(regions_[region].steep || regions_[region].lifted_steep) ||
            !(target_.BDID(c, 1) || target_.BDID(c, 2) || target_.BDID(c, 3)))
            return false;
        const bool in_plan = regions_[region].lifted_steep;
        const auto smallest = [&](const dpoint3vector& at) {
            const auto seen = [&](int k) {
                const point3 p = at[target_.NODIX(c, k)];
                return in_plan ? point3{p.x, p.y, 0} : p;
            };
            return planed::smallest_angle(seen(1), seen(2), seen(3));
        };
        return smallest(target_.POS) < least_rim_angle && !(smallest(before) < least_rim_angle);
    };
    undo_inversions(target_, before, [&](int c) {
        return planed::area_normal(target_.cell_point(c, 1), target_.cell_point(c, 2),
                                   target_.cell_point(c, 3), normal_) <= 0 ||
               needled_on_rim(c);
    });
}

/// Sets every interior node's size from the size field of its region.
void nodefront2::build_scales() {
    for (region_data& region : regions_) region.sizes.reset();
    for (int n = 1; n <= target_.node_count(); ++n) {
        if (!target_.node_active(n) || !target_.node_interior(n)) continue;
        select_region(target_.KINDEX[n]);
        target_.SCALE[n] = bspace_feature(target_.POS[n]);
    }
}

int nodefront2::scan_legs2() {
    const int node_count = target_.node_count(), cell_count = target_.cell_count();
    int changes = 0;
    for (int c = 1; c <= cell_count; ++c) {
        if (!target_.cell_active(c) || domain_->alignregs.contains(target_.CELLREG[c])) continue;
        const point3 p1 = target_.cell_point(c, 1), p2 = target_.cell_point(c, 2),
                     p3 = target_.cell_point(c, 3);
        const double longest =
            std::sqrt(std::max({norm2(p2 - p1), norm2(p3 - p2), norm2(p1 - p3)}));
        if ((longest > 2 * mean_scale(target_, c) && split_cell(c)) || swap_diagonal(c)) ++changes;
    }
    compmesh2::fix_boundaries(target_, node_count);
    return changes;
}

/// Whether the node that splitting a side on a curved edge puts on the curve stays within half
/// the height of each cell on the side. In a lens thinner than its sides' chords sag, as near a
/// point where two circles touch, the node would cross to the lens's other side and turn a cell
/// over; it stays unsplit.
bool nodefront2::sags_clear(int cell, int side, int edge) const {
    const edgerec& curve = domain_->edgelist[edge];
    if (curve.is_straight()) return true;
    const rotation_row& ends = numbering::triangle_rotation(side);
    const point3 a = target_.POS[target_.NODIX(cell, ends[2])],
                 b = target_.POS[target_.NODIX(cell, ends[3])];
    point2 on_curve = midpoint(a, b).xy();
    curve.push_to_bdry(on_curve);
    const double sag = distance(on_curve, midpoint(a, b).xy()), length = distance(a.xy(), b.xy());
    for (const int c : {cell, target_.NABOR(cell, side)}) {
        if (c <= 0) continue;
        const int s = c == cell ? side : target_.find_side(c, cell);
        const point3 apex = target_.POS[target_.NODIX(c, numbering::triangle_rotation(s)[1])];
        const double height = std::abs(cross((b - a).xy(), (apex - a).xy())) / length;
        if (!(sag < height / 2)) return false;
    }
    return true;
}

/// Bisects a cell, after the neighbours that conformity needs, unless that would cut a boundary
/// side that has to match another: a periodic one, or any of a layered domain.
bool nodefront2::split_cell(int cell) {
    if (run_.debug.grid) debug_print("SUBDIVIDE %d\n", cell);
    for (int last = 0; last != cell;) {
        int side = 0;
        for (int next = cell; next > 0;) {
            last = next;
            side = corerefine2::longest2(target_, last, 0, true);
            if (side == 0) return false;
            next = target_.NABOR(last, side);
            if (next > 0 &&
                target_.NABOR(next, corerefine2::longest2(target_, next, last, true)) == last)
                break;
        }
        const int edge = target_.BDID(last, side);
        if (edge != 0 && (on_surface_ || !domain_ || is_periodic(*domain_, edge))) return false;
        const rotation_row& ends = numbering::triangle_rotation(side);
        const int a = target_.NODIX(last, ends[2]), b = target_.NODIX(last, ends[3]);
        if (edge != 0 && !sags_clear(last, side, edge)) return false;
        const double length = distance(target_.POS[a], target_.POS[b]);
        const int middle = corerefine::subdivide(target_, last);
        if (middle == 0) return false;
        // Where a surface bends more than the cells can follow, the new node lies so far off the
        // chord that its halves are hardly shorter, and bisecting towards the cell never ends.
        lvector shared;
        const bool halved = target_.common_cells(shared, middle, a) > 0 &&
                            target_.common_cells(shared, middle, b) > 0;
        if (halved &&
            std::max(distance(target_.POS[middle], target_.POS[a]),
                     distance(target_.POS[middle], target_.POS[b])) > longest_half * length)
            return false;
    }
    return true;
}

/// Swaps the first side of the cell whose other diagonal is shorter and evens out the areas.
bool nodefront2::swap_diagonal(int cell) {
    const auto balance = [](double a, double b) { return std::min(a, b) / std::max(a, b); };
    for (int side = 1; side <= 3; ++side) {
        const rotation_row& row = numbering::triangle_rotation(side);
        const int other = target_.NABOR(cell, side);
        if (other <= 0) continue;
        const int other_side = target_.find_side(other, cell);
        const point3 p1 = target_.cell_point(cell, row[1]), p2 = target_.cell_point(cell, row[2]),
                     p3 = target_.cell_point(cell, row[3]),
                     q = target_.cell_point(other, other_side);
        if (distance(q, p1) >= 0.8 * distance(p3, p2) || target_.BDID(cell, side) != 0 ||
            swap_doubles_an_id(target_, cell, side, other, other_side))
            continue;

        const point3 first = cross(p2 - p1, q - p1), second = cross(q - p1, p3 - p1);
        const bool convex =
            dot(first, second) > 0 && dot(first, normal_) > 0 && dot(second, normal_) > 0;
        // On a steep surface a pair can be better shaped in space and yet have one triangle
        // all but flat seen along the normal, where the mesh must stay a triangulation: the
        // smaller of the pair, seen so, may not shrink.
        const auto seen = [&](int c) { return normal_area(target_, c, normal_); };
        const bool keeps_plan = std::min(dot(first, normal_), dot(second, normal_)) >=
                                std::min(seen(cell), seen(other));
        if (convex && keeps_plan &&
            balance(norm(first), norm(second)) >
                balance(flat_area(target_, cell), flat_area(target_, other))) {
            coremesh2::rehook_tri3(target_, cell, side, other, other_side);
            compmesh2::infer_bdid2(target_, cell);
            compmesh2::infer_bdid2(target_, other);
            return true;
        }
    }
    return false;
}

// Lifted onto a steep slope, triangles of fair shape in plan become needles and caps in space,
// and triangles fair in space look like them in plan; a front that works in plan and in space at
// once leaves some of them round crests and troughs, with sides a hundredth of the size where its
// parts met, and a solid front closes badly against them. Those sides go first; then the diagonal
// of each pair is swapped towards the wider smallest angle in space, as a triangulation of points
// is made most even, which moves no node.
int nodefront2::widen_steep_angles() {
    const trace_scope trace{"nodefront2::widen_steep_angles"};
    const auto swappable = [&](int cell) {
        return target_.cell_active(cell) && regions_[target_.CELLREG[cell]].steep &&
               !domain_->alignregs.contains(target_.CELLREG[cell]);
    };
    const auto fair_in_plan = [&](point3 a, point3 b, point3 c) {
        const point2 u = mapped_point(b - a), w = mapped_point(c - a);
        return cross(u, w) > least_plan_area * (norm2(u) + norm2(w));
    };
    int total = merge_leftover_sides(swappable, fair_in_plan);
    for (int pass = 1; pass <= max_widening_passes; ++pass) {
        int swaps = 0;
        for (int cell = 1; cell <= target_.cell_count(); ++cell) {
            if (!swappable(cell)) continue;
            for (int side = 1; side <= 3; ++side) {
                const auto pair = swappable_pair(cell, side, swappable, fair_in_plan);
                if (!pair) continue;
                const auto [other, other_side, p1, p2, p3, q] = *pair;
                const double before =
                    std::min(planed::smallest_angle(p1, p2, p3),
                             planed::smallest_angle(target_.cell_point(other, 1),
                                            target_.cell_point(other, 2),
                                            target_.cell_point(other, 3)));
                const double after = std::min(planed::smallest_angle(p1, p2, q), planed::smallest_angle(p1, q, p3));
                if (!(after > before + least_widening)) continue;
                // Nor may the pair fold more sharply about its diagonal than it did: swapped for
                // its angles alone, a lid creased, and more fronts stayed open than unswapped.
                const double fold_before = dot(unit(cross(p2 - p1, p3 - p1)),
                                               unit(cross(p3 - q, p2 - q)));
                const double fold_after = dot(unit(cross(p2 - p1, q - p1)),
                                              unit(cross(q - p1, p3 - p1)));
                if (fold_after < fold_before) continue;
                coremesh2::rehook_tri3(target_, cell, side, other, other_side);
                compmesh2::infer_bdid2(target_, cell);
                compmesh2::infer_bdid2(target_, other);
                ++swaps;
                break;
            }
        }
        total += swaps;
        if (swaps == 0 || stop_requested()) break;
        run_.cpu_tick();
    }
    return total + unturn_steep_cells(swappable, fair_in_plan);
}

/// The pair across `side` of `cell` where both triangles may be swapped, lie in one region and
/// stay fair in plan once swapped; none otherwise.
std::optional<nodefront2::swap_pair> nodefront2::swappable_pair(
    int cell, int side, const std::function<bool(int)>& swappable,
    const std::function<bool(point3, point3, point3)>& fair) {
    const int other = target_.NABOR(cell, side);
    if (other <= 0 || target_.BDID(cell, side) != 0 || !swappable(other) ||
        target_.CELLREG[other] != target_.CELLREG[cell])
        return std::nullopt;
    const int other_side = target_.find_side(other, cell);
    if (swap_doubles_an_id(target_, cell, side, other, other_side)) return std::nullopt;
    const rotation_row& row = numbering::triangle_rotation(side);
    const point3 p1 = target_.cell_point(cell, row[1]), p2 = target_.cell_point(cell, row[2]),
                 p3 = target_.cell_point(cell, row[3]), q = target_.cell_point(other, other_side);
    if (!fair(p1, p2, q) || !fair(p1, q, p3)) return std::nullopt;
    return swap_pair{other, other_side, p1, p2, p3, q};
}

/// How a triangle faces on its surface: the cosine between its normal and the surface's at its
/// centre, the surface's turned the way the plan mesh faces. Below 0 the triangle is turned over,
/// lying back across the triangles beside it.
double nodefront2::facing(point3 a, point3 b, point3 c, int region) const {
    const point3 across = cross(b - a, c - a);
    point3 up = surface_gradient((a + b + c) / 3, region);
    if (dot(up, normal_) < 0) up = -up;
    const double lengths = norm(across) * norm(up);
    return lengths > 0 ? dot(across, up) / lengths : 0;
}

/// Where a steep surface bends more sharply than its cells, across a trough or a crest, the front
/// could leave a triangle turned over, folded back onto its neighbour: the lid then crosses
/// itself there, and no solid front closes against it. Each such triangle is mended by the first
/// swap of one of its sides, or else the first move of a corner to the middle of its neighbours
/// on the surface, that raises the least facing of the triangles it changes and keeps them fair
/// in plan; those that no such step mends, by two swaps in a row (`unturn_by_two_swaps`), after
/// which the single steps are tried again. Returns the number of swaps and moves.
int nodefront2::unturn_steep_cells(const std::function<bool(int)>& swappable,
                                   const std::function<bool(point3, point3, point3)>& fair) {
    int total = unturn_one_at_a_time(swappable, fair);
    for (int round = 1; round <= max_widening_passes && !stop_requested(); ++round) {
        const int swapped = unturn_by_two_swaps(swappable, fair);
        if (swapped == 0) break;
        total += swapped + unturn_one_at_a_time(swappable, fair);
    }
    return total;
}

double nodefront2::cell_facing(int c) const {
    return facing(target_.cell_point(c, 1), target_.cell_point(c, 2), target_.cell_point(c, 3),
                  target_.CELLREG[c]);
}

/// The single steps of `unturn_steep_cells`, pass by pass. Returns the number of swaps and moves.
int nodefront2::unturn_one_at_a_time(const std::function<bool(int)>& swappable,
                                     const std::function<bool(point3, point3, point3)>& fair) {
    const auto faces = [&](int c) { return cell_facing(c); };
    int total = 0;
    lvector ring;
    for (int pass = 1; pass <= max_widening_passes; ++pass) {
        int mended = 0;
        for (int cell = 1; cell <= target_.cell_count(); ++cell) {
            if (!swappable(cell) || !(faces(cell) < least_facing)) continue;
            const int region = target_.CELLREG[cell];
            bool done = false;
            for (int side = 1; side <= 3 && !done; ++side) {
                const auto pair = swappable_pair(cell, side, swappable, fair);
                if (!pair) continue;
                const auto [other, other_side, p1, p2, p3, q] = *pair;
                const double before = std::min(faces(cell), faces(other));
                const double after =
                    std::min(facing(p1, p2, q, region), facing(p1, q, p3, region));
                if (!(after > before + least_widening)) continue;
                coremesh2::rehook_tri3(target_, cell, side, other, other_side);
                compmesh2::infer_bdid2(target_, cell);
                compmesh2::infer_bdid2(target_, other);
                done = true;
            }
            for (int k = 1; k <= 3 && !done; ++k) {
                const int node = target_.NODIX(cell, k);
                if (!target_.node_interior(node)) continue;
                const auto& cells = target_.nodecells[node];
                if (!std::ranges::all_of(cells, [&](int c) {
                        return swappable(c) && target_.CELLREG[c] == region;
                    }))
                    continue;
                ring.clear();
                for (const int c : cells)
                    for (int j = 1; j <= 3; ++j)
                        if (const int n = target_.NODIX(c, j); n != node) ring.push_unique(n);
                point3 middle{0, 0, 0};
                for (const int n : ring) middle = middle + target_.POS[n];
                middle = on_surface(middle / double(ring.size()), region, target_.SCALE[node]);
                double before = 1, after = 1;
                bool fair_after = true;
                for (const int c : cells) {
                    std::array<point3, 3> corners;
                    for (int j = 1; j <= 3; ++j) {
                        const int n = target_.NODIX(c, j);
                        corners[j - 1] = n == node ? middle : target_.POS[n];
                    }
                    before = std::min(before, faces(c));
                    after = std::min(after, facing(corners[0], corners[1], corners[2], region));
                    fair_after = fair_after && fair(corners[0], corners[1], corners[2]);
                }
                if (!fair_after || !(after > before + least_widening)) continue;
                target_.POS[node] = middle;
                done = true;
            }
            mended += done;
        }
        total += mended;
        if (mended == 0 || stop_requested()) break;
    }
    return total;
}

/// Where a row of nodes lies all but straight in plan under a side that spans it, the triangles
/// on that side stand on edge, folded onto each other; no single swap unfolds them, since each
/// leaves a triangle still turned over, but two in a row lay the row's own sides down. For each
/// triangle still turned over, the best pair of swaps, a side of it and then a side of the pair
/// it made, that raises the least facing of the three triangles they change and keeps them fair
/// in plan, away from any boundary. Returns the number of swaps.
int nodefront2::unturn_by_two_swaps(const std::function<bool(int)>& swappable,
                                    const std::function<bool(point3, point3, point3)>& fair) {
    const auto inner = [&](int c) {
        return c > 0 && swappable(c) && !target_.BDID(c, 1) && !target_.BDID(c, 2) &&
               !target_.BDID(c, 3);
    };
    const auto apex_across = [&](int c, int a, int b) {
        for (int k = 1; k <= 3; ++k)
            if (const int n = target_.NODIX(c, k); n != a && n != b) return n;
        return 0;
    };
    int swaps = 0;
    for (int cell = 1; cell <= target_.cell_count(); ++cell) {
        if (!inner(cell) || !(cell_facing(cell) < least_facing)) continue;
        const int region = target_.CELLREG[cell];
        // The first side swapped, the corner facing the second and whether that lies in the
        // first triangle of the pair the first swap made, and what the least facing gains.
        struct plan {
            int side = 0, x = 0;
            bool in_first = false;
            double gain = 0;
        } best;
        for (int side = 1; side <= 3; ++side) {
            const int other = target_.NABOR(cell, side);
            if (!inner(other) || target_.CELLREG[other] != region) continue;
            const rotation_row& row = numbering::triangle_rotation(side);
            const int n1 = target_.NODIX(cell, row[1]), n2 = target_.NODIX(cell, row[2]),
                      n3 = target_.NODIX(cell, row[3]);
            const int nq = apex_across(other, n2, n3);
            const point3 p1 = target_.POS[n1], p2 = target_.POS[n2], p3 = target_.POS[n3],
                         q = target_.POS[nq];
            if (!fair(p1, p2, q) || !fair(p1, q, p3)) continue;
            // The pair made by the first swap, (n1, n2, nq) and (n1, nq, n3), and the four sides
            // round it: each as its far corner x, its ends y and z, and the triangle across.
            struct outer {
                int x, y, z, across;
                bool in_first;
            };
            const int other_side = target_.find_side(other, cell);
            const rotation_row& orow = numbering::triangle_rotation(other_side);
            const outer sides[] = {
                {n1, n2, nq, target_.NABOR(other, orow[2]), true},
                {nq, n1, n2, target_.NABOR(cell, row[3]), true},
                {n1, nq, n3, target_.NABOR(other, orow[3]), false},
                {nq, n3, n1, target_.NABOR(cell, row[2]), false},
            };
            const double before = std::min(cell_facing(cell), cell_facing(other));
            for (const outer& o : sides) {
                if (!inner(o.across) || target_.CELLREG[o.across] != region ||
                    o.across == cell || o.across == other)
                    continue;
                const int nr = apex_across(o.across, o.y, o.z);
                const point3 x = target_.POS[o.x], y = target_.POS[o.y], z = target_.POS[o.z],
                             r = target_.POS[nr];
                if (!fair(x, y, r) || !fair(x, r, z)) continue;
                const double left = o.in_first ? facing(p1, q, p3, region)
                                               : facing(p1, p2, q, region);
                const double after =
                    std::min({left, facing(x, y, r, region), facing(x, r, z, region)});
                const double gain = after - std::min(before, cell_facing(o.across));
                if (gain > least_widening && gain > best.gain)
                    best = {side, o.x, o.in_first, gain};
            }
        }
        if (best.side == 0) continue;
        const int other = target_.NABOR(cell, best.side);
        coremesh2::rehook_tri3(target_, cell, best.side, other, target_.find_side(other, cell));
        compmesh2::infer_bdid2(target_, cell);
        compmesh2::infer_bdid2(target_, other);
        const int holder = best.in_first ? cell : other;
        int side = 1;
        while (target_.NODIX(holder, side) != best.x) ++side;
        const int across = target_.NABOR(holder, side);
        coremesh2::rehook_tri3(target_, holder, side, across, target_.find_side(across, holder));
        compmesh2::infer_bdid2(target_, holder);
        compmesh2::infer_bdid2(target_, across);
        swaps += 2;
    }
    return swaps;
}

/// Merges the inner end of each side far shorter than the other sides of its two triangles, or
/// than the size asked at its ends, into its other end, where that keeps every triangle around
/// fair in plan and the mesh a surface: the ends may share no neighbour but the two apexes.
/// Returns the number merged.
int nodefront2::merge_leftover_sides(const std::function<bool(int)>& swappable,
                                     const std::function<bool(point3, point3, point3)>& fair) {
    int merged = 0;
    lvector around, ring;
    for (int cell = 1; cell <= target_.cell_count(); ++cell) {
        for (int side = 1; side <= 3 && swappable(cell); ++side) {
            const int other = target_.NABOR(cell, side);
            if (other <= 0 || target_.BDID(cell, side) != 0 || !swappable(other) ||
                target_.CELLREG[other] != target_.CELLREG[cell])
                continue;
            const rotation_row& row = numbering::triangle_rotation(side);
            const int apex = target_.NODIX(cell, row[1]), a = target_.NODIX(cell, row[2]),
                      b = target_.NODIX(cell, row[3]);
            const int other_apex = target_.NODIX(other, target_.find_side(other, cell));
            const auto length = [&](int u, int v) {
                return distance(target_.POS[u], target_.POS[v]);
            };
            const double between = length(a, b);
            const bool leftover =
                between < leftover_share * std::min({length(apex, a), length(apex, b),
                                                     length(other_apex, a), length(other_apex, b)});
            const bool crowded =
                between < crowded_share * std::min(target_.SCALE[a], target_.SCALE[b]);
            if (!leftover && !crowded) continue;
            const int gone = target_.node_interior(b) ? b : target_.node_interior(a) ? a : 0;
            if (gone == 0) continue;
            const int keep = gone == b ? a : b;
            // Both triangles must have neighbours all round, which merging joins in pairs.
            const auto enclosed = [&](int c) {
                for (int k = 1; k <= 3; ++k)
                    if (target_.NABOR(c, k) <= 0) return false;
                return true;
            };
            if (!enclosed(cell) || !enclosed(other)) continue;
            const auto neighbours = [&](int node, lvector& list) {
                list.clear();
                for (const int c : target_.nodecells[node])
                    for (int k = 1; k <= 3; ++k)
                        if (const int n = target_.NODIX(c, k); n != node) list.push_unique(n);
            };
            neighbours(keep, around);
            neighbours(gone, ring);
            int shared = 0;
            for (const int n : ring) shared += around.contains(n);
            if (shared != 2) continue;
            bool fair_around = true;
            for (const int c : target_.nodecells[gone]) {
                if (c == cell || c == other) continue;
                std::array<point3, 3> corners;
                for (int k = 1; k <= 3; ++k) {
                    const int n = target_.NODIX(c, k);
                    corners[k - 1] = target_.POS[n == gone ? keep : n];
                }
                fair_around = fair_around && fair(corners[0], corners[1], corners[2]);
            }
            if (!fair_around) continue;
            lvector cells;
            coremesh2::merge_nodes(target_, keep, gone, cell, other, cells);
            for (const int c : cells) compmesh2::infer_bdid2(target_, c);
            ++merged;
        }
    }
    return merged;
}

int nodefront2::curvature(const pad_line& nodes) {
    const trace_scope trace{"nodefront2::curvature"};
    build_scales();
    int total = 0;
    for (int pass = 1; pass <= run_.settings.resolve_curvature; ++pass) {
        const int splits = curvature_pass();
        nodes.update_num(target_.node_count());
        dialog::pump_events();
        if (stop_requested()) return 0;
        if (splits == 0) break;
        total += splits;
    }
    return total;
}

int nodefront2::curvature_pass() {
    const double allowed = run_.settings.curvature * std::numbers::pi / 180;
    const int node_count = target_.node_count(), cell_count = target_.cell_count();

    // A cap of height d over a chord of half-length √A turns by an angle of sine 2d√A / (d² + A),
    // on a sphere of radius R = (A + d²) / 2d, over which the wanted size turns by the allowed
    // angle. The chord fits a cell of fair shape; a sliver's area vanishes while its cap does
    // not, and R would fall far below its sides. So A is at least a share of the area of the
    // equilateral triangle whose corners lie as far from their centre, in the mean square.
    // A steep surface was sized by its bends from the start; splits would only make needles.
    const auto sized_already = [&](int c) { return regions_[target_.CELLREG[c]].steep; };
    for (int c = 1; c <= cell_count; ++c) {
        if (!target_.cell_active(c) || sized_already(c)) continue;
        const point3 centre = target_.vertex_mean(c);
        const double height2 =
            norm2(centre - on_surface(centre, target_.CELLREG[c], mean_scale(target_, c)));
        const double area = 0.5 * flat_area(target_, c);
        const double sine = 2 * std::sqrt(height2 * area) / (height2 + area);
        if (!(sine > std::sin(allowed))) continue;
        double spread = 0;
        for (int k = 1; k <= 3; ++k) spread += norm2(target_.cell_point(c, k) - centre) / 3;
        const double chord2 = std::max(area, sliver_share * equilateral_area_per_spread * spread);
        const double radius = (chord2 + height2) / (2 * std::sqrt(height2));
        for (int k = 1; k <= 3; ++k) {
            double& size = target_.SCALE[target_.NODIX(c, k)];
            size = std::min(size, radius * allowed);
        }
    }

    int splits = 0;
    for (int c = 1; c <= cell_count; ++c) {
        if (!target_.cell_active(c) || sized_already(c)) continue;
        const double size = mean_scale(target_, c);
        if (flat_area(target_, c) > 2 * ideal_area * size * size)
            splits += corerefine::subdivide(target_, c) > 0;
    }
    compmesh2::fix_boundaries(target_, node_count);
    run_.cpu_tick();
    return splits;
}
