// The plane domain of each surface and each layer of an extrusion.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "baselib/numeric/mathfn.h"
#include "baselib/runtime/errors.h"
#include "baselib/runtime/trace.h"
#include "baselib/text/bstring.h"
#include "domain/layered/domain_views.h"
#include "domain/layered/domainspec.h"
#include "domain/layered/matching.h"
#include "domain/plane/edge_network.h"
#include "expr/formularec.h"
#include "expr/treeclas.h"
#include "expr/treecontext.h"
#include "expr/treedif.h"
#include "expr/treemods.h"
#include "expr/treeshare.h"
#include "expr/treesimp.h"
#include "graphics/dialog.h"
#include "graphics/displaypad.h"
#include "solve/pdedat.h"

namespace {

constexpr int pinch_probes = 16;  ///< points on each edge at which two surfaces are compared

/// Two straight sides that leave a joint at under this angle, in radians, and lie within the
/// coordinate tolerance of each other all along the shorter one, are one boundary drawn twice as
/// far as the geometry can tell; but each is a wall of its own, and the lids asked for cells of
/// the lens's width at its far end: where two outlines a hair apart shared a corner, a
/// hundred-millionth, so that their edges were sampled a million times, and the walls up from
/// them tens of millions, for minutes before any cell was made. Lenses as sharp but wider at their
/// far end, a few millionths to a few hundred-thousandths, as where a corner of an outline's copy
/// drawn a hair off it is put onto the other's side, mesh no better: their lids close, and the
/// layers beside them ran past a minute with no message in each of a dozen solids tried (one of
/// 1e-5 radians and 5e-6 wide at its end meshed, in four minutes; one of 1.7e-4 radians in half
/// a minute).
constexpr double sharpest_lens = 1e-4;

/// Refuses a lid on which two straight sides leave a joint at under `sharpest_lens`, with the
/// place, how near they lie, and the remedy.
void refuse_sharp_lenses(const domain& surface) {
    const jointvec& joints = surface.jointlist;
    const auto way_out = [&](const edgerec& edge, int from) {
        return unit(joints[edge.from == from ? edge.to : edge.from].point.xy() -
                    joints[from].point.xy());
    };
    for (const jointrec& joint : joints) {
        if (!joint.live) continue;
        for (int i = 1; i <= joint.edges.size(); ++i)
            for (int k = i + 1; k <= joint.edges.size(); ++k) {
                const edgerec &one = surface.edgelist[joint.edges[i]],
                              &other = surface.edgelist[joint.edges[k]];
                if (!one.live || !other.live || one.type != curve_type::line ||
                    other.type != curve_type::line || !(one.length > 0) || !(other.length > 0))
                    continue;
                const point2 a = way_out(one, joint.number), b = way_out(other, joint.number);
                const double angle = std::atan2(std::abs(cross(a, b)), dot(a, b));
                const double widest = std::min(one.length, other.length) * std::sin(angle);
                if (!(angle < sharpest_lens)) continue;
                const edgerec& later = one.base.get(1) > other.base.get(1) ? one : other;
                parse_error(
                    later.pos,
                    strformat("Two Boundaries Meet at %.2g Degrees at (%g,%g)!\n"
                              "They lie within %.2g of each other, and a solid's layers\n"
                              "cannot be meshed in so thin a lens.\n"
                              "Draw the two sides as one there, or part them by more.",
                              angle / mathfn::degree, joint.point.x, joint.point.y, widest));
            }
    }
}

/// The components of a vector are also evaluated one by one, so each shares only with itself.
void share_subexpressions(tree& root, formularec& formulas) {
    if (root.is(opcode::vector)) {
        for (tree_ptr& component : root.children)
            if (component) share_subexpressions(*component, formulas);
        return;
    }
    trees::find_common(&root, &root);
    trees::link_common(&root, formulas.common_subexpressions);
}

void add_surface_function(domain& surface, const tree& expression, int base_region) {
    pdedat& run = *surface.problem;
    const treecontext context{run, base_region};
    tree_ptr function =
        treesimp::simplify(context, treemods::copy_params(context, trees::copy(expression), true));
    treeclas::classify_rhs(context, function.get());
    tree_ptr gradient = treedif::gradient3(context, function);
    tree_ptr curvature = treedif::gradient3_pair(context, gradient);
    if (run.settings.cse)
        for (tree* root : {function.get(), gradient.get(), curvature.get()})
            share_subexpressions(*root, *run.formulas);
    surface.regsurf.push(std::move(function));
    surface.regsurfgrad.push(std::move(gradient));
    surface.regsurfcurv.push(std::move(curvature));
}

/// What a layer, or a surface, adds to the edges of the script's paths.
struct edge_additions {
    const lvector& spacing;
    const open_table<lvector>& edge_spacing;
    const open_table<int>& edge_bc;
};

/// Per base item, whether the regions of a plane domain use it, and then its number there.
struct inclusions {
    lvector joints, edges, loops;

    inclusions(const domain& base, const domain& target)
        : joints(base.jointlist.size()), edges(base.edgelist.size()), loops(base.looplist.size()) {
        for (const regionrec& region : target.regionlist)
            for (const int loop : region.loops) {
                loops[loop] = 1;
                for (const int e : base.looplist[loop].edges) {
                    const edgerec& edge = base.edgelist[std::abs(e)];
                    edges[std::abs(e)] = joints[edge.from] = joints[edge.to] = 1;
                }
            }
    }
};

/// Gives the regions of `target` their own copies of the base domain's joints, edges and loops.
void domain_copy(const domain& base, domain& target, const edge_additions& added) {
    const trace_scope trace{"domainspec::domain_copy"};
    bctable& conditions = base.problem->formulas->boundary_conditions;
    inclusions number{base, target};
    for (int j = 1; j <= number.joints.size(); ++j) {
        if (!number.joints[j]) continue;
        number.joints[j] = target.jointlist.copy_joint(base.jointlist[j]);
        target.jointlist[number.joints[j]].base = j;
    }
    for (int e = 1; e <= number.edges.size(); ++e) {
        if (!number.edges[e]) continue;
        const edgerec& source = base.edgelist[e];
        edgerec& edge = target.edgelist[number.edges[e] = target.edgelist.copy_edge(source)];
        edge.from = number.joints[source.from];
        edge.to = number.joints[source.to];
        for (const lvector* spaces : {&source.spaces, &added.spacing, &added.edge_spacing[e]})
            edge.spaces.merge_unique(*spaces);
        edge.bctag = bcs::merge_tag_pair(conditions, source.bctag, added.edge_bc[e]);
    }
    for (int k = 1; k <= number.loops.size(); ++k) {
        if (!number.loops[k]) continue;
        number.loops[k] = target.looplist.copy_loop(base.looplist[k]);
        for (int& e : target.looplist[number.loops[k]].edges) {
            e = matching::renumbered(e, number.edges);
            target.edgelist[std::abs(e)].bloops.push_unique(k);
        }
    }
    for (regionrec& region : target.regionlist)
        for (int& loop : region.loops) loop = number.loops[loop];

    target.maplist.copy(base.maplist, number.edges);
    for (jointrec& joint : target.jointlist) joint.pimage = number.joints.get(joint.pimage);
    for (edgerec& edge : target.edgelist) edge.pimage = number.edges.get(edge.pimage);
    target.bounds = base.bounds;
    for (const int region : base.excluded)
        target.excluded.push_unique(target.regionlist.match_region(region));
    target.edgelist.joinings(target.jointlist);
}

void analyse(domain& shape, const char* word, int number, const std::string& name) {
    domain_views::show_subdomain(shape, strformat("Raw %s", word).c_str(), number, name, false);
    shape.domain_analysis2();
    shape.periodic_edges();
    domain_views::show_subdomain(shape, word, number, name, true);
}

regionrec& include_region(domain& target, const regionrec& region, int base) {
    regionrec& copy = target.regionlist[target.regionlist.copy_region(region)];
    copy.base = base;
    return copy;
}

/// The region of a surface or layer at `p`, found from the script's own outlines; 0 when none.
int region_at(const domainspec& spec, const domain& plane, point2 p) {
    for (int r = plane.regionlist.size(); r >= 1; --r)
        if (const regionrec& region = plane.regionlist[r];
            region.included() && spec.test_region(p, region.base) != region_side::outside)
            return r;
    return 0;
}

/// Whether the layers from surface `s` to surface `other` have no thickness somewhere on an
/// outline.
bool pinched_along(const domainspec& spec, const regionrec& outline, int s, int other) {
    const domain &surface = spec.surfaces[s], &facing = spec.surfaces[other];
    const domain& layer = spec.layers[other < s ? s - 1 : s];
    for (const int loop : outline.loops)
        for (const int e : spec.looplist[loop].edges)
            for (int i = 0; i < pinch_probes; ++i) {
                const edgerec& edge = spec.edgelist[std::abs(e)];
                const point2 p =
                    edge.move_dist(spec.jointlist, (i + 0.47) * edge.length / pinch_probes).xy();
                const int here = region_at(spec, surface, p), there = region_at(spec, facing, p);
                if (here && there && region_at(spec, layer, p) &&
                    std::abs(surface.surface_height(here, p) - facing.surface_height(there, p)) <=
                        spec.bounds.gridlock)
                    return true;
            }
    return false;
}

/// Surfaces that lie on each other need the same edges. An outline that only another one has is
/// drawn on surface `s` as a feature, which leaves the heights and conditions there as they are.
void imprint_outlines(domainspec& spec, int s) {
    spec.bound_regions();
    for (const regionrec& outline : spec.regionlist)
        for (int other = 1; other <= spec.surface_count(); ++other) {
            if (spec.surfaces[s].regionlist.match_region(outline.number)) break;
            if (!spec.surfaces[other].regionlist.match_region(outline.number) ||
                !pinched_along(spec, outline, s, other))
                continue;
            include_region(spec.surfaces[s], outline, outline.number).kind =
                region_kind::featurereg;
            add_surface_function(spec.surfaces[s], *spec.surface_trees[s], outline.number);
        }
}

/// Takes the conditions off the edges that only the regions after the first `drawn` use.
void clear_imprinted_conditions(domain& surface, int drawn) {
    tfvector used(surface.edgelist.size());
    for (int r = 1; r <= drawn; ++r)
        for (const int loop : surface.regionlist[r].loops)
            for (const int e : surface.looplist[loop].edges) used[std::abs(e)] = true;
    for (int e = 1; e <= used.size(); ++e)
        if (!used[e]) surface.edgelist[e].bctag = 0;
}

}  // namespace

bool domainspec::has_limited_regions() const {
    for (int r = 1; r <= regionlist.size(); ++r)
        for (int s = 1; s <= surface_count(); ++s)
            if ((s < surface_count() && !region_layers.get(r).test(s)) ||
                !region_surfaces.get(r).test(s))
                return true;
    return false;
}

void domainspec::sheet_funs() {
    const trace_scope trace{"domainspec::sheet_funs"};
    edge_network::put_corners_on_edges(*this);
    if (has_limited_regions()) edge_network::move_circle_joints_onto_crossings(*this);
    edge_network::move_circle_joints_off_strips(*this);
    if (!extruded) {
        extruded = std::make_unique<domain>(problem);
        extruded->short_copy(*this);
        extruded->dim = 3;
    }
    for (int s = 1; s <= surface_count(); ++s) {
        domain& surface = surfaces[surfaces.new_domain(problem)];
        for (domain* plane : {&surface, &layers[layers.new_domain(problem)]}) {
            plane->short_copy(*this);
            plane->dim = 2;
        }
        surface.surfnum = s;
        surface.surfname = surfnames.get(s);
        surface.abovename = layernames.get(s);
        surface.surfpos = surface_locs[s];
    }
}

void domainspec::domain_inclusions(int s) {
    const trace_scope trace{"domainspec::domain_inclusions"};
    const pad_line progress{problem->pad(), "Analyzing Surface", s};
    for (int r = 1; r <= regionlist.size(); ++r) {
        const bool below = s > 1 && region_layers[r].test(s - 1);
        const bool above = region_layers[r].test(s);
        if (!below && !above && !region_surfaces[r].test(s)) continue;
        regionrec& region = include_region(surfaces[s], regionlist[r], r);
        // A hole in one layer only must leave the lid of the other layer whole.
        const bool pierced = (below || s == 1) && (above || s == surface_count());
        if (region.kind == region_kind::excludereg && !pierced)
            region.kind = region_kind::featurereg;
        add_surface_function(surfaces[s], *surface_trees[s], r);
        if (below) include_region(layers[s - 1], regionlist[r], r);
    }
}

void domainspec::domain_surface(int s) {
    const trace_scope trace{"domainspec::domain_surface"};
    const pad_line progress{problem->pad(), "Analyzing Surface", s};
    const int below = s - 1;
    if (below > 0) {
        domain_copy(*this, layers[below],
                    {layer_spacing[below], layer_edge_spacing[below], layer_edge_bc[below]});
        analyse(layers[below], "Layer", below, layernames.get(below));
    }
    domain& surface = surfaces[s];
    const int drawn = surface.regionlist.size();
    imprint_outlines(*this, s);
    domain_copy(*this, surface, {surface_spacing[s], surface_edge_spacing[s], surface_edge_bc[s]});
    clear_imprinted_conditions(surface, drawn);
    analyse(surface, "Surface", s, surface.surfname);
    refuse_sharp_lenses(surface);

    for (jointrec& joint : surface.jointlist) {
        joint.point.z = surface.surface_height(std::max(joint.regions.get(1), 1), joint.point.xy());
        if (joint.live) check_bounds_point(bounds, joint.point);
    }
    for (int r = 1; r <= surface.regionlist.size() && below > 0; ++r) {
        const regionrec& region = surface.regionlist[r];
        if (region.included() && (align_all || aligned_regions[below].contains(region.base)) &&
            matching::match_region(surfaces[below], region) &&
            matching::match_region(layers[below], region))
            surface.alignregs.push(r);
    }
}

void domainspec::sheet_continuity() {
    const trace_scope trace{"domainspec::sheet_continuity"};
    for (const domain& surface : surfaces)
        for (const jointrec& joint : surface.jointlist)
            for (int k = 2; k <= joint.regions.size() && joint.live; ++k) {
                const point3 p = joint.point;
                if (std::abs(surface.surface_height(joint.regions[k], p.xy()) - p.z) <= bounds.fuzz)
                    continue;
                show_sheets(p);
                pause_box(strformat("Surface %d is discontinuous at (%g,%g,%g)", surface.surfnum,
                                    p.x, p.y, p.z));
            }
}
