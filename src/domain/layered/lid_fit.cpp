// How far the triangles of a steep surface, meshed as the plane lifted onto it, cut through it.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "baselib/numeric/mathfn.h"
#include "domain/kits/planed.h"
#include "domain/layered/layered_mesher.h"
#include "expr/quadrature.h"
#include "solve/pdedat.h"

namespace {

/// The volume between the surface and the plane through a triangle's corners over the same plan
/// triangle, by the rule's points: positive where the surface lies above the plane.
double volume_between(const domain& surface, int region, const quadrature& rule, point3 a,
                      point3 b, point3 c) {
    double between = 0;
    for (int i = 1; i <= rule.count; ++i) {
        const auto& w = rule.points[i];
        const point2 p = w[0] * a.xy() + w[1] * b.xy() + w[2] * c.xy();
        between += rule.weights[i] * (surface.surface_height(region, p) -
                                      (w[0] * a.z + w[1] * b.z + w[2] * c.z));
    }
    return between * std::abs(cross(b.xy() - a.xy(), c.xy() - a.xy())) / 2;
}

/// A lid is cut through when the surface lies this share of its layers' volume away from the cells
/// that bend more than the CURVATURE angle: a twentieth of a fair volume's error of 0.2%.
constexpr double cut_share = 1e-4;

/// Cells cut through at crests and troughs alike may still hold the volume under the lid; the
/// lifted mesh is given up only where its cells miss more of it than a fair volume's error.
constexpr double missed_share = 2e-3;

/// Whether a corner of the triangle lies on the surface's rim where it meets its wall steeply: no
/// plan cell follows the surface there, and a finer plan mesh only crowds the rim.
bool at_steep_rim(const domain& surface, const compmesh& mesh, int cell) {
    for (int k = 1; k <= 3; ++k) {
        const int node = mesh.NODIX(cell, k);
        if (!mesh.node_interior(node) && surface.is_steep(mesh.CELLREG[cell], mesh.POS[node]))
            return true;
    }
    return false;
}

/// Of the way from a corner along a side of its cell, or to the cell's centre, where the surface's
/// slope is taken as the slope at the corner that the cell meets: near enough that a smooth
/// surface's slope is the corner's, far enough that one cut off at its rim by max(…, 0) has a
/// height there to differ.
constexpr double approach = 1e-6;

/// Whether a corner of the triangle lies on the surface's rim where the surface, as the cell
/// approaches it, meets its wall steeply. So does at_steep_rim, by the surface's gradient at the
/// corner; but a lid defined only up to its rim, as sqrt(max(1 - x^2 - y^2, 0)) is, has its
/// formula's gradient level there, where it stands vertical. Seen from the cell's centre, the
/// rim is approached from the cell's own side of it; along its sides, from the other too, where
/// a side is a chord of a curved rim: the chord between two nodes on the circle of a ball's void
/// runs inside the ball, and a cell outside it meets the rim steeply along that chord.
bool approaches_steep_rim(const domain& surface, const compmesh& mesh, int cell) {
    const point3 corners[] = {mesh.cell_point(cell, 1), mesh.cell_point(cell, 2),
                              mesh.cell_point(cell, 3)};
    const point3 centre = (corners[0] + corners[1] + corners[2]) / 3;
    const int region = mesh.CELLREG[cell];
    for (int k = 0; k < 3; ++k) {
        if (mesh.node_interior(mesh.NODIX(cell, k + 1))) continue;
        const point3 corner = corners[k];
        for (const point3 towards : {centre, corners[(k + 1) % 3], corners[(k + 2) % 3]})
            if (surface.is_steep(region, corner + approach * (towards - corner))) return true;
    }
    return false;
}

/// The largest angle between the surface's normals at two of the rule's points in a triangle, all
/// inside it. A cell whose side lies along a crest sees only half the crest's bend in the cap at
/// its centre, while its normals see most of it: lifted onto 1 + 0.8 cos 2πx, the cells along the
/// walls x = 0 and 1, where the crests lie, turn by about 78 degrees from level to slope 4.6 (56
/// between the normals inside them), and their caps by less than the CURVATURE angle. The normals
/// are taken inside the cell, not at its corners: where a lid's formula is singular at its rim, as
/// a ball's is, the cells along the rim, which turn by 10 to 14 degrees inside, would seem to turn
/// by 77 to 85 between their corners.
double turn_inside(const domain& surface, int region, const quadrature& rule, point3 a, point3 b,
                   point3 c) {
    std::vector<point3> normals;
    for (int i = 1; i <= rule.count; ++i) {
        const auto& w = rule.points[i];
        const point2 p = w[0] * a.xy() + w[1] * b.xy() + w[2] * c.xy();
        normals.push_back(
            surface.surface_gradient(region, lift(p, surface.surface_height(region, p))));
    }
    double turn = 0;
    for (std::size_t i = 0; i < normals.size(); ++i)
        for (std::size_t j = i + 1; j < normals.size(); ++j)
            turn = std::max(turn, std::atan2(norm(cross(normals[i], normals[j])),
                                             dot(normals[i], normals[j])));
    return turn;
}

/// A steep surface's triangles under this angle are needles. The plane's cells, split where the
/// surface bends more sharply than they do, leave some along crests and troughs, and a layer's
/// front mostly closes against a percent or so of them (up to 1.6% of the triangles in the egg
/// crates and ridges tried); where a fortieth of the triangles or more are needles, no front
/// tried closed against them, and each took most of its meshing time to give up. A circle region
/// under an egg crate or a ridge adds needles where its rim crosses the crests (from 1.2 to 2.3%
/// and from 0.3 to 2.2% of the triangles in two lids tried), and the fronts beside such circles,
/// with 2.1 to 2.3%, stayed open after minutes of rescue, where the lid meshed by its shape
/// closed in under a minute: a fiftieth is already too many.
constexpr double needle_angle = 2 * mathfn::degree;
constexpr double needled_share = 0.02;

/// Two lifted triangles side by side whose normals turn by more than this fold a steep surface
/// into a knife edge, under which its layer is a wedge narrower than 10 degrees along their side:
/// a plan triangle far narrower than long, across a bend, lifts into a plane nearly upright. On
/// egg crates of slopes 8.8 to 12.7 at NGRID 4 to 12, of 25 lifted lids that left one such fold
/// or more (up to 76), 24 left their layer's front open after its passes, each giving up after 7
/// to 184 s, most of the run, where the lid meshed by its shape closed; the one that closed,
/// 1 + 0.7 sin 4πx sin 4πy at NGRID 10, had 7. Of 10 that left none, 8 closed.
constexpr double fold_angle = 170 * mathfn::degree;
/// Surfaces no steeper than this are not judged by their folds: 1 + 0.5 sin 3πx cos 3πy (slope
/// 4.7) closed lifted against 3 and 13 folds at NGRID 5 and 8, and on so gentle a lid a lifted
/// front that stays open gives up in seconds (4 s at slope 4.4).
constexpr double fold_slope = 6;

/// The turn between the normals of two triangles.
double turn_between(point3 a, point3 b, point3 c, point3 d, point3 e, point3 f) {
    const point3 n = cross(b - a, c - a), m = cross(e - d, f - d);
    return std::atan2(norm(cross(n, m)), dot(n, m));
}

/// Which of a surface's regions rise steeply within the plan (`domain::rises_steeply`).
tfvector steep_regions(const domain& surface, const dbox& plan) {
    tfvector steep(surface.regionlist.size(), false);
    for (int r = 1; r <= surface.regionlist.size(); ++r) steep[r] = surface.rises_steeply(r, plan);
    return steep;
}

/// The cells of a surface's plane mesh that the steep-lid judges weigh: active, in a region that
/// rises steeply within the plan, and away from a rim where the surface meets its wall steeply.
class judged_cells {
public:
    judged_cells(const domain& surface, const compmesh& mesh, const dbox& plan)
        : surface_{surface}, mesh_{mesh}, steep_{steep_regions(surface, plan)} {}
    const domain& surface() const { return surface_; }
    const compmesh& mesh() const { return mesh_; }
    bool operator()(int cell) const {
        const int r = mesh_.CELLREG[cell];
        return mesh_.cell_active(cell) && steep_.has(r) && steep_[r] &&
               !at_steep_rim(surface_, mesh_, cell);
    }

private:
    const domain& surface_;
    const compmesh& mesh_;
    tfvector steep_;
};

/// Whether the surface rises more steeply than `fold_slope` at a corner of a judged triangle.
bool steeper_than_fold_slope(const judged_cells& judged) {
    const domain& surface = judged.surface();
    const compmesh& mesh = judged.mesh();
    for (int cell = 1; cell <= mesh.cell_count(); ++cell) {
        if (!judged(cell)) continue;
        for (int k = 1; k <= 3; ++k) {
            const point3 g = surface.surface_gradient(mesh.CELLREG[cell], mesh.cell_point(cell, k));
            if (std::hypot(g.x, g.y) > fold_slope * std::abs(g.z)) return true;
        }
    }
    return false;
}

/// Whether two side-by-side judged triangles fold the surface into a knife edge, where it rises
/// more steeply than `fold_slope` somewhere.
bool folded(const judged_cells& judged) {
    const compmesh& mesh = judged.mesh();
    if (!steeper_than_fold_slope(judged)) return false;
    for (int cell = 1; cell <= mesh.cell_count(); ++cell) {
        if (!judged(cell)) continue;
        for (int side = 1; side <= 3; ++side) {
            const int beside = mesh.NABOR(cell, side);
            // Each side once, and only within one region of the surface.
            if (beside <= cell || mesh.CELLREG[beside] != mesh.CELLREG[cell] || !judged(beside))
                continue;
            if (turn_between(mesh.cell_point(cell, 1), mesh.cell_point(cell, 2),
                             mesh.cell_point(cell, 3), mesh.cell_point(beside, 1),
                             mesh.cell_point(beside, 2), mesh.cell_point(beside, 3)) > fold_angle)
                return true;
        }
    }
    return false;
}

/// Whether `needled_share` or more of the judged triangles are needles.
bool needled(const judged_cells& judged) {
    const compmesh& mesh = judged.mesh();
    int cells = 0, needles = 0;
    for (int cell = 1; cell <= mesh.cell_count(); ++cell) {
        if (!judged(cell)) continue;
        ++cells;
        needles += planed::smallest_angle(mesh.cell_point(cell, 1), mesh.cell_point(cell, 2),
                                          mesh.cell_point(cell, 3)) < needle_angle;
    }
    return cells > 0 && needles >= needled_share * cells;
}

/// A judged triangle under this angle is a sliver, and a lid with this many or more of them is
/// slivered. Where the plane mesh's splits crowd a steep flank, they leave rows of nodes along a
/// contour a thousandth or less apart, their sides up the slope some thirty times longer, with
/// slivers between them, and the layer's front stays open at those rows. Of the lifted lids of
/// slopes 8 to 14 that the other judges pass (egg crates, ridges and waves at NGRID 4 to 12),
/// the nine with 20 to 51 slivers each left its layer open after 19 to 171 s of a first attempt,
/// where the lid meshed by its shape closed; none that closed had more than 17, though some with
/// fewer stayed open too. A count, not a share: a few crowded rows suffice, however many
/// triangles the lid has elsewhere.
constexpr double sliver_angle = 0.5 * mathfn::degree;
constexpr int slivered_count = 20;

/// Whether `slivered_count` or more of the judged triangles are slivers, where the surface rises
/// more steeply than `fold_slope` somewhere.
bool slivered(const judged_cells& judged) {
    const compmesh& mesh = judged.mesh();
    if (!steeper_than_fold_slope(judged)) return false;
    int slivers = 0;
    for (int cell = 1; cell <= mesh.cell_count(); ++cell)
        if (judged(cell) &&
            planed::smallest_angle(mesh.cell_point(cell, 1), mesh.cell_point(cell, 2),
                                   mesh.cell_point(cell, 3)) < sliver_angle &&
            ++slivers >= slivered_count)
            return true;
    return false;
}

/// A steep surface whose mesh sized by its shape is foreseen to have no more than this many times
/// the triangles of its lifted mesh, away from steep rims, is meshed by its shape first: where the
/// two counts are near, the mesh by its shape costs about what the lifted one does, and it closes
/// where the lifted one's front may not. Of 73 lifted lids foreseen at up to three times that the
/// other judges passed (egg crates, ridges, crossed and phase-shifted waves of slopes 8 to 14 at
/// NGRID 4 to 12), the 13 that left their layer open lifted, after 4 to 35 s, were foreseen at 0.7
/// to 1.93 times; the 46 that closed lifted at under twice took 0.3 to 2.1 times as long by their
/// shape first (at most 8 s more, up to 51 s less), the 14 over twice, egg crates the most, 1.2 to
/// 2.9 times, never less. Not every failure is foreseen so: of 11 other such lids, two of the four
/// that stayed open lifted were foreseen at 2.6 times, as lids that close are.
constexpr double shaped_cell_share = 2;

/// Whether the surface, rising more steeply than `fold_slope` somewhere, is foreseen to be meshed
/// by its shape with hardly more triangles than lifted: each judged cell's area in space over the
/// square of the size that the shape asks at its centre, as many fair triangles of that size,
/// against the cell itself. The foreseen count leaves out the grading from the rims, which a mesh
/// by its shape adds: such meshes had 1 to 1.8 times as many.
bool as_cheap_by_shape(const judged_cells& judged) {
    if (!steeper_than_fold_slope(judged)) return false;
    const domain& surface = judged.surface();
    const compmesh& mesh = judged.mesh();
    const double fair_area = std::sqrt(3.0) / 4;
    double shaped = 0;
    int lifted = 0;
    for (int cell = 1; cell <= mesh.cell_count(); ++cell) {
        if (!judged(cell)) continue;
        const int r = mesh.CELLREG[cell];
        const point3 a = mesh.cell_point(cell, 1), b = mesh.cell_point(cell, 2),
                     c = mesh.cell_point(cell, 3);
        const point2 centre = (a.xy() + b.xy() + c.xy()) / 3;
        const double size = surface.steep_surface_size(
            r, lift(centre, surface.surface_height(r, centre)), surface.basesize);
        shaped += norm(cross(b - a, c - a)) / 2 / (fair_area * size * size);
        ++lifted;
    }
    return lifted > 0 && shaped <= shaped_cell_share * lifted;
}

}  // namespace

template <class Judge>
bool layered_mesher::some_steep_lid(Judge judge) const {
    for (int s = 1; s <= spec_.surface_count(); ++s)
        if (meshable_[s] && judge(judged_cells{spec_.surfaces[s], sheet(s), spec_.bounds.box.xy()}))
            return true;
    return false;
}

bool layered_mesher::lids_folded() const { return some_steep_lid(folded); }

bool layered_mesher::lids_needled() const { return some_steep_lid(needled); }

bool layered_mesher::lids_slivered() const { return some_steep_lid(slivered); }

bool layered_mesher::lids_as_cheap_by_shape() const { return some_steep_lid(as_cheap_by_shape); }

bool layered_mesher::lids_cut_through() const {
    // Curved cells put their side nodes on the surface and keep most of what the triangles miss
    // (ridges of slope 11 at NGRID 4 to 6: 0.04 to 0.06% of the volume against 0.24 to 0.38%).
    if (mesh_.curvegrid && run_.basis != basis_id::tet4) return false;
    for (int s = 1; s <= spec_.surface_count(); ++s) {
        if (!meshable_[s]) continue;
        const lid_fit fit = lid_fit_of(s);
        if (fit.uncurved > cut_share && std::abs(fit.missed) > missed_share) return true;
    }
    return false;
}

layered_mesher::lid_fit layered_mesher::lid_fit_of(int s) const {
    const double allowed = run_.settings.curvature * std::numbers::pi / 180;
    if (!(allowed > 0)) return {};
    const domain& surface = spec_.surfaces[s];
    const compmesh& mesh = sheet(s);
    const tfvector steep = steep_regions(surface, spec_.bounds.box.xy());
    // The layer's height at a plan point: to the farther of the surfaces beside this one.
    const auto height = [&](point2 p, double z) {
        double most = 0;
        for (const int other : {s - 1, s + 1}) {
            if (other < 1 || other > spec_.surface_count()) continue;
            const domain& beside = spec_.surfaces[other];
            if (const int r = beside.find_region(p); r > 0)
                most = std::max(most, std::abs(beside.surface_height(r, p) - z));
        }
        return most;
    };
    const quadrature rule{2, 7};
    double cut = 0, missed = 0, volume = 0;
    for (int cell = 1; cell <= mesh.cell_count(); ++cell) {
        const int r = mesh.CELLREG[cell];
        if (!mesh.cell_active(cell) || !steep.has(r) || !steep[r]) continue;
        const point3 a = mesh.cell_point(cell, 1), b = mesh.cell_point(cell, 2),
                     c = mesh.cell_point(cell, 3);
        const point3 centre = (a + b + c) / 3;
        const double z = surface.surface_height(r, centre.xy());
        volume += std::abs(cross(b.xy() - a.xy(), c.xy() - a.xy())) / 2 * height(centre.xy(), z);
        const double between = volume_between(surface, r, rule, a, b, c);
        missed += between;
        if (at_steep_rim(surface, mesh, cell)) continue;
        // A cap of height d over a chord of half-length √A turns by twice atan(d / √A), as the
        // curvature passes judge it: d from the centre along the surface's normal. Away from a
        // steep rim the cell turns by the larger of that and the turn between its normals inside
        // it: beside the rim that a flattened ball, 0.3 sqrt(max(1 - x^2 - y^2, 0)), meets
        // vertically, the cells turn by more than CURVATURE inside, and no plan cell follows it.
        const point3 gradient = surface.surface_gradient(r, lift(centre.xy(), z));
        const double cap = std::abs(z - centre.z) * std::abs(gradient.z) / norm(gradient);
        const double area = norm(cross(b - a, c - a)) / 2;
        double turn = 2 * std::atan2(cap, std::sqrt(area));
        if (!approaches_steep_rim(surface, mesh, cell))
            turn = std::max(turn, turn_inside(surface, r, rule, a, b, c));
        if (turn > allowed) cut += std::abs(between);
    }
    if (!(volume > 0)) return {};
    return {cut / volume, missed / volume};
}
