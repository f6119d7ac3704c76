/*
 * Checks putInOrder on orders with no cycle, one and several, giving each item ten times its old
 * place as its value so that the result shows where it came from.
 */
#include "support/InPlaceOrder.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace quib {
namespace {

TEST(InPlaceOrderTest, EveryItemLandsWhereTheOrderNamesIt) {
    struct Case {
        const char* name;
        std::vector<std::size_t> order;
    };
    const std::vector<Case> cases = {
        {"empty", {}},
        {"one", {0}},
        {"as they stand", {0, 1, 2, 3}},
        {"reversed", {3, 2, 1, 0}},
        {"one long cycle", {1, 2, 3, 4, 0}},
        {"two cycles and a fixed point", {1, 0, 2, 5, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Move-only items: nothing may be copied on the way.
        std::vector<std::unique_ptr<int>> items;
        for (std::size_t i = 0; i < c.order.size(); ++i) {
            items.push_back(std::make_unique<int>(static_cast<int>(i) * 10));
        }
        // After the call, place i holds the item that stood at order[i]: with {1, 2, 3, 4, 0} the
        // values 0, 10, 20, 30, 40 become 10, 20, 30, 40, 0.
        putInOrder(items, c.order);
        ASSERT_EQ(items.size(), c.order.size());
        for (std::size_t i = 0; i < c.order.size(); ++i) {
            ASSERT_NE(items[i], nullptr) << "place " << i;
            EXPECT_EQ(*items[i], static_cast<int>(c.order[i]) * 10) << "place " << i;
        }
    }
}

}  // namespace
}  // namespace quib
