// The split histories of the cells of a computational mesh.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "baselib/containers/vector1.h"

/// One split in the history of a cell.
struct split_entry {
    /// Lines and triangles: the cell's number among the children, in ring order.
    /// Tetrahedra: the position of the cell's end of the split edge.
    std::uint8_t high : 4;
    /// The position of the vertex that the split made.
    std::uint8_t low : 4;
};

/// Per cell, the splits that made it, oldest first; merging undoes the newest.
///
/// Refinement reads and changes only the newest entries, of cells scattered over a large mesh. So
/// the newest seven entries of a cell are packed into one word, the words of all cells lie side by
/// side, and the older entries of a deeper history wait in a table of their own.
class split_logs {
public:
    int size() const { return words_.size(); }
    bool has(int cell) const { return words_.has(cell); }
    /// Added cells have empty histories.
    void resize(int cells);

    bool empty(int cell) const { return words_[cell] == 0; }
    int depth(int cell) const;
    /// The newest entry; the history must not be empty.
    split_entry last(int cell) const { return unpack(words_[cell] >> (8 * (packed(cell) - 1))); }
    void push(int cell, split_entry entry);
    /// Drops the newest entry, if there is one.
    void pop(int cell);
    void clear(int cell);
    /// The history of `to` becomes that of `from`, whose own becomes empty.
    void move(int to, int from);
    void copy(int to, const split_logs& other, int from);
    std::vector<split_entry> entries(int cell) const;

private:
    static constexpr int slots = 7;  ///< entries packed into a cell's word
    static constexpr int count_shift = 56;
    static constexpr std::uint64_t entry_mask = 0xff;
    static constexpr std::uint64_t older_flag = std::uint64_t{1} << 63;  ///< `older_` holds more

    static std::uint64_t pack(split_entry entry) {
        return static_cast<std::uint64_t>(entry.high << 4 | entry.low);
    }
    static split_entry unpack(std::uint64_t byte) {
        return {static_cast<std::uint8_t>((byte >> 4) & 0xf), static_cast<std::uint8_t>(byte & 0xf)};
    }
    int packed(int cell) const { return static_cast<int>((words_[cell] >> count_shift) & 0x7); }

    vector1<std::uint64_t> words_;  ///< entries in bytes 0 to 6, oldest first; the count in byte 7
    std::unordered_map<int, std::vector<split_entry>> older_;  ///< oldest first
};
