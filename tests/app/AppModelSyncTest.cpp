/*
 * Checks how an AppModel starts, ends and reports a sync pass, and which files it offers to set
 * aside. A pass is queued work: startSync puts it on a loop driven by hand, and settle or runAll
 * carries it out, so a test can look at the model both before and after the pass ends. Time is the
 * fixture's clock, moved by assignment, and toldOf counts the property notices sent since told was
 * cleared. Each test settles once after make, so that work left from making the model does not mix
 * with the steps under test.
 */
#include <gtest/gtest.h>

#include "app/AppModelFixture.hpp"
#include "timers/AppNotices.hpp"

namespace quib::testing {
namespace {

using Property = AppModel::Property;

class AppModelSyncTest : public AppModelTest {
protected:
    static ActionSync::Cut cut(const std::string& title, const std::string& key,
                               const std::string& name) {
        ActionSync::Cut made;
        made.entry.id = Uuid::random();
        made.title = title;
        made.machineKey = key;
        made.machineName = name;
        made.secondsLost = 600;
        return made;
    }
};

TEST_F(AppModelSyncTest, WithSyncOffAStartIsStillRecordedAndEnds) {
    make();
    settle();
    // Drops the notices from making the model, so the zero count at the end speaks for this pass
    // alone.
    told.clear();
    clock = at("2025-03-10 11:30:00.000");
    model->startSync(std::nullopt);
    EXPECT_EQ(model->lastSyncStart(), clock);
    EXPECT_FALSE(model->syncDueAt());
    EXPECT_FALSE(model->isSyncing());
    settle();
    EXPECT_TRUE(model->firstSyncRunDone());
    EXPECT_TRUE(model->syncStatus());
    EXPECT_EQ(toldOf(Property::isSyncing), 0u);
}

TEST_F(AppModelSyncTest, AReadyPassSetsSyncingUntilItEndsWithoutANotice) {
    make();
    settle();
    SyncConfig config;
    config.enabled = true;
    config.path = SyncConfig::Path::folder;
    // The folder need not exist for isSyncing to turn true: enabled settings that name one are
    // enough. The pass then ends without leaving a recovery notice.
    config.folder = "/nonexistent/quib-sync-folder";
    model->syncSettings().setConfig(config);
    model->startSync(at("2025-03-10 11:00:00.000"));
    EXPECT_TRUE(model->isSyncing());
    settle();
    EXPECT_FALSE(model->isSyncing());
    EXPECT_TRUE(model->firstSyncRunDone());
    EXPECT_FALSE(model->recoveryNotice());
}

TEST_F(AppModelSyncTest, TheCutsAPassReportsBecomeNoticeLines) {
    make();
    settle();
    // Ending a run by hand needs no real pass. The two cuts must then agree in four places: the
    // model's notice, the stored notice text, the cut records in the store and noticeItems.
    model->syncRunEnded({cut("Design", studioKey, "Studio"), cut("Review", laptopKey, "Laptop")});
    const std::vector<std::string> lines = AppNotices::noticeLines(model->recoveryNotice());
    EXPECT_EQ(lines.size(), 2u);
    EXPECT_EQ(AppNotices::noticeLines(store.storedString(AppNotices::recoveryNoticeKey)), lines);
    EXPECT_EQ(AppNotices::cutNotices(store.dictionaryRepresentation()).size(), 2u);
    ASSERT_EQ(model->noticeItems().size(), 2u);
    EXPECT_TRUE(model->noticeItems()[0].cut);
}

TEST_F(AppModelSyncTest, AModelReleasedWhileItsPassRunsDropsTheOutcome) {
    make();
    settle();
    model->startSync(std::nullopt);
    // The queued pass must not own the model. If it did, the weak pointer would still be alive
    // after the reset below.
    std::weak_ptr<AppModel> weak = model;
    model.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(loop->runAll(), 2u);  // the pass and its end, which finds no model
}

TEST_F(AppModelSyncTest, ReloadingSettingsReadsWithoutWritingBack) {
    make();
    settle();
    // Stored as an integer: a write back would store the model's real number instead.
    store.setInt(AppModel::idleThresholdKey, 600);
    store.setString(AppModel::sleepBehaviorKey, "hibernate");
    // Setting ask moves the model off pause, and the stored word is then put back. The pause seen
    // after the reload therefore comes from reading a word that names no known behavior, while the
    // word itself stays stored.
    model->setSleepBehavior(SleepBehavior::ask);
    store.setString(AppModel::sleepBehaviorKey, "hibernate");
    told.clear();
    model->reloadSettings();
    EXPECT_EQ(model->idleThreshold(), 600);
    EXPECT_EQ(model->sleepBehavior(), SleepBehavior::pause);
    ASSERT_TRUE(store.object(AppModel::idleThresholdKey));
    EXPECT_TRUE(store.object(AppModel::idleThresholdKey)->asInt());
    EXPECT_EQ(store.storedString(AppModel::sleepBehaviorKey), "hibernate");
    EXPECT_EQ(toldOf(Property::idleThreshold), 1u);
    EXPECT_EQ(loop->pending(), 0u) << "an unchanged sync configuration starts no pass";

    // A change made through the model, unlike a reload, does write to the store, and as a real
    // number.
    model->setIdleThreshold(900);
    EXPECT_EQ(store.storedDouble(AppModel::idleThresholdKey), 900);
}

TEST_F(AppModelSyncTest, AChangedStoredSyncConfigurationStartsAPass) {
    make();
    settle();
    const SyncConfig before = model->syncSettings().config();
    store.setString("syncFolder", "/nonexistent/quib-sync-folder");
    const SyncConfig stored = SyncConfig::stored(store);
    // If both configurations were equal the reload would have nothing to react to, and the rest
    // would prove nothing.
    ASSERT_FALSE(stored == before);
    clock = at("2025-03-10 11:45:00.000");
    model->reloadSettings();
    EXPECT_EQ(model->syncSettings().config(), stored);
    EXPECT_EQ(model->lastSyncStart(), clock);
    // The pass is queued but has not run, because nothing settles the loop after the reload.
    EXPECT_EQ(loop->pending(), 1u);
}

TEST_F(AppModelSyncTest, NothingIsMovableAsideWithoutSkippedOrUnverifiedFiles) {
    make();
    settle();
    model->readSyncStatus();
    EXPECT_TRUE(model->movableAside().empty());
    EXPECT_TRUE(app->read([&] {
                       // The filter takes ids from the caller and keeps those the database knows
                       // as skipped or unverified. Here it knows neither, so both drop out.
                       return AppModel::filterMovableAside({"AAAA/1-2.batch", "unknown"}, db());
                   })
                    .empty());
}

TEST_F(AppModelSyncTest, MovableAsideListsSkippedThenUnverifiedEachOnceAndOnlyWhatTheCheckTakes) {
    const auto skipped = [](std::optional<std::string> key, std::string name, Skipped::Why why) {
        Skipped item;
        item.key = std::move(key);
        item.name = std::move(name);
        item.why = why;
        return item;
    };
    PathState state;
    // An item with a key gets the id "KEY/1-2.batch", one without a key just its name. The newer
    // and foreign items are not offered.
    state.skipped = {skipped("KEY", "1-2.batch", Skipped::Why::partial),
                     skipped(std::nullopt, "stray.batch", Skipped::Why::partial),
                     skipped("KEY", "3-4.batch", Skipped::Why::newer),
                     skipped(std::nullopt, "foreign.batch", Skipped::Why::foreign)};
    const Instant seen = at("2025-03-10 09:00:00.000");
    // All four share one time, so the order of the result cannot come from it: A/5.claim precedes
    // B/7.claim by id. KEY/1-2.batch is already listed as skipped and is not repeated, and
    // "noslash" is refused by the check.
    state.unverified = {
        {"KEY/1-2.batch", seen}, {"B/7.claim", seen}, {"A/5.claim", seen}, {"noslash", seen}};
    app->write([&] { writePathState(db(), state, true); });
    make();
    settle();
    model->readSyncStatus();
    EXPECT_EQ(model->movableAside(),
              (std::vector<std::string>{"KEY/1-2.batch", "stray.batch", "A/5.claim", "B/7.claim"}));
}

}  // namespace
}  // namespace quib::testing
