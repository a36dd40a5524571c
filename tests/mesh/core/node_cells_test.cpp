/*
 * Checks per-node cell lists against plain vectors and literal values. One test fills thousands of
 * lists by interleaved pushes and compares them all, then again after a removal and compaction,
 * along with a copy. The other edits a few short lists and checks what each holds afterwards.
 * Nodes are numbered from 1.
 */
#include "mesh/core/node_cells.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

using testing::ElementsAre;
using testing::ElementsAreArray;

namespace {

std::vector<int> cells_of(const node_cell_lists& lists, int node) {
    const auto list = lists[node];
    return {list.begin(), list.end()};
}

}  // namespace

// Lists grow past their room and past the end of a block in any order of pushes; every list keeps
// its own cells in order, also after compaction and a copy.
TEST(NodeCellLists, ListsKeepTheirCellsThroughGrowthAndCompaction) {
    node_cell_lists lists;
    constexpr int nodes = 3000;
    lists.resize(nodes);
    std::vector<std::vector<int>> expected(nodes + 1);
    // Start and stride vary by round, so the lists grow interleaved and to uneven lengths. Node 5
    // is first reached in rounds 4 and 10.
    for (int round = 1; round <= 40; ++round)
        for (int node = round % 7 + 1; node <= nodes; node += round % 5 + 1) {
            lists[node].push(round * 10000 + node);
            expected[node].push_back(round * 10000 + node);
        }
    for (int node = 1; node <= nodes; ++node) ASSERT_EQ(cells_of(lists, node), expected[node]);

    // The argument is a value, not a position: here 100005, pushed in round 10.
    lists[5].remove(expected[5][1]);
    expected[5].erase(expected[5].begin() + 1);
    lists.compact();
    const node_cell_lists copy = lists;
    for (int node = 1; node <= nodes; ++node) {
        ASSERT_EQ(cells_of(lists, node), expected[node]);
        ASSERT_EQ(cells_of(copy, node), expected[node]);
    }
}

TEST(NodeCellLists, EditsActOnOneListOnly) {
    node_cell_lists lists;
    lists.resize(4);
    for (const int cell : {7, 0, 8, 7, 9}) lists[2].push_unique(cell);
    lists[3] = lvector{1, 0, 2, 0, 3, 4, 5, 6, 7};
    // The zero and the second 7 were not stored. Positions count from 1, and reading past the end
    // gives 0.
    EXPECT_THAT(lists[2], ElementsAre(7, 8, 9));
    EXPECT_EQ(lists[2].find(9), 3);
    EXPECT_EQ(lists[2].get(4), 0);

    lists[3].drop_zeros();
    EXPECT_THAT(lists[3], ElementsAre(1, 2, 3, 4, 5, 6, 7));
    lists[3].remove(4);
    EXPECT_THAT(lists[3], ElementsAre(1, 2, 3, 5, 6, 7));

    // The target comes first; the source is left empty.
    lists.move(1, 3);
    EXPECT_TRUE(lists[3].empty());
    EXPECT_THAT(lists[1], ElementsAreArray(std::vector<int>{1, 2, 3, 5, 6, 7}));
    lists.resize(2);
    lists.resize(4);
    EXPECT_TRUE(lists[4].empty());
    EXPECT_THAT(lists[2], ElementsAre(7, 8, 9));
    lists.clear_all();
    EXPECT_TRUE(lists[1].empty());
    EXPECT_TRUE(lists[2].empty());
}
