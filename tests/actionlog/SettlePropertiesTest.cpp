/*
 * Settles generated logs and checks rules that must hold whatever the log contains: input order
 * does not matter, repeated runs agree, handing the actions back loses none, and field sets stay
 * within what their actions carry. The tests share one list of log shapes, and the seed in a
 * failure message names the shape to rerun.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>

#include "SettleLogs.hpp"
#include "actionlog/Settle.hpp"

namespace quib::Settle {
namespace {

using namespace quib::testing;

// The remainders vary the settings out of step with each other. Seed 7 gives 2 + 1 = 3 machines, 4
// + 0 = 4 records and a stale share of 0.1 * 2 = 0.2.
std::vector<LogShape> shapes() {
    std::vector<LogShape> all;
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        all.push_back({.seed = seed,
                       .machines = 2 + static_cast<int>(seed % 3),
                       .groups = 150,
                       .records = 4 + static_cast<int>(seed % 7),
                       .stale = 0.1 * static_cast<double>(seed % 5),
                       .varied = true});
    }
    return all;
}

TEST(SettlePropertiesTest, AShuffledLogSettlesAlike) {
    for (const LogShape& shape : shapes()) {
        std::vector<LoggedAction> log = generateLog(shape);
        Outcome expected = settle(log, Schema{});
        // Made once per shape, outside the round loop, so the rounds draw on and do not repeat one
        // permutation.
        std::mt19937_64 random(shape.seed * 7919);
        for (int round = 0; round < 3; ++round) {
            std::vector<LoggedAction> shuffled = log;
            std::shuffle(shuffled.begin(), shuffled.end(), random);
            EXPECT_EQ(settle(std::move(shuffled), Schema{}), expected) << "seed " << shape.seed;
        }
    }
}

TEST(SettlePropertiesTest, SettlingTwiceGivesTheSameQuestionsAndIds) {
    for (const LogShape& shape : shapes()) {
        std::vector<LoggedAction> log = generateLog(shape);
        Outcome first = settle(log, Schema{});
        Outcome second = settle(log, Schema{});
        EXPECT_EQ(first.questions, second.questions) << "seed " << shape.seed;
        EXPECT_EQ(first, second) << "seed " << shape.seed;
    }
}

TEST(SettlePropertiesTest, HandingTheActionsBackSettlesAlikeAndLosesNone) {
    for (const LogShape& shape : shapes()) {
        const std::vector<LoggedAction> log = generateLog(shape);
        std::vector<LoggedAction> shuffled = log;
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937_64(shape.seed));
        // settleHandingBack reorders its argument in place, which the check on shuffled below
        // relies on; log is const and keeps the generated order.
        EXPECT_EQ(settleHandingBack(shuffled, Schema{}), settle(log, Schema{}))
            << "seed " << shape.seed;
        // Back in settling order: the same actions, whole, each once.
        std::vector<LoggedAction> expected = log;
        // Compares wall time, then count, machine and seq. std::sort may swap elements that
        // compare equal, so the key has to go down to the seq.
        const auto byTime = [](const LoggedAction& a, const LoggedAction& b) {
            return std::tie(a.atWall, a.atCount, a.machine, a.seq) <
                   std::tie(b.atWall, b.atCount, b.machine, b.seq);
        };
        std::sort(expected.begin(), expected.end(), byTime);
        EXPECT_EQ(shuffled, expected) << "seed " << shape.seed;
    }
}

TEST(SettlePropertiesTest, FieldSetsNameOnlyTheirActionsFields) {
    for (const LogShape& shape : shapes()) {
        std::vector<LoggedAction> log = generateLog(shape);
        Outcome outcome = settle(log, Schema{});
        // Counts the actions that have an entry, so that the test cannot pass by finding none to
        // check.
        std::size_t limited = 0;
        for (const LoggedAction& action : log) {
            auto entry = outcome.fields.find(action.id());
            if (entry == outcome.fields.end()) continue;
            ++limited;
            // Unreadable fields count as none, so a field set naming anything for such an action
            // fails below.
            Fields fields = fieldTexts(action.fields).value_or(Fields{});
            for (const std::string& field : entry->second) {
                EXPECT_EQ(fields.count(field), 1u)
                    << action.id() << " applies " << field << " it does not carry";
            }
        }
        // The logs are made so that some actions lose something.
        EXPECT_GT(limited, 0u) << "seed " << shape.seed;
    }
}

}  // namespace
}  // namespace quib::Settle
