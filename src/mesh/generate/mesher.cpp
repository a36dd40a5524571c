#include "mesh/generate/mesher.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <vector>

#include "baselib/runtime/debug.h"
#include "baselib/runtime/errors.h"
#include "baselib/runtime/scope_guard.h"
#include "baselib/runtime/timeutil.h"
#include "baselib/runtime/trace.h"
#include "domain/layered/domainspec.h"
#include "expr/formularec.h"
#include "graphics/dialog.h"
#include "graphics/displaypad.h"
#include "graphics/program/modes.h"
#include "mesh/core/compmesh.h"
#include "mesh/generate/curved_cells.h"
#include "mesh/generate/edge_layout.h"
#include "mesh/generate/mesh_import.h"
#include "mesh/generate/plane_mesh.h"
#include "plot/status.h"
#include "solve/pdedat.h"

namespace {

/// The run's empty mesh, set up to be generated with linear cells.
compmesh& start_mesh(pdedat& run, domain& shape, bool has_images) {
    // The mesh numbers the items of a domain in 16 bits.
    if (std::max({shape.jointlist.size(), shape.edgelist.size(), shape.facelist.size(),
                  shape.regionlist.size()}) > UINT16_MAX)
        fatal_err("The domain has more than 65535 joints, edges, faces or regions.");
    compmesh& mesh = *run.mesh;
    mesh.domain = &shape;
    mesh.coord_dimension = run.dimension;
    mesh.set_basis(select_basis(run.dimension, 1));
    mesh.problem_basis = run.basis;
    mesh.scaled = true;
    mesh.periodic = has_images;
    mesh.finder.clear();
    return mesh;
}

/// Only the plane mesher shows its steps: a line is meshed at once.
void lay_out_boundary(compmesh& mesh) {
    if (mesh.problem->dimension == 1) {
        mesh.domain->build_features(mesh.problem->settings.ngrid);
    } else {
        const pad_line progress{mesh.problem->pad(), "SIZING"};
        mesh.domain->build_features(mesh.problem->settings.ngrid);
    }
    compmesh1::joint_nodes(mesh);
    compmesh1::grid_edges(mesh, 0);
}

void build_solid(domainspec& spec) {
    spec.sheet_funs();
    spec.problem->mesh->domain = spec.extruded.get();
    for (int s = 1; s <= spec.surface_count(); ++s) spec.domain_inclusions(s);
    for (int s = 1; s <= spec.surface_count(); ++s) spec.domain_surface(s);
    spec.sheet_continuity();
    spec.build_3d_domain();
}

/// A place lies on a circle when it is this share of the radius off it.
constexpr double column_wall_fit = 1e-6;

/// The most times that a solid is meshed again with its rims split where wall nodes were pulled in.
/// Wall cells half way up a wall stand on the wall's own nodes, which the rim splits beside them
/// narrow only as they accumulate: such a cell may need four or five meshes made again.
constexpr int most_rim_splitting_rounds = 5;

bool has_steep_surface(const domainspec& spec) {
    for (const domain& surface : spec.surfaces)
        for (int r = 1; r <= surface.regionlist.size(); ++r)
            if (surface.rises_steeply(r, spec.bounds.box.xy())) return true;
    return false;
}

/// Meshes the solid. A steep surface is first meshed as the plane lifted onto it, and refined
/// where it bends; that mostly serves, and keeps the meshes of the plane's sizes. Where a layer's
/// front then cannot be closed against its needles and creases, the solid is meshed again with
/// the steep surfaces sized by their bends and by how near they come to themselves. So too, before
/// any layer is filled, where the bends were not resolved and the lifted straight cells, cut
/// through at crests or troughs, miss more of the volume than a fair mesh may, or where the splits
/// of the bends left needles on the lifted lid, against which such fronts stay open after minutes,
/// or where the mesh sized by the lid's shape is foreseen to be hardly larger than the lifted one,
/// and so hardly dearer to fill: then the lifted mesh serves only if the other cannot be closed.
/// The first attempt's rescues are brief (`nodefront3::rescue_briefly`): against a lifted lid
/// those that did not close crept on for minutes (an egg crate's creases down its flanks; a circle
/// under an egg crate, its open faces grown to over 10,000 after 190 s), where the mesh sized by
/// the lid's shape closed in under a minute. Where one was cut short, the lifted mesh is made again
/// with rescues of the usual length, should the other not close either.
bool mesh_solid_once(pdedat& run, domainspec& spec, const compmesh& blank) {
    const bool second_chance =
        !run.domain_review && !run.debug.grid && !run.debug.grid3 && has_steep_surface(spec);
    if (!second_chance) return mesher3::newmesh3(spec);
    compmesh& mesh = *run.mesh;
    const auto mesh_again = [&](bool by_shape) {
        mesh.copy_mesh(blank, 0);
        mesh.finder.clear();
        spec.shape_steep_surfaces = by_shape;
    };
    spec.rescue_cut_short = false;
    {
        const scoped_value quietly{spec.rehearsal, true};
        const scoped_value judged{spec.judge_lid_fit, true};
        if (mesher3::newmesh3(spec)) return true;
    }
    if (run.stop_level != stop_request::none) return false;
    const bool lids_cut = spec.lids_cut, cut_short = spec.rescue_cut_short;
    mesh_again(true);
    if (!lids_cut && !cut_short) return mesher3::newmesh3(spec);
    {
        const scoped_value quietly{spec.rehearsal, true};
        if (mesher3::newmesh3(spec)) return true;
    }
    if (run.stop_level != stop_request::none) return false;
    // The lid's checks put the mesh sized by its shape first: where the lifted mesh stays open
    // too, the place to part finer is where that one did, not where the lifted one's creases
    // left it.
    std::optional<domainspec::open_front> shaped_open;
    if (lids_cut && spec.brick_left_open) shaped_open = spec.last_open_front;
    mesh_again(false);
    const scoped_value told{spec.told_if_left_open, shaped_open};
    return mesher3::newmesh3(spec);
}

/// The most halvings of the spacing up the sharp points of a layer, one for each further attempt.
constexpr int most_sharp_point_halvings = 3;

/// How an attempt at the solid's mesh ended.
enum class attempt_end { meshed, refused, brick_open };

/// Makes one attempt without telling of a brick it leaves open. Where it leaves one open, and
/// nobody stopped the run, the blank mesh is put back and steep surfaces lose their shaping, so
/// that the caller may try again otherwise; any other refusal has been told.
template <class Attempt>
attempt_end attempt_quietly(pdedat& run, domainspec& spec, const compmesh& blank,
                            Attempt&& attempt) {
    {
        const scoped_value quietly{spec.quiet_bricks, true};
        if (attempt()) return attempt_end::meshed;
    }
    if (run.stop_level != stop_request::none || !spec.brick_left_open) return attempt_end::refused;
    compmesh& mesh = *run.mesh;
    mesh.copy_mesh(blank, 0);
    mesh.finder.clear();
    spec.shape_steep_surfaces = false;
    return attempt_end::brick_open;
}

/// Tells of the brick that the last attempt, made quietly, left open, as beside a thin lens or a
/// thin T, as the same attempt made again would: that gives the same mesh, which stops at the same
/// brick with the same words. Unattended, where the refusal ends the run, it is told without
/// meshing again, which took a fifth to a half of the refusal's time (the fifth of five meshings
/// of a lens of 0.3 degrees, the second of two of one of 0.09); a user, who may go on from it to
/// look at the other bricks, is told on the mesh made again. A caller attempting quietly, which
/// tries otherwise next, is left the brick open as the attempt made again would leave it.
bool tell_left_open(pdedat& run, domainspec& spec, const compmesh& blank) {
    if (spec.quiet_bricks) return false;
    if (!unattended() || spec.left_open_refusal.empty()) return mesh_solid_once(run, spec, blank);
    pause_box(spec.left_open_refusal);
    return false;
}

/// Meshes the solid for the first time. A neck of a layer, where a corner comes far nearer to
/// another outline than its edges are long, or a sharp point, where two edges leave a joint nearly
/// side by side, is first spaced as the rest of the outline, which mostly serves and keeps the
/// meshes of the outline's sizes; a brick it leaves open is not told of, and stops it. Then the
/// solid is meshed again with the strips round the necks as fine at every height as at the lids;
/// and where a brick is still left open, again with the nodes up the sharp points spaced at half,
/// a quarter, an eighth of what their edges ask, till one closes. The meshes made again after it
/// keep the spacing it was made with.
///
/// Spacing the points closer shortens the flat wall cells beside them, which, as long as the lens
/// between two walls that leave a point side by side, sag across it: it mends a brick whose walls
/// cut through each other or meet face to face there. Beside the point of a thin lens, whose walls
/// meet at under about a degree (`domain::thin_lens_near`), a brick left open with its walls
/// apart is not mended so: the cells in the wedge at the point are as flat for their size at any
/// spacing, for the wedge's angle is the same at every scale. A lens of 0.09 degrees stayed open
/// there at every halving, and the halvings made its walls cross. So the halvings stop there, and
/// the attempt that left it open is told (`tell_left_open`), unless a caller that
/// tries otherwise next is attempting quietly, which it then is told of as of any brick left
/// open. Beside a wider lens, whose walls fold the front onto itself where they nearly meet, they
/// go on, for they may part the walls; but not beside a lens under about a quarter of a degree
/// (`domainspec::wedge_opening`), in whose wedge the front did not close with its walls apart
/// either: such lenses whose walls crossed were meshed four times more, and none closed.
bool mesh_solid_spaced(pdedat& run, domainspec& spec, const compmesh& blank) {
    spec.mesh_necks = false;
    spec.sharp_point_halvings = 0;
    const bool necks = spec.has_necks(), sharp = spec.has_sharp_points(run.settings.gridarc);
    if (run.domain_review || run.debug.grid || run.debug.grid3 || !(necks || sharp))
        return mesh_solid_once(run, spec, blank);
    const int first = necks ? 0 : 1, last = sharp ? most_sharp_point_halvings : 0;
    for (int halvings = first; halvings <= last; ++halvings) {
        // Other refusals, as of a wall's front or of curved cells that could not follow a wall,
        // have been told, and are not met by necks or sharp points.
        const attempt_end end =
            attempt_quietly(run, spec, blank, [&] { return mesh_solid_once(run, spec, blank); });
        if (end != attempt_end::brick_open) return end == attempt_end::meshed;
        // The first attempt of a layer with necks is followed by one with the necks spaced.
        if (halvings > 0 && spec.open_beside_lens &&
            (!spec.open_walls_cross || spec.open_beside_wedge))
            return tell_left_open(run, spec, blank);
        spec.mesh_necks = true;
        spec.sharp_point_halvings = halvings;
    }
    return mesh_solid_once(run, spec, blank);
}

/// What a mesh made again with the thin strips unstretched may cost, as a multiple of what the
/// stretched meshes before it did, both counted as the nodes their fronts' searches looked at.
/// Such a mesh has some ASPECT times the strips' width between nodes along them, and its cells
/// graded from those rows fill much of the layer: of a ring between circles of radii 0.2 and
/// 0.2003 under a layer 0.6 high, which closed so while the nodes up its circles' joints were
/// spaced by their bends alone, it looked at 5.9 times what the stretched one did (1.07 billion
/// nodes, 1.1 million cells). Where it could not close, as under a layer 1 high, it ran for many
/// minutes without a word.
constexpr double unstretched_search_cost = 8;

/// What a mesh made again with the nodes up the thin strips' ends as near as up a wider wall's may
/// cost, as a multiple of what the meshes with them stretched did, counted as for
/// `unstretched_search_cost`. Such ends crowd the layer with cells graded from them: a T drawn as
/// one outline, bar and stem 2e-4 wide, under a layer 0.8 high at NGRID 4, whose stretched mesh
/// looked at 271 million nodes, left 5,600 to 7,600 faces open along the T after the passes
/// of the outer region alone, which looked at over a billion, and its rescue dug on past ten
/// minutes without a word (such Ts are no longer meshed so). Where such a mesh served, as for a
/// strip 3e-4 wide under a layer 1 high before its stretched mesh did, it closed in some 82 s.
constexpr double thin_end_search_cost = 4;

/// Meshes the solid, with its cut corners spaced (`mesh_solid_first`), as `mesh_solid_spaced` does.
/// Along a strip far thinner than the cells the surfaces' nodes stand farther apart than across it,
/// and so do the nodes up the corners of the thinnest ends, which mostly serves with far fewer
/// cells; where a brick is still left open so, not told of, all is done again with the nodes up
/// those corners as near as up a wider wall's, as a strip 3e-4 wide under a layer 1 high needed,
/// within `thin_end_search_cost`, and a brick left open then is told of, where the stretched
/// mesh's front stayed open if that mesh stopped for its cost; where a strip leaves another as the
/// stem of a T leaves its bar (`has_tee_junctions`), the stretched mesh is told of instead.
/// Strips with no such ends, as a thin ring, are meshed again instead with the nodes along the
/// strip as near as across it, within `unstretched_search_cost`. Ends so thin that the spacing up
/// their corners is capped (`has_capped_wall_ends`), as of strips under 5e-5 wide over a unit
/// square, are meshed again only with a lower cap, then, should a brick still be left open, with a
/// third one lower still, and a brick left open then is told of: a strip 6e-5 wide under a layer
/// 1.2 high at NGRID 6, and one 3e-5 wide under 0.9 at 3, whose second caps left fronts open, close
/// at the third, where one 3.5e-5 wide under 1 at NGRID 2 stays open at both. A front left open
/// beside a T's junction is told at once, with no lower cap. Spaced as up a wider
/// wall's, or with the strip unstretched, such ends crowd the layer with cells and their fronts ran
/// for a quarter of an hour without closing. The first cap's rescues are brief in their searches: a
/// strip 1e-4 wide under a layer 1 high at NGRID 3 dug its front out for two minutes before giving
/// up, its searches looking at thousands of nodes a step, where the second cap closed in some
/// twenty seconds; of eight other such strips whose first cap closed, seven looked at under a
/// fifteenth of what their passes did, and the eighth, cut short, closes at the second cap. Where
/// the first cap's rescue was cut short, the later caps' are brief too: of the tests' rescues at
/// either of the first two caps that closed, the most looked at a fifth of what their passes did
/// (at the second cap, a seventieth), while a strip 3e-5 wide under a layer 0.9 high, its second
/// cap's passes looking at over a billion nodes, dug its front out for 14 minutes and more within
/// six times that, and the first cap was to be made again after it with a rescue of the usual
/// length. The first cap's passes are brief as well (`domainspec::pass_briefly`): beside the
/// thinnest strips they filled most of the layer for one to three minutes before leaving it open,
/// and a front still open when they have spent their budget counts as one whose rescue was cut
/// short. Where it was, the later caps' passes end at a link-up that stalls with much of the front
/// open (`domainspec::end_stalled_passes`): beside a strip 2e-5 wide under a layer 1.2 high they
/// crept on so for four minutes before a rescue that could not close them. Strips with free ends
/// (`has_free_strip_ends`) are never meshed unstretched.
bool mesh_solid_stretched(pdedat& run, domainspec& spec, const compmesh& blank) {
    spec.stretch_strips = spec.stretch_wall_ends = true;
    const long long searched_before = spec.searched;
    spec.last_open_front.reset();
    spec.wall_end_cap = domainspec::first_wall_end_cap;
    const double aspect = run.settings.aspect, largest = spec.bounds.gridrange / run.settings.ngrid;
    spec.needle_faces = spec.has_thin_strips(aspect, largest);
    if (run.domain_review || run.debug.grid || run.debug.grid3 || !spec.needle_faces)
        return mesh_solid_spaced(run, spec, blank);
    const auto attempt = [&] {
        return attempt_quietly(run, spec, blank,
                               [&] { return mesh_solid_spaced(run, spec, blank); });
    };
    if (spec.has_capped_wall_ends(aspect, largest)) {
        spec.rescue_cut_short = false;
        attempt_end end;
        {
            const scoped_value briefly{spec.rescue_briefly, true};
            const scoped_value passes{spec.pass_briefly, true};
            end = attempt();
        }
        if (end != attempt_end::brick_open) return end == attempt_end::meshed;
        // Told on a mesh whose rescues are of the usual length: this attempt's were brief.
        if (spec.open_beside_lens) return mesh_solid_once(run, spec, blank);
        // Beside the junction of a T a lower cap mends nothing: of nine Ts 6e-5 to 1.5e-4 wide
        // under layers 0.5 to 1.4 high left open there at a cap, none closed at a lower one (nor,
        // tried on one, at the first made again with passes and rescue of the usual length), and
        // they were refused after 73 to 216 s.
        const auto open_at_junction = [&] {
            return spec.last_open_front &&
                   spec.tee_junction_near(*spec.last_open_front, aspect, largest);
        };
        if (open_at_junction()) return tell_left_open(run, spec, blank);
        // The third cap's passes and rescue are as brief as the second's, for the same reason.
        const scoped_value briefly{spec.rescue_briefly, spec.rescue_cut_short};
        const scoped_value stalled{spec.end_stalled_passes, spec.rescue_cut_short};
        spec.wall_end_cap = domainspec::second_wall_end_cap;
        if (const attempt_end second = attempt(); second != attempt_end::brick_open)
            return second == attempt_end::meshed;
        if (spec.open_beside_lens || open_at_junction()) return tell_left_open(run, spec, blank);
        spec.wall_end_cap = domainspec::third_wall_end_cap;
        return mesh_solid_spaced(run, spec, blank);
    }
    // Strips that end where their outlines do, as between two FEATURE lines a hair apart, are not
    // meshed again unstretched: their fronts stayed open beside the free ends so too, and such a
    // mesh ran on for minutes without a word (of four pairs 1e-4 to 4e-4 apart, three past four
    // minutes, one refused after three). Nor are strips whose ends were spaced as a wider wall's
    // in vain: a T of strips 3e-4 wide under a layer 0.6 high, its bar's front left open with the
    // ends spaced either way, ran so for many minutes, and no solid of the suite needs such a
    // mesh. The last stretched attempt is told of.
    const bool thin_ends = spec.has_thin_wall_ends(aspect, largest);
    if (spec.has_free_strip_ends(aspect, largest) && !thin_ends)
        return mesh_solid_spaced(run, spec, blank);
    if (const attempt_end end = attempt(); end != attempt_end::brick_open)
        return end == attempt_end::meshed;
    // The strips' spacings leave a thin lens's sides as they were: they share the lens's points,
    // and no strip runs between edges that meet. A front left open beside such a point is told of
    // as the last attempt, the points' own retries spent, left it.
    if (spec.open_beside_lens) return tell_left_open(run, spec, blank);
    // Where a strip leaves another as the stem of a T leaves its bar, the stretched front stays
    // open at the junction, and with the ends spaced as a wider wall's the cells graded from them
    // kept the outer region from closing at all: of seven such Ts, 1.5e-4 to 4e-4 wide under
    // layers 0.6 to 1.2 high, none closed so, each outer region stopping at its bound with 6,700
    // to 68,000 faces open after one to two and a half minutes more. The stretched attempt, which
    // took a quarter to a third of the refusal's time, is told of.
    if (thin_ends && spec.has_tee_junctions(aspect, largest))
        return tell_left_open(run, spec, blank);
    if (thin_ends) {
        spec.stretch_wall_ends = false;
        const long long cost = spec.searched - searched_before;
        const scoped_value bounded{
            spec.search_limit,
            cost > 0 ? spec.searched +
                           static_cast<long long>(thin_end_search_cost * static_cast<double>(cost))
                     : spec.search_limit};
        return mesh_solid_spaced(run, spec, blank);
    }
    // A mesh made again unstretched that cannot close stops once it has cost what one that
    // closed might, and is told of where the stretched mesh's front stayed open.
    spec.stretch_strips = false;
    const scoped_value bounded{
        spec.search_limit,
        spec.searched +
            static_cast<long long>(unstretched_search_cost *
                                   static_cast<double>(spec.searched - searched_before))};
    return mesh_solid_spaced(run, spec, blank);
}

/// Meshes the solid for the first time, as `mesh_solid_stretched` does. Up the joints of a corner
/// cut off by an edge far shorter than the cells (`has_cut_corners`) the nodes first space out as
/// far as along a thin strip, which mostly serves with the fewest cells; where a brick is left
/// open so, not told of, all is done again with them at most `second_cut_corner_cap` times ASPECT
/// times the edge's length apart.
bool mesh_solid_first(pdedat& run, domainspec& spec, const compmesh& blank) {
    spec.cut_corner_cap = domainspec::first_cut_corner_cap;
    spec.cut_corners =
        spec.has_cut_corners(run.settings.aspect, spec.bounds.gridrange / run.settings.ngrid);
    // A thin strip's ends cut its corners too, but are spaced as thin walls' ends are, which the
    // cap leaves alone: where every cut corner is such an end, the solid would be meshed again
    // as before. A T of strips 3e-4 wide under a layer 0.6 high, all its attempts with the strips
    // stretched made twice over, so took twice as long to be refused.
    if (run.domain_review || run.debug.grid || run.debug.grid3 || !spec.cut_corners ||
        !spec.has_capped_cut_corners(run.settings.aspect,
                                     spec.bounds.gridrange / run.settings.ngrid))
        return mesh_solid_stretched(run, spec, blank);
    if (const attempt_end end = attempt_quietly(
            run, spec, blank, [&] { return mesh_solid_stretched(run, spec, blank); });
        end != attempt_end::brick_open)
        return end == attempt_end::meshed;
    spec.cut_corner_cap = domainspec::second_cut_corner_cap;
    return mesh_solid_stretched(run, spec, blank);
}

/// A mesh that failed only because its curved cells could not follow the boundary, with the places
/// of the wall nodes they pulled in: narrower wall cells may follow it.
bool refused_for_wide_wall_cells(const domainspec& spec) {
    return spec.cells_cannot_follow_at && !spec.pulled_from_walls.empty();
}

/// False, after the notice of a mesh whose curved cells could not follow the boundary, if that
/// was what refused it (other refusals have been told as they were found).
bool refused(const domainspec& spec) {
    if (spec.cells_cannot_follow_at) say_cells_cannot_follow(*spec.cells_cannot_follow_at);
    return false;
}

/// Whether joint `j`, an end of the arc `arc`, only parts that arc's circle: every edge that ends
/// there, but the vertical ones, is an arc of that circle.
bool parts_circle_only(const domain& solid, int j, const edgerec& arc) {
    const double fuzz = solid.bounds.fuzz;
    for (const edgerec& edge : solid.edgelist)
        if (edge.live && edge.type != curve_type::vline && edge.ends_at(j) &&
            !(edge.is_arc() && distance(edge.arc.center, arc.arc.center) <= fuzz &&
              std::abs(edge.arc.r1 - arc.arc.r1) <= fuzz))
            return false;
    return true;
}

/// Whether `other`, whose nearest point to a place by `own` is `foot`, `gap` away, passes `own`
/// without meeting it: no end of either stands in plan where an end of the other does, `other` is
/// no arc of `own`'s circle, and the foot lies at least the gap along `other` from each of its ends
/// but those that only part its circle into arcs. Two circles that pass a hair apart leave a neck
/// that widens with the square of the distance along it, as thin as a strip well beyond where
/// their walls turn 30 degrees apart: circles of radius 0.07, 9e-5 apart, in a square of side 2
/// at NGRID 3, are under the thin strips' 0.014 apart till they turn some 50 degrees apart.
bool passes_by(const domain& solid, const edgerec& own, const edgerec& other, point3 foot,
               double gap) {
    const double fuzz = solid.bounds.fuzz;
    const jointvec& joints = solid.jointlist;
    for (const int a : {own.from, own.to})
        for (const int b : {other.from, other.to})
            if (distance(joints[a].point.xy(), joints[b].point.xy()) <= fuzz) return false;
    if (own.is_arc() && other.is_arc() && distance(own.arc.center, other.arc.center) <= fuzz &&
        std::abs(own.arc.r1 - other.arc.r1) <= fuzz)
        return false;
    const double along = other.get_dist(joints, foot);
    const auto free_end = [&](int j) {
        return other.is_arc() && parts_circle_only(solid, j, other);
    };
    return (along >= gap || free_end(other.from)) &&
           (along <= other.length - gap || free_end(other.to));
}

/// Whether the place `p`, where a side node was pulled off a curved wall, faces another outline
/// across a strip far thinner than the cells, as the solid's thin strips are told (see
/// `stretches_along`): another edge runs beside the wall's own edge there, or passes it without
/// meeting it (`passes_by`), nearer than an eighth of the largest cell size over three times
/// ASPECT, and not where it meets it. The cells across
/// such a gap are flat, and fold where their wall sides bend by a share of the gap; the wall's
/// cells there are held by the gap, not by the rims, and every mesh made again draws other cells
/// across it that fold alike, so split rims do not keep those nodes on the wall. Such a node
/// stands between its chord and the wall, as near the wall as straight cells come.
bool across_thin_strip(const domainspec& spec, double aspect, point3 p) {
    const domain& solid = *spec.extruded;
    const double fuzz = spec.bounds.fuzz;
    const edgerec* own = nullptr;
    double nearest = no_distance;
    for (const edgerec& edge : solid.edgelist) {
        if (!edge.live || edge.type == curve_type::vline || edge.is_straight()) continue;
        if (const double d = edge.edge_distance(solid.jointlist, p, fuzz); d < nearest) {
            nearest = d;
            own = &edge;
        }
    }
    if (!own) return false;
    for (const edgerec& other : solid.edgelist) {
        if (!other.live || other.type == curve_type::vline || other.number == own->number) continue;
        point3 foot;
        const double gap = other.edge_distance(solid.jointlist, p, foot, fuzz);
        // The wall's own curve, as each surface draws it, passes through the place.
        if (gap > nearest + fuzz && stretches_along(gap, aspect, spec.basesize) &&
            (runs_beside(solid.jointlist, *own, p, other, foot, gap) ||
             passes_by(solid, *own, other, foot, gap)))
            return true;
    }
    return false;
}

/// Whether the place `p` lies on a wall of the last mesh that stood in columns round a circle far
/// smaller than the cells. Such a wall's cells are as narrow as the lids' round the circle, and a
/// side node pulled off it stands between its chord and the circle, which the lids' chords cut
/// as deep: the circle's volume is hardly the worse for it, while each mesh made again is a
/// whole solid graded from the columns. A circle of radius 6e-4 under lids 0.4 cos 2x and
/// 1 + 0.5 sin 2y, its cells curved, at NGRID 6, pulled 984 side nodes off its wall, and five
/// meshes made again, each of one to two minutes, pulled 60, 37, 5 and more: the one kept held
/// the circle's volume within 0.044% of what the first did (which was within 0.05% of the
/// cylinder's), and took eleven minutes against the first's 47 s.
bool on_column_wall(const domainspec& spec, point3 p) {
    return std::ranges::any_of(spec.column_walls, [&](const domainspec::column_wall& wall) {
        const double fuzz = std::max(spec.bounds.fuzz, column_wall_fit * wall.radius);
        return p.z >= wall.low - fuzz && p.z <= wall.high + fuzz &&
               std::abs(distance(p.xy(), wall.centre) - wall.radius) <= fuzz;
    });
}

/// How many of the places where the last mesh pulled side nodes off curved walls splitting the
/// rims beside them may mend: those that face no thin strip, and lie on no wall in columns.
int pulls_to_mend(const domainspec& spec, double aspect) {
    return static_cast<int>(std::ranges::count_if(spec.pulled_from_walls, [&](const point3& p) {
        return !across_thin_strip(spec, aspect, p) && !on_column_wall(spec, p);
    }));
}

/// A mesh of the solid put by while later ones are made, with what making it left beside it in the
/// solid's domains: the bounds that its surfaces widened, the sizes of the edges by its nodes and
/// the wall nodes it pulled. Putting it back leaves all as meshing it again would.
class kept_solid {
public:
    explicit kept_solid(const compmesh& like)
        : mesh_{like.problem, like.basis, like.scaled, like.periodic} {}

    void keep(const compmesh& mesh, const domainspec& spec) {
        mesh_.copy_mesh(mesh, 0);
        edge_nodes_ = mesh.edge_nodes;
        pulled_ = spec.pulled_from_walls;
        marks_.clear();
        each_domain(spec, [&](const domain& shape) { marks_.push_back(marks_of(shape)); });
    }

    void put_back(compmesh& mesh, domainspec& spec) const {
        mesh.copy_mesh(mesh_, 0);
        mesh.finder.clear();
        mesh.edge_nodes = edge_nodes_;
        spec.pulled_from_walls = pulled_;
        spec.cells_cannot_follow_at.reset();
        spec.brick_left_open = spec.lids_cut = false;
        std::size_t k = 0;
        each_domain(spec, [&](domain& shape) { put_marks(marks_[k++], shape); });
    }

private:
    struct marks {
        boundsrec bounds;
        double basesize = 0, minspace = 0;
        vector1<vector1<edge_sample>> samples;
    };

    template <class Spec, class Visit>
    static void each_domain(Spec& spec, Visit visit) {
        visit(spec);
        visit(*spec.extruded);
        for (auto& surface : spec.surfaces) visit(surface);
        for (auto& layer : spec.layers) visit(layer);
    }
    static marks marks_of(const domain& shape) {
        marks made{shape.bounds, shape.basesize, shape.minspace, {}};
        for (const edgerec& edge : shape.edgelist) made.samples.push(edge.samples);
        return made;
    }
    static void put_marks(const marks& kept, domain& shape) {
        shape.bounds = kept.bounds;
        shape.basesize = kept.basesize;
        shape.minspace = kept.minspace;
        int e = 0;
        for (edgerec& edge : shape.edgelist) edge.samples = kept.samples[++e];
    }

    compmesh mesh_;
    lvector2 edge_nodes_;
    dpoint3vector pulled_;
    std::vector<marks> marks_;
};

/// Meshes the solid. Where side nodes on a curved wall had to leave it so that their cells would
/// not fold, the wall's cells were too wide for its bend: the solid is meshed again, a few times
/// at most, with the surfaces' rims split beside those nodes, as refinement would split them. Each
/// mesh differs from the last throughout, and may fold elsewhere; the one that pulls fewest nodes
/// off the walls is kept, the first on a tie. A first mesh whose cells pulled so much in that it
/// was refused is meshed again so too, and refused only if no later mesh serves. Nodes pulled in
/// across a thin strip, or off a wall in columns, are not counted: a mesh that served is not made
/// again for them. Where the places of the last mesh split no rim that the earlier ones had not,
/// the next mesh would be the same: it is given up once its surfaces are split, and so are the
/// rounds after it. Not where a surface is steep.
bool mesh_solid(pdedat& run, domainspec& spec) {
    compmesh& mesh = *run.mesh;
    compmesh blank{&run, mesh.basis, mesh.scaled, mesh.periodic};
    blank.copy_mesh(mesh, 0);
    spec.split_rims_at.clear();
    const bool meshed_first = mesh_solid_first(run, spec, blank);
    // A steep surface meets a wall in a horn, where side nodes leave the wall because the cells
    // there have no room between wall and surface, however narrow: splitting rims does not help.
    if (run.domain_review || run.debug.grid || run.debug.grid3 || has_steep_surface(spec))
        return meshed_first || refused(spec);
    if (!meshed_first &&
        (run.stop_level != stop_request::none || !refused_for_wide_wall_cells(spec)))
        return refused(spec);
    const std::optional<point3> first_refusal = spec.cells_cannot_follow_at;
    constexpr int none_served = -1;
    const double aspect = run.settings.aspect;
    int fewest = meshed_first ? pulls_to_mend(spec, aspect) : INT_MAX;
    int best = meshed_first ? 0 : none_served;
    bool best_is_last = meshed_first;
    kept_solid best_mesh{mesh};
    // A mesh that served is meshed again only for the places that split rims may mend; one that
    // was refused, for any place, as it must serve to be kept.
    const auto worth_another = [&] {
        return !spec.pulled_from_walls.empty() &&
               (best == none_served || pulls_to_mend(spec, aspect) > 0);
    };
    for (int round = 1; round <= most_rim_splitting_rounds && worth_another(); ++round) {
        if (best_is_last) best_mesh.keep(mesh, spec);
        spec.split_rims_at.push(spec.pulled_from_walls);
        mesh.copy_mesh(blank, 0);
        mesh.finder.clear();
        bool meshed = false;
        {
            // A mesh made again must not fail where the first one served.
            const scoped_value quietly{spec.rehearsal, true};
            meshed = mesh_solid_once(run, spec, blank);
        }
        if (run.stop_level != stop_request::none) return false;
        const int to_mend = meshed ? pulls_to_mend(spec, aspect) : INT_MAX;
        best_is_last = meshed && to_mend < fewest;
        // Its rims are those of the last mesh, and so would every later one's be.
        if (spec.rims_as_before) break;
        if (!meshed && !(best == none_served && refused_for_wide_wall_cells(spec))) break;
        if (best_is_last) {
            fewest = to_mend;
            best = round;
        }
    }
    if (best_is_last) return true;
    if (best == none_served) {
        spec.cells_cannot_follow_at = first_refusal;
        return refused(spec);
    }
    // Meshing repeats: the best mesh, put by when the next was begun, is the one it would make
    // again.
    spec.split_rims_at.resize(best);
    best_mesh.put_back(mesh, spec);
    doplot::status_mesh(run, mesh);
    return true;
}

}  // namespace

void list_mesh_and_conditions(compmesh& mesh, const char* title) {
    mesh.print(debug_stream(), title);
    bstringvector names;
    for (const variable_info& variable : mesh.problem->variables) names.push(variable.name);
    bcs::print_bcs(mesh.problem->formulas->boundary_conditions, debug_stream(), names);
}

bool mesher1::grid1d(pdedat& run) {
    const trace_scope trace{"mesher1::grid1d"};
    compmesh& mesh = start_mesh(run, *run.domain, false);
    lay_out_boundary(mesh);
    compmesh1::oned_cells(mesh);
    return true;
}

bool mesher2::grid2d(pdedat& run) {
    const trace_scope trace{"mesher2::grid2d"};
    const pad_line progress{run.pad(), "Building Mesh"};
    domain& shape = *run.domain;
    compmesh& mesh = start_mesh(run, shape, !shape.maplist.empty() || !shape.jumpedges.empty());
    if (impmesh::requested(run)) {
        impmesh::importmesh(run);
    } else {
        lay_out_boundary(mesh);
        if (!compmesh2::newmesh(mesh, true, mesh.caption, run.settings.relax2, 0)) return false;
    }
    for (int j = 1; j <= shape.jointlist.size(); ++j) shape.jointlist[j].base = j;
    if (mesh.mesh_debug || run.debug.grid) list_mesh_and_conditions(mesh, "FINAL");
    mesh.check_mesh(mesh.basis, mesh_check::standard);
    if (run.domain_review) pause_box("Final Mesh");
    mesh.edge_nodes = {};
    mesh.front.reset();
    return true;
}

bool mesher3::grid3d(pdedat& run) {
    const trace_scope trace{"mesher3::grid3d"};
    const auto start = timeutil::cpu_msec();
    build_solid(*run.domain);
    domain& solid = *run.domain->extruded;
    compmesh& mesh = start_mesh(run, solid, !solid.maplist.empty() || !solid.jumpfaces.empty());
    if (impmesh::requested(run)) {
        impmesh::importmesh(run);
    } else {
        if (!mesh_solid(run, *run.domain)) return false;
        if (!solid.jumpfaces.empty()) mesh.split_jumps();
    }
    mesh.split_images = mesh.periodic;
    if (!solid.maplist.empty()) mesh.check_periodics();
    mesh.check_mesh(mesh.basis, mesh_check::standard);
    if (run.debug.grid3 || run.domain_review) pause_box("COMPLETED 3D MESH");
    debug_print("\n3D MESH GENERATION TIME %d MS\n", timeutil::cpu_msec(start));
    mesh.edge_nodes = {};
    run.cpu_tick();
    return true;
}
