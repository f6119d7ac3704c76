/*
 * Checks how the start or end of a time entry moves by a step or to a chosen time without crossing
 * its neighbours. Moves of a start or an end derive their bounds from the other end, the adjacent
 * entry and now, while the plain nudge and move take a lower and an upper bound directly. Steps
 * are given to a nudge in seconds, but labels and the step list use minutes.
 */
#include "model/TimeNudge.hpp"

#include <gtest/gtest.h>

#include "model/Calendar.hpp"

namespace quib {
namespace {

// All times lie on one UTC day, so no clock change can disturb the sums. The dereference needs
// valid clock fields.
Instant nudgeAt(int hour, int minute, int second = 0) {
    return *Calendar::utc().instant(2025, 3, 4, hour, minute, second);
}

TEST(TimeNudgeTest, AStartStopsAtThePreviousEndTheShortestSpanAndNow) {
    const Instant start = nudgeAt(9, 0), end = nudgeAt(10, 0), now = nudgeAt(12, 0);
    const Instant previous = nudgeAt(8, 50);
    // 900 seconds back would be 8:45, so the start stops at the previous end, 8:50.
    EXPECT_EQ(TimeNudge::nudgeStart(start, -900, previous, end, now), previous);
    EXPECT_EQ(TimeNudge::nudgeStart(start, 300, previous, end, now), nudgeAt(9, 5));
    // The shortest span is one minute: with the end at 10:00, a start at 9:59:30 is pulled back to
    // 9:59.
    EXPECT_EQ(TimeNudge::moveStart(start, nudgeAt(9, 59, 30), previous, end, now), nudgeAt(9, 59));
    // Running, started at 11:58: now is the bound.
    EXPECT_EQ(TimeNudge::nudgeStart(nudgeAt(11, 58), 300, std::nullopt, std::nullopt, now), now);
    // Started after now: no upper bound.
    EXPECT_EQ(TimeNudge::nudgeStart(nudgeAt(12, 10), 300, std::nullopt, std::nullopt, now),
              nudgeAt(12, 15));
    // Seconds are kept.
    EXPECT_EQ(TimeNudge::nudgeStart(nudgeAt(9, 0, 30), 300, std::nullopt, end, now),
              nudgeAt(9, 5, 30));
}

TEST(TimeNudgeTest, AnEndStopsAtTheShortestSpanTheNextStartAndNow) {
    const Instant start = nudgeAt(9, 0), end = nudgeAt(10, 0), now = nudgeAt(12, 0);
    // One hour back would reach the start itself, so the end stops one minute after it.
    EXPECT_EQ(TimeNudge::nudgeEnd(end, -3600, start, std::nullopt, now), nudgeAt(9, 1));
    EXPECT_EQ(TimeNudge::nudgeEnd(end, 900, start, nudgeAt(10, 10), now), nudgeAt(10, 10));
    // A next start before the end sets no bound; now does.
    EXPECT_EQ(TimeNudge::nudgeEnd(end, 9000, start, nudgeAt(9, 30), now), now);
    // An end after now without a next entry moves freely.
    EXPECT_EQ(TimeNudge::nudgeEnd(nudgeAt(12, 30), 900, start, std::nullopt, now), nudgeAt(12, 45));
}

TEST(TimeNudgeTest, AnEntryShorterThanTheShortestSpanOnlyGrows) {
    const Instant start = nudgeAt(9, 0), end = nudgeAt(9, 0, 30), now = nudgeAt(12, 0);
    // The entry lasts 30 seconds, so the latest start for a full minute would be 8:59:30, before
    // the current one. The start is neither pulled back there nor moved on to 9:01, past the end;
    // it stays. Growing in either direction takes the full step.
    EXPECT_EQ(TimeNudge::nudgeStart(start, 60, std::nullopt, end, now), start);
    EXPECT_EQ(TimeNudge::nudgeEnd(end, -60, start, std::nullopt, now), end);
    EXPECT_EQ(TimeNudge::nudgeStart(start, -60, std::nullopt, end, now), nudgeAt(8, 59));
    EXPECT_EQ(TimeNudge::nudgeEnd(end, 60, start, std::nullopt, now), nudgeAt(9, 1, 30));
}

TEST(TimeNudgeTest, ATimeAlreadyBeyondABoundMovesByTheFullStep) {
    const Instant previous = nudgeAt(9, 10);
    // The lower bound, 9:10, is already behind this time's reach, so it does not hold the time:
    // 9:00 goes to 8:55 and is not pushed up to 9:10.
    EXPECT_EQ(TimeNudge::nudge(nudgeAt(9, 0), -300, previous, std::nullopt), nudgeAt(8, 55));
    EXPECT_EQ(TimeNudge::nudge(nudgeAt(9, 0), 900, previous, std::nullopt), nudgeAt(9, 15));
    EXPECT_EQ(TimeNudge::nudge(nudgeAt(9, 0), 0, previous, nudgeAt(9, 0)), nudgeAt(9, 0));
    // Bounds are inclusive, so a move may land exactly on one.
    EXPECT_EQ(TimeNudge::move(nudgeAt(9, 0), nudgeAt(9, 20), std::nullopt, nudgeAt(9, 20)),
              nudgeAt(9, 20));
}

TEST(TimeNudgeTest, TheEarliestBoundSkipsAbsentAndEarlierTimes) {
    EXPECT_EQ(TimeNudge::earliestBound({}, nudgeAt(9, 0)), std::nullopt);
    EXPECT_EQ(TimeNudge::earliestBound({std::nullopt, nudgeAt(8, 0)}, nudgeAt(9, 0)), std::nullopt);
    // A time equal to the reference still counts as a bound, so 9:00 wins over 11:00 while 8:00 is
    // skipped.
    EXPECT_EQ(
        TimeNudge::earliestBound({nudgeAt(11, 0), nudgeAt(9, 0), nudgeAt(8, 0)}, nudgeAt(9, 0)),
        nudgeAt(9, 0));
}

TEST(TimeNudgeTest, LabelsWriteHoursOnlyForWholeHours) {
    // The sign is U+2212, not a hyphen; the escape takes exactly four hex digits, so the 15 after
    // it is text. 90 is no whole number of hours and stays in minutes, and so does 0, although it
    // divides by 60.
    const std::pair<int, const char*> cases[] = {
        {-15, "\u221215m"}, {-5, "\u22125m"},   {1, "+1m"},   {15, "+15m"},
        {60, "+1h"},        {-120, "\u22122h"}, {90, "+90m"}, {0, "+0m"},
    };
    for (const auto& [minutes, text] : cases) EXPECT_EQ(TimeNudge::label(minutes), text) << minutes;
    std::vector<std::string> labels;
    for (const int step : TimeNudge::steps) labels.push_back(TimeNudge::label(step));
    EXPECT_EQ(labels, (std::vector<std::string>{"\u221215m", "\u22125m", "\u22121m", "+1m", "+5m",
                                                "+15m"}));
}

}  // namespace
}  // namespace quib
