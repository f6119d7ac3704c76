/*
 * Drives leaving a path and the steps around it: the joined check, the fetch of a chain for a
 * rejoin, the wait for the pass lock and a blocking run of one pass. Tests that need a key file or
 * a lock file on disk open their database through KeyedFolder, while the others use one in memory
 * from macUnder. joinPath then writes the rows of a joined path, which the call under test must
 * clear, keep or judge. Where a path is needed, a FakePath answers for it and counts what was
 * asked, so a test can show both what a call returned and how far it went.
 */
#include "sync/PathSyncLeave.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../services/RecordBuilders.hpp"
#include "MergeMachines.hpp"
#include "PassPathFake.hpp"
#include "PathSyncFixture.hpp"
#include "actionlog/ActionSyncPosition.hpp"
#include "actionlog/AppDatabase.hpp"
#include "actionlog/MachineIdentity.hpp"
#include "actionlog/PathState.hpp"
#include "database/Database.hpp"
#include "platform/LockFile.hpp"
#include "services/CompanyService.hpp"
#include "services/DataServices.hpp"
#include "sync/PathError.hpp"
#include "sync/PathSync.hpp"
#include "sync/PathSyncBlocking.hpp"
#include "sync/PathSyncIndex.hpp"

namespace quib::pathSyncLeaveTest {
namespace {

namespace fs = std::filesystem;
using passfake::FakePath;

// Spelled in upper case, the form that leave reports even where the key file holds the same key in
// lower case.
const std::string leavingKey = "AAAAAAAA-0000-4000-8000-0000000000A1";

// Given to setComputerNameSource so that the name expected from a leave does not depend on the
// computer that runs the tests.
std::string leavingComputerName() {
    return "Leaving Mac";
}

// A Mac in memory, which holds no key of its own.
std::shared_ptr<AppDatabase> macUnder(const std::string& key) {
    auto app = AppDatabase::inMemory(DataServices::groupEndSteps());
    MachineIdentity::setComputerNameSource(leavingComputerName);
    // Binding a key to the writer is not the same as holding one: a leave on such a database
    // reports neither key nor name.
    MachineIdentity::bindMachine(app->writer(), key);
    return app;
}

// Writes the state, the join row and one index row in a single write. The two flags leave out the
// path id or the join row, so that a test can have either half of a join without the other.
void joinPath(AppDatabase& app, bool withPathId, bool withJoin) {
    Database& db = app.writer();
    app.write([&] {
        PathState state;
        if (withPathId) state.pathId = "PATH-1";
        // Set even without a path id. The rejoin test offers a path that shares only this
        // ancestor, PATH-0, and expects it to be refused.
        state.pathFrom = {"PATH-0"};
        writePathState(db, state, true);
        if (withJoin) {
            db.execute("INSERT INTO log_join(id, joinedAt) VALUES (1, '2026-03-01 00:00:00.000')");
        }
        // Exactly one index row, which later checks count: 0 after a leave, still 1 after a chain
        // was fetched for a rejoin.
        PathSync::writePathIndex(
            db, PathCursorChange{.token = Blob{7},
                                 .header = "h",
                                 .upserted = {PathIndexRow{.name = "a", .type = "batch"}}});
    });
}

// The table name becomes part of the SQL text, as a name cannot be bound like a value. Callers
// pass literals.
std::int64_t rowsOf(AppDatabase& app, const std::string& table) {
    return app.writer().scalarInteger("SELECT COUNT(*) FROM " + table);
}

// --- leaving ----------------------------------------------------------------------------

// A data folder whose `device-key` file holds `key` as written there.
class KeyedFolder {
public:
    explicit KeyedFolder(const std::string& key) {
        // mkdtemp replaces the X's in place, so the pattern must be a writable string. Each folder
        // gets a name of its own, which keeps the lock files of separate tests apart.
        std::string pattern = (fs::temp_directory_path() / "quib-leave-XXXXXX").string();
        root_ = fs::path(::mkdtemp(pattern.data()));
        // The stream is a temporary, closed at the end of this statement, so the key is on disk
        // before open() starts the database.
        std::ofstream(root_ / AppDatabase::deviceKeyFileName) << key << "\n";
    }
    // Declare the folder before the database opened from it: locals are destroyed in reverse
    // order, so the test's handle on the database goes before the files do.
    ~KeyedFolder() {
        std::error_code ignored;
        // The overload with an error code reports a failed removal without throwing, since an
        // exception leaving a destructor would end the test program.
        fs::remove_all(root_, ignored);
    }
    // One object owns the folder. A copy's destructor would remove it while the other object still
    // used it.
    KeyedFolder(const KeyedFolder&) = delete;
    KeyedFolder& operator=(const KeyedFolder&) = delete;

    const fs::path& root() const { return root_; }

    // Opened and written once, so that the machines list knows this Mac's name.
    std::shared_ptr<AppDatabase> open() const {
        AppDatabase::OpenOptions options = testing::dataFolderOptions(root_);
        MachineIdentity::setComputerNameSource(leavingComputerName);
        auto app = AppDatabase::onDisk(options);
        CompanyService(app).add("Acme", "#112233", "EUR", std::nullopt, false, false, systemNow());
        return app;
    }

private:
    fs::path root_;
};

TEST(PathSyncLeave, LeavingForgetsTheJoinTheStateAndTheIndexAndNamesWhatWasLeft) {
    KeyedFolder folder(leavingKey);
    auto app = folder.open();
    joinPath(*app, true, true);
    // Without this check the expectations after the leave could pass on a database that was never
    // joined.
    ASSERT_TRUE(PathSync::joinedThroughAPath(*app));

    const PathSync::Left left = PathSync::leave(*app);

    // The path id comes from the state that the leave deletes, so it has to be read before the
    // rows go.
    EXPECT_EQ(left, (PathSync::Left{.pathId = "PATH-1", .key = leavingKey, .name = "Leaving Mac"}));
    EXPECT_EQ(rowsOf(*app, "log_join"), 0);
    EXPECT_EQ(rowsOf(*app, "path_state"), 0);
    EXPECT_EQ(rowsOf(*app, "path_index"), 0);
    EXPECT_FALSE(PathSync::joinedThroughAPath(*app));
    EXPECT_FALSE(app->read([&] { return PathState::joined(app->writer()); }));
}

// A pass of this data folder under way: the leave waits for it to end, so the pass cannot
// write its state back over the leave.
TEST(PathSyncLeave, ALeaveWaitsForAPassOfItsDataFolderToEnd) {
    KeyedFolder folder(leavingKey);
    auto app = folder.open();
    joinPath(*app, true, true);
    // The test holds the lock itself, in the same process as the leave. The lock must therefore
    // keep out a second claim from its own process as well as one from another.
    std::optional<LockFile> pass = LockFile::claim(folder.root(), PathSync::passLockFileName);
    ASSERT_TRUE(pass);

    std::atomic<bool> left{false};
    std::thread leaving([&] {
        // An exception that escapes a thread's function ends the whole program. One swallowed here
        // still shows, because the database then remains joined at the last check.
        try {
            PathSync::leave(*app);
        } catch (...) {
        }
        // Set after a throw as well, so a false value before the release means that the leave had
        // neither finished nor given up.
        left = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds{300});
    // Both values are sampled before the release but checked only after the join. A failed ASSERT
    // in between would return with the thread still joinable, and destroying it would end the
    // program.
    const bool leftMeanwhile = left;
    const bool joinedMeanwhile = PathSync::joinedThroughAPath(*app);
    pass->release();
    leaving.join();

    EXPECT_FALSE(leftMeanwhile);
    EXPECT_TRUE(joinedMeanwhile);
    EXPECT_TRUE(left);
    EXPECT_FALSE(PathSync::joinedThroughAPath(*app));
}

// A pass that never lets go (stopped, or hung on a folder that does not answer) keeps a
// later pass or leave waiting only so long: the wait then ends with a sentence that names
// the holder's process where it marked the lock, and what to do.
TEST(PathSyncLeave, AWaitForAPassThatNeverEndsGivesUpNamingItsProcess) {
    KeyedFolder folder(leavingKey);
    auto app = folder.open();
    // The part both messages share. Its 5 seconds are fixed text: the waits below last 50
    // milliseconds and still expect the same words.
    const std::string tail =
        " has held logsync.lock for more than 5 seconds: it may still be working, be stopped, "
        "or wait on a folder that does not answer. Let it finish, resume it";
    // Returns the error of a wait that gave up, or nullopt if the lock was obtained after all.
    const auto heldFor = [&]() -> std::optional<PathSync::PassLockHeld> {
        try {
            (void)PathSync::waitForPassLock(*app, std::chrono::milliseconds{50});
        } catch (const PathSync::PassLockHeld& held) {
            return held;
        }
        return std::nullopt;
    };

    // A holder that left no mark, as this process's own.
    {
        // The claim lives only in this block, so the child process below finds the lock free.
        std::optional<LockFile> unmarked =
            LockFile::claim(folder.root(), PathSync::passLockFileName);
        ASSERT_TRUE(unmarked);
        const auto held = heldFor();
        ASSERT_TRUE(held);
        // With no mark there is no process to name, so the message also leaves out the commands to
        // resume or end it.
        EXPECT_EQ(held->holder(), std::nullopt);
        EXPECT_EQ(std::string(held->what()),
                  "Another sync pass of this Mac" + tail + " or end it, then try again.");
    }

    // Another process's pass, which marked the lock.
    int ready[2];
    // Two pipes set the order: over ready the child says that it has claimed and marked the lock,
    // and over release the parent lets it go once its own wait has failed.
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit, which runs no destructors. It inherited a copy of the
    // KeyedFolder, whose destructor would delete the folder the parent is still using.
    if (pid == 0) {
        std::optional<LockFile> held = LockFile::claim(folder.root(), PathSync::passLockFileName);
        if (held) held->markHolder();
        // The child reports by a byte, because a gtest assertion that failed in it would not reach
        // the parent's results.
        char c = held ? '1' : '0';
        ssize_t w = ::write(ready[1], &c, 1);
        // Blocks until the parent writes, which keeps the lock held for as long as the parent's
        // wait runs.
        ssize_t r = ::read(release[0], &c, 1);
        ::_exit(w == 1 && r >= 0 ? 0 : 1);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, '1');
    // The result is only stored here and checked once the child is reaped. An ASSERT at this point
    // could return and leave the child blocked on its read.
    const auto held = heldFor();
    ASSERT_EQ(::write(release[1], "x", 1), 1);
    // Reaping the child makes sure its process has ended, and its hold on the lock with it, before
    // the lock is claimed again below.
    int status = 0;
    ::waitpid(pid, &status, 0);
    for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->holder(), pid);
    const std::string process = std::to_string(pid);
    // For process 123 the sentence ends: resume it (fg, or kill -CONT 123) or end it (kill 123),
    // then try again.
    EXPECT_EQ(std::string(held->what()), "Another sync pass of this Mac (process " + process + ")" +
                                             tail + " (fg, or kill -CONT " + process +
                                             ") or end it (kill " + process + "), then try again.");

    // Once it is gone the lock is taken, and marked with this process.
    const std::optional<LockFile> mine = PathSync::waitForPassLock(*app);
    ASSERT_TRUE(mine);
    // Read while mine still holds the lock. The file must hold this process's id and nothing else,
    // so the mark the child left has been replaced, not added to.
    std::ifstream marked(folder.root() / PathSync::passLockFileName);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(marked), {}),
              std::to_string(::getpid()) + "\n");
}

TEST(PathSyncLeave, ADatabaseThatNeverJoinedLeavesNothingButStillNamesThisMac) {
    // A key stored in lower case comes back in its canonical spelling.
    KeyedFolder folder("aaaaaaaa-0000-4000-8000-0000000000a1");
    auto app = folder.open();

    const PathSync::Left left = PathSync::leave(*app);

    EXPECT_EQ(left,
              (PathSync::Left{.pathId = std::nullopt, .key = leavingKey, .name = "Leaving Mac"}));
}

TEST(PathSyncLeave, ADatabaseHoldingNoKeyLeavesWithoutAName) {
    auto app = macUnder(leavingKey);
    joinPath(*app, true, true);

    // The path id still comes back, since it is read from the state. Key and name keep their
    // defaults.
    EXPECT_EQ(PathSync::leave(*app), (PathSync::Left{.pathId = "PATH-1"}));
    EXPECT_EQ(rowsOf(*app, "log_join"), 0);
}

// --- the joined check -------------------------------------------------------------------

TEST(PathSyncLeave, OnlyAPathIdWithTheJoinRowCountsAsJoinedThroughAPath) {
    struct Case {
        const char* name;
        bool pathId, join;
        bool joined;
    };
    // Both halves are needed. An id alone is a join that was begun but not finished, and a join
    // row alone does not say that a path was involved.
    const std::vector<Case> cases = {
        {"both", true, true, true},
        {"the join never finished", true, false, false},
        {"joined through an older way", false, true, false},
        {"neither", false, false, false},
    };
    for (const Case& c : cases) {
        auto app = macUnder(leavingKey);
        joinPath(*app, c.pathId, c.join);
        EXPECT_EQ(PathSync::joinedThroughAPath(*app), c.joined) << c.name;
    }
    auto bare = macUnder(leavingKey);
    bare->writer().execute("INSERT INTO log_join(id, joinedAt) VALUES (1, 'x')");
    // The join row is there, so the false below is due to the missing table, which must be
    // answered with false and not with an exception.
    bare->writer().execute("DROP TABLE path_state");
    EXPECT_FALSE(PathSync::joinedThroughAPath(*bare));
}

// --- the chain for a rejoin -------------------------------------------------------------

TEST(PathSyncLeave, TheChainForARejoinComesOnlyFromThePathThisDatabaseJoined) {
    struct Case {
        const char* name;
        bool stored;
        // What the path says of itself: its id, and in from the ids of the paths it was started
        // from.
        PathIdentity identity;
        bool identifyFails;
        bool fetches;
    };
    // The stored id is PATH-1. A path is accepted if that is its own id or stands in its from
    // list, so PATH-2 started from PATH-1 is fetched, while PATH-2 started from PATH-0 is not,
    // although this database also has PATH-0 in its pathFrom.
    const std::vector<Case> cases = {
        {"the joined path", true, {.id = "PATH-1"}, false, true},
        {"a path started from it", true, {.id = "PATH-2", .from = {"PATH-1"}}, false, true},
        {"another path", true, {.id = "PATH-2", .from = {"PATH-0"}}, false, false},
        {"no path stored", false, {.id = "PATH-1"}, false, false},
        {"the path cannot be identified", true, {.id = "PATH-1"}, true, false},
    };
    for (const Case& c : cases) {
        auto app = macUnder(leavingKey);
        joinPath(*app, c.stored, true);
        FakePath path;
        path.identity = c.identity;
        if (c.identifyFails) {
            path.identifyFails = [] { throw PathError::unreachable("The folder is gone."); };
        }
        Fetched held;
        // A recognisable position, so the check below can tell that the result is the chain this
        // path handed out.
        held.position = {{leavingKey, 4}};
        path.fetches = {held};

        const std::optional<Fetched> fetched = PathSync::chainForRejoin(*app, path);

        EXPECT_EQ(fetched.has_value(), c.fetches) << c.name;
        // A path that is not accepted is turned away on its identity alone, before anything is
        // fetched from it.
        EXPECT_EQ(path.fetchCount, c.fetches ? 1 : 0) << c.name;
        if (fetched) EXPECT_EQ(fetched->position, held.position) << c.name;
        // The path is asked with the id this database stored, not with the one the path reports.
        // Without a stored id there is nothing to ask with.
        EXPECT_EQ(path.knownAsked,
                  c.stored && path.identified ? std::optional("PATH-1") : std::nullopt)
            << c.name;
        // Nothing is begun or written.
        EXPECT_EQ(path.begun, 0) << c.name;
        EXPECT_EQ(rowsOf(*app, "path_index"), 1) << c.name;
    }
}

TEST(PathSyncLeave, SettingsThatNameNoReachablePathGiveNoChain) {
    auto app = macUnder(leavingKey);
    // The database is fully joined, so the missing chain can only come from the settings. Each of
    // the three gives nullopt, not an exception.
    joinPath(*app, true, true);
    SyncConfig off;
    SyncConfig cloud{.enabled = true, .path = SyncConfig::Path::icloud};
    SyncConfig missing{.enabled = true,
                       .path = SyncConfig::Path::folder,
                       .folder = std::filesystem::path("/nonexistent/quib-share")};

    EXPECT_EQ(PathSync::chainForRejoin(*app, off), std::nullopt);
    EXPECT_EQ(PathSync::chainForRejoin(*app, cloud), std::nullopt);
    EXPECT_EQ(PathSync::chainForRejoin(*app, missing), std::nullopt);
}

// --- waiting on a pass ------------------------------------------------------------------

TEST(PathSyncLeave, BlockingHandsBackTheValueOrTheVeryError) {
    EXPECT_EQ(PathSync::blocking([] { return 42; }), 42);
    const PathError error = PathError::unreachable("The folder is gone.");
    try {
        // The return type is written out because the body only throws and would otherwise be
        // deduced as void.
        PathSync::blocking([&]() -> int { throw error; });
        ADD_FAILURE() << "nothing thrown";
    } catch (const PathError& thrown) {
        EXPECT_EQ(thrown, error);
    }
}

TEST(PathSyncLeave, OnePassForTheCommandLineIsTheWholePass) {
    auto app = macUnder(leavingKey);
    joinPath(*app, true, true);
    FakePath path;
    // A fixed moment, so that the stored lastRunAt can be compared exactly with what the pass was
    // given.
    const Instant now = Instant(std::chrono::milliseconds(1'773'129'600'000));

    const PathSync::Outcome outcome = PathSync::runBlocking(*app, path, now, false);

    EXPECT_EQ(outcome, PathSync::Outcome{});
    EXPECT_EQ(path.begun, 1);
    EXPECT_EQ(path.ended, 1);
    EXPECT_EQ(app->read([&] { return PathState::read(app->writer()); }).lastRunAt, now);

    const PathError gone = PathError::unreachable("The folder is gone.");
    FakePath failing;
    // The failure comes as early as identifying the path, yet it is both thrown to the caller and
    // stored as lastError.
    failing.identifyFails = [&] { throw gone; };
    try {
        PathSync::runBlocking(*app, failing, now, false);
        ADD_FAILURE() << "nothing thrown";
    } catch (const PathError& thrown) {
        EXPECT_EQ(thrown, gone);
    }
    EXPECT_EQ(app->read([&] { return PathState::read(app->writer()); }).lastError, gone.what());
}

// This Mac ran a timer; devbox stopped it, or only renamed itself. A pass takes that in and
// then fails sending this Mac's own actions.
TEST(PathSyncLeave, APassThatFailsAfterCuttingATimerThrowsTheCauseWithTheCut) {
    const auto time = [](const std::string& text) { return testing::mergeTime(text); };
    // In the first round devbox stops the timer, so the merge cuts the entry. In the second it
    // only renames itself: there is still something to take in, but no cut to report.
    for (const bool stoppedThere : {true, false}) {
        testing::Mac here(leavingKey);
        testing::Mac devbox("BBBBBBBB-0000-4000-8000-0000000000B2");
        here.name("here", time("2026-12-18 08:00:00.000"));
        devbox.name("devbox", time("2026-12-18 08:00:00.000"));
        const Company company =
            here.add(ActionKind::companyCreate, testing::newCompany("Acme", "EUR", std::nullopt, 0),
                     time("2026-12-18 08:01:00.000"));
        const Project project =
            here.add(ActionKind::projectCreate,
                     testing::newProject(company, "Website", BillingType::hourly, 0),
                     time("2026-12-18 08:02:00.000"));
        const Instant started = time("2026-12-18 09:00:00.000");
        const TimeEntry running =
            here.timers(started).start(project.id, std::nullopt, false, started);
        // devbox must know the running entry before it can stop it, so this Mac's log is shipped
        // over a minute after the start and before the stop at 10:00.
        testing::ship(here, devbox, time("2026-12-18 09:01:00.000"));
        const Instant stopped = time("2026-12-18 10:00:00.000");
        if (stoppedThere) {
            ASSERT_TRUE(devbox.timers(stopped).stop(running.id, stopped, false));
        } else {
            devbox.name("devbox 2", stopped);
        }
        joinPath(*here.app, true, true);

        const PathError unavailable = PathError::unavailable("The folder is not mounted.");
        class SendFailing : public FakePath {
        public:
            explicit SendFailing(PathError error) : error_(std::move(error)) {}
            // An empty position says that the path holds nothing yet, so this Mac's own actions
            // are due and send() is reached.
            Seqs position() override { return {}; }
            PathState::Stamp send(const Batch&) override { throw error_; }

        private:
            PathError error_;
        } path(unavailable);
        // Only what devbox has beyond this Mac's position: the stop or the rename, whichever this
        // round made.
        path.fetches = {passfake::fetchedOf(
            devbox.key,
            ActionSync::outgoing(devbox.db(), ActionSync::position(here.db()), std::nullopt))};
        // What the log stamps its actions with is the real clock; the pass runs after it.
        const Instant now = systemNow() + std::chrono::minutes(1);

        try {
            PathSync::runBlocking(*here.app, path, now, false);
            ADD_FAILURE() << stoppedThere << ": nothing thrown";
        } catch (const PathSync::RunFailed& failed) {
            // Only a pass that cut something wraps its failure. RunFailed then carries the cuts
            // together with the text of the cause, so the caller still learns of them; otherwise
            // the plain PathError arrives.
            EXPECT_TRUE(stoppedThere);
            EXPECT_STREQ(failed.what(), unavailable.what());
            // An ASSERT, because the next line reads the first cut and must not run on an empty
            // list.
            ASSERT_EQ(failed.cuts().size(), 1u);
            EXPECT_EQ(failed.cuts()[0].entry.id, running.id);
        } catch (const PathError& thrown) {
            EXPECT_FALSE(stoppedThere);
            EXPECT_EQ(thrown, unavailable);
        }
        // The path is ended once even though sending failed, and in both rounds the stored error
        // is that of the cause.
        EXPECT_EQ(path.ended, 1) << stoppedThere;
        EXPECT_EQ(here.app->read([&] { return PathState::read(here.db()); }).lastError,
                  unavailable.what())
            << stoppedThere;
    }
}

}  // namespace
}  // namespace quib::pathSyncLeaveTest
