// From the outline as the script draws it to a subdivision that can be meshed.
#include <algorithm>
#include <cmath>
#include <utility>

#include "baselib/runtime/errors.h"
#include "baselib/runtime/trace.h"
#include "baselib/text/bstring.h"
#include "domain/plane/domain.h"
#include "domain/plane/edge_network.h"
#include "expr/treeval.h"
#include "graphics/dialog.h"
#include "graphics/displaypad.h"
#include "graphics/drawframe.h"
#include "graphics/grafcore.h"
#include "graphics/plotpanel.h"
#include "plot/display.h"
#include "plot/plot_state.h"
#include "plot/status.h"
#include "solve/pdedat.h"

namespace {

// The sides of an edge are probed at odd fractions, which no symmetry of a drawing shares.
constexpr double probe_place = 0.4971;    ///< of the edge's length
constexpr double probe_offset = 0.03801;  ///< of the distance to the nearest other edge

/// A history point may miss the domain by this fraction of its extent.
constexpr double history_margin = 0.01;

/// The distance from `p` to the nearest edge other than `ignored`, or `limit` if that is less.
double clearance(const domain& shape, point3 p, double limit, int ignored = 0) {
    for (const edgerec& edge : shape.edgelist)
        if (edge.number != ignored && edge.box_distance(p) < limit)
            limit = std::min(limit, shape.edge_clearance(edge, p));
    return limit;
}

/// The joints at which an odd number of a region's edges end.
lvector loose_ends(const domain& shape, const regionrec& region) {
    lvector ends;
    for (const int loop : region.loops)
        for (const int e : shape.looplist[loop].edges) {
            const edgerec& edge = shape.edgelist[std::abs(e)];
            for (const int joint : {edge.from, edge.to}) {
                if (ends.contains(joint))
                    ends.remove(joint);
                else
                    ends.push(joint);
            }
        }
    return ends;
}

/// An open path turns inside and outside round for the points beside it, unless its ends are level.
void refuse_open_outlines(const domain& shape) {
    for (const regionrec& region : shape.regionlist) {
        if (region.kind == region_kind::featurereg) continue;
        const lvector ends = loose_ends(shape, region);
        for (const int end : ends) {
            const jointrec& joint = shape.jointlist[end];
            const auto is_level = [&](int other) {
                return std::abs(shape.jointlist[other].point.y - joint.point.y) <=
                       shape.bounds.fuzz;
            };
            if (std::ranges::count_if(ends, is_level) % 2 != 0)
                parse_error(
                    joint.pos,
                    strformat("Region %d Boundary is not closed\nat (%g,%g)\nClick 'Domain'",
                              region.base, joint.point.x, joint.point.y));
        }
    }
}

/// In one dimension, takes the segments of the EXCLUDE regions out of every region.
void clear_excluded_segments(domain& shape) {
    for (const regionrec& region : shape.regionlist) {
        if (region.kind != region_kind::excludereg) continue;
        for (const int loop : region.loops)
            for (const int e : shape.looplist[loop].edges) {
                edgerec& edge = shape.edgelist[std::abs(e)];
                edge.regions.clear();
                edge.left = edge.right = 0;
            }
    }
}

void refuse_empty(const domain& shape) {
    if (shape.edgelist.empty()) return;
    for (const edgerec& edge : shape.edgelist)
        if (!edge.regions.empty()) return;
    parse_error(shape.edgelist[1].pos, "The Boundaries enclose no Region\nClick 'Domain'");
}

/// Tells of each region that no edge has on either side, so that it gets no cells: one that the
/// regions drawn after it cover, or one whose outline ran a hair from theirs, within the tolerance
/// at which corners are merged or at which circles are drawn as one, so that the slivers it kept
/// were drawn away.
void warn_of_regions_left_empty(const domain& shape) {
    for (const regionrec& region : shape.regionlist) {
        if (!region.included() || region.loops.empty()) continue;
        const bool holds_some = std::ranges::any_of(shape.edgelist, [&](const edgerec& edge) {
            return edge.live && (edge.left == region.number || edge.right == region.number);
        });
        const lvector& outline = shape.looplist[region.loops.front()].edges;
        if (holds_some || outline.empty()) continue;
        const int e = outline.front();
        const edgerec& edge = shape.edgelist[std::abs(e)];
        const point3 at = shape.jointlist[e > 0 ? edge.from : edge.to].point;
        warningmsg(
            "Warning",
            strformat("Region %d%s Has No Area!\n"
                      "Near (%g,%g) it lies under the regions drawn after it, or in slivers "
                      "between its outline and theirs so thin that the two are drawn as "
                      "one: corners within %g of each other, circles within a thousandth "
                      "of their radius.\nPart the outlines by more to keep it.",
                      region.base, region.name.empty() ? "" : (" '" + region.name + "'").c_str(),
                      at.x, at.y, shape.bounds.gridlock));
    }
}

void check_history_points(const domain& shape) {
    const pdedat& run = *shape.problem;
    for (const int number : run.plots->history_list) {
        const plotrec& request = run.plots->plot_requests[number];
        for (const tree_ptr& place : request.history_points) {
            const point3 p =
                treeval::eval_pointval(run.evaluator_for(eval_role::assembly), place, 2);
            if (shape.find_region(p) != 0 ||
                clearance(shape, p, no_distance) <= history_margin * shape.bounds.gridrange)
                continue;
            parse_error_at(trees::entry(request.expressions, 1),
                           strformat("History point (%s,%s) is outside domain\nClick 'Domain'",
                                     bstring::assign_real_default(p.x).c_str(),
                                     bstring::assign_real_default(p.y).c_str()));
        }
    }
}

/// Shows each region, then the whole boundary, and waits for the user after each.
void review(const domain& shape) {
    drawframe frame{current_panel().setplot(mesh_pane, true),
                    &shape.problem->plots->frame(plot_class::grid)};
    for (const regionrec& region : shape.regionlist) {
        grafcore::clear_frame(frame);
        plot::show_region(shape, frame, region.number);
        grafcore::redraw(frame);
        grafcore::explode(frame);
        pause_box(strformat("Region %d", region.number) +
                  (region.name.empty() ? "" : "\n" + region.name));
    }
    doplot::status_domain(*shape.problem);
    pause_box("Domain Boundaries");
}

}  // namespace

std::pair<point2, point2> domain::points_beside(const edgerec& edge) const {
    const double place = probe_place * edge.length;
    const point3 first = edge.move_dist(jointlist, place);
    const double step = probe_offset * clearance(*this, first, edge.length, edge.number);
    const point2 second = edge.move_dist(jointlist, place + step).xy();
    const point2 to_left = left_normal(second - first.xy());
    return {second + to_left, second - to_left};
}

double domain::edge_clearance(const edgerec& edge, point3 p, point3& foot) const {
    const bool within_ends = problem->dimension == 2 && edge.type == curve_type::line;
    return edge.edge_distance(jointlist, p, foot, within_ends ? 0 : bounds.fuzz);
}

void domain::tag_edges() {
    for (edgerec& edge : edgelist) {
        const auto [left, right] = points_beside(edge);
        edge.left = find_region(left);
        edge.right = find_region(right);
        edge.regions = {edge.left, edge.right};
        edge.regions.drop_zeros();
        edge.live = !edge.regions.empty();
        if (edge.live && edge.left == edge.right) edge.feature = true;
    }
}

void domain::find_reglist() {
    for (jointrec& joint : jointlist) {
        for (const int e : joint.edges) joint.regions.merge_unique(edgelist[e].regions);
        if (joint.kind == joint_kind::fixpoint) joint.regions.push_unique(find_region(joint.point));
    }
}

// A START point that no segment follows still carries the POINT VALUE or POINT LOAD written
// after it. It touches no edge, so the mesh would never see it and the condition would be lost;
// it is meshed as a fixed point instead (and refused like one when it lies outside).
void domain::pin_lone_points() {
    for (jointrec& joint : jointlist)
        if (joint.kind == joint_kind::plain && joint.edges.empty() && joint.bctag != 0)
            joint.kind = joint_kind::fixpoint;
}

void domain::domain_analysis2() {
    const trace_scope trace{"domain::domain_analysis2"};
    excluded.clear();
    for (const regionrec& region : regionlist)
        if (region.kind == region_kind::excludereg) excluded.push(region.number);
    get_transforms(2);
    edge_network::split_edges(*this);
    edge_network::merge_edges(*this);
    edgelist.joinings(jointlist);
    bound_regions();
    refuse_open_outlines(*this);
    tag_edges();
    edge_network::refuse_crossed_splines(*this);
    joint_bcs();
    sort_materials();
    pin_lone_points();
    find_reglist();
    for (jointrec& joint : jointlist) {
        joint.live = std::ranges::any_of(joint.edges, [&](int e) { return edgelist[e].live; });
        if (joint.kind != joint_kind::fixpoint) continue;
        if (find_region(joint.point) == 0)
            parse_error(joint.pos, "Fixed Point is Outside Domain!\nClick 'Domain'");
        joint.live = true;
    }
}

void domain::build_2d_domain() {
    const trace_scope trace{"domain::build_2d_domain"};
    const pad_line progress{problem->pad(), "CHECKING"};
    dim = 2;
    edge_network::put_corners_on_edges(*this);
    domain_analysis2();
    map_jumps2();
    if (problem->domain_review || problem->debug.domain) review(*this);
    refuse_empty(*this);
    warn_of_regions_left_empty(*this);
    check_history_points(*this);
    periodic_edges();
}

void domain::build_1d_domain() {
    const trace_scope trace{"domain::build_1d_domain"};
    const pad_line progress{problem->pad(), "CHECKING"};
    dim = 1;
    if (!maplist.empty())
        parse_error_at(maplist[1].pmap, "Periodic boundaries are not available in one dimension");
    edge_network::split_edges(*this);
    edge_network::merge_edges(*this);
    bound_regions();
    for (const regionrec& region : regionlist) {
        if (!region.included()) continue;
        for (const int loop : region.loops)
            for (const int e : looplist[loop].edges) {
                edgerec& edge = edgelist[std::abs(e)];
                edge.regions.push_unique(region.number);
                edge.left = edge.right = region.number;
            }
    }
    clear_excluded_segments(*this);
    refuse_empty(*this);
    edgelist.joinings(jointlist);
    for (jointrec& joint : jointlist) {
        for (const int e : joint.edges) joint.regions.merge_unique(edgelist[e].regions);
        joint.live = !joint.regions.empty();
    }
}
