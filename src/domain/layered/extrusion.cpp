// Building the solid of an extrusion from the plane domains of its surfaces and layers.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "baselib/runtime/errors.h"
#include "baselib/runtime/trace.h"
#include "baselib/text/bstring.h"
#include "domain/layered/layer_solids.h"
#include "domain/layered/matching.h"
#include "domain/layered/surface_overlay.h"
#include "expr/formularec.h"
#include "expr/treeclas.h"
#include "expr/treecontext.h"
#include "graphics/displaypad.h"
#include "solve/pdedat.h"

namespace {

/// Two surfaces share an edge if they agree at the ends of this many equal steps along it.
constexpr int replica_steps = 32;

// Links two items of one list in both directions: the carrier names its map and its image, and the
// image names its carrier. Each field holds one number, so a later pairing of the same item
// replaces the earlier one.
template <class List>
void pair_items(List& items, int carrier, int image, int map) {
    items[carrier].periodic = map;
    items[carrier].pimage = image;
    items[image].psource = carrier;
}

// Doesn't return, so callers may index the two lids in step once their counts have passed the
// test.
[[noreturn]] void lids_differ(const std::string& how) {
    fatal_err("Periodic top and bottom surfaces don't match!\n" + how);
}

/// Adds one surface to the extruded domain, sharing the joints and edges where it meets the last.
class surface_adder {
public:
    // The four maps are held by reference to the entries of surface `s`, so each must already have
    // an entry for it. What is pushed here is read again when the next surface is added.
    surface_adder(domainspec& spec, int s, vector1<layers_beside> beside,
                  const treecontext& context)
        : spec_{spec},
          solid_{*spec.extruded},
          s_{s},
          shape_{spec.surfaces[s]},
          joints_{spec.joint_map[s]},
          edges_{spec.edge_map[s]},
          loops_{spec.loop_map[s]},
          faces_{spec.face_map[s]},
          beside_{std::move(beside)},
          context_{context} {}

    // The order matters: edges look up their ends in `joints_`, loops are renumbered through
    // `edges_`, faces take their loops from `loops_`, and the last steps need `faces_`. Each map
    // is filled in the plane's own order, so a plane number is also the index of its extruded
    // number.
    void add() {
        add_joints();
        add_edges();
        for (const looprec& loop : shape_.looplist) {
            loops_.push(solid_.looplist.copy_loop(loop));
            for (int& e : solid_.looplist[loops_.back()].edges) e = matching::renumbered(e, edges_);
        }
        // A region that is left out still pushes a 0, which keeps the index in `faces_` equal to
        // the region number.
        for (int r = 1; r <= shape_.regionlist.size(); ++r)
            faces_.push(shape_.regionlist[r].included() ? add_face(r) : 0);
        // The top surface comes last, when the faces of surface 1 are long in their map.
        if (spec_.periodic_extrusion && s_ == spec_.surface_count()) pair_with_bottom();
        link_faces();
    }

private:
    void add_joints() {
        for (const jointrec& joint : shape_.jointlist) {
            // Surfaces that touch at a point get one joint number between them. The search for
            // shared edges rests on this, since it compares joint numbers and not positions.
            int number = solid_.jointlist.find_joint(joint.point, solid_.bounds.axislock);
            if (!number) number = solid_.jointlist.new_joint(joint.point);
            joints_.push(number);
            solid_.jointlist[number].surfaces.push_unique(s_);
            if (joint.live) check_bounds_point(solid_.bounds, joint.point);
        }
        // A second pass, because an image may stand later in the list than its carrier and has no
        // extruded number until all joints are in.
        for (int j = 1; j <= joints_.size(); ++j)
            if (const jointrec& joint = shape_.jointlist[j]; joint.periodic && joint.pimage)
                pair_items(solid_.jointlist, joints_[j], joints_[joint.pimage], joint.periodic);
    }

    void add_edges() {
        for (edgerec& source : shape_.edgelist) {
            // The result is also kept in the plane's edge. If plane edge 3 coincides with extruded
            // edge 5, its `merge` becomes 5, `edges_` gets 5 and nothing is copied; with 0 a new
            // edge is made.
            source.merge = s_ > 1 && source.live ? find_edge_replica(source) : 0;
            const int number = source.merge ? source.merge : solid_.edgelist.copy_edge(source);
            edges_.push(number);
            edgerec& edge = solid_.edgelist[number];
            // A shared edge combines the conditions of both surfaces. A fresh copy still carries
            // periodic links in the plane's numbering, which mean nothing in the solid, so they
            // are cleared here and set again in the pass below.
            if (source.merge)
                edge.bctag = bcs::merge_tag_pair(context_.formulas->boundary_conditions, edge.bctag,
                                                 source.bctag);
            else
                edge.periodic = edge.pimage = 0;
            edge.regions.clear();  // those of the surface; the bricks follow from the joints
            // On a shared edge this replaces the number of the surface below, so the edge names
            // the highest surface that has it.
            edge.sheet = s_;
            edge.from = joints_[source.from];
            edge.to = joints_[source.to];
            edge.bloops.merge_unique(source.bloops);
            if (source.live)
                for (const int end : {edge.from, edge.to})
                    solid_.jointlist[end].edges.push_unique(number);
        }
        for (int e = 1; e <= edges_.size(); ++e)
            if (const edgerec& edge = shape_.edgelist[e]; edge.periodic && edge.pimage)
                pair_items(solid_.edgelist, edges_[e], edges_[edge.pimage], edge.periodic);
    }

    /// The extruded edge that `edge` has in common with the surface below; 0 when there is none.
    int find_edge_replica(const edgerec& edge) const {
        const trace_scope trace{"domainspec::find_edge_replica"};
        const domain& below = spec_.surfaces[s_ - 1];
        const lvector& joints_below = spec_.joint_map[s_ - 1];
        for (int e = 1; e <= below.edgelist.size(); ++e) {
            const edgerec& lower = below.edgelist[e];
            // Both edges must run the same way between the same extruded joints and follow the
            // same curve in plan. The first such edge decides: if its heights differ, the result
            // is 0 and no other edge is tried.
            if (lower.live && joints_below[lower.from] == joints_[edge.from] &&
                joints_below[lower.to] == joints_[edge.to] &&
                matching::same_curve(below, lower, shape_, edge))
                return heights_agree(edge, below, lower) ? spec_.edge_map[s_ - 1][e] : 0;
        }
        return 0;
    }

    bool heights_agree(const edgerec& edge, const domain& below, const edgerec& lower) const {
        // The region serves as an index into the surface functions, so a value below 1 is raised
        // to region 1.
        const int region = std::max(edge.regions.get(1), 1);
        const int region_below = std::max(lower.regions.get(1), 1);
        // Equal expressions give equal heights everywhere, which saves the sampling.
        if (trees::compare(shape_.regsurf[region], below.regsurf[region_below])) return true;
        // Only inner points are sampled, as the ends are joints already known to be shared. An
        // edge of length 8 is tested every 0.25, from 0.25 to 7.75.
        for (int i = 1; i < replica_steps; ++i) {
            const point2 p = edge.move_dist(shape_.jointlist, i * edge.length / replica_steps).xy();
            if (std::abs(shape_.surface_height(region, p) - below.surface_height(region_below, p)) >
                spec_.bounds.gridlock)
                return false;
        }
        return true;
    }

    int add_face(int r) {
        const int base = shape_.regionlist[r].base;
        const int number = solid_.facelist.new_face(face_kind::surface);
        facerec& face = solid_.facelist[number];
        face.sheetreg = r;
        face.base = base;
        face.level = s_;
        // The layer under surface `s_` has number `s_ - 1` and the one over it `s_`. The layer
        // index thus runs from 0 at the bottom surface to the surface count at the top, and the
        // table must have entries for both.
        for (const lvector* spaces :
             {&spec_.surface_spacing[s_], &spec_.region_spacing[base],
              &spec_.layer_region_spacing[s_ - 1][base], &spec_.layer_region_spacing[s_][base],
              &spec_.surface_region_spacing[s_][base]})
            face.spaces.merge_unique(*spaces);
        face.function = trees::copy(shape_.regsurf[r]);
        face.gradient = trees::copy(shape_.regsurfgrad[r]);
        // Judged from the gradient and not the height, so a surface that is merely tilted need not
        // count as curved.
        face.curved = treeclas::classify_rhs(context_, face.gradient.get()) != rhs_class::constex;
        face.bctag = with_void_conditions(
            r, bcs::merge_tag_pair(context_.formulas->boundary_conditions, spec_.surface_bc[s_],
                                   spec_.surface_region_bc[s_][base]));
        for (const int loop : shape_.regionlist[r].loops) face.loops.push(loops_[loop]);
        spec_.problem->cpu_tick();
        return number;
    }

    /// The script region of the VOID brick beside surface region `r`, when that brick is another
    /// region's than `r` (a region drawn later covers the void on this surface); else 0.
    int covered_void(int r) const {
        const layers_beside around = beside_.get(r);
        // Gives the script region of a layer's region if that is a void there, else 0. Region 0
        // returns before `layers` is indexed, which matters on the top surface, where no layer
        // lies above.
        const auto void_base = [&](int layer, int region) {
            if (!region) return 0;
            const int base = spec_.layers[layer].regionlist[region].base;
            return spec_.void_regions[layer].contains(base) ? base : 0;
        };
        const int below = s_ > 1 ? void_base(s_ - 1, around.below) : 0;
        const int above = void_base(s_, around.above);
        const int base = below ? below : above;
        // The void must lie on one side only. With void 4 below, a solid above and surface region
        // 7 the result is 4; with voids on both sides, or surface region 4 itself, it is 0.
        return base && !(below && above) && base != shape_.regionlist[r].base ? base : 0;
    }

    /// A void's face on this surface keeps the conditions the void's block gives it where a region
    /// drawn later covers it here: each variable for which the covering region (with the surface's
    /// own) states none takes the void's.
    int with_void_conditions(int r, int tag) const {
        const int cavity = covered_void(r);
        if (!cavity) return tag;
        const int own = spec_.surface_region_bc[s_][cavity];
        if (!own || own == tag) return tag;
        bctable& table = context_.formulas->boundary_conditions;
        // A copy, so that filling the gaps leaves the list stored under `tag` as it was for other
        // faces that use it.
        nvector list = tag ? table.tags[tag] : nvector{};
        const nvector& voids = table.tags[own];
        list.grow_to(voids.size());
        // Entries already stated win. A list of 0, 3, 0 filled from a void's 5, 6, 7 becomes 5, 3,
        // 7.
        for (int v = 1; v <= voids.size(); ++v)
            if (!list[v]) list[v] = voids[v];
        return bcs::make_bctag(table, list);
    }

    void link_faces() {
        for (int e = 1; e <= edges_.size(); ++e) {
            if (!shape_.edgelist[e].live) continue;
            edgerec& edge = solid_.edgelist[edges_[e]];
            // The regions are read from the plane's edge, since the extruded edge had its own list
            // cleared. An edge shared by two surfaces gathers the faces of both, one surface at a
            // time.
            for (const int r : shape_.edgelist[e].regions) {
                edge.faces.push_unique(faces_[r]);
                for (const int end : {edge.from, edge.to})
                    solid_.jointlist[end].faces.push_unique(faces_[r]);
            }
        }
    }

    void pair_with_bottom() {
        const lvector& bottom_faces = spec_.face_map[1];
        if (faces_.size() != bottom_faces.size())
            lids_differ("They have different numbers of faces.");
        // Regions are paired by their place in the list, so equal counts are not enough: each pair
        // must also come from the same specification region.
        for (int r = 1; r <= faces_.size(); ++r) {
            const int top = shape_.regionlist[r].base,
                      bottom = spec_.surfaces[1].regionlist[r].base;
            if (top != bottom)
                lids_differ(
                    strformat("Bottom region %d derives from specification region %d\n"
                              "Top region %d derives from specification region %d\n",
                              r, bottom, r, top));
            // The test of `faces_[r]` skips regions that have no face on the top surface.
            for (int map = 1; map <= solid_.maplist.size() && faces_[r]; ++map)
                if (solid_.maplist[map].kind == map_kind::extrusion)
                    pair_faces(faces_[r], bottom_faces[r], map);
        }
    }

    // The top is the carrier and the bottom its image. Loops, and the edges in them, are matched
    // by position, so both lids must list them in the same order.
    void pair_faces(int top, int bottom, int map) {
        pair_items(solid_.facelist, top, bottom, map);
        const lvector &upper = solid_.facelist[top].loops, &lower = solid_.facelist[bottom].loops;
        if (upper.size() != lower.size()) lids_differ("");
        for (int k = 1; k <= upper.size(); ++k) {
            const lvector& above = solid_.looplist[upper[k]].edges;
            const lvector& below = solid_.looplist[lower[k]].edges;
            if (above.size() != below.size()) lids_differ("");
            // Loop entries are signed, while the edge list is indexed by the plain number.
            for (int i = 1; i <= above.size(); ++i)
                pair_edges(std::abs(above[i]), std::abs(below[i]), map);
        }
    }

    void pair_edges(int top, int bottom, int map) {
        const edgerec &upper = solid_.edgelist[top], &lower = solid_.edgelist[bottom];
        if (upper.base.get(1) != lower.base.get(1))
            lids_differ(
                strformat("Bottom edge %d derives from specification edge %d\n"
                          "Top edge %d derives from specification edge %d",
                          bottom, lower.base.get(1), top, upper.base.get(1)));
        pair_items(solid_.edgelist, top, bottom, map);
        pair_joints(upper.from, lower.from, map);
        pair_joints(upper.to, lower.to, map);
    }

    /// A node has room for one image, so a periodic lid cannot touch a periodic wall.
    void pair_joints(int top, int bottom, int map) {
        // Neighbouring edges bring the same joint here more than once, which is fine under the
        // same map. A joint already paired by map 1 through a side wall is refused when the lids'
        // map 3 reaches it.
        if (const jointrec& joint = solid_.jointlist[top]; joint.periodic && joint.periodic != map)
            parse_error_at(solid_.maplist[joint.periodic].pmap,
                           strformat("Multiple Periodic Images of Point (%g,%g)\nClick 'Domain'",
                                     joint.point.x, joint.point.y));
        pair_items(solid_.jointlist, top, bottom, map);
    }

    domainspec& spec_;
    domain& solid_;
    int s_;
    // Not const, because the search for shared edges records its result in the plane's edges.
    domain& shape_;
    lvector &joints_, &edges_, &loops_, &faces_;
    vector1<layers_beside> beside_;  ///< by region of the surface
    const treecontext& context_;
};

/// An item is live when it touches a brick that is meshed.
void find_live_items(domain& solid) {
    for (jointrec& joint : solid.jointlist)
        joint.live = matching::any_included(solid, joint.regions);
    for (facerec& face : solid.facelist)
        face.live = matching::any_included(solid, {face.regions[0], face.regions[1]});
    // Edges come last: their bricks are those common to both end joints, and they are live through
    // faces whose state was set just above. Ends touching bricks 1, 2, 5 and 2, 5, 7 give the edge
    // 2 and 5.
    for (edgerec& edge : solid.edgelist) {
        edge.regions.intersect(solid.jointlist[edge.from].regions,
                               solid.jointlist[edge.to].regions);
        edge.live = std::ranges::any_of(edge.faces, [&](int f) { return solid.facelist[f].live; });
    }
}

}  // namespace

// Works from the bottom surface up, adding each layer's walls and bricks as soon as the surface
// above it is in. The results go to `extruded` and to the maps from plane numbers to extruded
// ones.
void domainspec::build_3d_domain() {
    const trace_scope trace{"domainspec::build_3d_domain"};
    treecontext context{*problem};
    domain& solid = *extruded;
    // Every map starts again with one empty list per surface. This must come before the loop, as
    // each `surface_adder` holds references to these lists.
    for (vector1<lvector>* map :
         {&joint_map, &edge_map, &loop_map, &face_map, &brick_map, &wall_map, &vedge_map})
        map->assign(surface_count(), {});
    solid.minspace = minspace = bounds.shortseg;
    // The range divided by NGRID: a range of 10 with NGRID 20 gives a base size of 0.5.
    solid.basesize = basesize = bounds.gridrange / problem->settings.ngrid;
    solid.aspect = aspect = problem->settings.aspect;
    // The maps must be in the solid before the top surface is added, since pairing the lids
    // searches them for the extrusion's own.
    solid.maplist.copy(maplist, {});
    solid.get_transforms(3);

    const pad_line progress{problem->pad(), "Processing Surface", 1};
    for (int s = 1; s <= surface_count(); ++s) {
        progress.force_num(s);
        surface_adder{*this, s, overlay_layers(*this, s), context}.add();
        // Layer `s - 1` lies between surfaces `s - 1` and `s`, so three surfaces give layers 1 and
        // 2.
        if (s > 1) {
            layer_solids layer{*this, s - 1};
            layer.sidewalls(context);
            layer.find_bricks();
        }
        problem->cpu_tick();
    }
    // Waits until all layers are done, because a joint or face may touch bricks both below and
    // above it.
    find_live_items(solid);
    solid.edge_bcs();
    solid.joint_bcs();
    solid.sort_materials();
    solid.map_jumps3();
    // Keeps the bounds and base size as they stand at the end of the build, for
    // `restore_built_bounds`.
    as_built = built_bounds{bounds, solid.bounds, basesize};
}

// Puts back the bounds and base size of the last build, in this object and in the solid alike, and
// does nothing if there has been no build. The snapshot stays, so it can be called again.
void domainspec::restore_built_bounds() {
    if (!as_built) return;
    bounds = as_built->own;
    extruded->bounds = as_built->solid;
    basesize = extruded->basesize = as_built->basesize;
}
