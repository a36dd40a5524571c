#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "baselib/runtime/debug.h"
#include "baselib/runtime/errors.h"
#include "baselib/runtime/trace.h"
#include "baselib/text/bstring.h"
#include "domain/layered/layered_mesher.h"
#include "domain/layered/matching.h"
#include "graphics/dialog.h"
#include "graphics/displaypad.h"
#include "graphics/drawframe.h"
#include "graphics/grafcore.h"
#include "mesh/core/coremesh2.h"
#include "mesh/generate/boundary_faces.h"
#include "mesh/generate/edge_layout.h"
#include "mesh/generate/mesher.h"
#include "mesh/generate/midsides3.h"
#include "mesh/generate/nodefront2.h"
#include "mesh/generate/plane_mesh.h"
#include "mesh/generate/size_field.h"
#include "mesh/refine/corerefine.h"
#include "plot/status.h"
#include "solve/pdedat.h"

namespace {

/// Nodes of two surfaces are one when they are this close, as a share of their shortest cell side.
constexpr double same_node_share = 0.001;
/// A neighbour this close, as a share of the mean distance to all, makes a cell without volume.
constexpr double coincident_share = 1e-6;
/// A surface node's size is at least this share of the root-mean-square length of its sides.
constexpr double least_size_share = 0.5;
/// A node of one surface touches a rim side of another when it is this close to it, as a share
/// of the side's length, and at least this far from its ends.
constexpr double touch_share = 1e-6;

/// Of the straight corner's cross product: a corner on a curved rim keeps at least this much of it
/// when its side is bent onto the rim, as the solid's cells need at their vertices.
constexpr double least_rim_corner_share = 0.05;
/// The most sweeps that turn the inner sides away from rim corners that a bent rim would fold.
constexpr int rim_corner_sweeps = 8;

/// The share of the straight corner at `a` of the triangle a, b, c that is left when the side a–b
/// is bent onto the curved edge that it follows, in the plan, as the solid's side nodes of that
/// order bend it: the cross product of the bent side's tangent at `a` and the side a–c, over that
/// of the chord. The rim of a wall is drawn straight up, so the plan decides.
double bent_corner_share(const edgerec& rim, point2 a, point2 b, point2 c, int order) {
    const auto on_rim = [&](double t) {
        point3 p{lerp(a, b, t).x, lerp(a, b, t).y, 0};
        rim.push_to_bdry(p);
        return p.xy();
    };
    // The derivative at t = 0 of the interpolant through the nodes at t = k / order.
    const point2 tangent = order == 2
                               ? -3 * a + 4 * on_rim(0.5) - b
                               : (-11 * a + 18 * on_rim(1. / 3) - 9 * on_rim(2. / 3) + 2 * b) / 2;
    return cross(tangent, c - a) / cross(b - a, c - a);
}

/// Where bending the rim side of the triangle `cell` across `side` would fold its corner at the
/// end `end` (2 or 3 of the side's rotation), turns the inner side from that corner over to the
/// next vertex around it, when that leaves the corner less folded and the other corner no more.
/// Returns whether it did.
bool turn_rim_corner(compmesh& mesh, int cell, int side, int end, int order) {
    const rotation_row& row = numbering::triangle_rotation(side);
    const int x = mesh.NODIX(cell, row[end]), y = mesh.NODIX(cell, row[5 - end]),
              c = mesh.NODIX(cell, row[1]);
    const int inner = row[5 - end], other = mesh.NABOR(cell, inner);
    if (other <= 0 || mesh.BDID(cell, inner) || mesh.CELLREG[other] != mesh.CELLREG[cell])
        return false;
    int far = 1;
    while (mesh.NODIX(other, far) == x || mesh.NODIX(other, far) == c) ++far;
    const int e = mesh.NODIX(other, far);
    const point2 px = mesh.POS[x].xy(), py = mesh.POS[y].xy(), pc = mesh.POS[c].xy(),
                 pe = mesh.POS[e].xy();
    const double turning = cross(py - px, pc - px);
    if (!(cross(py - px, pe - px) * turning > 0 &&
          cross(pc - py, pe - py) * cross(pc - py, px - py) > 0))
        return false;
    const edgerec& rim = mesh.domain->edgelist[mesh.BDID(cell, side)];
    const double before_x = bent_corner_share(rim, px, py, pc, order),
                 before_y = bent_corner_share(rim, py, px, pc, order);
    const double after_x = bent_corner_share(rim, px, py, pe, order),
                 after_y = bent_corner_share(rim, py, px, pe, order);
    if (!(after_x > before_x) || after_y < std::min(before_y, least_rim_corner_share)) return false;
    coremesh2::rehook_tri3(mesh, cell, inner, other, far);
    return true;
}

/// Turns inner sides of the triangles on a surface's curved rims away from the corners that the
/// solid's bent side nodes would fold. Such a corner's inner side runs so nearly along the rim that
/// it crosses the curve: the cells above it fold along the whole wall, however their inner nodes
/// are placed.
void turn_rim_corners(compmesh& mesh, int order, const std::function<bool(int region)>& kept) {
    int turned = 0;
    for (int sweep = 1; sweep <= rim_corner_sweeps; ++sweep) {
        int now = 0;
        for (int cell = 1; cell <= mesh.cell_count(); ++cell)
            for (int side = 1; side <= 3; ++side) {
                if (!mesh.cell_active(cell) || kept(mesh.CELLREG[cell])) break;
                const int edge = mesh.BDID(cell, side);
                if (!edge || mesh.domain->edgelist[edge].is_straight()) continue;
                for (const int end : {2, 3}) {
                    const rotation_row& row = numbering::triangle_rotation(side);
                    const double share = bent_corner_share(
                        mesh.domain->edgelist[edge], mesh.cell_point(cell, row[end]).xy(),
                        mesh.cell_point(cell, row[5 - end]).xy(),
                        mesh.cell_point(cell, row[1]).xy(), order);
                    if (share < least_rim_corner_share &&
                        turn_rim_corner(mesh, cell, side, end, order)) {
                        ++now;
                        break;
                    }
                }
            }
        turned += now;
        if (!now) break;
    }
    if (turned) mesh.nodes_moved();
}

/// Twice the area in the plan of the triangle a, b, c, positive when counter-clockwise.
double plan_area(point3 a, point3 b, point3 c) { return cross((b - a).xy(), (c - a).xy()); }

/// The vertex of triangle `cell` that is neither `a` nor `b`, as a position.
int apex_position(const compmesh& mesh, int cell, int a, int b) {
    int side = 1;
    while (mesh.NODIX(cell, side) == a || mesh.NODIX(cell, side) == b) ++side;
    return side;
}

/// The triangle a, b, p of a surface with its rim side a–b split at `middle` on the curve. The
/// curve bulges into the triangle, and where the triangle's inner side from the end `a` runs
/// nearly along the rim, `middle` lies beyond that side: the half a, middle, p is turned over. Its
/// inner side a–p is then to be turned to the vertex f of the cell beyond it, which leaves
/// a, middle, f and middle, p, f in place of the two halves of the quadrilateral a, middle, p, f
/// (the same measure by either diagonal); that serves only where `middle` lies inside the cell
/// beyond. Returns that cell, 0 when the half is turned the right way, and −1 when no turn serves.
/// `cell` is the triangle or its half, either holds the side a–p.
int beyond_turned_half(const compmesh& mesh, int cell, int a, int b, int p, point3 middle) {
    const point3 pa = mesh.POS[a], pp = mesh.POS[p];
    const double turn = plan_area(pa, mesh.POS[b], pp);
    if (plan_area(pa, middle, pp) * turn > 0) return 0;
    const int across = apex_position(mesh, cell, a, p);
    const int beyond = mesh.NABOR(cell, across);
    if (beyond <= 0 || mesh.BDID(cell, across) || mesh.CELLREG[beyond] != mesh.CELLREG[cell])
        return -1;
    const point3 pf = mesh.cell_point(beyond, apex_position(mesh, beyond, a, p));
    return plan_area(pa, middle, pf) * turn > 0 && plan_area(middle, pp, pf) * turn > 0 ? beyond
                                                                                        : -1;
}

/// After the rim side a–b of the triangle with apex `p` has been split at `node`, turns the inner
/// side of each half that the new vertex on the curve turned over, as `beyond_turned_half` found
/// it would serve.
void turn_halves_back(compmesh& mesh, int node, int a, int b, int p) {
    lvector cells;
    for (const auto& [end, other] : {std::pair{a, b}, std::pair{b, a}}) {
        mesh.common_cells(cells, node, end);
        for (const int half : cells) {
            if (!mesh.find_node(half, p)) continue;
            const int beyond = beyond_turned_half(mesh, half, end, other, p, mesh.POS[node]);
            if (beyond > 0)
                coremesh2::rehook_tri3(mesh, half, mesh.find_node(half, node), beyond,
                                       apex_position(mesh, beyond, end, p));
        }
    }
}

}  // namespace

bool mesher3::newmesh3(domainspec& spec) { return layered_mesher{spec}.newmesh3(); }

layered_mesher::layered_mesher(domainspec& spec)
    : spec_{spec}, run_{*spec.problem}, solid_{*spec.extruded}, mesh_{*run_.mesh} {}

layered_mesher::~layered_mesher() { release_surfaces(); }

bool layered_mesher::newmesh3() {
    const trace_scope trace{"mesher3::newmesh3"};
    spec_.pulled_from_walls.clear();
    spec_.column_walls.clear();
    spec_.cells_cannot_follow_at.reset();
    spec_.lids_cut = false;
    spec_.brick_left_open = spec_.open_walls_cross = spec_.open_beside_lens =
        spec_.open_beside_wedge = false;
    spec_.search_limit_reached = false;
    spec_.left_open_refusal.clear();
    spec_.rims_as_before = false;
    // A mesh made again is made afresh: not from the bounds that the last one's surfaces widened.
    spec_.restore_built_bounds();
    drawframe frame = doplot::status_frame(run_);
    grafcore::explode(frame);
    lay_out_edges();
    if (run_.domain_review) {
        doplot::status_domain(run_, "Domain");
        pause_box("Domain");
    }
    if (!mesh_surfaces()) return false;
    reconcile_surfaces();
    if (spec_.rims_as_before) return false;
    if (spec_.judge_lid_fit &&
        (lids_cut_through() || lids_needled() || lids_folded() || lids_slivered() ||
         lids_as_cheap_by_shape())) {
        spec_.lids_cut = true;
        return false;
    }

    mesh_.joint_nodes.assign(solid_.jointlist.size(), 0);
    mesh_.edge_nodes.assign(solid_.edgelist.size(), {});
    for (int s = 1; s <= spec_.surface_count(); ++s) {
        const pad_line progress{run_.pad(), "3D Surface Nodes", s};
        if (meshable_[s]) copy_surface_nodes(s);
        run_.cpu_tick();
    }
    compmesh2::order_all_bnodes(mesh_, mesh_.edge_nodes);

    solid_.bounds = spec_.bounds;
    solid_.basesize = spec_.basesize = spec_.bounds.gridrange / run_.settings.ngrid;
    for (int layer = 1; layer <= layer_count(); ++layer) {
        const pad_line progress{run_.pad(), "Mesh Layer", layer};
        const bool gridded = grid_layer(layer);
        spec_.brick_left_open = left_open_;
        if (!gridded) return false;
    }
    release_surfaces();
    return !left_open_ && finish();
}

std::unique_ptr<compmesh> layered_mesher::new_triangle_mesh(domain& shape, bool keep_images) const {
    auto triangles = std::make_unique<compmesh>(&run_, basis_id::tri3, true, keep_images);
    triangles->domain = &shape;
    triangles->coord_dimension = 3;
    triangles->curvegrid = mesh_.curvegrid;
    return triangles;
}

void layered_mesher::lay_out_edges() {
    for (int s = 1; s <= spec_.surface_count(); ++s) {
        meshable_.push(surface_density(s) > 0);
        spec_.surfaces[s].build_features(run_.settings.ngrid);
    }
    for (int s = 1; s <= spec_.surface_count(); ++s) surface_domain(s);
    up_and_down([&](int layer, bool) { mix_edge_scale(layer); });
    for (int s = 1; s <= spec_.surface_count(); ++s) {
        if (!meshable_[s]) continue;
        compmesh1::joint_nodes(sheet(s));
        compmesh1::grid_edges(sheet(s), s);
    }
    up_and_down([&](int layer, bool upward) { align_edges(layer, upward); });
}

/// Makes the surface's mesh, and settles which joints and edges it will have and which of those
/// edges copy their nodes from the surface below.
void layered_mesher::surface_domain(int s) {
    const trace_scope trace{"domainspec::surface_domain"};
    domain& shape = spec_.surfaces[s];
    const bool has_images = std::ranges::any_of(shape.edgelist, &edgerec::pimage);
    spec_.surface_meshes.push(new_triangle_mesh(shape, has_images));
    sheet(s).surface_mesh = true;
    shape.bounds = spec_.bounds;
    for (jointrec& joint : shape.jointlist)
        joint.live = joint.live && matching::any_included(shape, joint.regions);
    for (edgerec& edge : shape.edgelist) {
        edge.live = edge.live && matching::any_included(shape, edge.regions);
        if (s == 1 || !edge.live) continue;
        const domain& below = spec_.surfaces[s - 1];
        const bool aligned =
            shape.alignregs.contains(edge.left) || shape.alignregs.contains(edge.right);
        if (aligned) edge.match = matching::match_edge(below, shape, edge, spec_.bounds.fuzz);
        if (!edge.match && (aligned || spec_.align_all)) report_unaligned(shape, edge, s - 1);
        for (const int r : {edge.left, edge.right})
            if (edge.match && shape.alignregs.contains(r))
                shape.regionlist[r].lowerreg = matching::match_region(below, shape.regionlist[r]);
    }
}

void layered_mesher::report_unaligned(const domain& shape, const edgerec& edge, int layer) {
    const point3 from = shape.jointlist[edge.from].point, to = shape.jointlist[edge.to].point;
    spec_.show_sheets(from);
    pause_box(
        strformat("Can't Align Edge %d in Layer %d\n(%g,%g) to (%g,%g)\n"
                  "Click 'Domain' to examine boundaries.",
                  edge.base.get(edge.base.size()), layer, from.x, from.y, to.x, to.y));
}

bool layered_mesher::mesh_surfaces() {
    for (int s = 1; s <= spec_.surface_count(); ++s) {
        const pad_line progress{run_.pad(), "Mesh Surface", s};
        if (!meshable_[s]) continue;
        if (!compmesh2::grid_surface(sheet(s), s)) return false;
        if (spec_.align_all && s == 1 && mesh_.curvegrid) broken_sheets();
        check_bounds_box(spec_.bounds, spec_.surfaces[s].bounds.box);
        for (const point3& p : sheet(s).POS) check_bounds_point(spec_.bounds, p);
    }
    return true;
}

void layered_mesher::reconcile_surfaces() {
    realign_surfaces();
    up_and_down([&](int layer, bool) { check_pinchouts(layer); });
    if (run_.settings.proximity && !spec_.align_all) {
        proximity();
        // Proximity splits leave needles on steep surfaces, as bends do.
        for (int s = 1; s <= spec_.surface_count(); ++s)
            if (meshable_[s] && sheet(s).front) sheet(s).front->widen_steep_angles();
        realign_surfaces();
        // The two lids of a pinched region were refined apart, and must again be one.
        for (int layer = 1; layer <= layer_count(); ++layer)
            for (const lid_pair& lids : pinched_)
                if (lids.layer == layer) copy_lower_lid(lids);
    }
    for (int s = 2; s <= spec_.surface_count(); ++s)
        if (meshable_[s] && meshable_[s - 1]) {
            split_touched_rim(sheet(s - 1), sheet(s));
            split_touched_rim(sheet(s), sheet(s - 1));
        }
    // A mesh made again because its first pulled side nodes off curved walls. Where the last of
    // two or more lists splits nothing, the surfaces are those of the mesh before, whose rims
    // were split and turned alike, and its layers would be too.
    if (!spec_.split_rims_at.empty()) {
        const int order = basis_of(mesh_.problem_basis).order;
        const int lists = spec_.split_rims_at.size();
        bool last_split = false;
        for (int s = 1; s <= spec_.surface_count(); ++s)
            if (meshable_[s]) {
                for (int k = 1; k <= lists; ++k)
                    if (split_rims_at(s, spec_.split_rims_at[k]) && k == lists) last_split = true;
                turn_rim_corners(sheet(s), order,
                                 [&](int region) { return pinched_lid(s, region); });
            }
        spec_.rims_as_before = lists >= 2 && !last_split;
    }
    if (spec_.periodic_extrusion) zperiodic();
}

/// Whether the region of surface `s` is one of a pinched region's two lids, which are one mesh.
bool layered_mesher::pinched_lid(int s, int region) const {
    return std::ranges::any_of(pinched_, [&](const lid_pair& lids) {
        return (lids.layer == s && lids.lower == region) ||
               (lids.layer + 1 == s && lids.upper == region);
    });
}

/// Makes the top surface's mesh a lifted copy of the bottom one.
void layered_mesher::zperiodic() {
    const int s = spec_.surface_count();
    compmesh& top = sheet(s);
    domain& shape = spec_.surfaces[s];
    const compmesh& bottom = sheet(1);
    if (shape.edgelist.size() != bottom.domain->edgelist.size() ||
        shape.jointlist.size() != bottom.domain->jointlist.size())
        fatal_err("Periodic top and bottom don't match");
    top.copy_mesh(bottom, 0);
    top.domain = &shape;
    top.edge_nodes = bottom.edge_nodes;
    for (int node = 1; node <= top.node_count(); ++node)
        if (const int cell = top.nodecells[node].get(1))
            top.POS[node].z = shape.surface_height(top.CELLREG[cell], top.POS[node].xy());
    top.nodes_moved();
}

/// Where `other` touches `mesh` on the rim between two of its nodes, `mesh` gets a node there,
/// so that the sidewall between the two surfaces pinches at a node that both share.
void layered_mesher::split_touched_rim(compmesh& mesh, const compmesh& other) {
    const int edges = std::min(mesh.edge_nodes.size(), other.edge_nodes.size());
    bool split = false;
    lvector cells;
    for (int e = 1; e <= edges; ++e) {
        lvector& nodes = mesh.edge_nodes[e];
        for (const int touching : other.edge_nodes[e]) {
            const point3 p = other.POS[touching];
            for (int k = 1; k < nodes.size(); ++k) {
                const int a = nodes[k], b = nodes[k + 1];
                const point3 from = mesh.POS[a], to = mesh.POS[b];
                const double length = distance(from, to);
                const double t = dot(p - from, to - from) / (length * length);
                if (!(t > touch_share && t < 1 - touch_share) ||
                    distance(p, lerp(from, to, t)) > touch_share * length)
                    continue;
                if (mesh.common_cells(cells, a, b) != 1) break;
                const int cell = cells[1];
                int side = 1;
                while (mesh.NODIX(cell, side) == a || mesh.NODIX(cell, side) == b) ++side;
                const int node = corerefine2::split_tri3(mesh, cell, side, 0, 0);
                mesh.POS[node] = p;
                mesh.set_node_kind(node, node_kind::edge, e);
                mesh.SCALE[node] = std::min(mesh.SCALE[a], mesh.SCALE[b]);
                // The split enters the node in the rim's list where the rim's sides carry its id.
                if (nodes[k + 1] != node) nodes.insert(k + 1, node);
                split = true;
                break;
            }
        }
    }
    if (split) mesh.nodes_moved();
}

/// Splits each side of the surface's curved rims that has one of `places` between its chord and
/// its curve, in the plan, at the middle of the curve: a wall node pulled off the curve there.
/// Where the new vertex lies beyond the inner side of its triangle from an end of the rim side,
/// that inner side is turned to the vertex beyond it; a rim side where no such turn would keep
/// every half turned the right way is left whole. True when a side was split.
bool layered_mesher::split_rims_at(int s, const dpoint3vector& places) {
    compmesh& mesh = sheet(s);
    const domain& shape = spec_.surfaces[s];
    bool split = false;
    lvector cells;
    for (int e = 1; e <= mesh.edge_nodes.size() && !places.empty(); ++e) {
        const edgerec& rim = shape.edgelist[e];
        if (!rim.live || rim.is_straight()) continue;
        lvector& nodes = mesh.edge_nodes[e];
        for (int k = 1; k < nodes.size(); ++k) {
            const int a = nodes[k], b = nodes[k + 1];
            const point2 from = mesh.POS[a].xy(), to = mesh.POS[b].xy();
            point3 middle = midpoint(mesh.POS[a], mesh.POS[b]);
            rim.push_to_bdry(middle);
            const point2 chord = to - from;
            const double length = norm(chord),
                         sag = std::abs(cross(chord, middle.xy() - from)) / length;
            const bool beside = std::ranges::any_of(places, [&](const point3& p) {
                const double t = dot(p.xy() - from, chord) / (length * length);
                return t > 0 && t < 1 &&
                       std::abs(cross(chord, p.xy() - from)) / length <= sag * (1 + touch_share);
            });
            const int count = beside ? mesh.common_cells(cells, a, b) : 0;
            if (count < 1 || count > 2) continue;
            const auto apex_side = [&](int cell) { return apex_position(mesh, cell, a, b); };
            const int cell = cells[1], other = count == 2 ? cells[2] : 0;
            if (pinched_lid(s, mesh.CELLREG[cell]) ||
                (other && pinched_lid(s, mesh.CELLREG[other])))
                continue;
            // A half that the new vertex would turn over, and no turn of its inner side mends.
            const auto turned_for_good = [&](int c) {
                const int p = mesh.NODIX(c, apex_side(c));
                return beyond_turned_half(mesh, c, a, b, p, middle) < 0 ||
                       beyond_turned_half(mesh, c, b, a, p, middle) < 0;
            };
            if (turned_for_good(cell) || (other && turned_for_good(other))) continue;
            const int apex = mesh.NODIX(cell, apex_side(cell)),
                      other_apex = other ? mesh.NODIX(other, apex_side(other)) : 0;
            const int node = corerefine2::split_tri3(mesh, cell, apex_side(cell), other,
                                                     other ? apex_side(other) : 0);
            middle.z = shape.surface_height(mesh.CELLREG[cell], middle.xy());
            mesh.POS[node] = middle;
            turn_halves_back(mesh, node, a, b, apex);
            if (other_apex) turn_halves_back(mesh, node, a, b, other_apex);
            mesh.set_node_kind(node, node_kind::edge, e);
            mesh.SCALE[node] = std::min(mesh.SCALE[a], mesh.SCALE[b]);
            // Splitting lists the new node between the side's ends.
            if (nodes[k + 1] != node) nodes.insert(k + 1, node);
            ++k;
            split = true;
        }
    }
    if (split) mesh.nodes_moved();
    return split;
}

void layered_mesher::copy_surface_nodes(int s) {
    const trace_scope trace{"domainspec::copy_surface_nodes"};
    compmesh& surface = sheet(s);
    surface.solid_nodes.assign(surface.node_count(), 0);
    const int earlier = mesh_.node_count();
    lvector near;
    std::vector<int> onto_earlier;
    for (int n = 1; n <= surface.node_count(); ++n) {
        if (!surface.node_active(n) || surface.nodecells[n].empty()) continue;
        const point3 p = surface.POS[n];
        double shortest = no_distance, squares = 0;
        surface.near_nodes(near, n);
        for (const int other : near) {
            shortest = std::min(shortest, distance(p, surface.POS[other]));
            squares += norm2(p - surface.POS[other]);
        }
        // Where the surface bends more than its refinement could follow, the wanted size lies
        // far below the triangles that were made. A solid front asked for it would split every
        // closure there, ever smaller, and grow for minutes.
        if (!near.empty())
            surface.SCALE[n] =
                std::max(surface.SCALE[n], least_size_share * std::sqrt(squares / near.size()));
        const int node =
            earlier ? mesh_.make_node(p, same_node_share * shortest, earlier) : mesh_.new_node(p);
        surface.solid_nodes[n] = node;
        mesh_.SCALE[node] = surface.SCALE[n];
        enter_solid_node(node, s, n, node <= earlier);
        if (mesh_.POS[node] != p) onto_earlier.push_back(n);
    }
    // A node taken for one of an earlier surface moves onto it, once all have been matched:
    // the bricks' shells are built from this mesh and their cells from the solid's nodes, and
    // they must bound the same volume.
    for (const int n : onto_earlier) surface.POS[n] = mesh_.POS[surface.solid_nodes[n]];
    if (!onto_earlier.empty()) surface.nodes_moved();

    for (int e = 1; e <= spec_.edge_map[s].size(); ++e) {
        const int number = spec_.edge_map[s][e];
        std::vector<size_field::source> nodes;
        for (const int node : mesh_.edge_nodes[number])
            nodes.push_back({mesh_.POS[node], mesh_.SCALE[node]});
        const size_field sizes{std::move(nodes), run_.settings.grow3};
        solid_.edgelist[number].samples = spec_.surfaces[s].edgelist[e].samples;
        for (edge_sample& sample : solid_.edgelist[number].samples)
            sample.size = sizes.at(sample.point, sample.size);
    }
}

/// Gives a solid node the joint, edge or face of the surface node that it stands for. A node that
/// an earlier surface made keeps its kind, but joins this surface's joint and edges as well: where
/// a surface touches the one below on the rim, its edge runs through the lower node, and the walls
/// between them must hold that node, or their meshes would not meet the lids.
void layered_mesher::enter_solid_node(int node, int s, int surface_node, bool shared) {
    const compmesh& surface = sheet(s);
    const int item = surface.KINDEX[surface_node];
    if (surface.NODEKIND[surface_node] == node_kind::joint) {
        const int joint = spec_.joint_map[s][item];
        if (!shared) mesh_.set_node_kind(node, node_kind::joint, joint);
        if (!mesh_.joint_nodes[joint]) mesh_.joint_nodes[joint] = node;
        for (const int e : solid_.jointlist[joint].edges)
            if (solid_.edgelist[e].live) mesh_.edge_nodes[e].push_unique(node);
    } else if (surface.NODEKIND[surface_node] == node_kind::edge) {
        if (!shared) mesh_.set_node_kind(node, node_kind::edge, spec_.edge_map[s][item]);
        mesh_.edge_nodes[spec_.edge_map[s][item]].push_unique(node);
    } else if (!shared) {
        const int region = surface.CELLREG[surface.nodecells[surface_node].front()];
        mesh_.set_node_kind(node, node_kind::face, spec_.face_map[s][region]);
    }
}

void layered_mesher::release_surfaces() {
    for (const auto& surface : spec_.surface_meshes) doplot::forget_status_mesh(run_, *surface);
    spec_.surface_meshes.clear();
    for (facerec& face : solid_.facelist) {
        if (face.mesh) doplot::forget_status_mesh(run_, *face.mesh);
        face.mesh.reset();
    }
}

void layered_mesher::warn_of_empty_cells() {
    // The neighbours of each node in the order in which `near_nodes` lists them, each taken once
    // by a mark rather than by a search of the list.
    std::vector<int> listed_for(static_cast<std::size_t>(mesh_.node_count()) + 1);
    lvector near;
    for (int node = 1; node <= mesh_.node_count(); ++node) {
        near.clear();
        for (const int cell : mesh_.nodecells[node])
            for (const int other : mesh_.NODIX.row(cell))
                if (other != node && other != 0 && std::exchange(listed_for[other], node) != node)
                    near.push(other);
        double mean = 0;
        for (const int other : near)
            mean += distance(mesh_.POS[node], mesh_.POS[other]) / near.size();
        for (const int other : near)
            if (distance(mesh_.POS[node], mesh_.POS[other]) < coincident_share * mean)
                pause_box("EMPTY CELL");
    }
}

bool layered_mesher::finish() {
    for (int node = 1; node <= mesh_.node_count(); ++node)
        if (mesh_.node_active(node) && mesh_.nodecells[node].empty()) mesh_.delete_node(node);
    mesh_.compress_nodes();
    warn_of_empty_cells();
    for (int cell = 1; cell <= mesh_.cell_count(); ++cell)
        mesh_.CELLMAT[cell] = solid_.regmat.get(mesh_.CELLREG[cell]);
    if (const auto basis = run_.basis; basis != basis_id::tet4) {
        point3 refused_at;
        if (!compmesh3::midsides3(mesh_, basis, &spec_.pulled_from_walls, &refused_at)) {
            spec_.cells_cannot_follow_at = refused_at;
            return false;
        }
    }
    if (!solid_.maplist.empty()) mesh_.match_periodics();
    for (int cell = 1; cell <= mesh_.cell_count(); ++cell) compmesh3::scan_bdid3(mesh_, cell);

    if (run_.debug.grid3 || mesh_.mesh_debug) list_mesh_and_conditions(mesh_, "MESHER3");
    doplot::status_mesh(run_, mesh_);
    return true;
}
