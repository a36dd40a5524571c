// The pool of the cell lists of nodes.
#include "mesh/core/node_cells.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

// Slot 0 is the guard, so there is one more record than nodes. Shrinking drops records without
// touching the pool, and their places stay unused until the next `compact`.
void node_cell_lists::resize(int nodes) { slots_.resize(static_cast<std::size_t>(nodes) + 1); }

// Places are handed out from the last block alone. A list never straddles two blocks, so what is
// left of a block that cannot hold `room` is given up.
std::int32_t node_cell_lists::allocate(int room, int wanted) {
    if (room > block_size) throw std::length_error("node_cell_lists: list too long");
    const int capacity = blocks_.empty() ? 0 : static_cast<int>(blocks_.back().size());
    if (top_ + room > capacity) {
        // Block numbers stay below 2^15, so block × 2^16 + offset fits a signed 32-bit `start`.
        // Offset 10 of the third block gives 2 × 65536 + 10 = 131082, even if the earlier blocks
        // are shorter than `block_size`.
        if (blocks_.size() >= (std::size_t{1} << (31 - block_bits)))
            throw std::length_error("node_cell_lists: pool full");
        // Blocks start small, for the many small meshes, and double up to the full size.
        blocks_.emplace_back(std::min(block_size, std::max({room, wanted, 2 * capacity})));
        top_ = 0;
    }
    const std::int32_t start =
        static_cast<std::int32_t>((blocks_.size() - 1) << block_bits) + top_;
    top_ += room;
    return start;
}

void node_cell_lists::push(int node, int cell) {
    slot& record = slots_[node];
    if (record.size == record.room) {
        // Rooms grow 6, 12, 24 and so on.
        const int room = std::max(first_room, 2 * record.room);
        const std::int32_t start = allocate(room);
        if (record.size > 0) {
            const int* from = items(node);
            std::copy(from, from + record.size,
                      blocks_[start >> block_bits].data() + (start & (block_size - 1)));
        }
        // The record changes only after the copy, since `items(node)` finds the old place through
        // it.
        record.start = start;
        record.room = room;
    }
    items(node)[record.size++] = cell;
}

void node_cell_lists::assign(int node, const lvector& cells) {
    slot& record = slots_[node];
    // The old cells are about to be overwritten, so a larger place is taken without copying them.
    if (cells.size() > record.room) {
        record.room = std::max(first_room, cells.size());
        record.start = allocate(record.room);
    }
    // An emptied list keeps its room; one that never had any has no place to copy to.
    if (cells.empty()) return void(record.size = 0);
    std::copy(cells.begin(), cells.end(), items(node));
    record.size = cells.size();
}

void node_cell_lists::move(int to, int from) {
    if (to != from) slots_[to] = std::exchange(slots_[from], {});
}

void node_cell_lists::clear_all() {
    // Rooms are kept, so refilling the lists needs no new places until one outgrows its room.
    for (slot& record : slots_) record.size = 0;
}

void node_cell_lists::compact() {
    node_cell_lists fresh;
    fresh.slots_ = slots_;
    std::int64_t total = 0;
    for (const slot& record : slots_) total += record.room;
    // Rooms only shrink below, so a total of up to `block_size` fits into a single block.
    const int wanted = static_cast<int>(std::min<std::int64_t>(total, block_size));
    for (int node = 1; node <= size(); ++node) {
        slot& record = fresh.slots_[node];
        if (record.size == 0) {
            record = {};
            continue;
        }
        // A list of 5 cells with room 24 shrinks to 6, as 24 > 2 × 6; with room 12 it keeps its
        // room to grow.
        const int least = std::max(first_room, record.size);
        // Rooms that have grown far beyond their lists shrink back.
        if (record.room > 2 * least) record.room = least;
        record.start = fresh.allocate(record.room, wanted);
        // The source is still read through the old records, which stay untouched until `fresh`
        // replaces the whole object.
        std::copy(items(node), items(node) + record.size, fresh.items(node));
    }
    *this = std::move(fresh);
}
