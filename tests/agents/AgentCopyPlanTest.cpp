/*
 * Checks what AgentCopyService::plan answers for agent time that is to land on a user's project:
 * the sources found, the pieces still free, the seconds counted and whether a timer would start.
 * The fixture seeds an agent project and a target `site`; a test adds entries to either side,
 * plans with an explicit now and compares the answer. The figures hang together: overlapSeconds is
 * seconds less extendSeconds(), and coveredSeconds() is overlapSeconds less selfOverlapSeconds.
 * Two tests go on to call copy, so that the plan and the written rows are held to the same spans.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "agents/AgentCopyService.hpp"
#include "database/QueryPlans.hpp"
#include "services/AgentService.hpp"
#include "services/ServicesFixture.hpp"
#include "services/TimeEntryService.hpp"

namespace quib {
namespace {

using CopyError = AgentCopyService::CopyError;
using CopyCase = CopyError::Case;
using TimeEntryError = TimeEntryService::TimeEntryError;
using AgentError = AgentService::AgentError;

// Puts a bare clock time on one fixed day. The tests also pass now through it, so no expected
// value depends on the real clock.
Instant t(const std::string& time) { return testing::at("2025-03-10 " + time); }
InstantRange r(const std::string& from, const std::string& to) { return {t(from), t(to)}; }

// Members are built in the order they are declared: each project needs its company above it, and
// the service needs `app` from the base class. Moving a line up can read a member that is not
// built yet.
class AgentCopyPlanTest : public testing::ServicesTest {
protected:
    AgentCopyService service{app};
    Company agentCompany = seedCompany("Claude", "USD", "claude", 5);
    Project agentProject = seedProject(agentCompany, "app");
    Company acme = seedCompany("Acme");
    Project site = seedProject(acme, "Site");

    // Seeds time on the agent's project. An empty `to` leaves the entry running.
    TimeEntry agentEntry(const std::string& from, std::optional<std::string> to,
                         std::optional<Uuid> todo = std::nullopt) {
        return seedEntry(agentProject, t(from),
                         to ? std::optional<Instant>(t(*to)) : std::nullopt, todo, "s1");
    }
    // Seeds time on the target project, which the plan treats as already taken. `key` names the
    // machine the entry belongs to; left out, the entry counts as everyone's, which decides
    // whether a running one blocks a timer.
    TimeEntry ownEntry(const std::string& from, std::optional<std::string> to,
                       std::optional<Uuid> todo = std::nullopt,
                       std::optional<std::string> key = std::nullopt) {
        return seedEntry(site, t(from), to ? std::optional<Instant>(t(*to)) : std::nullopt, todo,
                         std::nullopt, std::move(key));
    }
    // Plans onto `site` and hands back the error of the named type, if one was thrown. The caller
    // picks the type because failures come from different services: CopyError, TimeEntryError or
    // AgentError.
    template <class Error>
    std::optional<Error> planError(const AgentCopySource& source, Instant now,
                                   std::optional<AgentCopyToDo> todo = std::nullopt) {
        return testing::thrownError<Error>([&] { service.plan(source, site.id, todo, now); });
    }
    // Names a source by agent project, optional to-do and time range instead of by a single entry,
    // so one plan can gather several entries.
    AgentCopySource row(const std::string& from, const std::string& to,
                        std::optional<Uuid> todo = std::nullopt) {
        return AgentCopySource::row(agentProject.id, todo, r(from, to));
    }
};

TEST_F(AgentCopyPlanTest, ExtendLeavesOutTheProjectsOwnTime) {
    const TimeEntry agent = agentEntry("10:00:00.000", "11:00:00.000");
    ownEntry("10:20:00.000", "10:40:00.000");
    const AgentCopyPlan plan =
        service.plan(AgentCopySource::entry(agent.id), site.id, std::nullopt, t("12:00:00.000"));
    EXPECT_EQ(plan.sources, std::vector<TimeEntry>{agent});
    // The span stays whole, 10:00 to 11:00; only extendPieces leaves out the taken 20 minutes.
    // That gives 3600 seconds in all, 1200 covered and 2400 to write.
    EXPECT_EQ(plan.spans, std::vector<InstantRange>{r("10:00:00.000", "11:00:00.000")});
    EXPECT_EQ(plan.seconds, 3600);
    EXPECT_EQ(plan.extendPieces, (std::vector<InstantRange>{r("10:00:00.000", "10:20:00.000"),
                                                            r("10:40:00.000", "11:00:00.000")}));
    EXPECT_EQ(plan.overlapSeconds, 1200);
    EXPECT_EQ(plan.coveredSeconds(), 1200);
    EXPECT_EQ(plan.extendSeconds(), 2400);
    // The window reaches 15 minutes past the spans on both sides.
    EXPECT_EQ(plan.window, r("09:45:00.000", "11:15:00.000"));
    EXPECT_EQ(plan.projectSpans, std::vector<InstantRange>{r("10:20:00.000", "10:40:00.000")});
    EXPECT_FALSE(plan.isRunning);
    EXPECT_FALSE(plan.startsTimer);
    EXPECT_EQ(plan.agentTitle, std::nullopt);
}

// With no time on the target, the whole overlap comes from the sources. Two hours of entries lie
// within 09:00 to 10:30, so 7200 - 5400 = 1800 seconds are counted twice and none are covered by
// the project.
TEST_F(AgentCopyPlanTest, SourcesThatOverlapEachOtherAreCountedOnce) {
    agentEntry("09:00:00.000", "10:00:00.000");
    agentEntry("09:30:00.000", "10:30:00.000");
    const AgentCopyPlan plan =
        service.plan(row("08:00:00.000", "12:00:00.000"), site.id, std::nullopt,
                     t("12:00:00.000"));
    EXPECT_EQ(plan.seconds, 7200);
    EXPECT_EQ(plan.selfOverlapSeconds, 1800);
    // The entry that ends first keeps its full hour; the later one gives only what is left, 10:00
    // to 10:30. The two touching pieces are not joined, since each belongs to its own source.
    EXPECT_EQ(plan.extendPieces, (std::vector<InstantRange>{r("09:00:00.000", "10:00:00.000"),
                                                            r("10:00:00.000", "10:30:00.000")}));
    EXPECT_EQ(plan.overlapSeconds, 1800);
    EXPECT_EQ(plan.coveredSeconds(), 0);
    EXPECT_EQ(plan.extendSeconds(), 5400);
}

TEST_F(AgentCopyPlanTest, EachSourceIsCutByTheProjectsTimeAndTheSourcesBeforeIt) {
    ownEntry("09:00:00.000", "09:10:00.000");
    ownEntry("09:20:00.000", "09:30:00.000");
    ownEntry("09:40:00.000", "09:50:00.000");
    ownEntry("10:00:00.000", "10:10:00.000");
    // Seeded in order of their ends, 09:20, 09:25 and 10:20, which is also the order in which the
    // plan cuts them.
    agentEntry("09:10:00.000", "09:20:00.000");  // fills a gap, touching both sides
    agentEntry("09:05:00.000", "09:25:00.000");  // then covered whole
    agentEntry("08:50:00.000", "10:20:00.000");  // across all of them
    const AgentCopyPlan plan = service.plan(row("08:00:00.000", "12:00:00.000"), site.id,
                                            std::nullopt, t("12:00:00.000"));
    // Pieces come source by source, not by start: the gap filler's piece stands before 08:50
    // because its source ends first. The middle source gives nothing, as 09:05 to 09:25 is already
    // taken by the project and the gap filler.
    EXPECT_EQ(plan.extendPieces, (std::vector<InstantRange>{
                                     r("09:10:00.000", "09:20:00.000"),
                                     r("08:50:00.000", "09:00:00.000"),
                                     r("09:30:00.000", "09:40:00.000"),
                                     r("09:50:00.000", "10:00:00.000"),
                                     r("10:10:00.000", "10:20:00.000"),
                                 }));
    // The sources last 10, 20 and 90 minutes, 7200 seconds in all, but together they reach only
    // from 08:50 to 10:20, which is 5400. The difference, 1800, is self-overlap. Of the 5400, five
    // pieces of 600 are free, and the other 2400 are the project's own four entries.
    EXPECT_EQ(plan.seconds, 7200);
    EXPECT_EQ(plan.extendSeconds(), 3000);
    EXPECT_EQ(plan.selfOverlapSeconds, 1800);
    EXPECT_EQ(plan.coveredSeconds(), 2400);
}

TEST_F(AgentCopyPlanTest, TheWindowCutsTheProjectsTime) {
    ownEntry("08:00:00.000", "09:00:00.000");
    ownEntry("12:00:00.000", "13:00:00.000");
    agentEntry("09:00:00.000", "10:30:00.000");
    const AgentCopyPlan plan =
        service.plan(row("09:00:00.000", "10:30:00.000"), site.id, std::nullopt,
                     t("14:00:00.000"));
    EXPECT_EQ(plan.window, r("08:45:00.000", "10:45:00.000"));
    // The morning entry is cut to the part from 08:45 on, and the one at 12:00 lies past the
    // window and is left out. Touching the source at 09:00 does not count as overlap.
    EXPECT_EQ(plan.projectSpans, std::vector<InstantRange>{r("08:45:00.000", "09:00:00.000")});
}

// Guards the lookup of the project's time: an entry must be found by where it ends as well as
// where it starts. The one from 06:00 begins hours before the 09:15 window edge, yet takes the
// first ten minutes of the source.
TEST_F(AgentCopyPlanTest, AnEntryThatBeganLongBeforeTheWindowStillCovers) {
    ownEntry("03:00:00.000", "04:00:00.000");
    ownEntry("06:00:00.000", "09:40:00.000");
    const TimeEntry agent = agentEntry("09:30:00.000", "10:00:00.000");
    const AgentCopyPlan plan = service.plan(AgentCopySource::entry(agent.id), site.id,
                                            std::nullopt, t("12:00:00.000"));
    EXPECT_EQ(plan.projectSpans, std::vector<InstantRange>{r("09:15:00.000", "09:40:00.000")});
    EXPECT_EQ(plan.extendPieces, std::vector<InstantRange>{r("09:40:00.000", "10:00:00.000")});
    EXPECT_EQ(plan.coveredSeconds(), 600);

    // The copy has to find the same early entry; otherwise it would write 09:30 to 10:00 and
    // double ten minutes.
    const AgentCopyResult copied = service.copy(AgentCopySource::entry(agent.id), site.id,
                                                AgentCopyToDo::none(), AgentCopyOverlap::extend,
                                                false, t("12:00:00.000"), utc);
    ASSERT_EQ(copied.entries.size(), 1u);
    EXPECT_EQ(copied.entries[0].startedAt, t("09:40:00.000"));
    EXPECT_EQ(copied.entries[0].endedAt, t("10:00:00.000"));
}

TEST_F(AgentCopyPlanTest, ARunningEntryCountsUpToNow) {
    const TimeEntry running = agentEntry("10:00:00.900", std::nullopt);
    const AgentCopyPlan plan =
        service.plan(AgentCopySource::entry(running.id), site.id, std::nullopt, t("10:30:00.500"));
    EXPECT_EQ(plan.spans, std::vector<InstantRange>{r("10:00:00.900", "10:30:00.500")});
    // Seconds are the difference of the whole clock seconds: 10:00:00 to 10:30:00 is 1800, though
    // only 1799.6 seconds have passed. The span itself keeps its milliseconds.
    EXPECT_EQ(plan.seconds, 1800);
    EXPECT_TRUE(plan.isRunning);
    EXPECT_TRUE(plan.startsTimer);
    EXPECT_EQ(plan.window, r("09:45:00.900", "10:45:00.500"));

    // From .900 to .950 of the same second the count is zero, and a plan with nothing to count is
    // an error, not an empty answer.
    EXPECT_EQ(planError<TimeEntryError>(AgentCopySource::entry(running.id), t("10:00:00.950"))
                  ->kind(),
              TimeEntryError::Case::nothingToCopy);
}

TEST_F(AgentCopyPlanTest, RowSources) {
    agentEntry("09:00:00.000", "11:00:00.000");
    agentEntry("10:00:00.000", "10:30:00.000");
    agentEntry("10:45:00.000", std::nullopt);
    const AgentCopyPlan plan = service.plan(row("08:00:00.000", "12:00:00.000"), site.id,
                                            std::nullopt, t("12:00:00.000"));
    // Earliest end first; each entry whole.
    EXPECT_EQ(plan.spans, (std::vector<InstantRange>{r("10:00:00.000", "10:30:00.000"),
                                                     r("09:00:00.000", "11:00:00.000")}));
    // A running entry in a row is passed over and counted here, while the finished ones are still
    // planned. A running entry named by itself is planned up to now instead.
    EXPECT_EQ(plan.skippedRunning, 1);
    EXPECT_FALSE(plan.isRunning);

    // Not cut to the row's range.
    const AgentCopyPlan narrow = service.plan(row("09:05:00.000", "09:30:00.000"), site.id,
                                              std::nullopt, t("12:00:00.000"));
    EXPECT_EQ(narrow.spans, std::vector<InstantRange>{r("09:00:00.000", "11:00:00.000")});
}

// A row that yields no finished time fails, and the case tells why: stillRunning when a running
// entry was passed over, nothingInRow when there was none. An entry within a single clock second
// counts as nothing.
TEST_F(AgentCopyPlanTest, RowFailures) {
    struct Expect {
        std::string from, to;
        CopyCase error;
    };
    agentEntry("08:00:00.000", std::nullopt);                  // only running in 07:00–08:30
    agentEntry("06:30:00.100", "06:30:00.600");                // sub-second only in 06:15–06:45
    const std::vector<Expect> cases{
        {"07:00:00.000", "08:30:00.000", CopyCase::stillRunning},
        {"05:00:00.000", "06:00:00.000", CopyCase::nothingInRow},
        {"06:15:00.000", "06:45:00.000", CopyCase::nothingInRow},
    };
    for (const Expect& c : cases) {
        const auto error = planError<CopyError>(row(c.from, c.to), t("09:00:00.000"));
        // Stops the test before the empty optional is read, and names the failing case by its
        // start.
        ASSERT_TRUE(error) << c.from;
        EXPECT_EQ(error->kind(), c.error) << c.from;
    }
}

// Without a now there is no end to give a running entry, so the static step refuses it with
// stillRunning where plan would count it. It works on the database handed to it, here inside the
// app's read.
TEST_F(AgentCopyPlanTest, TheSourcesStepWithoutARunningEnd) {
    const TimeEntry finished = agentEntry("10:00:00.000", "11:00:00.000");
    const TimeEntry running = agentEntry("12:00:00.000", std::nullopt);
    app->read([&] {
        const auto sources =
            AgentCopyService::sources(db(), AgentCopySource::entry(finished.id), std::nullopt);
        ASSERT_EQ(sources.pieces.size(), 1u);
        EXPECT_EQ(sources.pieces[0].span, r("10:00:00.000", "11:00:00.000"));
        EXPECT_FALSE(sources.isRunning);
        EXPECT_EQ(testing::thrownError<CopyError>([&] {
                      AgentCopyService::sources(db(), AgentCopySource::entry(running.id),
                                                std::nullopt);
                  })->kind(),
                  CopyCase::stillRunning);
    });
}

TEST_F(AgentCopyPlanTest, PartSources) {
    const TimeEntry finished = agentEntry("10:00:00.000", "11:00:00.000");
    const TimeEntry running = agentEntry("12:00:00.000", std::nullopt);
    // A part of a running entry is refused even when, as here, the part itself lies wholly in the
    // past.
    EXPECT_EQ(
        planError<CopyError>(AgentCopySource::part(running.id, r("12:00:00.000", "12:10:00.000")),
                             t("13:00:00.000"))
            ->kind(),
        CopyCase::stillRunning);
    // The first range only touches the entry's end. The second lies inside the entry but within
    // one clock second, so it counts zero seconds and fails the same way.
    for (const InstantRange& outside :
         {r("11:00:00.000", "11:30:00.000"), r("10:00:00.200", "10:00:00.900")}) {
        EXPECT_EQ(
            planError<CopyError>(AgentCopySource::part(finished.id, outside), t("13:00:00.000"))
                ->kind(),
            CopyCase::rangeOutsideEntry);
    }
    // Only 0.2 seconds long, but it crosses from second 0 to second 1 and so counts as one. Length
    // does not decide; the crossed second does.
    const AgentCopyPlan sliver =
        service.plan(AgentCopySource::part(finished.id, r("10:00:00.900", "10:00:01.100")),
                     site.id, std::nullopt, t("13:00:00.000"));
    EXPECT_EQ(sliver.spans, std::vector<InstantRange>{r("10:00:00.900", "10:00:01.100")});
    EXPECT_EQ(sliver.seconds, 1);
}

// The source must be an existing entry of agent time, and the target an existing project outside
// the agent's company. Each broken rule has its own error.
TEST_F(AgentCopyPlanTest, TheSourceAndTargetAreChecked) {
    const TimeEntry own = ownEntry("10:00:00.000", "11:00:00.000");
    EXPECT_EQ(planError<CopyError>(AgentCopySource::entry(own.id), t("12:00:00.000"))->kind(),
              CopyCase::notAgentTime);
    EXPECT_EQ(planError<TimeEntryError>(AgentCopySource::entry(Uuid::random()), t("12:00:00.000"))
                  ->kind(),
              TimeEntryError::Case::notFound);
    const TimeEntry agent = agentEntry("10:00:00.000", "11:00:00.000");
    EXPECT_EQ(testing::thrownError<AgentError>([&] {
                  service.plan(AgentCopySource::entry(agent.id), agentProject.id, std::nullopt,
                               t("12:00:00.000"));
              })->kind(),
              AgentError::Case::targetIsAgentCompany);
    EXPECT_EQ(testing::thrownError<AgentError>([&] {
                  service.plan(AgentCopySource::entry(agent.id), Uuid::random(), std::nullopt,
                               t("12:00:00.000"));
              })->kind(),
              AgentError::Case::projectNotFound);
}

TEST_F(AgentCopyPlanTest, WhetherATimerWouldStart) {
    const TimeEntry running = agentEntry("10:00:00.000", std::nullopt);
    const AgentCopySource source = AgentCopySource::entry(running.id);
    EXPECT_TRUE(service.plan(source, site.id, AgentCopyToDo::none(), t("10:30:00.000")).startsTimer);

    // The user's own timer on the target on this Mac (an entry without a machine is
    // everyone's) is taken time up to now.
    const TimeEntry mine = ownEntry("10:10:00.000", std::nullopt);
    // The user's timer takes 10:10 to 10:30, so the free piece ends at 10:10 and does not reach
    // now. With nothing free at the running end, there is nothing for a timer to go on from.
    const AgentCopyPlan covered =
        service.plan(source, site.id, AgentCopyToDo::none(), t("10:30:00.000"));
    EXPECT_FALSE(covered.startsTimer);
    EXPECT_EQ(covered.extendPieces, std::vector<InstantRange>{r("10:00:00.000", "10:10:00.000")});
    // Removed so that it cannot block the timer in the next check as well.
    db().execute("DELETE FROM time_entry WHERE id = ?", {columnValue(mine.id)});

    // Another Mac's timer on the landing to-do is not taken time.
    const PlanItem todo = seedTodo(site, "Review");
    ownEntry("10:10:00.000", std::nullopt, todo.id, "00000000-0000-4000-8000-0000000000AA");
    EXPECT_TRUE(service.plan(source, site.id, AgentCopyToDo::existing(todo.id), t("10:30:00.000"))
                    .startsTimer);
}

// Only the running source is refused, as it would start a timer on the archived project. Finished
// time can still be planned there, so archiving does not close a project to past time.
TEST_F(AgentCopyPlanTest, ARunningSourceOntoAnArchivedProjectFails) {
    const TimeEntry running = agentEntry("10:00:00.000", std::nullopt);
    const TimeEntry finished = agentEntry("08:00:00.000", "09:00:00.000");
    db().execute("UPDATE project SET isArchived = 1 WHERE id = ?", {columnValue(site.id)});
    const auto error = planError<TimeEntryError>(AgentCopySource::entry(running.id), t("10:30:00.000"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), TimeEntryError::Case::archived);
    EXPECT_NO_THROW(service.plan(AgentCopySource::entry(finished.id), site.id, std::nullopt,
                                 t("10:30:00.000")));
}

TEST_F(AgentCopyPlanTest, TheAgentTitleIsSharedByEverySource) {
    const PlanItem fix = seedTodo(agentProject, "Fix login");
    agentEntry("09:00:00.000", "09:30:00.000", fix.id);
    agentEntry("10:00:00.000", "10:30:00.000", fix.id);
    EXPECT_EQ(service.plan(row("08:00:00.000", "12:00:00.000", fix.id), site.id, std::nullopt,
                           t("12:00:00.000"))
                  .agentTitle,
              std::optional<std::string>("Fix login"));
    // An entry without a to-do joins the range, and the row is now asked for without one; there is
    // no title to share.
    agentEntry("11:00:00.000", "11:30:00.000");
    EXPECT_EQ(service.plan(row("08:00:00.000", "12:00:00.000"), site.id, std::nullopt,
                           t("12:00:00.000"))
                  .agentTitle,
              std::nullopt);
}

// Runs each kind of source through planning, then a copy and its undo, and asks that none of their
// statements scan a whole table. A new query in the service is covered here only if one of these
// calls reaches it.
TEST_F(AgentCopyPlanTest, PlanningAndCopyingReadThroughIndexes) {
    const PlanItem fix = seedTodo(agentProject, "Fix login");
    const TimeEntry agent = agentEntry("09:00:00.000", "10:00:00.000", fix.id);
    agentEntry("10:30:00.000", "11:00:00.000", fix.id);
    const TimeEntry running = agentEntry("11:30:00.000", std::nullopt);
    ownEntry("09:20:00.000", "09:40:00.000");
    ownEntry("11:40:00.000", std::nullopt, std::nullopt, "00000000-0000-4000-8000-0000000000AA");

    // Declared outside the block because the log ends with it; the set is filled before that.
    std::set<std::string> statements;
    {
        testing::StatementLog log(db());
        service.plan(AgentCopySource::entry(agent.id), site.id, AgentCopyToDo::agentTitle(),
                     t("12:00:00.000"));
        service.plan(row("08:00:00.000", "12:00:00.000", fix.id), site.id, std::nullopt,
                     t("12:00:00.000"));
        service.plan(AgentCopySource::entry(running.id), site.id, AgentCopyToDo::none(),
                     t("12:00:00.000"));
        const AgentCopyResult result =
            service.copy(row("08:00:00.000", "12:00:00.000", fix.id), site.id,
                         AgentCopyToDo::agentTitle(), AgentCopyOverlap::extend, false,
                         t("12:00:00.000"), utc);
        // The project's 09:20 to 09:40 splits the first entry in two, and the second stays whole,
        // which makes three. This shows that the cutting and inserting statements really ran.
        EXPECT_EQ(result.entries.size(), 3u);
        service.undo(result);
        statements = log.statements();
    }
    // An empty log would pass the scan check without testing anything.
    ASSERT_FALSE(statements.empty());
    EXPECT_EQ(testing::fullScans(db(), statements), std::vector<std::string>{});
}

TEST_F(AgentCopyPlanTest, ExistingCopiesAreListedWithTheirNames) {
    const TimeEntry agent = agentEntry("09:00:00.000", "10:00:00.000");
    TimeEntry first = ownEntry("09:00:00.000", "09:30:00.000");
    TimeEntry second = ownEntry("08:00:00.000", "08:30:00.000");
    const Project gone = seedProject(acme, "Gone");
    TimeEntry lost = seedEntry(gone, t("07:00:00.000"), t("07:30:00.000"));
    // Marks the entries as copies by hand. Their times do not matter: the one at 08:00 lies
    // outside the plan's window, yet it is listed, because copies are found by copiedFromId.
    for (const TimeEntry* copy : {&first, &second, &lost}) {
        db().execute("UPDATE time_entry SET copiedFromId = ? WHERE id = ?",
                     {columnValue(agent.id), columnValue(copy->id)});
    }
    db().execute("PRAGMA foreign_keys = OFF");
    db().execute("DELETE FROM project WHERE id = ?", {columnValue(gone.id)});
    db().execute("PRAGMA foreign_keys = ON");
    const AgentCopyPlan plan = service.plan(AgentCopySource::entry(agent.id), site.id,
                                            std::nullopt, t("12:00:00.000"));
    // Ordered by start, so `second` at 08:00 comes before `first`. The copy whose project is gone
    // has no names to show and is left out.
    EXPECT_EQ(plan.existingCopies,
              (std::vector<ExistingAgentCopy>{{second.id, agent.id, site.id, "Site", "Acme"},
                                              {first.id, agent.id, site.id, "Site", "Acme"}}));
}

}  // namespace
}  // namespace quib
