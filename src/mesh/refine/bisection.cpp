/*
 * Moves node numbers, side links and node-to-cell lists between a cell and the two halves it is
 * bisected into, and back. Slots up to nodes_per_cell number the parent's nodes, higher ones the
 * nodes that the split adds. One half keeps the parent's cell number and new_half supplies the
 * other; share_nodes deals out the nodes, and gather_nodes reverses that.
 */
#include "mesh/refine/bisection.h"

#include <algorithm>
#include <utility>

// A copy, to be taken before share_nodes overwrites the parent's entries.
bisection_nodes::bisection_nodes(const coremesh& mesh, int cell, const rotation_row& row) {
    for (int k = 1; k <= mesh.nodes_per_cell; ++k) append({mesh.NODIX(cell, row[k])});
}

namespace {

bool uses(const cell_half& half, int slot) {
    return std::ranges::find(half.slots, slot) != half.slots.end();
}

}  // namespace

namespace bisection {

void share_nodes(coremesh& mesh, const bisection_nodes& nodes, const cell_half& kept,
                 const cell_half& made) {
    const int count = mesh.nodes_per_cell;
    for (int k = 1; k <= count; ++k) {
        const int slot = kept.slots[k];
        mesh.NODIX(kept.cell, kept.row[k]) = nodes[slot];
        if (slot > count) mesh.new_nodecell(nodes[slot], kept.cell);
    }
    for (int k = 1; k <= count; ++k) {
        const int slot = made.slots[k];
        mesh.NODIX(made.cell, made.row[k]) = nodes[slot];
        // With three nodes per cell and slots 1, 4, 3 kept and 4, 2, 3 made, nodes 4 and 3 gain
        // the made cell, while node 2 passes to it from the kept one.
        if (slot > count || uses(kept, slot))
            mesh.new_nodecell(nodes[slot], made.cell);
        else
            mesh.fix_nodecell(nodes[slot], kept.cell, made.cell);
    }
}

void gather_nodes(coremesh& mesh, const cell_half& kept, const cell_half& absorbed) {
    const int count = mesh.nodes_per_cell;
    // Both halves are copied first, since the loops overwrite the kept cell's entries.
    const bisection_nodes kept_nodes{mesh, kept.cell, kept.row};
    const bisection_nodes absorbed_nodes{mesh, absorbed.cell, absorbed.row};
    const auto release = [&](int node, int cell) {
        mesh.delete_nodecell(node, cell);
        // A split node that another cell still uses survives.
        if (mesh.nodecells[node].empty()) mesh.delete_node(node);
    };
    for (int k = 1; k <= count; ++k) {
        const int slot = kept.slots[k];
        if (slot > count)
            release(kept_nodes[k], kept.cell);
        else
            mesh.NODIX(kept.cell, kept.row[slot]) = kept_nodes[k];
    }
    for (int k = 1; k <= count; ++k) {
        const int slot = absorbed.slots[k];
        if (slot > count || uses(kept, slot)) {
            release(absorbed_nodes[k], absorbed.cell);
        } else {
            mesh.NODIX(kept.cell, kept.row[slot]) = absorbed_nodes[k];
            mesh.fix_nodecell(absorbed_nodes[k], absorbed.cell, kept.cell);
        }
    }
}

void take_side(coremesh& mesh, int to_cell, int to_side, int from_cell, int from_side) {
    const int nabor = std::exchange(mesh.NABOR(from_cell, from_side), 0);
    mesh.NABOR(to_cell, to_side) = nabor;
    mesh.BDID(to_cell, to_side) = std::exchange(mesh.BDID(from_cell, from_side), 0);
    // Otherwise the neighbour would still point back to from_cell.
    mesh.fix_nabor(nabor, from_cell, to_cell);
}

int new_half(coremesh& mesh, int cell) {
    const int made = mesh.new_cell(mesh.CELLREG[cell]);
    mesh.CELLMAT[made] = mesh.CELLMAT[cell];
    return made;
}

void file_nodes(coremesh& mesh, int first) {
    // The new nodes must be numbered from first upwards and have their positions.
    for (int node = first; node <= mesh.node_count(); ++node) mesh.finder.add_node(node);
}

}  // namespace bisection
