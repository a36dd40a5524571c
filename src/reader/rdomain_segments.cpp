// The segments of a path. Each becomes edges of the current loop, which take the conditions,
// spacings and periodic map in force. An arc's item carries the last edge made, 0 for none.
#include <cmath>
#include <numbers>
#include <utility>

#include "baselib/numeric/mathfn.h"
#include "baselib/runtime/debug.h"
#include "baselib/runtime/errors.h"
#include "domain/layered/domainspec.h"
#include "reader/rdexpr.h"
#include "reader/rdomain.h"
#include "reader/reader_state.h"

namespace rdomain {
namespace {

using mathfn::degree;

constexpr const char* bad_arc = "BAD ARC SPECIFICATION";

/// An arc given by its angle is cut into equal edges no longer than this.
constexpr double longest_arc_part = 0.6 * std::numbers::pi;
/// More parts than this only retrace the circle, and come from a mistake.
constexpr int most_arc_parts = 1000;
/// An arc that goes on to a further point must stay short of a half turn, or its sense is in doubt.
constexpr double longest_continuation = 3.14;

void tag_layered_edge(reader_state& reader, int edge, const textloc& where) {
    const boundary_state& path = reader.boundary;
    domainspec& domain = reader.domain;
    const auto or_path = [&](int spacing) { return spacing != 0 ? spacing : path.path_spacing; };
    for (int s = 1; s <= path.surface_count; ++s) {
        domain.layer_edge_spacing.edit(s).edit(edge).push_unique(or_path(path.layer_spacings[s]));
        domain.surface_edge_spacing.edit(s).edit(edge).push_unique(
            or_path(path.surface_spacings[s]));
        int& tag = domain.layer_edge_bc.edit(s).edit(edge);
        tag = merged_tag(reader, tag, path.path_bcs[s], where);
    }
}

/// Appends an edge, negative when run backwards, to the path, which then stands at its far end.
void log_seg(reader_state& reader, int signed_edge, const textloc& where) {
    boundary_state& path = reader.boundary;
    domainspec& domain = reader.domain;
    const int number = std::abs(signed_edge);
    edgerec& edge = domain.edgelist[number];
    domain.looplist.add_to_loop(path.loop, signed_edge);
    path.joint = signed_edge > 0 ? edge.to : edge.from;

    edge.bloops.push_unique(path.loop);
    edge.pos = where;
    if (domain.regionlist[reader.region].kind == region_kind::featurereg) edge.feature = true;
    if (path.periodic_map != 0) {
        edge.periodic = path.periodic_map;
        domain.maplist[path.periodic_map].toedge.push(number);
    }
    if (path.surface_count > 1) return tag_layered_edge(reader, number, where);
    edge.bctag = merged_tag(reader, edge.bctag, path.path_bcs[1], where);
    edge.spaces.push_unique(path.path_spacing);
}

/// Makes an arc from where the path stands and appends it.
int add_arc(reader_state& reader, arc_request request, const textloc& where) {
    domainspec& domain = reader.domain;
    request.from = reader.boundary.joint;
    const int edge = domain.edgelist.make_arc_edge(domain.jointlist, request, domain.bounds, where);
    if (edge == 0) parse_error(where, bad_arc);
    log_seg(reader, edge, where);
    return edge;
}

/// Goes on to a point about the centre of the arc before; returns the path's last arc.
int continue_arc(reader_state& reader, int previous, const parse_item& to) {
    if (to.integer == reader.boundary.joint) return previous;
    if (previous == 0) parse_error(to.loc, bad_arc);
    const edges& list = reader.domain.edgelist;
    const int edge =
        add_arc(reader, {.to = to.integer, .center = list[std::abs(previous)].arc.center}, to.loc);
    if (std::abs(list[std::abs(edge)].arc.sweep) > longest_continuation)
        parse_error(to.loc, bad_arc);
    return edge;
}

/// At the start of a closed path, the twin of the corner becomes the start of the first edge.
void detach_first_edge(reader_state& reader, int twin, const textloc& where) {
    domainspec& domain = reader.domain;
    const int corner = reader.boundary.joint;
    int attached = 0;
    for (const edgerec& edge : domain.edgelist) attached += edge.ends_at(corner);
    if (attached != 2) {
        domain.jointlist[corner].print(debug_stream());
        parse_error(where,
                    "Fillet or Bevel can be applied\nonly to joints with two attached edges");
    }
    const int first = domain.looplist[reader.boundary.loop].edges.get(1);
    if (first <= 0 || domain.edgelist[first].from != corner) {
        parse_error(where, "Joint List inconsistency at Fillet");
    }
    domain.edgelist[first].from = twin;
}

/// Marks the corner by an edge of no length to a twin of its joint; `domain::filletize` opens it.
void bevlet(reader_state& reader, parse_item& size, corner_cut cut) {
    const boundary_state& path = reader.boundary;
    domainspec& domain = reader.domain;
    const double length = stageize(reader, size);
    jointrec& corner = domain.jointlist[path.joint];
    const int twin = domain.jointlist.copy_joint(corner);
    if (path.joint == path.start_joint) detach_first_edge(reader, twin, size.loc);

    const int edge = domain.edgelist.new_edge(path.joint, twin);
    domain.edgelist[edge].corner = cut;
    domain.edgelist[edge].corner_size = length;
    log_seg(reader, edge, size.loc);
    corner.bctag = merged_tag(reader, corner.bctag, path.path_bcs[1], size.loc);
}

}  // namespace

void moreline(reader_state& reader, right_side item) {
    const int from = reader.boundary.joint, to = item[2].integer;
    if (to == from) return;
    domainspec& domain = reader.domain;
    log_seg(reader, domain.edgelist.make_line_edge(domain.jointlist, from, to, domain.bounds),
            item[2].loc);
}

void morespline(reader_state& reader, right_side item) {
    boundary_state& path = reader.boundary;
    const int from = path.joint, to = item[2].integer;
    if (to == from) return;
    if (path.spline_joints.empty()) path.spline_joints.push(from);
    path.spline_joints.push(to);
    path.spline_edges.push(reader.domain.edgelist.new_edge(from, to));
    log_seg(reader, path.spline_edges.back(), item[2].loc);
}

void endspline(reader_state& reader, right_side) {
    const lvector joints = std::exchange(reader.boundary.spline_joints, {});
    const lvector pieces = std::exchange(reader.boundary.spline_edges, {});
    if (!pieces.empty()) reader.domain.make_spline_edges(joints, pieces);
}

/// ARC ( CENTER [=] x , y ), or with the name of a point
void arcc(reader_state& reader, right_side item) {
    parse_item& center = item[item.size() - 1];
    if (center.symbol == terminal::point_ident) {
        const right_side named{{&center, 1}};
        usepoint(reader, named);
        constpoint(reader, named);
    }
    item.result().point = center.point;
}

/// ARC ( radius )
void arcr(reader_state&, right_side item) { item.result().real = item[3].real; }

void setradius(reader_state& reader, right_side item) {
    item.result().real = stageize(reader, item[2]);
}

void setdir(reader_state& reader, right_side item) {
    item.result().real = stageize(reader, item[2]);
}

/// angle RADIANS -- turned into degrees, in which angles are carried.
void radangle(reader_state&, right_side item) {
    item.result().node = trees::join(opcode::divop, item.take(1), trees::constant(degree));
}

void arcctopoint(reader_state& reader, right_side item) {
    const int to = item[2].integer;
    item.result().integer =
        to == reader.boundary.joint
            ? 0
            : add_arc(reader, {.to = to, .center = item[1].point.xy()}, item[2].loc);
}

/// centre ANGLE angle
void arccangle(reader_state& reader, right_side item) {
    const double angle = stageize(reader, item[3]) * degree;
    if (std::abs(angle) > most_arc_parts * longest_arc_part) parse_error(item[3].loc, bad_arc);
    int parts = angle == 0 ? 0 : 1;
    while (parts > 0 && std::abs(angle) / parts > longest_arc_part) ++parts;

    int edge = 0;
    for (int k = 1; k <= parts; ++k) {
        edge = add_arc(
            reader,
            {.form = arc_form::center_angle, .center = item[1].point.xy(), .angle = angle / parts},
            item[3].loc);
    }
    item.result().integer = edge;
}

void arcrtopoint(reader_state& reader, right_side item) {
    item.result().integer = add_arc(
        reader, {.form = arc_form::radius_end, .to = item[2].integer, .radius = item[1].real},
        item[1].loc);
}

/// ARC TO middle TO end
void arctoptop(reader_state& reader, right_side item) {
    const int first = add_arc(
        reader, {.form = arc_form::three_points, .to = item[2].integer, .third = item[3].integer},
        item[3].loc);
    item.result().integer = continue_arc(reader, first, item[3]);
}

void arcstopoint(reader_state& reader, right_side item) {
    item.result().integer = continue_arc(reader, item[1].integer, item[2]);
}

/// An arc by radius and direction.
void arcrd(reader_state&, right_side item) {
    parse_error(item[1].loc, rdexpr::message::unimplemented);
}

void fillet(reader_state& reader, right_side item) { bevlet(reader, item[2], corner_cut::fillet); }

void bevel(reader_state& reader, right_side item) { bevlet(reader, item[2], corner_cut::bevel); }

/// USE label -- nothing in the language defines one.
void oldname(reader_state&, right_side) { parse_error_here("Label does not exist"); }

void flushlayer(reader_state& reader, right_side) {
    reader.layer = reader.surface = 0;
    reader.boundary.periodic_map = 0;
}

}  // namespace rdomain
