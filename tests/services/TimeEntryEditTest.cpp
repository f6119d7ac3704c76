/*
 * Exercises saving an edit to a time entry: merging it with the stored row, checking times,
 * guarding agent time, restarting and stopping timers, and allowing one running timer per target
 * and machine. An edit usually starts as an exact image of a record, and the test then alters the
 * fields it is about. Writes made directly to the database stand in for another writer that
 * changed the row in the meantime. Tests about machines pass a device key of their own; the others
 * go through the service's update. The last test covers how the machine's key is normalised for
 * such comparisons.
 */
#include <gtest/gtest.h>

#include "EntryServiceFixture.hpp"
#include "model/CaseMapping.hpp"
#include "model/Heartbeat.hpp"
#include "services/RunningTimers.hpp"
#include "services/TimeEntryService.hpp"

namespace quib {
namespace {

using testing::at;
using TimeEntryError = TimeEntryService::TimeEntryError;
using Case = TimeEntryError::Case;

class TimeEntryEditTest : public testing::EntryServiceTest {
protected:
    // Gives an edit that changes nothing. It leaves startZone, loaded and the two flags at their
    // defaults, so a test that needs them sets them itself.
    EntryEdit editOf(const TimeEntry& entry) {
        EntryEdit edit;
        edit.id = entry.id;
        edit.projectId = entry.projectId;
        edit.planItemId = entry.planItemId;
        edit.startedAt = entry.startedAt;
        edit.endedAt = entry.endedAt;
        edit.note = entry.note;
        return edit;
    }
    // Writes the whole record past the service, with none of its merging or checks.
    void store(const TimeEntry& entry) {
        app->write([&] {
            ActionScope::scope(db(), ActionKind::entryEdit, [&] { updateRecord(db(), entry); });
        });
    }
    // Works on its own copy and returns it; the caller's record keeps the old key. The whole
    // record is written, so a stale one would put old fields back, which is why later calls reload
    // the entry first.
    TimeEntry withKey(TimeEntry entry, std::optional<std::string> key) {
        entry.deviceKey = std::move(key);
        store(entry);
        return entry;
    }
    // The edit as made on the Mac that holds `key`.
    void updateAs(const std::string& key, const EntryEdit& edit) {
        // updateInWrite expects to run inside a write and takes the machine's key as an argument.
        // That lets one test act as a chosen machine, which service.update offers no parameter
        // for.
        app->write([&] { TimeEntryService::updateInWrite(db(), key, edit, now); });
    }
    std::int64_t heartbeats(const Uuid& entryId) {
        return db().scalarInteger("SELECT COUNT(*) FROM heartbeat WHERE entryId = ?",
                                  {columnValue(entryId)});
    }
};

TEST_F(TimeEntryEditTest, SavesTheEditInOneEntryEditAction) {
    PlanItem todo = seedTodo(project);
    TimeEntry entry =
        seedEntry(project, at("2025-03-10 09:00:00.000"), at("2025-03-10 10:00:00.000"));
    EntryEdit edit = editOf(entry);
    edit.planItemId = todo.id;
    edit.startedAt = at("2025-03-10 08:30:00.000");
    // Blanks and the line break around the note are trimmed before it is stored, leaving
    // "kickoff".
    edit.note = "  kickoff \n";
    edit.startZone = "Europe/Berlin";
    const std::int64_t before = mark();
    service.update(edit, now, utc);
    TimeEntry saved = *load<TimeEntry>(entry.id);
    EXPECT_EQ(saved.planItemId, todo.id);
    EXPECT_EQ(saved.startedAt, at("2025-03-10 08:30:00.000"));
    EXPECT_EQ(saved.note, std::optional<std::string>("kickoff"));
    EXPECT_EQ(saved.startZone, std::optional<std::string>("Europe/Berlin"));
    EXPECT_EQ(saved.updatedAt, now);
    EXPECT_EQ(saved.createdAt, entry.createdAt);
    // Several fields changed, yet the log holds a single update.
    EXPECT_EQ(kinds(actionsSince(before)),
              std::vector<std::string>{"entry.edit time_entry update"});

    // The edit is otherwise valid, so the unknown id is the one reason left for a refusal.
    edit.id = Uuid::random();
    EXPECT_EQ(errorOf([&] { service.update(edit, now, utc); }), TimeEntryError(Case::notFound));
}

TEST_F(TimeEntryEditTest, MergesWithWhatWasLoadedAndRefusesStaleEditsWhenAsked) {
    TimeEntry entry =
        seedEntry(project, at("2025-03-10 09:00:00.000"), at("2025-03-10 10:00:00.000"));
    // Taken before the other writer's change, as an editor would hold it. The merge compares three
    // values: loaded, stored and edited.
    const EntryFields loaded(entry);
    TimeEntry moved = entry;
    moved.startedAt = at("2025-03-10 09:15:00.000");  // another writer, meanwhile
    store(moved);

    // Only the note was edited: the moved start survives.
    EntryEdit noteOnly = editOf(entry);
    // The edit still carries the start 09:00, but that equals the loaded start, so it doesn't
    // count as a change and the stored 09:15 stays. Both sides changed different fields, so
    // refusingStale finds no conflict.
    noteOnly.note = "call";
    noteOnly.loaded = loaded;
    noteOnly.refusingStale = true;
    service.update(noteOnly, now, utc);
    EXPECT_EQ(load<TimeEntry>(entry.id)->startedAt, at("2025-03-10 09:15:00.000"));
    EXPECT_EQ(load<TimeEntry>(entry.id)->note, std::optional<std::string>("call"));

    // Both changed the start: refused when asked, else the user's start wins.
    EntryEdit start = editOf(entry);
    // Now loaded, stored and edited starts all differ: 09:00, 09:15 and 08:45. The loaded note is
    // given as "call", the same as the stored one, so the start is the only conflict.
    start.startedAt = at("2025-03-10 08:45:00.000");
    start.note = "call";
    start.loaded =
        EntryFields(entry.projectId, std::nullopt, entry.startedAt, entry.endedAt, "call");
    start.refusingStale = true;
    auto stale = errorOf([&] { service.update(start, now, utc); });
    ASSERT_TRUE(stale);
    EXPECT_EQ(std::string(stale->what()), "That entry changed while you had it open.");
    EXPECT_EQ(load<TimeEntry>(entry.id)->startedAt, at("2025-03-10 09:15:00.000"));
    // The same edit without the flag goes through, and 08:45 replaces 09:15.
    start.refusingStale = false;
    service.update(start, now, utc);
    EXPECT_EQ(load<TimeEntry>(entry.id)->startedAt, at("2025-03-10 08:45:00.000"));
}

TEST_F(TimeEntryEditTest, NoteMergeRules) {
    TimeEntry entry =
        seedEntry(project, at("2025-03-10 09:00:00.000"), at("2025-03-10 10:00:00.000"));
    TimeEntry noted = entry;
    noted.note = "stored";
    store(noted);

    EntryEdit untouched = editOf(entry);  // loaded without a note, none given
    // Loaded and edited notes are both empty, so the user changed nothing and the note stored
    // meanwhile survives.
    untouched.loaded = EntryFields(entry);
    service.update(untouched, now, utc);
    EXPECT_EQ(load<TimeEntry>(entry.id)->note, std::optional<std::string>("stored"));

    EntryEdit cleared = editOf(noted);
    cleared.loaded = EntryFields(noted);
    // A note of blanks trims to nothing. It differs from the loaded "stored", so it is a real
    // change and clears the note to no value rather than to an empty text.
    cleared.note = "   ";
    service.update(cleared, now, utc);
    EXPECT_FALSE(load<TimeEntry>(entry.id)->note.has_value());
}

TEST_F(TimeEntryEditTest, KeepingTheStopTakesTheStoredEnd) {
    TimeEntry entry = seedEntry(project, at("2025-03-10 09:00:00.000"), std::nullopt);
    TimeEntry stopped = entry;
    stopped.endedAt = at("2025-03-10 10:00:00.000");
    store(stopped);

    EntryEdit edit = editOf(entry);  // the editor still shows it running
    // The edit's end is empty because it was built while the entry ran. Without this flag an empty
    // end on a stopped entry would restart it.
    edit.keepingStop = true;
    edit.startedAt = at("2025-03-10 09:05:00.000");
    service.update(edit, now, utc);
    EXPECT_EQ(load<TimeEntry>(entry.id)->endedAt, at("2025-03-10 10:00:00.000"));
    // No heartbeat means that the save did not restart the timer.
    EXPECT_EQ(heartbeats(entry.id), 0);

    // The start is checked against the stored end of 10:00, not against the edit's empty one, so
    // 10:30 is refused.
    edit.startedAt = at("2025-03-10 10:30:00.000");
    auto error = errorOf([&] { service.update(edit, now, utc); });
    ASSERT_TRUE(error);
    EXPECT_EQ(std::string(error->what()), "End is the same as the start");
}

TEST_F(TimeEntryEditTest, UnchangedTimesSkipTheTimeChecks) {
    // This entry ends after now, which an edit of its times would not allow. Moving it to another
    // project leaves the times alone and is accepted.
    TimeEntry entry =
        seedEntry(project, at("2025-03-10 11:00:00.000"), at("2025-03-10 13:00:00.000"));
    Project other = seedProject(company, "Other");
    EntryEdit edit = editOf(entry);
    edit.projectId = other.id;
    edit.note = "moved";
    service.update(edit, now, utc);
    EXPECT_EQ(load<TimeEntry>(entry.id)->projectId, other.id);

    // 12:30 is earlier than the stored 13:00 but still in the future. Because the end has changed,
    // the check applies again.
    edit.endedAt = at("2025-03-10 12:30:00.000");
    EXPECT_EQ(errorOf([&] { service.update(edit, now, utc); }), TimeEntryError(Case::futureEnd));
}

TEST_F(TimeEntryEditTest, AgentTimeStaysUnderAgentProjectsAndIsNeverRestarted) {
    Company agentCompany = seedCompany("Claude", "USD", std::string("claude"));
    Project agentProject = seedProject(agentCompany, "repo-a");
    Project otherAgentProject = seedProject(agentCompany, "repo-b");
    TimeEntry agent = seedEntry(agentProject, at("2025-03-10 09:00:00.000"),
                                at("2025-03-10 10:00:00.000"), std::nullopt, "session");

    EntryEdit toUser = editOf(agent);
    // This project belongs to an ordinary company, so the move is refused. The next edit stays
    // within the agent's company and is allowed.
    toUser.projectId = project.id;
    auto refused = errorOf([&] { service.update(toUser, now, utc); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(std::string(refused->what()),
              "That entry is an agent's own record and stays under its company. Copy it instead "
              "(quib-cli agent copy).");

    EntryEdit toAgent = editOf(agent);
    toAgent.projectId = otherAgentProject.id;
    service.update(toAgent, now, utc);
    EXPECT_EQ(load<TimeEntry>(agent.id)->projectId, otherAgentProject.id);

    // Reloaded because the project has changed; an edit built from the old record would move the
    // entry back.
    TimeEntry stored = *load<TimeEntry>(agent.id);
    EntryEdit restart = editOf(stored);
    // Clearing the end asks for a restart, which agent time does not permit.
    restart.endedAt.reset();
    EXPECT_EQ(errorOf([&] { service.update(restart, now, utc); }),
              TimeEntryError(Case::agentTimeStays));
    EXPECT_EQ(load<TimeEntry>(agent.id), stored);
    // With keepingStop the same empty end means "take the stored end", so there is no restart to
    // refuse.
    restart.keepingStop = true;
    service.update(restart, now, utc);
    EXPECT_EQ(load<TimeEntry>(agent.id)->endedAt, stored.endedAt);
}

TEST_F(TimeEntryEditTest, RestartingNeedsAnActiveTargetButStoppingDoesNot) {
    Project archived = seedProject(company, "Old");
    TimeEntry stopped =
        seedEntry(archived, at("2025-03-10 09:00:00.000"), at("2025-03-10 10:00:00.000"));
    TimeEntry running = seedEntry(archived, at("2025-03-10 11:00:00.000"), std::nullopt);
    // Archived only after both entries exist, so one of them is still running in an archived
    // project.
    archived.isArchived = true;
    app->write([&] {
        ActionScope::scope(db(), ActionKind::projectArchive, [&] { updateRecord(db(), archived); });
    });

    EntryEdit restart = editOf(stopped);
    restart.endedAt.reset();
    // The error carries the archived project's name.
    EXPECT_EQ(errorOf([&] { service.update(restart, now, utc); }),
              TimeEntryError(Case::archived, "Old"));

    // Stopping is allowed in an archived project; otherwise a timer left running there could not
    // be ended by an edit.
    EntryEdit stop = editOf(running);
    stop.endedAt = at("2025-03-10 11:30:00.000");
    service.update(stop, now, utc);
    EXPECT_EQ(load<TimeEntry>(running.id)->endedAt, at("2025-03-10 11:30:00.000"));
}

TEST_F(TimeEntryEditTest, HeartbeatFollowsRunningAndStopped) {
    TimeEntry entry =
        seedEntry(project, at("2025-03-10 09:00:00.000"), at("2025-03-10 10:00:00.000"));
    EntryEdit restart = editOf(entry);
    restart.endedAt.reset();
    service.update(restart, now, utc);
    EXPECT_TRUE(load<TimeEntry>(entry.id)->isRunning());
    // The restart creates the heartbeat with the time of the edit.
    EXPECT_EQ(
        db().scalar("SELECT lastAliveAt FROM heartbeat WHERE entryId = ?", {columnValue(entry.id)}),
        DatabaseValue(columnValue(now)));

    EntryEdit note = editOf(*load<TimeEntry>(entry.id));
    note.note = "still running";
    // Saved five minutes past 12:00 on purpose. The heartbeat must still hold the earlier now,
    // since an edit that neither starts nor stops the timer leaves it alone.
    service.update(note, at("2025-03-10 12:05:00.000"), utc);
    EXPECT_EQ(
        db().scalar("SELECT lastAliveAt FROM heartbeat WHERE entryId = ?", {columnValue(entry.id)}),
        DatabaseValue(columnValue(now)));

    EntryEdit stop = editOf(*load<TimeEntry>(entry.id));
    stop.endedAt = at("2025-03-10 11:00:00.000");
    service.update(stop, now, utc);
    // Giving the running entry an end removes its heartbeat.
    EXPECT_EQ(heartbeats(entry.id), 0);
}

TEST_F(TimeEntryEditTest, OneTimerPerTargetAndMachine) {
    // Contains letters, so the lower-case variant used further down really is a different text.
    const std::string here = "0A0B0C0D-0000-4000-8000-000000000001";
    const std::string elsewhere = "5B0C2D7E-0000-4000-8000-00000000AAAA";
    PlanItem todo = seedTodo(project, "Design");
    TimeEntry runningHere =
        withKey(seedEntry(project, at("2025-03-10 11:00:00.000"), std::nullopt, todo.id), here);
    TimeEntry stopped = withKey(
        seedEntry(project, at("2025-03-10 09:00:00.000"), at("2025-03-10 10:00:00.000"), todo.id),
        here);

    EntryEdit restart = editOf(stopped);
    // Same to-do and same key as the entry already running, so this restart must be refused.
    restart.endedAt.reset();
    auto refused = errorOf([&] { updateAs(here, restart); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(std::string(refused->what()), "A timer is already running on Design.");

    // The same key in lower case is the same machine.
    withKey(*load<TimeEntry>(runningHere.id), casemapping::lower(here));
    // The earlier refusal wrote nothing, so the same edit can be tried again.
    EXPECT_EQ(errorOf([&] { updateAs(here, restart); }),
              TimeEntryError(Case::alreadyRunning, "Design"));

    // Another machine's timer on the to-do does not conflict with this Mac's entry.
    withKey(*load<TimeEntry>(runningHere.id), elsewhere);
    updateAs(here, restart);
    // Two timers now run on the to-do, one per machine.
    EXPECT_TRUE(load<TimeEntry>(stopped.id)->isRunning());

    // An entry of that other machine conflicts only with that machine's timers.
    TimeEntry theirs = withKey(
        seedEntry(project, at("2025-03-10 08:00:00.000"), at("2025-03-10 08:30:00.000"), todo.id),
        elsewhere);
    EntryEdit restartTheirs = editOf(theirs);
    restartTheirs.endedAt.reset();
    // The check goes by the entry's own key, not by the key of the machine making the edit. The
    // other machine already has a timer on Design, so the restart is refused even though it is
    // asked for here.
    EXPECT_EQ(errorOf([&] { updateAs(here, restartTheirs); }),
              TimeEntryError(Case::alreadyRunning, "Design"));

    // Moving a running entry onto the project's own target conflicts the same way.
    TimeEntry onProject =
        withKey(seedEntry(project, at("2025-03-10 11:30:00.000"), std::nullopt), here);
    // Reloaded because the restart above left this entry running, and only a running entry can
    // collide with another timer.
    EntryEdit move = editOf(*load<TimeEntry>(stopped.id));
    move.planItemId.reset();
    // With the to-do cleared, the target is the project itself, so the error names "Site" instead
    // of a to-do.
    EXPECT_EQ(errorOf([&] { updateAs(here, move); }), TimeEntryError(Case::alreadyRunning, "Site"));
    // An empty to-do means the project's own target, not everything in the project: the two timers
    // on Design are left out. It also shows that the refused move was not stored.
    EXPECT_EQ(RunningTimers::runningOnTarget(db(), project.id, std::nullopt, std::nullopt),
              std::vector<TimeEntry>{*load<TimeEntry>(onProject.id)});
}

TEST_F(TimeEntryEditTest, ThisMacKeysAreTheNormalHeldKey) {
    // Without a held key there is nothing to match, so the set is empty.
    EXPECT_TRUE(RunningTimers::thisMacKeys(db(), std::nullopt).empty());
    const std::string key = "5b0c2d7e-0000-4000-8000-00000000abcd";
    // A key in UUID form is brought to upper case, while "laptop" below is no UUID and stays as it
    // is.
    EXPECT_EQ(RunningTimers::thisMacKeys(db(), key),
              std::set<std::string>{"5B0C2D7E-0000-4000-8000-00000000ABCD"});
    EXPECT_EQ(RunningTimers::thisMacKeys(db(), std::string("laptop")),
              std::set<std::string>{"laptop"});
}

}  // namespace
}  // namespace quib
