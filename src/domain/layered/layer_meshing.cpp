// Meshing the sidewalls of a layer and filling its bricks.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "baselib/runtime/debug.h"
#include "baselib/runtime/errors.h"
#include "baselib/runtime/scope_guard.h"
#include "baselib/runtime/trace.h"
#include "baselib/text/bstring.h"
#include "domain/layered/domain_views.h"
#include "domain/layered/layered_mesher.h"
#include "domain/layered/matching.h"
#include "expr/treeval.h"
#include "graphics/dialog.h"
#include "graphics/displaypad.h"
#include "graphics/program/modes.h"
#include "mesh/core/coremesh2.h"
#include "mesh/core/coremesh3.h"
#include "mesh/generate/boundary_faces.h"
#include "mesh/generate/nodefront2.h"
#include "mesh/generate/nodefront3.h"
#include "mesh/generate/plane_mesh.h"
#include "mesh/generate/size_field.h"
#include "plot/status.h"
#include "solve/pdedat.h"

namespace {

constexpr unsigned wall_checks = mesh_check::shared_nodes | mesh_check::areas;
constexpr int wall_smoothing = 1;
/// A mirrored node may miss its face by this share of its longest cell side.
constexpr double mirror_tolerance = 1e-4;
/// Of a lid, the area over which a layer may have no thickness before it counts as shut there,
/// rather than touching the surface below along a line or at a point.
constexpr double shut_share = 0.01;

/// A cell of a curved wall may sag off the wall by at most this share of the gap to the nearest
/// other boundary. The plan spacing along the wall tells the gap: it is ASPECT times the gap where
/// another boundary is near.
constexpr double sag_share = 0.5;

/// The smallest radius of curvature of an arc: b²/a on an ellipse of semi-axes a ≥ b.
double least_radius(const arc_spec& arc) {
    const double a = std::max(std::abs(arc.r1), std::abs(arc.r2)),
                 b = std::min(std::abs(arc.r1), std::abs(arc.r2));
    return b * b / a;
}

/// A column whose foot and head part in plan by no more than this share of the spacing round the
/// wall stands plumb at its foot.
constexpr double plumb_share = 1e-6;

/// A wall that a curved wall of its layer passes nearer than `hair_gap` of the curve's radius keeps
/// the curved wall's sag limits where the two face each other, at the curved rim's nodes within
/// `facing_reach` gaps of its own rim. The strip between them is that thin at every height: a flat
/// cell wider than the limit spans a stretch over which the curve comes in towards it by more than
/// the gap, and the front finds no room for cells between the two walls. A wider strip is filled
/// from the walls' own sizes.
constexpr double hair_gap = 0.01;
constexpr double facing_reach = 2;

/// The plan distance from `p` to the nearest segment of `rim`, a list of segment ends in pairs.
double plan_distance(const std::vector<point2>& rim, point2 p) {
    double nearest = std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k + 1 < rim.size(); k += 2) {
        const point2 a = rim[k], along = rim[k + 1] - a;
        const double length2 = norm2(along);
        const double t = length2 > 0 ? std::clamp(dot(p - a, along) / length2, 0.0, 1.0) : 0;
        nearest = std::min(nearest, distance(p, a + t * along));
    }
    return nearest;
}

/// The node on the rim of a face that is nearest to `p`.
int nearest_rim_node(const compmesh& mesh, const lvector& rim, point3 p) {
    int nearest = 0;
    for (const int piece : rim)
        for (const int node : mesh.edge_nodes[std::abs(piece)])
            if (!nearest || distance(mesh.POS[node], p) < distance(mesh.POS[nearest], p))
                nearest = node;
    return nearest;
}

/// Whether some joint of `plan` is the point of a thin lens (`domain::thin_lens_near`).
bool has_thin_lens(const domain& plan) {
    for (const jointrec& joint : plan.jointlist)
        if (joint.live && plan.thin_lens_near(joint.point.xy()) == joint.point.xy()) return true;
    return false;
}

}  // namespace

bool layered_mesher::grid_layer(int layer) {
    const trace_scope trace{"domainspec::grid_layer"};
    const regionvec& regions = spec_.layers[layer].regionlist;
    for (int r = 1; r <= regions.size(); ++r)
        if (regions[r].included() && !regions[r].isvoid && shut_inside(layer, regions[r])) {
            const std::string name = spec_.layernames.get(layer);
            warningmsg("Error", strformat("Layer %s Has No Thickness\nover Part of Region %d!\n"
                                          "Outline that part as a region of its own.",
                                          name.empty() ? std::to_string(layer).c_str()
                                                       : ("'" + name + "'").c_str(),
                                          regions[r].base));
            return false;
        }
    grid_vertical_edges(layer);
    for (const bool mirrored : {false, true})
        for (const int face : spec_.wall_map[layer]) {
            if (!face) continue;
            facerec& wall = solid_.facelist[face];
            if (!wall.live || (wall.pimage > 0) != mirrored) continue;
            wall.mesh = new_triangle_mesh(solid_, false);
            if (mirrored)
                mirror_mesh_face(wall);
            else if (column_walls_.contains(face))
                column_mesh_face(wall);
            else if (!mesh_face(wall))
                return false;
            run_.cpu_tick();
        }

    const std::string name = spec_.layernames.get(layer);
    const std::string label =
        name.empty() ? strformat("LAYER %d  ", layer) : strformat("LAYER '%s'", name.c_str());
    // A brick whose walls cut through each other beside the point of a thin lens, as a lens's
    // walls do where their flat cells sag across it, is refused where they cross, unfilled: no
    // front closed such a brick, at any spacing up the lens's points. Quietly, or where the
    // refusal ends the run, the layer stops there before any brick is filled: the bricks beside
    // the lens took most of the time of each attempt that left it open.
    const bool lens = has_thin_lens(spec_.layers[layer]);
    const bool walls_first = lens && (spec_.rehearsal || spec_.quiet_bricks || unattended());
    if (walls_first)
        for (int r = 1; r <= regions.size(); ++r)
            if (regions[r].included() && !regions[r].isvoid)
                if (const auto at = walls_cross_beside_lens(layer, spec_.brick_map[layer][r])) {
                    const scoped_value quietly{spec_.rehearsal,
                                               spec_.rehearsal || spec_.quiet_bricks};
                    refuse_crossed_walls(layer, regions[r], *at);
                    return false;
                }
    for (int r = 1; r <= regions.size(); ++r)
        if (regions[r].included() && !regions[r].isvoid &&
            !fill_brick(layer, r, label, lens && !walls_first))
            return false;
    doplot::status_mesh(run_, mesh_, 3, label);
    if (domain_views::reviewing(run_)) pause_box(label);
    return true;
}

bool layered_mesher::mesh_face(facerec& wall) {
    const trace_scope trace{"domainspec::mesh_face"};
    compmesh& triangles = *wall.mesh;
    evaluator& ev = run_.evaluator_for(eval_role::assembly);
    lvector rim;
    std::unordered_map<int, int> copies;  // of each solid node on the rim
    point3 avg_normal;
    // A chord of length h on a wall of radius R sags by h²/8R, which must stay below the share of
    // the gap that the wall faces across the plan; a wall far from others is not held by it. Near
    // a neck, or where a thin strip leaves across from a side with no joint of its own, every wall
    // keeps the size up that joint at every height.
    // Beside a circle walled in columns, the cells of every other wall are graded from the
    // columns' at every height: graded only from its rim, a flat wall 2e-3 from a circle of
    // radius 1e-3 under a layer 0.6 high held cells far taller than the columns' across the gap
    // half way up, and the front was left open there after some five minutes.
    std::vector<size_field::source> sag_limits = held_columns_;
    sag_limits.insert(sag_limits.end(), column_sizes_.begin(), column_sizes_.end());
    for (const int piece : solid_.looplist[wall.loops.front()].edges) {
        const lvector& nodes = mesh_.edge_nodes[std::abs(piece)];
        if (const edgerec& edge = solid_.edgelist[std::abs(piece)]; edge.is_arc())
            for (const int node : nodes) {
                const double gap = strip_gap(edge, node);
                sag_limits.push_back({{mesh_.POS[node].x, mesh_.POS[node].y, 0},
                                      std::sqrt(8 * least_radius(edge.arc) * sag_share * gap)});
            }
        for (int k = 1; k < nodes.size(); ++k) {
            const int node = nodes[piece > 0 ? k : nodes.size() + 1 - k];
            // Where the lids touch, the rim passes a node twice; the front parts it there.
            if (const auto known = copies.find(node); known != copies.end()) {
                rim.push(known->second);
                continue;
            }
            const int copy = rim[rim.push(triangles.new_node(mesh_.POS[node]))];
            copies.emplace(node, copy);
            triangles.set_node_kind(copy, mesh_.NODEKIND[node], mesh_.KINDEX[node]);
            triangles.SCALE[copy] = mesh_.SCALE[node];
            triangles.solid_nodes.push(node);
        }
        // The middle keeps the sum from vanishing on a half circle, whose ends face apart.
        for (const int node : {nodes.get(1), nodes.get(nodes.size())}) {
            point3 gradient;
            treeval::eval_vec(ev, gradient, wall.gradient, mesh_.POS[node]);
            avg_normal += unit(gradient);
        }
        if (const edgerec& edge = solid_.edgelist[std::abs(piece)];
            edge.type != curve_type::vline) {
            point3 gradient;
            treeval::eval_vec(ev, gradient, wall.gradient,
                              edge.move_dist(solid_.jointlist, edge.length / 2));
            avg_normal += unit(gradient);
        }
    }

    facing_sag_limits(wall, sag_limits);
    std::vector<std::pair<point2, point2>> chords;
    for (const int piece : solid_.looplist[wall.loops.front()].edges) {
        const edgerec& arc = solid_.edgelist[std::abs(piece)];
        if (!arc.is_arc()) continue;
        for (const edgerec& other : solid_.edgelist)
            if (other.live && other.type == curve_type::line && other.ends_at(arc.from) &&
                other.ends_at(arc.to) && arc.from != arc.to)
                chords.emplace_back(solid_.jointlist[arc.from].point.xy(),
                                    solid_.jointlist[arc.to].point.xy());
    }

    lvector spaces = wall.spaces;
    for (const int brick : wall.regions)
        if (brick) spaces.merge_unique(solid_.regionlist[brick].spaces);
    nodefront2 front{run_, triangles, nullptr, spec_.basesize};
    front.set_wall(*wall.function, *wall.gradient, spaces, rim, strformat("FACE %d", wall.number));
    if (!sag_limits.empty())
        front.set_plan_ceiling(size_field{std::move(sag_limits), run_.settings.grow2});
    front.set_plan_chords(std::move(chords));
    front.set_mapping(avg_normal, {0, 0, 1});
    for (int k = 1; k <= rim.size(); ++k) front.activate(rim[k], rim[k % rim.size() + 1]);
    front.size_boundary();
    if (!front.bifurcate()) return false;

    const pad_line progress{run_.pad(), "Sidewall ", wall.number}, cells{run_.pad(), "CELLS ", 0};
    if (!front.growfront2(cells)) {
        if (run_.stop_level == stop_request::none && !spec_.rehearsal) {
            const int brick = std::max(wall.regions[0], wall.regions[1]);
            // A rim that runs the wrong way round, as between crossed surfaces, spills the
            // cells out of it; no finer grid would close that.
            warningmsg("Error", strformat("Mesh Construction Has Failed\nin Region %d!",
                                          brick ? solid_.regionlist[brick].base : 0) +
                                    (front.spilled() ? "" : front.open_place_advice()));
        }
        return false;
    }
    coremesh2::resolve_nabors2(triangles);
    for (int cell = 1; cell <= triangles.cell_count(); ++cell)
        compmesh2::infer_bdid2(triangles, cell);
    triangles.check_mesh(basis_id::tri3, wall_checks);
    if (run_.settings.relax) front.relax_hooks(wall_smoothing);
    return true;
}

void layered_mesher::column_mesh_face(facerec& wall) {
    const trace_scope trace{"domainspec::column_mesh_face"};
    compmesh& triangles = *wall.mesh;
    const lvector& pieces = solid_.looplist[wall.loops.front()].edges;
    const auto piece_at = [&](int k) { return pieces[(k - 1) % 4 + 1]; };
    // The four sides in the loop's order from an arc, each from its first node to its last: the
    // rim nodes are made first, in that order, as the solid's nodes they copy. Where the lids'
    // arcs hold unlike numbers of nodes, the columns stand on the one with more.
    int first = solid_.edgelist[std::abs(pieces[1])].type == curve_type::vline ? 2 : 1;
    if (mesh_.edge_nodes[std::abs(piece_at(first + 2))].size() >
        mesh_.edge_nodes[std::abs(piece_at(first))].size())
        first += 2;
    std::array<std::vector<int>, 4> sides;
    std::unordered_map<int, int> copies;
    for (int k = 0; k < 4; ++k) {
        const int piece = piece_at(first + k);
        const lvector& nodes = mesh_.edge_nodes[std::abs(piece)];
        for (int n = 1; n <= nodes.size(); ++n) {
            const int node = nodes[piece > 0 ? n : nodes.size() + 1 - n];
            auto [known, made] = copies.try_emplace(node, 0);
            if (made) {
                known->second = triangles.new_node(mesh_.POS[node]);
                triangles.set_node_kind(known->second, mesh_.NODEKIND[node], mesh_.KINDEX[node]);
                triangles.SCALE[known->second] = mesh_.SCALE[node];
                triangles.solid_nodes.push(node);
            }
            sides[k].push_back(known->second);
        }
    }
    const int across = static_cast<int>(sides[0].size()) - 1,
              up = static_cast<int>(sides[1].size()) - 1,
              others = static_cast<int>(sides[2].size()) - 1;
    // With as many nodes on both arcs, each column ends at the other lid's node across from its
    // foot; else at the same share of the other arc's plan length, the cells beside that lid
    // joining the columns' last row to its nodes.
    const bool paired = others == across;
    if (sides[3].size() != sides[1].size() || others > across || others < 1 || up < 2)
        exec_err("Sidewall columns mismatch!");
    // grid[i][k]: the node of column i (along the first arc) and row k (up the first vertical
    // edge's way).
    std::vector<std::vector<int>> grid(across + 1, std::vector<int>(up + 1));
    for (int i = 0; i <= across; ++i) {
        grid[i][0] = sides[0][i];
        if (paired) grid[i][up] = sides[2][across - i];
    }
    for (int k = 0; k <= up; ++k) {
        grid[across][k] = sides[1][k];
        grid[0][k] = sides[3][up - k];
    }
    // The other arc's nodes from the column 0 end, and their shares of its plan length.
    std::vector<int> tops(others + 1);
    std::vector<double> top_along(others + 1, 0.0);
    for (int j = 0; j <= others; ++j) {
        tops[j] = sides[2][others - j];
        if (j > 0)
            top_along[j] = top_along[j - 1] + distance(triangles.POS[tops[j]].xy(),
                                                       triangles.POS[tops[j - 1]].xy());
    }
    const auto height_share = [&](int i, int k) {
        const double low = triangles.POS[grid[i][0]].z, high = triangles.POS[grid[i][up]].z;
        return high != low ? (triangles.POS[grid[i][k]].z - low) / (high - low)
                           : static_cast<double>(k) / up;
    };
    // The columns stand at the arc's nodes, at shares of its plan length. Where the lids' nodes
    // do not stand over each other, as under a sloped or curved lid, a column turns round the
    // wall's circle from its foot to its head as it rises.
    const arc_spec& circle = solid_.edgelist[std::abs(piece_at(first))].arc;
    const auto bearing = [&](point2 p) { return std::atan2(p.y, p.x); };
    const auto round_circle = [&](point2 from, point2 to, double share) {
        const double turn = std::remainder(bearing(to) - bearing(from), 2 * std::numbers::pi),
                     angle = bearing(from) + share * turn,
                     radius = std::lerp(norm(from), norm(to), share);
        return circle.center + point2{radius * std::cos(angle), radius * std::sin(angle)};
    };
    std::vector<double> along(across + 1, 0.0);
    for (int i = 1; i <= across; ++i)
        along[i] = along[i - 1] + distance(triangles.POS[grid[i][0]].xy(),
                                           triangles.POS[grid[i - 1][0]].xy());
    for (int i = 1; i < across; ++i) {
        const double t = along[across] > 0 ? along[i] / along[across] : 0;
        const point3 low = triangles.POS[grid[i][0]];
        point3 high;
        if (paired) {
            high = triangles.POS[grid[i][up]];
        } else {
            const double reach = t * top_along[others];
            int j = 1;
            while (j < others && top_along[j] < reach) ++j;
            const double gap = top_along[j] - top_along[j - 1],
                         share = gap > 0 ? std::clamp((reach - top_along[j - 1]) / gap, 0.0, 1.0)
                                         : 0;
            const point3 p = triangles.POS[tops[j - 1]], q = triangles.POS[tops[j]];
            const point2 at = round_circle(p.xy() - circle.center, q.xy() - circle.center, share);
            high = {at.x, at.y, std::lerp(p.z, q.z, share)};
        }
        const point2 foot = low.xy() - circle.center, head = high.xy() - circle.center;
        const bool plumb = distance(low.xy(), high.xy()) <=
                           plumb_share * distance(low.xy(), triangles.POS[grid[i - 1][0]].xy());
        for (int k = 1; k < up; ++k) {
            const double share = std::lerp(height_share(0, k), height_share(across, k), t);
            const point2 at = plumb ? low.xy() : round_circle(foot, head, share);
            const int node = triangles.new_node({at.x, at.y, std::lerp(low.z, high.z, share)}, 1);
            triangles.SCALE[node] = std::lerp(triangles.SCALE[grid[0][k]],
                                              triangles.SCALE[grid[across][k]], t);
            grid[i][k] = node;
        }
    }
    // Each quad of the grid runs round as the loop does; it is cut along its shorter diagonal.
    for (int i = 0; i < across; ++i)
        for (int k = 0; k < (paired ? up : up - 1); ++k) {
            const int a = grid[i][k], b = grid[i + 1][k], c = grid[i + 1][k + 1],
                      d = grid[i][k + 1];
            if (distance(triangles.POS[a], triangles.POS[c]) <=
                distance(triangles.POS[b], triangles.POS[d])) {
                triangles.new_cell({a, b, c}, 1);
                triangles.new_cell({a, c, d}, 1);
            } else {
                triangles.new_cell({a, b, d}, 1);
                triangles.new_cell({b, c, d}, 1);
            }
        }
    // The last row is joined to the other lid's nodes by the shorter of the two next sides.
    for (int i = 0, j = 0; !paired && (i < across || j < others);) {
        const int a = grid[i][up - 1], d = tops[j];
        if (j == others ||
            (i < across && distance(triangles.POS[grid[i + 1][up - 1]], triangles.POS[d]) <=
                               distance(triangles.POS[a], triangles.POS[tops[j + 1]]))) {
            triangles.new_cell({a, grid[i + 1][up - 1], d}, 1);
            ++i;
        } else {
            triangles.new_cell({a, tops[j + 1], d}, 1);
            ++j;
        }
    }
    coremesh2::resolve_nabors2(triangles);
    for (int cell = 1; cell <= triangles.cell_count(); ++cell)
        compmesh2::infer_bdid2(triangles, cell);
    triangles.check_mesh(basis_id::tri3, wall_checks);
    domainspec::column_wall& told = spec_.column_walls.emplace_back();
    told.centre = circle.center;
    told.radius = std::abs(circle.r1);
    told.low = std::numeric_limits<double>::infinity();
    told.high = -told.low;
    for (int node = 1; node <= triangles.node_count(); ++node) {
        told.low = std::min(told.low, triangles.POS[node].z);
        told.high = std::max(told.high, triangles.POS[node].z);
    }
}

double layered_mesher::strip_gap(const edgerec& edge, int node) const {
    double gap = mesh_.SCALE[node] / run_.settings.aspect;
    const point3 p = mesh_.POS[node];
    for (const edgerec& other : solid_.edgelist) {
        if (!other.live || other.number == edge.number || other.sheet != edge.sheet ||
            other.type == curve_type::vline || other.ends_at(edge.from) || other.ends_at(edge.to) ||
            other.box_distance(p) >= gap)
            continue;
        point3 foot;
        const double d = other.edge_distance(solid_.jointlist, p, foot, solid_.bounds.fuzz);
        if (d < gap && stretches_along(d, run_.settings.aspect, spec_.basesize) &&
            runs_beside(solid_.jointlist, edge, p, other, foot,
                        strip_stretch * run_.settings.aspect * d))
            gap = d;
    }
    return gap;
}

void layered_mesher::facing_sag_limits(const facerec& wall,
                                       std::vector<size_field::source>& limits) const {
    std::vector<point2> rim;
    lvector ends;
    dbox reach = dbox::empty();
    for (const int piece : solid_.looplist[wall.loops.front()].edges) {
        const edgerec& edge = solid_.edgelist[std::abs(piece)];
        ends.push_unique(edge.from);
        ends.push_unique(edge.to);
        if (edge.type == curve_type::vline) continue;
        const lvector& nodes = mesh_.edge_nodes[std::abs(piece)];
        for (int k = 1; k < nodes.size(); ++k) {
            rim.push_back(mesh_.POS[nodes[k]].xy());
            rim.push_back(mesh_.POS[nodes[k + 1]].xy());
            reach.extend(rim.back());
        }
    }
    if (rim.empty()) return;
    for (const int face : spec_.wall_map[wall.level]) {
        if (face == 0 || face == wall.number || !solid_.facelist[face].live) continue;
        for (const int piece : solid_.looplist[solid_.facelist[face].loops.front()].edges) {
            // An arc that meets the wall at a joint leaves it there at an angle: no strip.
            const edgerec& edge = solid_.edgelist[std::abs(piece)];
            if (!edge.is_arc() || ends.contains(edge.from) || ends.contains(edge.to)) continue;
            const double radius = least_radius(edge.arc);
            for (const int node : mesh_.edge_nodes[std::abs(piece)]) {
                const double gap = strip_gap(edge, node);
                const point2 p = mesh_.POS[node].xy();
                if (!(gap < hair_gap * radius) || !reach.widened(facing_reach * gap).contains(p))
                    continue;
                if (const double apart = plan_distance(rim, p);
                    apart > 0 && apart < facing_reach * gap)
                    limits.push_back({{p.x, p.y, 0}, std::sqrt(8 * radius * sag_share * gap)});
            }
        }
    }
}

void layered_mesher::mirror_mesh_face(facerec& wall) {
    const trace_scope trace{"domainspec::mirror_mesh_face"};
    if (!solid_.facelist[wall.pimage].mesh) fatal_err("Periodic Faces don't Match.");
    const compmesh& original = *solid_.facelist[wall.pimage].mesh;
    compmesh& triangles = *wall.mesh;
    triangles.copy_mesh(original, 0);
    triangles.solid_nodes.assign(triangles.node_count(), 0);
    lvector near;
    for (int node = 1; node <= triangles.node_count(); ++node) {
        const point3 mapped = solid_.maplist[wall.periodic].warpfrom.rotate(original.POS[node]);
        point3& p = triangles.POS[node] = mapped;
        domain::push_to_surface(p, *wall.function, *wall.gradient, triangles.SCALE[node],
                                run_.evaluator_for(eval_role::assembly));
        double allowed = solid_.bounds.gridlock;
        original.near_nodes(near, node);
        for (const int other : near)
            allowed = std::max(
                allowed, mirror_tolerance * distance(original.POS[node], original.POS[other]));
        if (distance(p, mapped) > allowed) fatal_err("Periodic Faces don't Match.");

        if (triangles.node_interior(node)) continue;
        const int own = nearest_rim_node(mesh_, solid_.looplist[wall.loops.front()].edges, p);
        if (distance(mesh_.POS[own], p) > allowed) fatal_err("Periodic edges don't match");
        triangles.set_node_kind(node, mesh_.NODEKIND[own], mesh_.KINDEX[own]);
        triangles.solid_nodes[node] = own;
    }
    triangles.nodes_moved();
    if (mirror_is_reversed(wall))
        for (int cell = 1; cell <= triangles.cell_count(); ++cell) {
            std::swap(triangles.NODIX(cell, 2), triangles.NODIX(cell, 3));
            std::swap(triangles.NABOR(cell, 2), triangles.NABOR(cell, 3));
            std::swap(triangles.BDID(cell, 2), triangles.BDID(cell, 3));
        }
    triangles.check_mesh(basis_id::tri3, wall_checks);
    mesh_.periodic = true;
}

/// Whether the map carries the rim of the wall's partner onto its own in the opposite sense.
bool layered_mesher::mirror_is_reversed(const facerec& wall) const {
    const int first = solid_.looplist[wall.loops.front()].edges.front();
    const edgerec& edge = solid_.edgelist[std::abs(first)];
    const lvector& partner_rim = solid_.looplist[solid_.facelist[wall.pimage].loops.front()].edges;
    const int place = edge.pimage ? partner_rim.find_pm(edge.pimage) : 0;
    if (!place) fatal_err("Periodic edges don't match");

    // A joint can lie on two periodic boundaries but names only one image, so positions decide.
    const edgerec& image = solid_.edgelist[edge.pimage];
    const point3 start =
        solid_.maplist[wall.periodic].warpto.rotate(solid_.jointlist[edge.from].point);
    const bool opposed = distance(start, solid_.jointlist[image.to].point) <
                         distance(start, solid_.jointlist[image.from].point);
    return opposed != ((first < 0) != (partner_rim[place] < 0));
}

/// Whether the surfaces below and above the layer's region meet over part of it and not over the
/// rest: the layer is shut wherever it has no thickness at all three corners of a triangle of the
/// lid above. Lids meshed apart then lie on each other and cross; lids meshed alike leave a wedge
/// along the line where the layer opens, thinner than any cell, and sidewalls that fold back on
/// themselves. Neither can be filled; a region of its own for the shut part is pinched out whole.
/// Surfaces that touch along a line or at a point shut only slivers, which are left to the front,
/// and so is a region shut all over.
bool layered_mesher::shut_inside(int layer, const regionrec& region) const {
    const domain& below = spec_.surfaces[layer];
    const int lower = matching::match_region(below, region);
    const int upper = matching::match_region(spec_.surfaces[layer + 1], region);
    if (!lower || !upper) return false;
    const compmesh& lid = sheet(layer + 1);
    const auto shut_at = [&](int node) {
        const point3 p = lid.POS[node];
        return p.z - below.surface_height(lower, p.xy()) <= solid_.bounds.gridlock;
    };
    double shut = 0, open = 0;
    for (int cell = 1; cell <= lid.cell_count(); ++cell) {
        if (!lid.cell_active(cell) || lid.CELLREG[cell] != upper) continue;
        const bool closed = shut_at(lid.NODIX(cell, 1)) && shut_at(lid.NODIX(cell, 2)) &&
                            shut_at(lid.NODIX(cell, 3));
        const point3 a = lid.cell_point(cell, 1);
        (closed ? shut : open) +=
            norm(cross(lid.cell_point(cell, 2) - a, lid.cell_point(cell, 3) - a)) / 2;
    }
    return open > 0 && shut > shut_share * (shut + open);
}

void layered_mesher::load_shell(nodefront3& front, int layer, int brick) {
    for (const int entry : solid_.regionlist[brick].faces) {
        const facerec& face = solid_.facelist[std::abs(entry)];
        if (!face.live) continue;
        const int id = face.merge ? face.merge : std::abs(entry);
        if (face.kind == face_kind::sidewall)
            front.activate_face(*face.mesh, 0, id, entry > 0);
        else
            front.activate_face(sheet(face.level), face.sheetreg, id, face.level > layer);
    }
}

void layered_mesher::refuse(const std::string& message) {
    if (spec_.left_open_refusal.empty()) spec_.left_open_refusal = message;
    if (!spec_.rehearsal) pause_box(message);
}

std::optional<point3> layered_mesher::walls_cross_beside_lens(int layer, int brick) const {
    std::vector<const compmesh*> walls;
    for (const int entry : solid_.regionlist[brick].faces)
        if (const facerec& face = solid_.facelist[std::abs(entry)];
            face.live && face.kind == face_kind::sidewall && face.mesh)
            walls.push_back(face.mesh.get());
    const std::optional<point3> at = nodefront3::crossing_of(walls);
    if (at && spec_.layers[layer].thin_lens_near(at->xy())) return at;
    return std::nullopt;
}

void layered_mesher::refuse_crossed_walls(int layer, const regionrec& region, point3 at) {
    const domain& plan = spec_.layers[layer];
    const point2 lens = *plan.thin_lens_near(at.xy());
    refuse(strformat("Mesh Construction Has Failed\nin Layer %d Region %d!\n"
                     "(this will leave holes in the mesh)\n"
                     "Its walls cut through each other near (%g, %g, %g)",
                     layer, region.base, at.x, at.y, at.z) +
           beside_lens_advice(
               lens, plan.thin_lens_near(at.xy(), domain::sharp_lens_opening).has_value()));
    left_open_ = spec_.open_walls_cross = spec_.open_beside_lens = true;
    spec_.open_beside_wedge = plan.thin_lens_near(at.xy(), domainspec::wedge_opening).has_value();
    spec_.last_open_front = domainspec::open_front{layer, region.base, at};
}

bool layered_mesher::fill_brick(int layer, int r, const std::string& label, bool check_walls) {
    const scoped_value quietly{spec_.rehearsal, spec_.rehearsal || spec_.quiet_bricks};
    const regionrec& region = spec_.layers[layer].regionlist[r];
    const int brick = spec_.brick_map[layer][r];
    // A brick stopped for its searches has been told of, and so the mesh is refused: the bricks
    // after it are left, each of which would stop at once.
    if (spec_.search_limit_reached) {
        left_open_ = true;
        return !spec_.rehearsal;
    }
    const pad_line progress{run_.pad(), "Region", region.base};
    debug_print("MESH GENERATION LAYER %d REGION %d\n", layer, region.base);
    if (const auto at = check_walls ? walls_cross_beside_lens(layer, brick) : std::nullopt) {
        refuse_crossed_walls(layer, region, *at);
        return !spec_.rehearsal;
    }
    nodefront3 front{run_, mesh_, &solid_};
    front.weigh_needles(spec_.needle_faces || spec_.cut_corners);
    front.tell_of_thin_strips(spec_.needle_faces);
    // A lifted steep lid that the passes and a brief rescue cannot close against is meshed by its
    // shape next, which closed where the lifted one's full rescue crept on for minutes; capped wall
    // ends are meshed with the later caps.
    front.rescue_briefly(spec_.judge_lid_fit);
    front.search_briefly(spec_.rescue_briefly);
    front.pass_briefly(spec_.pass_briefly);
    front.end_stalled_passes(spec_.end_stalled_passes);
    front.pass_on_beside_free_ends(spec_.needle_faces &&
                                   spec_.has_free_strip_ends(run_.settings.aspect, spec_.basesize));
    load_shell(front, layer, brick);

    const std::string& name = solid_.regionlist[brick].name;
    const std::string title =
        label + (name.empty() ? strformat(" REGION %d", brick)
                              : strformat(" REGION %d '%s'", brick, name.c_str()));
    const auto shell = front.shell_mesh();
    const scope_exit forget{[&] { doplot::forget_status_mesh(run_, *shell); }};
    doplot::status_mesh(run_, *shell, 3, title);
    if (domain_views::reviewing(run_)) pause_box(strformat("%s\nBounding Shell", title.c_str()));

    const domain& above = spec_.surfaces[layer + 1];
    const int upper = matching::match_region(above, region);
    front.bifurcate(upper > 0 && above.alignregs.contains(upper));
    // Two walls that meet face to face leave the brick no room between them, as where a lens
    // that a single cell of its arc spans collapses onto its chord part way up: the bricks on
    // either side would be joined across one face that carries both walls' ids.
    if (const auto p = front.walls_face_to_face()) {
        refuse(strformat("Mesh Construction Has Failed\nin Layer %d Region %d!\n"
                         "Two walls meet face to face near (%g, %g, %g):\n"
                         "a larger NGRID, or a MESH_SPACING there, may give cells small "
                         "enough to keep them apart.",
                         layer, region.base, p->x, p->y, p->z));
        left_open_ = spec_.open_walls_cross = true;
        spec_.open_beside_lens = spec_.open_beside_wedge = false;
        if (spec_.rehearsal) return false;
    }
    const pad_line total{run_.pad(), "Total Cells ", mesh_.cell_count()};
    if (const auto& open = spec_.told_if_left_open;
        open && open->layer == layer && open->region == region.base)
        front.tell_left_open_at(nodefront3::open_front{open->layer, open->region, open->place});
    if (spec_.search_limit < std::numeric_limits<long long>::max()) {
        std::optional<nodefront3::open_front> told;
        if (const auto& open = spec_.last_open_front)
            told = nodefront3::open_front{open->layer, open->region, open->place};
        front.limit_searches(std::max(spec_.search_limit - spec_.searched, 0LL), told);
    }
    const bool grown = front.growfront3(brick, layer, total);
    spec_.searched += front.searched();
    if (!grown) return false;
    // The user has been told, and may look at the other bricks before the run stops. A rehearsal
    // stops at once: its mesh will not be kept, and a brick with holes is no shape to relax.
    if (front.left_open()) {
        left_open_ = true;
        if (spec_.left_open_refusal.empty()) spec_.left_open_refusal = front.refusal();
        spec_.rescue_cut_short = spec_.rescue_cut_short || front.rescue_cut_short();
        spec_.open_walls_cross = nodefront3::crossing_of(*shell).has_value();
        const std::optional<point3> open_at = front.open_place();
        spec_.open_beside_lens =
            open_at && spec_.layers[layer].thin_lens_near(open_at->xy()).has_value();
        spec_.open_beside_wedge =
            open_at && spec_.layers[layer]
                           .thin_lens_near(open_at->xy(), domainspec::wedge_opening)
                           .has_value();
        if (front.stopped_at_search_limit())
            spec_.search_limit_reached = true;
        else if (open_at)
            spec_.last_open_front = domainspec::open_front{layer, region.base, *open_at};
        if (spec_.rehearsal) return false;
    }
    coremesh3::resolve_nabors3(mesh_, brick);
    if (run_.settings.relax) front.relax_hooks3();
    // The checks of the finished mesh would take such a cell for a fault of the program's own.
    if (const int cell = compmesh3::cell_with_an_id_twice(mesh_, brick)) {
        const point3 p = mesh_.vertex_mean(cell);
        refuse(strformat("Mesh Construction Has Failed\nin Layer %d Region %d!\n"
                         "A cell near (%g, %g, %g) has two faces on one surface:\n"
                         "a larger NGRID, or a MESH_SPACING there, may give cells small "
                         "enough to follow it.",
                         layer, region.base, p.x, p.y, p.z));
        left_open_ = true;
    }

    if (domain_views::reviewing(run_)) {
        doplot::status_mesh(run_, mesh_, 3, title);
        pause_box(title);
    }
    run_.cpu_tick();
    return true;
}
