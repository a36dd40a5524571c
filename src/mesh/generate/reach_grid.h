// Numbered items filed by where they are and by how far they reach, in cells of their own size.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "baselib/numeric/box.h"
#include "baselib/numeric/point.h"

/// Beside a grid of cubes that files items by place, levels of cells each half the edge of the
/// one above. An item goes to the finest level whose bound is at least its reach (level 0 takes
/// any reach); it is listed by its level in its cube and, on the levels finer than the cubes, in
/// the cell that holds its place. A search for the items of a cube that a box widened by their
/// own reach may hold then goes, level by level, only through the cells that the box widened by
/// the level's bound meets: where a front grades down to a thin gap, the thousands of small items
/// that share a cube stand in small cells apart from one another.
class reach_grid {
public:
    static constexpr int level_count = 16;
    /// The levels from this one on have cells smaller than the cubes.
    static constexpr int first_fine = 3;

    /// Empties the grid for `cubes` cubes of edge `edge` from `origin`; level 1 bounds reaches
    /// by the edge.
    void reset(point3 origin, double edge, std::size_t cubes);
    void clear();
    bool ready() const { return edge_ > 0; }

    /// The largest reach that the level holds; level 0 has no bound.
    double bound(int level) const { return bounds_[level]; }
    int level_of(double reach) const;

    /// Files the item in the cube of slot `cube`, or refiles it if its place, reach or cube has
    /// changed its lists.
    void file(int item, point3 x, double reach, std::size_t cube);
    /// Refiles a filed item whose reach has grown beyond its level's bound.
    void raise(int item, point3 x, double reach) {
        if (item < int(level_.size()) && level_[item] >= 0 && reach > bound(level_[item]))
            file(item, x, reach, cube_[item]);
    }

    /// Per level, one bit: whether the cube lists items of it.
    std::uint32_t levels_in(std::size_t cube) const { return levels_in_[cube]; }
    const std::vector<int>& items(std::size_t cube, int level) const {
        return lists_.find(list_key(cube, level))->second;
    }
    /// The number of the level's cells that the box meets.
    double cells_meeting(int level, const dbox3& box) const;
    /// Calls `visit` for every item filed on a fine level in a cell that the box meets; such an
    /// item may lie anywhere in its cell, and in any cube that the cell meets.
    template <class Visit>
    void items_meeting(int level, const dbox3& box, Visit&& visit) const {
        const std::array<int, 3> low = cell(level, box.min), high = cell(level, box.max);
        if (low[0] > high[0] || low[1] > high[1] || low[2] > high[2]) return;
        const auto& cells = cells_[level];
        for (int i = low[0]; i <= high[0]; ++i)
            for (int j = low[1]; j <= high[1]; ++j)
                for (int k = low[2]; k <= high[2]; ++k)
                    if (const auto found = cells.find(cell_key({i, j, k})); found != cells.end())
                        for (const int item : found->second) visit(item);
    }

private:
    static constexpr int axis_limit = 1 << 20;
    std::array<int, 3> cell(int level, point3 x) const;
    static std::uint64_t cell_key(std::array<int, 3> at) {
        const auto biased = [](int v) { return std::uint64_t(v + axis_limit); };
        return (biased(at[0]) << 42) | (biased(at[1]) << 21) | biased(at[2]);
    }
    static std::uint64_t list_key(std::size_t cube, int level) {
        return std::uint64_t(cube) * level_count + std::uint64_t(level);
    }
    void unfile(int item);

    point3 origin_{};
    double edge_ = 0;
    std::array<double, level_count> bounds_{}, cell_edges_{};
    std::array<std::unordered_map<std::uint64_t, std::vector<int>>, level_count> cells_;
    std::unordered_map<std::uint64_t, std::vector<int>> lists_;  ///< by cube and level
    std::vector<std::uint32_t> levels_in_;
    // Per item: its level (-1 when not filed), cube, place in that cube's list, and fine cell.
    std::vector<int> level_, place_;
    std::vector<std::size_t> cube_;
    std::vector<std::uint64_t> cell_;
};
