/*
 * Lays a uniform grid over a box, files numbered items in its cubes by position and gathers the
 * item lists of the cubes around a point. The grid must be laid first, since every lookup uses its
 * origin, edge and counts. Each change to a cube's list is followed by an update of that cube's
 * bit, and in grids of at most 64 layers a search reads these bits instead of the lists. A search
 * hands out pointers to the cubes' own lists, so later filing shows through them until the grid is
 * laid anew.
 */
#include "domain/kits/boxarray.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

/// The grid reaches this fraction of a cube beyond its bounds.
constexpr double margin = 0.001;

}  // namespace

double boxarray::create(const dbox3& given, double size, int search_layers, int axis_limit) {
    // Bounds that hold nothing, as of a front without nodes, get one cube at the origin.
    const bool holds_nothing =
        given.min.x > given.max.x || given.min.y > given.max.y || given.min.z > given.max.z;
    const dbox3 bounds = holds_nothing ? dbox3{} : given;
    const point3 extent = bounds.max - bounds.min;
    // The margin counts on both sides: a length of 10 with edge 1 gives trunc(10.002) + 1 = 11
    // cubes. With length 100, edge 1 and a limit of 50, the 101 cubes enlarge the edge to 2.02,
    // which gives 50 and ends the loop below.
    const auto count = [&](double length) {
        return std::trunc((length + 2 * margin * size) / size) + 1;
    };
    const double longest = std::max({extent.x, extent.y, extent.z});
    while (count(longest) > axis_limit) size = size * count(longest) / axis_limit;

    layers_ = search_layers;
    delta_ = size;
    // Shifting the origin below the lower corner puts a point on that corner just inside the first
    // cube rather than on its face.
    origin_ = bounds.min - margin * size * point3{1, 1, 1};
    counts_ = {int(count(extent.x)), int(count(extent.y)), int(count(extent.z))};
    // `slot` counts from 0, so the slot of the last cube plus one is the number of cubes.
    boxes_.assign(slot(counts_) + 1, {});
    // `search_` starts at 1 and only grows, so a stamp of 0 means that no search has listed the
    // cube.
    found_in_.assign(boxes_.size(), 0);
    // The old pointers led into the lists just replaced.
    found_.clear();
    found_cubes_.clear();
    by_columns_ = counts_.k <= 64;
    const std::size_t columns = by_columns_ ? column(counts_.i, counts_.j) + 1 : 0;
    filled_.assign(columns, 0);
    listed_.assign(columns, 0);
    listed_by_.assign(columns, 0);
    return delta_;
}

// The upper limit is tested before the conversion, so a far point never overflows the int. With
// edge 2 and 4 cubes, an offset of 3 gives 1.5 and cube 2, an offset of 9 gives 4.5 and cube 4,
// and a negative one gives cube 1.
cube_index boxarray::box_index(point3 p) const {
    const auto place = [&](double offset, int count) {
        const double cubes = offset / delta_;
        return cubes >= count ? count : cubes > 0 ? int(cubes) + 1 : 1;
    };
    const point3 offset = p - origin_;
    return {place(offset.x, counts_.i), place(offset.y, counts_.j), place(offset.z, counts_.k)};
}

// Reads the state from the list itself, so it has to run after the change, not before.
void boxarray::note_filling(cube_index at) {
    if (!by_columns_) return;
    const std::uint64_t bit = std::uint64_t{1} << (at.k - 1);
    std::uint64_t& word = filled_[column(at.i, at.j)];
    word = boxes_[slot(at)].empty() ? word & ~bit : word | bit;
}

void boxarray::file_in(cube_index at, int item) {
    boxes_[slot(at)].push_back(item);
    note_filling(at);
}

void boxarray::take_from(cube_index at, int item) {
    std::erase(boxes_[slot(at)], item);
    note_filling(at);
}

cube_index boxarray::insert(int item, point3 p) {
    const cube_index at = box_index(p);
    file_in(at, item);
    return at;
}

cube_index boxarray::move_item(int item, cube_index from, point3 p) {
    if (box_index(p) == from) return from;
    std::vector<int>& old = boxes_[slot(from)];
    // Only the first entry goes, unlike in `take_from`. An item that is not found under `from` is
    // still filed in its new cube.
    if (const auto place = std::ranges::find(old, item); place != old.end()) old.erase(place);
    note_filling(from);
    return insert(item, p);
}

// Every filed item must be a valid index of `map`. Items keep their cubes and order: 2, 5, 7 with
// map[2] = 2, map[5] = 0 and map[7] = 4 become 2, 4.
void boxarray::renumber(const lvector& map) {
    for (std::vector<int>& box : boxes_) {
        for (int& item : box) item = map[item];
        std::erase_if(box, [](int item) { return item <= 0; });
    }
    // Dropping items can empty a cube, so its bit is renewed.
    for (int i = 1; i <= counts_.i; ++i)
        for (int j = 1; j <= counts_.j; ++j)
            for (int k = 1; k <= counts_.k; ++k) note_filling({i, j, k});
}

cube_index boxarray::near_items(point3 p, bool clear, const dbox3* within) {
    if (clear) {
        found_.clear();
        found_cubes_.clear();
        // A new search number outdates every stamp at once, without a pass over the grid.
        ++search_;
    }
    // Most cubes round a front hold nothing: those are passed over first.
    const auto add = [&](std::size_t s, cube_index cube) {
        // An empty cube is passed over without a stamp, so it can still be listed if it is filled
        // before the next `clear`.
        if (boxes_[s].empty() || found_in_[s] == search_) return;
        found_in_[s] = search_;
        found_.push_back(&boxes_[s]);
        found_cubes_.push_back(cube);
    };
    const cube_index at = box_index(p);
    // `box_index` clamps the corners to the grid. The cube of `p` itself is listed even when it
    // lies outside `within`.
    const cube_index low = within ? box_index(within->min) : cube_index{1, 1, 1};
    const cube_index high = within ? box_index(within->max) : counts_;
    const int first_k = std::max(at.k - layers_, low.k), last_k = std::min(at.k + layers_, high.k);
    const int first_i = std::max(at.i - layers_, low.i), last_i = std::min(at.i + layers_, high.i);
    const int first_j = std::max(at.j - layers_, low.j), last_j = std::min(at.j + layers_, high.j);
    if (!by_columns_) {
        add(slot(at), at);
        // Cubes that follow along z lie next to each other.
        for (int i = first_i; i <= last_i; ++i)
            for (int j = first_j; j <= last_j; ++j) {
                if (first_k > last_k) continue;
                std::size_t s = slot({i, j, first_k});
                for (int k = first_k; k <= last_k; ++k, ++s) add(s, {i, j, k});
            }
        return at;
    }
    // The same cubes in the same order, a column at a time: of its cubes in reach, those that
    // hold items and are not yet listed, from the lowest up.
    const auto list = [&](std::size_t c, int i, int j, std::uint64_t cubes)
        __attribute__((always_inline)) {
        // The column's word still holds what an older search listed; it is emptied when the
        // current search first meets the column.
        if (listed_by_[c] != search_) {
            listed_by_[c] = search_;
            listed_[c] = 0;
        }
        cubes &= ~listed_[c];
        listed_[c] |= cubes;
        // Each round clears the lowest set bit: binary 10100 yields k = 3, then k = 5.
        for (; cubes != 0; cubes &= cubes - 1) {
            const int k = std::countr_zero(cubes) + 1;
            found_.push_back(&boxes_[c * counts_.k + (k - 1)]);
            found_cubes_.push_back({i, j, k});
        }
    };
    const std::size_t own = column(at.i, at.j);
    if (const std::uint64_t cube = filled_[own] & (std::uint64_t{1} << (at.k - 1)); cube != 0)
        list(own, at.i, at.j, cube);
    // An empty range has to leave here, because the shift below would then be by 64 or more, which
    // is undefined.
    if (first_k > last_k) return at;
    // For k from 3 to 5 the first shift leaves three ones, and the second moves them to bits 2 to
    // 4.
    const std::uint64_t in_reach = (~std::uint64_t{0} >> (64 - (last_k - first_k + 1)))
                                   << (first_k - 1);
    for (int i = first_i; i <= last_i; ++i)
        for (int j = first_j; j <= last_j; ++j) {
            const std::size_t c = column(i, j);
            if (const std::uint64_t cubes = filled_[c] & in_reach; cubes != 0) list(c, i, j, cubes);
        }
    return at;
}

void boxarray::print_indices(std::span<const cube_index> indices, std::FILE* stream,
                             const char* caption) {
    std::fputs(caption, stream);
    for (int n = 0; const cube_index& at : indices) {
        if (n % 10 == 0) std::fprintf(stream, "\n %d|", n + 1);
        std::fprintf(stream, " (%d,%d,%d)", at.i, at.j, at.k);
        ++n;
    }
    std::fputc('\n', stream);
}
