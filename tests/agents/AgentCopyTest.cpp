/*
 * Checks what AgentCopyService::copy writes and what undo takes back. Each test seeds agent time,
 * copies it onto `site` through the fixture's copy helper, then compares the returned result with
 * the stored rows, the action log or the row counts. The result is also the receipt for undo,
 * which works from the entry and to-do ids it holds. A test that reads the log must call mark()
 * after seeding and before the step it measures, or the seeded rows would count too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agents/AgentCopyService.hpp"
#include "services/ServicesFixture.hpp"
#include "services/TimeEntryService.hpp"

namespace quib {
namespace {

using CopyError = AgentCopyService::CopyError;
using TimeEntryError = TimeEntryService::TimeEntryError;

Instant copyAt(const std::string& time) { return testing::at("2025-03-10 " + time); }

// The seeding order matters: each project takes the company declared above it. The agent name
// "claude" given to the company is what copies carry later in their `agent` field.
class AgentCopyTest : public testing::ServicesTest {
protected:
    AgentCopyService service{app};
    Company agentCompany = seedCompany("Claude", "USD", "claude", 5);
    Project agentProject = seedProject(agentCompany, "app");
    Company acme = seedCompany("Acme");
    Project site = seedProject(acme, "Site");
    // One fixed instant for the whole test, so running entries have a known length and madeAt can
    // be compared exactly.
    Instant now = copyAt("12:00:00.000");

    TimeEntry agentEntry(const std::string& from, std::optional<std::string> to,
                         std::optional<Uuid> todo = std::nullopt) {
        return seedEntry(agentProject, copyAt(from),
                         to ? std::optional<Instant>(copyAt(*to)) : std::nullopt, todo, "s1");
    }
    // Copies onto `site` and, unless told otherwise, leaves out time that is already taken.
    AgentCopyResult copy(const AgentCopySource& source, const AgentCopyToDo& todo,
                         AgentCopyOverlap overlap = AgentCopyOverlap::extend) {
        return service.copy(source, site.id, todo, overlap, false, now, utc);
    }
    // The table name is joined into the SQL because a name cannot be bound as a value; pass only
    // literals.
    std::int64_t count(const std::string& table) {
        return db().scalarInteger("SELECT COUNT(*) FROM " + table);
    }
};

TEST_F(AgentCopyTest, ExtendWritesTheUncoveredPiecesAsCopies) {
    const TimeEntry agent = agentEntry("10:00:00.000", "11:00:00.000");
    seedEntry(site, copyAt("10:20:00.000"), copyAt("10:40:00.000"));
    const std::int64_t before = mark();
    const AgentCopyResult result = copy(AgentCopySource::entry(agent.id), AgentCopyToDo::none());
    ASSERT_EQ(result.entries.size(), 2u);
    EXPECT_EQ(result.entries[0].startedAt, copyAt("10:00:00.000"));
    EXPECT_EQ(result.entries[0].endedAt, copyAt("10:20:00.000"));
    EXPECT_EQ(result.entries[1].startedAt, copyAt("10:40:00.000"));
    EXPECT_EQ(result.entries[1].endedAt, copyAt("11:00:00.000"));
    for (const TimeEntry& e : result.entries) {
        EXPECT_EQ(e.copiedFromId, agent.id);
        EXPECT_EQ(e.agent, std::optional<std::string>("claude"));
        EXPECT_EQ(e.projectId, site.id);
        // A copy keeps the agent's name and its original's id but is the user's time. Agent time
        // is therefore not told by the `agent` field alone.
        EXPECT_FALSE(e.isAgentTime());
        // The returned entry must equal the stored row in full, as callers use the result without
        // reading it again.
        EXPECT_EQ(fetchRecord<TimeEntry>(db(), columnValue(e.id)), e);
    }
    // Two pieces of 20 minutes: 2 x 1200 = 2400.
    EXPECT_EQ(result.seconds(), 2400);
    EXPECT_EQ(result.madeAt, now);
    EXPECT_EQ(kinds(actionsSince(before)),
              (std::vector<std::string>{"entry.copy time_entry insert",
                                        "entry.copy time_entry insert"}));

    // The same copy again finds the time covered by its own copies.
    const std::int64_t again = mark();
    // The first copy's pieces and the project's own 20 minutes now fill the hour. Copying again is
    // no error: it answers an empty result and logs nothing.
    EXPECT_TRUE(copy(AgentCopySource::entry(agent.id), AgentCopyToDo::none()).isEmpty());
    EXPECT_TRUE(actionsSince(again).empty());
}

// Entries come back ordered by start, whereas the cutting goes by the sources' ends. 09:10 to
// 09:20 is credited to `gap`, which ends first, though `across` spans it too; the middle source is
// covered whole and gets no copy.
TEST_F(AgentCopyTest, EachSourceIsCutByTheProjectsTimeAndThePiecesBeforeIt) {
    seedEntry(site, copyAt("09:00:00.000"), copyAt("09:10:00.000"));
    seedEntry(site, copyAt("09:20:00.000"), copyAt("09:30:00.000"));
    seedEntry(site, copyAt("09:40:00.000"), copyAt("09:50:00.000"));
    seedEntry(site, copyAt("10:00:00.000"), copyAt("10:10:00.000"));
    const TimeEntry gap = agentEntry("09:10:00.000", "09:20:00.000");
    agentEntry("09:05:00.000", "09:25:00.000");
    const TimeEntry across = agentEntry("08:50:00.000", "10:20:00.000");
    const AgentCopyResult result =
        copy(AgentCopySource::row(agentProject.id, std::nullopt,
                                  {copyAt("08:00:00.000"), copyAt("12:00:00.000")}),
             AgentCopyToDo::none());
    struct Piece {
        std::string from, to;
        Uuid original;
    };
    const std::vector<Piece> expected{
        {"08:50:00.000", "09:00:00.000", across.id}, {"09:10:00.000", "09:20:00.000", gap.id},
        {"09:30:00.000", "09:40:00.000", across.id}, {"09:50:00.000", "10:00:00.000", across.id},
        {"10:10:00.000", "10:20:00.000", across.id},
    };
    ASSERT_EQ(result.entries.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(result.entries[i].startedAt, copyAt(expected[i].from)) << i;
        EXPECT_EQ(result.entries[i].endedAt, copyAt(expected[i].to)) << i;
        EXPECT_EQ(result.entries[i].copiedFromId, expected[i].original) << i;
    }
}

TEST_F(AgentCopyTest, ATitledToDoIsMadeOnceFinishedAtItsSourcesEnd) {
    const PlanItem fix = seedTodo(agentProject, "Fix login");
    agentEntry("09:00:00.000", "09:30:00.000", fix.id);
    agentEntry("10:00:00.000", "10:30:00.000", fix.id);
    agentEntry("11:00:00.000", "11:15:00.000", fix.id);
    const AgentCopyResult result =
        copy(AgentCopySource::row(agentProject.id, fix.id,
                                  {copyAt("08:00:00.000"), copyAt("12:00:00.000")}),
             AgentCopyToDo::agentTitle());
    ASSERT_EQ(result.entries.size(), 3u);
    ASSERT_EQ(result.createdToDoIds.size(), 1u);
    const PlanItem made = *fetchRecord<PlanItem>(db(), columnValue(result.createdToDoIds[0]));
    EXPECT_EQ(made.title, "Fix login");
    EXPECT_EQ(made.projectId, site.id);
    // The end of the first source, not of the last at 11:15: the to-do is made with the first
    // piece, and the later pieces reuse it.
    EXPECT_EQ(made.completedAt, copyAt("09:30:00.000"));
    EXPECT_EQ(made.plannedDay, "2025-03-10");
    for (const TimeEntry& e : result.entries) EXPECT_EQ(e.planItemId, made.id);

    // A second copy finds the to-do by its folded title and makes none.
    agentEntry("11:30:00.000", "11:45:00.000", fix.id);
    // The range starts at 11:20, so only the new entry is a source. Outer spaces and letter case
    // are ignored in the match, so "  FIX login " finds "Fix login".
    const AgentCopyResult second =
        copy(AgentCopySource::row(agentProject.id, fix.id,
                                  {copyAt("11:20:00.000"), copyAt("12:00:00.000")}),
             AgentCopyToDo::titled("  FIX login "));
    ASSERT_EQ(second.entries.size(), 1u);
    EXPECT_TRUE(second.createdToDoIds.empty());
    EXPECT_EQ(second.entries[0].planItemId, made.id);
}

TEST_F(AgentCopyTest, ARunningSourceContinuesAsTheUsersTimer) {
    const TimeEntry running = agentEntry("11:00:00.000", std::nullopt);
    // Already finished, with the same title the copy asks for.
    const PlanItem done = seedTodo(site, "Review", true);
    const AgentCopyResult result =
        copy(AgentCopySource::entry(running.id), AgentCopyToDo::titled("Review"));
    ASSERT_EQ(result.entries.size(), 1u);
    const TimeEntry timer = result.entries[0];
    EXPECT_TRUE(timer.isRunning());
    EXPECT_EQ(timer.startedAt, copyAt("11:00:00.000"));
    EXPECT_EQ(timer.copiedFromId, running.id);
    EXPECT_EQ(result.timer(), timer);
    // A new open to-do beside the finished match.
    ASSERT_EQ(result.createdToDoIds.size(), 1u);
    EXPECT_NE(result.createdToDoIds[0], done.id);
    EXPECT_EQ(timer.planItemId, result.createdToDoIds[0]);
    // A timer needs an open to-do, so the finished match is passed over, and the new one has no
    // completion time, unlike one made for finished time.
    EXPECT_FALSE(fetchRecord<PlanItem>(db(), columnValue(result.createdToDoIds[0]))->completedAt);
    // The agent entry records on.
    EXPECT_TRUE(fetchRecord<TimeEntry>(db(), columnValue(running.id))->isRunning());

    // A running source can only be copied with extend; asking for parallel is refused.
    EXPECT_EQ(testing::thrownError<CopyError>([&] {
                  copy(AgentCopySource::entry(running.id), AgentCopyToDo::none(),
                       AgentCopyOverlap::parallel);
              })->kind(),
              CopyError::Case::runningParallel);
}

// The to-do's project must be the target itself; one of the same company is not enough. The count
// is taken after seeding, so an entry written before the refusal would show.
TEST_F(AgentCopyTest, AnotherProjectsToDoIsRefusedAndNothingIsWritten) {
    const TimeEntry agent = agentEntry("10:00:00.000", "11:00:00.000");
    const Project other = seedProject(acme, "Other");
    const PlanItem elsewhere = seedTodo(other, "Elsewhere");
    const std::int64_t entries = count("time_entry");
    const auto error = testing::thrownError<TimeEntryError>(
        [&] { copy(AgentCopySource::entry(agent.id), AgentCopyToDo::existing(elsewhere.id)); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), TimeEntryError::Case::planItemMismatch);
    EXPECT_EQ(count("time_entry"), entries);
}

TEST_F(AgentCopyTest, UndoDeletesExactlyWhatTheCopyMade) {
    const PlanItem fix = seedTodo(agentProject, "Fix login");
    const PlanItem tidy = seedTodo(agentProject, "Tidy");
    const TimeEntry a = agentEntry("09:00:00.000", "09:30:00.000", fix.id);
    const TimeEntry b = agentEntry("10:00:00.000", "10:30:00.000", tidy.id);
    const TimeEntry mine = seedEntry(site, copyAt("08:00:00.000"), copyAt("08:30:00.000"));
    const AgentCopyResult first = copy(AgentCopySource::entry(a.id), AgentCopyToDo::agentTitle());
    const AgentCopyResult second = copy(AgentCopySource::entry(b.id), AgentCopyToDo::agentTitle());
    ASSERT_EQ(first.createdToDoIds.size(), 1u);
    ASSERT_EQ(second.createdToDoIds.size(), 1u);
    // The user adds time to the second copy's to-do.
    seedEntry(site, copyAt("07:00:00.000"), copyAt("07:30:00.000"), second.createdToDoIds[0]);

    // Copied entries go in both cases, but a created to-do goes only if no other entry uses it.
    // The first is deleted; the second stays with the user's 07:00 entry.
    service.undo(first);
    service.undo(second);
    for (const AgentCopyResult* result : {&first, &second}) {
        for (const TimeEntry& e : result->entries) {
            EXPECT_FALSE(fetchRecord<TimeEntry>(db(), columnValue(e.id)));
        }
    }
    EXPECT_FALSE(fetchRecord<PlanItem>(db(), columnValue(first.createdToDoIds[0])));
    EXPECT_TRUE(fetchRecord<PlanItem>(db(), columnValue(second.createdToDoIds[0])));
    // The user's earlier entry and the agent's original are not in the result, so undo must leave
    // them.
    EXPECT_TRUE(fetchRecord<TimeEntry>(db(), columnValue(mine.id)));
    EXPECT_TRUE(fetchRecord<TimeEntry>(db(), columnValue(a.id)));

    // A second undo finds its rows gone and must neither fail nor log an action.
    const std::int64_t before = mark();
    service.undo(first);
    EXPECT_TRUE(actionsSince(before).empty());
}

TEST_F(AgentCopyTest, CopiesAreGroupedByTheirAgentEntry) {
    const TimeEntry a = agentEntry("09:00:00.000", "09:30:00.000");
    const TimeEntry b = agentEntry("10:00:00.000", "10:30:00.000");
    const AgentCopyResult made = copy(AgentCopySource::entry(a.id), AgentCopyToDo::none());
    const std::vector<Uuid> ids{a.id, b.id};
    const auto grouped = service.copies(ids);
    // `b` has no copies and therefore no key in the map, so callers must look an id up before
    // reading its list.
    ASSERT_EQ(grouped.size(), 1u);
    EXPECT_EQ(grouped.at(a.id),
              (std::vector<ExistingAgentCopy>{{made.entries[0].id, a.id, site.id, "Site", "Acme"}}));
    // No ids give an empty map, not every copy there is.
    EXPECT_TRUE(service.copies({}).empty());
}

}  // namespace
}  // namespace quib
