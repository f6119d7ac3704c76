/*
 * Pins down how an Instant, a UTC time point in whole milliseconds, becomes text and is read back.
 * Two forms are covered: the stored one with milliseconds, and the internet one with whole seconds
 * and a zone offset. Writers are run against their own parsers, so a change to one side shows as a
 * broken round trip. Expected instants largely come from at(), which uses calendar types and none
 * of the parsers under test.
 */
#include "support/Instant.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace quib {
namespace {

using namespace std::chrono;

// The parts are added as they are, in UTC and counted from 1970-01-01, so 1969-12-31 at 23:59:59
// and 500 ms is -500 ms.
Instant at(year_month_day date, hours h, minutes m, seconds s, milliseconds ms = {}) {
    return Instant{sys_days{date}} + h + m + s + ms;
}

TEST(InstantTest, StoredTextRoundTrips) {
    struct Case {
        Instant instant;
        const char* text;
    };
    // The first day of year 0 and the last millisecond of 9999 are the ends of what four year
    // digits can hold. Half a second before 1970 is a negative count, which must still split into
    // second 59 and 500 ms.
    const Case cases[] = {
        {Instant{}, "1970-01-01 00:00:00.000"},
        {at(2024y / 2 / 29, 23h, 59min, 59s, 999ms), "2024-02-29 23:59:59.999"},
        {at(1969y / 12 / 31, 23h, 59min, 59s, 500ms), "1969-12-31 23:59:59.500"},
        {at(0y / 1 / 1, 0h, 0min, 0s), "0000-01-01 00:00:00.000"},
        {at(9999y / 12 / 31, 23h, 59min, 59s, 999ms), "9999-12-31 23:59:59.999"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(storedInstantText(c.instant), c.text);
        EXPECT_EQ(parseStoredInstant(c.text), c.instant) << c.text;
    }
}

// The stored text is read without the calendar types: every day from before the first leap
// rule's exception to after the next one, at a time that moves through the clock, reads back
// as the instant it was written from.
TEST(InstantTest, StoredTextReadsBackOnEveryDayOfFourCenturies) {
    const Instant first = at(1699y / 1 / 1, 0h, 0min, 0s);
    const Instant last = at(2101y / 3 / 1, 0h, 0min, 0s);
    std::int64_t step = 0;
    for (Instant day = first; day < last; day += days{1}) {
        ++step;
        // The factor and the day's length are both whole seconds, so the milliseconds come from
        // step % 1000 alone. Step 1 gives 02:11:59.001; step 11 gives 87,109,011 ms, which wraps
        // to 00:11:49.011 and so stays within the day.
        const Instant instant = day + milliseconds{(step * 7'919'000 + step % 1000) % 86'400'000};
        ASSERT_EQ(parseStoredInstant(storedInstantText(instant)), instant)
            << storedInstantText(instant);
    }
}

TEST(InstantTest, TruncatesTowardThePastToWholeMilliseconds) {
    const sys_time<microseconds> after{microseconds{1'700'000'000'123'999}};
    EXPECT_EQ(toInstant(after).time_since_epoch(), milliseconds{1'700'000'000'123});
    // Before 1970 truncation still goes to the earlier millisecond, not toward zero.
    const sys_time<microseconds> before{microseconds{-1}};
    EXPECT_EQ(toInstant(before).time_since_epoch(), milliseconds{-1});
    EXPECT_EQ(storedInstantText(toInstant(before)), "1969-12-31 23:59:59.999");
}

TEST(InstantTest, StoredTextRefusesAnythingElse) {
    // Several of these have the right 23 characters and fail on content alone: 2024-1-10 with four
    // fraction digits has its separators one place off, and a leading plus or blank would get past
    // a lenient number reader.
    const char* refused[] = {
        "",
        "2024-01-10 09:00:00",       // no milliseconds
        "2024-01-10 09:00:00.0000",  // too long
        "2024-01-10T09:00:00.000",   // wrong separator
        "2024-01-10 09:00:00,000",
        "2024/01/10 09:00:00.000",
        "2024-1-10 09:00:00.0000",
        "2023-02-29 00:00:00.000",  // not a leap year
        "2024-04-31 00:00:00.000",
        "2024-13-01 00:00:00.000",
        "2024-00-01 00:00:00.000",
        "2024-01-00 00:00:00.000",
        "2024-01-10 24:00:00.000",
        "2024-01-10 23:60:00.000",
        "2024-01-10 23:59:60.000",
        "2024-01-10 0a:00:00.000",
        "+024-01-10 09:00:00.000",
        "2024-01-10 09:00:00.00 ",
        " 024-01-10 09:00:00.000",
    };
    for (const char* text : refused) EXPECT_FALSE(parseStoredInstant(text)) << text;
}

TEST(InstantTest, YearsWithoutFourDigitsHaveNoText) {
    EXPECT_THROW(storedInstantText(at(10000y / 1 / 1, 0h, 0min, 0s)), std::out_of_range);
    EXPECT_THROW(storedInstantText(at(-1y / 12 / 31, 0h, 0min, 0s)), std::out_of_range);
    EXPECT_THROW(storedInstantText(Instant::max()), std::out_of_range);
    EXPECT_THROW(internetDateTime(Instant::min(), "UTC"), std::out_of_range);
}

TEST(InstantTest, TheEndOfTheLastDayHasTextsForBoundsAndOutput) {
    // The last day of year 9999 in a zone west of UTC ends in year 10000.
    const Instant end = at(10000y / 1 / 1, 8h, 0min, 0s);
    // Where storedInstantText throws, storedBoundText moves the instant to the nearest end of
    // years 0 to 9999.
    EXPECT_EQ(storedBoundText(end), "9999-12-31 23:59:59.999");
    EXPECT_EQ(storedBoundText(Instant::max()), "9999-12-31 23:59:59.999");
    EXPECT_EQ(storedBoundText(Instant::min()), "0000-01-01 00:00:00.000");
    EXPECT_EQ(storedBoundText(at(2024y / 1 / 10, 9h, 0min, 0s)), "2024-01-10 09:00:00.000");
    // Los Angeles is eight hours behind, so 08:00 UTC is its midnight. January 1 of year 10000 is
    // still written; January 2 is refused.
    EXPECT_EQ(internetDateTime(end, "America/Los_Angeles"), "10000-01-01T00:00:00-08:00");
    EXPECT_EQ(internetDateTime(at(10000y / 1 / 1, 0h, 0min, 0s), "UTC"), "10000-01-01T00:00:00Z");
    EXPECT_THROW(internetDateTime(at(10000y / 1 / 2, 0h, 0min, 0s), "UTC"), std::out_of_range);
}

TEST(InstantTest, UnixSecondsRoundDownAlsoBefore1970) {
    // Division toward zero would give 0 for -500 ms and -1 for -1001 ms; rounding down gives -1
    // and -2.
    EXPECT_EQ(unixSeconds(Instant{milliseconds{1999}}), 1);
    EXPECT_EQ(unixSeconds(Instant{milliseconds{-500}}), -1);
    EXPECT_EQ(unixSeconds(Instant{milliseconds{-1000}}), -1);
    EXPECT_EQ(unixSeconds(Instant{milliseconds{-1001}}), -2);
    EXPECT_EQ(fromUnixSeconds(-2).time_since_epoch(), milliseconds{-2000});
    EXPECT_EQ(fromUnixSeconds(1'704'877'200), at(2024y / 1 / 10, 9h, 0min, 0s));
    // As milliseconds this count would overflow 64 bits, so it is refused instead of wrapping.
    EXPECT_THROW(fromUnixSeconds(INT64_MAX), std::out_of_range);
}

TEST(InstantTest, InternetDateTimeUsesTheZonesOffsetAndZForZero) {
    struct Case {
        Instant instant;
        const char* zone;
        const char* text;
    };
    // A zone name that is not known is written as UTC rather than refused. In Kiritimati the date
    // moves on too: 23:30 plus 14 hours is 13:30 on the 11th.
    const Case cases[] = {
        {at(2024y / 1 / 10, 9h, 0min, 0s), "Europe/London", "2024-01-10T09:00:00Z"},
        {at(2024y / 7 / 10, 9h, 0min, 0s), "Europe/London", "2024-07-10T10:00:00+01:00"},
        {at(2024y / 1 / 10, 9h, 0min, 0s), "UTC", "2024-01-10T09:00:00Z"},
        {at(2024y / 1 / 10, 9h, 0min, 0s), "America/New_York", "2024-01-10T04:00:00-05:00"},
        {at(2024y / 1 / 10, 9h, 0min, 0s), "Asia/Kolkata", "2024-01-10T14:30:00+05:30"},
        {at(2024y / 1 / 10, 23h, 30min, 0s), "Pacific/Kiritimati", "2024-01-11T13:30:00+14:00"},
        {at(2024y / 1 / 10, 9h, 0min, 0s, 999ms), "Europe/Berlin", "2024-01-10T10:00:00+01:00"},
        {at(2024y / 1 / 10, 9h, 0min, 0s), "No/Such_Zone", "2024-01-10T09:00:00Z"},
        {at(2024y / 1 / 10, 9h, 0min, 0s), "", "2024-01-10T09:00:00Z"},
        {Instant{milliseconds{-1}}, "UTC", "1969-12-31T23:59:59Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(internetDateTime(c.instant, c.zone), c.text) << c.zone;
        // The text has no fraction, so it reads back as the instant rounded down: -1 ms is written
        // as 23:59:59 and read as -1 s.
        EXPECT_EQ(parseInternetDateTime(c.text), floor<seconds>(c.instant)) << c.text;
    }
}

TEST(InstantTest, ZoneOffsetsFollowClockChanges) {
    // Europe/Berlin moved to summer time at 01:00 UTC on 2024-03-31.
    EXPECT_EQ(zoneOffsetSeconds(at(2024y / 3 / 31, 0h, 59min, 59s, 999ms), "Europe/Berlin"), 3600);
    EXPECT_EQ(zoneOffsetSeconds(at(2024y / 3 / 31, 1h, 0min, 0s), "Europe/Berlin"), 7200);
    // January is summer in Adelaide: 9.5 hours plus one is 37800 seconds.
    EXPECT_EQ(zoneOffsetSeconds(at(2024y / 1 / 1, 0h, 0min, 0s), "Australia/Adelaide"), 37800);
    EXPECT_EQ(zoneOffsetSeconds(at(2024y / 1 / 1, 0h, 0min, 0s), "Not/A_Zone"), 0);
}

TEST(InstantTest, OffsetsWithOddSecondsStillNameTheSameInstant) {
    // Before 1880 Dublin kept local mean time, 25 minutes 21 seconds behind UTC.
    const Instant old = at(1850y / 6 / 1, 12h, 0min, 0s);
    // If the zone data lacked the odd seconds, the rest would prove nothing. The offset is -1521
    // s, but the text can only carry minutes: it uses -00:25 and shifts the clock to match,
    // 11:35:00 instead of the local 11:34:39, so the instant stays 12:00 UTC.
    ASSERT_NE(zoneOffsetSeconds(old, "Europe/Dublin") % 60, 0);
    const std::string text = internetDateTime(old, "Europe/Dublin");
    EXPECT_EQ(text, "1850-06-01T11:35:00-00:25");
    EXPECT_EQ(parseInternetDateTime(text), old);
}

TEST(InstantTest, InternetDateTimeParsingIsStrict) {
    EXPECT_EQ(parseInternetDateTime("2024-07-10T10:00:00+01:00"), at(2024y / 7 / 10, 9h, 0min, 0s));
    // The offset is subtracted: 00:30 at -01:30 is 02:00 UTC.
    EXPECT_EQ(parseInternetDateTime("2024-07-10T00:30:00-01:30"), at(2024y / 7 / 10, 2h, 0min, 0s));
    EXPECT_EQ(parseInternetDateTime("2024-07-10T10:00:00-00:00"),
              at(2024y / 7 / 10, 10h, 0min, 0s));
    const char* refused[] = {
        "",
        "2024-07-10T10:00:00",
        "2024-07-10T10:00:00z",
        "2024-07-10t10:00:00Z",
        "2024-07-10 10:00:00Z",
        "2024-07-10T10:00:00.123Z",
        "2024-07-10T10:00:00+0100",
        "2024-07-10T10:00:00+01",
        "2024-07-10T10:00:00+24:00",
        "2024-07-10T10:00:00+01:60",
        "2024-07-10T10:00:00 01:00",
        "2024-07-10T10:00:00Z ",
        "2023-02-29T10:00:00Z",
        "2024-07-10T25:00:00Z",
        "2024-07-10T10:00:00+01:00Z",
    };
    for (const char* text : refused) EXPECT_FALSE(parseInternetDateTime(text)) << text;
}

TEST(InstantTest, ZonesCanBeAskedFromManyThreads) {
    const Instant summer = at(2024y / 7 / 10, 9h, 0min, 0s);
    std::vector<std::thread> threads;
    std::vector<int> wrong(8, 0);
    for (std::size_t t = 0; t < wrong.size(); ++t) {
        // t is captured by value because the loop goes on changing it. Each thread writes its own
        // element of wrong, whose size stays fixed, so the counts need no lock; they are read
        // after the joins.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                if (internetDateTime(summer, t % 2 ? "Europe/London" : "Asia/Tokyo") !=
                    (t % 2 ? "2024-07-10T10:00:00+01:00" : "2024-07-10T18:00:00+09:00")) {
                    ++wrong[t];
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int count : wrong) EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace quib
