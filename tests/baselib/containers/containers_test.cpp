/*
 * Checks the containers where they differ from the standard ones: entries count from 1, and
 * matrices are stored row by row.
 */
#include <gmock/gmock.h>

#include <vector>

#include "baselib/containers/bitvector.h"
#include "baselib/containers/matrix1.h"

using testing::ElementsAre;

TEST(Vector1, ActsAsASetWithoutZero) {
    lvector list, sorted;
    // Both lists take 7 only once, but only push_unique drops the 0.
    for (const int value : {7, 0, 3, 7, -5}) {
        list.push_unique(value);
        sorted.insert_sorted(value);
    }
    EXPECT_THAT(list, ElementsAre(7, 3, -5));
    EXPECT_THAT(sorted, ElementsAre(-5, 0, 3, 7));
    // The sign is ignored: 5 finds -5, at index 3.
    EXPECT_EQ(list.find_pm(5), 3);
    // The last entry moves into the gap, so the order changes.
    list.remove_swap(7);
    EXPECT_THAT(list, ElementsAre(-5, 3));
    EXPECT_EQ(list[0], 0);
}

TEST(Vector1, RegrownEntriesAreZero) {
    dvector v{1, 2, 3};
    v.resize(1);
    v.resize(3);
    EXPECT_THAT(v, ElementsAre(1, 0, 0));
}

TEST(Matrix1, KeepsItsEntriesWhenReshaped) {
    lmatrix m{2, 2};
    m(1, 2) = 12;
    m(2, 1) = 21;
    m.resize(3, 3);
    const auto entries = m.entries();
    EXPECT_THAT(std::vector(entries.begin(), entries.end()),
                ElementsAre(0, 12, 0, 21, 0, 0, 0, 0, 0));
}

TEST(Bitvector, WalksItsMembersInOrder) {
    bitvector a, b;
    a.set_bit(70);
    b.set_bit(3);
    b.sum(a);
    EXPECT_EQ(b.next(0), 3);
    EXPECT_EQ(b.next(3), 70);
    // Nothing follows 70, so the second argument comes back.
    EXPECT_EQ(b.next(70, -1), -1);
    EXPECT_FALSE(b.test(1000));
}
