#include "services/RecordQueries.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ServicesFixture.hpp"
#include "database/ColumnBytes.hpp"
#include "database/QueryPlans.hpp"
#include "services/PriorTime.hpp"
#include "services/RunningTimers.hpp"

namespace quib {
namespace {

using testing::at;

class RecordQueriesTest : public testing::ServicesTest {
protected:
    Company company = seedCompany();

    // Every finished entry of another project, long before any day asked about.
    void history(const Project& project, int count) {
        app->write([&] {
            ActionScope::quiet(db(), QuietReason::replaying, [&] {
                for (int i = 0; i < count; ++i) {
                    TimeEntry e;
                    e.id = Uuid::random();
                    e.projectId = project.id;
                    e.startedAt = at("2020-01-01 09:00:00.000") + std::chrono::hours(24 * i);
                    e.endedAt = e.startedAt + std::chrono::hours(1);
                    e.createdAt = e.updatedAt = e.startedAt;
                    insertRecord(db(), e);
                }
            });
        });
    }

    template <class Read>
    long long stepsOf(Read read) {
        testing::StepCounter counter(db());
        app->read([&] { read(); });
        return counter.steps();
    }

    template <class Read>
    std::vector<std::string> scansOf(Read read) {
        std::set<std::string> statements;
        {
            testing::StatementLog log(db());
            app->read([&] { read(); });
            statements = log.statements();
        }
        EXPECT_FALSE(statements.empty());
        return testing::fullScans(db(), statements);
    }
};

std::vector<Uuid> idsOf(const std::vector<TimeEntry>& entries) {
    std::vector<Uuid> ids;
    for (const TimeEntry& e : entries) ids.push_back(e.id);
    return ids;
}

// Ids that sort as their numbers: rows made with falling ones tie in the reverse of the
// order they were written in.
Uuid numberedId(std::size_t number) {
    Uuid::Bytes bytes{};
    bytes[15] = static_cast<std::uint8_t>(number);
    return Uuid(bytes);
}

// The prior time read per project from the entries' index is the whole-table statement's,
// entry for entry, with and without a billing step.
TEST_F(RecordQueriesTest, HistoriesOfTheGivenProjectsAreTheWholeTableStatements) {
    struct Span {
        std::string start;
        std::optional<std::string> end;
    };
    struct Case {
        std::string name;
        std::string before;
        std::vector<Span> entries;
    };
    const std::vector<Case> cases = {
        {"fractions of seconds",
         "2025-03-10 00:00:00.000",
         {{"2025-03-09 09:00:00.500", "2025-03-09 09:01:01.200"},
          {"2025-03-09 10:00:00.999", "2025-03-09 10:00:01.000"}}},
        {"ending exactly at the start",
         "2025-03-10 00:00:00.000",
         {{"2025-03-09 23:00:00.000", "2025-03-10 00:00:00.000"}}},
        {"across the start",
         "2025-03-10 00:00:00.000",
         {{"2025-03-09 23:30:00.000", "2025-03-10 00:30:00.000"}}},
        {"running from before the start",
         "2025-03-10 00:00:00.000",
         {{"2025-03-09 23:58:59.000", std::nullopt}}},
        {"running and after the start only",
         "2025-03-10 00:00:00.000",
         {{"2025-03-10 08:00:00.000", std::nullopt},
          {"2025-03-10 09:00:00.000", "2025-03-10 10:00:00.000"}}},
        {"across the month start",
         "2025-03-10 00:00:00.000",
         {{"2025-02-28 23:50:00.000", "2025-03-01 00:05:00.000"},
          {"2025-02-10 09:00:00.000", "2025-02-10 10:00:00.000"}}},
        {"ending exactly at the month start",
         "2025-03-10 00:00:00.000",
         {{"2025-02-28 23:00:00.000", "2025-03-01 00:00:00.000"}}},
        {"a start that is the month start",
         "2025-03-01 00:00:00.000",
         {{"2025-02-28 23:50:00.000", "2025-03-01 00:00:00.000"},
          {"2025-02-28 23:55:00.000", std::nullopt},
          {"2025-02-27 12:00:00.000", "2025-03-01 00:10:00.000"}}},
        {"across the year's end",
         "2025-01-01 00:00:00.000",
         {{"2024-12-31 23:00:00.000", "2025-01-01 01:00:00.000"},
          {"2024-12-31 22:00:00.000", "2024-12-31 22:00:01.000"}}},
        {"empty and backwards entries",
         "2025-03-10 00:00:00.000",
         {{"2025-03-10 00:00:00.000", "2025-03-10 00:00:00.000"},
          {"2025-03-09 10:00:00.000", "2025-03-09 09:00:00.000"},
          {"2025-03-05 10:00:00.000", "2025-03-05 10:00:00.000"}}},
        {"a start inside a day",
         "2025-03-10 13:45:30.250",
         {{"2025-03-10 13:00:00.000", "2025-03-10 13:45:30.250"},
          {"2025-03-10 13:40:00.000", "2025-03-10 14:00:00.000"},
          {"2025-03-10 13:44:00.000", std::nullopt}}},
    };
    for (const Case& c : cases) {
        const Project project = seedProject(company, c.name);
        const Project untouched = seedProject(company, c.name + " without entries");
        for (const Span& span : c.entries) {
            seedEntry(project, at(span.start),
                      span.end ? std::optional<Instant>(at(*span.end)) : std::nullopt);
        }
        const Instant before = at(c.before);
        for (int increment : {0, 15}) {
            const auto whole = RecordQueries::projectHistories(*app, before, utc, increment);
            const auto some = app->read([&] {
                return RecordQueries::projectHistories(db(), {untouched.id, project.id, project.id},
                                                       before, utc, increment);
            });
            ASSERT_EQ(some.size(), 1u) << c.name;
            ASSERT_TRUE(whole.contains(project.id)) << c.name;
            EXPECT_EQ(some.at(project.id), whole.at(project.id))
                << c.name << ", increment " << increment << ": prior "
                << some.at(project.id).priorSeconds << " against "
                << whole.at(project.id).priorSeconds << ", month "
                << some.at(project.id).monthPriorSeconds << " against "
                << whole.at(project.id).monthPriorSeconds;

            // Read by kind, each gets the figures its money reads as the whole walk gives
            // them: a fixed fee its first start, a monthly cap its month's time too.
            Project fee = project;
            fee.billingType = BillingType::fixedFee;
            Project monthly = project;
            monthly.billingType = BillingType::cappedHourly;
            monthly.capReset = CapReset::monthly;
            const ProjectHistory& all = whole.at(project.id);
            for (const Project& kind : {project, fee, monthly}) {
                const std::vector<const Project*> chosen{&untouched, &kind};
                const auto priced = app->read([&] {
                    return RecordQueries::pricingHistories(db(), chosen, before, utc, increment);
                });
                const std::string label = c.name + ", " + std::string(rawName(kind.billingType)) +
                                          ", increment " + std::to_string(increment);
                ASSERT_EQ(priced.size(), 1u) << label;
                const ProjectHistory& got = priced.at(project.id);
                EXPECT_EQ(got.firstStartedAt, all.firstStartedAt) << label;
                if (kind.billingType == BillingType::hourly) EXPECT_EQ(got, all) << label;
                if (kind.resetsMonthly()) {
                    EXPECT_EQ(got.priorSecondsFor(kind), all.monthPriorSeconds) << label;
                }
            }
        }
    }
}

// Times of a row that do not read add nothing, also when the rows around them read in the
// same month: a day past the month's end, an hour past the day's.
TEST_F(RecordQueriesTest, AHistoryLeavesOutTimesThatDoNotRead) {
    const Project project = seedProject(company, "Site");
    seedEntry(project, at("2025-02-10 09:00:00.000"), at("2025-02-10 10:00:00.000"));
    const TimeEntry pastMonth =
        seedEntry(project, at("2025-02-11 09:00:00.000"), at("2025-02-11 10:00:00.000"));
    const TimeEntry pastDay =
        seedEntry(project, at("2025-02-12 09:00:00.000"), at("2025-02-12 09:30:00.000"));
    seedEntry(project, at("2025-02-28 23:00:00.000"), at("2025-02-28 23:00:30.250"));
    app->write([&] {
        ActionScope::quiet(db(), QuietReason::replaying, [&] {
            db().execute("UPDATE time_entry SET startedAt = '2025-02-29 09:00:00.000' WHERE id = ?",
                         {columnValue(pastMonth.id)});
            db().execute("UPDATE time_entry SET endedAt = '2025-02-12 24:00:00.000' WHERE id = ?",
                         {columnValue(pastDay.id)});
        });
    });
    const auto histories = app->read([&] {
        return RecordQueries::projectHistories(db(), {project.id}, at("2025-03-10 00:00:00.000"),
                                               utc, 0);
    });
    EXPECT_EQ(histories.at(project.id).priorSeconds, 3600 + 30);
    EXPECT_EQ(histories.at(project.id).firstStartedAt, at("2025-02-10 09:00:00.000"));
}

// Starts stored as numbers, as texts that are no time, or as bytes keep the places SQLite
// gives them (numbers before texts, bytes after them): a number counts the project in and
// adds nothing, a text that is no time adds nothing, and bytes that read as a time are a
// first start only when nothing earlier reads.
TEST_F(RecordQueriesTest, AHistoryTakesStartsOfOtherKindsWhereSQLitePutsThem) {
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::string>> rows;  // start as SQL, end as SQL
        std::optional<double> prior;                            // none: no history at all
        std::optional<std::string> first;
    };
    const std::vector<Case> cases = {
        {"a number", {{"12345", "NULL"}}, 0, std::nullopt},
        {"a text that is no time, then a later time",
         {{"'2020-13-45 09:00:00.000'", "'2020-13-45 10:00:00.000'"},
          {"'2025-03-11 09:00:00.000'", "NULL"}},
         0,
         "2025-03-11 09:00:00.000"},
        {"a time, then bytes",
         {{"'2025-03-09 09:00:00.000'", "'2025-03-09 10:00:00.000'"},
          {"CAST('2025-03-08 09:00:00.000' AS BLOB)", "NULL"}},
         3600,
         "2025-03-09 09:00:00.000"},
        {"bytes alone",
         {{"CAST('2025-03-08 09:00:00.000' AS BLOB)", "NULL"}},
         0,
         "2025-03-08 09:00:00.000"},
    };
    for (const Case& c : cases) {
        const Project project = seedProject(company, c.name);
        for (const auto& [storedStart, storedEnd] : c.rows) {
            // Named copies, as the lambdas below capture them and clang captures no bindings.
            const std::string start = storedStart;
            const std::string end = storedEnd;
            const TimeEntry entry = seedEntry(project, at("2025-01-01 09:00:00.000"), std::nullopt);
            app->write([&] {
                ActionScope::quiet(db(), QuietReason::replaying, [&] {
                    db().execute("UPDATE time_entry SET startedAt = " + start +
                                     ", endedAt = " + end + " WHERE id = ?",
                                 {columnValue(entry.id)});
                });
            });
        }
        const auto histories = app->read([&] {
            return RecordQueries::projectHistories(db(), {project.id},
                                                   at("2025-03-10 00:00:00.000"), utc, 0);
        });
        // A fixed fee, read for its first start alone, finds the same one.
        Project fee = project;
        fee.billingType = BillingType::fixedFee;
        const std::vector<const Project*> fees{&fee};
        const auto dated = app->read([&] {
            return RecordQueries::pricingHistories(db(), fees, at("2025-03-10 00:00:00.000"), utc,
                                                   0);
        });
        EXPECT_EQ(dated.contains(project.id), histories.contains(project.id)) << c.name;
        if (dated.contains(project.id) && histories.contains(project.id)) {
            EXPECT_EQ(dated.at(project.id).firstStartedAt, histories.at(project.id).firstStartedAt)
                << c.name;
        }
        if (!c.prior) {
            EXPECT_FALSE(histories.contains(project.id)) << c.name;
            continue;
        }
        ASSERT_TRUE(histories.contains(project.id)) << c.name;
        EXPECT_EQ(histories.at(project.id).priorSeconds, *c.prior) << c.name;
        EXPECT_EQ(histories.at(project.id).firstStartedAt,
                  c.first ? std::optional<Instant>(at(*c.first)) : std::nullopt)
            << c.name;
    }
}

// A monthly cap reads only the rows that may add to its month, yet ends stored as numbers
// or bytes count as the whole walk counts them: a number as no end, bytes as the time they
// spell. Ends by the month's start, long ago or just at it, add nothing.
TEST_F(RecordQueriesTest, AMonthlyCapsTimeCountsEndsOfOtherKindsAsTheWholeWalk) {
    Project capped = seedProject(company, "Capped", BillingType::cappedHourly, 6000, 100000);
    capped.capReset = CapReset::monthly;
    history(capped, 30);
    seedEntry(capped, at("2025-02-28 23:00:00.000"), at("2025-03-01 00:00:00.000"));
    seedEntry(capped, at("2025-02-28 23:30:00.000"), at("2025-03-01 00:20:00.000"));
    const TimeEntry number =
        seedEntry(capped, at("2025-01-05 09:00:00.000"), at("2025-01-05 10:00:00.000"));
    const TimeEntry bytes =
        seedEntry(capped, at("2025-02-27 09:00:00.000"), at("2025-02-27 10:00:00.000"));
    app->write([&] {
        ActionScope::quiet(db(), QuietReason::replaying, [&] {
            db().execute("UPDATE time_entry SET endedAt = 12345 WHERE id = ?",
                         {columnValue(number.id)});
            db().execute(
                "UPDATE time_entry SET endedAt = CAST('2025-03-02 10:00:00.000' AS BLOB) "
                "WHERE id = ?",
                {columnValue(bytes.id)});
        });
    });
    const std::vector<const Project*> chosen{&capped};
    for (int increment : {0, 15}) {
        for (const char* before : {"2025-03-02 00:00:00.000", "2025-03-10 12:00:00.000"}) {
            const auto whole = app->read([&] {
                return RecordQueries::projectHistories(db(), {capped.id}, at(before), utc,
                                                       increment);
            });
            const auto priced = app->read([&] {
                return RecordQueries::pricingHistories(db(), chosen, at(before), utc, increment);
            });
            ASSERT_TRUE(priced.contains(capped.id)) << before;
            EXPECT_GT(whole.at(capped.id).monthPriorSeconds, 0) << before;
            EXPECT_EQ(priced.at(capped.id).monthPriorSeconds, whole.at(capped.id).monthPriorSeconds)
                << before << ", increment " << increment;
            EXPECT_EQ(priced.at(capped.id).firstStartedAt, whole.at(capped.id).firstStartedAt);
        }
    }
}

// The whole walk of one project's rows: every row whose start comes before the instant as
// SQLite orders them goes to the prior time, and without any that reads the first later one
// that does dates the project.
ProjectHistory wholeWalk(Database& db, const Uuid& projectId, Instant before, int increment) {
    PriorTime walk = PriorTime::until(before, Calendar::utc(), increment);
    const std::string beforeText = storedInstantText(before);
    Statement rows = db.prepare(
        "SELECT startedAt, endedAt FROM time_entry WHERE projectId = ? ORDER BY startedAt");
    rows.bind(1, columnValue(projectId));
    std::optional<std::int64_t> later;
    while (rows.step()) {
        sqlite3_value* const start = sqlite3_column_value(rows.handle(), 0);
        sqlite3_value* const end = sqlite3_column_value(rows.handle(), 1);
        const int type = sqlite3_value_type(start);
        if (type == SQLITE_INTEGER || type == SQLITE_FLOAT ||
            (type == SQLITE_TEXT && valueBytes(start) < beforeText)) {
            walk.addEarlier(start, end);
        } else if (type != SQLITE_NULL) {
            walk.found = true;
            std::int64_t started = 0;
            if (!later && walk.times.read(valueBytes(start), started)) later = started;
        }
    }
    ProjectHistory history;
    history.priorSeconds = static_cast<double>(walk.prior);
    history.monthPriorSeconds = static_cast<double>(walk.monthPrior);
    if (walk.hasFirst)
        history.firstStartedAt = Instant{std::chrono::milliseconds{walk.first}};
    else if (later)
        history.firstStartedAt = Instant{std::chrono::milliseconds{*later}};
    return history;
}

// Rows long before the month, whose spans the stored-span index sums, and recent ones read
// time by time give together what the whole walk gives: times of other forms and kinds, ends
// that do not read, a running entry from long ago, backwards ends, fractions, times before
// 1970 and month and year edges, at instants that put each row on either side. (A start
// stored as a number would read to SQLite as a day thousands of years ago, a span that reaches
// every later month, so none would be summed from the index.)
TEST_F(RecordQueriesTest, AHistorySummedFromStoredSpansIsTheWholeWalks) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"'2025-01-05 09:00:00.000'", "'2025-01-05 10:07:00.500'"},
        {"'2025-01-05 11:00:00.999'", "'2025-01-05 11:00:01.000'"},
        {"'2025-01-06 10:00:00.000'", "'2025-01-06 09:00:00.000'"},
        {"'2025-01-07 09:00:00.000'", "NULL"},
        {"'2025-01-08 09:00:00.000'", "777"},
        {"'2025-01-09 09:00:00.000'", "CAST('2025-01-09 09:30:00.250' AS BLOB)"},
        {"'2025-01-09 10:00:00.000'", "CAST('not a time' AS BLOB)"},
        {"'2025-01-10 09:00:00.000'", "'2025-01-10 24:00:00.000'"},
        {"'2025-01-11 09:00:00.000'", "'2025-01-11T10:00:00Z'"},
        {"'2025-01-12T09:00:00Z'", "'2025-01-12 10:00:00.000'"},
        {"'2025-02-29 09:00:00.000'", "'2025-02-29 10:00:00.000'"},
        {"'2025-04-31 09:00:00.000'", "'2025-04-31 10:00:00.000'"},
        {"'1969-12-31 23:59:59.500'", "'1970-01-01 00:00:00.250'"},
        {"'2024-12-31 23:00:00.000'", "'2025-01-01 01:00:00.000'"},
        {"'2025-01-31 23:59:59.999'", "'2025-02-01 00:00:00.001'"},
        {"'2025-02-28 23:50:00.000'", "'2025-03-01 00:05:00.000'"},
        {"'2025-03-09 22:00:00.000'", "NULL"},
        {"'2025-03-09 23:30:00.000'", "'2025-03-10 00:30:00.000'"},
        {"'2025-03-11 09:00:00.000'", "'2025-03-11 10:00:00.000'"},
    };
    const Project project = seedProject(company, "Long");
    for (const auto& [storedStart, storedEnd] : rows) {
        const std::string start = storedStart;
        const std::string end = storedEnd;
        const TimeEntry entry = seedEntry(project, at("2025-01-01 09:00:00.000"), std::nullopt);
        app->write([&] {
            ActionScope::quiet(db(), QuietReason::replaying, [&] {
                db().execute("UPDATE time_entry SET startedAt = " + start + ", endedAt = " + end +
                                 " WHERE id = ?",
                             {columnValue(entry.id)});
            });
        });
    }
    const std::vector<const Project*> chosen{&project};
    for (const char* asked :
         {"2025-03-10 00:00:00.000", "2025-03-01 00:00:00.000", "2025-02-01 00:00:00.000",
          "2025-01-15 12:00:00.000", "1970-01-01 00:00:00.000", "2026-01-01 00:00:00.000"}) {
        for (const int increment : {0, 15}) {
            const std::string label =
                std::string(asked) + ", increment " + std::to_string(increment);
            const Instant before = at(asked);
            const ProjectHistory whole =
                app->read([&] { return wholeWalk(db(), project.id, before, increment); });
            const auto some = app->read([&] {
                return RecordQueries::projectHistories(db(), {project.id}, before, utc, increment);
            });
            ASSERT_TRUE(some.contains(project.id)) << label;
            EXPECT_EQ(some.at(project.id), whole)
                << label << ": prior " << some.at(project.id).priorSeconds << " against "
                << whole.priorSeconds << ", month " << some.at(project.id).monthPriorSeconds
                << " against " << whole.monthPriorSeconds;
            const auto priced = app->read([&] {
                return RecordQueries::pricingHistories(db(), chosen, before, utc, increment);
            });
            EXPECT_EQ(priced.at(project.id), whole) << label;
        }
    }
    // The sums are not empty: the long rows are counted.
    const ProjectHistory late =
        app->read([&] { return wholeWalk(db(), project.id, at("2026-01-01 00:00:00.000"), 0); });
    EXPECT_GT(late.priorSeconds, 4 * 3600);
}

TEST_F(RecordQueriesTest, HistoriesReadOnlyTheGivenProjectsEntries) {
    const Project project = seedProject(company, "Site");
    const Project busy = seedProject(company, "Busy");
    seedEntry(project, at("2025-03-09 09:00:00.000"), at("2025-03-09 10:00:00.000"));
    const Instant before = at("2025-03-10 00:00:00.000");
    auto read = [&] {
        const auto histories = RecordQueries::projectHistories(db(), {project.id}, before, utc, 0);
        EXPECT_EQ(histories.at(project.id).priorSeconds, 3600);
    };
    history(busy, 1);
    const long long few = stepsOf(read);
    history(busy, 500);
    EXPECT_EQ(stepsOf(read), few);
    EXPECT_EQ(scansOf(read), std::vector<std::string>{});
}

// The timer running on a project is found among the running entries, however many finished
// ones the project has.
TEST_F(RecordQueriesTest, ARunningTimerOfAProjectIsFoundWithoutItsHistory) {
    const Project project = seedProject(company, "Site");
    const TimeEntry running = seedEntry(project, at("2025-03-10 09:00:00.000"), std::nullopt);
    const auto read = [&] {
        EXPECT_EQ(RunningTimers::runningOnTarget(db(), project.id, std::nullopt, std::nullopt),
                  std::vector<TimeEntry>{running});
    };
    history(project, 1);
    const long long few = stepsOf(read);
    history(project, 300);
    EXPECT_EQ(stepsOf(read), few);
    EXPECT_EQ(scansOf(read), std::vector<std::string>{});
}

// Led by the end instead of the start, the day's entries are the same rows in the same
// order, equal starts by id.
TEST_F(RecordQueriesTest, OverlappingGivesTheStartLedStatementsRowsInItsOrder) {
    const Project project = seedProject(company);
    const InstantRange range{at("2025-03-10 00:00:00.000"), at("2025-03-11 00:00:00.000")};
    seedEntry(project, at("2025-03-09 23:00:00.000"), range.lower);  // ends at the lower bound
    seedEntry(project, range.upper, at("2025-03-11 01:00:00.000"));  // starts at the upper bound
    seedEntry(project, at("2025-03-10 09:00:00.000"), at("2025-03-10 10:00:00.000"));
    seedEntry(project, at("2025-03-09 22:00:00.000"), std::nullopt);
    seedEntry(project, at("2025-03-10 09:00:00.000"), std::nullopt);
    seedEntry(project, at("2025-03-10 09:00:00.000"), at("2025-03-10 09:30:00.000"));
    seedEntry(project, at("2025-03-09 23:00:00.000"), at("2025-03-10 00:00:00.001"));
    seedEntry(project, at("2025-03-10 23:59:59.999"), at("2025-03-12 00:00:00.000"));
    seedEntry(project, at("2025-03-12 08:00:00.000"), std::nullopt);  // running, from tomorrow
    seedEntry(project, at("2025-03-01 08:00:00.000"), at("2025-03-01 09:00:00.000"));
    seedEntry(project, at("2025-03-10 08:00:00.000"), std::nullopt, std::nullopt,
              std::string("agent-session"));

    const std::vector<TimeEntry> found =
        app->read([&] { return RecordQueries::overlapping(db(), range); });
    const std::vector<TimeEntry> expected = app->read([&] {
        return fetchRecords<TimeEntry>(db(), "startedAt < ? AND (endedAt IS NULL OR endedAt > ?)",
                                       {columnValue(range.upper), columnValue(range.lower)},
                                       "startedAt, id");
    });
    ASSERT_EQ(found.size(), 7u);
    EXPECT_EQ(idsOf(found), idsOf(expected));
    EXPECT_EQ(found, expected);
}

TEST_F(RecordQueriesTest, OverlappingReadsAsMuchWhateverCameBefore) {
    const Project project = seedProject(company);
    const InstantRange range{at("2025-03-10 00:00:00.000"), at("2025-03-11 00:00:00.000")};
    seedEntry(project, at("2025-03-10 09:00:00.000"), at("2025-03-10 10:00:00.000"));
    seedEntry(project, at("2025-03-10 11:00:00.000"), std::nullopt);
    auto read = [&] { EXPECT_EQ(RecordQueries::overlapping(db(), range).size(), 2u); };
    history(project, 1);
    const long long few = stepsOf(read);
    history(project, 500);
    EXPECT_EQ(stepsOf(read), few);
    EXPECT_EQ(scansOf(read), std::vector<std::string>{});
}

// Years of entries after the range are not walked either; an entry longer than any other
// reaches the range from as far back as it began, and then the walk starts that far back.
TEST_F(RecordQueriesTest, OverlappingReadsAsMuchWhateverComesAfterAndReachesBackForLongEntries) {
    const Project project = seedProject(company);
    const InstantRange range{at("2019-03-10 00:00:00.000"), at("2019-03-11 00:00:00.000")};
    seedEntry(project, at("2019-03-09 23:30:00.000"), at("2019-03-10 00:30:00.000"));
    seedEntry(project, at("2019-03-10 11:00:00.000"), std::nullopt);
    seedEntry(project, range.upper, at("2019-03-11 02:00:00.000"));  // starts at the end
    auto read = [&] { return RecordQueries::overlapping(db(), range).size(); };
    history(project, 1);
    const long long few = stepsOf(read);
    history(project, 500);  // every day from 2020 on
    EXPECT_EQ(stepsOf(read), few);
    EXPECT_EQ(app->read(read), 2u);

    // Ten days long, it ends inside the range; so does one that ends a millisecond in.
    seedEntry(project, at("2019-02-28 23:59:59.999"), at("2019-03-10 00:00:00.000"));
    seedEntry(project, at("2019-02-28 08:00:00.000"), at("2019-03-10 00:00:00.001"));
    seedEntry(project, at("2019-03-01 08:00:00.000"), at("2019-03-01 09:00:00.000"));
    const std::vector<TimeEntry> found =
        app->read([&] { return RecordQueries::overlapping(db(), range); });
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].startedAt, at("2019-02-28 08:00:00.000"));
    EXPECT_EQ(found[1].startedAt, at("2019-03-09 23:30:00.000"));
    EXPECT_EQ(found[2].startedAt, at("2019-03-10 11:00:00.000"));
    EXPECT_EQ(scansOf(read), std::vector<std::string>{});
}

// A time stored as "now" (another Mac's action can carry any text) must not make SQLite
// refuse the row for the span index, which would fail the whole write or receive; such a row
// has no span and reads like any other time that is no time.
TEST_F(RecordQueriesTest, ATimeStoredAsNowCanBeWrittenAndListsNoSpan) {
    const Project project = seedProject(company);
    const InstantRange range{at("2025-03-10 00:00:00.000"), at("2025-03-11 00:00:00.000")};
    seedEntry(project, at("2025-03-10 09:00:00.000"), at("2025-03-10 10:00:00.000"));
    const TimeEntry odd =
        seedEntry(project, at("2025-03-10 11:00:00.000"), at("2025-03-10 12:00:00.000"));
    for (const char* text : {"now", "NOW"}) {
        EXPECT_NO_THROW(app->write([&] {
            ActionScope::quiet(db(), QuietReason::replaying, [&] {
                db().execute("UPDATE time_entry SET endedAt = ? WHERE id = ?",
                             {ColumnValue(std::string(text)), columnValue(odd.id)});
                db().execute("UPDATE time_entry SET startedAt = ? WHERE id = ?",
                             {ColumnValue(std::string(text)), columnValue(odd.id)});
            });
        })) << text;
    }
    EXPECT_EQ(app->read([&] { return RecordQueries::overlapping(db(), range); }).size(), 1u);
}

TEST_F(RecordQueriesTest, VisibleToDosReadAsMuchWhateverWasFinishedBefore) {
    const Project project = seedProject(company);
    const DayKey day = *DayKey::parse("2025-03-10");
    PlanItem open = seedTodo(project, "Open");
    auto read = [&] {
        std::vector<std::string> titles;
        for (const PlanItem& t : RecordQueries::visible(db(), day)) titles.push_back(t.title);
        EXPECT_EQ(titles, std::vector<std::string>{"Open"});
    };
    auto finished = [&](int count) {
        app->write([&] {
            ActionScope::quiet(db(), QuietReason::replaying, [&] {
                for (int i = 0; i < count; ++i) {
                    PlanItem t = open;
                    t.id = Uuid::random();
                    t.title = "Done";
                    t.plannedDay = "2024-01-01";
                    t.completedAt = at("2024-01-01 12:00:00.000");
                    insertRecord(db(), t);
                }
            });
        });
    };
    finished(1);
    const long long few = stepsOf(read);
    finished(500);
    EXPECT_EQ(stepsOf(read), few);
    EXPECT_EQ(scansOf(read), std::vector<std::string>{});
}

TEST_F(RecordQueriesTest, VisibleToDosAmongKeysAreTheVisibleOnesWithThoseKeys) {
    const Project project = seedProject(company);
    const DayKey day = *DayKey::parse("2025-03-10");
    const PlanItem open = seedTodo(project, "Open");
    const PlanItem otherOpen = seedTodo(project, "Other open");
    PlanItem doneToday = seedTodo(project, "Done today");
    PlanItem doneBefore = seedTodo(project, "Done before");
    PlanItem textKeyed = open;
    textKeyed.id = Uuid::random();
    textKeyed.title = "Kept as text";
    app->write([&] {
        ActionScope::quiet(db(), QuietReason::replaying, [&] {
            doneToday.plannedDay = "2025-03-10";
            doneToday.completedAt = at("2025-03-10 12:00:00.000");
            updateAllColumns(db(), doneToday);
            doneBefore.plannedDay = "2025-03-09";
            doneBefore.completedAt = at("2025-03-09 12:00:00.000");
            updateAllColumns(db(), doneBefore);
            // A row an older version wrote holds its id as text.
            insertRecord(db(), textKeyed, ColumnValue(textKeyed.id.text()));
        });
    });
    const auto titles = [&](const std::vector<Uuid>& ids) {
        std::vector<ColumnValue> keys;
        for (const Uuid& id : ids) {
            keys.push_back(columnValue(id));
            for (ColumnValue& form : recordaccess::textForms(keys.back())) {
                keys.push_back(std::move(form));
            }
        }
        std::vector<std::string> found;
        app->read([&] {
            for (const PlanItem& t : RecordQueries::visibleAmong(db(), day, keys)) {
                found.push_back(t.title);
            }
        });
        return found;
    };
    // The same rows as the whole read, in its order, kept to the keys.
    std::vector<std::string> whole;
    app->read([&] {
        for (const PlanItem& t : RecordQueries::visible(db(), day)) {
            if (t.id != otherOpen.id) whole.push_back(t.title);
        }
    });
    EXPECT_EQ(titles({open.id, doneToday.id, doneBefore.id, textKeyed.id}), whole);
    std::vector<std::string> sorted = whole;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{"Done today", "Kept as text", "Open"}));
    EXPECT_EQ(titles({doneBefore.id}), std::vector<std::string>{});
    EXPECT_EQ(titles({}), std::vector<std::string>{});
}

TEST_F(RecordQueriesTest, EveryToDoComesNewestDayFirstThenByOrderCreationAndId) {
    const Project project = seedProject(company);
    struct Planned {
        std::string title;
        std::string day;
        std::int64_t sortOrder;
        std::string created;
    };
    // Days out of row order, orders below zero, creations tied to the millisecond and one
    // kept in the whole-second form SQLite's own datetime() writes, which orders before the
    // same time with its milliseconds; rows tied on all three come by id, which every machine
    // shares, whatever order each wrote them in.
    const std::vector<Planned> rows{
        {"May, second", "2025-05-02", 1, "2025-04-01 09:00:00.000"},
        {"March, tied late", "2025-03-01", 0, "2025-02-01 09:00:00.000"},
        {"March, first", "2025-03-01", -2, "2025-02-03 09:00:00.000"},
        {"March, whole second", "2025-03-01", 0, "2025-02-01 09:00:00"},
        {"March, tied later", "2025-03-01", 0, "2025-02-01 09:00:00.000"},
        {"May, first", "2025-05-02", 0, "2025-04-02 09:00:00.000"},
        {"Year before", "2024-12-31", 0, "2024-12-01 09:00:00.000"},
        {"March, made earlier", "2025-03-01", 0, "2025-01-31 23:59:59.999"},
        {"March, half a second on", "2025-03-01", 0, "2025-02-01 09:00:00.500"},
        {"March, whole hour before", "2025-03-01", 0, "2025-02-01 08:00:00"},
        // Days longer than a date, from a peer that stores anything: by their bytes, a date
        // before every longer text it begins.
        {"Long day b", "2025-03-01 and more b", 0, "2025-02-01 09:00:00.000"},
        {"Long day a", "2025-03-01 and more a", 5, "2025-02-01 09:00:00.000"},
    };
    app->write([&] {
        ActionScope::quiet(db(), QuietReason::replaying, [&] {
            for (std::size_t i = 0; i < rows.size(); ++i) {
                const Planned& row = rows[i];
                PlanItem t = testing::newTodo(project, row.title, row.day);
                t.id = numberedId(rows.size() - i);
                t.sortOrder = row.sortOrder;
                insertRecord(db(), t);
                db().execute("UPDATE plan_item SET createdAt = ? WHERE title = ?",
                             {row.created, row.title});
            }
        });
    });
    std::vector<std::string> titles;
    std::vector<std::string> byStatement;
    app->read([&] {
        for (const PlanItem& t : RecordQueries::todosNewestDayFirst(db())) {
            titles.push_back(t.title);
        }
        for (const Row& row : db().query("SELECT title FROM plan_item ORDER BY plannedDay DESC, "
                                         "sortOrder, createdAt, id")) {
            byStatement.push_back(row.text("title"));
        }
    });
    EXPECT_EQ(titles, byStatement);
    EXPECT_EQ(titles, (std::vector<std::string>{"May, first", "May, second", "Long day b",
                                                "Long day a", "March, first", "March, made earlier",
                                                "March, whole hour before", "March, whole second",
                                                "March, tied later", "March, tied late",
                                                "March, half a second on", "Year before"}));
}

TEST_F(RecordQueriesTest, VisibleToDosComeAsTheStatementOrdersThemTiesIncluded) {
    const Project project = seedProject(company);
    const DayKey day = *DayKey::parse("2025-03-10");
    struct Planned {
        std::string title;
        std::optional<std::string> finished;
        std::string day;
        std::int64_t sortOrder;
        std::string created;
    };
    // Open and finished to-dos made in turns, many tied on order and creation, one in whole
    // seconds, and some that are not visible: finished on another day. Ties come by id.
    const std::vector<Planned> rows{
        {"Done, tied", "2025-03-10 12:00:00.000", "2025-03-10", 0, "2025-03-01 09:00:00.000"},
        {"Open, tied", std::nullopt, "2025-03-09", 0, "2025-03-01 09:00:00.000"},
        {"Done before", "2025-03-09 12:00:00.000", "2025-03-09", 0, "2025-03-01 09:00:00.000"},
        {"Open, first", std::nullopt, "2025-03-10", -1, "2025-03-05 09:00:00.000"},
        {"Done, tied again", "2025-03-10 13:00:00.000", "2025-03-10", 0, "2025-03-01 09:00:00.000"},
        {"Open, whole second", std::nullopt, "2025-03-10", 0, "2025-03-01 09:00:00"},
        {"Open, tied again", std::nullopt, "2025-03-01", 0, "2025-03-01 09:00:00.000"},
        {"Open, last", std::nullopt, "2025-03-10", 3, "2025-02-01 09:00:00.000"},
        {"Done, made earlier", "2025-03-10 14:00:00.000", "2025-03-10", 0,
         "2025-02-28 09:00:00.000"},
    };
    app->write([&] {
        ActionScope::quiet(db(), QuietReason::replaying, [&] {
            for (std::size_t i = 0; i < rows.size(); ++i) {
                const Planned& row = rows[i];
                PlanItem t = testing::newTodo(project, row.title, row.day);
                t.id = numberedId(rows.size() - i);
                t.sortOrder = row.sortOrder;
                if (row.finished) t.completedAt = at(*row.finished);
                insertRecord(db(), t);
                db().execute("UPDATE plan_item SET createdAt = ? WHERE title = ?",
                             {row.created, row.title});
            }
        });
    });
    std::vector<std::string> titles;
    std::vector<std::string> byStatement;
    app->read([&] {
        for (const PlanItem& t : RecordQueries::visible(db(), day)) titles.push_back(t.title);
        for (const Row& row : db().query("SELECT title FROM plan_item WHERE completedAt IS NULL "
                                         "OR plannedDay = ? ORDER BY sortOrder, createdAt, id",
                                         {day.string()})) {
            byStatement.push_back(row.text("title"));
        }
    });
    EXPECT_EQ(titles, byStatement);
    EXPECT_EQ(titles,
              (std::vector<std::string>{"Open, first", "Done, made earlier", "Open, whole second",
                                        "Open, tied again", "Done, tied again", "Open, tied",
                                        "Done, tied", "Open, last"}));
}

TEST_F(RecordQueriesTest, CompaniesComeInTheirSortOrderThenByTheBytesOfTheirNamesThenById) {
    // seedCompany gave "Acme" the order 0.
    struct Named {
        std::string name;
        std::int64_t sortOrder;
    };
    const std::vector<Named> rows{{"beta", 0},  {"Zulu", 0}, {"alpha", -1}, {"Twin", 3},
                                  {"Omega", 2}, {"Acme", 1}, {"Twin", 3}};
    app->write([&] {
        ActionScope::quiet(db(), QuietReason::replaying, [&] {
            for (std::size_t i = 0; i < rows.size(); ++i) {
                const Named& row = rows[i];
                Company c = company;
                c.id = numberedId(rows.size() - i);
                c.name = row.name;
                c.sortOrder = row.sortOrder;
                insertRecord(db(), c);
            }
        });
    });
    std::vector<std::string> names;
    std::vector<std::string> byStatement;
    std::vector<Uuid> twins;
    app->read([&] {
        for (const Company& c : RecordQueries::activeCompanies(db(), true)) {
            names.push_back(c.name + "/" + std::to_string(c.sortOrder));
            if (c.name == "Twin") twins.push_back(c.id);
        }
        for (const Row& row :
             db().query("SELECT name, sortOrder FROM company ORDER BY sortOrder, name, id")) {
            byStatement.push_back(row.text("name") + "/" +
                                  std::to_string(row.integer("sortOrder")));
        }
    });
    EXPECT_EQ(names, byStatement);
    EXPECT_EQ(names, (std::vector<std::string>{"alpha/-1", "Acme/0", "Zulu/0", "beta/0", "Acme/1",
                                               "Omega/2", "Twin/3", "Twin/3"}));
    // The twin written last has the lower id.
    EXPECT_EQ(twins, (std::vector<Uuid>{numberedId(1), numberedId(4)}));
}

}  // namespace
}  // namespace quib
