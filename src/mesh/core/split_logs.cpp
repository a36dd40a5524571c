// The packed split histories of cells.
#include "mesh/core/split_logs.h"

#include <utility>

void split_logs::resize(int cells) {
    // Dropped cells are cleared first. A list left in `older_` would otherwise gain the entries of
    // a later cell with the same number.
    for (int cell = cells + 1; cell <= size(); ++cell) clear(cell);
    words_.resize(cells);
}

int split_logs::depth(int cell) const {
    // The flag spares cells with short histories the lookup in `older_`.
    const auto found = words_[cell] & older_flag ? older_.find(cell) : older_.end();
    return packed(cell) + (found == older_.end() ? 0 : static_cast<int>(found->second.size()));
}

// Entries take one byte each, the oldest in the lowest. Once the slots are full, the oldest moves
// to `older_`: slots a, b, …, y with z pushed become b, …, y, z, and a is appended to the older
// list.
void split_logs::push(int cell, split_entry entry) {
    std::uint64_t& word = words_[cell];
    const int count = packed(cell);
    std::uint64_t entries = word & ((std::uint64_t{1} << count_shift) - 1);
    if (count < slots) {
        entries |= pack(entry) << (8 * count);
        word = (word & older_flag) | entries | static_cast<std::uint64_t>(count + 1) << count_shift;
        return;
    }
    older_[cell].push_back(unpack(entries & entry_mask));
    entries = entries >> 8 | pack(entry) << (8 * (slots - 1));
    word = older_flag | entries | static_cast<std::uint64_t>(slots) << count_shift;
}

void split_logs::pop(int cell) {
    std::uint64_t& word = words_[cell];
    const int count = packed(cell);
    if (count == 0) return;
    // Keeps the bytes below the newest entry. A count of 0 has returned already, as it would make
    // the shift negative.
    std::uint64_t entries = word & ((std::uint64_t{1} << (8 * (count - 1))) - 1);
    if (!(word & older_flag)) {
        word = count == 1 ? 0 : entries | static_cast<std::uint64_t>(count - 1) << count_shift;
        return;
    }
    // A deeper history keeps the packed slots full.
    std::vector<split_entry>& older = older_.at(cell);
    // Undoes the spill in `push`: the entries move up one byte, and the latest of the older ones
    // returns to the lowest slot.
    entries = entries << 8 | pack(older.back());
    older.pop_back();
    std::uint64_t flag = older_flag;
    // The flag is set exactly while `older_` has a list for the cell, so both go together.
    if (older.empty()) {
        older_.erase(cell);
        flag = 0;
    }
    word = flag | entries | static_cast<std::uint64_t>(slots) << count_shift;
}

void split_logs::clear(int cell) {
    if (words_[cell] & older_flag) older_.erase(cell);
    words_[cell] = 0;
}

void split_logs::move(int to, int from) {
    // Without this test, `clear` would wipe the history that is to be moved.
    if (to == from) return;
    clear(to);
    if (words_[from] & older_flag) {
        older_[to] = std::move(older_.at(from));
        older_.erase(from);
    }
    words_[to] = std::exchange(words_[from], 0);
}

void split_logs::copy(int to, const split_logs& other, int from) {
    // Removes any older list of `to`, which would linger if the copied word has no flag.
    clear(to);
    words_[to] = other.words_[from];
    if (words_[to] & older_flag) older_[to] = other.older_.at(from);
}

std::vector<split_entry> split_logs::entries(int cell) const {
    std::vector<split_entry> all;
    // The older entries precede the packed ones, so the result runs from the first split to the
    // latest.
    if (words_[cell] & older_flag) all = older_.at(cell);
    for (int slot = 0; slot < packed(cell); ++slot)
        all.push_back(unpack(words_[cell] >> (8 * slot)));
    return all;
}
