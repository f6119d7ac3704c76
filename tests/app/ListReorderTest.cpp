/*
 * Checks the arithmetic of dragging rows in a list: whether a drop changes anything, whether its
 * offsets fit, which gap a pointer is in, and the move itself. A destination is a gap counted
 * before the move, so four rows have gaps 0 to 4.
 */
#include "app/ListReorder.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace quib {
namespace {

TEST(ListReorderTest, MovesKeepBothRunsInOrder) {
    // Moving {0, 2} to 4 lifts A and C and sets them after B and D: BDAC. Moving {1, 3} to 2
    // gathers B and D in the gap before C: ABDC.
    const struct {
        ListReorder::Offsets from;
        long to;
        std::string result;
    } cases[] = {
        {{0}, 2, "BACD"},    {{3}, 0, "DABC"}, {{0}, 4, "BCDA"}, {{0, 2}, 4, "BDAC"},
        {{1, 3}, 2, "ABDC"}, {{1}, 1, "ABCD"}, {{1}, 2, "ABCD"}, {{}, 4, "ABCD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        ASSERT_TRUE(ListReorder::isInBounds(c.from, c.to, 4));
        std::vector<char> rows{'A', 'B', 'C', 'D'};
        ListReorder::move(rows, c.from, c.to);
        EXPECT_EQ(std::string(rows.begin(), rows.end()), c.result);
    }
}

TEST(ListReorderTest, NoOpDropsBoundsAndGaps) {
    // Row 1 lies between gaps 1 and 2, so a drop in either leaves it in place.
    EXPECT_FALSE(ListReorder::moves(1, 1));
    EXPECT_FALSE(ListReorder::moves(1, 2));
    EXPECT_TRUE(ListReorder::moves(1, 3));
    EXPECT_TRUE(ListReorder::moves(1, 0));

    EXPECT_FALSE(ListReorder::isInBounds({4}, 0, 4));
    EXPECT_FALSE(ListReorder::isInBounds({0}, 5, 4));
    EXPECT_FALSE(ListReorder::isInBounds({0}, -1, 4));
    EXPECT_FALSE(ListReorder::isInBounds({-1}, 0, 4));
    EXPECT_TRUE(ListReorder::isInBounds({}, 4, 4));
    EXPECT_TRUE(ListReorder::isInBounds({}, 0, 0));

    // The gap is the index of the first midpoint strictly above y, or the count when there is
    // none. So 10 gives 1, and NaN, which compares false with everything, gives 3.
    const std::vector<double> midpoints{10, 30, 50};
    EXPECT_EQ(ListReorder::gap(5, midpoints), 0);
    EXPECT_EQ(ListReorder::gap(10, midpoints), 1);
    EXPECT_EQ(ListReorder::gap(15, midpoints), 1);
    EXPECT_EQ(ListReorder::gap(60, midpoints), 3);
    EXPECT_EQ(ListReorder::gap(std::numeric_limits<double>::quiet_NaN(), midpoints), 3);
    EXPECT_EQ(ListReorder::gap(5, {}), 0);
    // Unsorted: the first midpoint above y wins.
    EXPECT_EQ(ListReorder::gap(20, {10, 50, 30}), 1);
}

}  // namespace
}  // namespace quib
