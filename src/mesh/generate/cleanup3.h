// Repairs of a finished tetrahedron mesh: long legs and flat cells.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "baselib/containers/vector1.h"
#include "baselib/numeric/point.h"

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

/// What the scans of earlier passes over one brick found, so that a later pass need not judge
/// again a node whose cells, and their vertices' places and sizes, are as they were when it was
/// judged: its longest leg is the same, and a ring round it that had no cut short enough has none
/// for a shorter leg either. Likewise a cell found sound whose vertices are where they were. Most
/// of a brick settles after the first passes. Node numbers must not change between the passes
/// that share it.
class leg_memory {
public:
    /// A node whose cells were remade, or that has just been made.
    void changed(int node);

private:
    friend class cleaner;

    /// Marks the nodes that have moved or been given another size since the last scan.
    void note_moves(const compmesh& mesh);
    void remember_places(const compmesh& mesh);
    /// Whether the node was judged as its cells and their vertices still are, and then had no leg
    /// longer than `factor` sizes, or one whose ring no cut of up to `factor` sizes could mend.
    bool settled(const compmesh& mesh, int node, double factor) const;
    void judge(int node, double longest, double factor, bool hopeless);
    /// Whether the cell was found sound with its vertices as they are.
    bool sound(const compmesh& mesh, int cell) const;
    void judge_sound(int cell);

    std::int64_t clock_ = 0;
    std::vector<std::int64_t> changed_at_, judged_at_;
    std::vector<double> longest_, factor_;  ///< per judged node: its longest leg's ratio, squared
    std::vector<bool> hopeless_;
    std::vector<std::int64_t> sound_at_;  ///< per cell
    dpoint3vector places_;  ///< of the nodes as the last scan left them
    dvector sizes_;
};

/// One pass of repairs in one region (or, for region 0, all) of a linked mesh of four-node cells.
/// An edge that it has removed it will not make again, so that no edge flips back and forth.
class cleaner {
public:
    /// With `memory`, the leg scan passes over nodes that earlier passes found settled.
    cleaner(compmesh& mesh, int region, leg_memory* memory = nullptr)
        : mesh_{mesh}, region_{region}, memory_{memory} {}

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
    /// Of those, the inner nodes of the region, each once and in node order. They are the nodes
    /// whose cells the repairs have changed; a node is relaxed by its cells and their corners, so
    /// no other node's least place has moved until one of these does.
    lvector remade_inner_nodes() const;

private:
    using tetrahedron = std::array<int, 4>;
    /// How a reconnection ended: made, refused before any cut was sought (the ring is not closed,
    /// spans regions, is too large or has no cut short enough), or refused after.
    enum class attempt { made, hopeless, refused };

    attempt reconnect_leg(int a, int b, double factor);

    bool in_region(int region) const { return region_ == 0 || region == region_; }
    lvector block_blinks(const lvector& ring) const;
    bool gives_up_wall(int cell, std::array<int, 2> edge) const;
    /// Sets `sound_` when the cell is not flat.
    bool repair_flat_cell(int cell);
    bool collapse(std::array<int, 2> first, std::array<int, 2> second, int region);
    void replace_cells(const lvector& old_cells, const std::vector<tetrahedron>& new_cells,
                       int region);

    compmesh& mesh_;
    int region_;
    leg_memory* memory_;
    bool sound_ = false;
    std::unordered_set<std::uint64_t> removed_edges_;
    lvector seen_;  ///< per node, the last node whose legs listed it
    lvector repaired_;
    lvector ring_nodes_;  ///< of the edge being reconnected
};

}  // namespace compmesh3
