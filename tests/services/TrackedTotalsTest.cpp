/*
 * Checks the sums of tracked and billed time per project, along with the record queries and
 * deletion counts that draw on the same entries. A fetch sums the finished entries and keeps the
 * running ones as a list, so `seconds` can be asked again for a later instant without another
 * read. The narrower reads, by chosen projects, by month or joined with pricing histories, are
 * held against a slower reference: a plain walk, the whole table's read or two separate reads.
 * Entries are seeded with proper times, and the cases that need odd stored forms then overwrite
 * them through SQL. Times are in UTC and the instants are fixed, so the expected figures can be
 * worked out by hand.
 */
#include "services/TrackedTotals.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ServicesFixture.hpp"
#include "database/QueryPlans.hpp"
#include "model/ProjectHistory.hpp"
#include "services/DeletionImpact.hpp"
#include "services/RecordQueries.hpp"

namespace quib {
namespace {

using testing::at;

// Drops the fraction of a second before anything is subtracted, so 23:59:59.999 counts as
// 23:59:59. An entry's length is therefore the difference of two whole seconds, not its exact
// length rounded.
std::int64_t epochSecondsOf(Instant instant) {
    return std::chrono::floor<std::chrono::seconds>(instant).time_since_epoch().count();
}

// The members are initialised in the order they are declared, after the base fixture, so `project`
// can be seeded under `company`. Both are made anew for each test.
class TrackedTotalsTest : public testing::ServicesTest {
protected:
    Company company = seedCompany();
    Project project = seedProject(company);

    // Sums the whole table in a read of its own. The later tests use it as the reference for the
    // reads that are limited to chosen projects.
    TrackedTotals fetch(Instant now, int increment) {
        return app->read([&] { return TrackedTotals::fetch(db(), now, utc, increment); });
    }
};

TEST_F(TrackedTotalsTest, AProjectWithoutEntriesIsZero) {
    TrackedTotals totals = fetch(at("2025-03-10 12:00:00.000"), 15);
    EXPECT_EQ(totals.seconds(project.id, at("2025-03-10 12:00:00.000"), utc), TrackedSeconds{});
    // The month start follows from the `now` given to the fetch and the zone, even when there is
    // no entry to sum.
    EXPECT_EQ(totals.monthStart, at("2025-03-01 00:00:00.000"));
    EXPECT_EQ(totals.billingIncrementMinutes, 15);
}

TEST_F(TrackedTotalsTest, AFinishedEntryIsBilledToTheIncrement) {
    seedEntry(project, at("2025-03-10 09:00:00.500"), at("2025-03-10 09:01:01.200"));
    const Instant now = at("2025-03-10 12:00:00.000");
    // The figures are lifetime, month, billed lifetime and billed month. Without fractions the
    // entry runs from 09:00:00 to 09:01:01, which is 61 seconds although only 60.7 passed, and 61
    // rounds up to one increment of 900. An increment of 0 turns rounding off, as the next line
    // shows.
    EXPECT_EQ(fetch(now, 15).seconds(project.id, now, utc), (TrackedSeconds{61, 61, 900, 900}));
    EXPECT_EQ(fetch(now, 0).seconds(project.id, now, utc), (TrackedSeconds{61, 61, 61, 61}));
}

TEST_F(TrackedTotalsTest, AnEntryAcrossTheMonthStartBillsItsRoundingInTheMonth) {
    seedEntry(project, at("2025-02-28 23:50:00.000"), at("2025-03-01 00:05:00.000"));
    seedEntry(project, at("2025-02-10 09:00:00.000"), at("2025-02-10 10:00:00.000"));
    const Instant now = at("2025-03-10 12:00:00.000");
    // The first entry is 900 seconds long, of which the 300 after midnight fall in March. The
    // second lies wholly in February and adds its 3600 to the two lifetime figures alone.
    EXPECT_EQ(fetch(now, 15).seconds(project.id, now, utc),
              (TrackedSeconds{900 + 3600, 300, 900 + 3600, 300}));
}

TEST_F(TrackedTotalsTest, RunningEntriesCountAtTheTimeOfAsking) {
    const Instant start = at("2025-03-10 11:58:59.000");
    seedEntry(project, start, std::nullopt);
    seedEntry(project, at("2025-03-10 11:00:00.000"), std::nullopt, std::nullopt,
              std::string("agent-session"));
    const Instant now = at("2025-03-10 12:00:00.000");
    TrackedTotals totals = fetch(now, 15);
    // The entry of an agent session is kept as running next to the user's own, and both count
    // towards the project.
    ASSERT_EQ(totals.running.size(), 2u);
    TrackedSeconds seconds = totals.seconds(project.id, now, utc);
    EXPECT_EQ(seconds.lifetime, 61 + 3600);
    // The 61 seconds round up to 900, while 3600 is already four whole increments and stays as it
    // is.
    EXPECT_EQ(seconds.billedLifetime, 900 + 3600);
    EXPECT_EQ(seconds.month, 61 + 3600);
    // A second later, without a new read.
    TrackedSeconds later = totals.seconds(project.id, now + std::chrono::seconds(1), utc);
    EXPECT_EQ(later.lifetime, 62 + 3601);
}

TEST_F(TrackedTotalsTest, ANewMonthDropsTheFinishedMonthValues) {
    seedEntry(project, at("2025-03-31 09:00:00.000"), at("2025-03-31 10:00:00.000"));
    seedEntry(project, at("2025-03-31 23:00:00.000"), std::nullopt);
    TrackedTotals totals = fetch(at("2025-03-31 23:30:00.000"), 0);
    const Instant nextMonth = at("2025-04-01 00:30:00.000");
    // The totals were read in March but are asked about in April. The finished hour stays in the
    // lifetime and drops out of the month. The running entry gives 5400 seconds from 23:00 to
    // 00:30, of which the 1800 since midnight belong to April.
    TrackedSeconds seconds = totals.seconds(project.id, nextMonth, utc);
    EXPECT_EQ(seconds.lifetime, 3600 + 5400);
    EXPECT_EQ(seconds.month, 1800);
    EXPECT_EQ(seconds.billedMonth, 1800);
}

TEST_F(TrackedTotalsTest, EntriesWhoseTimesDoNotReadAddNothing) {
    seedEntry(project, at("2025-03-10 09:00:00.000"), at("2025-03-10 10:00:00.000"));
    app->write([&] {
        // The single entry now has an end that is not NULL, so it is not running, and that does
        // not read as a time either, so it has no length to add.
        ActionScope::quiet(db(), QuietReason::replaying,
                           [&] { db().execute("UPDATE time_entry SET endedAt = 'garbage'"); });
    });
    const Instant now = at("2025-03-10 12:00:00.000");
    TrackedSeconds seconds = fetch(now, 15).seconds(project.id, now, utc);
    EXPECT_EQ(seconds.lifetime, 0);
    EXPECT_EQ(seconds.month, 0);
}

// The chosen projects' sums, made as SQLite walks their index rows, against a plain walk of
// the same entries and against the whole table's read: same-day runs, days and a month edge
// crossed, fractions of a second, an end before its start, a running entry, times of another
// stored form and one that does not read.
TEST_F(TrackedTotalsTest, ChosenProjectsSumAsAPlainWalkOfTheirEntries) {
    Project capped = seedProject(company, "Capped", BillingType::cappedHourly, 10000);
    Project prepaid = seedProject(company, "Prepaid", BillingType::prepaidHours, 10000, 500000);
    Project empty = seedProject(company, "Empty", BillingType::cappedHourly, 10000);
    struct Span {
        const Project* project;
        const char* start;
        const char* end;
    };
    // The first span lasts two milliseconds but counts as one second, since the fractions are
    // dropped on both sides of midnight. The one from 08:00 back to 07:00 counts as zero instead
    // of taking an hour off the sum. The last span belongs to a project that is not asked for
    // below.
    const std::vector<Span> spans{
        {&capped, "2025-01-31 23:59:59.999", "2025-02-01 00:00:00.001"},
        {&capped, "2025-02-10 09:00:00.500", "2025-02-10 09:01:01.200"},
        {&capped, "2025-02-10 10:00:00.000", "2025-02-10 10:07:00.000"},
        {&capped, "2025-02-10 23:50:00.000", "2025-02-11 00:20:00.999"},
        {&capped, "2025-02-28 23:50:00.000", "2025-03-01 00:05:00.000"},
        {&capped, "2025-03-01 00:05:00.000", "2025-03-01 00:05:00.000"},
        {&capped, "2025-03-09 08:00:00.000", "2025-03-09 07:00:00.000"},
        {&prepaid, "2024-12-31 23:00:00.000", "2025-01-01 01:00:00.000"},
        {&prepaid, "2025-03-02 10:00:00.000", "2025-03-02 11:00:00.001"},
        {&prepaid, "2025-03-02 11:00:00.000", "2025-03-02 11:00:59.999"},
        {&project, "2025-03-03 10:00:00.000", "2025-03-03 10:00:30.000"},
    };
    for (const Span& span : spans) seedEntry(*span.project, at(span.start), at(span.end));
    seedEntry(capped, at("2025-03-10 11:00:00.000"), std::nullopt);
    // Times written in other forms: SQLite's own reading of times still counts them.
    const TimeEntry iso =
        seedEntry(prepaid, at("2025-03-05 09:00:00.000"), at("2025-03-05 09:00:01.000"));
    const TimeEntry garbled =
        seedEntry(prepaid, at("2025-03-06 09:00:00.000"), at("2025-03-06 10:00:00.000"));
    // Replaces the seeded times with forms that seeding from an Instant does not give. The first
    // entry now runs from 08:59:00 to 09:05:00, and the second keeps its start but has an end that
    // cannot be read.
    app->write([&] {
        ActionScope::quiet(db(), QuietReason::replaying, [&] {
            db().execute(
                "UPDATE time_entry SET startedAt = '2025-03-05T08:59:00Z', "
                "endedAt = '2025-03-05 09:05:00' WHERE id = ?",
                {columnValue(iso.id)});
            db().execute("UPDATE time_entry SET endedAt = 'garbage' WHERE id = ?",
                         {columnValue(garbled.id)});
        });
    });

    const Instant now = at("2025-03-10 12:00:00.000");
    for (const int increment : {0, 1, 15}) {
        SCOPED_TRACE(increment);
        const std::int64_t step = increment * 60;
        const std::int64_t monthStart = epochSecondsOf(at("2025-03-01 00:00:00.000"));
        std::map<Uuid, TrackedSeconds> walked;
        // The plain reckoning the SQL sums are compared with, made span by span. It sets no upper
        // limit on the month, which works because none of the spans ends after March.
        const auto add = [&](const Uuid& id, std::int64_t from, std::int64_t to) {
            TrackedSeconds& sums = walked[id];
            const std::int64_t span = std::max<std::int64_t>(0, to - from);
            // Only the part after the month's start counts. A span that ended earlier would give a
            // negative number here, which the maximum turns into zero.
            const std::int64_t month = std::max<std::int64_t>(0, to - std::max(from, monthStart));
            // Rounds up to whole increments in integer arithmetic: 61 seconds with a step of 900
            // give (61 + 899) / 900 = 1, so 900. A step of 0 has to be kept out of the division
            // and bills the plain span.
            const std::int64_t billed = step > 0 ? (span + step - 1) / step * step : span;
            sums.lifetime += static_cast<double>(span);
            sums.month += static_cast<double>(month);
            sums.billedLifetime += static_cast<double>(billed);
            // The part before the month is taken off unrounded, so the whole rounding falls in
            // this month: a span of 600 with 100 in the month bills 900 - 500 = 400. Without the
            // condition, a span of 420 that ended in February would add 900 - 420 = 480 to March.
            if (month > 0) sums.billedMonth += static_cast<double>(billed - (span - month));
        };
        for (const Span& span : spans)
            add(span.project->id, epochSecondsOf(at(span.start)), epochSecondsOf(at(span.end)));
        // The rewritten entry is walked by its stored times, 360 seconds, and not by the one
        // second it was seeded with. The garbled entry is left out because it should add nothing.
        add(prepaid.id, epochSecondsOf(at("2025-03-05 08:59:00.000")), 1741165500);

        // One project is named twice, which must not double its sums.
        const std::vector<Uuid> chosen{capped.id, prepaid.id, empty.id, capped.id};
        const TrackedTotals totals =
            app->read([&] { return TrackedTotals::fetch(db(), chosen, now, utc, increment); });
        for (const Uuid& id : {capped.id, prepaid.id}) {
            // `finished` leaves the running entry out, as the walk does, so the two can be
            // compared directly.
            EXPECT_EQ(totals.finished.at(id), walked.at(id));
        }
        // A project of no finished entry has no sums; one not asked for is not read.
        EXPECT_EQ(totals.finished.count(empty.id), 0u);
        // This project does have a finished entry of 30 seconds, so its absence shows that the
        // choice was applied.
        EXPECT_EQ(totals.finished.count(project.id), 0u);
        ASSERT_EQ(totals.running.size(), 1u);
        EXPECT_EQ(totals.running[0].projectId, capped.id);

        // Going through `seconds` brings in the running entry too, so this comparison covers the
        // full figures and not just the finished part.
        const TrackedTotals whole = fetch(now, increment);
        for (const Uuid& id : {capped.id, prepaid.id}) {
            EXPECT_EQ(totals.seconds(id, now, utc), whole.seconds(id, now, utc));
        }
    }
}

// A cap that resets monthly reads only the rows that can reach into the month of `now`, yet
// its month's figures are the whole walk's: a long entry from weeks before, an entry ending at
// the month's start or before its own start, times SQLite reads later than their text sorts
// (a day past the month's end, an hour of 24), and times of other kinds found through the
// index of odd times wherever they sort (a start stored as a Julian day number sorts before
// every text, bytes after them, a text with a leading space reads as no time).
TEST_F(TrackedTotalsTest, AMonthlyCapCountsItsMonthAsTheWholeWalk) {
    // The times are SQL expressions instead of values, so a row can hold a number or bytes as well
    // as text.
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::string>> rows;  // start and end, as SQL
    };
    // SQLite carries an impossible day over into the next month, so '2025-02-31 23:00' reads as 3
    // March 23:00 and its entry lasts two hours, though the text sorts before March. In the same
    // way '2025-02-28 24:30' reads as 1 March 00:30 and gives 1800 seconds. A read that picked
    // rows by comparing text with the month's start would miss such starts.
    const std::vector<Case> cases = {
        {"plain rows around the month's start",
         {{"'2025-02-28 23:50:00.000'", "'2025-03-01 00:05:00.500'"},
          {"'2025-02-10 09:00:00.000'", "'2025-02-10 10:00:00.000'"},
          {"'2025-03-02 09:00:00.250'", "'2025-03-02 09:07:00.000'"}}},
        {"a long entry from weeks before",
         {{"'2025-01-20 09:00:00.000'", "'2025-03-02 09:00:00.000'"},
          {"'2025-01-21 09:00:00.000'", "'2025-01-21 10:00:00.000'"}}},
        {"ends at the month's start and before the start",
         {{"'2025-02-28 23:00:00.000'", "'2025-03-01 00:00:00.000'"},
          {"'2025-03-03 10:00:00.000'", "'2025-03-03 09:00:00.000'"},
          {"'2025-03-03 11:00:00.000'", "'2025-03-03 11:00:01.000'"}}},
        {"a day past the month's end and an hour of 24",
         {{"'2025-02-31 23:00:00.000'", "'2025-03-04 01:00:00.000'"},
          {"'2025-02-28 24:30:00.000'", "'2025-03-01 01:00:00.000'"}}},
        {"a Julian day number",
         {{"julianday('2025-03-02 09:00:00')", "'2025-03-02 10:00:00.000'"}}},
        {"an end of another form",
         {{"'2025-03-02 11:00:00.000'", "julianday('2025-03-02 12:00:00')"},
          {"'2025-02-27 11:00:00.000'", "'2025-03-02T12:00:00Z'"}}},
        {"bytes and a text that is no time",
         {{"CAST('2025-03-02 13:00:00.000' AS BLOB)", "'2025-03-02 14:00:00.000'"},
          {"' 2025-03-02 09:00:00.000'", "'2025-03-02 10:00:00.000'"}}},
    };
    for (const Case& c : cases) {
        // Each case has a project of its own, so the rows of one case cannot make up for rows
        // missed in another.
        Project capped = seedProject(company, c.name, BillingType::cappedHourly, 10000, 500000);
        // Set on the object after seeding. The fetch below is given the project itself, so this is
        // where it finds the reset.
        capped.capReset = CapReset::monthly;
        for (const auto& [storedStart, storedEnd] : c.rows) {
            const std::string start = storedStart;
            const std::string end = storedEnd;
            const TimeEntry entry =
                seedEntry(capped, at("2025-01-01 09:00:00.000"), at("2025-01-01 10:00:00.000"));
            app->write([&] {
                ActionScope::quiet(db(), QuietReason::replaying, [&] {
                    // The expressions are joined into the statement because a bound parameter
                    // would store the words `julianday(...)` as text instead of running them.
                    db().execute("UPDATE time_entry SET startedAt = " + start +
                                     ", endedAt = " + end + " WHERE id = ?",
                                 {columnValue(entry.id)});
                });
            });
        }
        seedEntry(capped, at("2025-03-10 11:00:00.000"), std::nullopt);
        const std::vector<const Project*> chosen{&capped, &project};
        // The second instant comes before the running entry starts and before some of the finished
        // rows, so the two reads must also agree about entries that lie ahead of `now`.
        for (const char* asked : {"2025-03-10 12:00:00.000", "2025-03-02 09:30:00.000"}) {
            const Instant now = at(asked);
            for (const int increment : {0, 15}) {
                const std::string label =
                    c.name + ", at " + asked + ", increment " + std::to_string(increment);
                const TrackedTotals totals = app->read(
                    [&] { return TrackedTotals::fetch(db(), chosen, now, utc, increment); });
                const TrackedSeconds got = totals.seconds(capped.id, now, utc);
                const TrackedSeconds whole = fetch(now, increment).seconds(capped.id, now, utc);
                // Makes sure there is something to compare, since two reads that both found
                // nothing would agree as well. The lifetime figures are not compared, as the
                // monthly read skips earlier rows on purpose.
                EXPECT_GT(whole.month, 0) << label;
                EXPECT_EQ(got.month, whole.month) << label;
                EXPECT_EQ(got.billedMonth, whole.billedMonth) << label;
            }
        }
    }
}

// The month's figures of a monthly cap cost the same however many years of entries lie
// before the month, and read no table whole; other kinds still count every entry.
TEST_F(TrackedTotalsTest, AMonthlyCapReadsNoneOfItsEarlierYears) {
    Project capped = seedProject(company, "Capped", BillingType::cappedHourly, 10000, 500000);
    capped.capReset = CapReset::monthly;
    const Project prepaid = seedProject(company, "Prepaid", BillingType::prepaidHours, 10000, 3600);
    seedEntry(capped, at("2025-03-02 09:00:00.000"), at("2025-03-02 10:00:00.000"));
    const Instant now = at("2025-03-10 12:00:00.000");
    const std::vector<const Project*> chosen{&capped, &prepaid};
    // Does one fetch for both projects and checks the capped one's month on the way. It opens no
    // read itself, so the callers wrap it in `app->read`.
    const auto read = [&] {
        const TrackedTotals totals = TrackedTotals::fetch(db(), chosen, now, utc, 0);
        EXPECT_EQ(totals.seconds(capped.id, now, utc).billedMonth, 3600);
        return totals.seconds(prepaid.id, now, utc).billedLifetime;
    };
    // Adds one-hour entries on successive days from 1 January 2020. With 500 of them the last
    // falls in May 2021, so they all lie well before the month that is asked about.
    const auto addYears = [&](const Project& owner, int count) {
        app->write([&] {
            ActionScope::quiet(db(), QuietReason::replaying, [&] {
                for (int i = 0; i < count; ++i) {
                    TimeEntry e;
                    e.id = Uuid::random();
                    e.projectId = owner.id;
                    e.startedAt = at("2020-01-01 09:00:00.000") + std::chrono::hours(24 * i);
                    e.endedAt = e.startedAt + std::chrono::hours(1);
                    e.createdAt = e.updatedAt = e.startedAt;
                    insertRecord(db(), e);
                }
            });
        });
    };
    // Measures what one run of `read` costs. The counter is created just before the read and asked
    // right after it, so the seeding stays out of the number.
    const auto steps = [&] {
        testing::StepCounter counter(db());
        app->read([&] { read(); });
        return counter.steps();
    };
    // The capped project gets one early entry before the first measurement, so both measurements
    // are made with history in place and differ only in how much. The prepaid project's three
    // entries stay the same throughout, because its lifetime is summed in full and would change
    // the cost.
    addYears(capped, 1);
    addYears(prepaid, 3);
    const long long few = steps();
    addYears(capped, 500);
    // The counts must be exactly equal. Even a single step for each earlier row would show up here
    // 500 times.
    EXPECT_EQ(steps(), few);
    // The prepaid project still counts its three early hours, so the saving does not spread to
    // projects that need their lifetime.
    EXPECT_EQ(app->read(read), 3 * 3600);

    std::set<std::string> statements;
    {
        // The log lives only in this block, so it has ended before `fullScans` uses the same
        // database.
        testing::StatementLog log(db());
        app->read([&] { read(); });
        statements = log.statements();
    }
    EXPECT_EQ(testing::fullScans(db(), statements), std::vector<std::string>{});
}

// A project both priced and shown with its progress is walked once, and both figures are
// the ones the two reads give apart: rows before, after, across and exactly at the instant, a
// running one, starts of other kinds where SQLite sorts them (a number, bytes, a time in
// another form, a text that is no time), ends stored as a number, as bytes or as a text that
// is no time, a project dated only by a later row; other kinds alongside keep their own
// reads.
TEST_F(TrackedTotalsTest, PricedAndProgressedProjectsGetBothReadsFigures) {
    // These projects cover the kinds that are both priced and shown with progress. The settings
    // assigned after seeding are on the objects, which are what the reads below receive.
    Project prepaid = seedProject(company, "Prepaid", BillingType::prepaidHours, 9500, 500000);
    prepaid.prepaidSeconds = 36000;
    Project never = seedProject(company, "Never", BillingType::cappedHourly, 9500, 500000);
    never.capReset = CapReset::never;
    Project monthly = seedProject(company, "Monthly", BillingType::cappedHourly, 9500, 500000);
    monthly.capReset = CapReset::monthly;
    // The hourly and the fixed-fee project are priced but not among the progressed ones, so they
    // need a history and no totals.
    const Project hourly = seedProject(company, "Hourly", BillingType::hourly, 9500);
    const Project fee = seedProject(company, "Fee", BillingType::fixedFee, 0, 100000);
    Project later = seedProject(company, "Later", BillingType::prepaidHours, 9500, 500000);
    Project odd = seedProject(company, "Odd", BillingType::prepaidHours, 9500, 500000);
    struct Row {
        const Project* project;
        std::string start;  // as SQL
        std::string end;    // as SQL
    };
    // Some of these rest on how times are read: 24:00 on 13 February is midnight of the 14th,
    // making 15 hours, and 29 February 2025 is read by SQLite as 1 March. The entry from
    // 00:00:00.999 to 00:00:01.000 counts as a full second. A stored end of NULL makes the row a
    // running entry.
    const std::vector<Row> rows{
        {&prepaid, "'2025-02-10 09:00:00.000'", "'2025-02-10 10:07:00.500'"},
        {&prepaid, "'2025-03-04 23:50:00.000'", "'2025-03-05 09:20:00.000'"},
        {&prepaid, "'2025-03-05 09:00:00.000'", "'2025-03-05 09:00:59.999'"},
        {&prepaid, "'2025-03-06 10:00:00.000'", "'2025-03-06 09:00:00.000'"},
        {&prepaid, "'2025-03-09 23:00:00.000'", "NULL"},
        {&prepaid, "'2025-02-11 09:00:00.000'", "777"},
        {&prepaid, "'2025-02-12 09:00:00.000'", "CAST('2025-02-12 09:30:00.250' AS BLOB)"},
        {&prepaid, "'2025-02-13 09:00:00.000'", "'2025-02-13 24:00:00.000'"},
        {&prepaid, "'2025-02-29 09:00:00.000'", "'2025-02-29 10:00:00.000'"},
        {&prepaid, "'2025-03-01 00:00:00.999'", "'2025-03-01 00:00:01.000'"},
        {&never, "'2025-02-28 23:30:00.000'", "'2025-03-01 00:10:00.000'"},
        {&never, "'2025-03-05T08:00:00Z'", "'2025-03-05 08:30:00.000'"},
        {&never, "'2025-03-07 08:00:00.000'", "'2025-03-07 11:00:00.000'"},
        {&monthly, "'2025-03-02 08:00:00.000'", "'2025-03-02 09:00:00.000'"},
        {&hourly, "'2025-03-03 08:00:00.000'", "'2025-03-03 08:00:31.000'"},
        {&fee, "'2025-03-08 08:00:00.000'", "'2025-03-08 09:00:00.000'"},
        {&later, "'2025-03-08 08:00:00.000'", "'2025-03-08 09:00:00.000'"},
        {&later, "'not a time'", "'2025-03-08 09:00:00.000'"},
        {&odd, "12345", "'2025-03-01 10:00:00.000'"},
        {&odd, "CAST('2025-03-02 13:00:00.000' AS BLOB)", "'2025-03-02 14:00:00.000'"},
        {&odd, "'2025-03-09 13:00:00.000'", "'2025-03-09 14:00:00.000'"},
    };
    for (const Row& row : rows) {
        const std::string start = row.start;
        const std::string end = row.end;
        // Each row starts as an ordinary entry, whose id then finds it again when the times are
        // overwritten.
        const TimeEntry entry =
            seedEntry(*row.project, at("2025-01-01 09:00:00.000"), at("2025-01-01 10:00:00.000"));
        app->write([&] {
            ActionScope::quiet(db(), QuietReason::replaying, [&] {
                db().execute("UPDATE time_entry SET startedAt = " + start + ", endedAt = " + end +
                                 " WHERE id = ?",
                             {columnValue(entry.id)});
            });
        });
    }
    // The prepaid project appears twice here and the two lists are in different orders, so neither
    // repetition nor order may affect the figures.
    const std::vector<const Project*> priced{&prepaid, &never, &monthly, &hourly,
                                             &fee,     &later, &odd,     &prepaid};
    const std::vector<const Project*> progressed{&never, &monthly, &prepaid, &later, &odd};
    const Instant now = at("2025-03-10 12:00:00.000");
    // The first instant is exactly the start of one row and lies inside another, which began at
    // 23:50 the evening before. The others come after the latest dated start, before the earliest
    // one, and beyond `now` itself.
    for (const char* asked : {"2025-03-05 09:00:00.000", "2025-03-10 00:00:00.000",
                              "2025-01-01 00:00:00.000", "2026-01-01 00:00:00.000"}) {
        const Instant before = at(asked);
        for (const int increment : {0, 15}) {
            const std::string label =
                std::string(asked) + ", increment " + std::to_string(increment);
            std::map<Uuid, ProjectHistory> histories;
            // One read gives both results: the totals are returned, and the histories are written
            // into the map passed last. `now` belongs to the totals and `before` to the histories,
            // and the two instants are independent of each other.
            const TrackedTotals totals = app->read([&] {
                return TrackedTotals::fetchWithPrior(db(), progressed, now, priced, before, utc,
                                                     increment, histories);
            });
            // The same questions put as two separate reads, which serve as the reference.
            const auto apartHistories = app->read([&] {
                return RecordQueries::pricingHistories(db(), priced, before, utc, increment);
            });
            const TrackedTotals apart = app->read(
                [&] { return TrackedTotals::fetch(db(), progressed, now, utc, increment); });
            EXPECT_EQ(histories, apartHistories) << label;
            EXPECT_EQ(totals.finished, apart.finished) << label;
            EXPECT_EQ(totals.running, apart.running) << label;
            EXPECT_EQ(totals.monthStart, apart.monthStart) << label;
            // Guards against two empty maps comparing equal. It also holds for the instant in
            // January, when none of the rows with an ordinary date has started yet.
            EXPECT_GT(histories.size(), 4u) << label;
        }
    }
}

// Years of history before the month: the long-finished rows are summed without reading their
// times, and every figure stays the one the whole walk gives, for rows that SQLite's
// reading of times counts and the stored form's does not (a 29 February outside a leap
// year, an hour of 24, a 31 April), times that read as nothing, numbers, bytes, a running
// entry from long ago, backwards ends, fractions and month edges, with the instant before,
// among and after those years.
TEST_F(TrackedTotalsTest, PricedAndProgressedProjectsSumLongHistoriesAsTheWholeWalk) {
    // These four projects are passed as both the priced and the progressed list. Their rows lie
    // mostly in 2021 and 2022 with a few in 2025, so old history and the current month are summed
    // together.
    Project prepaid = seedProject(company, "Prepaid", BillingType::prepaidHours, 9500, 500000);
    prepaid.prepaidSeconds = 36000;
    Project never = seedProject(company, "Never", BillingType::cappedHourly, 9500, 500000);
    never.capReset = CapReset::never;
    Project unread = seedProject(company, "Unread", BillingType::prepaidHours, 9500, 500000);
    Project fresh = seedProject(company, "Fresh", BillingType::prepaidHours, 9500, 500000);
    struct Row {
        const Project* project;
        std::string start;  // as SQL
        std::string end;    // as SQL
    };
    // In 2021 SQLite reads 29 February as 1 March and 31 April as 1 May, so the entry from 30
    // April 22:00 to 31 April 10:00 lasts 12 hours. An end at minute 61 reads as no time and adds
    // nothing. The older running entry, from October 2021, must not be taken for a long-finished
    // row.
    const std::vector<Row> rows{
        {&prepaid, "'2021-01-31 23:30:00.000'", "'2021-02-01 00:10:00.000'"},
        {&prepaid, "'2021-02-28 23:00:00.000'", "'2021-02-29 01:00:00.000'"},
        {&prepaid, "'2021-02-29 09:00:00.000'", "'2021-02-29 10:00:00.000'"},
        {&prepaid, "'2021-03-05T08:00:00Z'", "'2021-03-05 08:30:00.000'"},
        {&prepaid, "2459300.5", "'2021-03-24 05:00:00.000'"},
        {&prepaid, "'2021-04-01 08:00:00.000'", "2459306.0"},
        {&prepaid, "'2021-04-02 08:00:00.000'", "CAST('2021-04-02 09:30:00.250' AS BLOB)"},
        {&prepaid, "'2021-04-30 22:00:00.000'", "'2021-04-31 10:00:00.000'"},
        {&prepaid, "'2021-06-13 20:00:00.000'", "'2021-06-13 24:00:00.000'"},
        {&prepaid, "'2021-07-01 10:00:00.000'", "'2021-07-01 10:61:00.000'"},
        {&prepaid, "'2021-07-02 10:00:00.000'", "'later'"},
        {&prepaid, "'2021-08-06 10:00:00.000'", "'2021-08-06 09:00:00.000'"},
        {&prepaid, "'2021-09-10 09:00:00.999'", "'2021-09-10 10:07:00.500'"},
        {&prepaid, "'2021-09-11 09:00:00.000'", "'2021-09-11 09:00:00.999'"},
        {&prepaid, "'2021-10-01 09:00:00.000'", "NULL"},
        {&prepaid, "CAST('2021-11-02 13:00:00.000' AS BLOB)", "'2021-11-02 14:00:00.000'"},
        {&prepaid, "'2025-02-28 23:30:00.000'", "'2025-03-01 00:10:00.000'"},
        {&prepaid, "'2025-03-05 08:00:00.000'", "'2025-03-05 09:20:00.000'"},
        {&prepaid, "'2025-03-09 23:00:00.000'", "NULL"},
        {&never, "'2020-12-31 23:00:00.000'", "'2021-01-01 01:00:00.000'"},
        {&never, "'2022-02-29 08:00:00.000'", "'2022-02-29 08:45:00.000'"},
        {&never, "'2025-03-07 08:00:00.000'", "'2025-03-07 11:00:00.000'"},
        {&unread, "'2021-02-29 09:00:00.000'", "'2021-02-29 10:00:00.000'"},
        {&unread, "'2021-06-30 10:00:00.000'", "'2021-06-31 10:00:00.000'"},
        {&unread, "'2022-05-05 10:00:00.000'", "'2022-05-05 11:00:00.000'"},
        {&unread, "'2025-03-08 08:00:00.000'", "'2025-03-08 09:00:00.000'"},
        {&fresh, "'2022-02-29 08:00:00.000'", "'2022-02-29 08:45:00.000'"},
        {&fresh, "'2022-07-01 08:00:00.000'", "'2022-07-01 08:45:00.000'"},
    };
    for (const Row& row : rows) {
        const TimeEntry entry =
            seedEntry(*row.project, at("2025-01-01 09:00:00.000"), at("2025-01-01 10:00:00.000"));
        app->write([&] {
            ActionScope::quiet(db(), QuietReason::replaying, [&] {
                db().execute("UPDATE time_entry SET startedAt = " + row.start +
                                 ", endedAt = " + row.end + " WHERE id = ?",
                             {columnValue(entry.id)});
            });
        });
    }
    const std::vector<const Project*> priced{&prepaid, &never, &unread, &fresh};
    // The second value is the very start of a month, when the month has no length yet and the
    // entries of March 2025 still lie ahead.
    for (const char* current : {"2025-03-10 12:00:00.000", "2025-03-01 00:00:00.000"}) {
        const Instant now = at(current);
        // Two of these instants fall among the old rows, and 1 February 2021 at midnight cuts
        // through the first entry, which runs from 23:30 to 00:10. The other three lie near the
        // recent rows, before the whole history and after it.
        for (const char* asked :
             {"2025-03-05 09:00:00.000", "2021-06-01 00:00:00.000", "2021-02-01 00:00:00.000",
              "2019-01-01 00:00:00.000", "2026-01-01 00:00:00.000"}) {
            const Instant before = at(asked);
            for (const int increment : {0, 15}) {
                const std::string label = std::string(current) + ", " + asked + ", increment " +
                                          std::to_string(increment);
                std::map<Uuid, ProjectHistory> histories;
                const TrackedTotals totals = app->read([&] {
                    return TrackedTotals::fetchWithPrior(db(), priced, now, priced, before, utc,
                                                         increment, histories);
                });
                const auto apartHistories = app->read([&] {
                    return RecordQueries::pricingHistories(db(), priced, before, utc, increment);
                });
                const TrackedTotals apart = app->read(
                    [&] { return TrackedTotals::fetch(db(), priced, now, utc, increment); });
                EXPECT_EQ(histories, apartHistories) << label;
                EXPECT_EQ(totals.finished, apart.finished) << label;
                EXPECT_EQ(totals.running, apart.running) << label;
                // All four projects must have a history even for the instant in 2019, before the
                // first entry.
                ASSERT_EQ(histories.size(), 4u) << label;
                // The rows with an impossible day or an hour of 24 give this project 2 + 1 + 12 +
                // 4 = 19 hours. Its other finished rows come to less than 11, so the bound is
                // reached only if such rows are counted.
                EXPECT_GT(totals.finished.at(prepaid.id).lifetime, 20 * 3600) << label;
            }
        }
    }
}

TEST_F(TrackedTotalsTest, ProjectHistoriesRoundFinishedEntriesBeforeTheStart) {
    Project other = seedProject(company, "Other");
    seedEntry(project, at("2025-03-10 09:00:00.000"), at("2025-03-10 09:01:01.000"));
    seedEntry(project, at("2025-03-10 11:58:59.000"), std::nullopt);
    seedEntry(other, at("2025-02-28 23:50:00.000"), at("2025-03-01 00:05:00.000"));
    seedEntry(other, at("2025-03-20 00:00:00.000"), at("2025-03-20 01:00:00.000"));
    const Instant start = at("2025-03-10 12:00:00.000");
    auto histories = RecordQueries::projectHistories(*app, start, utc, 15);
    ASSERT_EQ(histories.size(), 2u);
    // The finished entry of 61 seconds is rounded up to 900. The running one has also reached 61
    // by the start asked about, but it is added as it stands.
    EXPECT_EQ(histories[project.id].priorSeconds, 900 + 61);
    EXPECT_EQ(histories[project.id].firstStartedAt,
              std::optional<Instant>(at("2025-03-10 09:00:00.000")));
    // The entry across the month's start gives 900 in all and 300 in March. The one on 20 March
    // begins after the instant and adds nothing.
    EXPECT_EQ(histories[other.id].priorSeconds, 900);
    EXPECT_EQ(histories[other.id].monthPriorSeconds, 300);
    EXPECT_EQ(histories[other.id].firstStartedAt,
              std::optional<Instant>(at("2025-02-28 23:50:00.000")));
    auto plain = RecordQueries::projectHistories(*app, start, utc, 0);
    EXPECT_EQ(plain[project.id].priorSeconds, 61 + 61);
}

TEST_F(TrackedTotalsTest, QueriesFilterAndOrder) {
    Company archived = seedCompany("Zed", "USD", std::nullopt, 0);
    app->write([&] {
        ActionScope::scope(db(), ActionKind::companyArchive, [&] {
            db().execute("UPDATE company SET isArchived = 1 WHERE id = ?",
                         {columnValue(archived.id)});
        });
    });
    Company beta = seedCompany("Beta", "USD", std::nullopt, 0);
    std::vector<std::string> names;
    for (const Company& c : RecordQueries::companies(*app, false)) names.push_back(c.name);
    // Zed was added before Beta but is archived, so it is missing here and returns when archived
    // companies are included.
    EXPECT_EQ(names, (std::vector<std::string>{"Acme", "Beta"}));
    EXPECT_EQ(RecordQueries::companies(*app, true).size(), 3u);

    const InstantRange range{at("2025-03-10 09:00:00.000"), at("2025-03-10 10:00:00.000")};
    seedEntry(project, at("2025-03-10 08:00:00.000"), range.lower);  // ends at the lower bound
    seedEntry(project, range.upper, at("2025-03-10 11:00:00.000"));  // starts at the upper bound
    TimeEntry running = seedEntry(project, at("2025-03-10 09:59:00.000"), std::nullopt);
    TimeEntry agent = seedEntry(project, at("2025-03-10 09:30:00.000"), std::nullopt, std::nullopt,
                                std::string("s"));
    auto overlapping = app->read([&] { return RecordQueries::overlapping(db(), range); });
    // Touching a bound is not overlapping, so the first two entries are left out. The two running
    // ones come back by start time, 09:30 before 09:59, although they were added the other way
    // round.
    ASSERT_EQ(overlapping.size(), 2u);
    EXPECT_EQ(overlapping[0].id, agent.id);
    EXPECT_EQ(overlapping[1].id, running.id);
    auto users = RecordQueries::runningEntries(*app);
    // The agent's entry is running too but is left out here, unlike in the overlap query above.
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].id, running.id);
    (void)beta;
}

TEST_F(TrackedTotalsTest, RunningHereAndVisibleTodos) {
    TimeEntry mine = seedEntry(project, at("2025-03-10 09:00:00.000"), std::nullopt);
    TimeEntry keyless = seedEntry(project, at("2025-03-10 08:00:00.000"), std::nullopt);
    TimeEntry theirs = seedEntry(project, at("2025-03-10 07:00:00.000"), std::nullopt);
    seedEntry(project, at("2025-03-10 06:00:00.000"), std::nullopt, std::nullopt, std::string("s"));
    app->write([&] {
        ActionScope::scope(db(), ActionKind::entryEdit, [&] {
            db().execute("UPDATE time_entry SET deviceKey = 'HERE' WHERE id = ?",
                         {columnValue(mine.id)});
            db().execute("UPDATE time_entry SET deviceKey = 'THERE' WHERE id = ?",
                         {columnValue(theirs.id)});
        });
    });
    auto ids = [](const std::vector<TimeEntry>& entries) {
        std::vector<Uuid> list;
        for (const TimeEntry& e : entries) list.push_back(e.id);
        return list;
    };
    // An entry without a key counts as being here, next to those with the given key, and the
    // earlier start comes first. The agent session's entry is absent. The match is by exact case,
    // so "here" finds just the keyless entry, and so does asking with no key.
    EXPECT_EQ(ids(RecordQueries::runningHere(db(), std::string("HERE"))),
              (std::vector<Uuid>{keyless.id, mine.id}));
    EXPECT_EQ(ids(RecordQueries::runningHere(db(), std::string("here"))),
              (std::vector<Uuid>{keyless.id}));
    EXPECT_EQ(ids(RecordQueries::runningHere(db(), std::nullopt)), (std::vector<Uuid>{keyless.id}));

    PlanItem open = seedTodo(project, "open");
    PlanItem doneToday = seedTodo(project, "done", true);
    PlanItem doneEarlier = seedTodo(project, "earlier", true);
    app->write([&] {
        ActionScope::scope(db(), ActionKind::todoMove, [&] {
            // Moves one finished to-do to the day before the one asked about. That hides it from
            // the list below, while the other finished one stays visible.
            db().execute(
                "UPDATE plan_item SET plannedDay = '2024-12-31', sortOrder = 1 WHERE id = ?",
                {columnValue(doneEarlier.id)});
            db().execute("UPDATE plan_item SET sortOrder = 2 WHERE id = ?", {columnValue(open.id)});
        });
    });
    std::vector<std::string> titles;
    for (const PlanItem& t : RecordQueries::visible(db(), *DayKey::parse("2025-01-01"))) {
        titles.push_back(t.title);
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"done", "open"}));
    (void)doneToday;
}

TEST_F(TrackedTotalsTest, SavingARowThatIsGoneFails) {
    // A copy under an id that no row has. The update must throw, so a save that changes nothing
    // cannot pass for a success.
    Project ghost = project;
    ghost.id = Uuid::random();
    EXPECT_THROW(app->write([&] { updateAllColumns(db(), ghost); }), RecordNotFoundError);
}

TEST_F(TrackedTotalsTest, DeletionImpactOfAProjectAndACompany) {
    seedTodo(project, "a");
    seedTodo(project, "b");
    seedTodo(project, "c", true);
    seedEntry(project, at("2025-03-10 09:00:00.700"), at("2025-03-10 10:00:00.200"));
    seedEntry(project, at("2025-03-10 10:30:00.900"), std::nullopt);
    seedEntry(project, at("2025-03-10 08:00:00.000"), at("2025-03-10 07:00:00.000"));
    const Instant now = at("2025-03-10 10:45:00.100");
    DeletionImpact impact =
        app->read([&] { return DeletionImpact::ofProject(db(), project.id, now); });
    // The fields are projects, to-dos, entries and seconds. Dropping fractions, the first entry
    // gives 3600 seconds and the running one 900 up to `now`. The backwards entry gives none but
    // is still counted, and so is the finished to-do. A project does not count itself, whereas the
    // company's figure below has it as 1.
    EXPECT_EQ(impact, (DeletionImpact{0, 3, 3, 4500}));
    EXPECT_TRUE(impact.hasSomethingToLose());

    DeletionImpact whole =
        app->read([&] { return DeletionImpact::ofCompany(db(), company.id, now); });
    EXPECT_EQ(whole, (DeletionImpact{1, 3, 3, 4500}));

    Company empty = seedCompany("Empty");
    seedProject(empty, "One");
    seedProject(empty, "Two");
    DeletionImpact nothing =
        app->read([&] { return DeletionImpact::ofCompany(db(), empty.id, now); });
    EXPECT_EQ(nothing, (DeletionImpact{2, 0, 0, 0}));
    // Projects with no to-dos and no entries are not seen as a loss, even though two of them would
    // be deleted.
    EXPECT_FALSE(nothing.hasSomethingToLose());

    // A row whose times do not read still counts, without seconds.
    app->write([&] {
        ActionScope::quiet(db(), QuietReason::replaying, [&] {
            // Only the running entry has no end, so it alone is damaged. Its 900 seconds go,
            // taking 4500 down to 3600, while the number of entries stays at 3.
            db().execute("UPDATE time_entry SET endedAt = 'garbage' WHERE endedAt IS NULL");
        });
    });
    DeletionImpact damaged =
        app->read([&] { return DeletionImpact::ofProject(db(), project.id, now); });
    EXPECT_EQ(damaged, (DeletionImpact{0, 3, 3, 3600}));
}

}  // namespace
}  // namespace quib
