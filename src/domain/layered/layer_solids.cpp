/*
 * Fills the space between two neighbouring surfaces of an extruded domain with vertical edges,
 * sidewalls and bricks for one layer. Joints, edges and regions of the layer's plane domain are
 * matched to those of the surfaces and then translated to numbers in the extruded domain. The
 * results go into that domain and into per-layer maps held by the specification, where zero means
 * that nothing was made. The sidewalls must come before the bricks, because bricks are linked to
 * the walls through those maps.
 */
#include "domain/layered/layer_solids.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "baselib/runtime/errors.h"
#include "baselib/runtime/trace.h"
#include "baselib/text/bstring.h"
#include "domain/layered/matching.h"
#include "graphics/dialog.h"

namespace {

/// Extends a chain of signed edges from one joint to another, depth first over the candidates.
bool wander(lvector& path, int from, int to, const domain& shape, const lvector& candidates) {
    const trace_scope trace{"domainspec::wander"};
    // An edge run against its own direction enters the path negated: from joint 1 to joint 3 over
    // edge 4 (1 to 2) and edge 7 (3 to 2) gives 4, -7. Edges already in the path are skipped, so
    // the recursion ends, and a dead end is popped before the next candidate is tried.
    for (const int e : candidates) {
        const edgerec& edge = shape.edgelist[e];
        if (path.find_pm(e) || !edge.ends_at(from)) continue;
        const int reached = edge.from == from ? edge.to : edge.from;
        path.push(edge.from == from ? e : -e);
        if (reached == to || wander(path, reached, to, shape, candidates)) return true;
        path.pop();
    }
    return false;
}

}  // namespace

// Layer n lies between surfaces n and n + 1. The lids are built by a member function that reads
// the specification, so that reference must stay declared ahead of them.
layer_solids::layer_solids(domainspec& spec, int layer)
    : spec_{spec},
      solid_{*spec.extruded},
      layer_{layer},
      plan_{spec.layers[layer]},
      bottom_{lid_of(layer)},
      top_{lid_of(layer + 1)},
      vedges_{spec.vedge_map[layer]},
      walls_{spec.wall_map[layer]},
      bricks_{spec.brick_map[layer]} {}

layer_solids::lid layer_solids::lid_of(int s) const {
    return {s, spec_.surfaces[s], spec_.joint_map[s], spec_.edge_map[s], spec_.face_map[s]};
}

/// The joint of the extruded domain where a joint of the layer meets one of its surfaces.
int layer_solids::solid_joint(const lid& surface, int layer_joint) const {
    return surface.joints.get(
        matching::match_joint(surface.shape, plan_.jointlist[layer_joint], spec_.bounds.fuzz));
}

void layer_solids::sidewalls(treecontext& context) {
    const trace_scope trace{"domainspec::sidewalls"};
    // Entries left at zero later tell that a joint has no vertical edge or an edge no sidewall.
    vedges_.assign(plan_.jointlist.size(), 0);
    walls_.assign(plan_.edgelist.size(), 0);
    for (int j = 1; j <= vedges_.size(); ++j)
        if (plan_.jointlist[j].live) make_vertical_edge(j);
    // Pairing waits until all vertical edges exist, since an image may have a higher number than
    // its source.
    pair_vertical_edges();
    for (int e = 1; e <= walls_.size(); ++e)
        if (plan_.edgelist[e].live) make_sidewall(e, context);
    // Periodic walls need a second pass for the same reason. Until here a wall carries the
    // periodic mark of its layer edge but no partner, and it gets none if either wall is absent.
    for (int e = 1; e <= walls_.size(); ++e) {
        const int wall = walls_[e], image = walls_.get(plan_.edgelist[e].pimage);
        if (!wall || !image || !solid_.facelist[wall].periodic) continue;
        solid_.facelist[wall].pimage = image;
        solid_.facelist[image].psource = wall;
    }
}

void layer_solids::make_vertical_edge(int joint) {
    const int foot = solid_joint(bottom_, joint), head = solid_joint(top_, joint);
    // The same joint at both ends means that the surfaces meet here, and zero that a surface has
    // no matching joint.
    if (foot == head || !foot || !head) return;
    // A foot higher than its head means that the lower surface has passed through the upper one.
    if (solid_.jointlist[foot].point.z > solid_.jointlist[head].point.z)
        spec_.cross_layers(layer_, solid_.jointlist[foot].point);
    const int number =
        std::abs(solid_.edgelist.make_vline_edge(solid_.jointlist, foot, head, solid_.bounds));
    edgerec& edge = solid_.edgelist[number];
    edge.layer = layer_;
    edge.spaces.push_unique(spec_.spacetree);
    for (const int end : {foot, head}) solid_.jointlist[end].edges.push_unique(number);
    vedges_[joint] = number;
}

void layer_solids::pair_vertical_edges() {
    // Goes from a joint of the top surface to the layer joint at the same place, and from there to
    // its vertical edge.
    const auto vedge_under = [&](const jointrec& joint) {
        return vedges_.get(matching::match_joint(plan_, joint, spec_.bounds.fuzz));
    };
    for (const jointrec& joint : top_.shape.jointlist) {
        if (!joint.periodic || !joint.pimage) continue;
        const int edge = vedge_under(joint),
                  image = vedge_under(top_.shape.jointlist[joint.pimage]);
        if (!edge || !image) continue;
        solid_.edgelist[edge].periodic = joint.periodic;
        solid_.edgelist[edge].pimage = image;
        solid_.edgelist[image].psource = edge;
    }
}

/// The signed edges of the extruded domain that follow an edge of the layer on one of its surfaces,
/// which may have cut it into several.
lvector layer_solids::list_fragments(const lid& surface, int e) const {
    const trace_scope trace{"domainspec::list_fragments"};
    const edgerec& edge = plan_.edgelist[e];
    lvector candidates, chain;
    // A piece qualifies if it carries every base number of the layer edge; it may have more, from
    // curves that coincide there. For an edge with base 3, a piece with 3 and 5 is taken and one
    // with only 5 is not.
    for (int k = 1; k <= surface.shape.edgelist.size(); ++k) {
        const edgerec& piece = surface.shape.edgelist[k];
        if (piece.live &&
            std::ranges::all_of(edge.base, [&](int b) { return piece.base.contains(b); }))
            candidates.push(k);
    }
    const auto joint_at = [&](int j) {
        return matching::match_joint(surface.shape, plan_.jointlist[j], spec_.bounds.fuzz);
    };
    if (!wander(chain, joint_at(edge.from), joint_at(edge.to), surface.shape, candidates)) {
        const std::string message =
            strformat("Failed Tracing Boundary of Sidewall\non Layer %d Surface %d Segment %d\n",
                      layer_, surface.number, e);
        pause_box(message);
        parse_error_here(message);
    }
    // Translation comes last because the search indexes the surface's own edges.
    for (int& piece : chain) piece = matching::renumbered(piece, surface.edges);
    return chain;
}

void layer_solids::make_sidewall(int e, treecontext& context) {
    const edgerec& edge = plan_.edgelist[e];
    lvector rim = list_fragments(bottom_, e);
    const lvector upper = list_fragments(top_, e);
    // If both chains start with the same edge, the surfaces have merged along here, and the zero
    // in the map stands.
    if (std::abs(rim.front()) == std::abs(upper.front())) return;

    const int number = walls_[e] = solid_.facelist.new_face(face_kind::sidewall);
    facerec& wall = solid_.facelist[number];
    wall.curved = edge.curved;
    wall.level = layer_;
    wall.base = edge.base.get(1);
    wall.periodic = edge.periodic;
    wall.bloops = edge.bloops;
    wall.bctag = edge.bctag;
    wall.face_function(edge, context);
    wall.spaces.push_unique(spec_.spacetree);
    wall.spaces.merge_unique(spec_.layer_spacing[layer_]);
    for (const int b : edge.base) wall.spaces.merge_unique(spec_.layer_edge_spacing[layer_][b]);

    // Along the bottom, up, back along the top and down: counter-clockwise seen from the right.
    rim.push(vedges_[edge.to]);
    // With bottom pieces 4, 5, top pieces 6, 7 and vertical edges 8 at the start and 9 at the end,
    // the rim becomes 4, 5, 9, -7, -6, -8.
    for (int k = upper.size(); k >= 1; --k) rim.push(-upper[k]);
    rim.push(-vedges_[edge.from]);
    // Where the surfaces meet at one end there is no vertical edge, and the wall closes with three
    // sides. The zero must go before the rim is used as edge numbers.
    rim.drop_zeros();
    const int loop = solid_.looplist.new_loop();
    for (const int piece : rim) solid_.looplist.add_to_loop(loop, piece);
    wall.loops.push(loop);
    face_tags(rim, number);
}

void layer_solids::face_tags(const lvector& rim, int face) {
    const trace_scope trace{"domainspec::face_tags"};
    for (const int piece : rim) {
        edgerec& edge = solid_.edgelist[std::abs(piece)];
        edge.faces.push_unique(face);
        for (const int end : {edge.from, edge.to}) solid_.jointlist[end].faces.push_unique(face);
    }
}

void layer_solids::find_bricks() {
    const trace_scope trace{"domainspec::find_bricks"};
    // An excluded region still gets an entry, a zero, so that positions in the list keep in step
    // with the layer's region numbers. Entries are appended, so the list has to be empty
    // beforehand.
    for (regionrec& region : plan_.regionlist)
        bricks_.push(region.included() ? make_brick(region) : 0);
    // Linking looks up bricks by region, so all of them must exist by now.
    face_patches(bottom_);
    face_patches(top_);
    for (int e = 1; e <= walls_.size(); ++e)
        if (walls_[e]) link_sidewall(e);
}

int layer_solids::make_brick(regionrec& region) {
    const int base = region.base;
    const int number = solid_.regionlist.new_region(region_kind::includereg, base, layer_);
    regionrec& brick = solid_.regionlist[number];
    brick.name = spec_.regionlist[base].name;
    brick.tag = region.tag;
    // The plane region is marked along with the brick. A void keeps its number and still collects
    // faces.
    if (spec_.void_regions[layer_].contains(base)) {
        brick.isvoid = region.isvoid = true;
        brick.kind = region_kind::voidreg;
    }
    brick.spaces.push_unique(spec_.spacetree);
    for (const lvector* spaces : {&spec_.layer_spacing[layer_], &spec_.region_spacing[base],
                                  &spec_.layer_region_spacing[layer_][base]})
        brick.spaces.merge_unique(*spaces);
    return number;
}

/// A face does not know of a void beside it.
void layer_solids::bound_brick(int number, int face, bool gradient_points_out) {
    regionrec& brick = solid_.regionlist[number];
    // The sign tells which way the face looks: face 12 on top of brick 3 is listed as 12 and puts
    // 3 in the first slot of its regions, while under brick 3 it is listed as -12 and uses the
    // second slot.
    brick.faces.push_unique(gradient_points_out ? face : -face);
    if (!brick.isvoid) solid_.facelist[face].regions[gradient_points_out ? 0 : 1] = number;
}

/// A surface also has the regions of the other layer that it bounds. Probing on both sides of its
/// edges finds the brick of this layer that each of its faces belongs to.
void layer_solids::face_patches(const lid& surface) {
    const trace_scope trace{"mesher3::face_patches"};
    const domain& shape = surface.shape;
    for (const edgerec& edge : shape.edgelist) {
        if (!edge.live) continue;
        const auto [left, right] = shape.points_beside(edge);
        // The surface's region at the probe point gives the face, and the layer's region at the
        // same point gives the brick. A zero region means that the surface has nothing on that
        // side.
        for (const auto& [p, region] : {std::pair{left, edge.left}, {right, edge.right}}) {
            if (!region) continue;
            const int face = surface.faces[region], brick = bricks_.get(plan_.find_region(p));
            if (!face || !brick) continue;
            // The gradient of a surface face points upward, hence out of the brick below it and
            // into the one above. A face is met again at each of its edges, which the unique lists
            // absorb.
            bound_brick(brick, face, surface.number == top_.number);
            if (solid_.regionlist[brick].isvoid) continue;
            for (const int end : {edge.from, edge.to}) {
                jointrec& joint = solid_.jointlist[surface.joints[end]];
                joint.regions.push_unique(brick);
                joint.faces.push_unique(face);
            }
        }
    }
}

void layer_solids::link_sidewall(int e) {
    const edgerec& edge = plan_.edgelist[e];
    facerec& wall = solid_.facelist[walls_[e]];
    // A wall's gradient points from the left of its layer edge to the right, so it leaves the left
    // brick and enters the right one.
    for (const bool on_left : {true, false}) {
        const int brick = bricks_.get(on_left ? edge.left : edge.right);
        if (!brick) continue;
        bound_brick(brick, walls_[e], on_left);
        // Relies on the brick's spacings having been gathered when it was made.
        wall.spaces.merge_unique(solid_.regionlist[brick].spaces);
        for (const int piece : solid_.looplist[wall.loops.front()].edges) {
            const edgerec& side = solid_.edgelist[std::abs(piece)];
            for (const int end : {side.from, side.to})
                solid_.jointlist[end].regions.push_unique(brick);
        }
    }
}
