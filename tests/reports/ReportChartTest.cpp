/*
 * Builds charts from reports with fixed dates and checks their columns, labels, reference lines,
 * scale and summary. In the larger tests reportOf turns companies, entries, a range of days and a
 * fixed now into a report, and ReportChart::build turns that into the chart. Build reads the
 * report as it stands, so some tests edit its fields between two builds and look for the
 * difference. The label spacing test fills a chart by hand, since labelledColumns needs only the
 * unit and the columns.
 */
#include "reports/ReportChart.hpp"

#include <gtest/gtest.h>

#include "ReportViewValues.hpp"

namespace quib {
namespace {

using testing::at;
using testing::companyWithProjects;
using testing::days;
using testing::entryOf;
using testing::reportOf;

// Fixed because the expected date texts, such as "Monday 4 March", depend on the language and its
// order of day and month.
constexpr std::string_view chartLocale = "en_GB";

TEST(ReportChart, WithoutBuckets) {
    Report report;
    const ReportChart chart = ReportChart::build(report, chartLocale);
    EXPECT_EQ(chart.unit, ReportBucketUnit::day);
    EXPECT_TRUE(chart.namesWeekdays);
    EXPECT_TRUE(chart.columns.empty());
    // The lines come from the unit and not from tracked time, so they are there without a single
    // bucket, and the top one sets the scale.
    EXPECT_EQ(chart.referenceLines,
              (std::vector<ReportChartReferenceLine>{{14400, "4h"}, {28800, "8h"}}));
    EXPECT_EQ(chart.scaleSeconds, 28800);
    EXPECT_EQ(chart.title, "By day");
    EXPECT_EQ(chart.summaryText, "0 time entries");
    EXPECT_EQ(chart.agentMarkerColorHex, std::nullopt);
    EXPECT_FALSE(chart.hasAgentMarkers());
}

TEST(ReportChart, AverageRoundsToWholeMinutes) {
    const auto acme = companyWithProjects("Acme", "#3B82F6", {{"Site"}});
    // 90 s is 1.5 minutes and rounds up to 2; 89 s rounds down to 1. Only one of the seven days
    // has time, so the average is that day's total.
    for (const auto& [seconds, text] : {std::pair{90, "1 time entry · avg 2m per tracked day"},
                                        std::pair{89, "1 time entry · avg 1m per tracked day"}}) {
        const Instant start = at("2024-03-05 09:00:00.000");
        const Report report = reportOf(
            {acme}, {entryOf(acme, 0, start, start + std::chrono::seconds(seconds), start)},
            days("2024-03-04 00:00:00.000", 7), at("2024-03-20 00:00:00.000"));
        EXPECT_EQ(ReportChart::build(report, chartLocale).summaryText, text);
    }
}

TEST(ReportChart, DayColumnsStatesLabelsAndCounts) {
    const auto acme = companyWithProjects("Acme", "#3B82F6", {{"Site"}, {"App", "#F97316"}});
    const Instant now = at("2024-03-06 12:00:00.000");
    const Report report = reportOf(
        {acme},
        {
            // Started before the range: counted in the first column.
            entryOf(acme, 0, at("2024-03-03 22:00:00.000"), at("2024-03-04 02:00:00.000"), now),
            // Past midnight: counted once, on its first day.
            entryOf(acme, 1, at("2024-03-05 23:00:00.000"), at("2024-03-06 01:00:00.000"), now),
            entryOf(acme, 0, at("2024-03-06 09:00:00.000"), std::nullopt, now),
        },
        days("2024-03-04 00:00:00.000", 7), now);
    const ReportChart chart = ReportChart::build(report, chartLocale);
    ASSERT_EQ(chart.columns.size(), 7u);
    EXPECT_TRUE(chart.namesWeekdays);
    const auto& c = chart.columns;
    EXPECT_EQ(c[0].state, ReportChartColumnState::past);
    EXPECT_EQ(c[1].state, ReportChartColumnState::past);
    EXPECT_EQ(c[2].state, ReportChartColumnState::today);
    EXPECT_EQ(c[3].state, ReportChartColumnState::future);
    EXPECT_EQ(c[0].entryCount, 1);
    EXPECT_EQ(c[1].entryCount, 1);
    EXPECT_EQ(c[2].entryCount, 1);
    // Time is split at midnight although the entry count is not: App gives this day its hour from
    // 00:00 to 01:00, and the running Site entry gives 09:00 to now, three hours.
    EXPECT_EQ(c[2].seconds, 3600 + 3 * 3600);
    EXPECT_EQ(c[0].weekday, "Mon");
    EXPECT_EQ(c[2].weekdayLabel(), "Today");
    EXPECT_EQ(c[0].dateText, "4");
    EXPECT_EQ(c[0].fullDateText, "Monday 4 March");
    for (const auto& column : c) EXPECT_TRUE(column.showsLabel);

    // One company: project segments in the slices' colours, in slice order.
    ASSERT_EQ(c[2].segments.size(), 2u);
    // Site comes first although App's hour was worked earlier that day: the order is the slices',
    // not the clock's.
    EXPECT_EQ(c[2].segments[0].projectId, acme.projects[0].project.id);
    // Site was given no colour of its own and shows the company's.
    EXPECT_EQ(c[2].segments[0].colorHex, "#3B82F6");
    EXPECT_EQ(c[2].segments[1].colorHex, "#F97316");
    EXPECT_EQ(c[2].segments[1].seconds, 3600);
    ASSERT_EQ(c[2].rows.size(), 2u);
    EXPECT_EQ(c[2].rows[1].projectName, "App");
    EXPECT_EQ(c[2].rows[1].reportColorHex, "#F97316");
    // The days hold 2 h, 1 h and 4 h. The 7 h are divided by the three days with time, not by the
    // seven in the range, which gives 2h 20m.
    EXPECT_EQ(chart.summaryText, "3 time entries · avg 2h 20m per tracked day");
}

TEST(ReportChart, PastEmptyAndFutureColumns) {
    const auto acme = companyWithProjects("Acme", "#3B82F6", {{"Site"}});
    // The visible end of a column equal to now is past, never today.
    const Instant now = at("2024-03-06 00:00:00.000");
    // Now is both the end of the second column and the start of the third. The second is over and
    // has no entries, so it is pastEmpty, and the third is today.
    const Report report = reportOf({acme}, {}, days("2024-03-04 00:00:00.000", 3), now);
    const ReportChart chart = ReportChart::build(report, chartLocale);
    ASSERT_EQ(chart.columns.size(), 3u);
    EXPECT_EQ(chart.columns[1].state, ReportChartColumnState::pastEmpty);
    EXPECT_EQ(chart.columns[2].state, ReportChartColumnState::today);
}

TEST(ReportChart, EightDaysLabelMonthStartsFirstWeekdaysAndToday) {
    const auto acme = companyWithProjects("Acme", "#3B82F6", {{"Site"}});
    // Weeks start on Monday here, which is why Mon 4 gets a label below.
    const Calendar mondays("UTC", 2);
    const Instant now = at("2024-03-01 12:00:00.000");  // a Friday
    const Report report = reportOf({acme}, {}, days("2024-02-27 00:00:00.000", 8), now, mondays);
    const ReportChart chart = ReportChart::build(report, chartLocale);
    ASSERT_EQ(chart.columns.size(), 8u);
    // Seven columns name their weekdays; with eight the names are gone and only chosen columns
    // keep a label.
    EXPECT_FALSE(chart.namesWeekdays);
    std::vector<bool> labels;
    for (const auto& column : chart.columns) {
        labels.push_back(column.showsLabel);
        EXPECT_EQ(column.weekday, std::nullopt);
    }
    // Tue 27, Wed 28, Thu 29, Fri 1 (month start, today), Sat, Sun, Mon 4, Tue 5.
    EXPECT_EQ(labels, (std::vector<bool>{false, false, false, true, false, false, true, false}));
    // With day columns the widths change nothing: the result is the labels set by build.
    EXPECT_EQ(chart.labelledColumns(30, 50, 50, 8), (std::set<int>{3, 6}));
}

TEST(ReportChart, SeveralCompaniesStackByCompany) {
    const auto acme = companyWithProjects("Acme", "#3B82F6", {{"Site"}, {"App"}});
    const auto beta = companyWithProjects("Beta", "#22C55E", {{"Shop"}});
    const Instant now = at("2024-03-10 00:00:00.000");
    Report report = reportOf(
        {acme, beta},
        {
            entryOf(beta, 0, at("2024-03-05 08:00:00.000"), at("2024-03-05 09:00:00.000"), now),
            entryOf(acme, 0, at("2024-03-05 09:00:00.000"), at("2024-03-05 10:00:00.000"), now),
            entryOf(acme, 1, at("2024-03-05 10:00:00.000"), at("2024-03-05 10:30:00.000"), now),
        },
        days("2024-03-04 00:00:00.000", 7), now);
    // Copied by value on purpose: the chart is a temporary that is gone after this statement, so a
    // reference into it would dangle.
    auto segments = ReportChart::build(report, chartLocale).columns[1].segments;
    ASSERT_EQ(segments.size(), 2u);
    // Acme's two projects merge into one segment, 3600 + 1800 = 5400, without a project id.
    EXPECT_EQ(segments[0], (ReportChartSegment{acme.company.id, std::nullopt, "#3B82F6", 5400}));
    EXPECT_EQ(segments[1], (ReportChartSegment{beta.company.id, std::nullopt, "#22C55E", 3600}));

    // Only the colouring changes. The buckets still hold totals by project, so the same report now
    // splits into three segments.
    report.coloring = ReportColoring::byProject;
    segments = ReportChart::build(report, chartLocale).columns[1].segments;
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments[0].projectId, acme.projects[0].project.id);

    // A project the slices do not list: a grey segment and no row.
    report.projects.erase(report.projects.begin());
    // A total of no seconds: a row and no segment.
    report.buckets[2].projects.push_back({beta.projects[0].project.id, beta.company.id, 0});
    const ReportChart chart = ReportChart::build(report, chartLocale);
    segments = chart.columns[1].segments;
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments[0].colorHex, "#8E8E93");
    EXPECT_EQ(chart.columns[1].rows.size(), 2u);
    EXPECT_TRUE(chart.columns[2].segments.empty());
    ASSERT_EQ(chart.columns[2].rows.size(), 1u);
    EXPECT_EQ(chart.columns[2].rows[0].projectName, "Shop");
    EXPECT_EQ(chart.columns[2].rows[0].seconds, 0);
}

TEST(ReportChart, WeeksLabelledByTheRangesFirstDay) {
    const auto acme = companyWithProjects("Acme", "#3B82F6", {{"Site"}});
    const Calendar mondays("UTC", 2);
    // Nine hours twenty on one day of a 60-day range starting on a Wednesday.
    const Instant now = at("2024-06-01 00:00:00.000");
    const Report report = reportOf(
        {acme},
        {entryOf(acme, 0, at("2024-01-10 08:00:00.000"), at("2024-01-10 17:20:00.000"), now)},
        days("2024-01-03 00:00:00.000", 60), now, mondays);
    const ReportChart chart = ReportChart::build(report, chartLocale);
    EXPECT_EQ(chart.unit, ReportBucketUnit::week);
    EXPECT_EQ(chart.title, "By week");
    // The week bucket starts on Monday 1 January, before the range does. The column keeps that
    // start, but its texts name 3 January, the first day really covered.
    EXPECT_EQ(chart.columns[0].start, at("2024-01-01 00:00:00.000"));
    EXPECT_EQ(chart.columns[0].dateText, "3 Jan");
    EXPECT_EQ(chart.columns[0].fullDateText, "Week of 3 January");
    EXPECT_EQ(chart.columns[1].dateText, "8 Jan");
    EXPECT_EQ(chart.referenceLines.back().label, "40h");
    // The busiest week is under the top line, so the line sets the scale.
    EXPECT_EQ(chart.scaleSeconds, 40 * 3600);
    // One week has time, so its 9h 20m is also the average.
    EXPECT_EQ(chart.summaryText, "1 time entry · avg 9h 20m per tracked week");
}

TEST(ReportChart, ScaleFollowsTheBusiestDayAboveTheTopLine) {
    const auto acme = companyWithProjects("Acme", "#3B82F6", {{"Site"}});
    const Instant now = at("2024-03-10 00:00:00.000");
    const Report report = reportOf(
        {acme},
        {entryOf(acme, 0, at("2024-03-05 08:00:00.000"), at("2024-03-05 17:20:00.000"), now)},
        days("2024-03-04 00:00:00.000", 7), now);
    const ReportChart chart = ReportChart::build(report, chartLocale);
    // 9 h 20 min is 33600 s, above the 8 h line at 28800, so the busiest day takes over as the
    // scale and 16800 is half of it.
    EXPECT_EQ(chart.scaleSeconds, 33600);
    EXPECT_DOUBLE_EQ(chart.fraction(16800), 0.5);
    // Fractions are held between 0 and 1: negative seconds give 0, and twice the scale gives 1.
    EXPECT_EQ(chart.fraction(-5), 0);
    EXPECT_EQ(chart.fraction(67200), 1);
    EXPECT_EQ(ReportChart().fraction(100), 0);
}

TEST(ReportChart, AgentMarkerColourOnlyForASingleAgent) {
    Report report;
    CompanyTotal agent;
    agent.company.colorHex = "#D97757";
    report.agents = {agent};
    EXPECT_EQ(ReportChart::build(report, chartLocale).agentMarkerColorHex, "#D97757");
    // The second agent has the same colour, and still there is no marker colour: the number of
    // agents decides.
    report.agents.push_back(agent);
    EXPECT_EQ(ReportChart::build(report, chartLocale).agentMarkerColorHex, std::nullopt);
}

TEST(ReportChart, WeekLabelsSpacedByWidthAroundToday) {
    ReportChart chart;
    chart.unit = ReportBucketUnit::week;
    chart.columns.resize(10);
    // A label of 50 with 8 of space needs 58, which is two columns of 30, so every second one is
    // labelled. At 70 it needs 78, hence every third.
    EXPECT_EQ(chart.labelledColumns(30, 50, 50, 8), (std::set<int>{0, 2, 4, 6, 8}));
    EXPECT_EQ(chart.labelledColumns(30, 70, 50, 8), (std::set<int>{0, 3, 6, 9}));
    chart.columns[5].state = ReportChartColumnState::today;
    // Today is labelled even though it is off the even steps. Columns 4 and 6 are only 30 away
    // from it, less than 58, and lose their labels; 2 and 8 are 90 away and keep theirs.
    EXPECT_EQ(chart.labelledColumns(30, 50, 50, 8), (std::set<int>{0, 2, 5, 8}));
    // Without a pitch the built labels hold.
    chart.columns[7].showsLabel = true;
    EXPECT_EQ(chart.labelledColumns(0, 50, 50, 8), (std::set<int>{7}));
    chart.unit = ReportBucketUnit::day;
    // Day columns use the built labels even with a pitch, and today in column 5 is not added.
    EXPECT_EQ(chart.labelledColumns(30, 50, 50, 8), (std::set<int>{7}));
}

}  // namespace
}  // namespace quib
