/*
 * Runs PathSyncRunner against a temporary folder and database, mostly with a RecordingPath that
 * notes what a pass did to it. A run gives no report if another is under way or the settings
 * cannot sync; otherwise the report carries an outcome or an error, and sometimes both. Ids asked
 * to be set aside wait in a queue that a pass takes. They go back if the pass fails before the
 * path is identified, and are used up once moving has begun. The tests steer a pass through the
 * path's hooks, which run in the middle of it.
 */
#include "sync/PathSyncRunner.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "FolderFixture.hpp"
#include "PathSyncFixture.hpp"
#include "RecordingPath.hpp"
#include "actionlog/AppDatabase.hpp"
#include "actionlog/Batch.hpp"
#include "actionlog/PathState.hpp"
#include "platform/LockFile.hpp"
#include "services/DataServices.hpp"
#include "sync/CompactionEntry.hpp"
#include "sync/PathError.hpp"
#include "sync/PathSync.hpp"
#include "sync/SyncPathMaker.hpp"

namespace quib::pathSyncRunnerTest {
namespace {

namespace fs = std::filesystem;
using Report = PathSyncRunner::Report;
using testing::RecordingPath;

const std::string key = "BBBBBBBB-0000-4000-8000-00000000000B";
// 2026-03-10 08:00:00 UTC.
const Instant morning{std::chrono::milliseconds(1'773'129'600'000)};

SyncConfig folderConfig(const fs::path& folder) {
    SyncConfig config;
    config.enabled = true;
    config.path = SyncConfig::Path::folder;
    config.folder = folder;
    return config;
}

SyncConfig icloudConfig() {
    SyncConfig config;
    config.enabled = true;
    config.path = SyncConfig::Path::icloud;
    return config;
}

// The id of a batch holding a single seq, in the form the queue takes: the key, a slash and the
// file name.
std::string batchId(std::int64_t first) {
    return key + "/" + Batch::name(first, first, key);
}

// Gives each test its own database under base_ and one recording path that the test and the runner
// share, so a test can set hooks before a run and read the results after it.
class PathSyncRunnerTest : public folderfixture::TemporaryShare {
protected:
    void SetUp() override {
        // The base class goes first because the lines below build on its base_ folder.
        TemporaryShare::SetUp();
        AppDatabase::OpenOptions options = testing::dataFolderOptions(base_ / "data");
        app = AppDatabase::onDisk(options);
        // HOME points into the temporary folder, so a path worked out from this environment does
        // not reach the real home folder.
        environment = {{"HOME", (base_ / "home").string()}};
    }

    // A runner whose every path is the one recording path.
    PathSyncRunner recordingRunner() {
        // The function captures the fixture and counts its calls in `made`, so the runner must not
        // outlive the test.
        return PathSyncRunner(app, environment, [this](const SyncConfig&) {
            ++made;
            return path;
        });
    }
    // The last pass left these ids listed as skipped.
    void listSkipped(const std::vector<std::string>& ids) {
        // The state is built from nothing on each call, so pass all the ids a test needs at once.
        // Without this listing a request fails as not listed as skipped or unverified.
        PathState state;
        state.pathId = "PATH-1";
        for (const std::string& id : ids) {
            Skipped entry;
            entry.key = key;
            // Cuts off the key and the slash after it, so each id must begin with `key`, as those
            // from batchId do.
            entry.name = id.substr(key.size() + 1);
            entry.why = Skipped::Why::partial;
            state.skipped.push_back(entry);
        }
        app->write([&] { writePathState(app->writer(), state, true); });
    }
    std::vector<std::string> movedBatches(const std::vector<std::string>& ids) const {
        std::vector<std::string> moved;
        // RecordingPath notes a moved batch as this word and the id. The order is kept, so
        // comparing with `moved` also checks the order of the moves.
        for (const std::string& id : ids) moved.push_back("batch " + id);
        return moved;
    }

    std::shared_ptr<AppDatabase> app;
    Environment environment;
    std::shared_ptr<RecordingPath> path = std::make_shared<RecordingPath>();
    int made = 0;
};

TEST_F(PathSyncRunnerTest, ARequestWhileAPassRunsIsAnsweredAtOnceWithNone) {
    PathSyncRunner runner = recordingRunner();
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    path->onIdentify = [&] {
        // A promise can be fulfilled once only; a second pass through this hook would throw. That
        // is why the hook is cleared before the last run.
        entered.set_value();
        released.wait();
    };

    // The async policy is needed: a deferred call would not start until get(), and the wait below
    // would never end.
    auto first =
        std::async(std::launch::async, [&] { return runner.run(folderConfig(root_), morning); });
    // Waits until the first pass is inside identify, so that the next request surely meets a
    // running pass.
    entered.get_future().wait();
    // The first pass is still held here, so a runner that queued behind it instead of answering at
    // once would hang the test.
    EXPECT_EQ(runner.run(folderConfig(root_), morning), std::nullopt);
    release.set_value();

    const std::optional<Report> report = first.get();
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->at, morning);
    EXPECT_TRUE(report->outcome.has_value());
    EXPECT_EQ(report->error, std::nullopt);

    path->onIdentify = {};
    EXPECT_TRUE(runner.run(folderConfig(root_), morning + std::chrono::minutes(1)).has_value());
    // Two, not three: the refused request never reached the path.
    EXPECT_EQ(path->identified, 2);
}

TEST_F(PathSyncRunnerTest, SettingsThatCannotSyncFoldTheLogInsteadOfAPass) {
    SyncConfig off = folderConfig(root_);
    off.enabled = false;
    SyncConfig rowSync = folderConfig(root_);
    rowSync.rowSyncOn = true;
    SyncConfig noFolder = folderConfig(root_);
    noFolder.folder.reset();

    PathSyncRunner runner = recordingRunner();
    runner.requestSetAside(batchId(1));
    std::int64_t day = 0;
    for (const SyncConfig& config : {off, rowSync, noFolder}) {
        // Each setting gets a day of its own. On a shared day the try made for the first setting
        // would satisfy the check for the other two.
        const Instant now = morning + std::chrono::days(day++);
        EXPECT_EQ(runner.run(config, now), std::nullopt);
        // The fold was tried that day; no path was made or asked, and the request waits.
        EXPECT_TRUE(app->read([&] { return Compaction::lastTryDay(app->writer(), now); }));
    }
    EXPECT_EQ(made, 0);
    EXPECT_EQ(path->identified, 0);
    EXPECT_EQ(runner.queuedSetAsides(), std::vector<std::string>{batchId(1)});
    // Each request cleared the busy flag.
    EXPECT_TRUE(runner.run(folderConfig(root_), morning).has_value());
}

TEST_F(PathSyncRunnerTest, OneFolderWrittenTwoWaysKeepsOnePathObject) {
    fs::create_directories(base_ / "other");
    // Holding on to each path built keeps its address from being used again, so the later
    // comparison of two pointers means something.
    std::vector<std::shared_ptr<ActionPath>> paths;
    PathSyncRunner runner(app, environment, [&](const SyncConfig& config) {
        std::shared_ptr<ActionPath> built = makePath(config, environment);
        paths.push_back(built);
        return built;
    });

    const auto pass = [&](const SyncConfig& config) {
        const std::optional<Report> report = runner.run(config, morning);
        EXPECT_TRUE(report && report->outcome) << (report && report->error ? *report->error : "");
    };
    pass(folderConfig(root_));
    // The same folder written through a parent step and with a trailing slash. Comparing the text
    // as it stands would build a second path.
    pass(folderConfig(root_.parent_path() / "outside" / ".." / "shared" / ""));
    ASSERT_EQ(paths.size(), 1U);

    // Another folder, iCloud and back: each change builds a new path.
    pass(folderConfig(base_ / "other"));
    EXPECT_EQ(paths.size(), 2U);
    const std::optional<Report> icloud = runner.run(icloudConfig(), morning);
    ASSERT_TRUE(icloud.has_value());
    EXPECT_EQ(icloud->outcome, std::nullopt);
    pass(folderConfig(base_ / "other"));
    // Four: the shared folder, the other one, iCloud and the other one again. The iCloud path
    // counts though its pass failed, and the runner keeps just the latest path, so going back
    // builds a new one.
    ASSERT_EQ(paths.size(), 4U);
    EXPECT_NE(paths[3], paths[1]);

    // Dropped, the same folder is built again.
    runner.dropPath();
    pass(folderConfig(base_ / "other"));
    EXPECT_EQ(paths.size(), 5U);
}

TEST_F(PathSyncRunnerTest, ICloudThatThisProcessMayNotUseIsReportedAndTheRequestsWait) {
    // No path function is given here, so the runner makes the path itself and meets the real
    // iCloud check.
    PathSyncRunner runner(app, environment);
    runner.requestSetAside(batchId(1));

    const std::optional<Report> report = runner.run(icloudConfig(), morning);

    ASSERT_TRUE(report.has_value());
    // Comparing the whole report also shows that it has no outcome and no cuts.
    EXPECT_EQ(*report, (Report{.at = morning,
                               .error = "iCloud cannot be used: this build is not signed for "
                                        "iCloud."}));
    EXPECT_EQ(runner.queuedSetAsides(), std::vector<std::string>{batchId(1)});
    // A path that cannot be used leaves no trace of a run in the stored state.
    EXPECT_FALSE(app->read([&] { return PathState::read(app->writer()); }).lastRunAt);
}

TEST_F(PathSyncRunnerTest, AnIdAskedTwiceIsSetAsideOnceByTheNextPass) {
    listSkipped({batchId(1), batchId(2)});
    PathSyncRunner runner = recordingRunner();
    runner.requestSetAside(batchId(2));
    runner.requestSetAside(batchId(1));
    runner.requestSetAside(batchId(2));
    // The queue keeps the order of first asking, not of seq, and the repeat of 2 neither adds an
    // entry nor moves the first one.
    EXPECT_EQ(runner.queuedSetAsides(), (std::vector<std::string>{batchId(2), batchId(1)}));

    const std::optional<Report> report = runner.run(folderConfig(root_), morning);

    ASSERT_TRUE(report && report->outcome);
    EXPECT_EQ(report->error, std::nullopt);
    EXPECT_EQ(path->moved, movedBatches({batchId(2), batchId(1)}));
    EXPECT_TRUE(runner.queuedSetAsides().empty());
    // With the queue emptied by the first pass, this one has nothing to move and the count stays
    // at 2.
    runner.run(folderConfig(root_), morning);
    EXPECT_EQ(path->moved.size(), 2U);
}

TEST_F(PathSyncRunnerTest, AnUnlistedIdIsTheReportsErrorAndTheOthersAreStillMoved) {
    listSkipped({batchId(1), batchId(3)});
    path->onMove = [](const std::string& name) {
        // Names begin with the first seq padded with zeros, so this fails the move of batch 3
        // alone.
        if (name.starts_with("0000000000000000003")) throw PathError::spoilt(name);
    };
    PathSyncRunner runner = recordingRunner();
    // One id that works, one unlisted, one whose move throws and one more unlisted: a failure must
    // not stop those after it, and the report names NOPE/x because it failed first.
    for (const std::string& id : {batchId(1), std::string("NOPE/x"), batchId(3), batchId(9)}) {
        runner.requestSetAside(id);
    }

    const std::optional<Report> report = runner.run(folderConfig(root_), morning);

    ASSERT_TRUE(report && report->outcome);
    // The first failure is the one told.
    EXPECT_EQ(report->error,
              "NOPE/x is not listed as skipped or unverified by `quib-cli logsync status`.");
    EXPECT_EQ(path->moved, movedBatches({batchId(1)}));
    // Tried and failed is taken all the same.
    EXPECT_TRUE(runner.queuedSetAsides().empty());
}

TEST_F(PathSyncRunnerTest, APassFailingBeforeIdentifyQueuesItsIdsAgainAheadOfNewOnes) {
    listSkipped({batchId(1), batchId(2), batchId(3)});
    PathSyncRunner runner = recordingRunner();
    runner.requestSetAside(batchId(1));
    runner.requestSetAside(batchId(2));
    // Requests made while the pass runs are accepted. When it fails, the ids it had go back in
    // front, and 1, asked for again meanwhile, appears once: 1 and 2 from the pass, then 3.
    path->onIdentify = [&] {
        runner.requestSetAside(batchId(3));
        runner.requestSetAside(batchId(1));
        throw PathError::unreachable(root_.string() + " is not there");
    };

    const std::optional<Report> report = runner.run(folderConfig(root_), morning);

    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->outcome, std::nullopt);
    EXPECT_EQ(report->error,
              "The sync folder cannot be reached: " + root_.string() + " is not there.");
    EXPECT_TRUE(report->cuts.empty());
    EXPECT_TRUE(path->moved.empty());
    EXPECT_EQ(runner.queuedSetAsides(),
              (std::vector<std::string>{batchId(1), batchId(2), batchId(3)}));

    path->onIdentify = {};
    ASSERT_TRUE(runner.run(folderConfig(root_), morning)->outcome);
    EXPECT_EQ(path->moved, movedBatches({batchId(1), batchId(2), batchId(3)}));
}

TEST_F(PathSyncRunnerTest, APassFailingAfterTheSetAsideBeganTakesItsIdsAll) {
    listSkipped({batchId(1)});
    PathSyncRunner runner = recordingRunner();
    runner.requestSetAside(batchId(1));
    ActionSync::Cut cut;
    cut.title = "Writing";
    cut.secondsLost = 300;
    path->onFetch = [&] {
        // RunFailed wraps the real error together with the cuts made so far. The report has to
        // unwrap it, giving "disk gone" as the error and the cuts beside it.
        throw PathSync::RunFailed(std::make_exception_ptr(std::runtime_error("disk gone")), {cut});
    };

    const std::optional<Report> report = runner.run(folderConfig(root_), morning);

    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->outcome, std::nullopt);
    EXPECT_EQ(report->error, "disk gone");
    // The cuts a failed pass made are still reported.
    EXPECT_EQ(report->cuts, std::vector<ActionSync::Cut>{cut});
    // Fetching comes after the moves, so the batch is already gone from its place. Queueing its id
    // again would ask for a move that has been done.
    EXPECT_EQ(path->moved, movedBatches({batchId(1)}));
    EXPECT_TRUE(runner.queuedSetAsides().empty());
}

// A pass of this database in another process (the command line's, stopped at a prompt)
// holds the pass lock: the app's pass waits as long as any pass waits, then reports that
// pass without touching the path or the stored state, and the ids asked for wait for the
// next pass, which goes through once the lock is free.
TEST_F(PathSyncRunnerTest, AnotherPassHoldingTheLockIsReportedAndTheRequestsWait) {
    listSkipped({batchId(1)});
    // Taken before the run, so the comparison below would show anything a blocked pass wrote.
    const PathState before = app->read([&] { return PathState::read(app->writer()); });
    PathSyncRunner runner = recordingRunner();
    runner.requestSetAside(batchId(1));
    // The lock is claimed in the folder of the runner's own database, where its pass looks for it.
    // This makes the run below wait out the full 5 seconds.
    std::optional<LockFile> other = LockFile::claim(base_ / "data", PathSync::passLockFileName);
    ASSERT_TRUE(other);

    const std::optional<Report> report = runner.run(folderConfig(root_), morning);

    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->outcome, std::nullopt);
    EXPECT_EQ(report->error,
              "Another sync pass of this Mac has held logsync.lock for more than 5 seconds: it "
              "may still be working, be stopped, or wait on a folder that does not answer. Let "
              "it finish, resume it or end it, then try again.");
    EXPECT_EQ(path->identified, 0);
    EXPECT_EQ(app->read([&] { return PathState::read(app->writer()); }), before);
    EXPECT_EQ(runner.queuedSetAsides(), std::vector<std::string>{batchId(1)});

    // Released by hand, as the claim would otherwise last to the end of the test and block the
    // second run too.
    other->release();
    ASSERT_TRUE(runner.run(folderConfig(root_), morning)->outcome);
    EXPECT_EQ(path->moved, movedBatches({batchId(1)}));
}

}  // namespace
}  // namespace quib::pathSyncRunnerTest
