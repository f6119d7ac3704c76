/*
 * Checks the rule that assigns a value only when it differs, returns whether it did, and tells
 * observers which property changed. The tests keep the values in local variables and record what
 * the observers hear.
 */
#include "support/ChangeRule.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quib {
namespace {

enum class Field { name, items };

TEST(ChangeRule, TellsOnlyADifferentValueAndOnlyItsProperty) {
    ChangeRule<Field> rule;
    std::vector<Field> told;
    rule.observe([&](Field field) { told.push_back(field); });

    std::string name = "a";
    std::vector<int> items{1, 2};
    // Setting an equal value returns false and must stay silent, for a container as for a string.
    EXPECT_FALSE(rule.set(name, "a", Field::name));
    EXPECT_FALSE(rule.set(items, std::vector<int>{1, 2}, Field::items));
    EXPECT_TRUE(told.empty());

    EXPECT_TRUE(rule.set(items, std::vector<int>{1, 3}, Field::items));
    EXPECT_EQ(items, (std::vector<int>{1, 3}));
    EXPECT_EQ(told, (std::vector<Field>{Field::items}));
}

TEST(ChangeRule, TwoAbsentValuesAreEqualAndRemovedObserversHearNothing) {
    ChangeRule<Field> rule;
    int first = 0;
    int second = 0;
    const auto token = rule.observe([&](Field) { ++first; });
    rule.observe([&](Field) { ++second; });

    std::optional<int> value;
    EXPECT_FALSE(rule.set(value, std::optional<int>{}, Field::name));
    EXPECT_TRUE(rule.set(value, std::optional<int>{0}, Field::name));
    rule.stopObserving(token);
    rule.tell(Field::name);
    // The first observer heard only the change from absent to 0. The second also heard the direct
    // tell after the first was removed, hence 1 and 2.
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
}

}  // namespace
}  // namespace quib
