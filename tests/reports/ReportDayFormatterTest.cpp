/*
 * Checks that a day formatter made from a calendar writes an instant as the date its zone shows,
 * and that two formatters alive together don't mix their calendars.
 */
#include "reports/ReportDayFormatter.hpp"

#include <gtest/gtest.h>

#include "ReportValues.hpp"
#include "reports/Report.hpp"

namespace quib::testing {
namespace {

TEST(ReportDayFormatter, WritesTheDayInTheCalendarsZone) {
    struct Case {
        const char* zone;
        const char* instant;
        const char* day;
    };
    const Case cases[] = {
        {"UTC", "2024-03-05 23:59:59.999", "2024-03-05"},
        {"Pacific/Auckland", "2024-03-05 12:00:00.000", "2024-03-06"},
        {"America/New_York", "2024-03-05 03:00:00.000", "2024-03-04"},
        // The last days of December belong to next year's first week; the
        // text keeps the calendar year.
        {"Europe/Berlin", "2024-12-30 12:00:00.000", "2024-12-30"},
        {"UTC", "0999-01-02 00:00:00.000", "0999-01-02"},
    };
    for (const Case& c : cases) {
        const Calendar calendar = Calendar(c.zone, 2, 4);
        // The instants are UTC: 12:00 on the 5th is 01:00 on the 6th in Auckland (UTC+13), and
        // 03:00 is 22:00 on the 4th in New York (UTC-5).
        EXPECT_EQ(Report::dayFormatter(calendar).string(at(c.instant)), c.day) << c.zone;
    }
}

TEST(ReportDayFormatter, EachFormatterKeepsItsOwnCalendar) {
    const ReportDayFormatter tokyo = Report::dayFormatter(Calendar("Asia/Tokyo"));
    const ReportDayFormatter hawaii = Report::dayFormatter(Calendar("Pacific/Honolulu"));
    const Instant instant = at("2024-07-01 10:00:00.000");
    EXPECT_EQ(tokyo.string(instant), "2024-07-01");
    EXPECT_EQ(hawaii.string(instant), "2024-07-01");
    // Honolulu is ten hours behind UTC, so 10:00 is midnight there and one second less falls on 30
    // June.
    EXPECT_EQ(hawaii.string(at("2024-07-01 09:59:59.000")), "2024-06-30");
    EXPECT_EQ(tokyo.string(at("2024-06-30 15:00:00.000")), "2024-07-01");
}

}  // namespace
}  // namespace quib::testing
