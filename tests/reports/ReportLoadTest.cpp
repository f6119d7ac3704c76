/*
 * Seeds databases with companies, projects and time entries and checks what a report reads from
 * them and what it makes of that. Several tests compare two routes to the same report: loadInputs
 * followed by compute, which gathers the inputs first, and build or buildEntries, which make the
 * report while reading. Reads run inside app->read. Seeding order matters where storing an entry
 * sets off work at once, as with the automatic copies of linked agent time. The questions test
 * stands apart, with two databases that edit the same entry before they exchange their changes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "actionlog/ActionScope.hpp"
#include "model/DayKey.hpp"
#include "reports/Report.hpp"
#include "services/QuestionMacs.hpp"
#include "services/RecordQueries.hpp"
#include "services/ServicesFixture.hpp"
#include "services/TimeEntryService.hpp"

namespace quib::testing {
namespace {

// The month, the moment of reading and the two ways of loading that the tests share. Tests seed
// first and read afterwards, since a read shows the tables as they are at that time.
class ReportLoadTest : public ServicesTest {
protected:
    // The upper bound is not part of the range: an entry starting exactly on 1 April is outside,
    // as is one ending exactly on 1 March.
    InstantRange march{at("2025-03-01 00:00:00.000"), at("2025-04-01 00:00:00.000")};
    // Lies inside March, so a running entry has a length up to here. It is not const because one
    // test moves it before reading.
    Instant now = at("2025-03-20 12:00:00.000");

    // Passes false for the agent time switch. The links, copies and to-dos of agent time are read
    // all the same when the range holds such time, as the agent tests below rely on.
    ReportInputs load(const InstantRange& range, std::optional<std::set<Uuid>> ids = std::nullopt,
                      int step = 15, bool billing = true) {
        return app->read(
            [&] { return Report::loadInputs(db(), range, now, utc, ids, step, billing, false); });
    }

    // A list of the range as the report made from the whole tables lists it, beside the list
    // as a list makes it.
    std::pair<Report, Report> listedBothWays(const InstantRange& range,
                                             const std::optional<std::set<Uuid>>& chosen,
                                             int step, bool agentTime) {
        // The last argument, true, asks loadInputs for the inputs of a list; without it compute
        // would give the full report, which buildEntries is not meant to equal.
        Report whole = app->read([&] {
            return Report::compute(
                Report::loadInputs(db(), range, now, utc, chosen, step, true, agentTime, true), now);
        });
        Report made = app->read([&] {
            return Report::buildEntries(db(), range, now, utc, chosen, step, true, agentTime);
        });
        // Moved into the pair, so the two reports with their entries aren't copied. The
        // whole-table one comes first, and callers unpack them in that order.
        return {std::move(whole), std::move(made)};
    }

    // Turns entries into a set of ids, so comparisons check which entries were read and leave
    // their order to be checked separately.
    static std::set<Uuid> ids(const std::vector<TimeEntry>& entries) {
        std::set<Uuid> set;
        for (const TimeEntry& e : entries) set.insert(e.id);
        return set;
    }
};

TEST_F(ReportLoadTest, EntriesOverlappingTheRangeOnly) {
    const Company c = seedCompany("North", "EUR");
    const Project p = seedProject(c, "Site");
    seedEntry(p, at("2025-02-28 23:00:00.000"), at("2025-03-01 00:00:00.000"));  // ends at start
    seedEntry(p, at("2025-04-01 00:00:00.000"), at("2025-04-01 01:00:00.000"));  // starts at end
    const TimeEntry inside =
        seedEntry(p, at("2025-03-02 09:00:00.000"), at("2025-03-02 10:00:00.000"));
    // One second past the start of March is enough to count as overlapping.
    const TimeEntry straddling =
        seedEntry(p, at("2025-02-28 23:00:00.000"), at("2025-03-01 00:00:01.000"));
    // Started more than a year before the range and has no end, so it overlaps through now. A read
    // that looked back a limited time for starts would miss it.
    const TimeEntry longRunning = seedEntry(p, at("2024-02-01 09:00:00.000"), std::nullopt);

    const ReportInputs inputs = load(march);
    // Of the five entries seeded, the two that merely touch a bound are left out.
    EXPECT_EQ(ids(inputs.entries), (std::set<Uuid>{inside.id, straddling.id, longRunning.id}));
    // Inputs come earliest start first, the reverse of the finished report, whose entries are
    // latest first.
    EXPECT_EQ(inputs.entries.front().id, longRunning.id);  // by start
    EXPECT_EQ(inputs.billingIncrementMinutes, 15);
    // Neither agent time nor a question exists here, so those parts of the inputs stay empty.
    EXPECT_TRUE(inputs.links.empty());
    EXPECT_TRUE(inputs.questions.empty());
}

// The chosen companies are carried along in the inputs and not applied while reading. Entries,
// companies and projects are therefore the same with and without a filter, and narrowing is left
// to the later step.
TEST_F(ReportLoadTest, FilterChangesNoRead) {
    const Company north = seedCompany("North", "EUR");
    const Company south = seedCompany("South", "EUR", std::nullopt, 1);
    const TimeEntry a = seedEntry(seedProject(north, "A"), at("2025-03-02 09:00:00.000"),
                                  at("2025-03-02 10:00:00.000"));
    const TimeEntry b = seedEntry(seedProject(south, "B"), at("2025-03-03 09:00:00.000"),
                                  at("2025-03-03 10:00:00.000"));
    const ReportInputs all = load(march);
    const ReportInputs one = load(march, std::set<Uuid>{north.id});
    EXPECT_EQ(ids(one.entries), ids(all.entries));
    EXPECT_EQ(one.companies, all.companies);
    EXPECT_EQ(one.projects, all.projects);
    EXPECT_EQ(one.companyIds, (std::set<Uuid>{north.id}));
    // No value stands for no filter, which is different from a filter with an empty set.
    EXPECT_EQ(all.companyIds, std::nullopt);
    EXPECT_EQ(ids(all.entries), (std::set<Uuid>{a.id, b.id}));
}

// With billing off the step passed in, 15, is replaced by 0 and no project histories are read,
// even though an hourly figure could use them.
TEST_F(ReportLoadTest, BillingOffStoresNoStep) {
    const Company c = seedCompany("North", "EUR");
    seedEntry(seedProject(c, "A"), at("2025-03-02 09:00:00.000"), at("2025-03-02 10:00:00.000"));
    const ReportInputs inputs = load(march, std::nullopt, 15, false);
    EXPECT_EQ(inputs.billingIncrementMinutes, 0);
    EXPECT_FALSE(inputs.billingEnabled);
    EXPECT_TRUE(inputs.histories.empty());
}

TEST_F(ReportLoadTest, AgentReadsOnlyWhenTheRangeHoldsAgentTime) {
    const Company own = seedCompany("North", "EUR");
    const Project target = seedProject(own, "Site");
    const Company agentCompany = seedCompany("Claude Code", "EUR", std::string("claude"), 1);
    Project repo = newProject(agentCompany, "quib", BillingType::nonBillable, 0);
    repo.repository = "/src/quib";
    seed(repo);
    // Linked to the target, but not the agent project's repository: its time
    // gets no automatic copies, so it stays uncopied.
    seed(RepositoryLink("/src/site", "site", target.id, false, fixtureCreatedAt(),
                        fixtureCreatedAt()));
    // A link without a project has nowhere to send time, yet it is loaded like the other, which
    // makes two links below.
    seed(RepositoryLink("/src/other", "other", std::nullopt, true, fixtureCreatedAt(),
                        fixtureCreatedAt()));
    // Belongs to the linked project. It shows up in the inputs once an agent entry runs, and not
    // before.
    seedTodo(target, "Design");

    seedEntry(target, at("2025-03-02 09:00:00.000"), at("2025-03-02 10:00:00.000"));
    EXPECT_TRUE(load(march).links.empty());  // own time only: no agent reads

    // Finished, uncopied agent time from 10:00 to 11:30 across two entries.
    seedEntry(repo, at("2025-03-04 10:00:00.000"), at("2025-03-04 10:30:00.000"), std::nullopt,
              "s1");
    seedEntry(repo, at("2025-03-04 11:00:00.000"), at("2025-03-04 11:30:00.000"), std::nullopt,
              "s1");
    // Overlaps the agent time's span, 10:00 to 11:30, in its last 15 minutes.
    const TimeEntry covering =
        seedEntry(target, at("2025-03-04 11:15:00.000"), at("2025-03-04 12:00:00.000"));
    // Starts at 12:00, after the agent time has ended, so it is not part of the cover.
    seedEntry(target, at("2025-03-04 12:00:00.000"), at("2025-03-04 13:00:00.000"));
    const ReportInputs finished = load(march);
    EXPECT_EQ(finished.links.size(), 2u);
    EXPECT_TRUE(finished.linkedToDos.empty());  // nothing runs
    // Cover means the linked project's own entries that overlap the uncopied agent time. The entry
    // of 2 March lies before that span and the one from 12:00 after it, which leaves one.
    EXPECT_EQ(ids(finished.linkCover), std::set<Uuid>{covering.id});
    EXPECT_TRUE(finished.copies.empty());

    // A running agent entry reads the linked projects' to-dos.
    seedEntry(repo, at("2025-03-20 11:00:00.000"), std::nullopt, std::nullopt, "s2");
    const ReportInputs running = load(march);
    // An ASSERT, because the next line indexes the vector and must not run when it is empty.
    ASSERT_EQ(running.linkedToDos.size(), 1u);
    EXPECT_EQ(running.linkedToDos[0].title, "Design");
}

// Agent time can count as copied in two ways: an entry has its own copy, or another copy of its
// session lies over its time. One agent entry in March is set up for each way.
TEST_F(ReportLoadTest, CopiesAndSessionCopies) {
    const Company own = seedCompany("North", "EUR");
    const Project target = seedProject(own, "Site");
    const Company agentCompany = seedCompany("Claude Code", "EUR", std::string("claude"), 1);
    const Project repo = seedProject(agentCompany, "quib", BillingType::nonBillable);
    const TimeEntry copied = seedEntry(repo, at("2025-03-04 10:00:00.000"),
                                       at("2025-03-04 10:30:00.000"), std::nullopt, "s1");
    // Has no copy of its own, and no entry names it in copiedFromId.
    const TimeEntry uncopied = seedEntry(repo, at("2025-03-05 10:00:00.000"),
                                         at("2025-03-05 10:30:00.000"), std::nullopt, "s1");
    // An entry of the same session outside the range, and its copy.
    const TimeEntry earlier = seedEntry(repo, at("2025-02-04 10:00:00.000"),
                                        at("2025-02-04 10:30:00.000"), std::nullopt, "s1");
    TimeEntry copy = newEntry(target, copied.startedAt, copied.endedAt, std::nullopt, std::nullopt,
                              std::nullopt);
    // This id alone ties a copy to its source; the copy sits in another project and carries no
    // session.
    copy.copiedFromId = copied.id;
    seed(copy);
    // Its source is from February, but the copy itself lies in March, over the first 10 of the 30
    // minutes of the uncopied entry.
    TimeEntry earlierCopy =
        newEntry(target, at("2025-03-05 10:00:00.000"), at("2025-03-05 10:10:00.000"), std::nullopt,
                 std::nullopt, std::nullopt);
    earlierCopy.copiedFromId = earlier.id;
    seed(earlierCopy);

    const ReportInputs inputs = load(march);
    // The copies are keyed by the id of the source entry, not of the copy. Count and size are
    // asserted first because at() throws on a missing key and [0] needs an element.
    ASSERT_EQ(inputs.copies.count(copied.id), 1u);
    ASSERT_EQ(inputs.copies.at(copied.id).size(), 1u);
    const ExistingAgentCopy& made = inputs.copies.at(copied.id)[0];
    EXPECT_EQ(made.entryId, copy.id);
    EXPECT_EQ(made.projectName, "Site");
    EXPECT_EQ(made.companyName, "North");
    // A source without a copy has no key at all, rather than a key with an empty list.
    EXPECT_EQ(inputs.copies.count(uncopied.id), 0u);
    // The copies of the session's other entries, wherever those lie.
    EXPECT_EQ(inputs.sessionCopies,
              (std::vector<AgentSessionCopy>{
                  {"s1", repo.id, {copy.startedAt, *copy.endedAt}},
                  {"s1", repo.id, {earlierCopy.startedAt, *earlierCopy.endedAt}}}));

    // Two agent entries start in March; the February one stays out of the report although its copy
    // was read. The second counts as copied although just 10 of its 30 minutes are covered.
    const Report report = Report::compute(inputs, now);
    // One has a copy; the other's session has a copy of ten minutes over it.
    ASSERT_EQ(report.agentEntries.size(), 2u);
    for (const ReportEntry& e : report.agentEntries)
        EXPECT_FALSE(e.isUncopied) << e.startedAt.time_since_epoch().count();
}

TEST_F(ReportLoadTest, AgentTimeWhoseCopyTheUserDeletedDoesNotWaitToBeCopied) {
    const Company own = seedCompany("North", "EUR");
    const Project target = seedProject(own, "Site");
    const Company agentCompany = seedCompany("Claude Code", "EUR", std::string("claude"), 1);
    Project repo = newProject(agentCompany, "quib", BillingType::nonBillable, 0);
    repo.repository = "/src/quib";
    seed(repo);
    // Must be stored before the entry below: the automatic copy is made when an entry of a linked
    // repository is seeded.
    seed(RepositoryLink("/src/quib", "quib", target.id, false, fixtureCreatedAt(),
                        fixtureCreatedAt()));
    const TimeEntry deleted = seedEntry(repo, at("2025-03-04 10:00:00.000"),
                                        at("2025-03-04 10:30:00.000"), std::nullopt, "s1");
    // Its copy is made, and then the user deletes it. The time of a repository without a link
    // still waits.
    Project unlinked = newProject(agentCompany, "scratch", BillingType::nonBillable, 0);
    unlinked.repository = "/src/scratch";
    seed(unlinked);
    const TimeEntry waiting = seedEntry(unlinked, at("2025-03-05 10:00:00.000"),
                                        at("2025-03-05 10:30:00.000"), std::nullopt, "s2");
    // Finds the copy that seeding made by itself. The linkCopy condition keeps to copies made
    // through a link, and the count of one shows there was something to delete.
    const std::vector<TimeEntry> copies = fetchRecords<TimeEntry>(
        db(), "copiedFromId = ? AND linkCopy = 1", {columnValue(deleted.id)});
    ASSERT_EQ(copies.size(), 1u);
    // Removal goes through the service and not plain SQL, so the user's decision is recorded; the
    // source's id then appears in skippedSources.
    TimeEntryService(app).remove(copies[0].id);

    const ReportInputs inputs = load(march);
    EXPECT_EQ(inputs.skippedSources, std::set<Uuid>{deleted.id});
    const Report report = Report::compute(inputs, now);
    ASSERT_EQ(report.agentEntries.size(), 2u);
    for (const ReportEntry& e : report.agentEntries) {
        // Compares two truths, so both directions are checked: the waiting entry must be uncopied
        // and the one whose copy was deleted must not be.
        EXPECT_EQ(e.isUncopied, e.id == waiting.id) << e.startedAt.time_since_epoch().count();
    }
    // Just the waiting entry counts: 10:00 to 10:30 is 1800 seconds.
    EXPECT_EQ(report.agentUncopiedSeconds(), 1800);
}

// Builds a real conflict: both sides start from the same entry, change its end differently without
// knowing of each other, and then exchange changes. The report must name the entry, its company
// and the number of questions.
TEST(ReportQuestionsTest, AReportThatAnOpenQuestionTouchesSaysSoAndMarksTheEntry) {
    TestClock clock([] { return at("2025-03-02 08:00:00.000"); });
    QuestionMac a{"AAAAAAAA-0000-4000-8000-0000000000A1"};
    QuestionMac b{"BBBBBBBB-0000-4000-8000-0000000000B2"};
    const Company c = a.add(ActionKind::companyCreate, newCompany("North", "EUR", std::nullopt, 0),
                            at("2025-03-02 08:00:00.000"));
    const Project p =
        a.add(ActionKind::projectCreate, newProject(c, "Site", BillingType::hourly, 6000),
              at("2025-03-02 08:01:00.000"));
    const TimeEntry e =
        a.add(ActionKind::entryAdd,
              newEntry(p, at("2025-03-02 09:00:00.000"), at("2025-03-02 10:00:00.000"),
                       std::nullopt, std::nullopt, std::nullopt),
              at("2025-03-02 08:02:00.000"));
    // A second entry that neither side edits, to show that the mark stays on the one in question.
    const TimeEntry calm =
        a.add(ActionKind::entryAdd,
              newEntry(p, at("2025-03-03 09:00:00.000"), at("2025-03-03 10:00:00.000"),
                       std::nullopt, std::nullopt, std::nullopt),
              at("2025-03-02 08:03:00.000"));
    // The first exchange gives b the company, project and entries; without it the edit on b would
    // find no row to update.
    testing::swap(a, b);
    const std::string endSql = "UPDATE time_entry SET endedAt = ? WHERE id = ?";
    // The two edits are one second apart and set 10:30 on a and 10:45 on b. No exchange happens
    // between them, which is what leaves a question open.
    a.exec(ActionKind::entryEdit, at("2025-03-02 11:00:00.000"), endSql,
           {columnValue(at("2025-03-02 10:30:00.000")), columnValue(e.id)});
    b.exec(ActionKind::entryEdit, at("2025-03-02 11:00:01.000"), endSql,
           {columnValue(at("2025-03-02 10:45:00.000")), columnValue(e.id)});
    // After this exchange a knows both answers, so the report can be built from a alone.
    testing::swap(a, b);

    const InstantRange march{at("2025-03-01 00:00:00.000"), at("2025-04-01 00:00:00.000")};
    const InstantRange april{at("2025-04-01 00:00:00.000"), at("2025-05-01 00:00:00.000")};
    const Instant now = at("2025-03-20 12:00:00.000");
    // Takes the range as its argument so that the same database can be asked about the month with
    // the question and the month after it.
    auto build = [&](const InstantRange& range) {
        return a.app->read([&] {
            return Report::build(a.db(), range, now, Calendar::utc(),
                                 std::optional<std::set<Uuid>>(), 15, true, false);
        });
    };
    const Report report = build(march);
    ASSERT_EQ(report.openQuestions.size(), 1u);
    EXPECT_EQ(report.openQuestions.front().entries, std::vector<Uuid>{e.id});
    EXPECT_EQ(report.openQuestions.front().companies, std::set<Uuid>{c.id});
    EXPECT_EQ(report.openQuestionsNote(),
              "1 open question touches this report. Totals count the answer shown.");
    // Starts false and is set just when the entry is met, so a report that lacked the entry would
    // fail as well as one that failed to mark it.
    bool marked = false;
    for (const ReportEntry& entry : report.entries) {
        if (entry.id == e.id) marked = !entry.questionIds.empty();
        if (entry.id == calm.id) EXPECT_TRUE(entry.questionIds.empty());
    }
    EXPECT_TRUE(marked);
    // A month the question cannot change hears nothing of it.
    EXPECT_TRUE(build(april).openQuestions.empty());
    // The note is absent rather than a text about zero questions.
    EXPECT_FALSE(build(april).openQuestionsNote());
}

// Four projects show which reads their kind and their time call for. The retainer has time before
// and in March but needs no history; the second hourly project has time in February alone, so
// March has nothing of it to price.
TEST_F(ReportLoadTest, HistoriesAndTrackedTotalsOnlyWhereFiguresUseThem) {
    const Company c = seedCompany("North", "EUR");
    const Project hourly = seedProject(c, "Hourly", BillingType::hourly, 6000);
    Project capped = newProject(c, "Capped", BillingType::cappedHourly, 6000);
    capped.amountMinor = 100000;
    // A cap that starts anew each month, so tracked totals are wanted for this project and for no
    // other of the four.
    capped.capReset = CapReset::monthly;
    seed(capped);
    const Project retainer = seedProject(c, "Care", BillingType::monthlyRetainer, 0, 5000);
    const Project quiet = seedProject(c, "Quiet", BillingType::hourly, 6000);
    // An hour each in February, before the range. This is what can turn up as prior time.
    for (const Project& p : {hourly, capped, retainer, quiet})
        seedEntry(p, at("2025-02-10 09:00:00.000"), at("2025-02-10 10:00:00.000"));
    // The quiet project is left out here on purpose of the check: no March entry means no history,
    // whatever came earlier.
    for (const Project& p : {hourly, capped, retainer})
        seedEntry(p, at("2025-03-10 09:00:00.000"), at("2025-03-10 10:00:00.000"));

    const ReportInputs inputs = load(march);
    EXPECT_EQ(inputs.histories.size(), 2u);
    EXPECT_EQ(inputs.histories.count(hourly.id), 1u);
    // The single February hour, 09:00 to 10:00. The March hour lies inside the range and is not
    // prior time.
    EXPECT_EQ(inputs.histories.at(hourly.id).priorSeconds, 3600);
    EXPECT_EQ(inputs.histories.count(capped.id), 1u);
    ASSERT_TRUE(inputs.tracked.has_value());
    EXPECT_EQ(inputs.tracked->finished.size(), 1u);
    EXPECT_EQ(inputs.tracked->finished.count(capped.id), 1u);
}

// The totals read for chosen projects give what the read of every project
// gives, for the projects chosen.
TEST_F(ReportLoadTest, ChosenProjectTotalsMatchTheWholeRead) {
    const Company c = seedCompany("North", "EUR");
    const Project p = seedProject(c, "A");
    const Project q = seedProject(c, "B");
    seedEntry(p, at("2025-02-27 23:50:00.000"),
              at("2025-03-01 00:00:00.000"));  // ends at month start
    // 16 minutes 59.7 seconds, of which 9 minutes 59.5 seconds fall in February and 7 minutes 0.2
    // seconds in March. Both reads must divide the entry and treat its fractions alike.
    seedEntry(p, at("2025-02-28 23:50:00.500"), at("2025-03-01 00:07:00.200"));  // across it
    seedEntry(p, at("2025-03-10 09:00:00.000"), at("2025-03-10 09:00:59.000"));
    seedEntry(p, at("2025-03-20 11:00:00.000"), std::nullopt);  // running
    seedEntry(q, at("2025-03-11 09:00:00.000"), at("2025-03-11 10:00:00.000"));
    // The step 0 compares plain seconds and the step 15 billed ones.
    for (int step : {0, 15}) {
        const TrackedTotals whole =
            app->read([&] { return TrackedTotals::fetch(db(), now, utc, step); });
        const TrackedTotals chosen = app->read(
            [&] { return TrackedTotals::fetch(db(), std::vector<Uuid>{p.id}, now, utc, step); });
        // at() throws if the project is missing, so this also shows that both reads hold p. The
        // totals with the running entry counted up to now are compared two lines down.
        EXPECT_EQ(chosen.finished.at(p.id), whole.finished.at(p.id)) << step;
        // q has an hour of finished time, so its absence comes from the choice and not from a lack
        // of entries.
        EXPECT_EQ(chosen.finished.count(q.id), 0u);
        EXPECT_EQ(chosen.seconds(p.id, now, utc), whole.seconds(p.id, now, utc)) << step;

        // The first bound is the start of a month. The second lies within one, so that prior time
        // includes entries of the same month: the end of the crossing entry and the 59 seconds of
        // 10 March.
        for (const Instant before :
             {at("2025-03-01 00:00:00.000"), at("2025-03-15 00:00:00.000")}) {
            const auto wholeHistories =
                app->read([&] { return RecordQueries::projectHistories(db(), before, utc, step); });
            const auto chosenHistories = app->read([&] {
                return RecordQueries::projectHistories(db(), std::vector<Uuid>{p.id}, before, utc,
                                                       step);
            });
            EXPECT_EQ(chosenHistories.at(p.id), wholeHistories.at(p.id)) << step;
        }
    }
}

// The report made as the range's entries are read (only the columns it shows, each row turned
// into its report entry as it comes) is the report computed from the inputs read whole: over
// an entry reaching in from before the range, one across midnight, one starting exactly at
// the range's end, a running timer, an entry started in another zone, a to-do, agent time and
// capped, prepaid, fixed-fee and hourly projects with time before the range.
TEST_F(ReportLoadTest, TheReportMadeAsItsEntriesAreReadIsTheReportOfItsWholeInputs) {
    // Two companies with different currencies, so that narrowing to one of them below removes
    // projects, money and entries from the report.
    const Company north = seedCompany("North", "EUR");
    const Company south = seedCompany("South", "GBP", std::nullopt, 1);
    const Project hourly = seedProject(north, "Hourly", BillingType::hourly, 6100);
    Project capped = newProject(north, "Capped", BillingType::cappedHourly, 9000);
    capped.amountMinor = 20000;
    capped.capReset = CapReset::monthly;
    seed(capped);
    // A bank of three hours. The time before March uses up part of it, so what is left for March
    // depends on the history.
    Project prepaid = newProject(south, "Bank", BillingType::prepaidHours, 7000);
    prepaid.prepaidSeconds = 3 * 3600;
    seed(prepaid);
    const Project fixed = seedProject(south, "Launch", BillingType::fixedFee, 0, 150000);
    const Company agentCompany = seedCompany("Claude Code", "EUR", std::string("claude"), 2);
    const Project repo = seedProject(agentCompany, "quib", BillingType::nonBillable);
    const PlanItem design = seedTodo(hourly, "Design");

    // 2 hours 17 minutes on each of the four projects in February, outside the three ranges. It
    // reaches the reports through histories, not as entries.
    for (const Project& p : {hourly, capped, prepaid, fixed})
        seedEntry(p, at("2025-02-10 09:00:00.000"), at("2025-02-10 11:17:00.000"));
    seedEntry(hourly, at("2025-02-28 23:00:00.000"), at("2025-03-01 00:40:00.500"));  // reaches in
    // Crosses midnight into 4 March, so the one-day range below sees the part from 00:00 to 01:10.
    seedEntry(capped, at("2025-03-03 23:30:00.000"), at("2025-03-04 01:10:00.000"), design.id);
    seedEntry(capped, at("2025-03-04 09:00:00.250"), at("2025-03-04 12:00:00.000"));
    seedEntry(prepaid, at("2025-03-04 10:00:00.000"), at("2025-03-04 13:30:00.000"));
    seedEntry(fixed, at("2025-03-05 08:00:00.000"), at("2025-03-05 09:00:00.000"));
    // 01:00 UTC is 10:00 in Tokyo. The zone and the note are set after newEntry, so the entry is
    // stored by seed and not by seedEntry.
    TimeEntry abroad =
        newEntry(hourly, at("2025-03-05 01:00:00.000"), at("2025-03-05 02:00:00.000"), design.id,
                 std::nullopt, std::nullopt);
    abroad.startZone = "Asia/Tokyo";
    abroad.note = "Call from Tokyo";
    seed(abroad);
    // Two with one start: their rows' order decides the pricing of the capped time.
    seedEntry(capped, at("2025-03-06 09:00:00.000"), at("2025-03-06 10:00:00.000"));
    seedEntry(capped, at("2025-03-06 09:00:00.000"), at("2025-03-06 09:30:00.000"));
    seedEntry(hourly, at("2025-04-01 00:00:00.000"), at("2025-04-01 01:00:00.000"));  // at the end
    seedEntry(repo, at("2025-03-04 10:00:00.000"), at("2025-03-04 10:30:00.000"), std::nullopt,
              "s1");
    // A running agent entry that starts after the own running one. It belongs to the agent
    // entries, which is why it isn't first in the month's entries further down.
    seedEntry(repo, at("2025-03-20 11:30:00.000"), std::nullopt, std::nullopt, "s2");
    seedEntry(hourly, at("2025-03-20 10:00:00.000"), std::nullopt);  // running

    const InstantRange day{at("2025-03-04 00:00:00.000"), at("2025-03-05 00:00:00.000")};
    const InstantRange today{at("2025-03-20 00:00:00.000"), at("2025-03-21 00:00:00.000")};
    // Three ranges, two filters, two steps and with or without agent time make 24 combinations,
    // all read from the same seeded rows.
    for (const InstantRange& range : {march, day, today}) {
        for (const std::optional<std::set<Uuid>>& chosen :
             {std::optional<std::set<Uuid>>{}, std::optional<std::set<Uuid>>{{north.id}}}) {
            for (int step : {0, 15}) {
                for (bool agentTime : {false, true}) {
                    // A lambda, so the text is put together just when an expectation fails. The
                    // leading :: is needed because testing alone would name quib::testing in this
                    // place.
                    const auto case_ = [&] {
                        return ::testing::Message() << DayKey(range.lower, utc).string() << " step "
                                                    << step << (chosen ? " north" : " all")
                                                    << (agentTime ? " with agent time" : "");
                    };
                    const Report whole = app->read([&] {
                        return Report::compute(Report::loadInputs(db(), range, now, utc, chosen,
                                                                  step, true, agentTime),
                                               now);
                    });
                    const Report made = app->read([&] {
                        return Report::build(db(), range, now, utc, chosen, step, true, agentTime);
                    });
                    EXPECT_EQ(made, whole) << case_();
                    // Two empty reports would be equal as well, so the comparison above needs
                    // entries to mean something.
                    EXPECT_FALSE(made.entries.empty()) << case_();

                    // The histories read for what each kind's money needs price the range as
                    // the whole walk of every earlier entry does.
                    ReportInputs walked = app->read([&] {
                        // Loaded anew because its histories are overwritten below, while whole
                        // stays as the result to compare with.
                        return Report::loadInputs(db(), range, now, utc, chosen, step, true,
                                                  agentTime);
                    });
                    // Without this the loop could run over nothing, and the comparison after it
                    // would repeat the one above.
                    EXPECT_FALSE(walked.histories.empty()) << case_();
                    for (auto& [id, history] : walked.histories) {
                        const std::vector<Uuid> one{id};
                        const auto read = app->read([&] {
                            return RecordQueries::projectHistories(db(), one, range.lower, utc,
                                                                   step);
                        });
                        // Replaces the value in place through the reference; the set of projects
                        // with a history stays as loadInputs chose it.
                        history = read.at(id);
                    }
                    EXPECT_EQ(Report::compute(walked, now), whole) << case_();

                    const auto [listed, madeList] = listedBothWays(range, chosen, step, agentTime);
                    EXPECT_EQ(madeList, listed) << case_();
                }
            }
        }
    }
    // The month holds what reaches in and what runs, never what starts at its end.
    const std::optional<std::set<Uuid>> every;
    const Report month =
        app->read([&] { return Report::build(db(), march, now, utc, every, 0, true, false); });
    // Of March: the one reaching in, three capped by the 4th and on it with the prepaid one, the
    // fixed-fee one, the one from Tokyo, two capped on the 6th and the running one. Agent time is
    // kept apart and not counted.
    EXPECT_EQ(month.entries.size(), 9u);
    // Latest start first. The agent entry of 11:30 began later but is not among these entries.
    EXPECT_EQ(month.entries.front().startedAt, at("2025-03-20 10:00:00.000"));
    EXPECT_EQ(month.entries.back().startedAt, at("2025-02-28 23:00:00.000"));
    EXPECT_TRUE(month.timeline.isEmpty());  // only a day is laid out
    // The same data over a single day does get a timeline, which shows that the empty one above
    // comes from the length of the range.
    const Report oneDay =
        app->read([&] { return Report::build(db(), day, now, utc, every, 0, true, false); });
    EXPECT_FALSE(oneDay.timeline.isEmpty());
}

// A list of a day reads only the projects and companies its entries name, by their keys: it
// lists what the list made from the whole tables lists, archived projects and companies, an
// agent's time, a project stored by its id's text and what reaches in or runs among them.
TEST_F(ReportLoadTest, ADaysListReadsItsOwnProjectsYetListsWhatTheWholeTablesGive) {
    // The day is 20 March. Around it stand projects with time on other days, archived ones and one
    // with a changed key, so that a read by key could go wrong in several ways.
    const Company north = seedCompany("North", "EUR");
    Company gone = newCompany("Gone", "GBP", std::nullopt, 1);
    gone.isArchived = true;
    seed(gone);
    const Company agentCompany = seedCompany("Claude Code", "EUR", std::string("claude"), 2);
    const Project site = seedProject(north, "Site", BillingType::hourly, 6100);
    Project capped = newProject(north, "Capped", BillingType::cappedHourly, 9000);
    capped.amountMinor = 20000;
    capped.capReset = CapReset::monthly;
    seed(capped);
    // Has entries on the 10th and exactly at the end of the day, so no row of the day names it.
    const Project idle = seedProject(north, "Idle", BillingType::hourly, 5000);
    Project old = newProject(north, "Old", BillingType::hourly, 4000);
    old.isArchived = true;
    seed(old);
    const Project legacy = seedProject(gone, "Legacy", BillingType::prepaidHours, 7000);
    const Project texted = seedProject(north, "Texted", BillingType::hourly, 3000);
    const Project repo = seedProject(agentCompany, "quib", BillingType::nonBillable);
    // An agent whose company has no time in the day still names the own time it made.
    const Company robots = seedCompany("Robots", "EUR", std::string("codex"), 3);
    // This time is on 2 March. The company must be found through its agent key, not through an
    // entry of the day.
    seedEntry(seedProject(robots, "bots", BillingType::nonBillable), at("2025-03-02 08:00:00.000"),
              at("2025-03-02 09:00:00.000"), std::nullopt, "s0");
    const PlanItem design = seedTodo(site, "Design");

    seedEntry(idle, at("2025-03-10 09:00:00.000"), at("2025-03-10 10:00:00.000"));
    // Same month as the day but before it, so the price of the capped time in the list rests on
    // what came earlier.
    seedEntry(capped, at("2025-03-12 09:00:00.000"), at("2025-03-12 11:00:00.000"));
    // 75 minutes in total, of which 45 lie in the day.
    const TimeEntry reaching =
        seedEntry(site, at("2025-03-19 23:30:00.000"), at("2025-03-20 00:45:00.000"), design.id);
    seedEntry(capped, at("2025-03-20 01:00:00.000"), at("2025-03-20 02:30:00.000"));
    seedEntry(old, at("2025-03-20 03:00:00.000"), at("2025-03-20 03:20:00.000"));
    seedEntry(legacy, at("2025-03-20 04:00:00.000"), at("2025-03-20 05:00:00.000"));
    TimeEntry abroad =
        newEntry(texted, at("2025-03-20 06:00:00.000"), at("2025-03-20 07:00:00.000"), std::nullopt,
                 std::nullopt, std::nullopt);
    abroad.startZone = "Asia/Tokyo";
    seed(abroad);
    seedEntry(repo, at("2025-03-20 08:00:00.000"), at("2025-03-20 08:30:00.000"), std::nullopt,
              "s1");
    // Own time on an own project that names an agent. It stays among the normal entries and takes
    // its agent's name from the company with that key.
    TimeEntry helped = newEntry(site, at("2025-03-20 09:00:00.000"), at("2025-03-20 09:30:00.000"),
                                std::nullopt, std::nullopt, "s3");
    helped.agent = "codex";
    seed(helped);
    const TimeEntry running = seedEntry(site, at("2025-03-20 10:00:00.000"), std::nullopt);
    seedEntry(idle, at("2025-03-21 00:00:00.000"), at("2025-03-21 01:00:00.000"));  // at the end
    // A project and its entry as a row received from elsewhere keeps them: the id's text.
    app->write([&] {
        // Marked quiet as a replay, since these statements imitate rows that arrive from elsewhere
        // and not an edit by the user.
        ActionScope::quiet(db(), QuietReason::replaying, [&] {
            // With the checks put off, the project's id may change one statement before the
            // entries that point to it; checked at once, the first update would leave them without
            // a project.
            db().executeScript("PRAGMA defer_foreign_keys = ON");
            // Both updates must write the same text, or the entries would no longer find their
            // project.
            const ColumnValue text(texted.id.lowerText());
            db().execute("UPDATE project SET id = ? WHERE id = ?", {text, columnValue(texted.id)});
            db().execute("UPDATE time_entry SET projectId = ? WHERE projectId = ?",
                         {text, columnValue(texted.id)});
        });
    });

    const InstantRange today{at("2025-03-20 00:00:00.000"), at("2025-03-21 00:00:00.000")};
    for (const std::optional<std::set<Uuid>>& chosen :
         {std::optional<std::set<Uuid>>{}, std::optional<std::set<Uuid>>{{north.id}}}) {
        for (int step : {0, 15}) {
            for (bool agentTime : {false, true}) {
                const auto case_ = [&] {
                    return ::testing::Message() << "step " << step << (chosen ? " north" : " all")
                                                << (agentTime ? " with agent time" : "");
                };
                // The first of the pair comes from the whole tables and the second from the read
                // by keys.
                const auto [whole, listed] = listedBothWays(today, chosen, step, agentTime);
                EXPECT_EQ(listed, whole) << case_();
            }
        }
    }

    const std::optional<std::set<Uuid>> every;
    const Report listed = app->read(
        [&] { return Report::buildEntries(db(), today, now, utc, every, 15, true, false); });
    std::vector<std::string> shown;
    for (const ReportEntry& entry : listed.entries)
        shown.push_back(entry.projectName + (entry.isArchived ? " (archived)" : ""));
    // Ordered by start from 10:00 back to 23:30 the day before. A project is archived here by its
    // own flag (Old) or by its company's (Legacy). Idle and the agent's project are absent.
    EXPECT_EQ(shown, (std::vector<std::string>{"Site", "Site", "Texted", "Legacy (archived)",
                                               "Old (archived)", "Capped", "Site"}));
    // The entry at 09:00, whose agent is codex; its project Site belongs to North, so the name
    // cannot come from there.
    EXPECT_EQ(listed.entries[1].agentName, "Robots");
    EXPECT_EQ(listed.entries.front().id, running.id);
    EXPECT_FALSE(listed.entries.front().endedAt);
    EXPECT_EQ(listed.entries.back().id, reaching.id);
    EXPECT_EQ(listed.entries.back().planItemTitle, "Design");
    // The length is cut to the day: 00:00 to 00:45, not the full 75 minutes from 23:30.
    EXPECT_EQ(listed.entries.back().seconds, 45 * 60);
    EXPECT_EQ(listed.entries[2].startZone, "Asia/Tokyo");
    EXPECT_GT(listed.entries[2].amountMinor, 0);  // priced at its project's rate
    // The 08:30 end makes this a finished agent entry; it is listed although agent time was not
    // asked for.
    ASSERT_EQ(listed.agentEntries.size(), 1u);
    EXPECT_EQ(listed.agentEntries.front().agentName, "Claude Code");
}

// A list of a short range (a day, a week, one entry's own span) reads only the projects its
// entries are on; a longer one reads them all. Either way its entries are those of the list
// made from every project: named, priced and marked as archived alike, with the projects of
// a row reaching in from the day before, a running timer, an archived project, an agent's
// project and one with its row starting exactly at the range's end.
TEST_F(ReportLoadTest, AListOfAShortRangeNamesAndPricesItsEntriesAsTheWholeTableDoes) {
    const Company north = seedCompany("North", "EUR");
    const Company south = seedCompany("South", "GBP", std::nullopt, 1);
    const Project hourly = seedProject(north, "Hourly", BillingType::hourly, 6100);
    Project capped = newProject(south, "Capped", BillingType::cappedHourly, 9000);
    capped.amountMinor = 20000;
    capped.capReset = CapReset::monthly;
    seed(capped);
    Project old = newProject(south, "Old", BillingType::hourly, 5000);
    old.isArchived = true;
    seed(old);
    const Project later = seedProject(north, "Later", BillingType::hourly, 7000);
    // Has no entry at all, so its name must not turn up in the day's list.
    seedProject(north, "Idle", BillingType::hourly, 8000);
    const Company agents = seedCompany("Claude Code", "EUR", std::string("claude"), 2);
    const Project repo = seedProject(agents, "quib", BillingType::nonBillable);

    // From February, outside the four ranges except as earlier time of the capped project.
    seedEntry(capped, at("2025-02-20 09:00:00.000"), at("2025-02-20 10:30:00.000"));
    const TimeEntry across =
        seedEntry(capped, at("2025-03-03 23:00:00.000"), at("2025-03-04 01:00:00.000"));
    const TimeEntry archived =
        seedEntry(old, at("2025-03-04 08:00:00.000"), at("2025-03-04 09:00:00.000"));
    seedEntry(repo, at("2025-03-04 10:00:00.000"), at("2025-03-04 10:30:00.000"), std::nullopt,
              "s1");
    seedEntry(later, at("2025-03-05 00:00:00.000"), at("2025-03-05 01:00:00.000"));  // at the end
    const TimeEntry running = seedEntry(hourly, at("2025-03-04 11:00:00.000"), std::nullopt);
    // Moved before the first read, as the reads take the member's value. The running entry,
    // started at 11:00, is thereby one hour long.
    now = at("2025-03-04 12:00:00.000");

    const InstantRange day{at("2025-03-04 00:00:00.000"), at("2025-03-05 00:00:00.000")};
    // Two hours across midnight, so a range need not start or end on a day's edge.
    const InstantRange ownSpan{across.startedAt, *across.endedAt};
    // 25 February to 4 March is eight days, as February 2025 has 28; the next range starts one day
    // earlier. Both end with the day, so the entry at its end stays outside throughout.
    const InstantRange eightDays{at("2025-02-25 00:00:00.000"), at("2025-03-05 00:00:00.000")};
    const InstantRange nineDays{at("2025-02-24 00:00:00.000"), at("2025-03-05 00:00:00.000")};
    const std::optional<std::set<Uuid>> every;
    for (const InstantRange& range : {day, ownSpan, eightDays, nineDays}) {
        SCOPED_TRACE(DayKey(range.lower, utc).string());
        for (int step : {0, 15}) {
            // Agent time is asked for here, so the agent's project has to be named and compared
            // too.
            const auto [listed, made] = listedBothWays(range, every, step, true);
            EXPECT_EQ(made, listed) << "step " << step;
        }
    }
    const Report shown = app->read(
        [&] { return Report::buildEntries(db(), day, now, utc, every, 15, true, false); });
    std::set<std::string> names;
    for (const ReportEntry& entry : shown.entries) {
        names.insert(entry.companyName + " / " + entry.projectName);
        if (entry.id == archived.id) EXPECT_TRUE(entry.isArchived);
        if (entry.id == running.id) EXPECT_FALSE(entry.endedAt.has_value());
    }
    // Later begins at the excluded end, Idle has no time, and the agent's project is under
    // agentEntries, so three names remain.
    EXPECT_EQ(names, (std::set<std::string>{"North / Hourly", "South / Capped", "South / Old"}));
    EXPECT_EQ(shown.agentEntries.size(), 1u);
}

// More entries than the report makes in one block, written as SQLite's own datetime() writes
// times too (whole seconds), with one running and one reaching in: the report read as its rows
// come is the report of its whole inputs, latest start first.
TEST_F(ReportLoadTest, AReportOfManyEntriesKeepsTheirOrderWhateverFormTheirTimesHave) {
    const Company c = seedCompany("North", "EUR");
    const Project hourly = seedProject(c, "Hourly", BillingType::hourly, 6000);
    const Project other = seedProject(c, "Other", BillingType::hourly, 9000);
    // Starts after the last generated entry, which begins at 10:45 on 12 March (1099 times 15
    // minutes), so it must come first.
    const TimeEntry running = seedEntry(hourly, at("2025-03-20 10:00:00.000"), std::nullopt);
    seedEntry(other, at("2025-02-28 22:00:00.000"), at("2025-03-01 01:00:00.000"));
    app->write([&] {
        // The first placeholder serves even numbers and the second odd ones. As text, a time in
        // whole seconds sorts before the same time with .000 behind it, so comparing stored texts
        // alone could misplace these rows.
        ActionScope::quiet(db(), QuietReason::replaying, [&] {
            // 1,100 entries of 10 minutes, one every 15, alternating between the two projects;
            // every third one stored in whole seconds.
            db().execute(
                "INSERT INTO time_entry (id, projectId, startedAt, endedAt, createdAt, updatedAt) "
                "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 1099) "
                "SELECT randomblob(16), CASE i % 2 WHEN 0 THEN ? ELSE ? END, "
                "CASE i % 3 WHEN 0 THEN datetime('2025-03-01', '+' || (i * 15) || ' minutes') "
                "ELSE strftime('%Y-%m-%d %H:%M:%f', '2025-03-01', '+' || (i * 15) || ' minutes') "
                "END, strftime('%Y-%m-%d %H:%M:%f', '2025-03-01', '+' || (i * 15 + 10) || "
                "' minutes'), '2025-03-01 00:00:00.000', '2025-03-01 00:00:00.000' FROM n",
                {columnValue(hourly.id), columnValue(other.id)});
        });
    });
    const std::optional<std::set<Uuid>> every;
    const Report made =
        app->read([&] { return Report::build(db(), march, now, utc, every, 15, true, false); });
    const Report whole = app->read([&] {
        return Report::compute(Report::loadInputs(db(), march, now, utc, every, 15, true, false),
                               now);
    });
    EXPECT_EQ(made, whole);
    // A list of them takes the rows it read before it knew they were many as it takes the rest.
    const Report listed = app->read(
        [&] { return Report::buildEntries(db(), march, now, utc, every, 15, true, false); });
    const Report wholeList = app->read([&] {
        return Report::compute(
            Report::loadInputs(db(), march, now, utc, every, 15, true, false, true), now);
    });
    EXPECT_EQ(listed, wholeList);
    EXPECT_EQ(listed.entries.size(), 1102u);
    // 1100 generated entries, the running one and the one reaching in. Asserted, since size() - 2
    // further down needs at least two.
    ASSERT_EQ(made.entries.size(), 1102u);
    EXPECT_EQ(made.entries.front().id, running.id);
    EXPECT_EQ(made.entries.back().startedAt, at("2025-02-28 22:00:00.000"));
    // The comparison is strict because no two starts are equal here, which leaves one possible
    // order.
    EXPECT_TRUE(std::is_sorted(
        made.entries.begin(), made.entries.end(),
        [](const ReportEntry& a, const ReportEntry& b) { return a.startedAt > b.startedAt; }));
    // A whole-second time reads as its instant: the first generated entry starts at midnight.
    EXPECT_EQ(made.entries[made.entries.size() - 2].startedAt, at("2025-03-01 00:00:00.000"));
    // The entry starts in whole seconds and ends in milliseconds; mixing the two forms must still
    // give ten minutes.
    EXPECT_EQ(made.entries[made.entries.size() - 2].seconds, 10 * 60);
}

// A range that names most of the to-dos reads their titles in one pass over the table: the
// titles shown are those the look-up of each id gives.
TEST_F(ReportLoadTest, ManyNamedToDosGiveTheTitlesTheirIdsGive) {
    const Company c = seedCompany("North", "EUR");
    const Project p = seedProject(c, "Site", BillingType::hourly, 6000);
    // A to-do without an entry. A pass over the whole table meets it, but no report entry may show
    // its title.
    seedTodo(p, "Never worked on");
    for (int i = 0; i < 70; ++i) {
        const PlanItem todo = seedTodo(p, "Task " + std::to_string(i));
        // Starts ten minutes apart with five minutes of work give distinct, separate entries, the
        // last from 20:30. Their order therefore tells which title belongs to which.
        const Instant start = at("2025-03-02 09:00:00.000") + std::chrono::minutes(10 * i);
        seedEntry(p, start, start + std::chrono::minutes(5), todo.id);
    }
    const std::optional<std::set<Uuid>> every;
    const Report made =
        app->read([&] { return Report::build(db(), march, now, utc, every, 0, true, false); });
    const Report whole = app->read([&] {
        return Report::compute(Report::loadInputs(db(), march, now, utc, every, 0, true, false),
                               now);
    });
    EXPECT_EQ(made, whole);
    ASSERT_EQ(made.entries.size(), 70u);
    // Latest start first, so the last task made comes first.
    EXPECT_EQ(made.entries.front().planItemTitle, "Task 69");
    EXPECT_EQ(made.entries.back().planItemTitle, "Task 0");
}

// Entries from the range start on add nothing to the prior sums, yet a project
// whose entries all start there still has a history with its first start.
TEST_F(ReportLoadTest, HistoriesReadOnlyEarlierEntriesYetKeepTheFirstStart) {
    const Company c = seedCompany("North", "EUR");
    const Project early = seedProject(c, "Early");
    const Project late = seedProject(c, "Late");
    const Project empty = seedProject(c, "Empty");
    // Ends before March: 20 minutes of prior time for the project once the bound is 1 March or
    // later.
    seedEntry(early, at("2025-02-10 09:00:00.000"), at("2025-02-10 09:20:00.000"));
    seedEntry(early, at("2025-03-01 00:00:00.000"), at("2025-03-01 01:00:00.000"));  // at the start
    seedEntry(late, at("2025-03-01 00:00:00.000"), at("2025-03-01 00:30:00.000"));
    seedEntry(late, at("2025-03-03 08:00:00.000"), std::nullopt);
    // Names the project without entries too, to show that being chosen does not give it a history.
    const std::vector<Uuid> chosen{early.id, late.id, empty.id};
    for (int step : {0, 15}) {
        // The bounds lie before all entries, exactly on the start shared by two of them, and after
        // those but before the running one.
        for (const Instant before : {at("2025-01-01 00:00:00.000"), at("2025-03-01 00:00:00.000"),
                                     at("2025-03-02 00:00:00.000")}) {
            const auto whole =
                app->read([&] { return RecordQueries::projectHistories(db(), before, utc, step); });
            const auto read = app->read(
                [&] { return RecordQueries::projectHistories(db(), chosen, before, utc, step); });
            // The whole maps are compared, so an extra project in either read fails just like a
            // wrong sum.
            EXPECT_EQ(read, whole) << step << " " << storedInstantText(before);
            EXPECT_EQ(read.count(empty.id), 0u);
            ASSERT_EQ(read.count(late.id), 1u);
            // Holds for the January bound as well, where this start lies after the bound and adds
            // no prior seconds.
            EXPECT_EQ(read.at(late.id).firstStartedAt, at("2025-03-01 00:00:00.000"));
        }
    }
}

}  // namespace
}  // namespace quib::testing
