// Boundaries whose nodes come in pairs: periodic images and jumps.
#include <algorithm>
#include <string>

#include "baselib/runtime/debug.h"
#include "baselib/runtime/errors.h"
#include "baselib/runtime/trace.h"
#include "baselib/text/bstring.h"
#include "domain/plane/domain.h"
#include "expr/formularec.h"
#include "expr/treeclas.h"
#include "expr/treemods.h"
#include "expr/treeval.h"
#include "solve/pdedat.h"

namespace {

/// The affine transform that agrees with a coordinate map at the origin and the unit points.
drotation affine_transform(evaluator& ev, const tree& map, int dimension) {
    // The value at the origin is the shift, kept in column 4, and each unit point less the shift
    // gives one column. For x + 5 the origin gives 5 and the unit point on x gives 6, so the x
    // entry is 1. The map is sampled nowhere else, so any curvature in it is lost.
    drotation transform;
    const int axes = std::min<int>(dimension, map.arity);
    for (int row = 1; row <= axes; ++row) {
        const double shift = transform(row, 4) = treeval::eval_at_xyz(ev, map.child(row), {});
        for (int column = 1; column <= axes; ++column) {
            point3 unit_point;
            unit_point[column] = 1;
            transform(row, column) = treeval::eval_at_xyz(ev, map.child(row), unit_point) - shift;
        }
    }
    return transform;
}

/// Finds the images of the edges and joints that carry one path map.
class image_finder {
public:
    image_finder(domain& shape, int number)
        : shape_{shape}, number_{number}, map_{shape.maplist[number]} {}

    // Fills fromedge in step with toedge, so that entry k of one is the image of entry k of the
    // other.
    void pair_edges() {
        map_.fromedge.clear();
        for (const int e : map_.toedge) map_.fromedge.push(pair_edge(shape_.edgelist[e]));
    }

private:
    [[noreturn]] void refuse(const std::string& reason) const {
        parse_error_at(map_.pmap, reason + "\nClick 'Domain'");
    }
    [[noreturn]] void refuse_without_image(point3 p) const {
        refuse(strformat("Periodic Boundaries Don't Match\nNo Image for (%g,%g)", p.x, p.y));
    }

    // Takes the map as an argument because pair_joint also asks about the map that claimed a joint
    // earlier. Any joint within the fuzz distance of the mapped point matches, and 0 means none
    // does.
    int periodic_joint(const jointrec& joint, const periodicrec& map) const {
        const point3 image = map.warpto.rotate(joint.point);
        for (const jointrec& other : shape_.jointlist)
            if (distance(other.point, image) < shape_.bounds.fuzz) return other.number;
        return 0;
    }

    int image_of(const jointrec& joint) const {
        const int image = periodic_joint(joint, map_);
        if (image == 0) refuse_without_image(joint.point);
        return image;
    }

    // A joint may lie on several path maps only if the earlier map sends it to the same image; the
    // latest map is then the one recorded. Two edges of one map that share a joint pass without
    // this test.
    void pair_joint(jointrec& joint, int image) const {
        if (joint.periodic != 0 && joint.periodic != number_ &&
            periodic_joint(joint, shape_.maplist[joint.periodic]) != image)
            refuse(strformat("Multiple Periodic Images of Point (%g,%g)", joint.point.x,
                             joint.point.y));
        joint.periodic = number_;
        joint.pimage = image;
    }

    /// For arcs whose ends correspond. The two halves of a circle share ends and centre.
    bool is_image_arc(const arc_spec& arc, const arc_spec& other) const {
        const point2 centre = map_.warpto.rotate(lift(arc.center)).xy();
        if (distance(centre, other.center) > shape_.bounds.fuzz) {
            debug_print("ARC CENTER (%g,%g) MAPS TO (%g,%g) IMAGE CENTER IS (%g,%g)\n",
                        arc.center.x, arc.center.y, centre.x, centre.y, other.center.x,
                        other.center.y);
            refuse("Periodic Arc Centers Don't Match");
        }
        // Ends and centre cannot tell the halves of a circle apart, but the midpoints can. With
        // the centre at the origin and the mapped midpoint at (0,1), the upper half gives a
        // product of 1 and is accepted, while the lower half gives -1 and is not.
        const point2 middle = map_.warpto.rotate(lift(arc.midpoint())).xy();
        return dot(middle - centre, other.midpoint() - centre) > 0;
    }

    // Maps both end joints first, then looks for the edge of the same type that joins their
    // images.
    int pair_edge(edgerec& edge) const {
        jointrec& start = shape_.jointlist[edge.from];
        jointrec& end = shape_.jointlist[edge.to];
        const int start_image = image_of(start);
        const int end_image = image_of(end);
        pair_joint(start, start_image);
        pair_joint(end, end_image);
        for (const edgerec& other : shape_.edgelist) {
            // Either end may match either image, so an edge and its image may run in opposite
            // directions.
            if (other.type != edge.type || !other.ends_at(start_image) || !other.ends_at(end_image))
                continue;
            if (edge.is_arc() && !is_image_arc(edge.arc, other.arc)) continue;
            // The search goes on after a match, so that a second candidate is refused instead of
            // ignored. An image left by another map is refused here too.
            if (edge.pimage != 0) refuse("Multiple Periodic Images of Segment");
            edge.pimage = other.number;
            edge.periodic = number_;
        }
        // Both ends have images at this point but no edge joins them, so the message names the
        // middle of the edge.
        if (edge.pimage == 0)
            refuse_without_image(edge.move_dist(shape_.jointlist, edge.length / 2));
        return edge.pimage;
    }

    domain& shape_;
    int number_;
    periodicrec& map_;
};

// One jumping variable is enough. Tag 0 has no list to look in, and entry 0 is a variable without
// a condition.
bool has_jump(const domain& shape, int tag) {
    if (tag == 0) return false;
    const bctable& table = shape.problem->formulas->boundary_conditions;
    return std::ranges::any_of(table.tags[tag], [&](int condition) {
        return condition != 0 && table.records[condition].kind == bc_kind::jump;
    });
}

}  // namespace

// Must run before periodic_edges, which moves points with warpto.
void domain::get_transforms(int dimension) {
    const trace_scope trace{"domain::get_transforms"};
    for (periodicrec& map : maplist) {
        const treecontext context{*problem};
        // The position is saved because the tree is handed over and replaced before the error
        // below may need it.
        const textloc position = map.pmap->loc;
        map.pmap = treemods::copy_params(context, std::move(map.pmap));
        treeclas::classify_value(context, map.pmap.get());
        map.warpto =
            affine_transform(problem->evaluator_for(eval_role::assembly), *map.pmap, dimension);
        if (!map.warpfrom.inverse_rotation(map.warpto))
            parse_error(position,
                        "Periodic Boundary Transformation is Singular\n"
                        "Transformations must be invertible");
        // For an extrusion the two directions change places, after the inverse has been found and
        // the map proved invertible.
        if (map.kind == map_kind::extrusion) std::swap(map.warpto, map.warpfrom);
    }
}

void domain::periodic_edges() {
    const trace_scope trace{"domain::periodic_edges"};
    for (int m = 1; m <= maplist.size(); ++m)
        if (maplist[m].kind == map_kind::path) image_finder{*this, m}.pair_edges();
}

void domain::map_jumps2() {
    const trace_scope trace{"domain::map_jumps2"};
    for (edgerec& edge : edgelist) {
        edge.jump = has_jump(*this, edge.bctag);
        if (edge.jump) {
            // A jump needs a region on both sides; 0 on either side means the edge is on the
            // exterior. This is tested only in two dimensions.
            if (dim == 2 && (edge.left == 0 || edge.right == 0))
                parse_error(edge.pos, "JUMP condition on exterior boundary");
            jumpedges.push_unique(edge.number);
        }
        // Comes after the list is filled, so an edge that jumps only through a face gets the flag
        // but no entry in jumpedges.
        for (const int face : edge.faces) edge.jump |= facelist[face].jump;
    }
}

// Faces go first because map_jumps2 passes their flags on to the edges.
void domain::map_jumps3() {
    const trace_scope trace{"domain::map_jumps3"};
    for (facerec& face : facelist) {
        face.jump = has_jump(*this, face.bctag);
        if (face.jump) jumpfaces.push_unique(face.number);
    }
    map_jumps2();
}
