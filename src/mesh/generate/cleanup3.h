// Repairs of a finished tetrahedron mesh: long legs and flat cells.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "baselib/containers/vector1.h"

class compmesh;

namespace compmesh3 {

/// The volume of the regular tetrahedron with the given edge.
constexpr double regular_volume(double edge) { return 0.11785 * edge * edge * edge; }

/// Signed, of the straight cell.
double cell_volume(const compmesh& mesh, int cell);
/// The least `cell_volume` around a node.
double smallest_volume(const compmesh& mesh, int node);

/// Method 3 relaxes the inner nodes of the region; any other does nothing.
void do_relax3(compmesh& mesh, double tolerance, int method, int region);

/// One pass of repairs in one region (or, for region 0, all) of a linked mesh of four-node cells.
/// An edge that it has removed it will not make again, so that no edge flips back and forth.
class cleaner {
public:
    cleaner(compmesh& mesh, int region) : mesh_{mesh}, region_{region} {}

    /// Removes each inner node's longest leg where that exceeds `factor` cell sizes. Like
    /// `scan_flat_cells`, returns the number of repairs.
    int scan_legs3(double factor);
    int scan_flat_cells();

    /// Replaces the cells around the edge a–b by cells on a triangulation of the ring of nodes
    /// around it, if one has sound cells and diagonals below `factor` cell sizes. The ring must be
    /// closed and lie in one region.
    bool reconnect(int a, int b, double factor);

    /// The nodes of the cells that the repairs so far have made, with repeats.
    const lvector& repaired_nodes() const { return repaired_; }

private:
    using tetrahedron = std::array<int, 4>;

    bool in_region(int region) const { return region_ == 0 || region == region_; }
    lvector block_blinks(const lvector& ring) const;
    bool gives_up_wall(int cell, std::array<int, 2> edge) const;
    bool repair_flat_cell(int cell);
    bool collapse(std::array<int, 2> first, std::array<int, 2> second, int region);
    void replace_cells(const lvector& old_cells, const std::vector<tetrahedron>& new_cells,
                       int region);

    compmesh& mesh_;
    int region_;
    std::unordered_set<std::uint64_t> removed_edges_;
    lvector seen_;  ///< per node, the last node whose legs listed it
    lvector repaired_;
};

}  // namespace compmesh3
