// Compression, copying, and the merging of two nodes.
#include <algorithm>

#include "baselib/runtime/trace.h"
#include "mesh/core/coremesh2.h"
#include "mesh/core/coremesh3.h"
#include "mesh/locate/point_grid.h"

// Packs the active nodes to the front and leaves in map the new number of each old node, or 0 for
// an inactive one. With nodes 2 and 4 of five inactive, map becomes 1, 0, 2, 0, 3.
void coremesh::node_compress(lvector& map) {
    const trace_scope trace{"coremesh::node_compress"};
    map.assign(node_count(), 0);
    int kept = 0;
    for (int node = 1; node <= map.size(); ++node) {
        if (!node_active(node)) continue;
        map[node] = ++kept;
        // kept never exceeds node, so copying in rising order overwrites only slots that were
        // already read.
        if (node > kept) copy_node(kept, node);
    }
    if (kept < map.size()) {
        resize_nodes(kept);
        nodecells.compact();
        // Entries that are zero or negative are left as they stand, since they are no index into
        // map.
        for (int& node : NODIX.entries())
            if (node > 0) node = map[node];
        finder.renumber(map);
        node_grid_.reset();
    }
    dead_nodes = 0;
    xnode_compress(map);
}

void coremesh::cell_compress(lvector& map) {
    const trace_scope trace{"coremesh::cell_compress"};
    map.assign(cell_count(), 0);
    int kept = 0;
    for (int cell = 1; cell <= map.size(); ++cell) {
        if (!cell_active(cell)) continue;
        map[cell] = ++kept;
        if (cell > kept) copy_cell(kept, cell);
    }
    if (kept < map.size()) {
        resize_cells(kept);
        // The sign of a negative entry survives renumbering: if map is 1, 0, 2, then 3 becomes 2,
        // -3 becomes -2, and 2, a dropped cell, becomes 0.
        for (int& nabor : NABOR.entries()) nabor = nabor >= 0 ? map[nabor] : -map[-nabor];
        for (int node = 1; node <= nodecells.size(); ++node) {
            const auto cells = nodecells[node];
            // The row is a view, so these writes reach nodecells itself; dropped cells turn into
            // zeros that drop_zeros then takes out.
            for (int& cell : cells) cell = map.get(cell);
            cells.drop_zeros();
        }
        nodecells.compact();
    }
    dead_cells = 0;
    xcell_compress(map);
}

// The map is lost on return, so a caller that holds node numbers must use node_compress and
// translate them.
void coremesh::compress_nodes() {
    lvector map;
    node_compress(map);
}

void coremesh::compress_cells() {
    lvector map;
    cell_compress(map);
}

void coremesh::copy_mesh(const coremesh& other) {
    const trace_scope trace{"coremesh::copy_mesh"};
    set_basis(other.basis);
    // The counts travel with the flags, so inactive entries stay inactive in the copy until it is
    // compressed.
    dead_nodes = other.dead_nodes;
    dead_cells = other.dead_cells;
    node_chunk = other.node_chunk;
    cell_chunk = other.cell_chunk;
    node_capacity = other.node_capacity;
    cell_capacity = other.cell_capacity;
    POS = other.POS;
    NODEFLAGS = other.NODEFLAGS;
    NODEKIND = other.NODEKIND;
    KINDEX = other.KINDEX;
    nodecells = other.nodecells;
    XBASIS = other.XBASIS;
    NODIX = other.NODIX;
    NABOR = other.NABOR;
    BDID = other.BDID;
    CELLFLAGS = other.CELLFLAGS;
    CELLREG = other.CELLREG;
    CELLMAT = other.CELLMAT;
    nodes_moved();
    xmore_nodes();
    xmore_cells();
}

// Node and neighbour numbers are copied untranslated and nodecells is not updated, so both are
// left to the caller.
void coremesh::copy_cell_from(int to, const coremesh& other, int from) {
    CELLFLAGS[to] = other.CELLFLAGS[from];
    CELLREG[to] = other.CELLREG[from];
    CELLMAT[to] = other.CELLMAT[from];
    XBASIS[to] = other.XBASIS[from];
    for (int side = 1; side <= sides(); ++side) {
        NABOR(to, side) = other.NABOR(from, side);
        BDID(to, side) = other.BDID(from, side);
    }
    for (int k = 1; k <= nodes_per_cell; ++k) NODIX(to, k) = other.NODIX(from, k);
}

// Kept retains its position. If kept 4 lies in cells 1, 2, 3 and dropped 7 in 2, 3, 5, then
// collapsed gets 2, 3 and cells ends as 1, 5. A list passed in non-empty is used instead of the
// gathered one.
void coremesh::merge_nodes(int kept, int dropped, lvector& cells, lvector& collapsed) {
    if (cells.empty()) {
        for (const int node : {kept, dropped})
            for (const int cell : nodecells[node]) cells.push_unique(cell);
    }
    // This must precede the replacement below, after which no surviving cell names dropped any
    // more.
    common_cells(collapsed, kept, dropped);
    for (const int gone : collapsed) {
        cells.remove(gone);
        unmark_cell(gone, cell_flag::active);
        for (const int node : NODIX.row(gone)) delete_nodecell(node, gone);
    }
    for (const int cell : cells) std::ranges::replace(NODIX.row(cell), dropped, kept);
    set_nodecells(kept, cells);
    unmark_node(dropped, node_flag::active);
    if (dimension == 2) coremesh2::naborize2(*this, kept);
    if (dimension == 3) coremesh3::naborize_node3(*this, kept);
}
