/*
 * Drives sync passes against in-memory databases and a scripted path, then checks both the
 * returned outcome and what the pass left in the database. A test seeds a Mac's log and stored
 * path state, sets what the path will fetch, list or fail with, and calls PathSync::run with an
 * explicit time. The path's counters and recorded arguments show how far the pass got. Times
 * matter: a pass that takes in actions needs a time past their stamps, while join waits are
 * measured from a fixed morning. The last group runs the same passes over a temporary shared
 * folder.
 */
#include "sync/PathSync.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "../actionlog/MergeReadsFixture.hpp"
#include "FolderFixture.hpp"
#include "PassPathFake.hpp"
#include "PathSyncFixture.hpp"
#include "actionlog/ActionScope.hpp"
#include "actionlog/ActionSyncPosition.hpp"
#include "actionlog/AppDatabase.hpp"
#include "actionlog/MachineIdentity.hpp"
#include "actionlog/PathState.hpp"
#include "database/Database.hpp"
#include "services/CompanyService.hpp"
#include "services/DataServices.hpp"
#include "sync/ActionSyncReceive.hpp"
#include "sync/FolderPath.hpp"
#include "sync/PathError.hpp"
#include "sync/PathNames.hpp"
#include "sync/PathSyncIndex.hpp"

namespace quib::pathSyncTest {
namespace {

namespace fs = std::filesystem;
using ActionSync::Joined;
using ActionSync::Wire;
using passfake::FakePath;
using passfake::fetchedOf;

// Fixed keys let a test spell out file ids such as laptopKey + "/x.quibbatch" in what it expects.
// Two Macs may be given the same key on purpose, to put different actions at the same numbers. No
// Mac is bound to snapshotKey; it names snapshots.
const std::string laptopKey = "AAAAAAAA-0000-4000-8000-000000000001";
const std::string devboxKey = "BBBBBBBB-0000-4000-8000-000000000002";
const std::string snapshotKey = "00000000-AAAA-4AAA-8AAA-000000000001";

// Takes milliseconds since the epoch. The folder tests keep their clock in seconds and multiply by
// 1000 before they call this.
Instant at(std::int64_t ms) {
    return Instant(std::chrono::milliseconds(ms));
}
// 2026-03-10 08:00:00 UTC.
const Instant morning = at(1'773'129'600'000);

// What the services stamp actions with is the real clock: a pass that receives them must not
// find them ahead of its own time.
Instant realNow() {
    // The clock is read anew on every call, so call this after the actions are written. The added
    // minute covers stamps made up to the moment the pass starts.
    return systemNow() + std::chrono::minutes(1);
}

std::string computerName() {
    return "Test Mac";
}

// One Mac: its own database bound to its key, written through the services.
class Mac {
public:
    // Without a database given, the Mac gets an empty one in memory; the join backup test hands in
    // one on disk, because it looks for files beside it. The name source is set through a static
    // call, which each Mac repeats with the same function, so several Macs in one test do not
    // disturb each other.
    explicit Mac(const std::string& key, std::shared_ptr<AppDatabase> database = nullptr)
        : app(database ? std::move(database)
                       : AppDatabase::inMemory(DataServices::groupEndSteps())) {
        MachineIdentity::setComputerNameSource(computerName);
        MachineIdentity::bindMachine(app->writer(), key);
    }
    Database& db() { return app->writer(); }

    // Goes through the service rather than inserting a row, so that the company also enters the
    // log as actions and wires() can carry it to another Mac. How many actions one company makes
    // is not assumed anywhere; tests that need the number take it from wires().size().
    Uuid company(const std::string& name) {
        return CompanyService(app)
            .add(name, "#112233", "EUR", std::nullopt, false, false, morning)
            .id;
    }
    // True for exactly one row of that name. A company applied twice therefore reads as not held,
    // and a check for its presence fails on the duplicate too.
    bool holdsCompany(const std::string& name) {
        return db().scalarInteger("SELECT COUNT(*) FROM company WHERE name = ?", {name}) == 1;
    }
    // The empty position means that the receiver holds nothing yet, so this gives the log from its
    // start. Called again after another company, it returns the earlier actions followed by the
    // new ones, which lets a test cut the list at an earlier size.
    std::vector<Wire> wires() {
        return app->read([&] { return ActionSync::outgoing(db(), {}, std::nullopt); });
    }
    PathState state() {
        return app->read([&] { return PathState::read(db()); });
    }
    // Writes the state in a write of its own. Tests that also need a cursor store the state first
    // and then call PathSync::writePathIndex, which puts in the token, the header and the index
    // rows.
    void store(const PathState& state) {
        app->write([&] { writePathState(db(), state, true); });
    }
    // Writes the join record directly, so that a test can begin with a joined database without
    // passing through the wait or the merge of a first join.
    void markJoined() {
        db().execute("INSERT INTO log_join(id, joinedAt) VALUES (1, '2026-03-01T00:00:00.000Z')");
    }
    // Joined, the path it last identified being the fake path's.
    void joinedOnPath() {
        // The stored id has to match the one the path identifies with. With another id the pass
        // would first clear the state kept for the old path, as the test on another path shows.
        markJoined();
        PathState stored;
        stored.pathId = "PATH-1";
        store(stored);
    }
    // Asks the table itself, because the values in a PathState do not tell whether a row stands
    // behind them.
    bool rowExists() {
        return db().scalarInteger("SELECT EXISTS(SELECT 1 FROM path_state WHERE id = 1)") != 0;
    }

    // Shared, because every CompanyService made in company() takes it as well. Tests pass *app to
    // the pass and keep the Mac alive to look at the result.
    std::shared_ptr<AppDatabase> app;
};

// A fake path that keeps what each fetch was asked for.
class AskingPath : public FakePath {
public:
    // Notes the request before handing it on, so a fetch that throws is recorded too. The map
    // gives, by machine key, the number past which actions are wanted; a key that is missing asks
    // for all of that machine's.
    Fetched fetch(const Seqs& lacking) override {
        asked.push_back(lacking);
        return FakePath::fetch(lacking);
    }
    std::vector<Seqs> asked;
};

// --- the frame --------------------------------------------------------------------------

TEST(PathSyncFrame, ANewDatabaseWaitsOnAnEmptyPathAndTheFinalWriteInsertsTheRow) {
    Mac laptop(laptopKey);
    // With no row beforehand, whatever state() gives after the pass was inserted by the pass
    // itself.
    ASSERT_FALSE(laptop.rowExists());
    FakePath path;
    path.cursorChange = PathCursorChange{.token = Blob{1, 2, 3}, .header = "h1"};

    const PathSync::Outcome outcome = PathSync::run(*laptop.app, path, morning, true);

    EXPECT_EQ(outcome.waitingToJoin, PathSync::WaitReason::confirming);
    EXPECT_FALSE(outcome.joined.has_value());
    // The path is closed once even though the pass stopped early to wait.
    EXPECT_EQ(path.begun, 1);
    EXPECT_EQ(path.ended, 1);
    const PathState state = laptop.state();
    EXPECT_EQ(state.pathId, "PATH-1");
    EXPECT_EQ(state.emptySeenAt, morning);
    EXPECT_EQ(state.lastRunAt, morning);
    // Waiting to join counts as a run but not as a receive, so this time stays unset while
    // lastRunAt moves.
    EXPECT_FALSE(state.lastReceiveAt.has_value());
    EXPECT_FALSE(state.lastError.has_value());
    // A pass that stopped before going on keeps the path's cursor.
    EXPECT_EQ(state.token, (Blob{1, 2, 3}));
    EXPECT_EQ(state.pathIndex, "h1");
}

TEST(PathSyncFrame, AStateThatCannotBeReadFailsUnchangedAndWritesNothing) {
    Mac laptop(laptopKey);
    // The replacement table lacks the columns the state is read from, so the first read of the
    // state throws. Its one row shows afterwards whether anything was written over it.
    laptop.db().executeScript(
        "DROP TABLE path_state; CREATE TABLE path_state(odd TEXT); "
        "INSERT INTO path_state VALUES ('kept');");
    FakePath path;

    EXPECT_THROW(
        {
            try {
                // The inner handler tells a wrapped error from a plain one. If RunFailed arrives,
                // it is noted here and goes no further, so the outer check for DatabaseError fails
                // as well.
                PathSync::run(*laptop.app, path, morning, true);
            } catch (const PathSync::RunFailed&) {
                ADD_FAILURE() << "wrapped";
            }
        },
        DatabaseError);
    // The path is ended although it was never asked to identify itself: closing it does not depend
    // on how far the pass came.
    EXPECT_EQ(path.ended, 1);
    EXPECT_EQ(path.identified, 0);
    // Joins all rows into one string, so an added row shows up as well as a changed one.
    EXPECT_EQ(laptop.db().scalar("SELECT group_concat(odd) FROM path_state"),
              DatabaseValue("kept"));
}

TEST(PathSyncFrame, AFailedIdentifyOnAJoinedDatabaseIsRecordedAndKeepsTheCursor) {
    Mac laptop(laptopKey);
    laptop.markJoined();
    PathState stored;
    stored.pathId = "PATH-1";
    laptop.store(stored);
    // The cursor needs a value before the pass, or keeping it could not be told from never having
    // had one.
    laptop.app->write([&] {
        PathSync::writePathIndex(laptop.db(), PathCursorChange{.token = Blob{7}, .header = "h"});
    });
    FakePath path;
    path.identifyFails = [] { throw PathError::unreachable("The shared folder is offline."); };

    std::string text;
    try {
        PathSync::run(*laptop.app, path, morning, true);
        // Reached only if the pass returned normally. The handler takes PathError itself, so an
        // error wrapped as RunFailed would leave the test body and fail it.
        ADD_FAILURE() << "no error";
    } catch (const PathError& error) {
        text = error.what();
    }

    // The id from the stored row is what the path is asked to confirm. That holds for a failing
    // identify too, since the request is made before the failure.
    EXPECT_EQ(path.knownAsked, "PATH-1");
    EXPECT_EQ(path.ended, 1);
    const PathState state = laptop.state();
    EXPECT_EQ(state.lastError, text);
    // Guards the comparison above, which two empty texts would also pass.
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(state.lastRunAt, morning);
    // The failure adds its text and the run time to the row and leaves token and header alone, so
    // the next pass can go on from the same cursor.
    EXPECT_EQ(state.token, Blob{7});
    EXPECT_EQ(state.pathIndex, "h");
}

TEST(PathSyncFrame, AnotherPathClearsWhatBelongedToTheOldOneBeforeAnythingElse) {
    Mac laptop(laptopKey);
    laptop.markJoined();
    // The fields checked at the end are given values first; one that began empty would pass
    // without having been cleared.
    PathState stored;
    stored.pathId = "PATH-OLD";
    stored.snapshotSentAt = morning;
    stored.snapshotSentKey = snapshotKey;
    stored.emptySeenAt = morning;
    stored.pathNote = PathNote{.toSend = 3};
    stored.ownChecked = {{laptopKey + "/x.quibbatch", PathState::Stamp{.size = 10}}};
    stored.unreadableSince = {{laptopKey + "/y.quibbatch", morning}};
    stored.unverified = {{laptopKey + "/z.quibbatch", morning}};
    stored.behind = {{laptopKey, PathState::Behind{.from = 4}}};
    laptop.store(stored);
    laptop.app->write([&] {
        PathSync::writePathIndex(
            laptop.db(),
            PathCursorChange{.token = Blob{7},
                             .header = "h",
                             .upserted = {PathIndexRow{.name = "n", .type = "batch"}}});
    });
    FakePath path;
    path.identity.id = "PATH-NEW";
    // Starts false and turns true only if the callback runs while the path has not been fetched
    // from. A callback that never runs fails the check just as one that comes too late does.
    bool calledEarly = false;
    const Instant now = morning + std::chrono::hours(1);

    const PathSync::Outcome outcome =
        PathSync::run(*laptop.app, path, now, true, [&] { calledEarly = path.fetchCount == 0; });

    EXPECT_TRUE(calledEarly);
    EXPECT_EQ(path.knownAsked, "PATH-OLD");
    // The stored state had this Mac's key behind from 4. That was learned from the old path's
    // files, so it must not carry over into the outcome for the new one.
    EXPECT_FALSE(outcome.behind);
    const PathState state = laptop.state();
    EXPECT_EQ(state.pathId, "PATH-NEW");
    EXPECT_FALSE(state.snapshotSentAt.has_value());
    EXPECT_FALSE(state.snapshotSentKey.has_value());
    EXPECT_FALSE(state.emptySeenAt.has_value());
    EXPECT_FALSE(state.pathNote.has_value());
    EXPECT_TRUE(state.ownChecked.empty());
    EXPECT_TRUE(state.unreadableSince.empty());
    EXPECT_TRUE(state.unverified.empty());
    EXPECT_TRUE(state.behind.empty());
    // Token, header and index rows go together. A token left from the old path, or rows naming its
    // files, would describe a folder this pass is not looking at.
    EXPECT_FALSE(state.token.has_value());
    EXPECT_FALSE(state.pathIndex.has_value());
    EXPECT_EQ(laptop.db().scalarInteger("SELECT COUNT(*) FROM path_index"), 0);
}

TEST(PathSyncFrame, AWaitingPassMovesOnlyTheRunTime) {
    Mac laptop(laptopKey);
    PathState stored;
    stored.pathId = "PATH-1";
    // First seen empty at morning and looked at again 10 seconds later, so the minute is not over
    // and the pass waits once more.
    stored.emptySeenAt = morning;
    stored.lastRunAt = morning;
    stored.lastReceiveAt = morning;
    stored.lastSendAt = morning;
    stored.lastFoldAt = morning;
    laptop.store(stored);
    // As read back, with the row's mark of its stamps, which the pass leaves as it is.
    PathState expected = laptop.state();
    FakePath path;
    const Instant now = morning + std::chrono::seconds(10);

    const PathSync::Outcome outcome = PathSync::run(*laptop.app, path, now, true);

    EXPECT_EQ(outcome.waitingToJoin, PathSync::WaitReason::confirming);
    // Comparing the whole state with one field changed catches any other field the pass might
    // move, including the receive, send and fold times set above.
    expected.lastRunAt = now;
    EXPECT_EQ(laptop.state(), expected);
}

TEST(PathSyncFrame, TheFinalWriteTakesTheTimesAndTheCursorThePassEarned) {
    // The four flags go straight to PathSync::finish, which lets the test combine them without
    // building a pass that would lead there.
    struct Case {
        const char* name;
        bool received, sent, goOn, resetCursor;
        // What the stored cursor reads afterwards; the old one is token 7, header "h".
        std::optional<Blob> token;
        std::optional<std::string> header;
        std::int64_t rows;
    };
    // The index starts with row a, and the path's change adds row b under token 8. Where the
    // change is taken, both rows remain: 2. A pass that went on without receiving leaves token 7
    // and the 1 row. With resetCursor the old row goes first, so the change leaves just b, and its
    // token is not kept because the change was not rebuilt from nothing; without the change, 0
    // rows are left.
    const std::vector<Case> cases = {
        {"went on, took nothing in", false, false, true, false, Blob{7}, "h", 1},
        {"stopped before going on", false, false, false, false, Blob{8}, "other", 2},
        {"received", true, false, true, false, Blob{8}, "other", 2},
        {"received and sent", true, true, true, false, Blob{8}, "other", 2},
        {"another path, change not rebuilt", true, false, true, true, std::nullopt, "other", 1},
        {"went on, took nothing in, another path", false, false, true, true, std::nullopt,
         std::nullopt, 0},
    };
    for (const Case& c : cases) {
        Mac laptop(laptopKey);
        PathState stored;
        stored.pathId = "PATH-1";
        stored.lastReceiveAt = morning;
        stored.lastSendAt = morning;
        stored.pathNote = PathNote{.toSend = 3};
        // This state is also what finish is given below, and it carries no token. The first case
        // still reads token 7 afterwards, so the cursor comes from the row and the path's change,
        // not from the state handed in.
        laptop.store(stored);
        laptop.app->write([&] {
            PathSync::writePathIndex(
                laptop.db(),
                PathCursorChange{.token = Blob{7},
                                 .header = "h",
                                 .upserted = {PathIndexRow{.name = "a", .type = "batch"}}});
        });
        FakePath path;
        path.cursorChange =
            PathCursorChange{.token = Blob{8},
                             .header = "other",
                             .upserted = {PathIndexRow{.name = "b", .type = "batch"}}};
        // Filled in by hand with values no pass produced, so the checks show that finish hands the
        // outcome back as it came and copies the skipped files into the row.
        PathSync::Outcome outcome;
        outcome.received = 4;
        outcome.skipped = {Skipped{.name = "f", .why = Skipped::Why::foreign}};
        const PathSync::BehindMap behind = {{laptopKey, PathState::Behind{.from = 2}}};
        // Five minutes past the stored times, so a time that moved can be told from one that was
        // kept.
        const Instant now = morning + std::chrono::minutes(5);

        const PathSync::Outcome given =
            PathSync::finish(*laptop.app, stored, outcome, behind, path, std::nullopt, c.received,
                             c.sent, c.goOn, c.resetCursor, false, now);

        EXPECT_EQ(given, outcome) << c.name;
        const PathState state = laptop.state();
        EXPECT_EQ(state.lastRunAt, now) << c.name;
        EXPECT_EQ(state.lastReceiveAt, c.received ? now : morning) << c.name;
        EXPECT_EQ(state.lastSendAt, c.sent ? now : morning) << c.name;
        EXPECT_EQ(state.skipped, outcome.skipped) << c.name;
        EXPECT_EQ(state.behind, behind) << c.name;
        // The path keeps no note, so none stays stored.
        EXPECT_FALSE(state.pathNote.has_value()) << c.name;
        EXPECT_EQ(state.token, c.token) << c.name;
        EXPECT_EQ(state.pathIndex, c.header) << c.name;
        EXPECT_EQ(laptop.db().scalarInteger("SELECT COUNT(*) FROM path_index"), c.rows) << c.name;
    }
}

TEST(PathSyncFrame, TheNoteIsStoredWithThePassTime) {
    Mac laptop(laptopKey);
    FakePath path;
    // The path leaves asOf unset; the pass fills it in when it stores the note.
    path.pathNote = PathNote{.quotaExceeded = true};

    PathSync::run(*laptop.app, path, morning, true);

    const PathState state = laptop.state();
    ASSERT_TRUE(state.pathNote.has_value());
    EXPECT_TRUE(state.pathNote->quotaExceeded);
    // asOf is in seconds where the pass time is in milliseconds: 1'773'129'600'000 divided by
    // 1000.
    EXPECT_EQ(state.pathNote->asOf, 1'773'129'600.0);
}

TEST(PathSyncFrame, RunFailedWrapsOnlyWhenTimersWereCutAndOnlyOnce) {
    // With no cuts the very same exception pointer comes back, so a caller still catches the
    // original type, as the frame tests do with PathError and DatabaseError.
    const auto error = std::make_exception_ptr(std::runtime_error("disk gone"));
    EXPECT_EQ(PathSync::runFailed(error, {}), error);

    ActionSync::Cut cut;
    cut.title = "Writing";
    const auto wrapped = PathSync::runFailed(error, {cut});
    ASSERT_NE(wrapped, error);
    // An error that is already a RunFailed is returned as it is. The two cuts offered here are
    // dropped, which is why the count below is still 1.
    EXPECT_EQ(PathSync::runFailed(wrapped, {cut, cut}), wrapped);
    try {
        // An exception pointer can be looked into only by throwing it. If it held another type,
        // the handler would not match and the test would fail.
        std::rethrow_exception(wrapped);
    } catch (const PathSync::RunFailed& failed) {
        EXPECT_STREQ(failed.what(), "disk gone");
        EXPECT_EQ(failed.cuts().size(), 1u);
        // The wrapper keeps the original error beside the cuts, while what() repeats its text.
        EXPECT_EQ(failed.error(), error);
    }
}

// --- the first join ---------------------------------------------------------------------

TEST(PathSyncFirstJoin, WhatOnThePathMakesTheJoinWait) {
    // A batch of another Mac that cannot be read in full. Its actions 1 to 4 exist but cannot be
    // taken, so a join now would leave them out.
    Skipped damaged{.name = "x.quibbatch",
                    .key = devboxKey,
                    .why = Skipped::Why::partial,
                    .first = 1,
                    .last = 4};
    // The sync client's second copy of a file. It holds nothing back, since it stands for no
    // actions of its own.
    Skipped copy{.name = "x 2.quibbatch", .key = devboxKey, .why = Skipped::Why::conflictCopy};
    // Left damaged by this Mac itself before it left the path to join it again.
    Skipped ownDamaged{.name = "y.quibbatch",
                       .key = laptopKey,
                       .why = Skipped::Why::partial,
                       .first = 1,
                       .last = 2};
    // A claim whose batch has not come yet, filed under the snapshot's key and not a Mac's. It
    // makes the join wait for the snapshot, unless a damaged batch is there too, which is the
    // reason reported first.
    Skipped arriving{.name = "0000000000000000001.claim",
                     .key = snapshotKey,
                     .why = Skipped::Why::partial,
                     .first = 1,
                     .claimLength = 100,
                     .isClaim = true};
    struct Case {
        const char* name;
        std::vector<Skipped> skipped;
        std::optional<PathSync::WaitReason> waits;
    };
    const std::vector<Case> cases = {
        {"a damaged batch", {damaged}, PathSync::WaitReason::unreadable},
        {"a damaged batch beside a snapshot arriving",
         {arriving, damaged},
         PathSync::WaitReason::unreadable},
        {"a snapshot claim without its batch", {arriving}, PathSync::WaitReason::snapshot},
        {"a copy only", {copy}, std::nullopt},
        {"a damaged batch of this Mac's own", {ownDamaged}, std::nullopt},
        {"a damaged batch of this Mac's own beside another's",
         {ownDamaged, damaged},
         PathSync::WaitReason::unreadable},
    };
    // One devbox serves all the cases; each case makes a new laptop, so a join in one cannot
    // affect the next.
    Mac devbox(devboxKey);
    devbox.company("Acme");
    for (const Case& c : cases) {
        Mac laptop(laptopKey);
        FakePath path;
        // The fetch also brings a readable batch. Without the skipped files the laptop could join
        // at once, so the wait comes from them alone.
        Fetched fetched = fetchedOf(devboxKey, devbox.wires());
        fetched.skipped = c.skipped;
        path.fetches = {fetched};

        const PathSync::Outcome outcome = PathSync::run(*laptop.app, path, realNow(), true);

        EXPECT_EQ(outcome.waitingToJoin, c.waits) << c.name;
        EXPECT_EQ(outcome.joined.has_value(), !c.waits) << c.name;
        // Skipped files are reported whether or not the pass joins.
        EXPECT_EQ(outcome.skipped, c.skipped) << c.name;
        EXPECT_EQ(laptop.holdsCompany("Acme"), !c.waits) << c.name;
        // A waiting pass stops after its first fetch. One that joined by receiving fetches again
        // in the same pass.
        EXPECT_EQ(path.fetchCount, c.waits ? 1 : 2) << c.name;
    }
}

// A path that holds a machine's files in some form but none to take is not empty: a key
// folder under a changed name holds the join back, and a batch whose claim is not there yet
// lets this Mac join having received nothing, never as the path's first Mac.
TEST(PathSyncFirstJoin, APathHoldingAnotherMacsFilesIsNeverJoinedAsItsFirst) {
    // Foreign by its file name, yet with a known writer. That writer is what tells it from an
    // unrelated file and shows that a machine has worked here.
    Skipped renamed{.name = "0e000000-0000-4000-8000-00000000000e",
                    .why = Skipped::Why::foreign,
                    .writer = "0E000000-0000-4000-8000-00000000000E"};
    {
        Mac laptop(laptopKey);
        FakePath path;
        Fetched fetched;
        fetched.skipped = {renamed};
        path.fetches = {fetched};
        const PathSync::Outcome outcome = PathSync::run(*laptop.app, path, realNow(), true);
        EXPECT_EQ(outcome.waitingToJoin, PathSync::WaitReason::unreadable);
        EXPECT_FALSE(outcome.joined);
        // The path does not count as empty, so the minute towards joining as the first Mac does
        // not begin.
        EXPECT_FALSE(laptop.state().emptySeenAt);
    }
    {
        Mac laptop(laptopKey);
        FakePath path;
        Fetched fetched;
        // Puts the batch's id among the listed files without delivering the batch itself: actions
        // 5 to 6 are known to exist, but there is nothing to take.
        fetched.chain.editListed() = {devboxKey + "/" + Batch::name(5, 6, devboxKey)};
        path.fetches = {fetched};
        const PathSync::Outcome outcome = PathSync::run(*laptop.app, path, realNow(), true);
        EXPECT_FALSE(outcome.waitingToJoin);
        // Received with a count of 0. Joining as first would claim that nobody had written here,
        // which the listed file contradicts.
        EXPECT_EQ(outcome.joined, ActionSync::Joined::Way::received);
        EXPECT_EQ(outcome.received, 0);
    }
}

TEST(PathSyncFirstJoin, AnEmptyPathIsJoinedOnlyOnceItStayedEmptyAMinute) {
    Mac laptop(laptopKey);
    FakePath path;
    // Offsets from morning, run in turn on one database, so each step meets the state the step
    // before it left. At -30 the first sighting moves back to -30. At 29 only 59 seconds have
    // passed since then, so the pass waits; at 30 it is exactly 60, which is enough. The joining
    // step does not use seen.
    struct Step {
        std::chrono::seconds after;
        bool joins;
        std::chrono::seconds seen;  // when the path counts as first seen empty
    };
    // A clock set back behind the first sighting starts the minute again from itself.
    for (const Step step : {Step{std::chrono::seconds(0), false, std::chrono::seconds(0)},
                            Step{std::chrono::seconds(-30), false, std::chrono::seconds(-30)},
                            Step{std::chrono::seconds(29), false, std::chrono::seconds(-30)},
                            Step{std::chrono::seconds(30), true, {}}}) {
        const PathSync::Outcome outcome =
            PathSync::run(*laptop.app, path, morning + step.after, true);
        const PathState state = laptop.state();
        if (step.joins) {
            EXPECT_EQ(outcome.joined, Joined::Way::first);
            EXPECT_FALSE(outcome.waitingToJoin.has_value());
            // The sighting has done its work once the Mac has joined, and is removed in the same
            // pass.
            EXPECT_FALSE(state.emptySeenAt.has_value());
            EXPECT_TRUE(PathState::joined(laptop.db()));
        } else {
            EXPECT_EQ(outcome.waitingToJoin, PathSync::WaitReason::confirming)
                << step.after.count();
            EXPECT_EQ(state.emptySeenAt, morning + step.seen) << step.after.count();
            EXPECT_FALSE(PathState::joined(laptop.db()));
        }
    }
}

// A sync client brings another start's identity file, and none of its Macs' work yet, into
// the copy this Mac has waited on: the minute starts again from that look, so that the work
// has its minute to follow the file before this Mac becomes the first of its own start.
TEST(PathSyncFirstJoin, AnotherStartThatCameInMakesTheMinuteStartAgain) {
    Mac laptop(laptopKey);
    FakePath path;
    // Holds no batches, just the skipped identity file. There is still nothing to receive, so the
    // path goes on counting as empty.
    Fetched besideAnother;
    besideAnother.skipped.push_back(
        Skipped{.name = "quib-path.json", .why = Skipped::Why::otherPath});
    path.fetches = {Fetched{}, besideAnother};
    // At 70 the minute counted from 0 is over and the Mac would join, but the new identity file
    // moves the sighting to 70. At 100 only 30 seconds have passed since then; at 130 the full 60
    // have, and the Mac joins as first.
    struct Step {
        std::chrono::seconds after;
        bool joins;
        std::chrono::seconds seen;
    };
    for (const Step step : {Step{std::chrono::seconds(0), false, std::chrono::seconds(0)},
                            Step{std::chrono::seconds(70), false, std::chrono::seconds(70)},
                            Step{std::chrono::seconds(100), false, std::chrono::seconds(70)},
                            Step{std::chrono::seconds(130), true, {}}}) {
        SCOPED_TRACE(step.after.count());
        const PathSync::Outcome outcome =
            PathSync::run(*laptop.app, path, morning + step.after, true);
        if (step.joins) {
            EXPECT_EQ(outcome.joined, Joined::Way::first);
            EXPECT_TRUE(PathState::joined(laptop.db()));
        } else {
            EXPECT_EQ(outcome.waitingToJoin, PathSync::WaitReason::confirming);
            EXPECT_EQ(laptop.state().emptySeenAt, morning + step.seen);
            EXPECT_FALSE(PathState::joined(laptop.db()));
        }
    }
}

TEST(PathSyncFirstJoin, OnlyAJoinThatReceivedReceivesAgainInTheSamePass) {
    // The way is decided by whether the path already holds actions under this Mac's key. If it
    // does, the Mac is coming back to a log it was part of; if not, its own log has to be merged
    // with the other one.
    struct Case {
        const char* name;
        bool pathHoldsOwn;
        Joined::Way way;
    };
    for (const Case c : {Case{"own actions on the path", true, Joined::Way::received},
                         Case{"another log only", false, Joined::Way::merged}}) {
        Mac laptop(laptopKey);
        laptop.company("Mine");
        Mac devbox(devboxKey);
        devbox.company("Early");
        // Taken before "Late" is written, so the first fetch lacks that company and the second
        // brings it.
        std::vector<Wire> first = devbox.wires();
        if (c.pathHoldsOwn) {
            // The laptop's actions travel inside a batch written by the devbox. The machine an
            // action belongs to need not be the one that wrote the file.
            for (const Wire& wire : laptop.wires()) first.push_back(wire);
        }
        devbox.company("Late");
        FakePath path;
        path.fetches = {fetchedOf(devboxKey, first), fetchedOf(devboxKey, devbox.wires())};

        const PathSync::Outcome outcome = PathSync::run(*laptop.app, path, realNow(), true);

        EXPECT_EQ(outcome.joined, c.way) << c.name;
        // Both ways fetch twice, so the count does not tell them apart. Whether "Late" was taken
        // in does.
        EXPECT_EQ(path.fetchCount, 2) << c.name;
        EXPECT_TRUE(laptop.holdsCompany("Early")) << c.name;
        EXPECT_EQ(laptop.holdsCompany("Late"), c.way == Joined::Way::received) << c.name;
    }
}

TEST(PathSyncFirstJoin, AJoinedMacNamesItsPathBeforeThePassCanDieInItsSend) {
    // A process killed in its send writes nothing more: what the row holds at that moment is
    // what its next pass starts from, and a joined Mac naming no path would start a new
    // identity in a folder that only looks empty.
    Mac laptop(laptopKey);
    // Gives the laptop an action of its own, so that the pass has something to send after the join
    // and reaches the send.
    laptop.company("Mine");
    Mac devbox(devboxKey);
    devbox.company("Theirs");
    FakePath path;
    path.fetches = {fetchedOf(devboxKey, devbox.wires())};
    // Left unset if the send is never reached, in which case the check for true fails as well.
    std::optional<bool> joinedAtSend;
    std::optional<std::string> pathIdAtSend;
    path.sendFails = [&](const auto&) {
        // Read from inside the send, these show what an earlier step of the same pass had already
        // written. Reading after the pass would not do, since a pass that fails may still write to
        // the row on its way out.
        joinedAtSend = PathState::joined(laptop.db());
        pathIdAtSend = PathState::readPathId(laptop.db());
        throw std::runtime_error("killed");
    };

    EXPECT_THROW(PathSync::run(*laptop.app, path, realNow(), true), std::runtime_error);

    ASSERT_EQ(joinedAtSend, true);
    EXPECT_EQ(pathIdAtSend, "PATH-1");

    // The next pass asks the folder for the path it joined, which an emptied folder refuses.
    path.sendFails = nullptr;
    // Runs on what the failed pass left behind. The id it asks for can have come only from the
    // row.
    PathSync::run(*laptop.app, path, realNow(), true);
    EXPECT_EQ(path.knownAsked, "PATH-1");
}

TEST(PathSyncFirstJoin, AMergingJoinTakesOneSafetyCopyPerPathAndMac) {
    std::string pattern = (fs::temp_directory_path() / "quib-pass-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable buffer; afterwards
    // pattern holds the real folder name.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path base = pattern;
    Mac devbox(devboxKey);
    devbox.company("Theirs");
    // Path id and machine key together: a copy made for another path, or by another Mac, would not
    // count as this one.
    const std::string key = "PATH-1/" + laptopKey;

    for (const bool copiedBefore : {false, true}) {
        const fs::path folder = base / (copiedBefore ? "again" : "first");
        // On disk, because the safety copy is a file in the data folder, which is counted below.
        AppDatabase::OpenOptions options = testing::dataFolderOptions(folder);
        Mac laptop(laptopKey, AppDatabase::onDisk(options));
        laptop.company("Mine");
        if (copiedBefore) {
            // The second round begins as if the copy for this path and Mac had been made earlier,
            // although no such file is in its folder. The pass goes by the stored mark, so the
            // count stays at 0.
            PathState stored;
            stored.pathId = "PATH-1";
            stored.joinBackedUpFor = key;
            laptop.store(stored);
        }
        FakePath path;
        path.fetches = {fetchedOf(devboxKey, devbox.wires())};

        const PathSync::Outcome outcome = PathSync::run(*laptop.app, path, realNow(), true);

        ASSERT_EQ(outcome.joined, Joined::Way::merged);
        int copies = 0;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path().filename().string().starts_with("quib-before-join-")) ++copies;
        }
        EXPECT_EQ(copies, copiedBefore ? 0 : 1);
        // The mark reads the same in both rounds: written along with the copy in the first, left
        // standing in the second.
        EXPECT_EQ(laptop.state().joinBackedUpFor, key);
        EXPECT_TRUE(laptop.holdsCompany("Theirs"));
        EXPECT_TRUE(laptop.holdsCompany("Mine"));
    }
    // The form that takes an error code does not throw, so a leftover folder cannot fail the test.
    std::error_code ignored;
    fs::remove_all(base, ignored);
}

// --- the receive ------------------------------------------------------------------------

TEST(PathSyncReceive, AMacBehindOnItsOwnKeyTakesNoneOfItsOwnNumbersButTheOthersArrive) {
    Mac laptop(laptopKey);
    laptop.joinedOnPath();
    laptop.company("Mine");
    // Another database once wrote under this Mac's key: its batch on the path holds other
    // actions at the same numbers.
    Mac impostor(laptopKey);
    impostor.company("Not mine");
    // Built from the impostor's log, but under the laptop's own key. On the path it looks like a
    // file this laptop sent, at numbers where its log says something else.
    const Batch own(laptopKey, laptopKey, impostor.wires());
    const FetchedBatch listed{own.name(), laptopKey, own};
    Mac devbox(devboxKey);
    devbox.company("Theirs");

    AskingPath path;
    // The listing has to agree with itself: the same batch id stands in the chain, the ids and the
    // stamps, and highest gives its last number. No stamp for it is stored, so nothing marks the
    // file as already compared.
    path.listing.batches = {listed};
    path.listing.chain = {listed.id()};
    path.listing.ids = {listed.id()};
    path.listing.highest = {{laptopKey, own.last}};
    path.listing.stamps = {{listed.id(), PathState::Stamp{.size = 100, .modified = 1.0}}};
    Fetched fetched = fetchedOf(devboxKey, devbox.wires());
    // The path hands over the laptop's own batch although it was not asked for. The check on "Not
    // mine" shows that it is still not applied.
    fetched.batches.push_back(listed);
    path.fetches = {fetched};

    const PathSync::Outcome outcome = PathSync::run(*laptop.app, path, realNow(), true);

    ASSERT_EQ(path.asked.size(), 1u);
    // No number lies past the largest one, so this asks for nothing under the laptop's own key,
    // while other keys are asked for as usual.
    EXPECT_EQ(path.asked[0].at(laptopKey), std::numeric_limits<std::int64_t>::max());
    EXPECT_TRUE(outcome.behind);
    EXPECT_TRUE(laptop.state().behind.contains(laptopKey));
    EXPECT_TRUE(laptop.holdsCompany("Theirs"));
    EXPECT_TRUE(laptop.holdsCompany("Mine"));
    EXPECT_FALSE(laptop.holdsCompany("Not mine"));
}

// A Mac put back to an older copy was found behind from its first number written again; a
// fold on the path has since taken the own batches that showed it, and those left show the
// key behind only from higher up. The numbers between are written twice all the same, so the
// lower mark stands; only own files that agree with the log again take it away, and only
// where the chain of them reaches the mark: a batch past a gap (the claim below it emptied,
// a batch below it not yet arrived) is not read, and tells nothing.
TEST(PathSyncReceive, AMarkStandsWhileOwnFilesStillShowTheKeyBehindFromHigherUp) {
    struct Case {
        const char* name;
        bool batchDiffers;
        bool pastAGap;
        std::optional<std::int64_t> from;
    };
    const std::vector<Case> cases = {
        {"the batch left differs from the log", true, false, 1},
        {"the batch left agrees with the log", false, false, std::nullopt},
        {"the batch left agrees but lies past a gap", false, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mac laptop(laptopKey);
        laptop.joinedOnPath();
        laptop.company("First");
        // The number of actions the first company made, measured because it is not fixed. The
        // batch left on the path must start after them.
        const std::size_t firstCount = laptop.wires().size();
        laptop.company("Second");
        Mac impostor(laptopKey);
        impostor.company("Other first");
        impostor.company("Other second");
        // Both sources use the laptop's key. The impostor's actions differ at the same numbers;
        // the laptop's own are what its log holds.
        std::vector<Wire> left = c.batchDiffers ? impostor.wires() : laptop.wires();
        ASSERT_GT(left.size(), firstCount);
        // Drops the actions of the first company, as a fold would have taken them. With numbers
        // from 1 and a firstCount of 2, the batch left would start at 3, above the stored mark at
        // 1.
        left.erase(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(firstCount));
        const Batch own(laptopKey, laptopKey, left);
        ASSERT_GT(own.first, 1);
        const FetchedBatch listed{own.name(), laptopKey, own};
        PathState stored = laptop.state();
        // The mark from the earlier pass: behind from number 1. Judged by the batch alone, the
        // laptop would be behind from own.first at the lowest, and the mark must not move up to
        // that.
        stored.behind[laptopKey] = PathState::Behind{1, 0, std::nullopt};
        laptop.store(stored);

        AskingPath path;
        path.listing.batches = {listed};
        path.listing.chain = {listed.id()};
        path.listing.ids = {listed.id()};
        path.listing.highest = {{laptopKey, own.last}};
        // The fold's cover and the batch left make one chain; past a gap the chain stops
        // below the mark.
        path.listing.reach = {{laptopKey, c.pastAGap ? 0 : own.last}};
        path.listing.stamps = {{listed.id(), PathState::Stamp{.size = 100, .modified = 1.0}}};
        Fetched fetched;
        fetched.batches.push_back(listed);
        path.fetches = {fetched};

        PathSync::run(*laptop.app, path, realNow(), true);

        const std::map<std::string, PathState::Behind> behind = laptop.state().behind;
        if (c.from) {
            // Asserted first, because at() throws on a missing key and would hide the reason.
            ASSERT_TRUE(behind.contains(laptopKey));
            EXPECT_EQ(behind.at(laptopKey).from, *c.from);
        } else {
            EXPECT_FALSE(behind.contains(laptopKey));
        }
    }
}

// A forgotten Mac's numbers past its forget and numbers a snapshot overtook stay on the path,
// and every pass fetches them as it fetches the rest; the merge refuses them on each. The
// pass tells only of the refusals the stored refused set (what the status lists) gained in
// it: the overtaken ones, the first time.
TEST(PathSyncReceive, APassTellsOnlyOfRefusalsTheStatusListsAndOnlyTheFirstTime) {
    const std::string tabletKey = "DDDDDDDD-0000-4000-8000-000000000004";
    Mac laptop(laptopKey);
    laptop.joinedOnPath();
    laptop.company("Mine");
    Mac devbox(devboxKey);
    devbox.company("Before");
    // Kept apart from the later list: these are what the laptop holds and what the devbox is
    // forgotten at. "Late" comes after them.
    const std::vector<Wire> before = devbox.wires();
    devbox.company("Late");
    Mac tablet(tabletKey);
    tablet.company("Overtaken");
    const std::vector<Wire> overtaken = tablet.wires();
    ASSERT_FALSE(overtaken.empty());
    laptop.app->write([&] {
        // The laptop has to hold the devbox's early actions before any pass, so that the position
        // below has an entry for that key.
        ActionSync::receive(laptop.db(), before, realNow(), nullptr, false, nullptr);
        // The devbox is forgotten at all this log holds of it; a snapshot made after the
        // tablet wrote covers what this log holds, and none of the tablet's numbers.
        const ActionSync::Position holds = ActionSync::position(laptop.db());
        // A JSON object from machine key to the last number covered. The tablet has no entry, so
        // none of its numbers are covered by the snapshot.
        const std::string covers = "{\"" + devboxKey + "\":" +
                                   std::to_string(holds.at(devboxKey)) + ",\"" + laptopKey +
                                   "\":" + std::to_string(holds.at(laptopKey)) + "}";
        // Sets the forget mark at the last action of "Before", which puts "Late" past it. The
        // conflict clause covers a device row that is already there.
        testing::writeUnlogged(
            laptop.db(),
            "INSERT INTO device(id, name, createdAt, updatedAt, forgottenSeq) VALUES (?, 'Mac', "
            "'c', 'u', ?) ON CONFLICT(id) DO UPDATE SET forgottenSeq = excluded.forgottenSeq",
            {columnValue(*Uuid::parse(devboxKey)), before.back().seq});
        // The cut lies one past the stamp of the tablet's last action. All its actions are thus
        // older than the snapshot and missing from it, which is what makes them overtaken.
        testing::writeUnlogged(
            laptop.db(),
            "INSERT INTO snapshot_head(id, cut, maker, covers, walls, createdAt, updatedAt) "
            "VALUES (?, ?, ?, ?, '{}', 'c', 'u')",
            {columnValue(*Uuid::parse(snapshotKey)), overtaken.back().atWall + 1, laptopKey,
             covers});
    });
    // Read after the set-up and before the first pass, so it gives the numbers the passes should
    // ask from.
    const ActionSync::Position held =
        laptop.app->read([&] { return ActionSync::position(laptop.db()); });

    AskingPath path;
    Fetched onPath = fetchedOf(devboxKey, devbox.wires());
    onPath.batches.push_back(fetchedOf(tabletKey, overtaken).batches.front());
    path.fetches = {onPath};
    const std::vector<std::string> refusedTablet = [&] {
        std::vector<std::string> ids;
        for (const Wire& wire : overtaken) ids.push_back(wire.id());
        return ids;
    }();
    // Checks as it collects: a refusal for any other reason, such as one of the forgotten devbox's
    // actions, fails here and is not silently counted.
    const auto ids = [](const PathSync::Outcome& outcome) {
        std::vector<std::string> found;
        for (const auto& refusal : outcome.refused) {
            EXPECT_EQ(refusal.reason, ActionSync::Reason::overtaken) << refusal.id;
            found.push_back(refusal.id);
        }
        return found;
    };
    // The refused set is read as one number for the machine, the highest refused. It equals the
    // tablet's last number after the first pass, and the second must leave it there.
    const auto storedRefused = [&] {
        return laptop.app->read([&] {
            return laptop.db().scalarInteger("SELECT seq FROM log_refused WHERE machine = ?",
                                             {tabletKey});
        });
    };

    const PathSync::Outcome first = PathSync::run(*laptop.app, path, realNow(), true);
    EXPECT_EQ(ids(first), refusedTablet);
    EXPECT_EQ(storedRefused(), overtaken.back().seq);
    EXPECT_FALSE(laptop.holdsCompany("Late"));
    EXPECT_FALSE(laptop.holdsCompany("Overtaken"));

    const PathSync::Outcome second = PathSync::run(*laptop.app, path, realNow(), true);
    // The path still offers the same actions and they are refused again, but the stored set gains
    // nothing, so there is nothing to tell.
    EXPECT_EQ(ids(second), std::vector<std::string>{});
    EXPECT_EQ(storedRefused(), overtaken.back().seq);

    // Both passes asked the path for all past what the log holds, refused numbers too.
    ASSERT_EQ(path.asked.size(), 2u);
    for (const ActionPath::Seqs& asked : path.asked) {
        // The devbox is asked for from the held position, which lies below "Late". The refusal
        // does not move that number up. The tablet has no entry since the log holds nothing of it.
        EXPECT_EQ(asked.at(devboxKey), held.at(devboxKey));
        EXPECT_FALSE(asked.contains(tabletKey));
    }
}

TEST(PathSyncReceive, StampsOfOwnFilesNoLongerListedAreForgottenOthersStay) {
    Mac laptop(laptopKey);
    laptop.markJoined();
    laptop.company("Mine");
    // Ids are built as key, slash, batch name, as the path lists them. The key at the front
    // decides whose file a stamp belongs to.
    const std::string gone = laptopKey + "/" + Batch::name(1, 1, laptopKey);
    const std::string foreign = devboxKey + "/" + Batch::name(1, 1, devboxKey);
    // Listed files of this Mac's between and after the gone ones keep their stamps.
    const std::string kept = laptopKey + "/" + Batch::name(2, 3, laptopKey);
    const std::string goneToo = laptopKey + "/" + Batch::name(4, 4, laptopKey);
    const std::string keptLast = laptopKey + "/" + Batch::name(5, 6, laptopKey);
    PathState stored;
    stored.pathId = "PATH-1";
    // Of these five stamps the listing names two. The two unlisted ones under the laptop's key go;
    // the devbox's stays although it is unlisted too, because the listing is held against own
    // files only.
    stored.ownChecked = {{gone, PathState::Stamp{.size = 5}},
                         {foreign, PathState::Stamp{.size = 6}},
                         {kept, PathState::Stamp{.size = 7}},
                         {goneToo, PathState::Stamp{.size = 8}},
                         {keptLast, PathState::Stamp{.size = 9}}};
    laptop.store(stored);
    FakePath path;
    path.listing.ids = {kept, keptLast};

    PathSync::run(*laptop.app, path, realNow(), true);

    const PathState state = laptop.state();
    EXPECT_FALSE(state.ownChecked.contains(gone));
    EXPECT_FALSE(state.ownChecked.contains(goneToo));
    EXPECT_TRUE(state.ownChecked.contains(foreign));
    EXPECT_TRUE(state.ownChecked.contains(kept));
    EXPECT_TRUE(state.ownChecked.contains(keptLast));
}

// The stamps a pass hands its path come with the mark they were stored under, so that a held
// path knows them again without comparing; the row's mark moves only with what the pass did.
TEST(PathSyncReceive, APassHandsTheStoredMarkAndTheRowMarksAnewOnlyWhenItsStampsChange) {
    const std::string foreign = devboxKey + "/" + Batch::name(1, 1, devboxKey);
    const std::string gone = laptopKey + "/" + Batch::name(1, 1, laptopKey);
    // The first four fields set up the pass and the last two say what it should do. Handing over
    // the mark depends on the path being the same, and marking anew on the stamps having changed,
    // so the two are checked separately.
    struct Case {
        const char* what;
        const char* pathId;  // the path the pass finds
        bool work;           // this Mac has an action to send
        bool unlisted;       // a stamp of this Mac's names a file the path no longer lists
        bool handsMark;
        bool marksAnew;
    };
    const Case cases[] = {
        {"nothing new", "PATH-1", false, false, true, false},
        {"a batch sent", "PATH-1", true, false, true, true},
        {"an own file gone from the listing", "PATH-1", false, true, true, true},
        {"another path", "PATH-2", false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mac laptop(laptopKey);
        laptop.markJoined();
        if (c.work) laptop.company("Mine");
        PathState stored;
        stored.pathId = "PATH-1";
        stored.ownChecked = {{foreign, PathState::Stamp{.size = 6}}};
        if (c.unlisted) stored.ownChecked[gone] = PathState::Stamp{.size = 5};
        laptop.store(stored);
        // Read back and not taken from stored, because the mark is given when the row is written.
        const PathState before = laptop.state();
        ASSERT_TRUE(before.ownCheckedMark);
        FakePath path;
        path.identity.id = c.pathId;

        PathSync::run(*laptop.app, path, realNow(), true);

        ASSERT_EQ(path.ownAsked.size(), 1u);
        const auto& [handed, mark] = path.ownAsked[0];
        // On another path the pass hands over no stamps and no mark: those stored describe files
        // in the old one.
        EXPECT_EQ(handed, c.handsMark ? before.ownChecked : ActionPath::Stamps{});
        EXPECT_EQ(mark, c.handsMark ? before.ownCheckedMark : std::nullopt);
        const PathState after = laptop.state();
        ASSERT_TRUE(after.ownCheckedMark);
        // Stamps and mark move together or not at all. A new mark with the old stamps would make a
        // held path compare for nothing; an old mark with new stamps would make it trust what it
        // no longer matches.
        EXPECT_EQ(after.ownChecked != before.ownChecked, c.marksAnew);
        EXPECT_EQ(after.ownCheckedMark != before.ownCheckedMark, c.marksAnew);
        // The next pass hands what this one left, under the row's mark.
        FakePath next;
        next.identity.id = c.pathId;
        PathSync::run(*laptop.app, next, realNow(), true);
        ASSERT_EQ(next.ownAsked.size(), 1u);
        EXPECT_EQ(next.ownAsked[0].first, after.ownChecked);
        EXPECT_EQ(next.ownAsked[0].second, after.ownCheckedMark);
    }
}

TEST(PathSyncReceive, AWireWhoseFieldsNameAHostileColumnStaysHeldAndChangesNothing) {
    Mac laptop(laptopKey);
    laptop.joinedOnPath();
    laptop.company("Mine");
    Mac devbox(devboxKey);
    devbox.company("Theirs");
    std::vector<Wire> wires = devbox.wires();
    // Looks for the action on the company table, as a company may leave actions on other tables
    // too.
    const auto found = std::find_if(wires.begin(), wires.end(),
                                    [](const Wire& wire) { return wire.table == "company"; });
    ASSERT_NE(found, wires.end());
    Wire& hostile = *found;
    // Decoded, the first key holds a double quote followed by SQL, so it names no column of
    // company. The second key is an ordinary one, which shows that the action is held as a whole
    // and not applied in part.
    hostile.fields = R"({"x\");DROP TABLE company;--":"'boom'","name":"'Theirs'"})";
    FakePath path;
    path.fetches = {fetchedOf(devboxKey, wires)};

    const PathSync::Outcome outcome = PathSync::run(*laptop.app, path, realNow(), true);

    // At least one, since other actions of the same Mac may be held along with it. The inbox must
    // hold exactly as many as the outcome reports.
    EXPECT_GE(outcome.waiting, 1);
    EXPECT_EQ(laptop.db().scalarInteger("SELECT COUNT(*) FROM action_inbox WHERE machine = ?",
                                        {devboxKey}),
              outcome.waiting);
    EXPECT_TRUE(laptop.holdsCompany("Mine"));
    EXPECT_FALSE(laptop.holdsCompany("Theirs"));
    // Shows as well that the table still exists, since the query would throw without it.
    EXPECT_EQ(laptop.db().scalarInteger("SELECT COUNT(*) FROM company"), 1);
}

// --- through a shared folder ------------------------------------------------------------

class PathSyncFolder : public folderfixture::TemporaryShare {};

TEST_F(PathSyncFolder, AnEmptySharedFolderIsJoinedOnTheSecondLookAMinuteLater) {
    // The folder reads this variable through a reference, so adding to it moves the folder's time.
    // The pass gets its own time as an argument, and both must move by the same 60 seconds.
    FolderPath::Date clock = folderfixture::december16;
    FolderPath::IO io = FolderPath::IO::live(root_);
    io.now = [&clock] { return clock; };
    FolderPath folder(root_, io, base_ / "home");
    Mac laptop(laptopKey);
    const Instant start = at(std::int64_t(folderfixture::december16) * 1000);

    const PathSync::Outcome waited = PathSync::run(*laptop.app, folder, start, true);
    clock += 60;
    const PathSync::Outcome joined =
        PathSync::run(*laptop.app, folder, start + std::chrono::seconds(60), true);

    EXPECT_EQ(waited.waitingToJoin, PathSync::WaitReason::confirming);
    EXPECT_EQ(joined.joined, Joined::Way::first);
    // The laptop has no company yet, so the join has nothing of its own to write.
    EXPECT_EQ(joined.joinWritten, 0);
    const PathState state = laptop.state();
    ASSERT_TRUE(state.pathId.has_value());
    // The folder makes up its own id, so the test can ask only that there is one.
    EXPECT_FALSE(state.pathId->empty());
    EXPECT_FALSE(state.emptySeenAt.has_value());
    EXPECT_FALSE(state.lastError.has_value());
    EXPECT_TRUE(PathState::joined(laptop.db()));
    expectOutsideUntouched();
}

TEST_F(PathSyncFolder, AClaimedBatchTooLargeToReadMakesTheFirstJoinWaitUnreadable) {
    FolderPath::IO io = FolderPath::IO::live(root_);
    io.now = [] { return folderfixture::december16; };
    FolderPath folder(root_, io, base_ / "home");
    // Called outside a pass, so that the folder has its identity before the devbox's files are
    // laid in it.
    folder.identify(std::nullopt, {}, std::nullopt);
    const std::string huge = Batch::name(1, 2, devboxKey);
    fs::create_directories(root_ / devboxKey);
    // 5 MiB of blanks, 5,242,880 bytes, in a file named as a batch of actions 1 to 2. The name is
    // well formed, so the size is what keeps it from being read.
    folderfixture::writeText(root_ / devboxKey / huge, std::string(5 * 1024 * 1024, ' '));
    // The claim names the batch, so the file counts as claimed work of another Mac and not as one
    // still waiting for its claim.
    folderfixture::writeText(root_ / devboxKey / claimName(1),
                             R"({"batch":")" + huge + R"(","format":1,"length":10})");
    Mac laptop(laptopKey);

    const PathSync::Outcome outcome = PathSync::run(
        *laptop.app, folder, at(std::int64_t(folderfixture::december16) * 1000), true);

    EXPECT_EQ(outcome.waitingToJoin, PathSync::WaitReason::unreadable);
    EXPECT_FALSE(PathState::joined(laptop.db()));
    const PathState state = laptop.state();
    // The waiting pass also stores what it skipped, under the batch's id and not the claim's.
    ASSERT_EQ(state.skipped.size(), 1u);
    EXPECT_EQ(state.skipped[0].id(), devboxKey + "/" + huge);
    EXPECT_EQ(state.skipped[0].why, Skipped::Why::partial);
    expectOutsideUntouched();
}

}  // namespace
}  // namespace quib::pathSyncTest
