// Growth of the mesh arrays and the elementary edits of nodes and cells.
#include "mesh/core/coremesh.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "baselib/runtime/debug.h"
#include "baselib/runtime/errors.h"
#include "graphics/dialog.h"
#include "mesh/locate/point_grid.h"

namespace {

constexpr int chunks_before_doubling = 32;

// Rounds the wanted size up to whole chunks: capacity 100, chunk 50 and wanted 120 give 169 / 50 =
// 3 chunks, or 150. The capacity never shrinks. The chunk doubles once the capacity passes 32
// chunks, so large meshes grow in larger steps and less often.
void grow_capacity(int& capacity, int& chunk, int wanted) {
    if (capacity < wanted) capacity = (wanted + chunk - 1) / chunk * chunk;
    if (chunks_before_doubling * chunk < capacity) chunk *= 2;
}

}  // namespace

const char* node_kind_name(node_kind kind) {
    // The names must stay in the order of the `node_kind` values, which index them; a value past
    // the end gives "?".
    constexpr std::array names{"Interior", "Joint", "Edge", "Face", "Exterior", "Pboundary"};
    const auto index = static_cast<std::size_t>(kind);
    return index < names.size() ? names[index] : "?";
}

coremesh::coremesh(basis_id b) {
    resize_nodes(0);
    resize_cells(0);
    if (b != basis_id::no_basis) set_basis(b);
}

coremesh::~coremesh() = default;

void coremesh::set_basis(basis_id b) {
    const basis_info& info = basis_of(b);
    basis = b;
    linear_basis = info.linear;
    nodes_per_cell = info.nodes;
    dimension = info.dimension;
    // This only grows, so a plane basis does not reduce a mesh that already has three coordinates.
    coord_dimension = std::max(coord_dimension, dimension);
    // The cell tables are resized after `nodes_per_cell` has changed, because it sets the width of
    // the `NODIX` rows.
    resize_cells(cell_count());
    for (work_record& record : work) {
        record.element.init(b);
        record.at.init(record.element);
    }
}

void coremesh::resize_nodes(int count) {
    POS.resize(count);
    NODEFLAGS.resize(count);
    NODEKIND.resize(count);
    KINDEX.resize(count);
    nodecells.resize(count);
}

void coremesh::resize_cells(int count) {
    XBASIS.resize(count);
    NODIX.resize(count, nodes_per_cell);
    NABOR.resize(count, sides());
    BDID.resize(count, sides());
    CELLFLAGS.resize(count);
    CELLREG.resize(count);
    CELLMAT.resize(count);
}

void coremesh::more_nodes(int count, int capacity) {
    // A count below the present one never drops nodes, so a call can raise the capacity alone. The
    // hook comes last, when the base arrays already have their new size.
    count = std::max(count, node_count());
    grow_capacity(node_capacity, node_chunk, std::max(count, capacity));
    resize_nodes(count);
    xmore_nodes();
}

void coremesh::more_cells(int count, int capacity) {
    count = std::max(count, cell_count());
    grow_capacity(cell_capacity, cell_chunk, std::max(count, capacity));
    resize_cells(count);
    xmore_cells();
}

// Numbers start at 1 and a new node always goes at the end; dead numbers are not reused.
// `xnew_node` sees the node as interior, because callers such as `make_kind_node` set the kind
// only afterwards.
int coremesh::new_node(point3 p, int kindex) {
    const int node = node_count() + 1;
    if (node > node_capacity)
        more_nodes(node, node_capacity + node_chunk);
    else
        resize_nodes(node);
    POS[node] = p;
    mark_node(node, node_flag::active);
    set_node_kind(node, node_kind::interior, kindex);
    xnew_node();
    return node;
}

int coremesh::make_node(point3 p, double tolerance, int limit) {
    const int found = find_near_node(p, tolerance, limit, [](int) { return true; });
    return found ? found : new_node(p);
}

int coremesh::make_kind_node(point3 p, node_kind kind, int kindex, double tolerance, int limit) {
    if (const int found = find_near_node(
            p, tolerance, limit, [&](int n) { return NODEKIND[n] == kind && KINDEX[n] == kindex; }))
        return found;
    const int node = new_node(p);
    set_node_kind(node, kind, kindex);
    return node;
}

template <class Accept>
int coremesh::find_near_node(point3 p, double tolerance, int limit, Accept accept) {
    // A tolerance of zero, a negative one or NaN finds nothing, so `make_node` then always creates
    // a node.
    if (!(tolerance > 0)) return 0;
    // The grid is built at the first search and rebuilt when it cannot serve the tolerance. The
    // loop below adds just the nodes created since the last search.
    if (!node_grid_ || !node_grid_->serves(tolerance))
        node_grid_ = std::make_unique<point_grid>(tolerance);
    while (node_grid_->size() < node_count()) node_grid_->add(POS[node_grid_->size() + 1]);

    // Starting one past the limit does two jobs: with limit 10, `first` starts at 11, so node 12
    // is never accepted, and 11 at the end means none was found. Among several hits the lowest
    // number wins, whatever order the grid visits them in.
    const int none = (limit > 0 ? std::min(limit, node_count()) : node_count()) + 1;
    int first = none;
    node_grid_->for_each_near(p, tolerance, [&](int node) {
        const point3 d = POS[node] - p;
        if (node < first && std::abs(d.x) < tolerance && std::abs(d.y) < tolerance &&
            std::abs(d.z) < tolerance && accept(node))
            first = node;
    });
    return first != none ? first : 0;
}

// Must follow any change to the positions of existing nodes, since the grid was filled from the
// old ones and only ever adds new nodes.
void coremesh::nodes_moved() {
    node_grid_.reset();
    finder.mark_stale();
}

// The number and position stay in the arrays; only the active flag goes. Testing the flag keeps a
// second deletion from being counted twice.
void coremesh::delete_node(int node) {
    finder.delete_node(node);
    xdelete_node(node);
    if (node_active(node)) ++dead_nodes;
    unmark_node(node, node_flag::active);
}

void coremesh::copy_node(int to, int from) {
    POS[to] = POS[from];
    NODEFLAGS[to] = NODEFLAGS[from];
    NODEKIND[to] = NODEKIND[from];
    KINDEX[to] = KINDEX[from];
    nodecells.move(to, from);
    // Node `to` now has another position, so the grid is dropped and rebuilt at the next search.
    node_grid_.reset();
    xcopy_node(to, from);
}

int coremesh::new_cell(int region) {
    const int cell = cell_count() + 1;
    if (cell > cell_capacity)
        more_cells(cell, cell_capacity + cell_chunk);
    else
        resize_cells(cell);
    mark_cell(cell, cell_flag::active);
    CELLREG[cell] = static_cast<std::uint16_t>(region);
    XBASIS[cell] = linear_basis;
    xnew_cell();
    return cell;
}

// Every listed node must already have a cell list: `renode` passes over a 0, but `new_nodecell`
// raises an error for a node without one.
int coremesh::new_cell(std::initializer_list<int> nodes, int region) {
    const int cell = new_cell(region);
    renode(cell, nodes);
    for (const int node : nodes) new_nodecell(node, cell);
    return cell;
}

void coremesh::delete_cell(int cell) {
    if (CELLFLAGS.has(cell)) {
        ++dead_cells;
        // Clears each link in both directions, so no neighbour keeps pointing at the dead cell.
        // Negative links to periodic or jump partners are not followed here, and the nodes' cell
        // lists are left to the caller, as in `expunge`.
        for (int& nabor : NABOR.row(cell))
            if (nabor > 0) find_renabor(std::exchange(nabor, 0), cell, 0);
        std::ranges::fill(NODIX.row(cell), 0);
        CELLFLAGS[cell] = CELLREG[cell] = CELLMAT[cell] = 0;
    }
    xdelete_cell(cell);
}

void coremesh::copy_cell(int to, int from) {
    if (to != from) coremesh::copy_cell_from(to, *this, from);
    xcopy_cell(to, from);
}

// The nodes are released first, because `delete_cell` clears the row that names them. A node that
// loses its last cell is deleted too.
void coremesh::expunge(int cell) {
    for (const int node : NODIX.row(cell)) {
        if (node <= 0) continue;
        delete_nodecell(node, cell);
        if (nodecells[node].empty()) delete_node(node);
    }
    delete_cell(cell);
}

void coremesh::renode(int cell, std::initializer_list<int> nodes) {
    int position = 1;
    for (const int node : nodes) {
        // A 0 keeps the node already there: `renode(5, {0, 12})` changes only the second position
        // of cell 5.
        if (node > 0) NODIX(cell, position) = node;
        ++position;
    }
}

int coremesh::find_node(int cell, int node) const {
    // Callers may pass a neighbour link as it is: 0 or a negative link simply finds nothing.
    if (cell <= 0) return 0;
    for (int position = 1; position <= nodes_per_cell; ++position)
        if (NODIX(cell, position) == node) return position;
    return 0;
}

// Changes the cell's row only; the caller must bring `nodecells` into step, as `split_jump_node`
// does.
int coremesh::find_renode(int cell, int a, int b) {
    const int position = find_node(cell, a);
    if (position != 0) NODIX(cell, position) = b;
    return position;
}

void coremesh::new_nodecell(int node, int cell) {
    if (cell <= 0) return;
    if (!nodecells.has(node)) {
        debug_print("NEW_NODECELL NODE %d CELL %d\n", node, cell);
        exec_err("BAD NODECELL");
    }
    nodecells[node].push_unique(cell);
}

void coremesh::new_nodecells(int node, std::initializer_list<int> cells) {
    for (const int cell : cells) new_nodecell(node, cell);
}

void coremesh::delete_nodecell(int node, int cell) { nodecells[node].remove(cell); }

void coremesh::fix_nodecell(int node, int from, int to) {
    // The new cell takes the old one's place, so the order of the list is kept. If the old cell is
    // missing, the list stays unchanged and the mesh is printed for diagnosis.
    if (const int i = nodecells[node].find(from)) {
        nodecells[node][i] = to;
        return;
    }
    debug_print("FIX_NODECELL NODE %d FROM %d TO %d\n", node, from, to);
    print_nodecells(debug_stream(), node);
    print(debug_stream(), "BAD NODECELL PATCH");
    pause_box("Bad Nodecell Patch");
}
