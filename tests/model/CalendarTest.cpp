/*
 * Checks calendar arithmetic in a time zone: reading civil fields from an instant, finding the
 * instant of a wall time, and finding the starts of days, weeks, months and years. The cases
 * gather where simple arithmetic goes wrong, such as clock changes, skipped days, leap years and
 * dates before 1970. Most expectations are written as UTC text, so a zone's offset shows up in the
 * expected hour. The last test compares the calendar with an ICU calendar set to the same rules,
 * around the clock changes of several zones.
 */
#include "model/Calendar.hpp"

#include <gtest/gtest.h>
#include <unicode/basictz.h>
#include <unicode/gregocal.h>
#include <unicode/tztrans.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "ModelValues.hpp"
#include "support/Instant.hpp"

namespace quib {
namespace {

using modeltest::at;

// Prints in UTC whatever zone is being tested, so an expected text names one exact instant, even
// inside a repeated hour.
std::string utc(Instant instant) {
    return storedInstantText(instant);
}

TEST(Calendar, UnknownZoneFallsBackToUtcAndIsReported) {
    // The two ways to build a calendar differ on a bad zone: the constructor goes on in UTC and
    // remembers that the zone was unknown, while make gives nothing.
    Calendar calendar("Mars/Base");
    EXPECT_FALSE(calendar.zoneIsKnown());
    EXPECT_EQ(calendar.zoneId(), "UTC");
    EXPECT_FALSE(Calendar::make("Mars/Base").has_value());
    ASSERT_TRUE(Calendar::make("Europe/Berlin").has_value());
    EXPECT_EQ(Calendar::make("Europe/Berlin")->zoneId(), "Europe/Berlin");
}

TEST(Calendar, WeekRulesOutOfRangeFallBackToOne) {
    // Weekdays run from 1 for Sunday to 7 for Saturday, so 9 is out of range, as is a first week
    // of 0 days.
    Calendar calendar("UTC", 9, 0);
    EXPECT_EQ(calendar.firstWeekday(), 1);
    EXPECT_EQ(calendar.minimumDaysInFirstWeek(), 1);
    EXPECT_EQ(Calendar("UTC", 2, 4).firstWeekday(), 2);
}

TEST(Calendar, FieldsAreReadInTheZone) {
    Calendar berlin("Europe/Berlin");
    // Berlin is still one hour ahead here, because its clocks change at 01:00 UTC on the 31st. So
    // 23:30 on the 30th reads as 00:30 on the 31st, a Sunday, hence the last field 1.
    CivilDateTime f = berlin.fields(at("2024-03-30 23:30:00.250"));
    EXPECT_EQ(f, (CivilDateTime{2024, 3, 31, 0, 30, 0, 250, 1}));
    CivilDateTime ny = Calendar("America/New_York").fields(at("2024-03-31 01:30:00.000"));
    EXPECT_EQ(ny.day, 30);
    EXPECT_EQ(ny.hour, 21);
    EXPECT_EQ(ny.weekday, 7);
}

TEST(Calendar, DaysAcrossClockChanges) {
    Calendar berlin("Europe/Berlin");
    // This day has 23 hours, from 23:00 UTC to 22:00 UTC. Adding 24 hours to its start would give
    // 01:00 on the day after.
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
    // There is no 00:00 on this day. The day starts at the change, when local clocks show 01:00,
    // which is 05:00 UTC.
    EXPECT_EQ(utc(havana.startOfDay(at("2024-03-10 12:00:00.000"))), "2024-03-10 05:00:00.000");
}

TEST(Calendar, ADaySkippedEntirely) {
    Calendar apia("Pacific/Apia");
    Instant lastBefore = at("2011-12-30 09:59:59.000");  // 2011-12-29 23:59:59 local
    EXPECT_EQ(apia.fields(lastBefore).day, 29);
    // Samoa left out 30 December 2011, so the day after the 29th is the 31st. The next day's start
    // cannot be found by adding one to the day number and taking that midnight as given.
    EXPECT_EQ(utc(apia.startOfNextDay(lastBefore)), "2011-12-30 10:00:00.000");
    EXPECT_EQ(apia.fields(at("2011-12-30 10:00:00.000")).day, 31);
}

TEST(Calendar, WallTimesResolveToTheChangeOrTheFirstOccurrence) {
    Calendar berlin("Europe/Berlin");
    // 02:30 does not exist on this day. The result is the moment of the change, 01:00 UTC, and not
    // a time half an hour past it.
    EXPECT_EQ(utc(*berlin.instant(2024, 3, 31, 2, 30)), "2024-03-31 01:00:00.000");
    // 02:30 comes twice. The first, still in summer time at two hours ahead, is 00:30 UTC; the
    // second would be 01:30 UTC.
    EXPECT_EQ(utc(*berlin.instant(2024, 10, 27, 2, 30)), "2024-10-27 00:30:00.000");
    EXPECT_EQ(utc(*berlin.instant(2024, 7, 1, 12, 0)), "2024-07-01 10:00:00.000");
}

TEST(Calendar, ImpossibleFieldsGiveNoInstant) {
    Calendar calendar;
    EXPECT_FALSE(calendar.instant(2023, 2, 29).has_value());
    EXPECT_FALSE(calendar.instant(2024, 13, 1).has_value());
    EXPECT_FALSE(calendar.instant(2024, 4, 31).has_value());
    // Fields past their range are refused and not carried over, so hour 24 is not taken as the
    // next midnight.
    EXPECT_FALSE(calendar.instant(2024, 1, 1, 24).has_value());
    EXPECT_FALSE(calendar.instant(2024, 1, 1, 0, 60).has_value());
    EXPECT_TRUE(calendar.instant(2024, 2, 29).has_value());
}

TEST(Calendar, WeeksStartOnTheFirstWeekday) {
    // 10 July 2024 is weekday 4. A week that starts on 4 begins that same day, while one that
    // starts on 5 began six days earlier, on the 4th.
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
    // March starts one hour ahead of UTC and April two hours ahead, so the two month starts fall
    // at 23:00 and 22:00 UTC.
    EXPECT_EQ(utc(berlin.startOfNextMonth(mid)), "2024-03-31 22:00:00.000");
    EXPECT_EQ(utc(Calendar().startOfNextMonth(at("2024-12-31 23:59:59.999"))),
              "2025-01-01 00:00:00.000");
    EXPECT_EQ(utc(berlin.startOfYear(mid)), "2023-12-31 23:00:00.000");
    // Same wall time a day later, across the spring change: 23 hours later.
    EXPECT_EQ(utc(berlin.addingDays(at("2024-03-30 11:00:00.000"), 1)), "2024-03-31 10:00:00.000");
    EXPECT_EQ(utc(berlin.addingDays(at("2024-03-31 10:00:00.000"), -1)), "2024-03-30 11:00:00.000");
    // 02:30 on the day after does not exist: the moment of the change, 03:00.
    EXPECT_EQ(utc(berlin.addingDays(at("2024-03-30 01:30:00.000"), 1)), "2024-03-31 01:00:00.000");
    // February 2024 has no 31st, so the day is cut to the month's last, the 29th. Going back 13
    // months from March 2024 reaches February 2023, where the last day is the 28th.
    EXPECT_EQ(utc(Calendar().addingMonths(at("2024-01-31 08:00:00.000"), 1)),
              "2024-02-29 08:00:00.000");
    EXPECT_EQ(utc(Calendar().addingMonths(at("2024-03-31 08:00:00.000"), -13)),
              "2023-02-28 08:00:00.000");
}

TEST(Calendar, OffsetsAndEquality) {
    Calendar berlin("Europe/Berlin");
    // Offsets are positive east of Greenwich and include summer time, so Berlin has 7200 in July
    // and 3600 in January.
    EXPECT_EQ(berlin.offsetSeconds(at("2024-07-01 00:00:00.000")), 7200);
    EXPECT_EQ(berlin.offsetSeconds(at("2024-01-01 00:00:00.000")), 3600);
    EXPECT_EQ(Calendar("Asia/Kolkata").offsetSeconds(at("2024-01-01 00:00:00.000")), 19800);
    EXPECT_EQ(berlin, Calendar("Europe/Berlin"));
    // The week rules are part of equality: the same zone with another first weekday is a different
    // calendar.
    EXPECT_FALSE(berlin == berlin.withFirstWeekday(2));
    EXPECT_EQ(berlin.withZone("Asia/Tokyo").zoneId(), "Asia/Tokyo");
}

TEST(Calendar, InstantsBefore1970) {
    Calendar calendar;
    // This instant is 500 ms before the epoch. Division that rounds towards zero would put it on 1
    // January 1970, so days must be rounded down.
    CivilDateTime f = calendar.fields(at("1969-12-31 23:59:59.500"));
    EXPECT_EQ(f, (CivilDateTime{1969, 12, 31, 23, 59, 59, 500, 4}));
    EXPECT_EQ(utc(calendar.startOfDay(at("1969-12-31 23:59:59.500"))), "1969-12-31 00:00:00.000");
}

TEST(Calendar, GregorianAllTheWayBack) {
    Calendar calendar;
    // 1500 divides by 100 but not by 400, so the Gregorian rule gives it no leap day; 1600 divides
    // by 400 and has one.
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
    // Weeks may start in an earlier year: 1 January 2025 is a Wednesday, so its week from Sunday
    // starts on 29 December 2024.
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
    // The leap rule must also hold for negative years, where remainders can be negative: -1 and
    // -100 have no leap day, -400 has one.
    EXPECT_FALSE(calendar.instant(-1, 2, 29).has_value());
    EXPECT_FALSE(calendar.instant(-100, 2, 29).has_value());
    EXPECT_TRUE(calendar.instant(-400, 2, 29).has_value());
}


// An ICU calendar set up as the calendar's own: Gregorian all the way back, lenient, a
// skipped wall time moved on to the change and a repeated one read the first time.
std::unique_ptr<icu::Calendar> zoneCalendar(const char* zone) {
    UErrorCode status = U_ZERO_ERROR;
    // The ICU calendar takes ownership of the zone that createTimeZone returns, so nothing here
    // deletes it.
    auto calendar = std::make_unique<icu::GregorianCalendar>(
        icu::TimeZone::createTimeZone(zone), icu::Locale::getRoot(), status);
    EXPECT_TRUE(U_SUCCESS(status)) << zone;
    // By default ICU switches to the Julian calendar for dates before October 1582. Moving the
    // switch to the lowest possible time keeps old dates Gregorian.
    calendar->setGregorianChange(-std::numeric_limits<double>::max(), status);
    // The option for skipped wall times works only on a lenient calendar, so this has to stay on.
    calendar->setLenient(true);
    calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    return calendar;
}

CivilDateTime zoneFields(icu::Calendar& calendar, std::int64_t at) {
    // ICU calls do nothing once the status holds a failure, so the one check after the reads
    // covers them all.
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(static_cast<double>(at), status);
    // The extended year runs through 0 into negative numbers, where the plain year field would
    // need an era beside it. ICU months count from 0, hence the 1 added.
    CivilDateTime f{calendar.get(UCAL_EXTENDED_YEAR, status),
                    calendar.get(UCAL_MONTH, status) + 1,
                    calendar.get(UCAL_DATE, status),
                    calendar.get(UCAL_HOUR_OF_DAY, status),
                    calendar.get(UCAL_MINUTE, status),
                    calendar.get(UCAL_SECOND, status),
                    calendar.get(UCAL_MILLISECOND, status),
                    calendar.get(UCAL_DAY_OF_WEEK, status)};
    EXPECT_TRUE(U_SUCCESS(status));
    return f;
}

// Fields of instants and instants of wall times come out as the zone's own calendar gives
// them, next to every change of its clocks (skipped and repeated hours, a skipped day, half
// hours) and far from 1970.
TEST(Calendar, AgreesWithTheZonesCalendarAroundEveryClockChange) {
    using namespace std::chrono;
    constexpr std::int64_t minute = 60'000;
    for (const char* zone : {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe",
                             "Pacific/Apia", "America/Havana", "Asia/Kathmandu",
                             "America/St_Johns", "Africa/Casablanca", "Europe/Dublin", "UTC"}) {
        const Calendar calendar(zone);
        const std::unique_ptr<icu::Calendar> own = zoneCalendar(zone);
        // These starting values are not taken from the zone's rules. They probe far from 1970 and
        // on both sides of it, and they are all that a zone without clock changes, such as UTC, is
        // tested with.
        std::vector<std::int64_t> changes = {-62135596800000, -12219292800000, 0,
                                             253402300799000, -1};
        std::unique_ptr<icu::TimeZone> rules(icu::TimeZone::createTimeZone(zone));
        // Only ICU's basic zones can list their transitions, so the cast has to succeed before the
        // loop. The pointer looks into the object that rules owns.
        const auto* basic = dynamic_cast<const icu::BasicTimeZone*>(rules.get());
        ASSERT_NE(basic, nullptr) << zone;
        icu::TimeZoneTransition transition;
        double from = -2208988800000.0;  // 1900
        // The false asks for a transition strictly after the given time. With true, the call would
        // return the same transition again and the loop would not end.
        while (basic->getNextTransition(from, false, transition) &&
               transition.getTime() < 2208988800000.0) {  // 2040
            changes.push_back(static_cast<std::int64_t>(transition.getTime()));
            from = transition.getTime();
        }
        for (const std::int64_t change : changes) {
            for (std::int64_t step = -16; step <= 16; ++step) {
                // Covers four hours on each side of the change in quarter hours, step 0 being the
                // change itself. The remainder keeps the sign of the step, so up to 1998 ms are
                // added or taken away and seconds and milliseconds get tested too.
                const std::int64_t at = change + step * 15 * minute + (step % 3) * 999;
                const Instant instant{milliseconds{at}};
                ASSERT_EQ(calendar.fields(instant), zoneFields(*own, at)) << zone << " " << at;
            }
            // Wall times from three hours before the change's wall time to three after, those
            // skipped and those repeated included.
            const CivilDateTime before = zoneFields(*own, change - 3 * 60 * minute);
            const sys_days day{year{before.year} / before.month / before.day};
            // Counts the local clock reading as if it were UTC, so that stepping it below moves
            // the wall time evenly and runs straight through skipped and repeated hours.
            // Milliseconds are left out, as the wall times asked for have none.
            const std::int64_t wall =
                duration_cast<milliseconds>(day.time_since_epoch()).count() +
                ((before.hour * 60 + before.minute) * 60 + before.second) * 1000;
            // Steps through six hours of wall time. For the day skipped in Apia they run from
            // 21:00 on the 29th to 03:00 on the 30th, a date that never happened there.
            for (std::int64_t step = 0; step <= 24; ++step) {
                const std::int64_t local = wall + step * 15 * minute;
                // Rounding down and not towards zero gives times before 1970 the day they lie in
                // and leaves a time of day that is not negative.
                const sys_days localDay = floor<days>(sys_time<milliseconds>{milliseconds{local}});
                const year_month_day date{localDay};
                const hh_mm_ss clock{milliseconds{local} - localDay.time_since_epoch()};
                const int y = static_cast<int>(date.year());
                const int mo = static_cast<int>(static_cast<unsigned>(date.month()));
                const int d = static_cast<int>(static_cast<unsigned>(date.day()));
                const int h = static_cast<int>(clock.hours().count());
                const int mi = static_cast<int>(clock.minutes().count());
                const int s = static_cast<int>(clock.seconds().count());
                // Fields left from the earlier reads, milliseconds among them, would mix with the
                // ones set here.
                own->clear();
                own->set(UCAL_EXTENDED_YEAR, y);
                own->set(UCAL_MONTH, mo - 1);
                own->set(UCAL_DATE, d);
                own->set(UCAL_HOUR_OF_DAY, h);
                own->set(UCAL_MINUTE, mi);
                own->set(UCAL_SECOND, s);
                UErrorCode status = U_ZERO_ERROR;
                // ICU turns the set fields into a time only here, and this is where its options
                // for skipped and repeated times take effect.
                const double expected = own->getTime(status);
                ASSERT_TRUE(U_SUCCESS(status));
                const std::optional<Instant> got = calendar.instant(y, mo, d, h, mi, s);
                // A skipped wall time must give an instant as well; only impossible fields give
                // none.
                ASSERT_TRUE(got.has_value());
                ASSERT_EQ(got->time_since_epoch().count(), static_cast<std::int64_t>(expected))
                    << zone << " " << y << "-" << mo << "-" << d << " " << h << ":" << mi;
            }
        }
    }
}

}  // namespace
}  // namespace quib
