/*
 * Checks how a report's entries are split into days, newest first, and what a day then shows: its
 * total, its entry count, its title and whether it starts out expanded. Most of the tests build
 * entries for one company, wrap them with a range and a calendar in a Report, and hand that to the
 * static functions of ReportDayGroup; the totals test fills a group by hand instead. The now given
 * to the report matters, since it decides which day counts as today.
 */
#include "reports/ReportDayGroup.hpp"

#include <gtest/gtest.h>

#include "ReportViewValues.hpp"
#include "model/ReportPeriod.hpp"

namespace quib {
namespace {

using testing::at;
using testing::companyWithProjects;
using testing::days;
using testing::entryOf;
using testing::reportOf;

// Keeps the order of the groups, so one comparison checks both the days and their order.
std::vector<std::string> dayTexts(const std::vector<ReportDayGroup>& groups) {
    std::vector<std::string> texts;
    for (const auto& group : groups) texts.push_back(group.day.string());
    return texts;
}

class ReportDayGroupTest : public ::testing::Test {
protected:
    CompanyTotal acme = companyWithProjects("Acme", "#3B82F6", {{"Site"}});
    const Instant now = at("2024-03-10 12:00:00.000");

    // Entries made here share one project and one now, and differ in their times alone.
    ReportEntry entry(const char* start, const char* end) const {
        return entryOf(acme, 0, at(start), at(end), now);
    }
};

TEST_F(ReportDayGroupTest, NewestDayFirstEntriesInReportOrder) {
    // a starts after b, so the expected {a, b} is the report's latest-first order and not the
    // order of the clock within the day.
    const auto a = entry("2024-03-05 15:00:00.000", "2024-03-05 16:00:00.000");
    const auto b = entry("2024-03-05 09:00:00.000", "2024-03-05 10:00:00.000");
    const auto late = entry("2024-03-06 23:30:00.000", "2024-03-07 01:15:00.000");
    const auto early = entry("2024-03-03 22:00:00.000", "2024-03-04 01:00:00.000");
    const Report report =
        reportOf({acme}, {late, a, b, early}, days("2024-03-04 00:00:00.000", 7), now);
    const auto groups = ReportDayGroup::groups(report);
    // The entry past midnight stays whole on its first day; the one begun
    // before the range sits on the range's first day.
    EXPECT_EQ(dayTexts(groups),
              (std::vector<std::string>{"2024-03-06", "2024-03-05", "2024-03-04"}));
    EXPECT_EQ(groups[0].entries, std::vector<ReportEntry>{late});
    // 23:30 to 01:15 is 105 minutes, 6300 seconds; the 75 minutes after midnight count for the 6th
    // too.
    EXPECT_EQ(groups[0].seconds(), 6300);
    EXPECT_EQ(groups[1].entries, (std::vector<ReportEntry>{a, b}));
    EXPECT_EQ(groups[1].start, at("2024-03-05 00:00:00.000"));
    EXPECT_EQ(groups[2].entries, std::vector<ReportEntry>{early});
    // A day without entries makes no group, even though the range spans seven days.
    EXPECT_TRUE(ReportDayGroup::groups(reportOf({acme}, {}, report.range, now)).empty());
}

TEST_F(ReportDayGroupTest, DaysFollowTheCalendarsZone) {
    const auto evening = entry("2024-03-05 22:30:00.000", "2024-03-05 23:00:00.000");
    const auto range = days("2024-03-04 00:00:00.000", 7);
    EXPECT_EQ(dayTexts(ReportDayGroup::groups(reportOf({acme}, {evening}, range, now))),
              std::vector<std::string>{"2024-03-05"});
    const Calendar tokyo("Asia/Tokyo");
    // 22:30 UTC is 07:30 the next morning in Tokyo, so the same entry moves to the 6th.
    EXPECT_EQ(dayTexts(ReportDayGroup::groups(reportOf({acme}, {evening}, range, now, tokyo))),
              std::vector<std::string>{"2024-03-06"});
}

TEST_F(ReportDayGroupTest, TotalsAndTexts) {
    ReportDayGroup group;
    EXPECT_EQ(group.billedSeconds(), std::nullopt);
    EXPECT_EQ(group.countText(), "0 entries");
    auto first = entry("2024-03-05 09:00:00.000", "2024-03-05 09:10:00.000");
    auto second = entry("2024-03-05 10:00:00.000", "2024-03-05 10:20:00.000");
    auto third = entry("2024-03-05 11:00:00.000", "2024-03-05 11:01:00.000");
    group.entries = {first, second, third};
    // None of the three has billed seconds yet, so the sum is absent rather than 0.
    EXPECT_EQ(group.billedSeconds(), std::nullopt);
    group.entries[0].billedSeconds = 900;
    group.entries[1].billedSeconds = 1800;
    // The third entry still has no billed seconds; it is left out and doesn't void the sum: 900 +
    // 1800 = 2700.
    EXPECT_EQ(group.billedSeconds(), 2700);
    EXPECT_EQ(group.count(), 3);
    EXPECT_EQ(group.countText(), "3 entries");
    EXPECT_EQ(ReportDayGroup::entriesText(1), "1 entry");
    EXPECT_EQ(ReportDayGroup::entriesText(1250), "1250 entries");

    group.entries = {first};
    group.entries[0].seconds = 3599.9;
    // Part minutes are dropped: 3599.9 seconds is 59 whole minutes, not an hour.
    EXPECT_EQ(group.totalText(), "59m");
    group.entries[0].seconds = 3600;
    EXPECT_EQ(group.totalText(), "1h 00m");

    group.start = at("2024-03-05 00:00:00.000");
    const Calendar utc;
    EXPECT_EQ(group.title(utc, "en_GB"), "Tuesday 5 Mar");
    for (const char* locale : {"en_GB", "de_DE", "ja_JP"}) {
        EXPECT_EQ(group.continuedTitle(utc, locale), group.title(utc, locale) + " (continued)");
    }
}

// The length of the range decides: one day gives false and two days true, though neither report
// was given entries.
TEST_F(ReportDayGroupTest, SingleDayReportsAreNotGroupedByDay) {
    const auto day = reportOf({acme}, {}, days("2024-03-05 00:00:00.000", 1), now);
    EXPECT_FALSE(ReportDayGroup::groupsByDay(day));
    EXPECT_TRUE(ReportDayGroup::groupsByDay(Report()));
    EXPECT_TRUE(
        ReportDayGroup::groupsByDay(reportOf({acme}, {}, days("2024-03-05 00:00:00.000", 2), now)));
}

TEST_F(ReportDayGroupTest, InitiallyExpandedDays) {
    const auto onThe = [&](const char* day) {
        return entry((std::string(day) + " 09:00:00.000").c_str(),
                     (std::string(day) + " 10:00:00.000").c_str());
    };
    const std::set<DayKey> none;
    const auto key = [](const char* text) { return *DayKey::parse(text); };
    // Today is the 10th, yesterday the 9th.
    const Report month =
        reportOf({acme}, {onThe("2024-03-10"), onThe("2024-03-09"), onThe("2024-03-03")},
                 days("2024-03-01 00:00:00.000", 31), now);
    // The same report opens differently by period: for the month just today, for the week
    // yesterday as well.
    EXPECT_EQ(ReportDayGroup::initiallyExpandedDays(month, ReportPeriod::thisMonth()),
              std::set<DayKey>{key("2024-03-10")});
    EXPECT_EQ(ReportDayGroup::initiallyExpandedDays(month, ReportPeriod::thisWeek()),
              (std::set<DayKey>{key("2024-03-10"), key("2024-03-09")}));

    const Report earlier = reportOf({acme}, {onThe("2024-03-06"), onThe("2024-03-05")},
                                    days("2024-03-04 00:00:00.000", 7), now);
    // Neither today nor yesterday has entries here, so the newest day that has some opens instead.
    EXPECT_EQ(ReportDayGroup::initiallyExpandedDays(earlier, ReportPeriod::thisWeek()),
              std::set<DayKey>{key("2024-03-06")});

    // Last week seen on a Monday: yesterday lies inside it.
    const Instant monday = at("2024-03-11 08:00:00.000");
    Report lastWeek = reportOf({acme}, {onThe("2024-03-10"), onThe("2024-03-08")},
                               days("2024-03-04 00:00:00.000", 7), monday);
    EXPECT_EQ(ReportDayGroup::initiallyExpandedDays(lastWeek, ReportPeriod::lastWeek()),
              std::set<DayKey>{key("2024-03-10")});

    const Report empty = reportOf({acme}, {}, days("2024-03-04 00:00:00.000", 7), now);
    // With no day to fall back on, the set stays empty whichever preset is asked.
    for (const auto& period : ReportPeriod::presets()) {
        EXPECT_EQ(ReportDayGroup::initiallyExpandedDays(empty, period), none);
    }
}

}  // namespace
}  // namespace quib
