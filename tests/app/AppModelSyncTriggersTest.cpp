/*
 * Checks what makes a sync pass start: the tick's interval, a local change, a clock set back, a
 * file asked aside and a changed cloud account. The tests give the model a configuration, move the
 * clock and tick it, then read lastSyncStart to see whether a pass began. Settling after a tick
 * lets that pass end before the next step. The cloud test also counts how often a path is built,
 * using an emulated store in memory.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "actionlog/PathState.hpp"
#include "app/AppModelFixture.hpp"
#include "sync/cloud/CloudPath.hpp"
#include "sync/cloud/EmulatedCloudStore.hpp"

namespace quib::testing {
namespace {

using namespace std::chrono_literals;

class AppModelSyncTriggersTest : public AppModelTest {
protected:
    // Passes are 60 s apart, and a local change asks for one after afterWrite seconds. With
    // nullopt a change asks for none.
    static SyncConfig folderConfig(std::optional<std::int64_t> afterWrite = 5) {
        SyncConfig config;
        config.enabled = true;
        config.path = SyncConfig::Path::folder;
        config.folder = "/nonexistent/quib-sync-folder";
        config.interval = 60;
        config.afterWrite = afterWrite;
        return config;
    }
    void makeSyncing(const SyncConfig& config) {
        make();
        settle();
        // Set after settling, and setting it queues no pass by itself, so the first pass is left
        // to the test's own tick or call.
        model->syncSettings().setConfig(config);
    }
    void tickAt(Instant at) {
        // The clock moves together with the tick's argument, because lastSyncStart is compared
        // with the same times.
        clock = at;
        model->tick(at);
        settle();
    }
};

TEST_F(AppModelSyncTriggersTest, PassesStartAtTheFirstTickAndThenEveryInterval) {
    makeSyncing(folderConfig());
    const Instant start = clock;
    tickAt(start);
    EXPECT_EQ(model->lastSyncStart(), start);
    tickAt(start + 59s);
    EXPECT_EQ(model->lastSyncStart(), start);
    // The interval counts as over at exactly 60 s; at 59 s nothing started.
    tickAt(start + 60s);
    EXPECT_EQ(model->lastSyncStart(), start + 60s);
}

TEST_F(AppModelSyncTriggersTest, AChangeHereMakesAPassDueAfterTheWriteDelay) {
    makeSyncing(folderConfig(5));
    const Instant start = clock;
    tickAt(start);
    clock = start + 10s;
    model->timers().start(site.id, std::nullopt, true, clock);
    // The refresh is where the model notices the new timer. The change at 10 s plus the 5 s delay
    // makes the pass due at 15 s, well before the 60 s interval, so the pass seen below can only
    // come from the change.
    model->refresh();
    ASSERT_TRUE(model->syncDueAt());
    EXPECT_EQ(*model->syncDueAt(), start + 15s);
    tickAt(start + 14s);
    EXPECT_EQ(model->lastSyncStart(), start);
    tickAt(start + 15s);
    EXPECT_EQ(model->lastSyncStart(), start + 15s);
    EXPECT_FALSE(model->syncDueAt());
}

TEST_F(AppModelSyncTriggersTest, WithoutAWriteDelayChangesMakeNoPassDue) {
    makeSyncing(folderConfig(std::nullopt));
    const Instant start = clock;
    tickAt(start);
    clock = start + 10s;
    model->timers().start(site.id, std::nullopt, true, clock);
    model->refresh();
    EXPECT_FALSE(model->syncDueAt());
    // 30 s is still inside the 60 s interval, so a pass here would have to come from the change.
    tickAt(start + 30s);
    EXPECT_EQ(model->lastSyncStart(), start);
}

TEST_F(AppModelSyncTriggersTest, AClockSetBackStartsAPass) {
    makeSyncing(folderConfig());
    tickAt(clock);
    // Counted from the old start, the next pass would be an hour and a minute away. A time earlier
    // than the last start therefore has to start a pass at once.
    const Instant back = clock - 1h;
    tickAt(back);
    EXPECT_EQ(model->lastSyncStart(), back);
}

TEST_F(AppModelSyncTriggersTest, SettingsThatCannotSyncStartNothingFromTheTick) {
    make();
    settle();
    const Instant before = model->lastSyncStart();
    tickAt(clock + 1h);
    EXPECT_EQ(model->lastSyncStart(), before);
    EXPECT_FALSE(model->isSyncing());
}

TEST_F(AppModelSyncTriggersTest, TheSameFileAskedAsideTwiceIsQueuedOnce) {
    makeSyncing(folderConfig());
    const std::string id = studioKey + "/batch-1.json";
    model->moveAside(id);
    model->moveAside(id);
    // Read before settling, while the pass that would handle the queue has not run yet.
    EXPECT_EQ(model->syncRunner().queuedSetAsides(), std::vector<std::string>{id});
    EXPECT_EQ(model->lastSyncStart(), clock);
    settle();
}

TEST_F(AppModelSyncTriggersTest, AnAccountChangeRebuildsOnlyTheCloudPath) {
    auto backing = EmulatedCloudStore::Backing::inMemory();
    int made = 0;
    AppModel::Arguments given = arguments();
    given.makePath = [&](const SyncConfig&) -> std::shared_ptr<ActionPath> {
        ++made;
        const auto now = [this] { return clock; };
        // Every path built gets its own store object over the one shared backing, so a rebuilt
        // path meets the same stored data.
        return std::make_shared<CloudPath>(
            std::make_shared<EmulatedCloudStore>(backing, now), "QuibActions-test", "development",
            ICloudAvailability::Answer{true, std::nullopt}, now, "UTC");
    };
    make(given);
    settle();

    model->syncSettings().setConfig(folderConfig());
    // With a folder path the account does not matter: no pass starts and nothing is queued.
    const Instant before = model->lastSyncStart();
    model->cloudAccountChanged();
    EXPECT_EQ(model->lastSyncStart(), before);
    EXPECT_EQ(loop->pending(), 0u);

    SyncConfig cloud;
    cloud.enabled = true;
    cloud.path = SyncConfig::Path::icloud;
    model->syncSettings().setConfig(cloud);
    model->syncNow();
    settle();
    model->syncNow();
    settle();
    EXPECT_EQ(made, 1);  // the path is kept between passes
    // No syncNow follows, so the second build shows that the account change both dropped the kept
    // path and started a pass.
    model->cloudAccountChanged();
    settle();
    EXPECT_EQ(made, 2);
}

TEST_F(AppModelSyncTriggersTest, LeavingTheSyncFolderActsOnlyWhileSyncIsOff) {
    PathState joined;
    joined.pathId = "folder-path-1";
    app->write([&] { writePathState(db(), joined, true); });
    makeSyncing(folderConfig());
    model->leaveSyncFolder();
    // Leaving while sync is on changes nothing; the stored path id goes away only after the switch
    // to the disabled configuration below.
    EXPECT_EQ(PathState::readPathId(db()), "folder-path-1");
    SyncConfig off = folderConfig();
    off.enabled = false;
    model->syncSettings().setConfig(off);
    model->leaveSyncFolder();
    EXPECT_FALSE(PathState::readPathId(db()));
    EXPECT_FALSE(model->lastError());
}

TEST_F(AppModelSyncTriggersTest, AnIdTheCheckRefusesIsExplained) {
    make();
    settle();
    const std::optional<std::string> refusal = model->moveAsideRefusal("not-an-id");
    // Checked first because the next line reads through the optional. The wording is left open; it
    // just must not be empty.
    ASSERT_TRUE(refusal);
    EXPECT_FALSE(refusal->empty());
}

}  // namespace
}  // namespace quib::testing
