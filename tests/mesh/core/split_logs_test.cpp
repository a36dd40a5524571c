/*
 * Checks that each cell's history of splits works as a stack that can also be moved, copied and
 * cleared whole. Histories are built from a numbered sequence of entries, so an expected history
 * is a stretch of that sequence, compared oldest first. Cells are numbered from 1.
 */
#include "mesh/core/split_logs.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Both values stay within 0 to 15: entry 5 is (5, 6), as 5 * 7 + 3 = 38 leaves 6. The sequence
// repeats after 16 entries.
split_entry entry(int k) {
    return {static_cast<std::uint8_t>(k % 16), static_cast<std::uint8_t>((k * 7 + 3) % 16)};
}

/// The history as (high, low) pairs, oldest first.
std::vector<std::pair<int, int>> pairs(const split_logs& logs, int cell) {
    std::vector<std::pair<int, int>> found;
    for (const split_entry e : logs.entries(cell)) found.emplace_back(e.high, e.low);
    return found;
}

std::vector<std::pair<int, int>> expected(int first, int count) {
    std::vector<std::pair<int, int>> made;
    for (int k = first; k < first + count; ++k) made.emplace_back(entry(k).high, entry(k).low);
    return made;
}

}  // namespace

// Deep histories spill beyond the packed slots; every push must be undone by a pop, newest first.
TEST(SplitLogs, PopsUndoPushesAtAnyDepth) {
    split_logs logs;
    logs.resize(3);
    constexpr int deep = 20;
    for (int k = 0; k < deep; ++k) {
        logs.push(2, entry(k));
        ASSERT_EQ(logs.depth(2), k + 1);
        ASSERT_EQ(logs.last(2).high, entry(k).high);
        ASSERT_EQ(logs.last(2).low, entry(k).low);
    }
    EXPECT_EQ(pairs(logs, 2), expected(0, deep));
    EXPECT_TRUE(logs.empty(1));
    EXPECT_TRUE(logs.empty(3));
    for (int k = deep - 1; k >= 0; --k) {
        ASSERT_EQ(logs.last(2).low, entry(k).low);
        logs.pop(2);
        ASSERT_EQ(pairs(logs, 2), expected(0, k));
    }
    EXPECT_TRUE(logs.empty(2));
    // Popping an empty history must leave it empty.
    logs.pop(2);
    EXPECT_TRUE(logs.empty(2));
}

// Compression moves histories down and copying takes them whole, deep ones included.
TEST(SplitLogs, MovesAndCopiesKeepWholeHistories) {
    split_logs logs;
    logs.resize(4);
    for (int k = 0; k < 10; ++k) logs.push(4, entry(k));
    for (int k = 0; k < 3; ++k) logs.push(1, entry(50 + k));
    // The target comes first, and its own three entries must be replaced, not kept below the ten
    // moved in.
    logs.move(1, 4);
    EXPECT_TRUE(logs.empty(4));
    EXPECT_EQ(pairs(logs, 1), expected(0, 10));
    logs.resize(2);
    logs.resize(4);
    EXPECT_TRUE(logs.empty(4));

    split_logs copy;
    copy.resize(2);
    copy.copy(2, logs, 1);
    EXPECT_EQ(pairs(copy, 2), expected(0, 10));
    // Clearing the source must not reach the copy, which keeps its ten entries.
    logs.clear(1);
    EXPECT_TRUE(logs.empty(1));
    EXPECT_EQ(copy.depth(2), 10);
    for (int k = 0; k < 9; ++k) copy.pop(2);
    EXPECT_EQ(pairs(copy, 2), expected(0, 1));
}
