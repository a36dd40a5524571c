// The passage from the local nodes of a cell to the rows of the global system.
#pragma once

#include "baselib/containers/vector1.h"
#include "mesh/locate/elements.h"

/// Fills `rows` with the equation of each node of the loaded cell; `equations` is one variable's
/// block of the equation map.
inline void list_cell_rows(lvector& rows, const lvector& equations, const elements& cell) {
    rows.resize(cell.node_count);
    for (int a = 1; a <= cell.node_count; ++a) rows[a] = equations[cell.nodes[a]];
}

/// Adds `factor` times a cell's Galerkin vector to a global vector.
inline void add_cell_vector(dvector& global, const lvector& equations, const elements& cell,
                            const dvector& local, double factor = 1) {
    for (int a = 1; a <= cell.node_count; ++a)
        global[equations[cell.nodes[a]]] += factor * local[a];
}
