/*
 * Checks how a report period turns into calendar days, an instant range, a label and a
 * neighbouring period. What a preset covers depends on the calendar and the current instant, so
 * most tests pass the same two constants: a UTC calendar with Monday weeks and noon on 2024-03-06.
 * The parameterised cases compare days, count, label and range of one period with each other. The
 * plain tests add keys, equality, stepping, another first weekday and a week that holds a clock
 * change.
 */
#include "model/ReportPeriod.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

#include "ModelValues.hpp"

namespace quib {
namespace {

using modeltest::at;

// A text that does not parse fails the test without ending it: the unchecked key stands in, so the
// caller still gets a DayKey and later checks run. ASSERT could not be used here, because it needs
// a function that returns void.
DayKey day(const char* text) {
    auto key = DayKey::parse(text);
    EXPECT_TRUE(key.has_value()) << text;
    return key.value_or(DayKey::unchecked(text));
}

// Both days are part of the period. As text they can be compared with plain date strings, and a
// failure prints the dates.
std::pair<std::string, std::string> days(const ReportPeriod& period, const Calendar& calendar,
                                         Instant now) {
    auto [first, last] = period.dayRange(calendar, now);
    return {first.string(), last.string()};
}

// The second argument is the first weekday: 2 starts weeks on Monday and 1 on Sunday, as the
// week-start test shows.
const Calendar monday("UTC", 2);
// Expected values in most tests rest on this instant. It lies in the week of 4 to 10 March, and
// the month before it is a leap-year February with 29 days.
const Instant wednesday = at("2024-03-06 12:00:00.000");

// The count includes both end days: 28 December to 3 January is 4 + 3 = 7.
struct RangeCase {
    ReportPeriod period;
    const char* first;
    const char* last;
    std::int64_t count;
    const char* label;
};

class PresetRanges : public ::testing::TestWithParam<RangeCase> {};

TEST_P(PresetRanges, DaysCountsAndLabels) {
    const auto& c = GetParam();
    EXPECT_EQ(days(c.period, monday, wednesday),
              (std::pair<std::string, std::string>(c.first, c.last)));
    EXPECT_EQ(c.period.dayCount(monday, wednesday), c.count);
    EXPECT_EQ(c.period.label(monday, wednesday, "en_GB"), c.label);
    // The instants must agree with the days: the range opens where the first day starts and closes
    // where the last day's own range ends, both in the same calendar.
    InstantRange range = c.period.range(monday, wednesday);
    EXPECT_EQ(range.lower, day(c.first).start(monday));
    EXPECT_EQ(range.upper, day(c.last).range(monday).upper);
}

// A label writes shared parts once: 4 to 10 March has one month and one year, 26 February to 3
// March has two months, and a period across New Year has two years. A whole month goes by its
// name. The last case passes the later day first and still gets its days in ascending order.
INSTANTIATE_TEST_SUITE_P(
    ReportPeriod, PresetRanges,
    ::testing::Values(
        RangeCase{ReportPeriod::today(), "2024-03-06", "2024-03-06", 1, "6 Mar 2024"},
        RangeCase{ReportPeriod::yesterday(), "2024-03-05", "2024-03-05", 1, "5 Mar 2024"},
        RangeCase{ReportPeriod::thisWeek(), "2024-03-04", "2024-03-10", 7, "4 \u2013 10 Mar 2024"},
        RangeCase{ReportPeriod::lastWeek(), "2024-02-26", "2024-03-03", 7,
                  "26 Feb \u2013 3 Mar 2024"},
        RangeCase{ReportPeriod::thisMonth(), "2024-03-01", "2024-03-31", 31, "March 2024"},
        RangeCase{ReportPeriod::lastMonth(), "2024-02-01", "2024-02-29", 29, "February 2024"},
        RangeCase{ReportPeriod::custom(day("2023-12-28"), day("2024-01-03")), "2023-12-28",
                  "2024-01-03", 7, "28 Dec 2023 \u2013 3 Jan 2024"},
        RangeCase{ReportPeriod::custom(day("2024-03-06"), day("2024-03-04")), "2024-03-04",
                  "2024-03-06", 3, "4 \u2013 6 Mar 2024"}));

TEST(ReportPeriod, TitlesPresetsAndUnits) {
    std::vector<std::string_view> titles;
    for (const auto& p : ReportPeriod::presets()) titles.push_back(p.title());
    EXPECT_EQ(titles, (std::vector<std::string_view>{"Today", "Yesterday", "This Week", "Last Week",
                                                     "This Month", "Last Month"}));
    EXPECT_EQ(ReportPeriod::custom(day("2024-01-01"), day("2024-01-01")).title(), "Custom");
    EXPECT_TRUE(ReportPeriod::custom(day("2024-01-01"), day("2024-01-01")).isCustom());
    EXPECT_FALSE(ReportPeriod::today().isCustom());
    EXPECT_EQ(reportPeriodUnit("week"), ReportPeriodUnit::week);
    // Unit names match by exact case, so a capital letter gives no unit.
    EXPECT_EQ(reportPeriodUnit("Week"), std::nullopt);
    EXPECT_EQ(rawValue(ReportPeriodUnit::month), "month");
    EXPECT_EQ(ReportPeriod::daysText(1), "1 day");
    EXPECT_EQ(ReportPeriod::daysText(0), "0 days");
    EXPECT_EQ(ReportPeriod::today().dayCountText(monday, wednesday), "1 day");
}

TEST(ReportPeriod, PresetKeys) {
    for (const auto& preset : ReportPeriod::presets()) {
        auto key = preset.presetKey();
        // A period may have no preset key, as the custom one below shows, so this must hold before
        // the dereference.
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(ReportPeriod::fromPresetKey(*key), preset);
    }
    EXPECT_EQ(ReportPeriod::thisWeek().presetKey(), "thisWeek");
    EXPECT_EQ(ReportPeriod::preset(ReportPeriod::Case::lastMonth), ReportPeriod::lastMonth());
    EXPECT_EQ(ReportPeriod::custom(day("2024-01-01"), day("2024-01-31")).presetKey(), std::nullopt);
    EXPECT_EQ(ReportPeriod::fromPresetKey("ThisWeek"), std::nullopt);
    // The custom case is in the enum, but its name is refused as a key.
    EXPECT_EQ(ReportPeriod::fromPresetKey("custom"), std::nullopt);
    // A custom period without days of its own covers today.
    auto bare = ReportPeriod::preset(ReportPeriod::Case::custom);
    EXPECT_EQ(days(bare, monday, wednesday),
              (std::pair<std::string, std::string>{"2024-03-06", "2024-03-06"}));
}

TEST(ReportPeriod, SwappedCustomDaysBehaveAlikeButDiffer) {
    auto ab = ReportPeriod::custom(day("2024-03-04"), day("2024-03-10"));
    auto ba = ReportPeriod::custom(day("2024-03-10"), day("2024-03-04"));
    // Equality looks at the days in the order given, while range, count, label and step unit do
    // not depend on that order.
    EXPECT_NE(ab, ba);
    EXPECT_EQ(ab.range(monday, wednesday), ba.range(monday, wednesday));
    EXPECT_EQ(ab.dayCount(monday, wednesday), ba.dayCount(monday, wednesday));
    EXPECT_EQ(ab.label(monday, wednesday, "en_GB"), ba.label(monday, wednesday, "en_GB"));
    // 4 March is a Monday and 10 March a Sunday, so these custom days fill one calendar week and
    // step by weeks.
    EXPECT_EQ(ab.stepUnit(monday, wednesday), ReportPeriodUnit::week);
    EXPECT_EQ(ba.stepUnit(monday, wednesday), ReportPeriodUnit::week);
    // Hash and equality must agree here: the two equal today values collapse into one element
    // while ab and ba stay apart, which leaves three.
    std::unordered_set<ReportPeriod> set{ab, ba, ReportPeriod::today(), ReportPeriod::today()};
    EXPECT_EQ(set.size(), 3u);
}

TEST(ReportPeriod, Stepping) {
    auto step = [](const ReportPeriod& p, std::int64_t n) {
        return p.stepped(n, monday, wednesday);
    };
    // A step that lands on the days of a preset gives back that preset, not a custom period with
    // the same days. Days that no preset covers, such as 7 March, come back as custom.
    EXPECT_EQ(step(ReportPeriod::today(), -1), ReportPeriod::yesterday());
    EXPECT_EQ(step(ReportPeriod::yesterday(), 1), ReportPeriod::today());
    EXPECT_EQ(step(ReportPeriod::today(), 1),
              ReportPeriod::custom(day("2024-03-07"), day("2024-03-07")));
    EXPECT_EQ(step(ReportPeriod::yesterday(), -1),
              ReportPeriod::custom(day("2024-03-04"), day("2024-03-04")));
    EXPECT_EQ(step(ReportPeriod::lastWeek(), 1), ReportPeriod::thisWeek());
    EXPECT_EQ(step(ReportPeriod::thisWeek(), -1), ReportPeriod::lastWeek());
    EXPECT_EQ(step(ReportPeriod::thisWeek(), 1),
              ReportPeriod::custom(day("2024-03-11"), day("2024-03-17")));
    EXPECT_EQ(step(ReportPeriod::lastMonth(), 1), ReportPeriod::thisMonth());
    EXPECT_EQ(step(ReportPeriod::thisMonth(), -1), ReportPeriod::lastMonth());
    EXPECT_EQ(step(ReportPeriod::thisMonth(), 1),
              ReportPeriod::custom(day("2024-04-01"), day("2024-04-30")));
    EXPECT_EQ(step(ReportPeriod::thisMonth(), 0), ReportPeriod::thisMonth());

    auto mondayToWednesday = ReportPeriod::custom(day("2024-03-04"), day("2024-03-06"));
    // Three days are neither a single day, a calendar week nor a calendar month, so there is no
    // unit to step by, and even a step of zero gives nothing.
    EXPECT_EQ(mondayToWednesday.stepUnit(monday, wednesday), std::nullopt);
    EXPECT_EQ(step(mondayToWednesday, 0), std::nullopt);
    EXPECT_EQ(step(mondayToWednesday, 1), std::nullopt);

    auto april = ReportPeriod::custom(day("2024-04-01"), day("2024-04-30"));
    EXPECT_EQ(april.stepUnit(monday, wednesday), ReportPeriodUnit::month);
    EXPECT_EQ(april.label(monday, wednesday, "en_GB"), "April 2024");
    // Stepping moves by calendar month, not by day count: 30 days of April become 31 days of May.
    EXPECT_EQ(step(april, 1), ReportPeriod::custom(day("2024-05-01"), day("2024-05-31")));
    // The preset is chosen against the instant passed in. With now in May, the month after April
    // is this month; with now in March, the same step gives custom days.
    EXPECT_EQ(april.stepped(1, monday, at("2024-05-10 12:00:00.000")), ReportPeriod::thisMonth());
    EXPECT_EQ(step(april, -1), ReportPeriod::thisMonth());
    // A step too far to be a date gives nothing instead of wrapping round. The 64-bit one is
    // needed because shifting a 32-bit int by 40 is undefined.
    EXPECT_EQ(step(ReportPeriod::today(), std::int64_t{1} << 40), std::nullopt);
}

TEST(ReportPeriod, WeeksStartOnTheCalendarsFirstWeekday) {
    // 10 March 2024 is a Sunday: the last day of a Monday week, but the first day of a Sunday
    // week.
    Instant sunday = at("2024-03-10 12:00:00.000");
    EXPECT_EQ(days(ReportPeriod::thisWeek(), monday, sunday),
              (std::pair<std::string, std::string>{"2024-03-04", "2024-03-10"}));
    EXPECT_EQ(days(ReportPeriod::thisWeek(), Calendar("UTC", 1), sunday),
              (std::pair<std::string, std::string>{"2024-03-10", "2024-03-16"}));
}

TEST(ReportPeriod, ClockChangesInTheDaysZone) {
    Calendar berlin("Europe/Berlin", 2);
    // This is the day on which Berlin's clocks go forward, so its last week day has 23 hours.
    Instant now = at("2024-03-31 10:00:00.000");
    auto week = ReportPeriod::thisWeek();
    EXPECT_EQ(days(week, berlin, now),
              (std::pair<std::string, std::string>{"2024-03-25", "2024-03-31"}));
    EXPECT_EQ(week.dayCount(berlin, now), 7);
    InstantRange range = week.range(berlin, now);
    // The range measures elapsed time, 7 × 24 − 1 = 167 hours, yet the count above stays 7.
    // Dividing the hours by 24 would give 6.
    EXPECT_EQ(range.upper - range.lower, std::chrono::hours(7 * 24 - 1));
    EXPECT_EQ(ReportPeriod::thisMonth().dayCount(berlin, now), 31);
    EXPECT_EQ(ReportPeriod::thisMonth().dayCount(monday, at("2024-02-10 00:00:00.000")), 29);
}

}  // namespace
}  // namespace quib
