/*
 * Runs SampleData::seedIfEmpty on in-memory databases and compares the stored rows and logged
 * actions with hand-worked numbers. Time comes in as an argument, the instant and the calendar
 * both, so a test picks its own "now" and the expected dates follow by counting days back from it.
 * Most tests seed once and then read back through the fixture's helpers, while some seed a second
 * database, or the same one again, to see what repeats, what differs and what is refused. The
 * totals hang together: a to-do or entry added to the data set changes the sums in the first test
 * and the action counts there as well.
 */
#include "services/SampleData.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "ServicesFixture.hpp"
#include "database/DatabaseError.hpp"
#include "database/RepositoryLink.hpp"
#include "model/AgentStretch.hpp"
#include "model/DayKey.hpp"
#include "services/AgentService.hpp"
#include "services/DataServices.hpp"

namespace quib {
namespace {

using testing::at;

// The helpers read the tables directly, so the expectations rest on stored rows. The base class
// makes a new database for each test, and a test has to call seedIfEmpty itself.
class SampleDataTest : public testing::ServicesTest {
protected:
    // A Wednesday afternoon.
    Instant now = at("2025-03-12 15:00:00.000");

    // Counts the machine.announce rows too, which actionsSince leaves out, so an equal count
    // before and after means that nothing at all was logged.
    std::int64_t allActions() { return db().scalarInteger("SELECT COUNT(*) FROM action"); }
    // Both arguments are pasted into the SQL as they stand, so pass literals from the test and
    // quote strings within the condition.
    std::int64_t countWhere(const std::string& table, const std::string& condition) {
        return db().scalarInteger("SELECT COUNT(*) FROM " + table + " WHERE " + condition);
    }

    // Link copies are left out because their to-dos repeat the titles of the originals; with them,
    // a search by title would find linked agent work twice.
    std::vector<TimeEntry> entries() {
        return fetchRecords<TimeEntry>(db(), "\"linkCopy\" = 0", {}, "\"startedAt\"");
    }
    std::map<Uuid, PlanItem> todos() {
        std::map<Uuid, PlanItem> byId;
        for (PlanItem& item : fetchRecords<PlanItem>(db())) byId.emplace(item.id, item);
        return byId;
    }
    // With no match, at(0) throws and the test fails there. With two, the size check fails but the
    // test goes on with the first.
    Project projectNamed(const std::string& name) {
        auto found = fetchRecords<Project>(db(), "\"name\" = ?", {columnValue(name)});
        EXPECT_EQ(found.size(), 1u) << name;
        return found.at(0);
    }
    // The entries on to-dos of that title, earliest first.
    std::vector<TimeEntry> entriesTitled(const std::string& title) {
        // The map lookup throws if an entry points at a to-do that does not exist. The order found
        // is that of entries(), by start.
        auto byId = todos();
        std::vector<TimeEntry> found;
        for (const TimeEntry& e : entries()) {
            if (e.planItemId && byId.at(*e.planItemId).title == title) found.push_back(e);
        }
        return found;
    }
};

TEST_F(SampleDataTest, AnEmptyDatabaseGetsTheWholeSetAsOneChangeGroup) {
    const std::int64_t before = mark();
    ASSERT_TRUE(SampleData::seedIfEmpty(*app, now, utc, std::nullopt));

    // The count is checked against both the constant and a literal: the first ties the constant to
    // the rows, the second makes a change of the data set show up here.
    EXPECT_EQ(count("company"), SampleData::companyCount);
    EXPECT_EQ(count("company"), 5);
    EXPECT_EQ(count("project"), SampleData::projectCount);
    EXPECT_EQ(count("project"), 10);
    // 6 today, 8 weekly to-dos in each of 8 weeks, 5 milestones, 17 pieces of agent work;
    // beside them the group's end books the 16 copies of the linked repository's agent time
    // under "Website" on link to-dos of the same titles.
    const Project site = projectNamed("Website");
    // The IS NOT NULL inside the subquery matters: a single null in a NOT IN list makes the
    // condition null for the other rows, and the count would drop to 0.
    EXPECT_EQ(countWhere("plan_item",
                         "id NOT IN (SELECT planItemId FROM time_entry WHERE "
                         "linkCopy AND planItemId IS NOT NULL)"),
              6 + 64 + 5 + 17);
    // DISTINCT counts to-dos rather than entries, so 16 here together with 16 copies below means
    // one to-do for each copy.
    EXPECT_EQ(db().scalarInteger("SELECT COUNT(DISTINCT planItemId) FROM time_entry WHERE "
                                 "linkCopy AND projectId = ?",
                                 {columnValue(site.id)}),
              16);
    EXPECT_EQ(count("plan_item"), 92 + 16);
    // 3 today, 14 a week for 8 weeks, 5 milestones, 17 agent entries.
    EXPECT_EQ(countWhere("time_entry", "NOT linkCopy"), 3 + 112 + 5 + 17);
    EXPECT_EQ(countWhere("time_entry", "NOT linkCopy AND agentSession IS NOT NULL"), 17);
    EXPECT_EQ(count("repository_link"), 1);
    // The group's end copies the linked repository's 16 agent entries under "Website".
    EXPECT_EQ(db().scalarInteger("SELECT COUNT(*) FROM time_entry WHERE linkCopy AND projectId = ?",
                                 {columnValue(site.id)}),
              16);

    const auto actions = actionsSince(before);
    // The group's end steps have to log under the same group as the inserts; a second group id, or
    // an action without one, would make the set larger than 1.
    EXPECT_EQ(groups(actions).size(), 1u);
    std::map<std::string, std::int64_t> perKind;
    // The background flag has to be part of the key. Otherwise the 92 seeded to-dos and the 16
    // derived ones would share a key and one count would overwrite the other.
    for (const Row& row : db().query(
             "SELECT kind, tbl, op, background, COUNT(*) AS n FROM action WHERE rowid > ? AND "
             "kind <> 'machine.announce' GROUP BY kind, tbl, op, background",
             {before})) {
        perKind[row.text("kind") + " " + row.text("tbl") + " " + row.text("op") +
                (row.integer("background") != 0 ? " (derived)" : "")] = row.integer("n");
    }
    // The sums match the tables: 4 + 1 companies, 8 + 2 projects, 92 + 16 to-dos and 3 + 112 + 5 +
    // 17 = 137 entries. The 16 entry copies have no line of their own, as they are written without
    // an action.
    EXPECT_EQ(perKind, (std::map<std::string, std::int64_t>{
                           {"company.create company insert", 4},
                           {"company.ensure company insert", 1},
                           {"project.create project insert", 8},
                           {"project.ensure project insert", 2},
                           {"todo.create plan_item insert", 92},
                           {"entry.create time_entry insert", 137},
                           {"link.create repository_link insert", 1},
                           {"todo.create plan_item insert (derived)", 16}}));
    EXPECT_EQ(db().scalarInteger("SELECT COUNT(*) FROM action WHERE kind = 'unscoped'"), 0);

    // The inserts run in the data set's order; the derived link to-dos come last.
    const auto list = kinds(actions);
    // The positions follow from the counts: 4 companies take 0 to 3, 8 projects 4 to 11, today's 6
    // to-dos 12 to 17, and the first entry is at 18. From the end, 16 derived to-dos come last, so
    // the 17th from the end is the last seeded entry.
    EXPECT_EQ(list.at(0), "company.create company insert");
    EXPECT_EQ(list.at(4), "project.create project insert");
    EXPECT_EQ(list.at(12), "todo.create plan_item insert");
    EXPECT_EQ(list.at(18), "entry.create time_entry insert");
    EXPECT_EQ(list.at(list.size() - 17), "entry.create time_entry insert");
    const auto link = std::find(list.begin(), list.end(), "link.create repository_link insert");
    // Has to stop the test here, since the checks below step back from the iterator.
    ASSERT_NE(link, list.end());
    // The link needs its agent company and repository project in place first, so these are looked
    // for just before it.
    EXPECT_EQ(*(link - 1), "project.ensure project insert");
    EXPECT_EQ(*(link - 3), "company.ensure company insert");
}

TEST_F(SampleDataTest, CompaniesAndProjectsCarryTheirTerms) {
    ASSERT_TRUE(SampleData::seedIfEmpty(*app, now, utc, std::nullopt));
    // Filtering on a null agent leaves out the agent's own company, which is why 4 of the 5 rows
    // come back.
    auto companies = fetchRecords<Company>(db(), "\"agent\" IS NULL", {}, "\"sortOrder\"");
    ASSERT_EQ(companies.size(), 4u);
    for (std::size_t i = 0; i < companies.size(); ++i) {
        EXPECT_EQ(companies[i].name, SampleData::companyNames[i]);
        EXPECT_EQ(companies[i].sortOrder, static_cast<std::int64_t>(i));
        EXPECT_FALSE(companies[i].isArchived);
        // Creation is stamped with the seeding instant, even though the seeded work reaches back
        // weeks before it.
        EXPECT_EQ(companies[i].createdAt, now);
    }
    EXPECT_EQ(companies[2].currencyCode, "EUR");
    EXPECT_EQ(companies[1].colorHex, "#3DBFB0");

    const Project checkout = projectNamed("Checkout");
    EXPECT_EQ(checkout.billingType, BillingType::cappedHourly);
    EXPECT_EQ(checkout.rateMinor, 11000);
    EXPECT_EQ(checkout.amountMinor, 300000);
    // Null here means that the cap has no reset and, on the next line, that the project sets no
    // currency of its own.
    EXPECT_EQ(checkout.capReset, std::nullopt);
    EXPECT_EQ(checkout.currencyCode, std::nullopt);
    EXPECT_EQ(checkout.companyId, companies[0].id);
    const Project support = projectNamed("Support hours");
    EXPECT_EQ(support.billingType, BillingType::prepaidHours);
    // 36000 seconds are 10 hours.
    EXPECT_EQ(support.prepaidSeconds, 36000);
    EXPECT_EQ(support.sortOrder, 2);
    EXPECT_EQ(projectNamed("Admin").billingType, BillingType::nonBillable);
}

// One moment of seeding and what today should then hold. Times are stored-format text, parsed in
// the test body.
struct TodayCase {
    const char* now;
    // The order is for the reader only; the test sorts both sides before it compares them.
    std::vector<std::pair<const char*, const char*>> spans;  // in to-do order
    const char* couponDone;
};

// Adds the parameter to the existing fixture, so the database and the helpers stay available to
// the parameterised test.
class SampleDataTodayTest : public SampleDataTest,
                            public ::testing::WithParamInterface<TodayCase> {};

TEST_P(SampleDataTodayTest, TodaysEntriesStayInsideTodayAndEndByNow) {
    const TodayCase& c = GetParam();
    // The case's own time is used in place of the fixture's now.
    const Instant seededAt = at(c.now);
    ASSERT_TRUE(SampleData::seedIfEmpty(*app, seededAt, utc, std::nullopt));
    const DayKey today(seededAt, utc);

    auto todayItems =
        fetchRecords<PlanItem>(db(), "\"plannedDay\" = ?", {columnValue(today.string())});
    EXPECT_EQ(todayItems.size(), 6u);
    // A duplicate title would be dropped by emplace, so the size check above and the lookups below
    // are both needed to show that each expected to-do is there.
    std::map<std::string, PlanItem> byTitle;
    for (const PlanItem& item : todayItems) byTitle.emplace(item.title, item);
    for (std::string_view title :
         {SampleData::websiteToDo, SampleData::checkoutToDo, SampleData::iosAppToDo,
          SampleData::logoToDo, SampleData::supportToDo, SampleData::adminToDo}) {
        ASSERT_TRUE(byTitle.count(std::string(title))) << title;
        const PlanItem& item = byTitle.at(std::string(title));
        if (title == SampleData::checkoutToDo) {
            EXPECT_EQ(item.completedAt, at(c.couponDone));
        } else {
            EXPECT_FALSE(item.isCompleted()) << title;
        }
    }

    std::vector<std::pair<Instant, Instant>> got;
    for (const TimeEntry& e : entries()) {
        // There is no upper bound, so an entry wrongly placed after today would be collected as
        // well and break the comparison.
        if (e.startedAt >= utc.startOfDay(seededAt)) got.emplace_back(e.startedAt, *e.endedAt);
    }
    std::vector<std::pair<Instant, Instant>> want;
    for (const auto& [from, to] : c.spans) want.emplace_back(at(from), at(to));
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
}

// At 15:00 the spans last 64, 22 and 41 minutes. At 01:00 there is no room for their usual starts,
// so they begin at midnight; 64 minutes would run past now and is cut to 60, while 22 and 41 still
// fit. At midnight exactly no time has passed and no entry is written, yet the six to-dos are
// still there and the checkout one is completed at that instant.
INSTANTIATE_TEST_SUITE_P(
    Times, SampleDataTodayTest,
    ::testing::Values(TodayCase{"2025-03-12 15:00:00.000",
                                {{"2025-03-12 10:00:00.000", "2025-03-12 11:04:00.000"},
                                 {"2025-03-12 12:00:00.000", "2025-03-12 12:22:00.000"},
                                 {"2025-03-12 13:00:00.000", "2025-03-12 13:41:00.000"}},
                                "2025-03-12 14:00:00.000"},
                      TodayCase{"2025-03-12 01:00:00.000",
                                {{"2025-03-12 00:00:00.000", "2025-03-12 01:00:00.000"},
                                 {"2025-03-12 00:00:00.000", "2025-03-12 00:22:00.000"},
                                 {"2025-03-12 00:00:00.000", "2025-03-12 00:41:00.000"}},
                                "2025-03-12 00:22:00.000"},
                      TodayCase{"2025-03-12 00:00:00.000", {}, "2025-03-12 00:00:00.000"}));

TEST_F(SampleDataTest, NothingEndsAfterNowAndEveryEntryHasLength) {
    ASSERT_TRUE(SampleData::seedIfEmpty(*app, now, utc, std::nullopt));
    // Reads the whole table, link copies included, unlike entries().
    for (const TimeEntry& e : fetchRecords<TimeEntry>(db())) {
        // An entry still running would have no end, and the lines below dereference it, so the
        // test stops here in that case.
        ASSERT_TRUE(e.endedAt.has_value());
        EXPECT_LT(e.startedAt, *e.endedAt);
        EXPECT_LE(*e.endedAt, now);
    }
    EXPECT_LE(*entries().back().endedAt, now);
}

TEST_F(SampleDataTest, PastWorkKeepsItsWallClockInTheCalendarsZoneAcrossAClockChange) {
    // Fifty-six days before this Thursday afternoon in New York lie both sides
    // of the spring change of 9 March.
    const Calendar newYork("America/New_York");
    const Instant thursday = at("2025-03-20 19:00:00.000");  // 15:00 in New York
    ASSERT_TRUE(SampleData::seedIfEmpty(*app, thursday, newYork, std::nullopt));

    // The Mondays run from 27 January to 17 March, eight in all. Six lie before the change, where
    // 08:30 is 13:30 UTC, and two after it, where 08:30 is 12:30 UTC. Stepping back in blocks of
    // 24 hours would shift the hour on one side.
    const auto plans = entriesTitled("Plan the week");
    ASSERT_EQ(plans.size(), 8u);
    std::set<int> offsets;
    auto byId = todos();
    for (const TimeEntry& e : plans) {
        const CivilDateTime start = newYork.fields(e.startedAt);
        // Weekdays are numbered from Sunday as 1, so 2 is Monday and 7 is Saturday.
        EXPECT_EQ(start.weekday, 2);  // Monday
        EXPECT_EQ(start.hour, 8);
        EXPECT_EQ(start.minute, 30);
        EXPECT_EQ(*e.endedAt - e.startedAt, std::chrono::minutes{25});
        const PlanItem& item = byId.at(*e.planItemId);
        // The day key has to be made with the same calendar as the seeding, because a planned day
        // is a local date.
        EXPECT_EQ(item.plannedDay, DayKey(e.startedAt, newYork).string());
        EXPECT_EQ(item.completedAt, e.endedAt);
        offsets.insert(newYork.offsetSeconds(e.startedAt));
    }
    // Guards the loop above: if the Mondays all had one offset, the fixed 08:30 would prove
    // nothing about the clock change.
    EXPECT_EQ(offsets.size(), 2u);  // standard and summer time both appear

    for (const TimeEntry& e : entries()) {
        if (!e.agentSession) continue;
        const CivilDateTime start = newYork.fields(e.startedAt);
        // Tuesday at 15:00, Thursday at 16:00, or 19:30 on whatever weekday yesterday happens to
        // be.
        const bool known = (start.weekday == 3 && start.hour == 15 && start.minute == 0) ||
                           (start.weekday == 5 && start.hour == 16 && start.minute == 0) ||
                           (start.hour == 19 && start.minute == 30);
        EXPECT_TRUE(known) << start.weekday << " " << start.hour << ":" << start.minute;
    }
    // Week index 0 is the seven days up to yesterday: Friday 14, Monday 17 and
    // Wednesday 19 March, the to-do planned for the latest of them.
    const auto website = entriesTitled("Fix the mobile menu");
    ASSERT_EQ(website.size(), 3u);
    // The entries are in order of start, so front() is Friday's, while its to-do carries
    // Wednesday's date: a to-do takes the day of its last piece of work, not its first.
    EXPECT_EQ(DayKey(website.front().startedAt, newYork).string(), "2025-03-14");
    EXPECT_EQ(byId.at(*website.front().planItemId).plannedDay, "2025-03-19");
}

TEST_F(SampleDataTest, AWeeklyToDoGathersItsWeeksWorkAndIsPlannedForItsLatestDay) {
    ASSERT_TRUE(SampleData::seedIfEmpty(*app, now, utc, std::nullopt));
    // Week index 1 of this Wednesday: the days 8 to 14 ago, 4 Mar back to 26 Feb 2025.
    const auto website = entriesTitled("Write the FAQ page");
    ASSERT_EQ(website.size(), 3u);
    // Monday 3 Mar, Friday 28 Feb and Wednesday 26 Feb are 9, 12 and 14 days ago.
    std::vector<std::pair<Instant, Instant>> spans;
    for (const TimeEntry& e : website) spans.emplace_back(e.startedAt, *e.endedAt);
    std::sort(spans.begin(), spans.end());
    EXPECT_EQ(spans, (std::vector<std::pair<Instant, Instant>>{
                         {at("2025-02-26 09:00:00.000"), at("2025-02-26 10:00:00.000")},
                         {at("2025-02-28 09:00:00.000"), at("2025-02-28 09:45:00.000")},
                         {at("2025-03-03 09:00:00.000"), at("2025-03-03 10:15:00.000")}}));
    // The to-do is reached through the earliest entry, yet its planned day and completion come
    // from the latest, which ends on 3 March at 10:15. The count of 1 below shows that the three
    // entries share it.
    const PlanItem item = todos().at(*website[0].planItemId);
    EXPECT_EQ(item.plannedDay, "2025-03-03");
    EXPECT_EQ(item.completedAt, at("2025-03-03 10:15:00.000"));
    EXPECT_EQ(countWhere("plan_item", "title = 'Write the FAQ page'"), 1);
    // Routine work repeats its title, so here there is one to-do for each of the eight weeks.
    EXPECT_EQ(countWhere("plan_item", "title = 'Plan the week'"), 8);

    // Friday's support time follows the week: 50 minutes in week index 1.
    const auto support = entriesTitled("Renew the push certificate");
    ASSERT_EQ(support.size(), 1u);
    EXPECT_EQ(support[0].startedAt, at("2025-02-28 11:00:00.000"));
    EXPECT_EQ(*support[0].endedAt - support[0].startedAt, std::chrono::minutes{50});
}

TEST_F(SampleDataTest, LogoMilestonesFallOnTheirDayWhateverItsWeekday) {
    ASSERT_TRUE(SampleData::seedIfEmpty(*app, now, utc, std::nullopt));
    // Milestones are counted back in days from now and not laid out by week, so each title is
    // expected once, at 17:00.
    const Project logo = projectNamed("Logo");
    struct Want {
        const char* title;
        const char* start;
        int minutes;
    };
    // 40, 36, 29, 22 and 15 days before Wednesday 12 Mar.
    for (const Want& w : {Want{"Moodboard and brief", "2025-01-31 17:00:00.000", 90},
                          Want{"First sketches", "2025-02-04 17:00:00.000", 120},
                          Want{"Three directions", "2025-02-11 17:00:00.000", 120},
                          Want{"Refine the anchor mark", "2025-02-18 17:00:00.000", 90},
                          Want{"Colour and type tests", "2025-02-25 17:00:00.000", 60}}) {
        const auto found = entriesTitled(w.title);
        ASSERT_EQ(found.size(), 1u) << w.title;
        EXPECT_EQ(found[0].projectId, logo.id);
        EXPECT_EQ(found[0].startedAt, at(w.start)) << w.title;
        EXPECT_EQ(*found[0].endedAt - found[0].startedAt, std::chrono::minutes{w.minutes});
    }
}

// With the fixture's Wednesday the five milestones land on a Friday and four Tuesdays, so leaving
// out weekends would go unnoticed there. Seeding on a Sunday moves two of them onto Saturdays.
TEST_F(SampleDataTest, AMilestoneOnAWeekendIsStillWritten) {
    // 15 days before Sunday 16 Mar is Saturday 1 Mar, 22 days before is Saturday 22 Feb.
    const Instant sunday = at("2025-03-16 12:00:00.000");
    ASSERT_TRUE(SampleData::seedIfEmpty(*app, sunday, utc, std::nullopt));
    const auto found = entriesTitled("Colour and type tests");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].startedAt, at("2025-03-01 17:00:00.000"));
    EXPECT_EQ(utc.weekday(found[0].startedAt), 7);
}

TEST_F(SampleDataTest, AgentWorkLiesUnderTheAgentsRepositoryProjects) {
    ASSERT_TRUE(SampleData::seedIfEmpty(*app, now, utc, std::nullopt));
    // The repository projects are found by key, because the client's "Website" project is a
    // different row: the agent's time is recorded here and only copied there.
    const auto sites = fetchRecords<Project>(db(), "\"repository\" = ?",
                                             {columnValue(SampleData::linkedRepository.key)});
    const auto ios = fetchRecords<Project>(db(), "\"repository\" = ?",
                                           {columnValue(SampleData::unlinkedRepository.key)});
    ASSERT_EQ(sites.size(), 1u);
    ASSERT_EQ(ios.size(), 1u);
    // The lookup can come back empty, and the next check reads its id, hence the ASSERT.
    const std::optional<Company> agentCompany = AgentService::company(db(), Agent::claude());
    ASSERT_TRUE(agentCompany);
    EXPECT_EQ(sites[0].companyId, agentCompany->id);

    // Yesterday (a Tuesday here) the unlinked repository had its evening session.
    const auto evening = entriesTitled("Write tests for the sign-in flow");
    ASSERT_EQ(evening.size(), 1u);
    EXPECT_EQ(evening[0].projectId, ios[0].id);
    EXPECT_EQ(evening[0].startedAt, at("2025-03-11 19:30:00.000"));
    EXPECT_EQ(evening[0].endedAt, at("2025-03-11 20:15:00.000"));
    EXPECT_EQ(evening[0].agent, std::optional<std::string>("claude"));
    // The session id is derived from fixed name parts, so the test can work out the same text for
    // itself.
    EXPECT_EQ(evening[0].agentSession, DerivedID::make({"sample-session", "ios-1"}).lowerText());
    // Both stretches lie inside the entry of 19:30 to 20:15: minutes 5 to 30 are unattended and
    // minutes 40 to 45 waiting, the last one ending with the entry.
    EXPECT_EQ(
        AgentStretch::of(evening[0]),
        (std::vector<AgentStretch>{{AgentStretch::Kind::unattended, at("2025-03-11 19:35:00.000"),
                                    at("2025-03-11 20:00:00.000")},
                                   {AgentStretch::Kind::waiting, at("2025-03-11 20:10:00.000"),
                                    at("2025-03-11 20:15:00.000")}}));
    EXPECT_EQ(todos().at(*evening[0].planItemId).completedAt, evening[0].endedAt);

    // Yesterday's Tuesday session is the latest of the linked repository's.
    const auto tuesday = entriesTitled("Tidy the CSS variables");
    ASSERT_EQ(tuesday.size(), 1u);
    EXPECT_EQ(tuesday[0].projectId, sites[0].id);
    EXPECT_EQ(tuesday[0].startedAt, at("2025-03-11 15:00:00.000"));
    EXPECT_EQ(tuesday[0].agentSession, DerivedID::make({"sample-session", "tue-1"}).lowerText());
    EXPECT_EQ(AgentStretch::of(tuesday[0]).size(), 4u);
    // These 16 and the single evening session make up the 17 agent entries.
    EXPECT_EQ(db().scalarInteger("SELECT COUNT(*) FROM time_entry WHERE NOT linkCopy AND "
                                 "projectId = ?",
                                 {columnValue(sites[0].id)}),
              16);

    // One link, sending the linked repository's time to "Website"; none for the other.
    const auto links = fetchRecords<RepositoryLink>(db());
    ASSERT_EQ(links.size(), 1u);
    // The link's id follows from the repository key, so it can be computed without reading the
    // row.
    EXPECT_EQ(links[0].id, RepositoryLink::idFor(SampleData::linkedRepository.key));
    EXPECT_EQ(links[0].name, "paper-moon-site");
    EXPECT_EQ(links[0].projectId, projectNamed("Website").id);
    EXPECT_FALSE(links[0].isIgnored);
}

// Two databases get the same arguments, so a difference between them can only come from ids made
// afresh in each run.
TEST_F(SampleDataTest, SessionTextsDependOnlyOnTheWorkWhileOtherIdsAreFresh) {
    auto other = AppDatabase::inMemory(DataServices::groupEndSteps());
    ASSERT_TRUE(SampleData::seedIfEmpty(*app, now, utc, std::nullopt));
    ASSERT_TRUE(SampleData::seedIfEmpty(*other, now, utc, std::nullopt));
    auto sessions = [](AppDatabase& on) {
        std::set<std::string> found;
        for (const Row& row : on.writer().query(
                 "SELECT agentSession FROM time_entry WHERE agentSession IS NOT NULL"))
            found.insert(row.text("agentSession"));
        return found;
    };
    // The size is checked first, as two empty sets would also be equal. The query does not leave
    // out link copies, and 17 distinct texts are still expected.
    EXPECT_EQ(sessions(*app).size(), 17u);
    EXPECT_EQ(sessions(*app), sessions(*other));
    const auto ids = [](AppDatabase& on) {
        std::set<std::string> found;
        // hex() turns the id into text, so ids from both databases can be compared as strings.
        for (const Row& row : on.writer().query("SELECT hex(id) AS id FROM plan_item"))
            found.insert(row.text("id"));
        return found;
    };
    const auto mine = ids(*app);
    const auto theirs = ids(*other);
    EXPECT_TRUE(std::none_of(mine.begin(), mine.end(),
                             [&](const std::string& id) { return theirs.count(id) > 0; }));
}

TEST_F(SampleDataTest, EveryEntryRecordsTheOneStartZone) {
    ASSERT_TRUE(SampleData::seedIfEmpty(*app, now, utc, std::string("Europe/Paris")));
    // IS NOT also counts rows whose zone is null; with <> the comparison would be null for them
    // and a missing zone would slip through. Link copies are counted too.
    EXPECT_EQ(countWhere("time_entry", "startZone IS NOT 'Europe/Paris'"), 0);

    // A new database is needed because app already has companies, and a second seeding there would
    // be refused.
    auto second = AppDatabase::inMemory(DataServices::groupEndSteps());
    ASSERT_TRUE(SampleData::seedIfEmpty(*second, now, utc, std::nullopt));
    EXPECT_EQ(second->writer().scalarInteger(
                  "SELECT COUNT(*) FROM time_entry WHERE startZone IS NOT NULL"),
              0);
}

TEST_F(SampleDataTest, ASecondCallWritesNothing) {
    ASSERT_TRUE(SampleData::seedIfEmpty(*app, now, utc, std::nullopt));
    const std::int64_t actions = allActions();
    const std::int64_t entryCount = count("time_entry");
    // The time is a day later, so a second set would have other dates; the unchanged counts show
    // that neither new rows nor actions were written.
    EXPECT_FALSE(SampleData::seedIfEmpty(*app, now + std::chrono::hours{24}, utc, std::nullopt));
    EXPECT_EQ(allActions(), actions);
    EXPECT_EQ(count("time_entry"), entryCount);
    EXPECT_EQ(count("company"), 5);
}

// What decides is whether a company row exists, not whether it is active or whose it is, so
// archived and agent-owned companies block the seeding as well.
TEST_F(SampleDataTest, AnyCompanyRowMakesTheDatabaseNotEmpty) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
    };
    // The lambdas reach app through the fixture when they are called, so each works on the
    // database that the loop has just put there.
    const std::vector<Case> cases{
        {"plain", [&] { seedCompany("Acme"); }},
        {"archived",
         [&] {
             Company c = seedCompany("Old");
             app->write([&] {
                 ActionScope::scope(db(), ActionKind::companyArchive, [&] {
                     db().execute("UPDATE company SET isArchived = 1, archivedAt = ? WHERE id = ?",
                                  {columnValue(now), columnValue(c.id)});
                 });
             });
         }},
        {"agent's own", [&] { AgentService(app).ensureCompany(Agent::claude(), now); }},
    };
    for (const Case& c : cases) {
        app = AppDatabase::inMemory(DataServices::groupEndSteps());
        c.prepare();
        // Taken after prepare(), so the actions of the preparation itself are not held against
        // seedIfEmpty.
        const std::int64_t actions = allActions();
        EXPECT_FALSE(SampleData::seedIfEmpty(*app, now, utc, std::nullopt)) << c.name;
        EXPECT_EQ(allActions(), actions) << c.name;
        EXPECT_EQ(count("company"), 1) << c.name;
        EXPECT_EQ(count("project") + count("plan_item") + count("time_entry"), 0) << c.name;
    }
}

TEST_F(SampleDataTest, AFailingInsertLeavesNothingOfTheSet) {
    // The link is inserted after companies, projects and entries, so by the time the trigger
    // aborts there are many rows that have to be rolled back.
    db().execute(
        "CREATE TEMP TRIGGER refuse_links BEFORE INSERT ON repository_link BEGIN SELECT "
        "RAISE(ABORT, 'no links today'); END");
    const std::int64_t actions = allActions();
    EXPECT_THROW(SampleData::seedIfEmpty(*app, now, utc, std::nullopt), DatabaseError);
    EXPECT_EQ(count("company") + count("project") + count("plan_item") + count("time_entry"), 0);
    EXPECT_EQ(allActions(), actions);
    db().execute("DROP TRIGGER temp.refuse_links");
    // Succeeds only if the failed attempt left no company behind; one leftover row would make the
    // database count as not empty.
    EXPECT_TRUE(SampleData::seedIfEmpty(*app, now, utc, std::nullopt));
}

// Needs no database, so it uses no fixture. SampleData::at takes an hour, a minute, an instant
// within the wanted day and a calendar; the unqualified at parses stored text as UTC.
TEST(SampleDataAt, SkippedTimesMoveOnAndRepeatedTimesTakeTheFirst) {
    const Calendar newYork("America/New_York");
    const Instant springDay = at("2025-03-09 12:00:00.000");
    // On this day New York's clocks jump from 02:00 to 03:00. The missing 02:30 becomes 03:00, the
    // first minute after the gap, and not 03:30.
    EXPECT_EQ(SampleData::at(2, 30, springDay, newYork),
              at("2025-03-09 07:00:00.000"));  // 03:00 EDT
    EXPECT_EQ(SampleData::at(9, 0, springDay, newYork), at("2025-03-09 13:00:00.000"));
    const Instant autumnDay = at("2025-11-02 12:00:00.000");
    // 01:30 comes twice on this day, at 05:30 UTC and again at 06:30 UTC; the first is wanted.
    EXPECT_EQ(SampleData::at(1, 30, autumnDay, newYork), at("2025-11-02 05:30:00.000"));  // EDT
    // 03:00 UTC on 12 March is still 23:00 on the 11th in New York, so 17:00 is taken on the 11th.
    EXPECT_EQ(SampleData::at(17, 0, at("2025-03-12 03:00:00.000"), newYork),
              at("2025-03-11 21:00:00.000"));  // the day the instant falls in, in New York
}

}  // namespace
}  // namespace quib
