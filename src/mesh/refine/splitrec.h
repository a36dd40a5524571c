// What the splitting routines tell a mesh about a split.
#pragma once

#include <vector>

#include "mesh/core/numbering.h"

class locator;

/// One triangle that was cut in two. The first triangle of a pair keeps the start of its cut side
/// and gives the end to `new_cell`; its neighbour does the opposite.
struct split_triangle {
    int cell = 0;  ///< 0: there is no triangle on this side
    int side = 0;  ///< the cut side, in both halves
    int new_cell = 0;
    locator* at = nullptr;  ///< attached to a record that holds the triangle as it was

    const rotation_row& row() const { return numbering::triangle_rotation(side); }
};

/// The splits on the two images of a periodic or jump boundary, which the mesh then pairs.
struct splitrec {
    /// The two halves of one cut boundary side.
    struct entry {
        int cell, side, new_cell, new_side;
    };
    struct image {
        std::vector<entry> entries;
        int node_a = 0, node_b = 0;  ///< the ends of the cut edge
    };

    image current;
    image saved;

    void start(entry e) { current.entries.assign(1, e); }
    void push(entry e) { current.entries.push_back(e); }
    void set_nodes(int a, int b) {
        current.node_a = a;
        current.node_b = b;
    }
    void save() {
        saved = current;
        current.entries.clear();
    }
    /// Lists both images on the debug stream and raises an internal error.
    [[noreturn]] void mismatch() const;
};
