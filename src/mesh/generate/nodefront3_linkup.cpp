// The working loop of the front: closing tacos and advancing nodes, and the pinch-out.
#include <algorithm>
#include <array>
#include <cmath>

#include "baselib/runtime/debug.h"
#include "baselib/runtime/errors.h"
#include "baselib/runtime/timeutil.h"
#include "domain/plane/domain.h"
#include "mesh/core/coremesh2.h"
#include "mesh/core/coremesh3.h"
#include "mesh/generate/boundary_faces.h"
#include "mesh/generate/nodefront3.h"
#include "mesh/refine/corerefine.h"
#include "solve/pdedat.h"

namespace {

/// A closing edge longer than this many cell sizes gets a node in its middle.
constexpr double longest_closure = 1.8;
/// The margin by which edges must miss a new face, in its area coordinates.
constexpr double clearance = 0.1;
/// How far, in sizes at the middle of the closing edge, the edges at the hinge are followed.
constexpr double ray_sizes = 100;
/// Two front faces of one boundary id whose normals differ by less than 30 degrees (cosine above
/// this) lie on one smooth surface, whose triangles turn by less between neighbours; walls that
/// merely share an id meet at a corner, with normals further apart.
constexpr double same_surface_angle = 0.866;

}  // namespace

int nodefront3::front_cell(int p, int q, int r) const {
    for (const int cell : work_->nodecells[p]) {
        if (!work_->cell_active(cell)) continue;
        const int n1 = work_->NODIX(cell, 1), n2 = work_->NODIX(cell, 2),
                  n3 = work_->NODIX(cell, 3);
        const bool follows = (n1 == p && n2 == q) || (n2 == p && n3 == q) || (n3 == p && n1 == q);
        if (follows && (n1 == r || n2 == r || n3 == r)) return cell;
    }
    return 0;
}

int nodefront3::linkup() {
    int total = 0;
    step_flag_ = true;
    node_resize();
    cell_resize();
    for (int cell = 1; cell <= work_->cell_count(); ++cell) face_data(cell);
    for (int node = 1; node <= work_->node_count(); ++node) rebuild_vertex(node);
    while (!stop_requested() && target_.node_count() < run_.settings.nodelimit &&
           within_budget()) {
        auto start = timeutil::cpu_msec();
        measure_longest_edge();
        build_tacos();
        if (run_.debug.grid3) debug_print("BUILD_TACOS TIME %d MS\n", timeutil::cpu_msec(start));
        start = timeutil::cpu_msec();
        int tested = 0, tried = 0, iterations = 0, successes = 0;
        // A stop is heeded between closures: one pass over a large front takes minutes.
        for (int c = 1, k = 0; c != 0 && !stop_requested() && within_budget();
             ++iterations, breathe()) {
            const double angle = smallest_taco(c, k);
            if (c == 0) break;
            ++tested;
            const taco_taken taken = take_taco(c, k, angle);
            tried += taken != taco_taken::measured_again && taken != taco_taken::too_wide;
            successes += taken == taco_taken::closed;
        }
        if (run_.debug.grid3) {
            debug_print("TESTED %d  TRIED %d LINKED %d\n", tested, tried, iterations);
            debug_print("LINK_TACO TIME = %d MS\n", timeutil::cpu_msec(start));
        }

        start = timeutil::cpu_msec();
        node_resize();
        advances_.clear();
        std::ranges::fill(pending_, 0);
        active_nodes_ = 0;
        for (int node = 1; node <= work_->node_count(); ++node)
            if (work_->node_active(node)) {
                vertex_data(node, true);
                ++active_nodes_;
            }
        advances_began_ = moves_;
        if (run_.debug.grid3)
            debug_print("BUILD VERTEX DATA NACTIVE=%d OF %d  TIME = %d MS\n", active_nodes_,
                        work_->node_count(), timeutil::cpu_msec(start));
        start = timeutil::cpu_msec();
        for (int node = next_advance();
             node != 0 && target_.node_count() < run_.settings.nodelimit && !stop_requested() &&
             within_budget();
             node = next_advance()) {
            set_pending(node, false);
            if (advance(node)) {
                for (const int other : ring_[node]) set_pending(other, false);
                ++successes;
            }
            ++iterations;
            breathe();
        }
        advances_began_ = 0;
        if (run_.debug.grid3) debug_print("ADVANCE TIME = %d MS\n", timeutil::cpu_msec(start));
        if (active_nodes_ < work_->node_count() / 2) {
            lvector node_map, cell_map;
            compress(node_map, cell_map);
            reported_links_.clear();
        }
        total += successes;
        if (stalls(successes)) {
            stalled_ = true;
            break;
        }
        if (successes == 0) break;
    }
    return total;
}

nodefront3::taco_taken nodefront3::take_taco(int c, int k, double angle) {
    // Where more than two triangles meet at a side, as a rescued front can have, the neighbour
    // may not name the cell back: its taco has no apex.
    const int nb = work_->NABOR(c, k);
    const int facing = nb > 0 && work_->cell_active(c) ? work_->find_side(nb, c) : 0;
    // A closure links the cells around its apexes anew. Where more than two front cells meet at
    // an edge there, as where sheets touch before they are parted, a cell may so be paired with
    // another neighbour than the one that its taco was measured against. Such a taco is measured
    // again and waits its turn: it is never closed by the angle of a fold that has gone.
    if (facing != 0 && taco_angle(c, k) != angle) {
        rebuild_taco(c, k);
        return taco_taken::measured_again;
    }
    if (angle >= link_limit || facing == 0) {
        set_taco(c, k, angle, false);
        return taco_taken::too_wide;
    }
    const int a = work_->NODIX(c, k), e1 = work_->NODIX(c, k % 3 + 1),
              e2 = work_->NODIX(c, (k + 1) % 3 + 1);
    const int b = work_->NODIX(nb, facing);
    if (link_taco(a, e1, e2, b, c, nb, true) > 0) return taco_taken::closed;
    set_taco(c, k, angle, false);
    return taco_taken::refused;
}

int nodefront3::link_taco(int a, int e1, int e2, int b, int c, int nb, bool split) {
    if (c == 0) c = work_->common_cell3(a, e1, e2);
    if (nb == 0) nb = work_->common_cell3(e1, b, e2);
    if (c == 0 || nb == 0) exec_err("Bad Link Cells");
    // After a pinch-out two corners may stand for one target node; their cell would be flat.
    if (shares_target(a, {e1, e2, b}) || shares_target(b, {e1, e2}) || shares_target(e1, {e2}))
        return 0;
    // The cell must be positive, whatever angle the taco was taken at: its apexes may stand
    // behind each other's faces.
    if (!(coremesh3::tet4_vol(at(a), at(e1), at(e2), at(b)) > 0)) return 0;
    const int ta = parent_[a], tb = parent_[b];
    const double length = distance(at(a), at(b));
    const bool joined = ring_[a].contains(b);
    if (!joined && compmesh3::common_face(target_, tb, ta)) return 0;
    // Cells behind the front that hold the closing edge, where no sheet of the front holds it,
    // surround it: a cell on it would overlap theirs, and splitting the edge could not order them.
    if (!joined && target_.common_cell(ta, tb) != 0 && !edge_on_other_sheet(a, b)) return 0;
    const point3 middle = midpoint(at(a), at(b));
    const double middle_size = bspace_feature(middle);
    const double size = std::min({target_.SCALE[ta], target_.SCALE[tb], middle_size});
    if (!face_test(a, e1, e2, b, middle_size) || !valid_taco(a, e1, e2, b, c, nb) ||
        swallows_front({a, e1, e2, b}))
        return 0;
    const int beside_e2 = front_cell(a, e2, b), beside_e1 = front_cell(a, b, e1);
    if (joined && beside_e2 == 0 && beside_e1 == 0) return pinchout(e2, e1, b, a, pinch_list_);
    // A cell with two faces on one surface cuts under that surface's triangulation; the front
    // must reach the surface by other cells.
    if (share_surface({c, nb, beside_e2, beside_e1})) return 0;

    close_taco(a, e1, e2, b, c, nb);
    if (split && !joined && longest_closure * size < length && work_->cell_active(c) &&
        work_->cell_active(nb))
        split_closing_edge(a, b, c, nb);
    if (process_debug.linkcheck) link_check("TACO", e2);
    return 1;
}

bool nodefront3::share_surface(std::initializer_list<int> cells) const {
    for (auto first = cells.begin(); first != cells.end(); ++first)
        for (auto second = first + 1; second != cells.end(); ++second) {
            if (*first == 0 || *second == 0) continue;
            const int id = work_->CELLREG[*first];
            if (id == 0 || work_->CELLREG[*second] != id) continue;
            // A layer's lid is one face however steeply its triangles turn: a cell with two faces
            // on it would hold its id twice.
            const bool lid = domain_ && id <= domain_->facelist.size() &&
                             domain_->facelist[id].kind == face_kind::surface;
            if (lid || dot(patches_[*first].N, patches_[*second].N) > same_surface_angle)
                return true;
        }
    return false;
}

/// Makes the cell (a, e1, e2, b) and puts its other two faces on the front in place of c and nb.
void nodefront3::close_taco(int a, int e1, int e2, int b, int c, int nb) {
    const int cell = target_.new_cell3(parent_[a], parent_[e1], parent_[e2], parent_[b], region_);
    target_.BDID(cell, 1) = static_cast<std::uint16_t>(work_->CELLREG[nb]);
    target_.BDID(cell, 4) = static_cast<std::uint16_t>(work_->CELLREG[c]);
    if (const int beside_e2 = front_cell(a, e2, b))
        target_.BDID(cell, 2) = static_cast<std::uint16_t>(work_->CELLREG[beside_e2]);
    if (const int beside_e1 = front_cell(a, b, e1))
        target_.BDID(cell, 3) = static_cast<std::uint16_t>(work_->CELLREG[beside_e1]);

    work_->renode3(c, a, e1, b);
    work_->renode3(nb, a, b, e2);
    work_->new_nodecell(a, nb);
    work_->new_nodecell(b, c);
    work_->delete_nodecell(e2, c);
    work_->delete_nodecell(e1, nb);
    work_->CELLREG[c] = work_->CELLREG[nb] = 0;
    coremesh2::naborize2(*work_, a);
    coremesh2::naborize2(*work_, b);
    check_facing_cells(a);
    for (const int cell_of_taco : {c, nb}) face_data(cell_of_taco);
    for (const int cell_of_taco : {c, nb}) rebuild_tacos(cell_of_taco);
    for (const int node : {a, e1, e2, b}) rebuild_vertex(node);
}

/// Halves the new edge a–b in the front and in the cells around it.
void nodefront3::split_closing_edge(int a, int b, int c, int nb) {
    const int s1 = work_->find_side(c, nb), s2 = work_->find_side(nb, c);
    if (s1 == 0 || s2 == 0) return;
    // Where more than two triangles meet at a side, as a rescued front can have, a neighbour may
    // not name the cell back; the halves could not then be linked to it.
    const auto linked_back = [&](int cell) {
        for (int side = 1; side <= 3; ++side)
            if (const int other = work_->NABOR(cell, side);
                other > 0 && !work_->find_side(other, cell))
                return false;
        return true;
    };
    if (!linked_back(c) || !linked_back(nb)) return;
    // Every target cell on the edge is split, so a twin sheet holding it would not conform.
    if (edge_on_other_sheet(a, b)) return;
    const int middle = corerefine2::split_tri3(*work_, c, s1, nb, s2);
    node_resize();
    cell_resize();
    link_edge_cells(parent_[a], parent_[b]);
    parent_[middle] = corerefine3::split_tet4_leg(target_, parent_[a], parent_[b]);
    target_.SCALE[parent_[middle]] = bspace_feature(at(middle));
    file_node(middle);
    for (const int cell : work_->nodecells[middle]) face_data(cell);
    for (const int cell : work_->nodecells[middle]) rebuild_tacos(cell);
    for (const int node : {middle, a, b}) rebuild_vertex(node);
    for (const int node : ring_[middle]) rebuild_vertex(node);
}

/// Whether no edge at an end of the hinge points at the new face opposite that end.
bool nodefront3::face_test(int a, int e1, int e2, int b, double size) {
    const double reach = ray_sizes * size;
    for (const auto& [end, facing] :
         {std::pair{e1, std::array{a, e2, b}}, {e2, std::array{a, b, e1}}}) {
        patchd patch = patchd::params_patch(at(facing[0]), at(facing[1]), at(facing[2]));
        for (const int other : ring_[end]) {
            if (other == a || other == b || other == e1 || other == e2) continue;
            const point3 ray = unit(at(other) - at(end));
            if (patch.hit_plane(at(end), ray, reach, clearance, true) < reach) return false;
        }
    }
    return true;
}

/// Whether the closing cell meets no other part of the front, and its new edge has room.
bool nodefront3::valid_taco(int a, int e1, int e2, int b, int c, int nb) {
    const double length = distance(at(a), at(b));
    const double depth =
        std::min({patches_[nb].distance(at(a)), patches_[c].distance(at(b)), length});
    // Only the nodes near the two new faces and the new edge can matter: those whose edges,
    // lengthened by the clearance, reach the ball around a face or the spindle.
    dbox3 around = dbox3::empty();
    for (const int node : {a, e1, e2, b}) around.extend(at(node));
    const double widest_face =
        std::max(centroid_reach(at(a), at(e2), at(b)), centroid_reach(at(a), at(b), at(e1)));
    const double spindle_width = std::max(parameter_ * depth / 2, 0.0);
    const edge_reach room_needed{widest_face, 1 + clearance, spindle_width, 1};
    collect_near(at(a), true, &around, &room_needed);
    collect_near(at(b), false, &around, &room_needed);
    for (const auto& side : {std::array{a, e2, b}, std::array{a, b, e1}}) {
        // A new face that a cell behind the front already has would get a third cell: where the
        // front has parted into sheets, the face may be closed on the other sheet.
        if (!front_cell(side[0], side[1], side[2]) &&
            target_.common_cell3(parent_[side[0]], parent_[side[1]], parent_[side[2]]))
            return false;
        if (cut_cell(side[0], side[1], side[2])) return false;
    }

    const spindle room{at(a), at(b), parameter_ * depth / length};
    // The spindle lies within its axis's box widened by its half width.
    dbox3 axis{at(a), at(a)};
    axis.extend(at(b));
    axis = axis.widened(spindle_width);
    measure_near();
    const int ta = parent_[a], te1 = parent_[e1], te2 = parent_[e2], tb = parent_[b];
    const auto apart = [&](int n) {
        const int t = parent_[n];
        return t != ta && t != te1 && t != te2 && t != tb;
    };
    for (int k = 1; k <= near_nodes_.size(); ++k) {
        const int m = near_nodes_[k];
        if (!apart(m) || !reaches(k, axis)) continue;
        for (const int m2 : ring_[m]) {
            if (m > m2 && collected(m2)) continue;
            dbox3 edge{at(m), at(m)};
            edge.extend(at(m2));
            if (edge.overlaps(axis) && apart(m2) && room.is_cut(at(a), at(b), at(m), at(m2)))
                return false;
        }
    }
    return true;
}

/// Whether an edge at one of the collected nodes crosses the triangle, or nearly does.
bool nodefront3::cut_cell(int p, int q, int r) {
    const point3 x1 = at(p), x2 = at(q), x3 = at(r);
    const planed plane = planed::params(x1, x2, x3);
    const point3 centre = (x1 + x2 + x3) / 3;
    const double radius2 = std::max({norm2(x1 - centre), norm2(x2 - centre), norm2(x3 - centre)});
    const double radius = std::sqrt(radius2);
    const int tp = parent_[p], tq = parent_[q], tr = parent_[r];
    const auto apart = [&](int n) {
        const int t = parent_[n];
        return t != tp && t != tq && t != tr;
    };
    // A crossing lies on an edge lengthened at most by the clearance at both ends.
    measure_near();
    const double slack = rounding_slack(centre);
    for (int k = 1; k <= near_nodes_.size(); ++k) {
        const int m = near_nodes_[k];
        if (out_of_reach(k, 1 + clearance, centre, radius, slack) || !apart(m)) continue;
        const double d1 = plane.distance(near_spots_[k - 1].x);
        // The crossing lies on the plane, within the lengthened edge of the node.
        if (std::abs(d1) > (1 + clearance) * near_spots_[k - 1].reach * (1 + 1e-9) + slack)
            continue;
        for (const int m2 : ring_[m]) {
            // An edge whose other end was collected too is tested from its lower-numbered end.
            if ((m > m2 && collected(m2)) || !apart(m2)) continue;
            const double d2 = plane.distance(at(m2));
            const double t = d1 != d2 ? -d2 / (d1 - d2) : d1 != 0 ? 2 : 0.5;
            if (t <= -clearance || t >= 1 + clearance) continue;
            const point3 x = lerp(at(m2), at(m), t);
            if (norm2(x - centre) < radius2 && coremesh3::inpatch(x1, x2, x3, x, plane, clearance))
                return true;
        }
    }
    return false;
}

int nodefront3::clone_node(int node) {
    const int clone = work_->new_node(at(node), work_->KINDEX[node]);
    work_->set_node_kind(clone, work_->NODEKIND[node], work_->KINDEX[node]);
    node_resize();
    parent_[clone] = parent_[node];
    file_node(clone);
    return clone;
}

/// Closes a taco whose apexes are already joined by a front edge, on neither of the cells beside
/// the hinge: the front then parts into two sheets along that edge, and its ends get a node on
/// each sheet.
int nodefront3::pinchout(int e2, int e1, int b, int a, lvector& cells) {
    const int c = front_cell(a, e1, e2), nb = front_cell(e1, b, e2);
    if (c == 0 || nb == 0) {
        debug_print("PINCHOUT (%d,%d,%d,%d)\n", e2, e1, b, a);
        debug_print("OUTER CELLS (%d,%d)\n", c, nb);
        work_->print(debug_stream(), "NO COMMON CELL");
        show_shell_pause(a, "NO COMMON CELL", true);
        return 0;
    }
    const int opposite_e1 = front_cell(e2, b, a);
    if (share_surface({c, nb, opposite_e1})) return 0;
    work_->common_cells(cells, b, a);
    int l1 = cells.get(1), l2 = cells.get(2);
    int s = work_->find_side2(l1, a, b);
    if (s == 0) {
        std::swap(l1, l2);
        s = work_->find_side2(l1, a, b);
    }
    // Without a cell on each side of the edge a–b the sheets cannot be told apart: the taco is
    // left for the front to close otherwise, as where the outer cells are missing.
    if (s == 0 || l2 == 0 || work_->find_side2(l2, b, a) == 0) {
        debug_print("PINCHOUT (%d,%d,%d,%d): NO CELL ON EACH SIDE OF %d-%d\n", e2, e1, b, a, b, a);
        return 0;
    }
    const int z = work_->NODIX(l1, s);

    const int cell = target_.new_cell3(parent_[e1], parent_[a], parent_[b], parent_[e2], region_);
    if (opposite_e1 != 0)
        target_.BDID(cell, 1) = static_cast<std::uint16_t>(work_->CELLREG[opposite_e1]);
    target_.BDID(cell, 2) = static_cast<std::uint16_t>(work_->CELLREG[nb]);
    target_.BDID(cell, 3) = static_cast<std::uint16_t>(work_->CELLREG[c]);

    const int b2 = clone_node(b), a2 = clone_node(a);
    const int across_a_e1 = work_->NABOR(c, work_->find_side2(c, a, e1));
    const int across_e2_b = work_->NABOR(nb, work_->find_side2(nb, b, e2));
    work_->delete_nodecell(e2, nb);
    work_->delete_nodecell(e1, c);
    work_->find_renode(nb, e2, a2);
    work_->find_renode(nb, b, b2);
    work_->delete_nodecell(b, nb);
    work_->new_nodecell(a2, nb);
    work_->new_nodecell(b2, nb);
    work_->find_renode(c, e1, b);
    work_->new_nodecell(b, c);
    work_->NABOR(nb, work_->find_node(nb, b2)) = across_a_e1;
    work_->find_renabor(across_a_e1, c, nb);
    work_->NABOR(nb, work_->find_node(nb, e1)) = l1;
    work_->NABOR(l1, s) = nb;
    work_->NABOR(c, work_->find_node(c, a)) = across_e2_b;
    work_->find_renabor(across_e2_b, nb, c);
    work_->NABOR(c, work_->find_node(c, e2)) = l2;
    work_->find_renabor(l2, l1, c);

    renode_list_.clear();
    propagate_renode(nb, b, b2);
    propagate_renode(nb, a, a2);
    work_->CELLREG[nb] = work_->CELLREG[c] = 0;
    for (const int node : {e2, e1, b, a, b2, a2, z}) coremesh2::naborize2(*work_, node);
    check_facing_cells(e2);
    for (const int changed : {c, nb, l1}) face_data(changed);
    for (const int changed : {c, nb, l1}) rebuild_tacos(changed);
    for (const int node : {e2, e1, b, a, b2, a2, z}) renode_list_.push_unique(node);
    for (const int node : renode_list_) rebuild_vertex(node);
    if (process_debug.linkcheck) link_check("PINCHOUT", e2);
    return 1;
}

/// Moves the fan of `old_node` on the sheet of `cell` over to `new_node`.
void nodefront3::propagate_renode(int cell, int old_node, int new_node) {
    for (int side = 1; side <= 3; ++side) {
        renode_list_.push_unique(work_->NODIX(cell, side));
        const int nb = work_->NABOR(cell, side);
        if (nb <= 0 || !work_->find_node(nb, old_node)) continue;
        work_->find_renode(nb, old_node, new_node);
        work_->delete_nodecell(old_node, nb);
        work_->new_nodecell(new_node, nb);
        propagate_renode(nb, old_node, new_node);
    }
}
