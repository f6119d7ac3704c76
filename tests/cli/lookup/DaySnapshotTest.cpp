/*
 * Checks the snapshot of one day that commands answer from: its companies, projects, to-dos,
 * entries and timers, and the time and money worked out of them. Tests seed records, take a
 * snapshot at a fixed clock and query its finders. The later fixture compares a narrowed read,
 * limited to what the day needs, with the read of the whole list, and expects equal figures from
 * both. Other tests bound the cost: which histories are carried, and that a longer past adds no
 * database steps. A snapshot does not follow later writes by itself; rereadDay brings it up to
 * date.
 */
#include "cli/lookup/DaySnapshot.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "cli/lookup/LookupFixture.hpp"
#include "database/QueryPlans.hpp"
#include "model/Earnings.hpp"
#include "services/RecordQueries.hpp"

namespace quib::cli {
namespace {

using testing::at;

std::vector<std::string> namesOf(const std::vector<Company>& list) {
    std::vector<std::string> names;
    for (const Company& c : list) names.push_back(c.name);
    return names;
}
std::vector<std::string> namesOf(const std::vector<Project>& list) {
    std::vector<std::string> names;
    for (const Project& p : list) names.push_back(p.name);
    return names;
}
std::vector<std::string> titlesOf(const std::vector<PlanItem>& list) {
    std::vector<std::string> titles;
    for (const PlanItem& t : list) titles.push_back(t.title);
    return titles;
}

class DaySnapshotTest : public testing::LookupDatabaseTest {
protected:
    // Tuesday 2026-03-10, 09:30 UTC.
    Instant now = at("2026-03-10 09:30:00.000");

    // Reads with billing on and no Reach given, which takes in the whole project list. The
    // narrowed snapshots below are measured against this one.
    DaySnapshot take() { return DaySnapshot::make(app, now, utc, true, LevelNames::freelancer()); }
};

TEST_F(DaySnapshotTest, EmptyDatabaseGivesEmptyListsAndQuietFinders) {
    DaySnapshot s = take();
    EXPECT_TRUE(s.companies.empty());
    EXPECT_TRUE(s.allProjects.empty());
    EXPECT_TRUE(s.items.empty());
    EXPECT_TRUE(s.todayEntries.empty());
    EXPECT_TRUE(s.histories.empty());
    // The day is half-open: its upper bound is the next midnight, which already belongs to the
    // following day.
    EXPECT_EQ(s.range.lower, at("2026-03-10 00:00:00.000"));
    EXPECT_EQ(s.range.upper, at("2026-03-11 00:00:00.000"));
    const Uuid someId = Uuid::random();
    // Finders answer an unknown id with null, false or zero instead of failing, and labels put a
    // question mark for each missing name, so callers can ask about records that are gone.
    EXPECT_EQ(s.project(someId), nullptr);
    EXPECT_EQ(s.item(someId), nullptr);
    EXPECT_FALSE(s.isArchived(someId));
    EXPECT_EQ(s.todaySeconds(someId), 0);
    EXPECT_EQ(s.earnedMinor(someId), 0);
    EXPECT_FALSE(s.isBillable(someId));
    PlanItem orphan;
    orphan.title = "Lost";
    orphan.projectId = someId;
    EXPECT_EQ(s.placeLabel(orphan), "? \u00B7 ? \u00B7 Lost");
}

TEST_F(DaySnapshotTest, SeparatesOwnArchivedAndAgentRecords) {
    Company beta = seedCompany("Beta", 1);
    Company acme = seedCompany("Acme", 1);  // same order: the name decides
    Company first = seedCompany("Zed", 0);
    Company old = seedCompany("Old", 2, true);
    Company agent = seedCompany("Claude Code", 3, false, "claude");
    Company oldAgent = seedCompany("Old Agent", 4, true, "codex");
    Project site = seedProject(acme, "Site");
    Project shelved = seedProject(acme, "Shelved", BillingType::hourly, 0, true);
    seedProject(beta, "Beta work");
    seedProject(first, "Zed work");
    Project oldWork = seedProject(old, "Old work");
    Project repo = seedProject(agent, "repo");
    Project oldRepo = seedProject(oldAgent, "old repo");
    seedTodo(shelved, "Shelved to-do");
    seedTodo(oldWork, "Old company to-do");
    seedTodo(repo, "Agent to-do");
    // Work of an archived agent company and of an archived project, both on the day, to see which
    // lists still take them in.
    seedEntry(oldRepo, at("2026-03-10 08:00:00.000"), at("2026-03-10 09:00:00.000"));
    seedEntry(shelved, at("2026-03-10 07:00:00.000"), at("2026-03-10 08:00:00.000"));

    DaySnapshot s = take();
    EXPECT_EQ(namesOf(s.allCompanies),
              (std::vector<std::string>{"Zed", "Acme", "Beta", "Old", "Claude Code", "Old Agent"}));
    EXPECT_EQ(namesOf(s.companies), (std::vector<std::string>{"Zed", "Acme", "Beta"}));
    EXPECT_EQ(namesOf(s.agentCompanies), (std::vector<std::string>{"Claude Code"}));
    EXPECT_EQ(namesOf(s.projects), (std::vector<std::string>{"Zed work", "Site", "Beta work"}));
    // The full list holds the seven seeded projects, archived and agent ones included; the shorter
    // list above holds three.
    EXPECT_EQ(s.allProjects.size(), 7u);
    // To-dos of archived projects and companies stay; agents' do not.
    std::vector<std::string> titles = titlesOf(s.items);
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"Old company to-do", "Shelved to-do"}));
    // The archived agent company's entries are still agent time.
    ASSERT_EQ(s.agentEntries.size(), 1u);
    EXPECT_EQ(s.agentEntries[0].projectId, oldRepo.id);
    // The one entry here is the archived project's; the agent's entry is kept apart in
    // agentEntries.
    ASSERT_EQ(s.todayEntries.size(), 1u);
    EXPECT_TRUE(s.isArchived(shelved.id));
    EXPECT_TRUE(s.isArchived(oldWork.id));
    EXPECT_FALSE(s.isArchived(site.id));
    EXPECT_EQ(s.projectLabel(shelved), "Acme \u00B7 Shelved (archived)");
    // The project itself is not archived, but its company is, and that is enough for the mark. The
    // qualified name on the next line leaves the mark out.
    EXPECT_EQ(s.projectLabel(oldWork), "Old \u00B7 Old work (archived)");
    EXPECT_EQ(s.qualifiedName(shelved), "Acme \u00B7 Shelved");
    // The archived project's time is not the company's active time.
    EXPECT_EQ(s.todaySeconds(shelved), 3600);
    EXPECT_EQ(s.todaySecondsOfActiveProjects(acme.id), 0);
    EXPECT_EQ(s.todaySeconds(oldAgent), 3600);
    // The archived company's project is not archived itself, yet it is not listed here, since the
    // list serves active work.
    EXPECT_EQ(namesOf(s.projectsOfCompany(old.id)), std::vector<std::string>{});
}

TEST_F(DaySnapshotTest, DayBoundsDecideWhichEntriesAndToDosAreIn) {
    Company acme = seedCompany("Acme");
    Project site = seedProject(acme, "Site", BillingType::hourly, 6000);
    // Started an hour before midnight and still running, so it has to be split between the day and
    // the time before it.
    TimeEntry overnight = seedEntry(site, at("2026-03-09 23:00:00.000"), std::nullopt);
    // Ends exactly at the day's first instant and so has no time in it; the next entry starts
    // exactly at the upper bound and is out as well.
    seedEntry(site, at("2026-03-09 20:00:00.000"), at("2026-03-10 00:00:00.000"));
    seedEntry(site, at("2026-03-11 00:00:00.000"), at("2026-03-11 01:00:00.000"));
    // An open to-do is in whatever day it is planned for. A finished one planned for today stays
    // in too, while one both planned and finished before today is left out.
    seedTodo(site, "Open next week", "2026-03-17");
    seedTodo(site, "Done yesterday, planned today", "2026-03-10", at("2026-03-09 12:00:00.000"));
    PlanItem doneElsewhere =
        seedTodo(site, "Done, planned another day", "2026-03-09", at("2026-03-09 12:00:00.000"));

    DaySnapshot s = take();
    ASSERT_EQ(s.todayEntries.size(), 1u);
    EXPECT_EQ(s.todayEntries[0].id, overnight.id);
    // Counted from midnight, not from 23:00.
    EXPECT_EQ(s.todaySeconds(site), 9.5 * 3600);
    // Tied on order and creation, the two come by id: only which are in is asked here.
    std::vector<std::string> shown = titlesOf(s.items);
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::string>{"Done yesterday, planned today", "Open next week"}));
    EXPECT_EQ(s.item(doneElsewhere.id), nullptr);
    // Before the day: the four hours that ended at midnight and the running timer's first hour.
    EXPECT_EQ(s.history(site).priorSeconds, 5 * 3600);
    // Today's money counts today's 9.5 hours at 60.00 an hour.
    EXPECT_EQ(s.earnedMinor(acme.id), 57000);
}

TEST_F(DaySnapshotTest, RunningTimersHereAndOnOtherMachines) {
    Company acme = seedCompany("Acme");
    Project site = seedProject(acme, "Site");
    PlanItem todo = seedTodo(site, "Login");
    // The same to-do runs on another machine, on this one and in an agent session, which makes
    // three running entries for one to-do.
    TimeEntry elsewhere = seedEntry(site, at("2026-03-10 08:00:00.000"), std::nullopt, todo.id,
                                    "0A0A0A0A-0000-4000-8000-000000000000");
    TimeEntry here = seedEntry(site, at("2026-03-10 09:00:00.000"), std::nullopt, todo.id);
    seedEntry(site, at("2026-03-10 07:00:00.000"), std::nullopt, todo.id, std::nullopt,
              "session-1");

    DaySnapshot s = take();
    ASSERT_EQ(s.runningEntries().size(), 2u);  // the agent session's timer is not one
    EXPECT_EQ(s.runningEntries()[0].id, elsewhere.id);
    ASSERT_TRUE(s.runningEntry(todo.id));
    // The timer on this machine is chosen although the other one started earlier; that one is
    // reported by runsElsewhere.
    EXPECT_EQ(s.runningEntry(todo.id)->id, here.id);
    ASSERT_EQ(s.runsElsewhere(todo.id).size(), 1u);
    EXPECT_EQ(s.runsElsewhere(todo.id)[0].id, elsewhere.id);
    EXPECT_EQ(s.placeLabel(todo), "Acme \u00B7 Site \u00B7 Login");
    EXPECT_TRUE(s.isTodo(todo, acme));
}

TEST_F(DaySnapshotTest, MoneyAndBillability) {
    Company acme = seedCompany("Acme");
    Company free = seedCompany("Free");
    seedProject(free, "Charity", BillingType::nonBillable);
    Company empty = seedCompany("Empty");
    // This is 2^62. One hour on each of two such projects adds up to 2^63, one more than the type
    // can hold.
    const std::int64_t huge = std::numeric_limits<std::int64_t>::max() / 2 + 1;
    Project a = seedProject(acme, "A", BillingType::hourly, huge);
    Project b = seedProject(acme, "B", BillingType::hourly, huge);
    seedEntry(a, at("2026-03-10 08:00:00.000"), at("2026-03-10 09:00:00.000"));
    TimeEntry second = seedEntry(b, at("2026-03-10 08:00:00.000"), at("2026-03-10 09:00:00.000"));
    Project small = seedProject(acme, "Small", BillingType::hourly, 6000);
    TimeEntry inDay =
        seedEntry(small, at("2026-03-10 06:00:00.000"), at("2026-03-10 06:30:00.000"));

    DaySnapshot s = take();
    EXPECT_TRUE(s.isBillable(acme.id));
    EXPECT_FALSE(s.isBillable(free.id));
    // A company without projects has nothing that could be billed, the same answer as for one
    // whose sole project is non-billable.
    EXPECT_FALSE(s.isBillable(empty.id));
    // The sum stops at the largest value instead of overflowing, which for a signed type would be
    // undefined.
    EXPECT_EQ(s.earnedMinor(acme.id), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(s.earnedMinor(inDay), 3000);
    // A single entry's share still comes out exactly, since it fits by itself.
    EXPECT_EQ(s.earnedMinor(second), huge);
}

// Only projects priced by the hour or by a fixed fee, with entries today, carry their
// earlier time; every other history would change no figure the finders give.
TEST_F(DaySnapshotTest, HistoriesOnlyWhereTheyChangeAFigure) {
    Company acme = seedCompany("Acme");
    // Seeds a project, then writes its billing terms in a second step, because the seeding helper
    // has no parameters for them. The rate of 7001 makes twenty minutes come to 2333.67 minor
    // units, so a difference in rounding would have a chance to show.
    auto project = [&](const std::string& name, BillingType type, std::int64_t amount = 0,
                       std::int64_t prepaid = 0, std::optional<CapReset> reset = std::nullopt) {
        Project p = seedProject(acme, name, type, 7001);
        p.amountMinor = amount;
        p.prepaidSeconds = prepaid;
        p.capReset = reset;
        app->write([&] {
            ActionScope::scope(app->writer(), ActionKind::projectEdit,
                               [&] { updateAllColumns(app->writer(), p); });
        });
        return p;
    };
    const Project hourly = project("Hourly", BillingType::hourly);
    const Project capped =
        project("Capped", BillingType::cappedHourly, 25000, 0, CapReset::monthly);
    const Project lifetimeCap = project("Lifetime cap", BillingType::cappedHourly, 40000);
    const Project prepaid = project("Prepaid", BillingType::prepaidHours, 0, 2 * 3600);
    const Project fee = project("Fee", BillingType::fixedFee, 90000);
    const Project newFee = project("New fee", BillingType::fixedFee, 50000);
    const Project retainer = project("Retainer", BillingType::monthlyRetainer, 300000);
    const Project free = project("Free", BillingType::nonBillable);
    const Project idle = project("Idle", BillingType::hourly);
    const Project idleFee = project("Idle fee", BillingType::fixedFee, 10000);
    // Earlier time falls both in February and on 9 March, so a cap counted by the month sees less
    // of it than a lifetime count. The new fee is left out here, because its first start has to be
    // today.
    for (const Project& p :
         {hourly, capped, lifetimeCap, prepaid, fee, retainer, free, idle, idleFee}) {
        seedEntry(p, at("2026-02-20 09:00:00.000"), at("2026-02-20 11:00:00.000"));
        seedEntry(p, at("2026-03-09 22:00:00.000"), at("2026-03-09 23:10:00.000"));
    }
    // The two idle projects get no time today; earlier time alone should not bring their histories
    // in.
    for (const Project& p : {hourly, capped, lifetimeCap, prepaid, fee, newFee, retainer, free}) {
        seedEntry(p, at("2026-03-10 08:00:00.000"), at("2026-03-10 08:20:00.000"));
    }
    seedEntry(hourly, at("2026-03-09 23:30:00.000"), std::nullopt);  // running since yesterday

    const DaySnapshot s = take();
    // The reference: histories read for the whole project list, with no selection by billing type
    // or by the day's entries.
    const auto whole = RecordQueries::projectHistories(*app, s.range.lower, utc, 0);
    for (const Project& p : {hourly, capped, lifetimeCap, prepaid, fee, newFee}) {
        ASSERT_TRUE(s.histories.contains(p.id)) << p.name;
    }
    // Time priced by the hour after all of its past, a monthly cap after its month's, and a
    // fee dated by its first start.
    for (const Project& p : {hourly, lifetimeCap, prepaid}) {
        EXPECT_EQ(s.history(p), whole.at(p.id)) << p.name;
    }
    // Compared through priorSecondsFor, as a monthly cap needs its own month's time and the
    // snapshot need not carry the lifetime total.
    EXPECT_EQ(s.history(capped).priorSecondsFor(capped),
              whole.at(capped.id).priorSecondsFor(capped));
    // The seventy minutes of 9 March; the two hours of 20 February belong to an earlier month.
    EXPECT_EQ(s.history(capped).monthPriorSeconds, 70 * 60);
    for (const Project& p : {fee, newFee}) {
        EXPECT_EQ(s.history(p).firstStartedAt, whole.at(p.id).firstStartedAt) << p.name;
    }
    // Two hours in February, seventy minutes the evening before, and the half hour the running
    // timer had before midnight.
    EXPECT_EQ(s.history(hourly).priorSeconds, 2 * 3600 + 70 * 60 + 30 * 60);
    EXPECT_EQ(s.history(newFee).firstStartedAt, at("2026-03-10 08:00:00.000"));
    // The retainer and the free project do have time today, but earlier time would not change
    // their figures. A missing history reads as none.
    for (const Project& p : {retainer, free, idle, idleFee}) {
        EXPECT_FALSE(s.histories.contains(p.id)) << p.name;
        EXPECT_EQ(s.history(p), ProjectHistory::none()) << p.name;
    }

    // Every figure is the one the histories of all projects give.
    DaySnapshot full = s;
    full.histories = whole;
    EXPECT_EQ(s.earnedMinor(acme.id), full.earnedMinor(acme.id));
    EXPECT_EQ(s.retainerMinor(acme.id), full.retainerMinor(acme.id));
    // Keeps the comparisons above from passing on two zeros.
    EXPECT_GT(s.earnedMinor(acme.id), 0);
    for (const TimeEntry& e : s.todayEntries) {
        EXPECT_EQ(s.earnedMinor(e), full.earnedMinor(e));
    }
    for (const Project& p : s.projects) {
        EXPECT_EQ(
            Earnings::minor(p, s.todaySeconds(p), s.range, s.history(p), utc, std::nullopt),
            Earnings::minor(p, s.todaySeconds(p), s.range, full.history(p), utc, std::nullopt))
            << p.name;
    }
}

// Years of entries and finished to-dos cost the snapshot nothing: every statement it runs
// reads through an index, and no more of it for a longer past.
TEST_F(DaySnapshotTest, TakingTheSnapshotReadsAsMuchWhateverCameBefore) {
    Company acme = seedCompany("Acme");
    Project site = seedProject(acme, "Site", BillingType::hourly, 6000);
    // The past is put on this project, which has no time today, so nothing in the day's figures
    // calls for its history.
    Project other = seedProject(acme, "Other", BillingType::cappedHourly, 6000);
    seedTodo(site, "Open");
    seedEntry(site, at("2026-03-10 08:00:00.000"), std::nullopt);
    // Adds finished entries and to-dos, one a day from 2020-01-01. Even 300 of them end in October
    // 2020, well before the day. They go in directly within one write, under a quiet scope, in
    // place of one seeding call per record.
    auto past = [&](int count) {
        app->write([&] {
            ActionScope::quiet(app->writer(), QuietReason::replaying, [&] {
                for (int i = 0; i < count; ++i) {
                    TimeEntry e;
                    e.id = Uuid::random();
                    e.projectId = other.id;
                    e.startedAt = at("2020-01-01 09:00:00.000") + std::chrono::hours(24 * i);
                    e.endedAt = e.startedAt + std::chrono::hours(1);
                    e.createdAt = e.updatedAt = e.startedAt;
                    insertRecord(app->writer(), e);
                    PlanItem t;
                    t.id = Uuid::random();
                    t.projectId = other.id;
                    t.title = "Done";
                    t.plannedDay = "2020-01-01";
                    t.completedAt = e.startedAt;
                    t.createdAt = t.updatedAt = e.startedAt;
                    insertRecord(app->writer(), t);
                }
            });
        });
    };
    // Takes a snapshot while counting the database's steps, and checks that it still holds just
    // the one running entry and the one open to-do. Without that check, a snapshot that read too
    // little would look cheap.
    auto steps = [&] {
        ::quib::testing::StepCounter counter(app->writer());
        const DaySnapshot s = take();
        EXPECT_EQ(s.todayEntries.size(), 1u);
        EXPECT_EQ(s.items.size(), 1u);
        return counter.steps();
    };
    // The baseline already has one past record, so the two counts differ in the length of the past
    // and not in whether there is one.
    past(1);
    const long long few = steps();
    past(300);
    // Equal, not merely close: even one extra step per old record would add hundreds.
    EXPECT_EQ(steps(), few);

    std::set<std::string> statements;
    {
        ::quib::testing::StatementLog log(app->writer());
        take();
        statements = log.statements();
    }
    // The log is closed by the end of its block, so statements run by this check are not
    // collected. An empty result means that no statement reads a table from end to end.
    EXPECT_EQ(::quib::testing::fullScans(app->writer(), statements), std::vector<std::string>{});
}

TEST_F(DaySnapshotTest, TakenFromACommandsContext) {
    // A local type can be passed to make() because the function is a template: any context with
    // these members will do, and this one stands in for a real command's.
    struct Context {
        std::shared_ptr<AppDatabase> db;
        Instant now;
        Calendar calendar;
        bool billingEnabled;
        LevelNames names;
    };
    seedCompany("Acme");
    const Context context{app, now, Calendar("Europe/Berlin"), false,
                          LevelNames{LevelNames::Preset::creator, {}}};
    DaySnapshot s = DaySnapshot::make(context);
    EXPECT_EQ(s.companies.size(), 1u);
    EXPECT_FALSE(s.billingEnabled);
    EXPECT_EQ(s.names.preset, LevelNames::Preset::creator);
    // The day is cut in the context's zone.
    EXPECT_EQ(s.range.lower, at("2026-03-09 23:00:00.000"));
}

// A snapshot that reads only the day's projects and the retainers gives every figure the
// one over all projects gives: per company, per project held and per entry of the day.
class NarrowedSnapshotTest : public DaySnapshotTest {
protected:
    // Seeds a project with full billing terms, an hour of prepaid time among them. It is created
    // in 2025 unless told otherwise, so that a retainer has existed since long before the day.
    Project priced(const Company& company, const std::string& name, BillingType type,
                   std::int64_t amount, Instant createdAt = at("2025-01-01 00:00:00.000")) {
        Project p = seedProject(company, name, type, 7001);
        p.amountMinor = amount;
        p.prepaidSeconds = 3600;
        p.createdAt = createdAt;
        app->write([&] {
            ActionScope::scope(app->writer(), ActionKind::projectEdit,
                               [&] { updateAllColumns(app->writer(), p); });
        });
        return p;
    }

    DaySnapshot narrowed() {
        // Names no companies of its own and asks for the retainers, which earn even on a day
        // without entries and would be missed by a read that followed the entries alone.
        return DaySnapshot::make(app, now, utc, true, LevelNames::freelancer(),
                                 DaySnapshot::Reach::day({}, true));
    }

    // Takes both reads of the same database and compares them figure by figure. The text names the
    // seeded case in each message, since one test runs this for several databases.
    void expectSameFigures(const std::string& what) {
        const DaySnapshot whole = take();
        const DaySnapshot part = narrowed();
        EXPECT_EQ(namesOf(part.companies), namesOf(whole.companies)) << what;
        // The narrowed read may hold fewer projects but never more; the figures below must agree
        // even so.
        EXPECT_LE(part.allProjects.size(), whole.allProjects.size()) << what;
        for (const Company& c : whole.companies) {
            EXPECT_EQ(part.isBillable(c.id), whole.isBillable(c.id)) << what << ": " << c.name;
            EXPECT_EQ(part.earnedMinor(c.id), whole.earnedMinor(c.id)) << what << ": " << c.name;
            EXPECT_EQ(part.retainerMinor(c.id), whole.retainerMinor(c.id))
                << what << ": " << c.name;
            EXPECT_EQ(part.todaySecondsOfActiveProjects(c.id),
                      whole.todaySecondsOfActiveProjects(c.id))
                << what << ": " << c.name;
        }
        // Sizes and the project pointer are asserted and not just expected: going on without them
        // would dereference null in the label comparison.
        ASSERT_EQ(part.todayEntries.size(), whole.todayEntries.size()) << what;
        for (const TimeEntry& e : whole.todayEntries) {
            EXPECT_EQ(part.earnedMinor(e), whole.earnedMinor(e)) << what;
            ASSERT_NE(part.project(e.projectId), nullptr) << what;
            EXPECT_EQ(part.projectLabel(*part.project(e.projectId)),
                      whole.projectLabel(*whole.project(e.projectId)))
                << what;
        }
        // Walks the narrowed list, because a project it does not hold can't be asked for there.
        for (const Project& p : part.projects) {
            EXPECT_EQ(part.earnedMinor(p), whole.earnedMinor(p)) << what << ": " << p.name;
        }
        EXPECT_EQ(titlesOf(part.items), titlesOf(whole.items)) << what;

        // The day's money as the report prices it, under an increment, alike from both reads,
        // for every company of the user's, archived ones too.
        DaySnapshot::Reach wholeReach = DaySnapshot::Reach::every();
        DaySnapshot::Reach partReach = DaySnapshot::Reach::day({}, true);
        // Both reads get the same increment, so rounding of billed time is applied alike and a
        // difference can only come from what was read.
        wholeReach.billedIncrement = partReach.billedIncrement = 15;
        const DaySnapshot billedWhole =
            DaySnapshot::make(app, now, utc, true, LevelNames::freelancer(), wholeReach);
        const DaySnapshot billedPart =
            DaySnapshot::make(app, now, utc, true, LevelNames::freelancer(), partReach);
        for (const Company& c : billedWhole.allCompanies) {
            // Agent companies are passed over, as this part compares what the user's own companies
            // bill.
            if (c.isAgent()) continue;
            EXPECT_EQ(billedPart.billsToday(c.id), billedWhole.billsToday(c.id))
                << what << ": " << c.name;
            EXPECT_EQ(billedPart.billedMinor(c.id), billedWhole.billedMinor(c.id))
                << what << ": " << c.name;
            EXPECT_EQ(billedPart.billedRetainerMinor(c.id), billedWhole.billedRetainerMinor(c.id))
                << what << ": " << c.name;
            EXPECT_EQ(billedPart.trackedSeconds(c.id), billedWhole.trackedSeconds(c.id))
                << what << ": " << c.name;
        }
    }
};

TEST_F(NarrowedSnapshotTest, GivesTheFiguresOfTheWholeList) {
    struct Case {
        std::string what;
        std::function<void()> seed;
    };
    const std::vector<Case> cases = {
        {"an idle company bills through a project it has no time on",
         [&] {
             Company busy = seedCompany("Busy", 0);
             Project site = seedProject(busy, "Site", BillingType::hourly, 6000);
             seedEntry(site, at("2026-02-01 09:00:00.000"), at("2026-02-01 09:20:00.000"));
             seedEntry(site, at("2026-03-10 08:00:00.000"), std::nullopt);
             Company idle = seedCompany("Idle", 1);
             seedProject(idle, "Free", BillingType::nonBillable);
             // Has no time and no to-do, so the narrowed read need not hold it. The company must
             // still be called billable on its account, while the company with just a non-billable
             // project must not.
             seedProject(idle, "Later", BillingType::cappedHourly, 6000);
             Company free = seedCompany("Charity", 2);
             Project help = seedProject(free, "Help", BillingType::nonBillable);
             seedEntry(help, at("2026-03-10 07:00:00.000"), at("2026-03-10 07:30:00.000"));
             Company shelved = seedCompany("Shelved", 3);
             // The company's only project is archived, to compare how both reads judge such a
             // company.
             seedProject(shelved, "Old", BillingType::hourly, 6000, true);
             seedCompany("Empty", 4);
         }},
        {"retainers earn without time; one made today and an archived one",
         [&] {
             Company kept = seedCompany("Kept", 0);
             // No entries are seeded in this case, so what is earned comes from the retainers
             // alone.
             priced(kept, "Monthly", BillingType::monthlyRetainer, 310000);
             priced(kept, "New", BillingType::monthlyRetainer, 99900,
                    at("2026-03-10 06:00:00.000"));
             Project gone = priced(kept, "Gone", BillingType::monthlyRetainer, 50000);
             // Archived on 1 March, before the day, in contrast to the retainer made at 06:00 on
             // the day itself.
             gone.isArchived = true;
             gone.archivedAt = at("2026-03-01 00:00:00.000");
             app->write([&] {
                 ActionScope::scope(app->writer(), ActionKind::projectEdit,
                                    [&] { updateAllColumns(app->writer(), gone); });
             });
             Company other = seedCompany("Other", 1, false, std::nullopt, "eur");
             priced(other, "Idle fee", BillingType::fixedFee, 70000);
         }},
        {"priced projects with time before and on the day",
         [&] {
             Company acme = seedCompany("Acme");
             const Project fee = priced(acme, "Fee", BillingType::fixedFee, 90000);
             const Project newFee = priced(acme, "New fee", BillingType::fixedFee, 50000);
             const Project capped = priced(acme, "Capped", BillingType::cappedHourly, 2500);
             const Project prepaid = priced(acme, "Prepaid", BillingType::prepaidHours, 0);
             for (const Project& p : {fee, capped, prepaid}) {
                 // Crosses midnight: two hours count as earlier time and ten minutes as today's.
                 // Two hours at 70.01 already pass the capped project's 25.00, and they use up the
                 // single prepaid hour, so both figures hang on the history being read.
                 seedEntry(p, at("2026-03-09 22:00:00.000"), at("2026-03-10 00:10:00.000"));
             }
             for (const Project& p : {fee, newFee, capped, prepaid}) {
                 // The new fee gets its first entry here, while the older fee had started the
                 // evening before; a fixed fee is dated by that first start.
                 seedEntry(p, at("2026-03-10 08:00:00.000"), at("2026-03-10 08:50:00.000"));
             }
             seedTodo(prepaid, "Write");
         }},
        {"an archived project and an archived company with time on the day",
         [&] {
             Company acme = seedCompany("Acme");
             const Project old = seedProject(acme, "Old", BillingType::hourly, 6000, true);
             const Project capped = priced(acme, "Capped", BillingType::cappedHourly, 2500);
             // Seven minutes at 70.01 an hour make about 8.17 before the day, so the day's twenty
             // minutes, about 23.34, run into the cap of 25.00 part of the way.
             seedEntry(capped, at("2026-03-09 08:00:00.000"), at("2026-03-09 08:07:00.000"));
             seedEntry(capped, at("2026-03-10 08:00:00.000"), at("2026-03-10 08:20:00.000"));
             seedEntry(old, at("2026-03-10 07:00:00.000"), at("2026-03-10 07:10:00.000"));
             Company gone = seedCompany("Gone", 1, true);
             const Project fee = priced(gone, "Fee", BillingType::fixedFee, 90000);
             seedEntry(fee, at("2026-03-10 06:00:00.000"), at("2026-03-10 06:30:00.000"));
         }},
    };
    for (const Case& c : cases) {
        // A new empty database for each case, so seeds don't add up. The seeding lambdas reach it
        // through the fixture's member, which is why it has to be replaced before the case is
        // seeded.
        app = AppDatabase::inMemory(DataServices::groupEndSteps());
        c.seed();
        expectSameFigures(c.what);
    }
}

TEST_F(NarrowedSnapshotTest, ReadsOnlyTheDaysProjectsTheRetainersAndTheNamedCompanys) {
    Company acme = seedCompany("Acme", 0);
    Company beta = seedCompany("Beta", 1);
    Project site = seedProject(acme, "Site", BillingType::hourly, 6000);
    seedProject(acme, "Idle", BillingType::hourly, 6000);
    Project retainer = priced(acme, "Retainer", BillingType::monthlyRetainer, 10000);
    Project shop = seedProject(beta, "Shop", BillingType::hourly, 6000);
    seedProject(beta, "Archive", BillingType::hourly, 6000, true);
    Project planned = seedProject(beta, "Planned", BillingType::hourly, 6000);
    seedEntry(site, at("2026-03-10 08:00:00.000"), std::nullopt);
    // An open to-do brings its project in even without an entry; the idle project, with neither,
    // stays out.
    seedTodo(planned, "Plan");

    const auto held = [](const DaySnapshot& s) {
        std::set<std::string> names;
        for (const Project& p : s.allProjects) names.insert(p.name);
        return names;
    };
    // One project comes in by its running entry, one as a retainer and one by its to-do.
    EXPECT_EQ(held(narrowed()), (std::set<std::string>{"Site", "Retainer", "Planned"}));
    const DaySnapshot named =
        DaySnapshot::make(app, now, utc, true, LevelNames::freelancer(),
                          DaySnapshot::Reach::day([&](const std::vector<Company>& all) {
                              // The callback is handed the companies already read and picks from
                              // them, so a name can be resolved without a second lookup.
                              EXPECT_EQ(namesOf(all), (std::vector<std::string>{"Acme", "Beta"}));
                              return std::vector<Uuid>{beta.id};
                          }));
    // Naming Beta brings in its other projects, the archived one too. The retainer is gone,
    // because this reach does not ask for retainers.
    EXPECT_EQ(held(named), (std::set<std::string>{"Site", "Shop", "Archive", "Planned"}));
    // Held in the whole list's order, grouped under their companies.
    EXPECT_EQ(namesOf(named.projects), (std::vector<std::string>{"Site", "Planned", "Shop"}));
    EXPECT_EQ(named.project(retainer.id), nullptr);
    EXPECT_NE(named.project(shop.id), nullptr);
}

// After a command's own write the day is read again: a timer started on a project the
// snapshot did not hold brings that project and, priced by the hour, its earlier time.
TEST_F(NarrowedSnapshotTest, RereadingTheDayTakesInWhatAWriteAdded) {
    Company acme = seedCompany("Acme");
    Project site = seedProject(acme, "Site", BillingType::hourly, 6000);
    Project other = seedProject(acme, "Other", BillingType::hourly, 7001);
    seedEntry(site, at("2026-03-10 08:00:00.000"), at("2026-03-10 08:30:00.000"));
    // Seventeen seconds on an earlier day: a small amount of earlier time that shows whether the
    // project's history was read along with it.
    seedEntry(other, at("2026-03-02 08:00:00.000"), at("2026-03-02 08:00:17.000"));

    DaySnapshot s = narrowed();
    EXPECT_EQ(s.project(other.id), nullptr);
    // Taken before the write, to show at the end that the new timer raised the company's earnings.
    const std::int64_t before = s.earnedMinor(acme.id);
    const TimeEntry started = seedEntry(other, at("2026-03-10 09:00:00.000"), std::nullopt);
    seedTodo(other, "New");
    // Works on the existing snapshot. Until this call it does not know the new entry, its project
    // or its to-do.
    s.rereadDay();

    // A snapshot taken after the write is the measure: rereading must end in the same figures as
    // starting over.
    const DaySnapshot fresh = narrowed();
    ASSERT_NE(s.project(other.id), nullptr);
    EXPECT_EQ(s.history(other), fresh.history(other));
    // The history came along with the project; without it the hourly price would start from zero
    // earlier seconds.
    EXPECT_EQ(s.history(other).priorSeconds, 17);
    EXPECT_EQ(s.todayEntries.size(), 2u);
    EXPECT_EQ(titlesOf(s.items), std::vector<std::string>{"New"});
    EXPECT_EQ(s.earnedMinor(started), fresh.earnedMinor(started));
    EXPECT_EQ(s.earnedMinor(acme.id), fresh.earnedMinor(acme.id));
    EXPECT_GT(s.earnedMinor(acme.id), before);
}

TEST_F(NarrowedSnapshotTest, TakingOnlyTheEntriesToDosLabelsTheDayAsTheWholeReadDoes) {
    Company acme = seedCompany("Acme");
    Project site = seedProject(acme, "Site", BillingType::hourly, 6000);
    const PlanItem running = seedTodo(site, "Running", "2026-03-09");
    const PlanItem doneToday =
        seedTodo(site, "Done today", "2026-03-10", at("2026-03-10 08:45:00.000"));
    // Finished and planned the day before, but with an entry today. The whole read leaves it out
    // by the rule for finished to-dos, so the shorter read must not bring it back through its
    // entry.
    const PlanItem doneBefore =
        seedTodo(site, "Done before", "2026-03-09", at("2026-03-09 18:00:00.000"));
    seedTodo(site, "Open, no time today", "2026-03-11");
    seedEntry(site, at("2026-03-10 07:00:00.000"), std::nullopt, running.id);
    seedEntry(site, at("2026-03-10 08:00:00.000"), at("2026-03-10 08:45:00.000"), doneToday.id);
    seedEntry(site, at("2026-03-10 09:00:00.000"), at("2026-03-10 09:10:00.000"), doneBefore.id);

    DaySnapshot::Reach reach = DaySnapshot::Reach::day({}, true);
    // Limits the to-dos to those the day's entries point to, so an open one without time today is
    // dropped.
    reach.entriesTodosOnly = true;
    const DaySnapshot part =
        DaySnapshot::make(app, now, utc, true, LevelNames::freelancer(), reach);
    const DaySnapshot whole = take();
    std::vector<std::string> titles = titlesOf(part.items);
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"Done today", "Running"}));
    ASSERT_EQ(part.todayEntries.size(), 3u);
    for (const TimeEntry& e : part.todayEntries) {
        const PlanItem* mine = part.item(e.planItemId);
        const PlanItem* theirs = whole.item(e.planItemId);
        // Both reads must agree on whether an entry has a to-do to show; titles are compared just
        // where there is one.
        ASSERT_EQ(mine == nullptr, theirs == nullptr);
        if (mine) {
            EXPECT_EQ(mine->title, theirs->title);
        }
    }
    EXPECT_EQ(part.item(doneBefore.id), nullptr);
    // Reading fewer to-dos must leave the money unchanged.
    EXPECT_EQ(part.earnedMinor(acme.id), whole.earnedMinor(acme.id));
}

}  // namespace
}  // namespace quib::cli
