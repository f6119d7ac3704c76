// Steps of the sheet's times and days, the end that follows a moved start, and which end
// control a refusal points at.
#include <gtest/gtest.h>

#include "model/EntrySheetTime.hpp"
#include "model/EntryValidation.hpp"

namespace quib {
namespace {

const Calendar stepsLondon("Europe/London");

Instant stepsAt(int year, int month, int day, int hour, int minute, int second = 0) {
    return *stepsLondon.instant(year, month, day, hour, minute, second);
}

TEST(EntrySheetStepsTest, TimeStepsLandOnWholeMinutesAndDayStepsOnTheDayStart) {
    const Instant time = stepsAt(2025, 3, 4, 10, 7, 42);
    EXPECT_EQ(EntrySheetTime::stepTime(time, 0, stepsLondon), stepsAt(2025, 3, 4, 10, 7));
    EXPECT_EQ(EntrySheetTime::stepTime(time, -15, stepsLondon), stepsAt(2025, 3, 4, 9, 52));
    EXPECT_EQ(EntrySheetTime::stepDay(time, 2, stepsLondon), stepsAt(2025, 3, 6, 0, 0));
    EXPECT_EQ(EntrySheetTime::stepDay(time, -1, stepsLondon), stepsAt(2025, 3, 3, 0, 0));
    EXPECT_TRUE(EntrySheetTime::sameTimeOfDay(time, stepsAt(2025, 7, 1, 10, 7, 3), stepsLondon));
    EXPECT_FALSE(EntrySheetTime::sameTimeOfDay(time, stepsAt(2025, 3, 4, 10, 8), stepsLondon));
}

TEST(EntrySheetStepsTest, AMovedStartTakesAFollowingEndAlongAndLeavesAnyOtherEnd) {
    struct Case {
        Instant oldStart, newStart, end, expected;
    };
    const Case cases[] = {
        // 23:00 to 01:00 the next day; the start moves to 08:00 two days later: 01:00 of that
        // day lies before the new start in an earlier minute, so the day after.
        {stepsAt(2025, 3, 4, 23, 0), stepsAt(2025, 3, 6, 8, 0), stepsAt(2025, 3, 5, 1, 0),
         stepsAt(2025, 3, 7, 1, 0)},
        // Same day: the end keeps its time on the new day.
        {stepsAt(2025, 3, 4, 9, 0), stepsAt(2025, 3, 5, 8, 0), stepsAt(2025, 3, 4, 10, 0),
         stepsAt(2025, 3, 5, 10, 0)},
        // In the new start's own minute: the start.
        {stepsAt(2025, 3, 4, 9, 0), stepsAt(2025, 3, 4, 10, 0, 30), stepsAt(2025, 3, 4, 10, 0, 10),
         stepsAt(2025, 3, 4, 10, 0, 30)},
        // An end two days on keeps its own day.
        {stepsAt(2025, 3, 4, 22, 0), stepsAt(2025, 3, 4, 21, 0), stepsAt(2025, 3, 6, 9, 0),
         stepsAt(2025, 3, 6, 9, 0)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            EntrySheetTime::endAfterStartTimeChange(c.oldStart, c.newStart, c.end, stepsLondon),
            c.expected);
}

TEST(EntrySheetStepsTest, AFutureEndPointsAtTheTimeTodayAndAtTheDateOnALaterDay) {
    const Instant now = stepsAt(2025, 3, 4, 12, 0);
    const Instant start = stepsAt(2025, 3, 4, 9, 0);
    using Case = EntryValidation::Case;
    EXPECT_EQ(EntryValidation{Case::futureEnd}.control(start, stepsAt(2025, 3, 4, 18, 0), now,
                                                       stepsLondon),
              EntryEndControl::time);
    EXPECT_EQ(EntryValidation{Case::futureEnd}.control(start, stepsAt(2025, 3, 5, 1, 0), now,
                                                       stepsLondon),
              EntryEndControl::date);
    EXPECT_EQ(EntryValidation{Case::endBeforeStart}.control(start, start, now, stepsLondon),
              EntryEndControl::date);
    EXPECT_EQ(EntryValidation{Case::zeroLength}.control(start, start, now, stepsLondon),
              EntryEndControl::time);
    EXPECT_EQ(EntryValidation{Case::startInFuture}.control(start, std::nullopt, now, stepsLondon),
              EntryEndControl::time);
}

TEST(EntrySheetStepsTest, TheNextCheckIsTheFutureEndOrRunningStart) {
    const Instant now = stepsAt(2025, 3, 4, 12, 0);
    EXPECT_EQ(EntryValidation::nextCheck(stepsAt(2025, 3, 4, 9, 0), std::nullopt, now),
              std::nullopt);
    EXPECT_EQ(
        EntryValidation::nextCheck(stepsAt(2025, 3, 4, 9, 0), stepsAt(2025, 3, 4, 12, 5), now),
        stepsAt(2025, 3, 4, 12, 5));
    EXPECT_EQ(EntryValidation::nextCheck(stepsAt(2025, 3, 4, 12, 1), std::nullopt, now),
              stepsAt(2025, 3, 4, 12, 1));
    EXPECT_EQ(EntryValidation::nextCheck(stepsAt(2025, 3, 4, 9, 0), now, now), std::nullopt);
}

}  // namespace
}  // namespace quib
