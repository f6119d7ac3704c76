/*
 * Checks how a range is cut into hour, day, week or month buckets and how the time of report
 * entries is spread over them. The calendar days the range touches choose the unit, and the
 * calendar supplies the edges. Entries are then clipped to the range, cut to whole seconds, split
 * at each edge and summed per project within a bucket. Tests that look buckets up by index rely on
 * ranges that start on a bucket edge.
 */
#include "reports/ReportBucket.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "ReportValues.hpp"

namespace quib {
namespace {

using namespace std::chrono_literals;
using testing::at;
using testing::days;
using testing::reportEntry;

// UTC has no clock changes, so each day has 24 hours and a bucket's index can be worked out by
// hand.
const Calendar bucketUtc = Calendar::utc();

TEST(ReportBucketUnit, ChosenFromTheCalendarDaysTouched) {
    // The values sit on both sides of each limit: one day gives hours, 2 to 31 days give days, 32
    // to 400 give weeks, and 401 gives months.
    const struct {
        int days;
        ReportBucketUnit unit;
    } cases[] = {
        {1, ReportBucketUnit::hour},  {2, ReportBucketUnit::day},    {31, ReportBucketUnit::day},
        {32, ReportBucketUnit::week}, {400, ReportBucketUnit::week}, {401, ReportBucketUnit::month},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.days);
        EXPECT_EQ(ReportBucketUnits::forRange(days("2024-01-01 00:00:00.000", c.days), bucketUtc),
                  c.unit);
        // Asks for the buckets of the same range, so the unit chosen and the unit used for cutting
        // cannot drift apart.
        const auto buckets =
            ReportBucket::emptyBuckets(days("2024-01-01 00:00:00.000", c.days), bucketUtc);
        ASSERT_FALSE(buckets.empty());
        EXPECT_EQ(buckets.front().unit, c.unit);
    }
    // An empty range counts its start's day only.
    EXPECT_EQ(ReportBucketUnits::forRange(days("2024-01-01 00:00:00.000", 0), bucketUtc),
              ReportBucketUnit::hour);
    EXPECT_EQ(reportBucketUnit("week"), ReportBucketUnit::week);
    EXPECT_EQ(rawValue(ReportBucketUnit::month), "month");
    // Names are matched with their case, and an unknown one gives no value.
    EXPECT_EQ(reportBucketUnit("Week"), std::nullopt);
}

TEST(ReportBucket, CutsAlongTheCalendarsOwnBoundaries) {
    const Calendar berlin("Europe/Berlin");
    // The day the clocks go forward has 23 hours.
    const Instant springDay = *berlin.instant(2024, 3, 31);
    // The end is taken from the calendar. Adding 24 hours to the start would reach one hour into
    // the next day and give 24 buckets.
    auto buckets =
        ReportBucket::emptyBuckets({springDay, berlin.startOfNextDay(springDay)}, berlin);
    EXPECT_EQ(buckets.size(), 23u);
    for (std::size_t i = 1; i < buckets.size(); ++i) {
        // Each bucket ends where the next one starts, so no instant is lost or counted twice.
        EXPECT_EQ(buckets[i - 1].end, buckets[i].start);
    }

    // Sixty days from a Wednesday in weeks starting on Monday: the first week
    // starts on the Monday before the range.
    const Calendar mondays("UTC", 2);
    buckets = ReportBucket::emptyBuckets(days("2024-01-03 00:00:00.000", 60), mondays);
    ASSERT_FALSE(buckets.empty());
    EXPECT_EQ(buckets.front().unit, ReportBucketUnit::week);
    EXPECT_EQ(buckets.front().start, at("2024-01-01 00:00:00.000"));
    EXPECT_EQ(buckets.front().end, at("2024-01-08 00:00:00.000"));
    // The range ends on Sunday, 3 March, so the last week must begin before that instant and reach
    // at least up to it. Buckets are whole units even where the range covers only part of them.
    EXPECT_LT(buckets.back().start, at("2024-03-03 00:00:00.000"));
    EXPECT_GE(buckets.back().end, at("2024-03-03 00:00:00.000"));

    // An empty range inside a unit shows that unit; on a boundary, nothing.
    const Instant noon = at("2024-01-03 12:30:00.000");
    // An empty range counts as one day and is cut into hours, so 12:30 shows the hour from 12:00.
    buckets = ReportBucket::emptyBuckets({noon, noon}, bucketUtc);
    ASSERT_EQ(buckets.size(), 1u);
    EXPECT_EQ(buckets.front().start, at("2024-01-03 12:00:00.000"));
    EXPECT_TRUE(ReportBucket::emptyBuckets(
                    {at("2024-01-03 12:00:00.000"), at("2024-01-03 12:00:00.000")}, bucketUtc)
                    .empty());
}

TEST(ReportBucket, NeverMoreThanSixHundred) {
    const Uuid project = Uuid::random();
    const InstantRange sixtyYears{at("2000-01-01 00:00:00.000"), at("2060-01-01 00:00:00.000")};
    const auto late =
        reportEntry(project, at("2055-06-01 00:00:00.000"), at("2055-06-01 01:00:00.000"));
    const auto early =
        reportEntry(project, at("2001-06-01 00:00:00.000"), at("2001-06-01 01:00:00.000"));
    const auto buckets =
        ReportBucket::build({late, early}, sixtyYears, sixtyYears.upper, {}, {}, bucketUtc);
    // Sixty years are 720 months, which is more than the limit. The first 600 are kept, so the
    // last one is December 2049.
    ASSERT_EQ(buckets.size(), 600u);
    EXPECT_EQ(buckets.back().start, at("2049-12-01 00:00:00.000"));
    double total = 0;
    for (const auto& bucket : buckets) total += bucket.seconds;
    EXPECT_EQ(total, 3600);  // the 2055 entry lies past the last bucket
}

TEST(ReportBucket, SplitsEntriesAtEveryEdgeInsideTheRange) {
    const Uuid project = Uuid::random();
    const InstantRange day = days("2024-03-05 00:00:00.000", 1);
    const auto entry =
        reportEntry(project, at("2024-03-05 09:30:00.000"), at("2024-03-05 11:15:00.000"));
    const auto buckets = ReportBucket::build({entry}, day, day.upper, {}, {}, bucketUtc);
    ASSERT_EQ(buckets.size(), 24u);
    // The day starts at midnight, so the index is the hour. 09:30 to 11:15 gives 30, 60 and 15
    // minutes, together the entry's 6300 seconds.
    EXPECT_EQ(buckets[9].seconds, 1800);
    EXPECT_EQ(buckets[10].seconds, 3600);
    EXPECT_EQ(buckets[11].seconds, 900);
    EXPECT_TRUE(buckets[8].isEmpty());
    ASSERT_EQ(buckets[9].projects.size(), 1u);
    // Without a company in the map the project stands for its company.
    EXPECT_EQ(buckets[9].projects[0].companyId, project);
}

TEST(ReportBucket, CountsOnlyTimeInsideTheRangeOnWholeSeconds) {
    const Uuid project = Uuid::random();
    const InstantRange week = days("2024-03-04 00:00:00.000", 7);
    const Instant now = at("2024-03-12 08:00:00.000");  // after the range
    const auto buckets = ReportBucket::build(
        {
            // From the evening before the range: only the range's part.
            reportEntry(project, at("2024-03-03 22:00:00.000"), at("2024-03-04 01:00:00.000")),
            // Fractions of a second dropped at both ends.
            reportEntry(project, at("2024-03-05 10:00:00.700"), at("2024-03-05 10:10:00.200")),
            // Running: counted to the range's end, as now lies beyond it.
            reportEntry(project, at("2024-03-10 23:00:00.000"), std::nullopt, now),
            // Touching the range at its edges, and of no length: nothing.
            reportEntry(project, at("2024-03-03 20:00:00.000"), at("2024-03-04 00:00:00.000")),
            reportEntry(project, at("2024-03-11 00:00:00.000"), at("2024-03-11 02:00:00.000")),
            reportEntry(project, at("2024-03-06 10:00:00.000"), at("2024-03-06 10:00:00.000")),
        },
        week, now, {}, {}, bucketUtc);
    ASSERT_EQ(buckets.size(), 7u);
    // The entry from the evening before lasts three hours, of which one lies in the range. The one
    // that ends exactly at midnight adds nothing.
    EXPECT_EQ(buckets[0].seconds, 3600);
    // Both ends are cut down on their own, to 10:00:00 and 10:10:00, which gives 600 although the
    // exact length is 599.5 seconds.
    EXPECT_EQ(buckets[1].seconds, 600);
    EXPECT_EQ(buckets[2].seconds, 0);
    // The running entry counts from 23:00 to the end of the range, not to now, which is more than
    // a day later.
    EXPECT_EQ(buckets[6].seconds, 3600);
}

TEST(ReportBucket, EntryWithSecondsButNoClippedSpanAddsNothing) {
    const Uuid project = Uuid::random();
    const InstantRange day = days("2024-03-05 00:00:00.000", 1);
    auto entry = reportEntry(project, at("2024-03-05 09:00:00.200"), at("2024-03-05 09:00:00.900"));
    // Both ends are cut to 09:00:00, so no span is left. The five seconds set here must not be put
    // into a bucket without one.
    entry.seconds = 5;
    auto buckets = ReportBucket::build({entry}, day, day.upper, {}, {}, bucketUtc);
    for (const auto& bucket : buckets) EXPECT_TRUE(bucket.isEmpty());
    // And a span with no counted seconds adds nothing either.
    entry = reportEntry(project, at("2024-03-05 09:00:00.000"), at("2024-03-05 10:00:00.000"));
    entry.seconds = 0;
    buckets = ReportBucket::build({entry}, day, day.upper, {}, {}, bucketUtc);
    for (const auto& bucket : buckets) EXPECT_TRUE(bucket.isEmpty());
}

TEST(ReportBucket, ProjectsInRankOrderThenByIdText) {
    // The ids run against the ranks: the project ranked first has the highest id text, so sorting
    // by id alone would fail.
    const Uuid first = *Uuid::parse("FFFFFFFF-0000-4000-8000-000000000000");
    const Uuid second = *Uuid::parse("00000000-0000-4000-8000-000000000000");
    const Uuid unrankedB = *Uuid::parse("BBBBBBBB-0000-4000-8000-000000000000");
    const Uuid unrankedA = *Uuid::parse("AAAAAAAA-0000-4000-8000-000000000000");
    const Uuid company = Uuid::random();
    const InstantRange day = days("2024-03-05 00:00:00.000", 1);
    std::vector<ReportEntry> entries;
    // The entries arrive in an order that follows neither rank nor id.
    for (const Uuid& project : {unrankedB, second, unrankedA, first}) {
        entries.push_back(
            reportEntry(project, at("2024-03-05 09:00:00.000"), at("2024-03-05 09:30:00.000")));
    }
    // A lower rank comes first. Projects missing from the rank map follow the ranked ones, ordered
    // by id text.
    const auto buckets = ReportBucket::build(entries, day, day.upper, {{first, 0}, {second, 1}},
                                             {{first, company}}, bucketUtc);
    const auto& projects = buckets[9].projects;
    ASSERT_EQ(projects.size(), 4u);
    EXPECT_EQ(projects[0].projectId, first);
    EXPECT_EQ(projects[0].companyId, company);
    EXPECT_EQ(projects[1].projectId, second);
    EXPECT_EQ(projects[2].projectId, unrankedA);
    EXPECT_EQ(projects[3].projectId, unrankedB);
    // Four entries of 1800 seconds lie in the same half hour. Overlapping time is added up, so a
    // bucket can hold more seconds than it lasts.
    EXPECT_EQ(buckets[9].seconds, 7200);
}

TEST(ReportBucket, RunsOfOneProjectAddToTheirOwnProjectAndBucket) {
    const Uuid a = *Uuid::parse("AAAAAAAA-0000-4000-8000-000000000000");
    const Uuid b = *Uuid::parse("BBBBBBBB-0000-4000-8000-000000000000");
    const InstantRange day = days("2024-03-05 00:00:00.000", 1);
    const auto entry = [](const Uuid& project, const char* from, const char* to) {
        return reportEntry(project, at(from), at(to));
    };
    // a, a (into the next hour), b, then a again in the first hour.
    const std::vector<ReportEntry> entries{
        entry(a, "2024-03-05 09:00:00.000", "2024-03-05 09:10:00.000"),
        entry(a, "2024-03-05 09:50:00.000", "2024-03-05 10:20:00.000"),
        entry(b, "2024-03-05 09:20:00.000", "2024-03-05 09:30:00.000"),
        entry(a, "2024-03-05 09:40:00.000", "2024-03-05 09:45:00.000"),
    };
    const auto buckets = ReportBucket::build(entries, day, day.upper, {}, {}, bucketUtc);
    // The last entry returns to the first project after the second one and has to join its
    // existing sum instead of opening another row.
    ASSERT_EQ(buckets[9].projects.size(), 2u);
    EXPECT_EQ(buckets[9].projects[0].projectId, a);
    // 10 minutes, then the 10 before ten o'clock, then 5 more make 1500 seconds. The 20 minutes
    // after ten are the next bucket's 1200.
    EXPECT_EQ(buckets[9].projects[0].seconds, 1500);
    EXPECT_EQ(buckets[9].projects[1].projectId, b);
    EXPECT_EQ(buckets[9].projects[1].seconds, 600);
    ASSERT_EQ(buckets[10].projects.size(), 1u);
    EXPECT_EQ(buckets[10].projects[0].projectId, a);
    EXPECT_EQ(buckets[10].projects[0].seconds, 1200);
}

TEST(ReportBucket, AgentMarkerFromSixtySeconds) {
    ReportBucket bucket;
    // The limit of 60 is included and nothing is rounded, so 59.999 stays below it.
    bucket.agentUncopiedSeconds = 60;
    EXPECT_TRUE(bucket.hasAgentMarker());
    bucket.agentUncopiedSeconds = 59.999;
    EXPECT_FALSE(bucket.hasAgentMarker());
    // Uncopied agent time does not count as content: a bucket that has nothing else is still
    // empty.
    EXPECT_TRUE(bucket.isEmpty());
}

}  // namespace
}  // namespace quib
