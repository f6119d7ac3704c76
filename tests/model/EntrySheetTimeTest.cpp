// Where an end goes when only its time of day is set, and the day counts and wall-clock
// placing it rests on, across clock changes.
#include "model/EntrySheetTime.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quib {
namespace {

const Calendar sheetBerlin("Europe/Berlin");

// A Berlin wall-clock time, "2024-03-04 22:00:05.250" (seconds and fraction optional).
Instant local(int year, int month, int day, int hour, int minute, int second = 0,
              int millisecond = 0) {
    return *sheetBerlin.instant(year, month, day, hour, minute, second) + Milliseconds{millisecond};
}

TEST(EntrySheetTimeTest, CombinePutsTheWallClockOnTheDayAndKeepsTheFraction) {
    const Instant time = local(2024, 3, 4, 10, 7, 42, 250);
    EXPECT_EQ(EntrySheetTime::combine(local(2024, 3, 4, 0, 0), time, sheetBerlin), time);
    EXPECT_EQ(EntrySheetTime::combine(local(2024, 3, 6, 18, 0), time, sheetBerlin),
              local(2024, 3, 6, 10, 7, 42, 250));
    // 02:30 does not exist on 31 March: the first time after the gap.
    EXPECT_EQ(
        EntrySheetTime::combine(local(2024, 3, 31, 12, 0), local(2024, 3, 30, 2, 30), sheetBerlin),
        local(2024, 3, 31, 3, 0));
    // 02:30 comes twice on 27 October: the earlier one.
    const Instant repeated = EntrySheetTime::combine(local(2024, 10, 27, 12, 0),
                                                     local(2024, 10, 26, 2, 30), sheetBerlin);
    EXPECT_EQ(sheetBerlin.offsetSeconds(repeated), 7200);
    EXPECT_EQ(sheetBerlin.fields(repeated).hour, 2);
}

TEST(EntrySheetTimeTest, WholeMinuteAndDaysCountTheCalendarsMinutesAndDays) {
    EXPECT_EQ(EntrySheetTime::wholeMinute(local(2024, 3, 4, 10, 7, 42, 250), sheetBerlin),
              local(2024, 3, 4, 10, 7));
    struct Case {
        Instant from;
        Instant to;
        int days;
    };
    const std::vector<Case> cases = {
        {local(2024, 3, 4, 23, 59), local(2024, 3, 5, 0, 1), 1},
        {local(2024, 3, 5, 0, 1), local(2024, 3, 4, 23, 59), -1},
        {local(2024, 3, 30, 12, 0), local(2024, 4, 1, 1, 0), 2},  // over a 23-hour day
        {local(2024, 10, 26, 0, 0), local(2024, 10, 27, 23, 59), 1},
        {local(1969, 12, 31, 12, 0), local(1970, 1, 1, 12, 0), 1},
        {local(2024, 3, 4, 8, 0), local(2024, 3, 4, 20, 0), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EntrySheetTime::days(c.from, c.to, sheetBerlin), c.days);
    }
}

TEST(EntrySheetTimeTest, AnEndThatFollowsTheStartWrapsPastMidnight) {
    struct Case {
        Instant time;
        Instant current;
        Instant start;
        Instant expected;
    };
    const Instant start = local(2024, 3, 4, 22, 0);
    const std::vector<Case> cases = {
        // Before the start in an earlier minute: the same time the next day.
        {local(2024, 3, 4, 1, 30), local(2024, 3, 4, 23, 0), start, local(2024, 3, 5, 1, 30)},
        {local(2024, 3, 4, 21, 59), local(2024, 3, 4, 23, 0), start, local(2024, 3, 5, 21, 59)},
        // In the start's own minute: the start.
        {local(2024, 3, 4, 22, 0, 5), local(2024, 3, 4, 23, 0), local(2024, 3, 4, 22, 0, 10),
         local(2024, 3, 4, 22, 0, 10)},
        // After the start: on its day.
        {local(2024, 3, 9, 23, 15), local(2024, 3, 4, 23, 0), start, local(2024, 3, 4, 23, 15)},
        // An end on the next day, less than a day after the start, still follows it.
        {local(2024, 3, 4, 23, 30), local(2024, 3, 5, 6, 0), start, local(2024, 3, 4, 23, 30)},
        // An end two days on keeps its own day.
        {local(2024, 3, 4, 10, 0), local(2024, 3, 6, 9, 0), start, local(2024, 3, 6, 10, 0)},
        // Next day, but a whole day or more after the start: its own day.
        {local(2024, 3, 4, 23, 0), local(2024, 3, 5, 22, 30), start, local(2024, 3, 5, 23, 0)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EntrySheetTime::end(c.time, c.current, c.start, sheetBerlin), c.expected);
    }
}

}  // namespace
}  // namespace quib
