// The plot mesh of an elevation, laid cell by cell along its path.
#pragma once

#include <memory>

#include "plot/plotbase.h"
#include "plot/plotmesh.h"

/// The chain runs in pieces, with a gap wherever the path leaves the mesh. A node's position is its
/// distance along the path and its kind index the material it belongs to; neighbour 1 of a cell is
/// the one before it in its piece and neighbour 2 the one after.
class line_chain {
public:
    /// Empties the record's lists of marked and labelled nodes.
    explicit line_chain(plotbase& base);

    /// Makes the next cell the first of a piece.
    void start_piece(double distance, point3 p);

    /// Adds the cell up to `p`, which lies in `source_cell` of the record's present plot mesh.
    /// After a `corner`, or when the material changes, it starts at a node of its own, so that the
    /// values on the two sides are drawn apart.
    void extend(int source_cell, double distance, point3 p, bool corner = false);

    /// Makes the chain the record's plot mesh.
    void finish();

private:
    int lay_node(int material, point_flag flag);
    void end_piece();

    plotbase& base_;
    std::unique_ptr<plotmesh> chain_;
    int previous_cell_ = 0;  ///< 0 at the start of a piece
    double distance_ = 0;    ///< where the chain has got to
    point3 point_{};
};
