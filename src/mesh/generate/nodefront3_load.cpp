// Loading the bounding faces of a brick into the working mesh, and making it a two-sided shell.
#include <algorithm>
#include <string>
#include <tuple>
#include <utility>

#include "baselib/runtime/debug.h"
#include "baselib/runtime/errors.h"
#include "baselib/runtime/trace.h"
#include "baselib/text/bstring.h"
#include "domain/plane/domain.h"
#include "mesh/core/coremesh2.h"
#include "mesh/core/numbering.h"
#include "mesh/generate/nodefront3.h"

namespace {

/// Of the shorter source edge at a corner: how near a node of the same joint, edge or face must
/// be to stand for it.
constexpr double match_share = 0.1;
/// Of that, for the surface nodes inside a face, which are matched by position alone.
constexpr double position_share = 1e-4;

front_shell::triangle corners(const coremesh& mesh, int cell) {
    return {mesh.NODIX(cell, 1), mesh.NODIX(cell, 2), mesh.NODIX(cell, 3)};
}

}  // namespace

void nodefront3::activate_face(compmesh& source, int region, int id, bool reverse) {
    if (region) {
        (reverse ? upper_ids_ : lower_ids_).push_unique(id);
        (first_surface_id_ ? last_surface_id_ : first_surface_id_) = id;
    }
    const int known = work_->node_count();
    source.solid_nodes.grow_to(source.node_count());
    lvector loaded(source.node_count());
    for (int cell = 1; cell <= source.cell_count(); ++cell) {
        if (!source.cell_active(cell) || (region && source.CELLREG[cell] != region)) continue;
        triangle nodes;
        for (int k = 0; k < 3; ++k) {
            const int own = source.NODIX(cell, k + 1);
            if (!loaded[own]) {
                const point3 p = source.POS[own];
                const double reach =
                    match_share * std::min(distance(p, source.cell_point(cell, (k + 1) % 3 + 1)),
                                           distance(p, source.cell_point(cell, (k + 2) % 3 + 1)));
                loaded[own] = load_node(source, own, id, region ? 0 : 1, reach, known);
            }
            nodes[reverse ? 2 - k : k] = loaded[own];
        }
        work_->new_cell({nodes[0], nodes[1], nodes[2]}, id);
    }
}

/// The working node for a source node, and its target: a new one unless an earlier face already
/// gave the joint, the edge or the point a node. A sidewall node that the solid does not know yet
/// takes the target of the working node that it matched.
int nodefront3::load_node(compmesh& source, int own, int id, bool own_mesh, double reach,
                          int known) {
    int& target = source.solid_nodes[own];
    const auto new_target = [&] {
        target_.set_node_kind(target = target_.new_node(source.POS[own]), node_kind::face, id);
    };
    if (!target && !own_mesh) new_target();
    const point3 p = source.POS[own];
    // A sidewall's nodes know their joints and edges; a layer surface's are told by the target.
    const node_kind kind = own_mesh ? source.NODEKIND[own] : target_.NODEKIND[target];
    const int kindex = own_mesh ? source.KINDEX[own] : target_.KINDEX[target];
    int node = 0;
    if (kind == node_kind::joint) {
        node = work_->make_joint_node(p, kindex, reach, known);
    } else if (kind == node_kind::edge) {
        node = work_->make_edge_node(p, kindex, reach, known);
    } else if (own_mesh) {
        node = work_->make_face_node(p, id, reach, known);
    } else {
        node = work_->make_node(p, reach * position_share, known);
        work_->set_node_kind(node, node_kind::face, id);
    }
    parent_.grow_to(work_->node_count());
    if (!target && parent_[node]) target = parent_[node];
    if (!target) new_target();
    if (parent_[node] && parent_[node] != target) {
        // Two target nodes at one place stay two working nodes, which the merge leaves apart.
        const int twin = work_->new_node(p);
        work_->set_node_kind(twin, work_->NODEKIND[node], work_->KINDEX[node]);
        parent_.grow_to(twin);
        node = twin;
    }
    target_.SCALE[target] = source.SCALE[own];
    bounding_nodes_.push(target);
    bounding_sizes_.push(source.SCALE[own]);
    parent_[node] = target;
    return node;
}

bool nodefront3::on_front(int node) const {
    return work_->node_active(node) && !work_->nodecells[node].empty();
}

/// Two working nodes may stand for the same target node where two faces did not recognise it as
/// theirs; the earlier takes the cells of the next one. A third stays apart. Returns the nodes that
/// took cells.
lvector nodefront3::merge() {
    const trace_scope trace{"nodefront3::merge"};
    lvector kept;
    lvector next_alike(work_->node_count()), last_alike(target_.node_count());
    for (int node = work_->node_count(); node >= 1; --node) {
        // Nodes that have left the front may still name their last cells.
        if (!parent_[node] || !on_front(node)) continue;
        next_alike[node] = last_alike[parent_[node]];
        last_alike[parent_[node]] = node;
    }
    for (int i = 1; i < work_->node_count(); ++i) {
        const int j = next_alike[i];
        if (!j || !on_front(i) || !on_front(j)) continue;
        for (const int cell : lvector{work_->nodecells[j]}) {
            work_->find_renode(cell, j, i);
            work_->new_nodecell(i, cell);
        }
        work_->nodecells[j].clear();
        work_->delete_node(j);
        kept.push(i);
        check_facing_cells(i);
    }
    return kept;
}

/// While growing, the working nodes of one target node are sheets of the front that meet there:
/// those that bifurcation or a pinch-out parted, or that the front has closed onto each other. The
/// merge cancels the triangles between which no room is left, and then each node gets one working
/// node per fan of triangles again, so that the sheets stay apart.
void nodefront3::merge_sheets() {
    lvector fan;
    for (const int v : merge()) {
        if (!on_front(v)) continue;
        for (;;) {
            // A fan is what the neighbour links join around the node. The merge renames nodes and
            // leaves the links, except around a pair that it cancels.
            fan = {work_->nodecells[v].front()};
            for (int k = 1; k <= fan.size(); ++k)
                for (int side = 1; side <= 3; ++side)
                    if (const int nb = work_->NABOR(fan[k], side);
                        nb > 0 && work_->find_node(nb, v) && !fan.contains(nb))
                        fan.push(nb);
            if (fan.size() == work_->nodecells[v].size()) break;
            const int clone = clone_node(v);
            for (const int cell : fan) {
                work_->find_renode(cell, v, clone);
                work_->delete_nodecell(v, cell);
                work_->new_nodecell(clone, cell);
            }
        }
    }
}

/// Two cells on the same nodes with opposite orientations cover nothing between them.
void nodefront3::check_facing_cells(int node) {
    for (bool again = true; again;) {
        again = false;
        const auto cells = work_->nodecells[node];
        for (int i = 1; i <= cells.size() && !again; ++i)
            for (int k = i + 1; k <= cells.size() && !again; ++k) {
                const int a = cells[i], b = cells[k];
                const triangle reversed{work_->NODIX(a, 1), work_->NODIX(a, 3), work_->NODIX(a, 2)};
                if (!numbering::same_cycle(corners(*work_, b), reversed)) continue;
                remove_pair(a, b);
                again = true;
            }
    }
}

/// Takes both cells off the front, and with them the nodes that nothing else holds.
void nodefront3::remove_pair(int c, int d) {
    const triangle nodes = corners(*work_, c);
    for (const int node : nodes) {
        work_->delete_nodecell(node, c);
        work_->delete_nodecell(node, d);
    }
    work_->delete_cell(c);
    work_->delete_cell(d);
    for (const int node : nodes)
        if (work_->nodecells[node].empty()) work_->delete_node(node);
    for (const int node : nodes)
        if (on_front(node)) coremesh2::naborize2(*work_, node);
    // While growing, the rings of the nodes left must lose the pair's edges too.
    for (const int node : nodes)
        if (node <= ring_.size()) rebuild_vertex(node);
}

/// Where the layer has no thickness, the triangles below and above it coincide with opposite
/// orientations; each can have one such partner only, or the shell has no sides. Where the lid
/// above is meshed as a copy of the one below, such pairs on the lower lid cover nothing and go.
/// Other pairs, such as the two sides of a feature's sidewall, stay: their nodes get one working
/// node for each fan of cells, and a merge while growing cancels those that the front closes. So do
/// the nodes of edges that more than two cells hold, where the brick touches itself.
void nodefront3::bifurcate(bool remove) {
    const trace_scope trace{"nodefront3::bifurcate"};
    merge();
    int removed = drop_walls_on_walls();
    lvector match(work_->cell_count());
    tfvector split(work_->node_count());
    lvector holding;
    for (int c = 1; c <= work_->cell_count(); ++c) {
        if (!work_->cell_active(c) || (last_surface_id_ && work_->CELLREG[c] == last_surface_id_))
            continue;
        const triangle own = corners(*work_, c);
        for (int k = 0; k < 3 && work_->cell_active(c); ++k) {
            const int q = own[(k + 1) % 3], r = own[(k + 2) % 3];
            work_->common_cells(holding, q, r);
            for (const int d : lvector{holding}) {
                if (d == c || !numbering::same_cycle(corners(*work_, d), {own[0], own[2], own[1]}))
                    continue;
                if ((match[c] && match[c] != d) || (match[d] && match[d] != c)) {
                    const std::string message =
                        strformat("Error Bifurcating Cell %d Match %d\nand Cell %d Match %d", c,
                                  match[c], d, match[d]);
                    const triangle other = corners(*work_, d);
                    const int far = other[0] + other[1] + other[2] - q - r;
                    show_shell_nodes({own[k], q, r, far}, message, false, true);
                    parse_error_here(message);
                }
                match[c] = d;
                match[d] = c;
            }
        }
    }
    // Only once every cell has its partner: a cell with two is an error even on a lid.
    walls_face_to_face_.reset();
    for (int c = 1; c <= work_->cell_count(); ++c) {
        const int d = match[c];
        if (!d || !work_->cell_active(c) || !work_->cell_active(d)) continue;
        const int id = work_->CELLREG[c];
        if (!walls_face_to_face_ && id != work_->CELLREG[d] && !keeps_sides(id) &&
            !keeps_sides(work_->CELLREG[d]))
            walls_face_to_face_ = work_->vertex_mean(c);
        if (remove && id == first_surface_id_) {
            vaporize(c, d);
            ++removed;
            continue;
        }
        for (const int node : corners(*work_, c)) split[node] = 1;
    }
    // Where a region is pinched to a point in plan, its walls on either side of the pinch meet
    // along one vertical line: each edge on it holds four wall cells, and its nodes two fans.
    // Lids that touch the floor, and cells that merged nodes have collapsed, are the front's.
    const auto wall = [&](int cell) {
        const triangle nodes = corners(*work_, cell);
        const int id = work_->CELLREG[cell];
        return nodes[0] != nodes[1] && nodes[1] != nodes[2] && nodes[2] != nodes[0] &&
               !lower_ids_.contains(id) && !upper_ids_.contains(id);
    };
    for (int c = 1; c <= work_->cell_count(); ++c) {
        if (!work_->cell_active(c) || !wall(c)) continue;
        const triangle own = corners(*work_, c);
        for (int k = 0; k < 3; ++k) {
            const int q = own[k], r = own[(k + 1) % 3];
            if (split[q] && split[r]) continue;
            work_->common_cells(holding, q, r);
            if (std::ranges::count_if(holding, wall) > 2) split[q] = split[r] = 1;
        }
    }
    for (int v = 1; v <= split.size(); ++v) {
        if (!split[v]) continue;
        lvector fan, remaining;
        work_->get_nodecells(remaining, v);
        while (group_nodecells(fan, remaining, match, v) > 0) {
            const int clone = work_->new_node(work_->POS[v]);
            work_->set_node_kind(clone, work_->NODEKIND[v], work_->KINDEX[v]);
            parent_.grow_to(clone);
            parent_[clone] = parent_[v];
            for (const int cell : fan) {
                work_->find_renode(cell, v, clone);
                work_->delete_nodecell(v, cell);
                work_->new_nodecell(clone, cell);
            }
        }
    }
    // The target keeps its nodes, which later bricks may hold; only the working mesh closes up.
    if (removed > 0) {
        lvector node_map, cell_map;
        work_->cell_compress(cell_map);
        work_->node_compress(node_map, false);
        for (int old = 1; old <= node_map.size(); ++old)
            if (const int now = node_map[old]; now > 0) parent_[now] = parent_[old];
        parent_.resize(work_->node_count());
    }
    coremesh2::resolve_nabors2(*work_);
    for (int cell = 1; cell <= work_->cell_count(); ++cell) {
        if (!work_->cell_active(cell) ||
            (work_->NABOR(cell, 1) && work_->NABOR(cell, 2) && work_->NABOR(cell, 3)))
            continue;
        const char* title = "Incomplete Bounding Mesh";
        debug_print("Cell %d has a zero nabor!\n", cell);
        work_->print_cell1(debug_stream(), cell);
        work_->print(debug_stream(), title);
        show_shell_pause(work_->NODIX(cell, 1), title, true);
        exec_err(title);
    }
}

/// A wall inside the brick, loaded with both its sides, that runs between the same two edges as
/// another face of the brick, as where an outline cuts a lens off a region thinner than the cells:
/// where the wall's mesh crosses from one edge to the other in a single triangle, its two sides
/// and the other face's triangle lie on the same nodes, and what is left of the lens between the
/// two faces is too thin for cells. The wall goes whole, with the nodes that only it held, and the
/// other face bounds the brick there. Returns the number of triangles removed.
bool nodefront3::keeps_sides(int id) const {
    if (id == first_surface_id_ || id == last_surface_id_) return true;
    if (!domain_ || id > domain_->facelist.size()) return false;
    const facerec& face = domain_->facelist[id];
    return face.kind == face_kind::surface || face.jump;
}

int nodefront3::drop_walls_on_walls() {
    // Lids stay, and so does a wall that carries a jump, whose two sides must stay apart.
    const auto kept = [&](int id) { return keeps_sides(id); };
    lvector walls, holding;
    for (int c = 1; c <= work_->cell_count(); ++c) {
        const int id = work_->CELLREG[c];
        if (!work_->cell_active(c) || walls.contains(id) || kept(id)) continue;
        const triangle own = corners(*work_, c);
        const triangle reversed{own[0], own[2], own[1]};
        bool back = false, other = false;
        work_->common_cells(holding, own[1], own[2]);
        for (const int d : holding) {
            const triangle nodes = corners(*work_, d);
            if (d == c || !(numbering::same_cycle(nodes, own) ||
                            numbering::same_cycle(nodes, reversed)))
                continue;
            if (work_->CELLREG[d] != id)
                other = true;
            else if (numbering::same_cycle(nodes, reversed))
                back = true;
        }
        if (back && other) walls.push(id);
    }
    int removed = 0;
    for (int c = 1; c <= work_->cell_count() && !walls.empty(); ++c) {
        if (!work_->cell_active(c) || !walls.contains(work_->CELLREG[c])) continue;
        const triangle nodes = corners(*work_, c);
        for (const int node : nodes) work_->delete_nodecell(node, c);
        work_->delete_cell(c);
        for (const int node : nodes)
            if (work_->nodecells[node].empty()) work_->delete_node(node);
        ++removed;
    }
    return removed;
}

/// Takes from `remaining` the cells of `v` that turn about it with the first of them, in order,
/// into `fan`. Returns the number of cells left, or 0 when the fan breaks off.
int nodefront3::group_nodecells(lvector& fan, lvector& remaining, const lvector& match, int v) {
    fan.clear();
    if (remaining.empty()) return 0;
    int s = remaining[1], first = 0;
    for (;;) {
        fan.push(s);
        remaining.remove(s);
        const int j = work_->find_node(s, v);
        const int u1 = work_->NODIX(s, j % 3 + 1), u2 = work_->NODIX(s, (j + 1) % 3 + 1);
        if (!first) first = u1;
        if (u2 == first) return remaining.size();
        int next = 0;
        double least = 0;
        for (const int cell : remaining) {
            if (cell == match[s] || !work_->find_side2(cell, v, u2)) continue;
            const double turn =
                planed::angle(cell_normal(s), cell_normal(cell), work_->POS[u2] - work_->POS[v]);
            if (!next || turn < least) std::tie(next, least) = std::pair{cell, turn};
        }
        if (!next) {
            debug_print("NO MATCHING CELL FOR NODE %d!\n", v);
            debug_print("Assume hanging edge and don't clone node!\n");
            return 0;
        }
        s = next;
    }
}

/// Removes a coincident pair. Its target nodes stay: other bricks may hold them, and the mesh
/// drops the orphans at the end.
void nodefront3::vaporize(int c, int d) { remove_pair(c, d); }

point3 nodefront3::cell_normal(int cell) const {
    const triangle nodes = corners(*work_, cell);
    return planed::params(work_->POS[nodes[0]], work_->POS[nodes[1]], work_->POS[nodes[2]]).N;
}

/// The shell holds the front on the target nodes, each a single node however many sheets meet
/// there.
void nodefront3::load_shell() {
    shell_.clear();
    for (int cell = 1; cell <= work_->cell_count(); ++cell)
        if (work_->cell_active(cell)) {
            const triangle nodes = corners(*work_, cell);
            shell_.add_face({parent_[nodes[0]], parent_[nodes[1]], parent_[nodes[2]]},
                            work_->CELLREG[cell]);
        }
    shell_.refresh();
    loaded_ = true;
}

/// A new working mesh for the shell, with one working node for each fan of triangles around a
/// target node.
void nodefront3::unload_shell() {
    work_ = std::make_unique<compmesh>(&run_, basis_id::tri3, false, false);
    work_->domain = domain_;
    work_->coord_dimension = 3;
    parent_.resize(0);
    direction_.resize(0);
    target_point_.resize(0);
    solid_angle_.resize(0);
    step_.resize(0);
    pending_key_.resize(0);
    ring_.resize(0);
    box_at_.resize(0);
    filed_as_.resize(0);
    reach_cells_.clear();
    edge_reach_.resize(0);
    ring_longest_.resize(0);
    ring_measured_.clear();
    nodes_moved();
    pending_.resize(0);
    patches_.resize(0);
    taco_angle_.resize(0);
    taco_open_.resize(0);
    open_tacos_.clear();
    advances_.clear();
    reported_links_.clear();

    vector1<std::array<int, 3>> corner_nodes(shell_.size());
    for (int f = 1; f <= shell_.size(); ++f)
        for (int k = 0; k < 3 && shell_[f].live; ++k) {
            if (corner_nodes[f][k]) continue;
            const int target = shell_[f].nodes[k];
            const int node = work_->new_node(target_.POS[target]);
            work_->set_node_kind(node, target_.NODEKIND[target], target_.KINDEX[target]);
            parent_.grow_to(node);
            parent_[node] = target;
            shell_.fan(f, target, fan_);
            for (const int g : fan_) corner_nodes[g][shell_[g].corner_of(target)] = node;
            corner_nodes[f][k] = node;
        }
    for (int f = 1; f <= shell_.size(); ++f)
        if (shell_[f].live) {
            const auto [a, b, c] = corner_nodes[f];
            work_->new_cell({a, b, c}, shell_[f].id);
        }
    coremesh2::resolve_nabors2(*work_);
    loaded_ = false;
    node_resize();
    cell_resize();
    build_front_boxes();
}
