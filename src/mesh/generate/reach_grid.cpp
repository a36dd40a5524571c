/*
 * Files each item in a list for its cube and level and, on the fine levels, also in a hashed cell.
 * The level, cube, list place and cell key kept per item let it be unfiled without its old
 * coordinates. Lists and cells exist only while they hold items, and the level bits of a cube
 * change with its lists.
 */
#include "mesh/generate/reach_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

void reach_grid::reset(point3 origin, double edge, std::size_t cubes) {
    clear();
    origin_ = origin;
    edge_ = edge;
    // Cells of twice the level's bound: a power of two of the cube's edge, so that they nest in
    // the cubes.
    for (int level = 0; level < level_count; ++level) {
        bounds_[level] =
            level == 0 ? std::numeric_limits<double>::infinity() : std::ldexp(edge, 1 - level);
        // For an edge of 8, level 3 bounds reaches by 2 and has cells 4 wide.
        cell_edges_[level] = std::ldexp(edge, 2 - level);
    }
    levels_in_.assign(cubes, 0);
}

void reach_grid::clear() {
    for (auto& cells : cells_) cells.clear();
    lists_.clear();
    levels_in_.clear();
    level_.clear();
    place_.clear();
    cube_.clear();
    cell_.clear();
    edge_ = 0;
}

int reach_grid::level_of(double reach) const {
    // Bounds halve from level 1 on: with an edge of 8, a reach of 3 passes 8 and 4 but not 2,
    // giving level 2.
    int level = 0;
    while (level + 1 < level_count && reach <= bound(level + 1)) ++level;
    return level;
}

std::array<int, 3> reach_grid::cell(int level, point3 x) const {
    const double edge = cell_edges_[level];
    const auto place = [&](double offset) {
        const double at = std::floor(offset / edge);
        // Clamping before the cast keeps each index within its 21 bits of the key; far items and
        // far boxes share the outermost cells.
        return at < -axis_limit ? -axis_limit : at >= axis_limit - 1 ? axis_limit - 1 : int(at);
    };
    const point3 offset = x - origin_;
    return {place(offset.x), place(offset.y), place(offset.z)};
}

double reach_grid::cells_meeting(int level, const dbox3& box) const {
    const std::array<int, 3> low = cell(level, box.min), high = cell(level, box.max);
    // A double, since the product of three ranges can overflow an int.
    double cells = 1;
    for (int axis = 0; axis < 3; ++axis) cells *= std::max(high[axis] - low[axis] + 1, 0);
    return cells;
}

void reach_grid::file(int item, point3 x, double reach, std::size_t cube) {
    if (item >= int(level_.size())) {
        level_.resize(item + 1, -1);
        place_.resize(item + 1, 0);
        cube_.resize(item + 1, 0);
        cell_.resize(item + 1, 0);
    }
    const int level = level_of(reach);
    // Coarse levels use key 0, so a move within the cube refiles nothing.
    const std::uint64_t at = level >= first_fine ? cell_key(cell(level, x)) : 0;
    if (level_[item] == level && cube_[item] == cube && cell_[item] == at) return;
    // Must precede the assignments below, which overwrite the old filing.
    unfile(item);
    level_[item] = level;
    cube_[item] = cube;
    cell_[item] = at;
    std::vector<int>& list = lists_[list_key(cube, level)];
    place_[item] = int(list.size());
    list.push_back(item);
    levels_in_[cube] |= 1u << level;
    if (level >= first_fine) cells_[level][at].push_back(item);
}

void reach_grid::unfile(int item) {
    const int level = level_[item];
    if (level < 0) return;
    const std::size_t cube = cube_[item];
    const auto listed = lists_.find(list_key(cube, level));
    std::vector<int>& list = listed->second;
    const int moved = list.back();
    // The last item fills the gap, so its recorded place changes too.
    list[place_[item]] = moved;
    place_[moved] = place_[item];
    list.pop_back();
    if (list.empty()) {
        lists_.erase(listed);
        // `items` looks up a list unchecked, so the bit must go with it.
        levels_in_[cube] &= ~(1u << level);
    }
    if (level >= first_fine) {
        const auto found = cells_[level].find(cell_[item]);
        std::vector<int>& items = found->second;
        *std::ranges::find(items, item) = items.back();
        items.pop_back();
        if (items.empty()) cells_[level].erase(found);
    }
    level_[item] = -1;
}
