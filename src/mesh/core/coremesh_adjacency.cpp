// Queries of the cells around nodes and of the sides of cells; edits of neighbour links.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "baselib/runtime/debug.h"
#include "baselib/runtime/errors.h"
#include "baselib/runtime/trace.h"
#include "mesh/core/coremesh2.h"

namespace {

// Adjacency is answered from the nodes' cell lists, the cells' node lists and the neighbour links.
// A search by nodes gives 0 when nothing matches, and the side searches accept that 0 as a cell
// and answer 0 in turn, so the calls can be chained without tests between them. The link edits
// each write the row of one cell, so a caller has to patch both ends of a link. Filling a hole
// combines these steps: find the cells across the gap, test their sides, then link a new triangle
// in.
bool side_is_open(const coremesh& mesh, int cell, int side) {
    return side > 0 && mesh.NABOR(cell, side) == 0 && mesh.BDID(cell, side) == 0;
}

/// Fills the hole beyond an open side, if it is a triangle within one region.
void fill_hole(coremesh& mesh, int cell, int side) {
    const rotation_row& row = numbering::triangle_rotation(side);
    const int apex = mesh.NODIX(cell, row[1]);
    const int p = mesh.NODIX(cell, row[2]);
    const int q = mesh.NODIX(cell, row[3]);
    const int region = mesh.CELLREG[cell];
    lvector around_q;
    mesh.near_nodes(around_q, q);
    for (const int m : around_q) {
        // The apex has to be skipped: for a triangle with three open sides, the searches below
        // could find the triangle itself and fill its own outline from behind.
        if (m == apex || m == p) continue;
        const int c1 = mesh.common_cell(m, p);
        const int c2 = mesh.common_cell(m, q);
        const int s1 = mesh.find_side2(c1, m, p);
        const int s2 = mesh.find_side2(c2, q, m);
        // A missing cell gives side 0, which counts as not open, so `NABOR` is not read for it.
        if (!side_is_open(mesh, c1, s1) || !side_is_open(mesh, c2, s2)) continue;
        if (mesh.CELLREG[c1] != region || mesh.CELLREG[c2] != region) continue;
        // The cell runs its side from p to q, so the filler takes q before p to keep the same
        // orientation. Its sides 1, 2 and 3, opposite m, q and p, then face `cell`, `c1` and `c2`,
        // the order in which `renabor` gets them.
        const int filler = coremesh2::new_cell2(mesh, m, q, p, region);
        mesh.NABOR(cell, side) = mesh.NABOR(c1, s1) = mesh.NABOR(c2, s2) = filler;
        mesh.renabor(filler, cell, c1, c2);
        return;
    }
}

}  // namespace

int coremesh::common_cell(int a, int b) const {
    for (const int cell : nodecells[a])
        if (find_nodecell(b, cell)) return cell;
    return 0;
}

// Searches from the end of the list. Where a single cell holds both nodes, the answer equals that
// of `common_cell`, which is how a caller recognises a side without a second cell.
int coremesh::other_common_cell(int a, int b) const {
    const auto cells = nodecells[a];
    for (int i = cells.size(); i >= 1; --i)
        if (find_nodecell(b, cells[i])) return cells[i];
    return 0;
}

int coremesh::common_cell3(int a, int b, int c) const {
    for (const int cell : nodecells[a])
        if (find_nodecell(b, cell) && find_nodecell(c, cell)) return cell;
    return 0;
}

// A cell that b lists but whose node list lacks b is passed over here, while `common_cell` would
// return it; hence the condition on the lists.
int coremesh::common_cell_sifted(int a, int b) const {
    for (const int cell : nodecells[a])
        if (std::ranges::count(NODIX.row(cell), b) && find_nodecell(b, cell)) return cell;
    return 0;
}

int coremesh::common_cell3_sifted(int a, int b, int c) const {
    for (const int cell : nodecells[a]) {
        const auto nodes = NODIX.row(cell);
        if (std::ranges::count(nodes, b) && std::ranges::count(nodes, c) &&
            find_nodecell(b, cell) && find_nodecell(c, cell))
            return cell;
    }
    return 0;
}

int coremesh::common_cells(lvector& list, int a, int b) const {
    list.clear();
    const auto others = nodecells[b];
    // The cells of b are marked, and each of a's is then looked up once, in place of a search of
    // b's list for every one of them. A mark is cleared when its cell is taken, so a cell that a
    // lists twice is taken once. A list of b that holds something other than a cell number is
    // searched entry by entry.
    thread_local std::vector<std::uint32_t> marks;
    // Each call takes a new mark, so entries left by earlier calls are stale without being
    // cleared. 0 stands for unmarked; when the counter wraps to it, the table is wiped and
    // counting restarts at 1.
    thread_local std::uint32_t mark = 0;
    if (++mark == 0) {
        std::ranges::fill(marks, 0);
        mark = 1;
    }
    for (const int cell : others) {
        if (cell <= 0) {
            // Nothing has been pushed yet, so this search builds the whole answer; the marks
            // already set go stale with the next call.
            const int *begin = others.begin(), *end = others.end();
            for (const int own : nodecells[a])
                if (std::find(begin, end, own) != end) list.push_unique(own);
            return list.size();
        }
        // Doubling the cell number leaves room for its index: cell 5 and an empty table give 10
        // entries.
        if (static_cast<std::size_t>(cell) >= marks.size()) marks.resize(2 * std::size_t(cell), 0);
        marks[cell] = mark;
    }
    // With a listing 7, 3, 7 and b listing 3, 7, the result is 7, 3. A cell beyond the table
    // cannot be one of b's.
    for (const int cell : nodecells[a])
        if (cell > 0 && static_cast<std::size_t>(cell) < marks.size() && marks[cell] == mark) {
            list.push(cell);
            marks[cell] = 0;
        }
    return list.size();
}

int coremesh::common_cells3(lvector& list, int a, int b, int c) const {
    list.clear();
    for (const int cell : nodecells[a])
        if (find_nodecell(b, cell) && find_nodecell(c, cell)) list.push_unique(cell);
    return list.size();
}

void coremesh::near_nodes(lvector& list, int node) const {
    list.clear();
    for (const int cell : nodecells[node])
        for (const int other : NODIX.row(cell))
            if (other != node) list.push_unique(other);
}

// Only the three corners are read, so nodes along the sides are neither matched nor returned. For
// corners (4, 9, 6) and node 9 the list receives 6, then 4.
void coremesh::near_nodes2(lvector& list, int node) const {
    list.clear();
    // The corners that follow the node in each rotation of the cell's corners, as the rotations
    // run: (1, 2, 3), (2, 3, 1), (3, 1, 2).
    for (const int cell : nodecells[node]) {
        const int n1 = NODIX(cell, 1), n2 = NODIX(cell, 2), n3 = NODIX(cell, 3);
        if (n1 == node) {
            list.push_unique(n2);
            list.push_unique(n3);
        }
        if (n2 == node) {
            list.push_unique(n3);
            list.push_unique(n1);
        }
        if (n3 == node) {
            list.push_unique(n1);
            list.push_unique(n2);
        }
    }
}

// The direction counts: in a triangle (4, 9, 6), 9 to 6 is side 1, but 6 to 9 gives 0. A neighbour
// of the same orientation runs the shared side the other way.
int coremesh::find_side2(int cell, int a, int b) const {
    if (cell <= 0) return 0;
    for (const rotation_row& row : numbering::triangle_rotations)
        if (NODIX(cell, row[2]) == a && NODIX(cell, row[3]) == b) return row[1];
    return 0;
}

int coremesh::find_side2_either(int cell, int a, int b) const {
    const int side = find_side2(cell, a, b);
    return side != 0 ? side : find_side2(cell, b, a);
}

std::array<int, 3> coremesh::face_vertices(int cell, int face) const {
    const position_list& at = numbering::tet_face(face);
    return {NODIX(cell, at[1]), NODIX(cell, at[2]), NODIX(cell, at[3])};
}

int coremesh::find_side3(int cell, int a, int b, int c) const {
    if (cell <= 0) return 0;
    for (int face = 1; face <= 4; ++face)
        if (numbering::same_cycle(face_vertices(cell, face), {a, b, c})) return face;
    return 0;
}

// Swapping b and c reverses the cycle, so the two searches together cover all six orders of the
// nodes.
int coremesh::find_side3_either(int cell, int a, int b, int c) const {
    const int face = find_side3(cell, a, b, c);
    return face != 0 ? face : find_side3(cell, a, c, b);
}

// The sign must match too, and searching for 0 finds the first side without a link.
int coremesh::find_side(int cell, int neighbour) const {
    if (cell <= 0) return 0;
    for (int side = 1; side <= sides(); ++side)
        if (NABOR(cell, side) == neighbour) return side;
    return 0;
}

void coremesh::renabor(int cell, int n1, int n2, int n3, int n4) {
    int side = 1;
    for (const int nabor : {n1, n2, n3, n4}) {
        // A skipped value still uses up its side: 0, 8, 0 changes side 2 alone. Links can
        // therefore be neither cleared nor made negative here.
        if (nabor > 0) NABOR(cell, side) = nabor;
        ++side;
    }
}

// Unlike `fix_nabor`, this accepts a row without a match and leaves it unchanged.
void coremesh::find_renabor(int cell, int from, int to) {
    if (cell > 0) std::ranges::replace(NABOR.row(cell), from, to);
}

void coremesh::fix_nabor(int cell, int from, int to) {
    if (cell == 0) return;
    // The sign of `cell` carries over to both links, so a value read from `NABOR` can be passed as
    // it is. Cell −12 with 5 and 9 has the link −5 of cell 12 replaced by −9.
    const int sign = cell > 0 ? 1 : -1;
    const int side = find_side(sign * cell, sign * from);
    if (side == 0) {
        dbfix(cell, from, to);
        exec_err("BAD NEIGHBOR PATCH");
    }
    NABOR(sign * cell, side) = sign * to;
}

void coremesh::dbfix(int cell, int from, int to) const {
    // The cell may be negative here, as in `fix_nabor`, and its row is that of the absolute
    // number.
    const int row = std::abs(cell);
    debug_print("FIX_NABOR cell %d  from %d to %d (%d", cell, from, to, NABOR(row, 1));
    for (int side = 2; side <= sides(); ++side) debug_print(",%d", NABOR(row, side));
    debug_print(")\n");
}

void coremesh::fillin() {
    if (dimension != 2) return;
    const trace_scope trace{"coremesh::fillin"};
    // The count is read anew on each pass, so fillers are visited as well, but their three sides
    // are already linked. The sides closed on `c1` and `c2` are likewise no longer open when their
    // turn comes.
    for (int cell = 1; cell <= cell_count(); ++cell)
        for (int side = 1; side <= 3; ++side)
            if (cell_active(cell) && side_is_open(*this, cell, side)) fill_hole(*this, cell, side);
}
