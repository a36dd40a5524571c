/*
 * Groups a mesh's active cells by material and gives each group its own points, to which its cells
 * refer by index. Cutting the cells into linear pieces builds on those finished indices and may
 * append points. Each point keeps the node and cell through which it can later position a sampler
 * on its own side of a material boundary.
 */
#include "plot/export/material_block.h"

#include <algorithm>
#include <map>

#include "baselib/runtime/errors.h"
#include "mesh/core/coremesh.h"
#include "mesh/core/linear_pieces.h"
#include "plot/export/sampler.h"

namespace exporter {
namespace {

/// `index_of` maps nodes to points; it is all zero before and after.
void number_points(material_block& block, const coremesh& mesh, point_order order,
                   lvector& index_of) {
    // Zero in `index_of` means not yet seen in this block, so a node shared by several cells is
    // pushed once, with the first of them as its cell.
    for (const int cell : block.cells)
        for (const int node : mesh.NODIX.row(cell).first(mesh.nodes_per_cell))
            if (!index_of[node]) index_of[node] = block.points.push({node, cell, mesh.POS[node]});
    if (order == point_order::node_number) {
        // Sorting moves the points, so the indices given out above are assigned again before
        // `cell_points` copies them.
        std::ranges::sort(block.points, {}, &block_point::node);
        for (int i = 1; i <= block.points.size(); ++i) index_of[block.points[i].node] = i;
    }
    block.cell_points.reset(block.cells.size(), mesh.nodes_per_cell);
    for (int i = 1; i <= block.cells.size(); ++i)
        for (int k = 1; k <= mesh.nodes_per_cell; ++k)
            block.cell_points(i, k) = index_of[mesh.NODIX(block.cells[i], k)];
    for (const block_point& point : block.points) index_of[point.node] = 0;
}

}  // namespace

void block_point::place(sampler& field) const {
    if (node)
        field.place_on_node(node, cell);
    else
        field.place_in_cell(cell, position);
}

std::vector<material_block> material_blocks(const coremesh& mesh, point_order order) {
    std::map<int, lvector> cells_of;
    for (int cell = 1; cell <= mesh.cell_count(); ++cell)
        if (mesh.cell_active(cell)) cells_of[mesh.CELLMAT[cell]].push(cell);
    if (cells_of.contains(0)) exec_err("Zero material index");

    std::vector<material_block> blocks;
    lvector index_of(mesh.node_count());
    for (auto& [material, cells] : cells_of) {
        blocks.push_back({material, std::move(cells), {}, {}});
        number_points(blocks.back(), mesh, order, index_of);
    }
    return blocks;
}

// Centres go after the existing points, which keeps the indices in `cell_points` valid. For tri9
// each call appends them anew, so call it once for a block.
lmatrix linear_cells(material_block& block, const coremesh& mesh) {
    const auto pieces = linear_pieces(mesh.basis);
    lmatrix rows(block.cells.size() * static_cast<int>(pieces.size()), mesh.sides());
    int row = 0;
    for (int i = 1; i <= block.cells.size(); ++i) {
        const int cell = block.cells[i];
        const int centre =
            mesh.basis == basis_id::tri9
                ? block.points.push({0, cell, mesh.centroid(cell, mesh.XBASIS[cell])})
                : 0;
        for (const auto& piece : pieces) {
            ++row;
            for (int k = 1; k <= mesh.sides(); ++k)
                rows(row, k) = piece[k - 1] > mesh.nodes_per_cell
                                   ? centre
                                   : block.cell_points(i, piece[k - 1]);
        }
    }
    return rows;
}

}  // namespace exporter
