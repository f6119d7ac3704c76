/*
 * Checks what a snapshot takes from the database for one day: which entries, to-dos, companies and
 * projects it holds, where agent work goes, and which earlier time it adds for pricing. Each test
 * seeds records through the shared fixture, reads one snapshot inside a read of the database and
 * compares record ids. The day is 10 March 2025 in UTC throughout, so entries are placed around
 * its two midnights. Only the key of the machine varies, as it decides whose log position is read.
 */
#include "app/AppSnapshot.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/AppModelFixture.hpp"
#include "services/RecordQueries.hpp"

namespace quib::testing {
namespace {

class AppSnapshotTest : public AppModelTest {
protected:
    const DayKey day = DayKey::unchecked("2025-03-10");

    // The key defaults to this machine's. Passing no key at all is a case of its own, used for a
    // database that has none.
    AppSnapshot read(std::optional<std::string> key = hereKey) {
        return app->read([&] { return AppSnapshot::read(db(), day, utc, key, nullptr); });
    }
    template <class Record>
    static std::vector<Uuid> ids(const std::vector<Record>& records) {
        std::vector<Uuid> list;
        for (const Record& record : records) list.push_back(record.id);
        return list;
    }
    template <class Record>
    void archive(Record record) {
        record.isArchived = true;
        record.archivedAt = at("2025-01-01 00:00:00.000");
        app->write([&] {
            ActionScope::scope(db(), ActionKind::entryCreate, [&] { updateRecord(db(), record); });
        });
    }
};

// An entry belongs to the day if it overlaps the time from midnight up to, but not including, the
// next midnight. Ending exactly at 00:00 or starting exactly at the next 00:00 is therefore
// outside. A running entry from the evening before is inside, as it has no end.
TEST_F(AppSnapshotTest, TheDaysEntriesAreThoseThatOverlapIt) {
    const TimeEntry fromYesterday = seedEntry(site, at("2025-03-09 22:00:00.000"), std::nullopt);
    const TimeEntry endsAtStart =
        seedEntry(site, at("2025-03-09 23:00:00.000"), at("2025-03-10 00:00:00.000"));
    const TimeEntry overMidnight =
        seedEntry(site, at("2025-03-09 23:30:00.000"), at("2025-03-10 00:30:00.000"));
    const TimeEntry startsTomorrow = seedEntry(site, at("2025-03-11 00:00:00.000"), std::nullopt);
    const TimeEntry lastMinute =
        seedEntry(site, at("2025-03-10 23:59:00.000"), at("2025-03-11 00:10:00.000"));
    const AppSnapshot snapshot = read();
    EXPECT_EQ(ids(snapshot.todayEntries),
              (std::vector<Uuid>{fromYesterday.id, overMidnight.id, lastMinute.id}));
    (void)endsAtStart;
    (void)startsTomorrow;
}

// An open to-do is shown whether its day is past or still to come. Of the completed ones, the one
// planned and done on 1 March is left out and the one planned and done on 10 March stays.
TEST_F(AppSnapshotTest, OpenToDosOfAnyDayAndTheDaysOwn) {
    PlanItem earlier = newTodo(site, "Earlier", "2025-03-01");
    PlanItem later = newTodo(site, "Later", "2025-03-20");
    PlanItem doneElsewhen = newTodo(site, "Done before", "2025-03-01");
    doneElsewhen.completedAt = at("2025-03-01 10:00:00.000");
    PlanItem doneToday = newTodo(site, "Done today", "2025-03-10");
    doneToday.completedAt = at("2025-03-10 10:00:00.000");
    // Seeded only now, so that the completion times are written with the records.
    for (const PlanItem* item : {&earlier, &later, &doneElsewhen, &doneToday}) seed(*item);
    const std::vector<Uuid> shown = ids(read().items);
    EXPECT_EQ(std::set<Uuid>(shown.begin(), shown.end()),
              (std::set<Uuid>{earlier.id, later.id, doneToday.id}));
}

// Sets up a live agent, an archived agent, an archived ordinary company with an open project, and
// an archived project, to show that the lists do not all treat the archive flag alike.
TEST_F(AppSnapshotTest, AgentsAreKeptApartFromTheUsersOwnWork) {
    const Company agent = seedCompany("Claude", "USD", "claude");
    const Project agentProject = seedProject(agent, "Repo");
    const PlanItem agentTodo = seedTodo(agentProject, "Agent work");
    const TimeEntry agentEntry = seedEntry(agentProject, at("2025-03-10 09:00:00.000"),
                                           std::nullopt, std::nullopt, "session-1");
    const Company retired = seedCompany("Old agent", "USD", "codex");
    const Project retiredProject = seedProject(retired, "Old repo");
    // Has no session, so it can be recognised as agent time only by the company it belongs to.
    const TimeEntry retiredEntry =
        seedEntry(retiredProject, at("2025-03-10 08:00:00.000"), at("2025-03-10 08:30:00.000"));
    const PlanItem retiredTodo = seedTodo(retiredProject, "Old work");
    archive(retired);
    const Company closed = seedCompany("Closed");
    const Project stillOpen = seedProject(closed, "Still open");
    const Project shut = seedProject(acme, "Shut");
    archive(closed);
    archive(shut);
    const TimeEntry mine = seedEntry(site, at("2025-03-10 10:00:00.000"), std::nullopt);

    const AppSnapshot snapshot = read();
    // Archived companies are in neither company list, whether they are agents or not.
    EXPECT_EQ(ids(snapshot.companies), std::vector<Uuid>{acme.id});
    EXPECT_EQ(ids(snapshot.agentCompanies), std::vector<Uuid>{agent.id});
    EXPECT_EQ(ids(snapshot.agentProjects), std::vector<Uuid>{agentProject.id});
    // A project is judged by its own archive flag: one under an archived company stays.
    const std::vector<Uuid> projects = ids(snapshot.projects);
    EXPECT_EQ(std::set<Uuid>(projects.begin(), projects.end()),
              (std::set<Uuid>{site.id, stillOpen.id, retiredProject.id}));
    EXPECT_EQ(ids(snapshot.todayEntries), std::vector<Uuid>{mine.id});
    // The entry of the archived agent still counts as agent time. It was seeded second but starts
    // at 08:00, an hour before the other, so the list is sorted by start.
    EXPECT_EQ(ids(snapshot.agentEntries), (std::vector<Uuid>{retiredEntry.id, agentEntry.id}));
    const std::vector<Uuid> items = ids(snapshot.items);
    // Agent to-dos stay out of the user's items, those of the archived agent included, although
    // its project is listed among the user's.
    EXPECT_EQ(std::count(items.begin(), items.end(), agentTodo.id), 0);
    EXPECT_EQ(std::count(items.begin(), items.end(), retiredTodo.id), 0);
}

// Without a key the log position is read under the machine name "memory". An empty database has no
// actions, and its position is 0.
TEST_F(AppSnapshotTest, ADatabaseWithoutAKeyReadsItsLogAsMemory) {
    const auto bare = AppDatabase::inMemory();
    EXPECT_EQ(bare->read([&] {
        return AppSnapshot::read(bare->writer(), day, utc, std::nullopt, nullptr).ownSeq;
    }),
              0);
    const std::int64_t memorySeq =
        db().scalarInteger("SELECT COALESCE(MAX(seq), 0) FROM action WHERE machine = 'memory'");
    // Without this the next comparison could pass as zero against zero.
    ASSERT_GT(memorySeq, 0);
    EXPECT_EQ(read(std::nullopt).ownSeq, memorySeq);
    // A machine that has logged nothing here is at 0, so one machine's position is not mistaken
    // for another's.
    EXPECT_EQ(read(std::string(studioKey)).ownSeq, 0);
    EXPECT_FALSE(read().syncJoined);
    EXPECT_EQ(read().pathState, PathState{});
}

// A history is read only where today's price needs it. The idle project has no entry today, and a
// retainer is not priced from its entries, so neither gets one.
TEST_F(AppSnapshotTest, HistoriesOnlyForTheDaysPricedProjectsWithTheFiguresEachReads) {
    const Project fixed = seedProject(acme, "Fixed", BillingType::fixedFee);
    const Project retainer = seedProject(acme, "Retainer", BillingType::monthlyRetainer);
    const Project prepaid = seedProject(acme, "Prepaid", BillingType::prepaidHours);
    const Project idle = seedProject(acme, "Idle", BillingType::hourly);
    // Built by hand because the cap and its monthly reset have to be set before the record is
    // stored.
    Project monthly = newProject(acme, "Monthly", BillingType::cappedHourly, 6000);
    monthly.amountMinor = 100000;
    monthly.capReset = CapReset::monthly;
    seed(monthly);
    const std::vector<const Project*> all{&site, &fixed, &retainer, &prepaid, &idle, &monthly};
    // Each project gets an hour in February and 20 minutes earlier in March, so that all earlier
    // time, 4,800 s, differs from the month's own, 1,200 s.
    for (const Project* project : all) {
        seedEntry(*project, at("2025-02-01 09:00:00.000"), at("2025-02-01 10:00:00.000"));
        seedEntry(*project, at("2025-03-05 09:00:00.000"), at("2025-03-05 09:20:00.000"));
    }
    for (const Project* project : all) {
        if (project == &idle) continue;
        seedEntry(*project, at("2025-03-10 09:00:00.000"), at("2025-03-10 09:30:00.000"));
    }
    const AppSnapshot snapshot = read();
    // The histories read without the snapshot's selection serve as the reference.
    const auto full =
        app->read([&] { return RecordQueries::projectHistories(db(), day.start(utc), utc, 0); });
    std::set<Uuid> keys;
    for (const auto& [id, history] : snapshot.histories) keys.insert(id);
    EXPECT_EQ(keys, (std::set<Uuid>{site.id, fixed.id, prepaid.id, monthly.id}));
    // Hourly and prepaid time is priced after all the time before the day.
    EXPECT_EQ(snapshot.histories.at(site.id), full.at(site.id));
    EXPECT_EQ(snapshot.histories.at(prepaid.id), full.at(prepaid.id));
    EXPECT_EQ(snapshot.histories.at(site.id).priorSeconds, 3600 + 1200);
    // A fixed fee is dated by its first start, and a monthly cap counts the month alone.
    EXPECT_EQ(snapshot.histories.at(fixed.id).firstStartedAt, at("2025-02-01 09:00:00.000"));
    EXPECT_EQ(snapshot.histories.at(monthly.id).monthPriorSeconds, 1200);
    // For the fixed fee and the monthly cap only the figure that pricing uses is compared, not the
    // whole history.
    EXPECT_EQ(snapshot.histories.at(monthly.id).priorSecondsFor(monthly),
              full.at(monthly.id).priorSecondsFor(monthly));
}

}  // namespace
}  // namespace quib::testing
