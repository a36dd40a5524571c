// What splitting has in common across dimensions, and the splitting and merging of lines.
#include "mesh/refine/corerefine.h"

#include <algorithm>

#include "baselib/runtime/debug.h"
#include "baselib/runtime/errors.h"
#include "mesh/core/coremesh1.h"
#include "mesh/refine/bisection.h"

namespace {

/// The new nodes of a line follow the old ones in order from vertex 1, each half-way between two
/// nodes that were adjacent.
struct line_halves {
    // Slots in the cell's node list, old nodes first and then the new ones, listed in the order
    // the half will hold them: its two ends, then its inner nodes.
    position_list start, end;
};

const line_halves& halves_of(basis_id basis, const char* complaint) {
    static constexpr line_halves lin2{{1, 3}, {3, 2}};
    static constexpr line_halves lin3{{1, 3, 4}, {3, 2, 5}};
    // Along the line the slots run 1, 5, 3, 6, 4, 7, 2. Slot 6, the middle, ends the start half
    // and begins the end half.
    static constexpr line_halves lin4{{1, 6, 5, 3}, {6, 2, 4, 7}};
    switch (basis) {
    case basis_id::lin2: return lin2;
    case basis_id::lin3: return lin3;
    case basis_id::lin4: return lin4;
    default: exec_err(complaint);
    }
}

void print_entries(const char* title, const splitrec::image& image) {
    debug_print("%s", title);
    for (const auto& [cell, side, new_cell, new_side] : image.entries)
        debug_print(" (%d,%d) (%d,%d)", cell, side, new_cell, new_side);
    debug_print("\n");
}

}  // namespace

void splitrec::mismatch() const {
    print_entries("LEFT CELLS", current);
    print_entries("RIGHT CELLS", saved);
    exec_err("Special Boundaries don't Match");
}

// The result is 1 for a line but the new vertex for a triangle or tetrahedron, and 0 there means
// no split, so only its sign means the same in every dimension.
int corerefine::subdivide(coremesh& mesh, int cell) {
    switch (mesh.dimension) {
    case 1: return corerefine1::subdivide1(mesh, cell);
    case 2: return corerefine2::subdivide2(mesh, cell);
    case 3: return corerefine3::subdivide3(mesh, cell);
    default: exec_err("BAD BASIS");
    }
}

int corerefine::count_splits(const coremesh& mesh, double level, const dvector& values) {
    int count = 0;
    // `values` is indexed by cell number from 1; a value equal to the level is not counted.
    for (int cell = 1; cell <= mesh.cell_count(); ++cell)
        count += mesh.cell_active(cell) && values[cell] > level;
    return count;
}

void corerefine::rotate(coremesh& mesh, int node) {
    const auto cells = mesh.nodecells[node];
    // An empty list has no second entry to rotate to. Otherwise 4, 7, 9 becomes 7, 9, 4.
    if (!cells.empty()) std::ranges::rotate(cells, cells.begin() + 1);
}

int corerefine1::subdivide1(coremesh& mesh, int cell) {
    const line_halves& halves = halves_of(mesh.basis, "BAD BASIS");
    // Loaded while the cell still has its old nodes; the hook at the end is handed this record.
    mesh.load_cell(mesh.work[0].element, cell);
    const int made = bisection::new_half(mesh, cell);
    coremesh1::link_after(mesh, cell, made);

    bisection_nodes nodes{mesh, cell, unrotated};
    const position_list& chain = numbering::edge_chain(mesh.basis, 1);
    // The order of appending must match the tables: the first gap from vertex 1 fills the first
    // free slot.
    for (int i = 1; i < chain.size(); ++i) {
        const int node =
            mesh.new_node(midpoint(mesh.POS[nodes[chain[i]]], mesh.POS[nodes[chain[i + 1]]]));
        mesh.set_node_kind(node, node_kind::edge, mesh.CELLREG[cell]);
        mesh.finder.add_node(node);
        nodes.append({node});
    }
    bisection::share_nodes(mesh, nodes, {cell, unrotated, halves.start},
                           {made, unrotated, halves.end});
    mesh.fix_split_cell1(cell, made, mesh.work[0].at);
    return 1;
}

int corerefine1::merge1(coremesh& mesh, int node) {
    const line_halves& halves = halves_of(mesh.basis, "Bad Merge Basis");
    // Needs a node with two cells in its list, in either order.
    int kept = mesh.nodecells[node][1], absorbed = mesh.nodecells[node][2];
    // The kept cell must end at the node, since it takes the start half.
    if (mesh.NODIX(kept, 2) != node) std::swap(kept, absorbed);
    bisection::gather_nodes(mesh, {kept, unrotated, halves.start},
                            {absorbed, unrotated, halves.end});
    mesh.NABOR(absorbed, 1) = 0;
    bisection::take_side(mesh, kept, 2, absorbed, 2);
    // Both cells must still exist here, so deletion comes last.
    mesh.merge_measure(kept, absorbed);
    mesh.delete_cell(absorbed);
    return 1;
}
