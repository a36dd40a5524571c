// The two-dimensional front: meshing a domain region by region, and checking the result.
#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>

#include "baselib/runtime/debug.h"
#include "baselib/runtime/errors.h"
#include "baselib/runtime/trace.h"
#include "baselib/text/bstring.h"
#include "domain/layered/domainspec.h"
#include "expr/evaluator.h"
#include "expr/treeval.h"
#include "graphics/dialog.h"
#include "graphics/displaypad.h"
#include "graphics/grafcore.h"
#include "graphics/palette.h"
#include "mesh/core/compmesh.h"
#include "mesh/core/coremesh2.h"
#include "mesh/generate/nodefront2.h"
#include "mesh/refine/corerefine.h"
#include "plot/debugmesh.h"
#include "plot/display.h"
#include "plot/status.h"
#include "solve/pdedat.h"

namespace {

/// A point this close to a side, in barycentric coordinates, lies on it.
constexpr double side_fuzz = 1e-6;
/// Nodes closer than this fraction of the links around them are duplicates.
constexpr double duplicate_fuzz = 1e-6;

/// Makes `node` a vertex of the triangle that holds it; false when there is none.
bool insert_node(compmesh& mesh, int node) {
    const point3 p = mesh.POS[node];
    const auto measure = [&](int c) {
        return coremesh2::intri3(mesh.cell_point(c, 1), mesh.cell_point(c, 2),
                                 mesh.cell_point(c, 3), p);
    };
    // Starts from a sentinel, cell 0 at `side_fuzz`. A cell takes its place only with a measure
    // below `side_fuzz`, so the smallest measure, the deepest inside, wins, and the lower number
    // among equals. Cell 0 at the end means that no triangle holds the point.
    std::pair best{side_fuzz, 0};
    for (int c = 1; c <= mesh.cell_count(); ++c) best = std::min(best, {measure(c), c});
    if (best.second == 0) return false;
    corerefine2::radial_split_tri3(mesh, best.second, node);

    // A node on a side leaves a flat triangle, whose long side is swapped away.
    if (best.first > -side_fuzz) {
        // Of the triangles round the new node, the flat one has the least doubled area in plan.
        const int flat = std::ranges::min(mesh.nodecells[node], {}, [&](int c) {
            return cross(mesh.cell_point(c, 2).xy() - mesh.cell_point(c, 1).xy(),
                         mesh.cell_point(c, 3).xy() - mesh.cell_point(c, 1).xy());
        });
        // The position of the node within the triangle also numbers the side opposite to it, which
        // here is the long one. The swap relies on NABOR, so neighbours must have been resolved
        // before a node is inserted.
        const int side = mesh.find_node(flat, node);
        if (const int beyond = mesh.NABOR(flat, side); beyond > 0) {
            coremesh2::rehook_tri3(mesh, flat, side, beyond, mesh.find_side(beyond, flat));
            // The flat triangle had no area of its own. After the swap it covers part of what
            // `beyond` covered, so it must take that region, which differs when the node lies on
            // the line between two regions.
            mesh.CELLREG[flat] = mesh.CELLREG[beyond];
        }
    }
    return true;
}

}  // namespace

// Meshes the included regions in turn, then checks the whole. `surface` is 0 for a plane domain
// and otherwise counts the surfaces of a solid from 1, so only from 2 on is there a surface below
// to follow. False when a region fails, a stop is requested or a node is left without links.
bool nodefront2::meshgen(const std::string& caption, int surface) {
    const trace_scope trace{"nodefront2::meshgen"};
    caption_ = caption;
    on_surface_ = surface > 0;
    if (on_surface_) find_steep_regions();
    // Must come before the first region: it replaces edge nodes and renumbers, while the regions
    // store node numbers as they are meshed.
    if (surface > 1) follow_lower_edges(surface);

    const int count = regions_.size();
    for (int k = 1; k <= count; ++k) {
        // With five regions in reverse, k = 1 gives region 5 and k = 5 gives region 1.
        const int region = run_.settings.reverseregions ? count - k + 1 : k;
        if (domain_->regionlist[region].included() && !mesh_region(region, surface)) {
            // A rehearsal only reports failure through the result. Otherwise the stop level is
            // raised, by a maximum so that a higher level already set is kept.
            if (!rehearsing())
                run_.stop_level = std::max(run_.stop_level, stop_request::finish_grid);
            return false;
        }
    }
    // Each region was meshed by itself. Both steps that follow read NABOR: the search for open
    // sides and the swap after a fixed point is inserted.
    coremesh2::resolve_nabors2(target_);
    check_open_sides();
    link_fixed_points();
    return !stop_requested() && check_links(surface);
}

bool nodefront2::mesh_region(int region, int surface) {
    select_region(region);
    const pad_line region_line{run_.pad(), "Region ", region};
    const pad_line cells{run_.pad(), "Cells ", target_.cell_count()};
    if (drawframe frame = doplot::status_frame(run_); frame.window) {
        plot::show_region(*domain_, frame, region);
        grafcore::printtext(frame, frame.origin, strformat("REGION %d", region));
    }

    collect_boundary();
    // A region matched to one on the surface below is copied from it, not grown, so no front is
    // loaded for it.
    if (domain_->alignregs.contains(region) && domain_->regionlist[region].lowerreg > 0) {
        align_sheet(surface);
        return !stop_requested();
    }
    load_boundary();
    if (surface == 0) size_boundary();
    // The user has been shown the break; going on leaves this region out of a plane mesh. A
    // surface of a solid must cover every region, or its layers would have no closed shell.
    if (!bifurcate()) return surface == 0 && !stop_requested();
    if (growfront2(cells)) return true;
    if (!stop_requested() && !rehearsing())  // there is nothing to go on with
        warningmsg("Error", strformat("Mesh Construction Has Failed\nin %sRegion %d!",
                                      surface_part(surface).c_str(),
                                      domain_->regionlist[region].base) +
                                open_place_advice());
    return false;
}

/// Names the surface of a solid whose own mesh is being made, so that a failure there is not taken
/// for one of the layers, whose regions share the numbers; empty for a plane domain.
std::string nodefront2::surface_part(int surface) const {
    if (surface == 0) return "";
    // The trailing space lets the name run on into the message, as in "in Surface 2 Region 3!".
    return domain_->surfname.empty() ? strformat("Surface %d ", surface)
                                     : strformat("Surface '%s' ", domain_->surfname.c_str());
}

// Gathers each edge node once, although edges that meet share their end nodes and a closed edge
// lists its joint twice. The fixed points inside the region follow.
void nodefront2::collect_boundary() {
    lvector& boundary = regions_[region_].boundary;
    std::unordered_set<int> seen;
    for (const edgerec& edge : domain_->edgelist) {
        if (!edge.live || (edge.left != region_ && edge.right != region_)) continue;
        for (const int node : target_.edge_nodes[edge.number])
            if (seen.insert(node).second) boundary.push(node);
    }
    for (const int node : domain_->featjoints)
        if (domain_->find_region(target_.POS[node]) == region_) boundary.push(node);
}

// Loads every segment so that the region lies on its left, which makes the enclosed area positive.
// Nodes 4, 7, 9 give 4→7 and 7→9 for the region on the left of the edge, but 7→4 and 9→7 for the
// one on its right. An edge with the region on both sides is loaded both ways, and the front turns
// back at its free end.
void nodefront2::load_boundary() {
    for (const edgerec& edge : domain_->edgelist) {
        if (!edge.live) continue;
        const lvector& nodes = target_.edge_nodes[edge.number];
        if (edge.left == region_)
            for (int i = 1; i < nodes.size(); ++i) activate(nodes[i], nodes[i + 1]);
        if (edge.right == region_)
            for (int i = 1; i < nodes.size(); ++i) activate(nodes[i + 1], nodes[i]);
    }
}

/// Copies the nodes of a matched edge again when the edge below has been refined since.
void nodefront2::follow_lower_edges(int surface) {
    const compmesh& lower = *run_.domain->surface_meshes[surface - 1];
    bool copied = false;
    for (const edgerec& edge : domain_->edgelist) {
        if (!edge.live || !lower.edge_nodes.has(edge.match)) continue;
        lvector& nodes = target_.edge_nodes[edge.number];
        // Only a larger count below triggers a new copy: 7 nodes below against 5 here does, 5
        // against 5 does not.
        if (lower.edge_nodes[edge.match].size() <= nodes.size()) continue;
        // The first and last nodes are spared, as other edges may end there too. Of 5 nodes, 2 to
        // 4 are deleted.
        for (int i = 2; i < nodes.size(); ++i) target_.delete_node(nodes[i]);
        nodes.clear();
        compmesh1::copy_edge_nodes(target_, edge.number, lower, edge.match);
        copied = true;
    }
    if (!copied) return;
    // Renumbers once, after the loop, so that node numbers hold still while edges are being
    // replaced.
    lvector map;
    target_.node_compress(map, false);
}

/// Lays the current region as a copy of its mesh on the surface below.
void nodefront2::align_sheet(int surface) {
    const trace_scope trace{"nodefront2::align_sheet"};
    const compmesh& lower = *run_.domain->surface_meshes[surface - 1];
    const int lower_region = domain_->regionlist[region_].lowerreg;
    const auto in_region = [&](int c) {
        return lower.cell_active(c) && lower.CELLREG[c] == lower_region;
    };

    // Maps a node of the lower mesh to its counterpart here, with 0 for none yet. Edges fill it
    // first, so that boundary nodes already shared with neighbouring regions are reused and not
    // made twice; interior nodes come next, and the cells are then written through it.
    lvector copy_of(lower.node_count());
    for (const edgerec& edge : domain_->edgelist) {
        if (!edge.live || edge.match == 0 || (edge.left != region_ && edge.right != region_))
            continue;
        const lvector &below = lower.edge_nodes[edge.match],
                      &here = target_.edge_nodes[edge.number];
        // Nodes are paired by position along the edge, so the counts must agree.
        if (below.size() != here.size()) exec_err("Boundary Mismatch");
        const point2 start = lower.POS[below.front()].xy();
        // The matched edges may run opposite ways, which shows in plan from the end nearer to
        // `start`. With 4 nodes reversed, the first below pairs with the fourth here. On a closed
        // edge both ends are equally near, and the order is taken as forward.
        const bool reversed = distance(start, target_.POS[here.back()].xy()) <
                              distance(start, target_.POS[here.front()].xy());
        for (int i = 1; i <= below.size(); ++i)
            copy_of[below[i]] = here[reversed ? here.size() + 1 - i : i];
    }
    for (int n = 1; n <= lower.node_count(); ++n) {
        if (copy_of[n] || std::ranges::none_of(lower.nodecells[n], in_region)) continue;
        const point2 p = lower.POS[n].xy();
        // A fixed point at the same place in plan, within `gridlock`, serves as the copy. A new
        // node there would lie over it and leave the fixed point without cells.
        const int* fixed = std::ranges::find_if(domain_->featjoints, [&](int node) {
            return distance(target_.POS[node].xy(), p) <= domain_->bounds.gridlock;
        });
        copy_of[n] =
            fixed != domain_->featjoints.end()
                ? *fixed
                : new_target_node(lift(p, domain_->surface_height(region_, p)), lower.SCALE[n]);
    }

    const bool curved = run_.mesh->curvegrid || run_.mesh->curveall;
    const tree& lower_surface = *lower.domain->regsurf[lower_region];
    for (int c = 1; c <= lower.cell_count(); ++c) {
        if (!in_region(c)) continue;
        const int a = lower.NODIX(c, 1), b = lower.NODIX(c, 2), d = lower.NODIX(c, 3);
        // The corners keep their order, so each copy turns the same way as the cell below.
        target_.new_cell({copy_of[a], copy_of[b], copy_of[d]}, region_);
        if (!curved) continue;
        // For curved grids the corners alone do not show whether the surfaces cross within a cell,
        // so the side midpoints and the centroid are tested too.
        const point2 pa = lower.POS[a].xy(), pb = lower.POS[b].xy(), pd = lower.POS[d].xy();
        for (const point2 p :
             {midpoint(pa, pb), midpoint(pb, pd), midpoint(pd, pa), (pa + pb + pd) / 3})
            test_crossing(lower_surface, p, surface - 1);
    }
}

void nodefront2::test_crossing(const tree& lower, point2 p, int layer) const {
    // The tree yields the height with its sign reversed, hence the minus. With a height of 2 below
    // and a fuzz of 0.001, a height here of 1.9995 passes and 1.998 is reported as a crossing.
    const double below = -treeval::eval_at_xy(run_.evaluator_for(eval_role::assembly), lower, p);
    if (domain_->surface_height(region_, p) < below - domain_->bounds.fuzz)
        run_.domain->cross_layers(layer, lift(p, below));
}

/// Warns of every side that has no neighbour although it is not on the boundary.
void nodefront2::check_open_sides() {
    for (int c = 1; c <= target_.cell_count(); ++c) {
        for (int side = 1; side <= 3; ++side) {
            const rotation_row& row = numbering::triangle_rotation(side);
            const int a = target_.NODIX(c, row[2]), b = target_.NODIX(c, row[3]);
            // A side without a neighbour is in order when its two ends share a boundary edge. Any
            // other is a gap between triangles; it is shown, and the scan goes on.
            if (target_.NABOR(c, side) != 0 || target_.common_edge(a, b) != 0) continue;
            const point3 p = midpoint(target_.POS[a], target_.POS[b]);
            pause_at(p, true, strformat("Bad Link at (%g,%g,%g)", p.x, p.y, p.z));
        }
    }
}

/// Inserts the fixed points that the front has passed by.
void nodefront2::link_fixed_points() {
    for (const int node : domain_->featjoints) {
        // Insertion is tried only for a point that no cell uses yet, and the error below is
        // reached only when no triangle holds it.
        if (!target_.nodecells[node].empty() || insert_node(target_, node)) continue;
        debug_print("UNLINKED FIXED POINT! Node=%d \n ", node);
        const jointrec& joint = domain_->jointlist[target_.KINDEX[node]];
        parse_error(joint.pos, strformat("Unlinked Node at (%g,%g)!\nIs it Outside Domain?",
                                         joint.point.x, joint.point.y));
    }
}

/// Warns of coincident nodes; false when a node belongs to no cell.
bool nodefront2::check_links(int surface) {
    const trace_scope trace{"nodefront2::check_links"};
    lvector linked;
    for (int n = 1; n <= target_.node_count(); ++n) {
        if (!target_.node_active(n)) continue;
        dialog::pump_at(n);
        const point3 p = target_.POS[n];
        target_.near_nodes(linked, n);
        // A node without cells is fatal, unlike a duplicate, which is only reported.
        if (linked.empty()) {
            debug_print("NODE %d HAS NO LINKS!\n", n);
            target_.print(debug_stream(), "BAD LINKS");
            pause_at(p, true, strformat("Bad Link at (%g,%g,%g)", p.x, p.y, p.z));
            return false;
        }
        double sum = 0;
        for (const int m : linked) sum += distance(p, target_.POS[m]);
        // Distances are judged against the mean link, so the test does not depend on the size of
        // the domain: six links totalling 3 have a mean of 0.5 and a threshold of 5e-7. Only
        // linked nodes are compared.
        for (const int m : linked)
            if (distance(p, target_.POS[m]) < duplicate_fuzz * sum / linked.size())
                pause_box(strformat("Sheet %d Node %d Duplicates Node %d", surface, n, m));
    }
    return true;
}

void nodefront2::mapped_line(drawframe& frame, point3 p, point3 q) const {
    grafcore::drawline(frame, mapped_point(p), mapped_point(q));
}

void nodefront2::show_mesh(drawframe& frame) const {
    debug_print("SHOW_MESH\n");
    for (int c = 1; c <= target_.cell_count(); ++c) {
        if (!target_.cell_active(c)) continue;
        // `k % 3 + 1` closes the outline: corners 1–2, 2–3, then 3–1.
        for (int k = 1; k <= 3; ++k)
            mapped_line(frame, target_.cell_point(c, k), target_.cell_point(c, k % 3 + 1));
        grafcore::printtext(frame, mapped_point(target_.vertex_mean(c)), std::to_string(c));
    }
}

void nodefront2::show_shell(drawframe& frame) const {
    debug_print("SHOW_SHELL\n");
    // Draws the recorded segments, not the `next` links that the front rewrites as it grows.
    for (const auto& [from, to] : segments_) mapped_line(frame, front_[from].at, front_[to].at);
    if (!domain_) return;
    for (const int node : domain_->featjoints)
        grafcore::printtext(frame, mapped_point(target_.POS[node]), "o");
}

/// Shows the mesh, or else the loaded boundary, with `p` marked, and warns the user.
void nodefront2::pause_at(point3 p, bool with_mesh, const std::string& message) const {
    const auto draw = [&] {
        drawframe frame = doplot::status_frame(run_);
        if (!frame.window) return;
        dbox box = dbox::empty();
        for (const point3& node : target_.POS) box.extend(mapped_point(node));
        // The margin is a twentieth of the box's diagonal, 0.5 for a diagonal of 10, so that outer
        // nodes do not fall on the frame's edge.
        grafcore::scaledrawing(frame, box.widened(0.05 * norm(box.size())), true);
        grafcore::setcolor(frame, palette::black);
        if (with_mesh)
            show_mesh(frame);
        else
            show_shell(frame);
        grafcore::printtext(frame, frame.origin, caption_);
        grafcore::settextcolor(frame, palette::red);
        grafcore::printtext(frame, mapped_point(p), "X");
        grafcore::redraw(frame);
    };
    draw();
    // The same drawing is handed to the view, which stays in scope until the message box returns.
    const debugmesh::whole_mesh_view shown{draw};
    pause_box(message);
}
