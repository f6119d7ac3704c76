#include "services/TrackedTotals.hpp"

#include <gtest/gtest.h>

#include "ServicesFixture.hpp"
#include "services/DeletionImpact.hpp"
#include "services/RecordQueries.hpp"

namespace quib {
namespace {

using testing::at;

class TrackedTotalsTest : public testing::ServicesTest {
protected:
    Company company = seedCompany();
    Project project = seedProject(company);

    TrackedTotals fetch(Instant now, int increment) {
        return app->read([&] { return TrackedTotals::fetch(db(), now, utc, increment); });
    }
};

TEST_F(TrackedTotalsTest, AProjectWithoutEntriesIsZero) {
    TrackedTotals totals = fetch(at("2025-03-10 12:00:00.000"), 15);
    EXPECT_EQ(totals.seconds(project.id, at("2025-03-10 12:00:00.000"), utc), TrackedSeconds{});
    EXPECT_EQ(totals.monthStart, at("2025-03-01 00:00:00.000"));
    EXPECT_EQ(totals.billingIncrementMinutes, 15);
}

TEST_F(TrackedTotalsTest, AFinishedEntryIsBilledToTheIncrement) {
    seedEntry(project, at("2025-03-10 09:00:00.500"), at("2025-03-10 09:01:01.200"));
    const Instant now = at("2025-03-10 12:00:00.000");
    EXPECT_EQ(fetch(now, 15).seconds(project.id, now, utc), (TrackedSeconds{61, 61, 900, 900}));
    EXPECT_EQ(fetch(now, 0).seconds(project.id, now, utc), (TrackedSeconds{61, 61, 61, 61}));
}

TEST_F(TrackedTotalsTest, AnEntryAcrossTheMonthStartBillsItsRoundingInTheMonth) {
    seedEntry(project, at("2025-02-28 23:50:00.000"), at("2025-03-01 00:05:00.000"));
    seedEntry(project, at("2025-02-10 09:00:00.000"), at("2025-02-10 10:00:00.000"));
    const Instant now = at("2025-03-10 12:00:00.000");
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
    ASSERT_EQ(totals.running.size(), 2u);
    TrackedSeconds seconds = totals.seconds(project.id, now, utc);
    EXPECT_EQ(seconds.lifetime, 61 + 3600);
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
    TrackedSeconds seconds = totals.seconds(project.id, nextMonth, utc);
    EXPECT_EQ(seconds.lifetime, 3600 + 5400);
    EXPECT_EQ(seconds.month, 1800);
    EXPECT_EQ(seconds.billedMonth, 1800);
}

TEST_F(TrackedTotalsTest, EntriesWhoseTimesDoNotReadAddNothing) {
    seedEntry(project, at("2025-03-10 09:00:00.000"), at("2025-03-10 10:00:00.000"));
    app->write([&] {
        ActionScope::quiet(db(), QuietReason::replaying,
                           [&] { db().execute("UPDATE time_entry SET endedAt = 'garbage'"); });
    });
    const Instant now = at("2025-03-10 12:00:00.000");
    TrackedSeconds seconds = fetch(now, 15).seconds(project.id, now, utc);
    EXPECT_EQ(seconds.lifetime, 0);
    EXPECT_EQ(seconds.month, 0);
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
    EXPECT_EQ(histories[project.id].priorSeconds, 900 + 61);
    EXPECT_EQ(histories[project.id].firstStartedAt,
              std::optional<Instant>(at("2025-03-10 09:00:00.000")));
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
    EXPECT_EQ(names, (std::vector<std::string>{"Acme", "Beta"}));
    EXPECT_EQ(RecordQueries::companies(*app, true).size(), 3u);

    const InstantRange range{at("2025-03-10 09:00:00.000"), at("2025-03-10 10:00:00.000")};
    seedEntry(project, at("2025-03-10 08:00:00.000"), range.lower);  // ends at the lower bound
    seedEntry(project, range.upper, at("2025-03-10 11:00:00.000"));  // starts at the upper bound
    TimeEntry running = seedEntry(project, at("2025-03-10 09:59:00.000"), std::nullopt);
    TimeEntry agent = seedEntry(project, at("2025-03-10 09:30:00.000"), std::nullopt, std::nullopt,
                                std::string("s"));
    auto overlapping = app->read([&] { return RecordQueries::overlapping(db(), range); });
    ASSERT_EQ(overlapping.size(), 2u);
    EXPECT_EQ(overlapping[0].id, agent.id);
    EXPECT_EQ(overlapping[1].id, running.id);
    auto users = RecordQueries::runningEntries(*app);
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
    EXPECT_FALSE(nothing.hasSomethingToLose());

    // A row whose times do not read still counts, without seconds.
    app->write([&] {
        ActionScope::quiet(db(), QuietReason::replaying, [&] {
            db().execute("UPDATE time_entry SET endedAt = 'garbage' WHERE endedAt IS NULL");
        });
    });
    DeletionImpact damaged =
        app->read([&] { return DeletionImpact::ofProject(db(), project.id, now); });
    EXPECT_EQ(damaged, (DeletionImpact{0, 3, 3, 3600}));
}

}  // namespace
}  // namespace quib
