// How the nodes of a cell are shared out between its two halves, and gathered again.
#pragma once

#include <array>

#include "mesh/core/coremesh.h"

/// The nodes that take part in one bisection, indexed from 1: first those of the cell, rotated so
/// that the cut edge is in its standard place, then the new ones.
class bisection_nodes {
public:
    bisection_nodes(const coremesh& mesh, int cell, const rotation_row& row);

    void append(std::initializer_list<int> nodes) {
        for (const int node : nodes) nodes_[++size_] = node;
    }
    int operator[](int slot) const { return nodes_[slot]; }

private:
    std::array<int, 2 * max_cell_nodes> nodes_{};
    int size_ = 0;
};

/// One half of a bisected cell: node k of the cell as rotated by `row` is `slots[k]` of the
/// bisection's nodes.
struct cell_half {
    int cell;
    const rotation_row& row;
    const position_list& slots;
};

/// The row that leaves a cell as it is.
inline constexpr rotation_row unrotated{1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                        11, 12, 13, 14, 15, 16, 17, 18, 19, 20};

namespace bisection {

/// Writes the node lists of the old cell and of a new, empty one, and updates the nodes' cell
/// lists.
void share_nodes(coremesh& mesh, const bisection_nodes& nodes, const cell_half& kept,
                 const cell_half& made);

/// The inverse: gives `kept` the nodes of the whole cell. `absorbed` leaves all cell lists, and
/// nodes that are left without a cell are deleted.
void gather_nodes(coremesh& mesh, const cell_half& kept, const cell_half& absorbed);

/// Gives side `to_side` of one cell the neighbour and the boundary id of a side of another.
void take_side(coremesh& mesh, int to_cell, int to_side, int from_cell, int from_side);

/// A new cell with the region and material of another.
int new_half(coremesh& mesh, int cell);

/// Files the nodes from `first` on in the mesh's finder.
void file_nodes(coremesh& mesh, int first);

}  // namespace bisection
