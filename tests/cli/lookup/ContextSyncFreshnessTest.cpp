/*
 * Checks when a command reports that synced data may be out of date, and which advice it adds. The
 * tests write the join and last receive times into the database, then call syncFreshness with a
 * context whose clock stands at 13:00. The answer is empty when sync is not set up; otherwise it
 * tells whether this Mac is offline and why, the reason depending on whether the app holds its
 * lock beside the database file.
 */
#include "cli/lookup/ContextSyncFreshness.hpp"

#include <gtest/gtest.h>

#include "actionlog/OpenFixture.hpp"
#include "cli/lookup/LookupFixture.hpp"
#include "settings/AppInstanceLock.hpp"

namespace quib::cli::testing {
namespace {

// A configuration complete enough for sync to run; tests take one piece away to make it unready.
SyncConfig readyFolder() {
    SyncConfig config;
    config.enabled = true;
    config.path = SyncConfig::Path::folder;
    config.folder = "/Volumes/Share";
    return config;
}

// A Mac that joined the shared log and last received at 12:04.
void joinedAt1204(Database& db) {
    db.execute("INSERT INTO log_join(id, joinedAt) VALUES (1, '2026-03-10 08:00:00.000')");
    db.execute(
        "INSERT INTO path_state(id, lastRunAt, lastReceiveAt) "
        "VALUES (1, '2026-03-10 12:04:00.000', '2026-03-10 12:04:00.000')");
}

class ContextSyncFreshnessTest : public LookupDatabaseTest {
protected:
    Instant now = at("2026-03-10 13:00:00.000");
    CLIContext context(std::shared_ptr<AppDatabase> database) const {
        return CLIContext(std::move(database), false, now, utc, std::nullopt, std::nullopt,
                          std::nullopt, Branding{});
    }
};

TEST_F(ContextSyncFreshnessTest, NoneWithoutSyncOrWhenNotReady) {
    // The join and the old receive time are in place, so the empty answers below come from the
    // configuration alone.
    joinedAt1204(db());
    SyncConfig noFolder = readyFolder();
    noFolder.folder.reset();
    SyncConfig off = readyFolder();
    off.enabled = false;
    EXPECT_EQ(syncFreshness(context(app), std::nullopt), std::nullopt);
    EXPECT_EQ(syncFreshness(context(app), noFolder), std::nullopt);
    EXPECT_EQ(syncFreshness(context(app), off), std::nullopt);
}

TEST_F(ContextSyncFreshnessTest, JoinedAndLongWithoutReceivingIsOffline) {
    joinedAt1204(db());
    auto freshness = syncFreshness(context(app), readyFolder());
    ASSERT_TRUE(freshness);
    // Offline counts from the last receive, 56 minutes before the context's clock, and not from
    // the moment of the check.
    EXPECT_EQ(freshness->offlineSince, at("2026-03-10 12:04:00.000"));
    // A database without a file has no app running beside it.
    EXPECT_EQ(freshness->reason, SyncFreshness::Reason::appNotRunning);
    EXPECT_EQ(freshness->statusLine("12:04"),
              "Not synced since 12:04: run quib-cli logsync now, or open Quib.");
}

TEST_F(ContextSyncFreshnessTest, NotJoinedIsNeverOffline) {
    // The last receive is nine days old, but without a log_join row there is no shared log to have
    // fallen behind.
    db().execute("INSERT INTO path_state(id, lastReceiveAt) VALUES (1, '2026-03-01 12:04:00.000')");
    auto freshness = syncFreshness(context(app), readyFolder());
    ASSERT_TRUE(freshness);
    EXPECT_FALSE(freshness->isOffline());
    EXPECT_EQ(freshness->path, SyncConfig::Path::folder);
}

TEST_F(ContextSyncFreshnessTest, TheAppsLockOnTheDataFolderCountsAsTheAppRunning) {
    // The lock belongs to a folder, so this test needs a database on disk.
    quib::testing::DataFolder folder;
    auto onDisk = folder.open();
    onDisk->write([&] { joinedAt1204(onDisk->writer()); });

    auto freshness = syncFreshness(context(onDisk), readyFolder());
    ASSERT_TRUE(freshness);
    EXPECT_EQ(freshness->reason, SyncFreshness::Reason::appNotRunning);

    // Kept in a variable because the lock has to be held while the freshness is read again. The
    // reason then changes from the app not running to stalled, and the status line drops its
    // advice to open the app.
    auto held = AppInstanceLock::claim(folder.folder());
    ASSERT_TRUE(held);
    freshness = syncFreshness(context(onDisk), readyFolder());
    ASSERT_TRUE(freshness);
    EXPECT_EQ(freshness->reason, SyncFreshness::Reason::stalled);
    EXPECT_EQ(freshness->statusLine("12:04"), "Not synced since 12:04.");
}

}  // namespace
}  // namespace quib::cli::testing
