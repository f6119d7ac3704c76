// The last sleep: the clocks tell whether the machine slept since boot, the records when.
#include "platform/LastSleep.hpp"

#include <gtest/gtest.h>

namespace quib {
namespace {

struct GivenRecord final : SleepRecord {
    std::optional<double> slept;
    std::optional<Instant> start;
    std::optional<Instant> wake;
    mutable int recordReads = 0;

    std::optional<double> sleptSinceBoot() const override { return slept; }
    std::optional<Instant> lastSleepStart() const override {
        ++recordReads;
        return start;
    }
    std::optional<Instant> lastWake() const override {
        ++recordReads;
        return wake;
    }
};

Instant second(std::int64_t s) {
    return fromUnixSeconds(1'700'000'000 + s);
}

TEST(LastSleep, TheSpanRunsFromFallingAsleepToWaking) {
    struct Case {
        std::optional<double> slept;
        std::optional<Instant> start;
        std::optional<Instant> wake;
        std::optional<SleepSpan> expected;
    };
    const SleepSpan span{second(0), second(900)};
    for (const Case& each : std::vector<Case>{
             {900.0, second(0), second(900), span},
             // The clocks cannot say: the records alone decide.
             {std::nullopt, second(0), second(900), span},
             {900.0, std::nullopt, second(900), std::nullopt},
             {900.0, second(0), std::nullopt, std::nullopt},
             // A wake not after the sleep (a sleep still being recorded, or a clock set back).
             {900.0, second(900), second(900), std::nullopt},
             {900.0, second(900), second(0), std::nullopt},
         }) {
        GivenRecord record;
        record.slept = each.slept;
        record.start = each.start;
        record.wake = each.wake;
        EXPECT_EQ(LastSleep::span(record), each.expected);
    }
}

TEST(LastSleep, AMachineThatNeverSleptSinceBootReadsNoRecords) {
    GivenRecord record;
    record.slept = 0.0004;
    record.start = second(0);
    record.wake = second(900);
    EXPECT_EQ(LastSleep::span(record), std::nullopt);
    EXPECT_EQ(record.recordReads, 0);
}

TEST(LastSleep, ThisMachinesClocksNeverTellANegativeSleep) {
    // Whatever this machine's journal holds, the answer keeps the span's rule.
    if (const std::optional<SleepSpan> span = LastSleep::span()) {
        EXPECT_LT(span->start, span->end);
    }
    // The two clocks are read one after the other; many reads catch a race between them.
    const SystemSleepRecord record;
    for (int i = 0; i < 100'000; ++i) {
        const std::optional<double> slept = record.sleptSinceBoot();
        ASSERT_TRUE(slept.has_value());
        ASSERT_GE(*slept, 0.0) << "read " << i;
    }
}

}  // namespace
}  // namespace quib
