// Rebuilding neighbour links, ordering node rings, and the local edits of triangle meshes.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "baselib/runtime/debug.h"
#include "baselib/runtime/errors.h"
#include "baselib/runtime/trace.h"
#include "baselib/text/bstring.h"
#include "graphics/dialog.h"
#include "mesh/core/coremesh1.h"
#include "mesh/core/coremesh2.h"
#include "mesh/core/coremesh3.h"

using numbering::triangle_rotation;

// Rebuilds the links from the node lists: the cell whose second node is here comes before the one
// whose first node is here. A node with fewer than two cells is an end of a line, and the side
// there keeps the 0 of the fill.
void coremesh1::resolve_nabors1(coremesh& mesh) {
    const trace_scope trace{"coremesh1::resolve_nabors1"};
    mesh.NABOR.fill(0);
    for (int node = 1; node <= mesh.node_count(); ++node) {
        const auto cells = mesh.nodecells[node];
        if (!mesh.node_active(node) || cells.size() < 2) continue;
        const auto link = [&](int before, int after) {
            if (mesh.NODIX(before, 2) != node || mesh.NODIX(after, 1) != node) return false;
            mesh.NABOR(before, 2) = after;
            mesh.NABOR(after, 1) = before;
            return true;
        };
        // The list order says nothing about direction, so both orders are tried. If both cells
        // start at the node, or both end there, neither fits and the run stops with a report.
        if (link(cells[2], cells[1]) || link(cells[1], cells[2])) continue;
        debug_print("Bad 1D Nabors (%d,%d)\n", cells[1], cells[2]);
        mesh.print(debug_stream(), "BAD 1D NABORS");
        exec_err("Bad 1D Nabors");
    }
}

// Puts `new_cell` into the chain on side 2 of `cell`. The nodes and region of both cells are the
// caller's business; the links, the id of side 2 and the material are set here.
void coremesh1::link_after(coremesh& mesh, int cell, int new_cell) {
    const int beyond = std::exchange(mesh.NABOR(cell, 2), new_cell);
    mesh.NABOR(new_cell, 1) = cell;
    mesh.NABOR(new_cell, 2) = beyond;
    // A negative link keeps its sign in both directions: with `beyond` = -7, the new cell stores
    // -7 on side 2 and cell 7 stores -new_cell on side 1.
    if (beyond != 0) mesh.NABOR(std::abs(beyond), 1) = beyond > 0 ? new_cell : -new_cell;
    // The side between the two cells is now an inner one, so the id moves to the new outer side
    // and 0 stays behind.
    mesh.BDID(new_cell, 2) = std::exchange(mesh.BDID(cell, 2), 0);
    mesh.CELLMAT[new_cell] = mesh.CELLMAT[cell];
}

namespace coremesh2 {

namespace {

/// The next cell counter-clockwise around a node, or the link that ends the fan.
int next_around(const coremesh& mesh, int cell, int node) {
    // Indexed by the node's position in the cell. A node at corner 1 is left through side 2, which
    // joins corners 3 and 1; positions 4 to 6 and 7 to 9 both map to sides 1 to 3.
    constexpr position_list exit_side{2, 3, 1, 1, 2, 3, 1, 2, 3};
    const int position = mesh.find_node(cell, node);
    return position >= 1 && position <= exit_side.size() ? mesh.NABOR(cell, exit_side[position])
                                                         : 0;
}

/// Where to go on when the cells around a node form several closed rings.
template <class Cells>
int start_of_next_ring(const Cells& cells, const lvector& visited) {
    // The entry that already stands where the next cell will go is preferred, so rings that are in
    // order keep their place in the list.
    const int in_place = cells[visited.size() + 1];
    if (!visited.contains(in_place)) return in_place;
    const int* unvisited =
        std::ranges::find_if(cells, [&](int cell) { return !visited.contains(cell); });
    return unvisited != cells.end() ? *unvisited : in_place;
}

/// Makes the two other neighbours of a collapsing cell neighbours of each other.
void bridge_over(coremesh& mesh, int cell, int collapsed_side) {
    if (collapsed_side == 0) return;
    const rotation_row& row = triangle_rotation(collapsed_side);
    // The rotation starts at the collapsed side, so its entries 2 and 3 are the two sides that
    // fall together when that side shrinks to a point.
    const int x = mesh.NABOR(cell, row[2]), y = mesh.NABOR(cell, row[3]);
    mesh.find_renabor(x, cell, y);
    mesh.find_renabor(y, cell, x);
    mesh.unmark_cell(cell, cell_flag::active);
}

/// The side of `cell` that joins two nodes.
int side_between(const coremesh& mesh, int cell, int other, int a, int b) {
    const int side = mesh.find_side2_either(cell, a, b);
    return side != 0 ? side : mesh.find_side(cell, other);
}

}  // namespace

// Links the node's cells among themselves, in both directions. Links that find no match are left
// as they were, so a caller who wants stale ones gone must zero them first.
void naborize2(coremesh& mesh, int node) {
    if (!mesh.node_active(node)) return;
    const auto cells = mesh.nodecells[node];
    // Every pair of the node's cells is compared, so each cell's sides are read once, as keys of
    // their two ends beside each other; a cell number below 1 has no side that matches.
    const auto key = [](int from, int to) {
        // The casts to 32 bits keep a negative number from spreading its sign into the upper half.
        return std::uint64_t(std::uint32_t(from)) << 32 | std::uint32_t(to);
    };
    // All bits set is the key of the pair (-1,-1), which two positive node numbers cannot give.
    constexpr std::uint64_t no_side = ~std::uint64_t{0};
    struct sides {
        int cell;
        std::array<std::uint64_t, 3> runs;  ///< per side, from its entry 2 to its entry 3
    };
    thread_local std::vector<sides> fan;
    fan.clear();
    for (const int cell : cells) {
        sides& here = fan.emplace_back(sides{cell, {no_side, no_side, no_side}});
        if (cell <= 0) continue;
        const int n1 = mesh.NODIX(cell, 1), n2 = mesh.NODIX(cell, 2), n3 = mesh.NODIX(cell, 3);
        here.runs = {key(n2, n3), key(n3, n1), key(n1, n2)};
    }
    const std::size_t n = fan.size();
    for (std::size_t i = 0; i + 1 < n; ++i)
        for (int side = 1; side <= 3; ++side) {
            // The side of a later cell that runs the other way, as `coremesh::find_side2` finds it.
            const std::uint64_t run = fan[i].runs[side - 1];
            // Swaps the two halves: the key of 5 to 9 becomes that of 9 to 5, as the neighbour on
            // the other side of the edge runs it.
            const std::uint64_t back = run == no_side ? no_side : run << 32 | run >> 32;
            for (std::size_t j = i + 1; j < n; ++j) {
                const auto& other = fan[j].runs;
                const int facing = other[0] == back   ? 1
                                   : other[1] == back ? 2
                                   : other[2] == back ? 3
                                                      : 0;
                // Two entries with cell numbers below 1 do match each other through `no_side`;
                // this test keeps them from being used as rows of NABOR.
                if (facing == 0 || fan[j].cell <= 0) continue;
                mesh.NABOR(fan[i].cell, side) = fan[j].cell;
                mesh.NABOR(fan[j].cell, facing) = fan[i].cell;
            }
        }
}

void resolve_nabors2(coremesh& mesh) {
    const trace_scope trace{"coremesh2::resolve_nabors2"};
    bool any_degenerate = false;
    for (int cell = 1; cell <= mesh.cell_count(); ++cell) {
        const int a = mesh.NODIX(cell, 1), b = mesh.NODIX(cell, 2), c = mesh.NODIX(cell, 3);
        // A cell with nodes a, a, b has sides a-b and b-a, which would match the sides of real
        // neighbours, so such cells are removed before any link is made.
        if (a != b && b != c && c != a) continue;
        mesh.unmark_cell(cell, cell_flag::active);
        any_degenerate = true;
    }
    if (any_degenerate) mesh.compress_cells();
    mesh.NABOR.fill(0);
    for (int node = 1; node <= mesh.node_count(); ++node) {
        naborize2(mesh, node);
        dialog::pump_at(node);
    }
}

// Sorts a node's cells counter-clockwise and returns the link that follows the last one: the first
// cell of the closing ring for an interior node, the link ending the fan for others. When no order
// is found it returns -1 and leaves the list as it was.
int order_nodecells(coremesh& mesh, int node) {
    constexpr int no_ring = -1;
    const auto cells = mesh.nodecells[node];
    const bool interior = mesh.node_interior(node);
    // The fronts order a node's cells after every change around it: the ring keeps its storage.
    thread_local lvector ring;
    for (int start : cells) {
        ring.clear();
        ring.push(start);
        while (ring.size() < cells.size()) {
            int next = next_around(mesh, ring.back(), node);
            if (next < 1) break;
            // The walk closed before all cells were met, so it goes on in another ring, and
            // `start` moves along because the closing test below must compare with the ring walked
            // last.
            if (next == start) next = start = start_of_next_ring(cells, ring);
            ring.push(next);
        }
        if (ring.size() < cells.size()) {
            if (interior) return no_ring;
            // On a boundary only the first cell of the fan reaches all others. With cells {7, 3,
            // 9} and links 3 to 9 to 7 to 0, the walk from 7 stops at once and the one from 3
            // gives {3, 9, 7} and returns 0.
            continue;
        }
        const int beyond = next_around(mesh, ring.back(), node);
        if (interior && beyond != start) return no_ring;
        // The right length is not enough: the links may have led to a cell outside the list or to
        // the same cell twice.
        if (!std::ranges::is_permutation(ring, cells)) return no_ring;
        mesh.set_nodecells(node, ring);
        return beyond;
    }
    return no_ring;
}

void rotate_nodecells(coremesh& mesh, int node, const ivector& keys) {
    const auto cells = mesh.nodecells[node];
    // Keeps the cells of one key from being split between the end and the start of the list. Keys
    // A A B B A become B B A A A; lists whose ends already differ stay as they are.
    if (cells.size() < 2 || keys[cells.front()] != keys[cells.back()]) return;
    const auto other_key = [&, key = keys[cells.front()]](int cell) { return keys[cell] != key; };
    // If all keys are equal the search returns the end, and rotating there changes nothing.
    std::ranges::rotate(cells, std::ranges::find_if(cells, other_key));
}

// Swaps the shared edge of two triangles for the one that joins their apexes. With c1 = (A,B,C)
// and c2 = (D,C,B) sharing B-C, the result is (A,B,D) and (D,C,A). `s1` and `s2` must be the sides
// on which the two cells meet.
void rehook_tri3(coremesh& mesh, int c1, int s1, int c2, int s2) {
    struct half {
        int cell;
        const rotation_row& row;
        int apex, outer, outer_id;
    };
    const auto read = [&](int cell, int side) {
        const rotation_row& row = triangle_rotation(side);
        return half{cell, row, mesh.NODIX(cell, row[1]), mesh.NABOR(cell, row[2]),
                    mesh.BDID(cell, row[2])};
    };
    const auto turn = [&](const half& own, const half& other) {
        // The exchange returns the node that leaves the cell, whose list must lose it; the other
        // apex takes its place.
        mesh.delete_nodecell(std::exchange(mesh.NODIX(own.cell, own.row[3]), other.apex), own.cell);
        mesh.new_nodecell(other.apex, own.cell);
        // The side opposite the own apex now lies where the other cell's outer side was, so it
        // takes over that link and id.
        mesh.NABOR(own.cell, own.row[1]) = other.outer;
        mesh.BDID(own.cell, own.row[1]) = static_cast<std::uint16_t>(other.outer_id);
        mesh.NABOR(own.cell, own.row[2]) = other.cell;
        mesh.BDID(own.cell, own.row[2]) = 0;
    };
    // Both halves are read before either is turned, since `turn` overwrites the nodes, links and
    // ids that the other half needs.
    const half first = read(c1, s1), second = read(c2, s2);
    turn(first, second);
    turn(second, first);
    mesh.fix_nabor(first.outer, c1, c2);
    mesh.fix_nabor(second.outer, c2, c1);
}

// Collapses the edge from `keep` to `gone`, and with it the cells `c1` and `c2` on its two sides.
// An empty `list` is filled with the cells of both nodes; a filled one is taken as given. On
// return it holds the surviving cells, in the order stored for `keep`.
void merge_nodes(coremesh& mesh, int keep, int gone, int c1, int c2, lvector& list) {
    const int s1 = side_between(mesh, c1, c2, keep, gone);
    const int s2 = side_between(mesh, c2, c1, keep, gone);
    if (list.empty()) {
        for (const int node : {keep, gone})
            for (const int cell : mesh.nodecells[node]) list.push_unique(cell);
    }
    for (const int collapsed : {c1, c2}) {
        // A number below 1 stands for no cell on that side of the edge, and there is then nothing
        // to take out of the lists.
        if (collapsed <= 0) continue;
        list.remove(collapsed);
        for (int k = 1; k <= 3; ++k) mesh.delete_nodecell(mesh.NODIX(collapsed, k), collapsed);
    }
    for (const int cell : list) std::ranges::replace(mesh.NODIX.row(cell).first(3), gone, keep);
    mesh.set_nodecells(keep, list);
    bridge_over(mesh, c1, s1);
    bridge_over(mesh, c2, s2);
    mesh.unmark_node(gone, node_flag::active);
}

}  // namespace coremesh2

namespace coremesh3 {

namespace {

/// `common_cells3` for three vertices, looking first at the short node lists of the candidates.
int face_holders(const coremesh& mesh, lvector& holders, int a, int b, int c) {
    // The row test is cheap and rejects most candidates before the lists of `b` and `c` are
    // searched. A cell counts only if its row and all three node lists agree.
    holders.clear();
    // The cells lie scattered over a large mesh: their rows are asked for all at once.
    for (const int cell : mesh.nodecells[a]) __builtin_prefetch(&mesh.NODIX(cell, 1));
    for (const int cell : mesh.nodecells[a]) {
        int held = 0;
        for (const int vertex : mesh.NODIX.row(cell).first<4>())
            held += (vertex == b) + (vertex == c);
        if (held >= 2 && mesh.find_nodecell(b, cell) && mesh.find_nodecell(c, cell))
            holders.push_unique(cell);
    }
    return holders.size();
}

}  // namespace

namespace {

/// Links the faces of a cell to the cells across them, all but those whose bit 1 << face is set
/// in `skipped`; `linked_back(other, facing)` hears of each face of another cell linked back.
template <class LinkedBack>
void link_faces(coremesh& mesh, int cell, lvector& scratch, unsigned skipped,
                LinkedBack linked_back) {
    for (int face = 1; face <= 4; ++face) {
        // The mask is indexed by face number: face 3 is bit value 8, and bit 0 is not used.
        if (skipped & (1u << face)) continue;
        const auto [a, b, c] = mesh.face_vertices(cell, face);
        const int holders = face_holders(mesh, scratch, a, b, c);
        // After a yes the run goes on with the links of this face untouched, because there is no
        // telling which two cells belong together.
        if (holders > 2) {
            const std::string question =
                strformat("Too Many Neighbors for (%d,%d,%d)\n Continue?", a, b, c);
            mesh.print(debug_stream(), question);
            if (!dialog::ask_yes_no("Error", question)) trap_run();
        } else if (holders > 0 && !scratch.contains(cell)) {
            exec_err("Neighbor Failure");
        } else if (holders == 2) {
            const int other = scratch[1] == cell ? scratch[2] : scratch[1];
            // The neighbour sees the face from its other side, so its vertices are looked up in
            // reverse order. Not finding them that way round means the two cells do not fit
            // together, and the run stops.
            const int facing = mesh.find_side3(other, a, c, b);
            if (facing == 0) exec_err("Neighbor Failure");
            mesh.NABOR(cell, face) = other;
            mesh.NABOR(other, facing) = cell;
            linked_back(other, facing);
        } else if (holders == 1) {
            mesh.NABOR(cell, face) = 0;
        }
    }
}

}  // namespace

void naborize_cell3(coremesh& mesh, int cell, lvector& scratch) {
    link_faces(mesh, cell, scratch, 0, [](int, int) {});
}

void naborize3(coremesh& mesh, int node, lvector& scratch) {
    for (const int cell : mesh.nodecells[node]) naborize_cell3(mesh, cell, scratch);
}

void naborize_node3(coremesh& mesh, int node) {
    lvector scratch;
    naborize3(mesh, node, scratch);
}

// Region 0 takes all active cells. With a region given, only its cells are visited, but a link to
// a cell of another region is still written on both sides.
void resolve_nabors3(coremesh& mesh, int region) {
    const trace_scope trace{"coremesh3::resolve_nabors3"};
    lvector scratch;
    // A face that two cells share is linked from the first of them: the second would find the
    // same two holders and make the same two links.
    std::vector<std::uint8_t> linked(static_cast<std::size_t>(mesh.cell_count()) + 1);
    const auto linked_back = [&](int other, int facing) {
        if (other >= 1 && other <= mesh.cell_count()) linked[other] |= 1u << facing;
    };
    for (int cell = 1; cell <= mesh.cell_count(); ++cell)
        if (mesh.cell_active(cell) && (region == 0 || mesh.CELLREG[cell] == region))
            link_faces(mesh, cell, scratch, linked[cell], linked_back);
}

// Each row holds the three vertices of a face and its id, so the ids outlive a change of cell
// numbers or faces. Call it before the cells are altered and `restore_bdid3` afterwards.
void save_bdid3(const coremesh& mesh, lmatrix& table, const lvector& cells) {
    table.reset(0, 4);
    for (const int cell : cells)
        for (int face = 1; cell > 0 && face <= 4; ++face) {
            if (mesh.BDID(cell, face) == 0) continue;
            const int row = table.rows() + 1;
            table.resize(row, 4);
            std::ranges::copy(mesh.face_vertices(cell, face), table.row(row).begin());
            table(row, 4) = mesh.BDID(cell, face);
        }
}

void restore_bdid3(coremesh& mesh, const lmatrix& table, const lvector& cells) {
    for (const int cell : cells)
        for (int face = 1; cell > 0 && face <= 4; ++face) {
            const auto nodes = mesh.face_vertices(cell, face);
            // Ids of 0 are not stored in the table, so a face without a matching row ends up with
            // 0. If several rows match, the last one counts.
            mesh.BDID(cell, face) = 0;
            for (int row = 1; row <= table.rows(); ++row)
                if (numbering::same_cycle(nodes, {table(row, 1), table(row, 2), table(row, 3)}))
                    mesh.BDID(cell, face) = static_cast<std::uint16_t>(table(row, 4));
        }
}

}  // namespace coremesh3
