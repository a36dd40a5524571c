// The mesh cut into materials, as the mesh-based exports write it. A node between two materials
// belongs to both blocks, so values that jump there stay distinct.
#pragma once

#include <vector>

#include "baselib/containers/matrix1.h"
#include "baselib/numeric/point.h"

class coremesh;

namespace exporter {

class sampler;

struct block_point {
    int node = 0;  ///< 0 for the added centre of a cell
    int cell = 0;  ///< a cell of the material that holds the point
    point3 position{};

    void place(sampler& field) const;
};

struct material_block {
    int material = 0;
    lvector cells;  ///< the active ones, ascending
    vector1<block_point> points;
    lmatrix cell_points;  ///< (index into `cells`, position in the cell): index into `points`
};

enum class point_order { first_appearance, node_number };

/// One block for each material that has active cells, in ascending order.
std::vector<material_block> material_blocks(const coremesh& mesh, point_order order);

/// The linear cells that the block's cells are cut into, as rows of indices into `points`. Adds
/// the centres that nine-node triangles need.
lmatrix linear_cells(material_block& block, const coremesh& mesh);

}  // namespace exporter
