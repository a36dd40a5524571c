#include "mesh/generate/cleanup3.h"

#include <algorithm>
#include <numeric>
#include <tuple>
#include <utility>

#include "baselib/runtime/debug.h"
#include "baselib/runtime/errors.h"
#include "baselib/runtime/timeutil.h"
#include "baselib/runtime/trace.h"
#include "domain/kits/cutpolygon.h"
#include "domain/kits/lines.h"
#include "graphics/dialog.h"
#include "mesh/core/compmesh.h"
#include "mesh/core/coremesh3.h"
#include "mesh/generate/boundary_faces.h"
#include "mesh/generate/relaxer.h"
#include "mesh/refine/corerefine.h"
#include "solve/debug_levels.h"

namespace compmesh3 {
namespace {

constexpr int pump_interval = 4096;
/// The leg scan reads the cells of the nodes in turn, which lie scattered over a large mesh: it
/// fetches the cell list of the node this many places on, and the cells of the node half as far.
constexpr int cells_ahead = 4;
/// A reconnection makes no cell below this share of the regular one.
constexpr double least_volume_share = 0.2;
// The gap between opposite edges, in shortest edges, below which a cell is flat, and below which
// the two edges may be collapsed onto one node.
constexpr double flat_gap = 0.4, collapsing_gap = 0.05;
/// A flat cell's edge may be reconnected with diagonals up to this many cell sizes.
constexpr double flat_cell_factor = 2;
/// Far more than the rounding of a root-mean-square length of a few chords.
constexpr double rounding_margin = 1e-12;
/// What remains of an edge's length in the choice of the next edge to reconnect, once it is tried.
constexpr double remembered_share = 0.01;

std::uint64_t edge_key(int a, int b) {
    return static_cast<std::uint64_t>(std::min(a, b)) << 32 | static_cast<unsigned>(std::max(a, b));
}

/// The nodes around the edge of a closed ring of cells, in the order of the cells, into `nodes`.
void node_ring(const compmesh& mesh, const corerefine3::edge_ring& ring, lvector& nodes) {
    nodes.clear();
    for (int i = 1; i <= ring.cells.size(); ++i) {
        const int before = ring.cells[i > 1 ? i - 1 : ring.cells.size()];
        for (const int node : mesh.NODIX.row(ring.cells[i]).first(4))
            if (node != ring.a && node != ring.b && mesh.find_node(before, node)) nodes.push(node);
        if (nodes.size() != i) exec_err(i <= 2 ? "Can't Orient Node Ring!" : "Broken Node Ring!");
    }
}

/// The sum of the signed volumes (ring node, next ring node, a, b), which is positive when the ring
/// runs anticlockwise seen from b. The volume of one cell would do in a sound ring, but an
/// inverted cell, which is what a repair may be after, has the other sign.
double ring_volume(const compmesh& mesh, const lvector& nodes, int a, int b) {
    double sum = 0;
    for (int i = 1; i <= nodes.size(); ++i)
        sum += coremesh3::tet4_vol_nodes(mesh, nodes[i], nodes[i % nodes.size() + 1], a, b);
    return sum;
}

/// Whether one of the cells would have two faces that the table gives one id: where the boundary
/// folds sharply, a ring round an edge on it can be cut so that a cell takes two of its triangles,
/// and a face of the domain would then be twice on that cell.
bool takes_two_faces_of_one(const lmatrix& ids, const std::vector<std::array<int, 4>>& cells) {
    return std::ranges::any_of(cells, [&](const std::array<int, 4>& nodes) {
        std::array<int, 4> found{};
        for (int face = 1; face <= 4; ++face) {
            const position_list& corners = numbering::tet_face(face);
            const std::array<int, 3> vertices{nodes[corners[1] - 1], nodes[corners[2] - 1],
                                              nodes[corners[3] - 1]};
            for (int row = 1; row <= ids.rows(); ++row)
                if (numbering::same_cycle(vertices, {ids(row, 1), ids(row, 2), ids(row, 3)}))
                    found[face - 1] = ids(row, 4);
        }
        return std::ranges::any_of(
            found, [&](int id) { return id != 0 && std::ranges::count(found, id) > 1; });
    });
}

}  // namespace

double cell_volume(const compmesh& mesh, int cell) {
    const auto nodes = mesh.NODIX.row(cell);
    return coremesh3::tet4_vol_nodes(mesh, nodes[0], nodes[1], nodes[2], nodes[3]);
}

double smallest_volume(const compmesh& mesh, int node) {
    double least = no_distance;
    for (const int cell : mesh.nodecells[node]) least = std::min(least, cell_volume(mesh, cell));
    return least;
}

void do_relax3(compmesh& mesh, double tolerance, int method, int region) {
    if (method == 3) relaxer::relax3(mesh, tolerance, region);
}

void leg_memory::changed(int node) {
    if (node >= static_cast<int>(changed_at_.size())) changed_at_.resize(2 * std::size_t(node));
    changed_at_[node] = ++clock_;
}

void leg_memory::note_moves(const compmesh& mesh) {
    for (int node = 1; node <= mesh.node_count(); ++node)
        if (node > places_.size() || mesh.POS[node] != places_[node] ||
            mesh.SCALE[node] != sizes_[node])
            changed(node);
}

void leg_memory::remember_places(const compmesh& mesh) {
    places_ = mesh.POS;
    sizes_ = mesh.SCALE;
}

bool leg_memory::settled(const compmesh& mesh, int node, double factor) const {
    if (node >= static_cast<int>(judged_at_.size()) || judged_at_[node] == 0) return false;
    const std::int64_t judged = judged_at_[node];
    const auto since = [&](int n) {
        return n < static_cast<int>(changed_at_.size()) && changed_at_[n] > judged;
    };
    if (since(node)) return false;
    for (const int cell : mesh.nodecells[node])
        for (const int other : mesh.NODIX.row(cell).first(4))
            if (since(other)) return false;
    return longest_[node] <= factor * factor || (hopeless_[node] && factor <= factor_[node]);
}

void leg_memory::judge(int node, double longest, double factor, bool hopeless) {
    if (node >= static_cast<int>(judged_at_.size())) {
        const std::size_t size = 2 * std::size_t(node);
        judged_at_.resize(size);
        longest_.resize(size);
        factor_.resize(size);
        hopeless_.resize(size);
    }
    judged_at_[node] = ++clock_;
    longest_[node] = longest;
    factor_[node] = factor;
    hopeless_[node] = hopeless;
}

bool leg_memory::sound(const compmesh& mesh, int cell) const {
    if (cell >= static_cast<int>(sound_at_.size()) || sound_at_[cell] == 0) return false;
    return std::ranges::none_of(mesh.NODIX.row(cell).first(4), [&](int node) {
        return node < static_cast<int>(changed_at_.size()) && changed_at_[node] > sound_at_[cell];
    });
}

void leg_memory::judge_sound(int cell) {
    if (cell >= static_cast<int>(sound_at_.size())) sound_at_.resize(2 * std::size_t(cell));
    sound_at_[cell] = ++clock_;
}

int cleaner::scan_legs3(double factor) {
    const trace_scope trace{"compmesh3::scan_legs3"};
    const auto start = timeutil::cpu_msec();
    if (memory_) memory_->note_moves(mesh_);
    int repairs = 0;
    for (int node = 1; node <= mesh_.node_count(); ++node) {
        if (node % pump_interval == 0) dialog::pump_events();
        if (node + cells_ahead <= mesh_.node_count())
            __builtin_prefetch(mesh_.nodecells[node + cells_ahead].begin());
        if (node + cells_ahead / 2 <= mesh_.node_count())
            for (const int cell : mesh_.nodecells[node + cells_ahead / 2])
                __builtin_prefetch(&mesh_.NODIX(cell, 1));
        if (!mesh_.node_active(node) || !mesh_.node_interior(node) ||
            !in_region(mesh_.KINDEX[node]))
            continue;
        if (memory_ && memory_->settled(mesh_, node, factor)) continue;
        // An inner node shares no domain face with any node, so every leg is a candidate. The
        // first of the longest, which is the one to repair when it exceeds the factor.
        double longest = 0;
        int far_end = 0;
        // Each neighbour once: a repeat has the same ratio, which replaces nothing.
        seen_.grow_to(mesh_.node_count());
        seen_[node] = node;
        for (const int cell : mesh_.nodecells[node])
            for (const int other : mesh_.NODIX.row(cell).first(4)) {
                if (std::exchange(seen_[other], node) == node) continue;
                const double ratio = norm2(mesh_.POS[other] - mesh_.POS[node]) /
                                     (mesh_.SCALE[node] * mesh_.SCALE[other]);
                if (ratio > longest) std::tie(longest, far_end) = std::pair{ratio, other};
            }
        const attempt outcome =
            longest > factor * factor ? reconnect_leg(node, far_end, factor) : attempt::refused;
        repairs += outcome == attempt::made;
        if (memory_ && outcome != attempt::made)
            memory_->judge(node, longest, factor, outcome == attempt::hopeless);
    }
    if (memory_) memory_->remember_places(mesh_);
    if (active_debug.grid) debug_print("SCAN_LEGS3 TIME = %d MS\n", timeutil::cpu_msec(start));
    return repairs;
}

/// The pairs of ring positions that a diagonal must not join, since it would lie along the
/// boundary.
lvector cleaner::block_blinks(const lvector& ring) const {
    lvector blocked;
    for (int i = 1; i <= ring.size(); ++i)
        for (int j = i + 2; j <= ring.size() - (i == 1); ++j)
            if (common_face(mesh_, ring[i], ring[j])) blocked.push(cutpolygon::pack(i, j));
    return blocked;
}

bool cleaner::reconnect(int a, int b, double factor) {
    return reconnect_leg(a, b, factor) == attempt::made;
}

cleaner::attempt cleaner::reconnect_leg(int a, int b, double factor) {
    // Up to the test of the chords, what is read lies in the cells around the leg.
    const corerefine3::edge_ring ring = corerefine3::order_cells(mesh_, a, b);
    if (ring.closure != 1 || ring.cells.size() > cutpolygon::largest_ring) return attempt::hopeless;
    const int region = mesh_.CELLREG[ring.cells[1]];
    if (!in_region(region) ||
        std::ranges::any_of(ring.cells, [&](int cell) { return mesh_.CELLREG[cell] != region; }))
        return attempt::hopeless;
    // Most legs are refused by their ring alone: its list is kept from call to call.
    lvector& nodes = ring_nodes_;
    node_ring(mesh_, ring, nodes);
    if (ring_volume(mesh_, nodes, a, b) <= 0) std::swap(a, b);

    const double size = (mesh_.SCALE[a] + mesh_.SCALE[b]) / 2;
    // Most rings have no cut short enough, which is cheaper to see from their chords.
    if (cutpolygon::least_rms(mesh_, nodes) >= size * factor * (1 + rounding_margin))
        return attempt::hopeless;
    lvector blocked = block_blinks(nodes);
    cutpolygon cut;
    if (cut.cutup(mesh_, a, nodes, blocked) == 0 || !(cut.rms < size * factor))
        return attempt::refused;
    std::vector<tetrahedron> cells;
    for (const auto [t1, t2, t3] : cut.tris) {
        // An edge or a face that is in the mesh already must not be made a second time.
        const bool diagonal = cells.size() / 2 + 1 < cut.tris.size();
        if (removed_edges_.contains(edge_key(t1, t3)) ||
            (diagonal && mesh_.common_cell_sifted(t1, t3)) || mesh_.common_cell3_sifted(t1, t2, t3))
            return attempt::refused;
        cells.insert(cells.end(), {{t2, t1, t3, a}, {t2, t3, t1, b}});
    }
    for (const auto [p, q, r, s] : cells)
        if (coremesh3::tet4_vol_nodes(mesh_, p, q, r, s) <
            least_volume_share * regular_volume(size))
            return attempt::refused;
    lmatrix ids;
    coremesh3::save_bdid3(mesh_, ids, ring.cells);
    if (takes_two_faces_of_one(ids, cells)) return attempt::refused;
    replace_cells(ring.cells, cells, region);
    removed_edges_.insert(edge_key(a, b));
    return attempt::made;
}

void cleaner::replace_cells(const lvector& old_cells, const std::vector<tetrahedron>& new_cells,
                            int region) {
    lmatrix ids;
    coremesh3::save_bdid3(mesh_, ids, old_cells);
    for (const int cell : old_cells)
        for (const int node : mesh_.NODIX.row(cell).first(4)) {
            mesh_.delete_nodecell(node, cell);
            if (memory_) memory_->changed(node);
        }
    // The first new cells take the numbers of the old ones; the rest are appended, or the old
    // cells left over are dropped.
    lvector made = old_cells;
    while (made.size() > static_cast<int>(new_cells.size())) mesh_.delete_cell(made.pop());
    for (int k = 1; k <= static_cast<int>(new_cells.size()); ++k) {
        const auto [a, b, c, d] = new_cells[k - 1];
        if (k > made.size()) {
            made.push(mesh_.new_cell3(a, b, c, d, region));
            continue;
        }
        const int cell = made[k];
        std::ranges::fill(mesh_.NODIX.row(cell), 0);
        std::ranges::fill(mesh_.NABOR.row(cell), 0);
        mesh_.CELLFLAGS[cell] = 0;
        mesh_.mark_cell(cell, cell_flag::active);
        mesh_.CELLREG[cell] = static_cast<std::uint16_t>(region);
        mesh_.XBASIS[cell] = mesh_.linear_basis;
        mesh_.renode4(cell, a, b, c, d);
        for (const int node : {a, b, c, d}) mesh_.new_nodecell(node, cell);
    }
    for (const tetrahedron& cell : new_cells)
        for (const int node : cell) {
            repaired_.push(node);
            if (memory_) memory_->changed(node);
        }
    lvector scratch;
    for (const int cell : made) coremesh3::naborize_cell3(mesh_, cell, scratch);
    coremesh3::restore_bdid3(mesh_, ids, made);
}

lvector cleaner::remade_inner_nodes() const {
    std::vector<bool> listed(mesh_.node_count() + 1);
    lvector nodes;
    for (const int node : repaired_)
        if (!listed[node] && mesh_.node_active(node) && mesh_.node_interior(node) &&
            in_region(mesh_.KINDEX[node]) && !mesh_.nodecells[node].empty()) {
            listed[node] = true;
            nodes.push(node);
        }
    // In node order, as a sweep of the whole region takes them.
    std::ranges::sort(nodes);
    return nodes;
}

int cleaner::scan_flat_cells() {
    const trace_scope trace{"compmesh3::scan_flat_cells"};
    const auto start = timeutil::cpu_msec();
    if (memory_) memory_->note_moves(mesh_);
    int repairs = 0;
    for (int cell = 1, cells = mesh_.cell_count(); cell <= cells; ++cell) {
        if (cell % pump_interval == 0) dialog::pump_events();
        if (!mesh_.cell_active(cell) || !in_region(mesh_.CELLREG[cell]) ||
            (memory_ && memory_->sound(mesh_, cell)))
            continue;
        sound_ = false;
        repairs += repair_flat_cell(cell);
        if (memory_ && sound_) memory_->judge_sound(cell);
    }
    if (memory_) memory_->remember_places(mesh_);
    if (active_debug.grid) debug_print("SCAN_FLAT_CELLS TIME = %d MS\n", timeutil::cpu_msec(start));
    return repairs;
}

/// Whether a flat cell closed between two walls that lie in the same place, with crossed
/// diagonals, may give up the edge: the diagonal of a wall with the cell's own region on both
/// sides. A reconnection around it keeps the other wall's faces, which are where both walls are.
bool cleaner::gives_up_wall(int cell, std::array<int, 2> edge) const {
    const int region = mesh_.CELLREG[cell];
    for (int side = 1; side <= 4; ++side) {
        const int across = mesh_.NABOR(cell, side);
        if (!mesh_.BDID(cell, side) || across <= 0) return false;
        const auto face = mesh_.face_vertices(cell, side);
        const bool on_edge =
            std::ranges::count(face, edge[0]) + std::ranges::count(face, edge[1]) == 2;
        if (on_edge && mesh_.CELLREG[across] != region) return false;
    }
    return true;
}

bool cleaner::repair_flat_cell(int cell) {
    std::array<std::array<int, 2>, 6> edges;
    std::array<double, 6> lengths;
    for (int k = 0; k < 6; ++k) {
        edges[k] = {mesh_.NODIX(cell, numbering::tet_edges[k][1]),
                    mesh_.NODIX(cell, numbering::tet_edges[k][2])};
        lengths[k] = distance(mesh_.POS[edges[k][0]], mesh_.POS[edges[k][1]]);
    }
    const double shortest = std::ranges::min(lengths), volume = cell_volume(mesh_, cell);
    // Opposite edges are at least as far apart as their lines, which settles most cells.
    const auto along = [&](int k) { return mesh_.POS[edges[k][1]] - mesh_.POS[edges[k][0]]; };
    const auto lines_are_apart = [&](int k) {
        return 6 * volume > flat_gap * shortest * norm(cross(along(k), along(k + 3)));
    };
    sound_ = lines_are_apart(0) && lines_are_apart(1) && lines_are_apart(2);
    if (sound_) return false;

    std::array<double, 3> gaps;  // between edge k and the opposite edge k + 3
    for (int k = 0; k < 3; ++k)
        gaps[k] = line_distance_segs(mesh_.POS[edges[k][0]], mesh_.POS[edges[k][1]],
                                     mesh_.POS[edges[k + 3][0]], mesh_.POS[edges[k + 3][1]]);
    sound_ = volume >= 0 && std::ranges::min(gaps) >= flat_gap * shortest;
    if (sound_) return false;

    // Up to six times the longest edge off the boundary (or on a wall that it may give up), whose
    // remembered length then shrinks a hundredfold, so that the same edge may come again; it would
    // fail again. Only edges off the boundary may be collapsed.
    std::array<bool, 6> free, reconnectable, failed{};
    for (int k = 0; k < 6; ++k) {
        free[k] = !common_face(mesh_, edges[k][0], edges[k][1]);
        reconnectable[k] = free[k] || gives_up_wall(cell, edges[k]);
    }
    std::array<double, 6> remembered = lengths;
    for (int attempt = 0; attempt < 6; ++attempt) {
        int k = -1;
        for (int e = 0; e < 6; ++e)
            if (reconnectable[e] && remembered[e] > 0 && (k < 0 || remembered[e] > remembered[k]))
                k = e;
        if (k < 0) break;
        remembered[k] *= remembered_share;
        if (!failed[k] && reconnect(edges[k][0], edges[k][1], flat_cell_factor)) return true;
        failed[k] = true;
    }

    int pair = -1;
    for (int k = 0; k < 3; ++k)
        if (free[k] && free[k + 3] && (pair < 0 || gaps[k] < gaps[pair])) pair = k;
    return pair >= 0 && (volume < 0 || gaps[pair] < collapsing_gap * shortest) &&
           collapse(edges[pair], edges[pair + 3], mesh_.CELLREG[cell]);
}

/// Splits two edges that all but cross at one common new node, unless that makes the worst of their
/// cells worse. Splitting each edge at a node of its own and merging the two nodes gives the same
/// cells, those of a star from the new node over the faces of the cells around either edge (the
/// cells around both vanish); the star makes them at once, from the middle of the two edges' middles
/// rather than from one of them, so that neither edge is favoured, and can be refused before anything
/// has changed.
bool cleaner::collapse(std::array<int, 2> first, std::array<int, 2> second, int region) {
    lvector cells, more;
    mesh_.common_cells(cells, first[0], first[1]);
    mesh_.common_cells(more, second[0], second[1]);
    cells.merge_unique(more);
    const point3 centre = midpoint(midpoint(mesh_.POS[first[0]], mesh_.POS[first[1]]),
                                   midpoint(mesh_.POS[second[0]], mesh_.POS[second[1]]));
    double worst = no_distance;
    for (const int cell : cells) worst = std::min(worst, cell_volume(mesh_, cell));

    const int node = mesh_.node_count() + 1;
    std::vector<tetrahedron> star;
    for (const int cell : cells)
        for (int side = 1; side <= 4; ++side) {
            if (cells.contains(mesh_.NABOR(cell, side)) && !mesh_.BDID(cell, side)) continue;
            const auto [a, b, c] = mesh_.face_vertices(cell, side);
            if (coremesh3::tet4_vol(mesh_.POS[a], mesh_.POS[b], mesh_.POS[c], centre) <=
                std::max(worst, 0.0))
                return false;
            star.push_back({a, b, c, node});
        }
    mesh_.new_node(centre, region);
    mesh_.SCALE[node] = (mesh_.SCALE[first[0]] + mesh_.SCALE[first[1]]) / 2;
    replace_cells(cells, star, region);
    return true;
}

}  // namespace compmesh3
