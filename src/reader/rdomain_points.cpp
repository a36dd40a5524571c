// Points as a script writes them, and the joints that they become.
#include <utility>

#include "baselib/runtime/errors.h"
#include "domain/layered/domainspec.h"
#include "expr/metrics.h"
#include "graphics/program/config.h"
#include "reader/rdexpr.h"
#include "reader/rdomain.h"
#include "reader/reader_state.h"
#include "solve/pdedat.h"

namespace rdomain {
namespace {

// The radius is y when the cylinder's axis is x, and x when it is y. With axis x, the point (-1,
// 2) passes and (1, -2) is refused. A radius of zero is allowed, so points may lie on the axis.
void check_joint(const reader_state& reader, const parse_item& place) {
    const metric_code system = reader.run.metric->code;
    if ((system == metric_code::xcylinder && place.point.y < 0) ||
        (system == metric_code::ycylinder && place.point.x < 0)) {
        parse_error(place.loc, "Negative Radius is Illegal in Cylindrical Geometry.");
    }
}

/// The joint at the point that ends the production; its number is the result too.
int joint_at_last(reader_state& reader, right_side item) {
    const parse_item& place = item.last();
    // The check comes before the joint is made, so a refused point leaves none behind.
    check_joint(reader, place);
    domainspec& domain = reader.domain;
    const int joint = domain.jointlist.make_joint(place.point.x, place.point.y, domain.bounds);
    domain.jointlist[joint].pos = place.loc;
    return item.result().integer = joint;
}

}  // namespace

/// ( x [, y [, z]] ) -- the coordinates stay expressions.
void defpoint(reader_state& reader, right_side item) {
    const textloc where = item.last().loc;
    // Both ends may be brackets, or neither; the two tests differ only when one bracket lacks its
    // partner.
    if ((item[1].symbol == terminal::left_paren) != (item.last().symbol == terminal::right_paren)) {
        parse_error(where, "PARENTHESIS MISMATCH");
    }
    // The two ends take an item each and the coordinates lie between them, so 5 items mean 3
    // coordinates, at items 2, 3 and 4.
    const int given = item.size() - 2;
    if (given == 1) {
        if (reader.run.dimension != 1) parse_error(where, "Geometry is not 1D");
        note_staging(reader, item[2].node);
    }
    tree_ptr point = trees::new_node(opcode::pointval, 0, where);
    // Coordinates that are not given become zero, so a point has three children in any dimension,
    // and `constpoint` relies on that.
    for (int k = 1; k <= 3; ++k) {
        point->child(k) = k <= given ? item.take(k + 1) : trees::constant(0, where);
    }
    item.result().node = std::move(point);
}

void usepoint(reader_state&, right_side item) {
    // A copy is needed because `constpoint` takes the tree apart, and the named point may be used
    // again.
    item.result().node = trees::copy(item[1].id->definition);
}

void constpoint(reader_state& reader, right_side item) {
    const tree_ptr point = item.take(1);
    for (int k = 1; k <= 3; ++k) {
        // Staging has to be noted first, since the next line moves the child away to reduce it to
        // a number.
        note_staging(reader, point->child(k));
        item.result().point[k] = rdexpr::constize(reader, std::move(point->child(k)), item[1].loc);
    }
}

/// x [, y [, z]]
void barepoint(reader_state& reader, right_side item) {
    // The point is built apart and stored last, because the result can share its place with the
    // first item, which is still to be read.
    point3 point;
    for (int k = 1; k <= item.size(); ++k) point[k] = stageize(reader, item[k]);
    item.result().point = point;
}

void startpoint(reader_state& reader, right_side item) {
    boundary_state& path = reader.boundary;
    path.loop = reader.domain.looplist.new_loop();
    // The path stands at its start, and the start is remembered for CLOSE and for corners cut
    // there.
    path.start_joint = path.joint = joint_at_last(reader, item);
    // A layer or surface named before START no longer applies, so what follows addresses the whole
    // path until another is named.
    reader.layer = reader.surface = 0;
    const regionrec& region = reader.domain.regionlist[reader.region];
    if (region.kind == region_kind::featurereg)
        reader.domain.looplist[path.loop].name = region.name;
}

void namestart(reader_state& reader, right_side item) {
    startpoint(reader, item);
    // `startpoint` must run first: it makes the loop and may give it the name of a feature region,
    // which the label replaces here.
    reader.domain.looplist[reader.boundary.loop].name = item[2].text;
}

void fixstart(reader_state& reader, right_side item) {
    const int joint = joint_at_last(reader, item);
    reader.domain.jointlist[joint].kind = joint_kind::fixpoint;
    reader.boundary.start_joint = joint;
    // A fixed point opens no path, so with loop 0 `setbc` refuses a path condition that follows
    // it.
    reader.boundary.loop = 0;
}

// The joint's number is the result, which segment actions such as `moreline` read as their end.
void topoint(reader_state& reader, right_side item) { joint_at_last(reader, item); }

/// CLOSE
void tofinish(reader_state& reader, right_side item) {
    if (reader.run.dimension == 1)
        parse_error(item[1].end, "1D Layout should not retrace to start.");
    // CLOSE gives the number of the starting joint itself, so the last segment ends exactly where
    // the path began.
    item.result().integer = reader.boundary.start_joint;
}

void tofinisherr(reader_state&, right_side item) {
    rdexpr::renamed_keyword_notice(
        preferences.finish_notice_shown, item.last().loc,
        "In version 5, \"FINISH\" has been renamed \"CLOSE\"\nto clarify its meaning.\n"
        "FINISH will still be accepted for compatibility.\n"
        "(this warning will not be repeated)");
}

}  // namespace rdomain
