#include "model/Calendar.hpp"

#include <gtest/gtest.h>

#include "support/Instant.hpp"

namespace quib {
namespace {

Instant at(const char* text) {
    auto parsed = parseStoredInstant(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(Instant{});
}

std::string utc(Instant instant) {
    return storedInstantText(instant);
}

TEST(Calendar, UnknownZoneFallsBackToUtcAndIsReported) {
    Calendar calendar("Mars/Base");
    EXPECT_FALSE(calendar.zoneIsKnown());
    EXPECT_EQ(calendar.zoneId(), "UTC");
    EXPECT_FALSE(Calendar::make("Mars/Base").has_value());
    ASSERT_TRUE(Calendar::make("Europe/Berlin").has_value());
    EXPECT_EQ(Calendar::make("Europe/Berlin")->zoneId(), "Europe/Berlin");
}

TEST(Calendar, WeekRulesOutOfRangeFallBackToOne) {
    Calendar calendar("UTC", 9, 0);
    EXPECT_EQ(calendar.firstWeekday(), 1);
    EXPECT_EQ(calendar.minimumDaysInFirstWeek(), 1);
    EXPECT_EQ(Calendar("UTC", 2, 4).firstWeekday(), 2);
}

TEST(Calendar, FieldsAreReadInTheZone) {
    Calendar berlin("Europe/Berlin");
    CivilDateTime f = berlin.fields(at("2024-03-30 23:30:00.250"));
    EXPECT_EQ(f, (CivilDateTime{2024, 3, 31, 0, 30, 0, 250, 1}));
    CivilDateTime ny = Calendar("America/New_York").fields(at("2024-03-31 01:30:00.000"));
    EXPECT_EQ(ny.day, 30);
    EXPECT_EQ(ny.hour, 21);
    EXPECT_EQ(ny.weekday, 7);
}

TEST(Calendar, DaysAcrossClockChanges) {
    Calendar berlin("Europe/Berlin");
    Instant inSpringDay = at("2024-03-31 10:00:00.000");
    EXPECT_EQ(utc(berlin.startOfDay(inSpringDay)), "2024-03-30 23:00:00.000");
    EXPECT_EQ(utc(berlin.startOfNextDay(inSpringDay)), "2024-03-31 22:00:00.000");
    Instant inAutumnDay = at("2024-10-27 10:00:00.000");
    EXPECT_EQ(berlin.startOfNextDay(inAutumnDay) - berlin.startOfDay(inAutumnDay),
              std::chrono::hours(25));
}

TEST(Calendar, MidnightSkippedStartsTheDayAtTheChange) {
    // Clocks in Havana went from 00:00 to 01:00 on 2024-03-10.
    Calendar havana("America/Havana");
    EXPECT_EQ(utc(havana.startOfDay(at("2024-03-10 12:00:00.000"))), "2024-03-10 05:00:00.000");
}

TEST(Calendar, ADaySkippedEntirely) {
    Calendar apia("Pacific/Apia");
    Instant lastBefore = at("2011-12-30 09:59:59.000");  // 2011-12-29 23:59:59 local
    EXPECT_EQ(apia.fields(lastBefore).day, 29);
    EXPECT_EQ(utc(apia.startOfNextDay(lastBefore)), "2011-12-30 10:00:00.000");
    EXPECT_EQ(apia.fields(at("2011-12-30 10:00:00.000")).day, 31);
}

TEST(Calendar, WallTimesResolveToTheChangeOrTheFirstOccurrence) {
    Calendar berlin("Europe/Berlin");
    EXPECT_EQ(utc(*berlin.instant(2024, 3, 31, 2, 30)), "2024-03-31 01:00:00.000");
    EXPECT_EQ(utc(*berlin.instant(2024, 10, 27, 2, 30)), "2024-10-27 00:30:00.000");
    EXPECT_EQ(utc(*berlin.instant(2024, 7, 1, 12, 0)), "2024-07-01 10:00:00.000");
}

TEST(Calendar, ImpossibleFieldsGiveNoInstant) {
    Calendar calendar;
    EXPECT_FALSE(calendar.instant(2023, 2, 29).has_value());
    EXPECT_FALSE(calendar.instant(2024, 13, 1).has_value());
    EXPECT_FALSE(calendar.instant(2024, 4, 31).has_value());
    EXPECT_FALSE(calendar.instant(2024, 1, 1, 24).has_value());
    EXPECT_FALSE(calendar.instant(2024, 1, 1, 0, 60).has_value());
    EXPECT_TRUE(calendar.instant(2024, 2, 29).has_value());
}

TEST(Calendar, WeeksStartOnTheFirstWeekday) {
    Instant wednesday = at("2024-07-10 12:00:00.000");
    EXPECT_EQ(utc(Calendar("UTC", 1).startOfWeek(wednesday)), "2024-07-07 00:00:00.000");
    EXPECT_EQ(utc(Calendar("UTC", 2).startOfWeek(wednesday)), "2024-07-08 00:00:00.000");
    EXPECT_EQ(utc(Calendar("UTC", 4).startOfWeek(wednesday)), "2024-07-10 00:00:00.000");
    EXPECT_EQ(utc(Calendar("UTC", 5).startOfWeek(wednesday)), "2024-07-04 00:00:00.000");
}

TEST(Calendar, MonthsAndArithmetic) {
    Calendar berlin("Europe/Berlin");
    Instant mid = at("2024-03-15 12:00:00.000");
    EXPECT_EQ(utc(berlin.startOfMonth(mid)), "2024-02-29 23:00:00.000");
    EXPECT_EQ(utc(berlin.startOfNextMonth(mid)), "2024-03-31 22:00:00.000");
    EXPECT_EQ(utc(Calendar().startOfNextMonth(at("2024-12-31 23:59:59.999"))),
              "2025-01-01 00:00:00.000");
    EXPECT_EQ(utc(berlin.startOfYear(mid)), "2023-12-31 23:00:00.000");
    // Same wall time a day later, across the spring change: 23 hours later.
    EXPECT_EQ(utc(berlin.addingDays(at("2024-03-30 11:00:00.000"), 1)), "2024-03-31 10:00:00.000");
    EXPECT_EQ(utc(berlin.addingDays(at("2024-03-31 10:00:00.000"), -1)), "2024-03-30 11:00:00.000");
    // 02:30 on the day after does not exist: the moment of the change, 03:00.
    EXPECT_EQ(utc(berlin.addingDays(at("2024-03-30 01:30:00.000"), 1)), "2024-03-31 01:00:00.000");
    EXPECT_EQ(utc(Calendar().addingMonths(at("2024-01-31 08:00:00.000"), 1)),
              "2024-02-29 08:00:00.000");
    EXPECT_EQ(utc(Calendar().addingMonths(at("2024-03-31 08:00:00.000"), -13)),
              "2023-02-28 08:00:00.000");
}

TEST(Calendar, OffsetsAndEquality) {
    Calendar berlin("Europe/Berlin");
    EXPECT_EQ(berlin.offsetSeconds(at("2024-07-01 00:00:00.000")), 7200);
    EXPECT_EQ(berlin.offsetSeconds(at("2024-01-01 00:00:00.000")), 3600);
    EXPECT_EQ(Calendar("Asia/Kolkata").offsetSeconds(at("2024-01-01 00:00:00.000")), 19800);
    EXPECT_EQ(berlin, Calendar("Europe/Berlin"));
    EXPECT_FALSE(berlin == berlin.withFirstWeekday(2));
    EXPECT_EQ(berlin.withZone("Asia/Tokyo").zoneId(), "Asia/Tokyo");
}

TEST(Calendar, InstantsBefore1970) {
    Calendar calendar;
    CivilDateTime f = calendar.fields(at("1969-12-31 23:59:59.500"));
    EXPECT_EQ(f, (CivilDateTime{1969, 12, 31, 23, 59, 59, 500, 4}));
    EXPECT_EQ(utc(calendar.startOfDay(at("1969-12-31 23:59:59.500"))), "1969-12-31 00:00:00.000");
}

TEST(Calendar, GregorianAllTheWayBack) {
    Calendar calendar;
    EXPECT_FALSE(calendar.instant(1500, 2, 29).has_value());  // a leap day only in Julian terms
    EXPECT_TRUE(calendar.instant(1600, 2, 29).has_value());
    // The same civil date the stored instant text shows.
    Instant old = at("1000-06-15 12:00:00.000");
    CivilDateTime f = calendar.fields(old);
    EXPECT_EQ(f.year, 1000);
    EXPECT_EQ(f.month, 6);
    EXPECT_EQ(f.day, 15);
    EXPECT_EQ(utc(*calendar.instant(1000, 6, 15, 12)), "1000-06-15 12:00:00.000");
}

TEST(Calendar, DaysRollOverMonthsAndYears) {
    const Calendar calendar;
    const Calendar sundays("UTC", 1);
    struct Case {
        const char* at;
        const char* nextDay;
        const char* weekStart;  // weeks from Sunday
    };
    for (const Case& c : {
             Case{"2024-12-31 10:00:00.000", "2025-01-01 00:00:00.000", "2024-12-29 00:00:00.000"},
             Case{"2023-02-28 23:59:59.999", "2023-03-01 00:00:00.000", "2023-02-26 00:00:00.000"},
             Case{"2024-02-28 01:00:00.000", "2024-02-29 00:00:00.000", "2024-02-25 00:00:00.000"},
             Case{"2025-01-01 00:00:00.000", "2025-01-02 00:00:00.000", "2024-12-29 00:00:00.000"},
             Case{"1970-01-01 00:00:00.000", "1970-01-02 00:00:00.000", "1969-12-28 00:00:00.000"},
         }) {
        EXPECT_EQ(utc(calendar.startOfNextDay(at(c.at))), c.nextDay) << c.at;
        EXPECT_EQ(utc(sundays.startOfWeek(at(c.at))), c.weekStart) << c.at;
    }
    EXPECT_FALSE(calendar.instant(1900, 2, 29).has_value());
    EXPECT_TRUE(calendar.instant(2000, 2, 29).has_value());
    EXPECT_TRUE(calendar.instant(0, 2, 29).has_value());  // year 0 is a leap year
    EXPECT_FALSE(calendar.instant(-1, 2, 29).has_value());
    EXPECT_FALSE(calendar.instant(-100, 2, 29).has_value());
    EXPECT_TRUE(calendar.instant(-400, 2, 29).has_value());
}

}  // namespace
}  // namespace quib
