// A uniform grid of cubes in which numbered items are filed by position.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include "baselib/containers/vector1.h"
#include "baselib/numeric/box.h"
#include "baselib/numeric/point.h"

/// The 1-based place of a cube along x, y and z.
struct cube_index {
    int i = 0, j = 0, k = 0;
    bool operator==(const cube_index&) const = default;
};

/// Every cube lists its items in filing order. A point outside the grid belongs to the nearest
/// cube.
class boxarray {
public:
    static constexpr int default_axis_limit = 50;

    /// Lays empty cubes of edge `size` (positive) over the bounds, enlarged until no axis has more
    /// than `axis_limit`; `near_items` will search `search_layers` layers. Bounds that hold nothing
    /// get one cube at the origin. Returns the edge used.
    double create(const dbox3& bounds, double size, int search_layers,
                  int axis_limit = default_axis_limit);
    void release() { *this = {}; }
    bool empty() const { return boxes_.empty(); }

    double delta() const { return delta_; }
    cube_index counts() const { return counts_; }
    point3 centre(cube_index at) const {
        return origin_ + delta_ * point3{at.i - 0.5, at.j - 0.5, at.k - 0.5};
    }
    cube_index box_index(point3 p) const;
    const std::vector<int>& items(cube_index at) const { return boxes_[slot(at)]; }

    cube_index insert(int item, point3 p);
    /// Files the item in the cube, wherever it lies.
    void file_in(cube_index at, int item);
    /// Takes every entry of the item out of the cube.
    void take_from(cube_index at, int item);
    /// Refiles an item that was filed under `from`, if `p` lies in another cube.
    cube_index move_item(int item, cube_index from, point3 p);
    /// Replaces every item n by map[n], dropping those mapped to 0.
    void renumber(const lvector& map);

    /// Adds to `found`, once each, the cube of `p` and then the cubes within the search layers,
    /// of those that hold items when they are met: most cubes around a front hold none. With
    /// `within`, surrounding cubes that do not meet that box are left out. A cube met again before
    /// the next `clear` is not listed again, whatever it holds by then.
    cube_index near_items(point3 p, bool clear, const dbox3* within = nullptr);
    const std::vector<const std::vector<int>*>& found() const { return found_; }
    /// Beside `found`, the cube of each list.
    const std::vector<cube_index>& found_cubes() const { return found_cubes_; }

    /// The cube's place among all cubes, from 0 to one less than their number.
    std::size_t slot(cube_index at) const {
        return (std::size_t(at.i - 1) * counts_.j + (at.j - 1)) * counts_.k + (at.k - 1);
    }
    std::size_t cube_count() const { return boxes_.size(); }

    static void print_indices(std::span<const cube_index> indices, std::FILE* stream,
                              const char* caption);

private:
    /// The cubes of one line along z are a column, numbered from 0 as `slot` numbers its first.
    std::size_t column(int i, int j) const { return std::size_t(i - 1) * counts_.j + (j - 1); }
    /// Notes whether the cube holds items, after a change to its list.
    void note_filling(cube_index at);

    int layers_ = 0;
    cube_index counts_;
    double delta_ = 0;
    point3 origin_{};
    std::vector<std::vector<int>> boxes_;
    std::vector<const std::vector<int>*> found_;
    std::vector<cube_index> found_cubes_;
    std::vector<long> found_in_;  ///< Per cube, the last search that listed it.
    long search_ = 1;
    // Where a column has at most 64 cubes, a search reads it as words: bit k − 1 of a column's
    // word in `filled_` is set while its kth cube holds items, and in `listed_` once the search
    // of the column's stamp has listed that cube. Most cubes round a front hold nothing.
    bool by_columns_ = false;
    std::vector<std::uint64_t> filled_, listed_;
    std::vector<long> listed_by_;
};
