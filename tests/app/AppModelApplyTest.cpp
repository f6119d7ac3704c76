/*
 * Checks what the app model does with a new snapshot: which properties it reports as changed, and
 * what it settles along the way, such as the next sync time, the open questions and the last
 * changes of other Macs. A test writes rows to the database, then passes a snapshot to apply() or
 * calls refresh(), and reads the result from the model and from the notices collected in told. The
 * clock moves only when a test moves it, so due times can be compared exactly. Rows that a model
 * should know from its start must be written before make().
 */
#include <gtest/gtest.h>

#include "actionlog/MachineService.hpp"
#include "app/AppModelFixture.hpp"

namespace quib::testing {
namespace {

using Property = AppModel::Property;

class AppModelApplyTest : public AppModelTest {
protected:
    // Reads the database afresh with the model's own day and calendar, so rows a test wrote behind
    // the model's back are in the result while the model still holds its old lists.
    AppSnapshot current() {
        return app->read([&] {
            return AppModel::readSnapshot(db(), model->today(), model->calendar(), app->deviceKey(),
                                          nullptr);
        });
    }
    // The folder does not exist. The tests read only the planned time and do not call settle(), so
    // nothing here depends on a pass reaching it.
    SyncConfig readyConfig(std::optional<std::int64_t> afterWrite) {
        SyncConfig config;
        config.enabled = true;
        config.path = SyncConfig::Path::folder;
        config.folder = "/nonexistent/quib-sync";
        config.afterWrite = afterWrite;
        return config;
    }
};

TEST_F(AppModelApplyTest, TheSameSnapshotTwiceTellsNobodyButStillEmptiesTheCache) {
    seedEntry(site, at("2025-03-10 09:00:00.000"), at("2025-03-10 10:00:00.000"));
    make();
    const AppSnapshot snapshot = current();
    model->apply(snapshot);
    // The notices of the start and of the first apply go, so only the second apply can fill the
    // list.
    told.clear();
    // One entry under a random key; with an empty cache the size check below would prove nothing.
    model->keptBothCache()[{Uuid::random()}] = true;
    const auto due = model->syncDueAt();
    model->apply(snapshot);
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(model->keptBothCacheSize(), 0u);
    EXPECT_EQ(model->syncDueAt(), due);
}

TEST_F(AppModelApplyTest, ChangedFieldsAloneAreTold) {
    make();
    told.clear();
    // Ended, and on the clock's day: it changes today's list but not the running one, and no
    // company.
    seedEntry(site, at("2025-03-10 09:00:00.000"), at("2025-03-10 10:00:00.000"));
    model->apply(current());
    EXPECT_EQ(toldOf(Property::todayEntries), 1u);
    EXPECT_EQ(toldOf(Property::companies), 0u);
    EXPECT_EQ(toldOf(Property::runningEntries), 0u);
}

TEST_F(AppModelApplyTest, ALocalWriteSchedulesTheQuickSyncAndLaterWritesKeepTheEarlierTime) {
    make();
    model->syncSettings().setConfig(readyConfig(5));
    ASSERT_TRUE(model->lastOwnSeq());
    EXPECT_FALSE(model->syncDueAt());  // the first apply only records the number
    const std::int64_t seq = *model->lastOwnSeq();
    clock = at("2025-03-10 10:00:00.000");
    // The number is passed in by hand, without a write. One above the recorded number counts as a
    // local write, and the sync falls due afterWrite seconds later: 10:00:00 + 5 s.
    model->noteOwnSeq(seq + 1);
    EXPECT_EQ(model->syncDueAt(), at("2025-03-10 10:00:05.000"));
    clock = at("2025-03-10 10:00:03.000");
    // Counted from this write the sync would fall at 10:00:08. The earlier 10:00:05 stands, so a
    // row of quick writes cannot keep pushing the sync back, yet the number still moves on.
    model->noteOwnSeq(seq + 2);
    EXPECT_EQ(model->syncDueAt(), at("2025-03-10 10:00:05.000"));
    EXPECT_EQ(model->lastOwnSeq(), seq + 2);

    // Without a delay, or with a default config, a new number plans nothing. The model is made
    // anew for both so that no due time is left over from above.
    for (const SyncConfig& config : {readyConfig(std::nullopt), SyncConfig{}}) {
        make();
        model->syncSettings().setConfig(config);
        model->noteOwnSeq(*model->lastOwnSeq() + 1);
        EXPECT_FALSE(model->syncDueAt());
    }
}

TEST_F(AppModelApplyTest, AgentTimeAndOtherMacsTimers) {
    // Keyed to this Mac and without an end, but it carries an agent session: it counts among
    // today's four entries and is left out of both running lists.
    const TimeEntry agent = seedEntry(site, at("2025-03-10 09:00:00.000"), std::nullopt,
                                      std::nullopt, "session-1", hereKey);
    const TimeEntry here = runningHere(at("2025-03-10 09:10:00.000"));
    const TimeEntry unkeyed = seedEntry(site, at("2025-03-10 09:20:00.000"), std::nullopt);
    const TimeEntry studio = entryOf(site, std::nullopt, studioKey, at("2025-03-10 09:30:00.000"));
    make();
    std::vector<Uuid> running;
    for (const TimeEntry& entry : model->runningEntries()) running.push_back(entry.id);
    EXPECT_EQ(running, (std::vector<Uuid>{here.id, unkeyed.id, studio.id}));
    std::vector<Uuid> local;
    for (const TimeEntry& entry : model->localRunningEntries()) local.push_back(entry.id);
    // An entry without a key counts as this Mac's own; the one with the other Mac's key runs, but
    // not locally.
    EXPECT_EQ(local, (std::vector<Uuid>{here.id, unkeyed.id}));
    EXPECT_EQ(model->todayEntries().size(), 4u);
    (void)agent;
}

TEST_F(AppModelApplyTest, TheElsewhereQuestionFollowsWhereTheToDoRuns) {
    const PlanItem todo = seedTodo(site, "Design");
    const TimeEntry studio = entryOf(site, todo.id, studioKey, at("2025-03-10 09:00:00.000"));
    make();
    // The question stays only while the to-do runs on another Mac and not on this one. The three
    // steps go through elsewhere only, both, and neither.
    model->setPendingElsewhere(ElsewhereQuestion{todo.id, {}});
    model->refresh();
    EXPECT_TRUE(model->pendingElsewhere()) << "runs only on the other Mac";

    runningHere(at("2025-03-10 10:00:00.000"), todo.id);
    model->refresh();
    EXPECT_FALSE(model->pendingElsewhere()) << "runs here too";

    // Asked again because the step before closed it. The two timers are then stopped through a
    // service for each key, so the to-do runs on neither Mac.
    model->setPendingElsewhere(ElsewhereQuestion{todo.id, {}});
    TimerService(app, hereKey).stopAll(at("2025-03-10 10:30:00.000"), false);
    TimerService(app, studioKey).stop(studio.id, at("2025-03-10 10:30:00.000"), false);
    model->refresh();
    EXPECT_FALSE(model->pendingElsewhere()) << "runs nowhere";
}

TEST_F(AppModelApplyTest, OtherMacsLastChangesAreReadWhenTheirTimersChange) {
    device(studioKey, "Studio");
    const TimeEntry studio = entryOf(site, std::nullopt, studioKey, at("2025-03-10 09:00:00.000"));
    // A key that is no UUID: the entry is noted among those read for, but adds nothing to the map
    // of last changes.
    const TimeEntry odd =
        entryOf(site, std::nullopt, std::string("not-a-key"), at("2025-03-10 09:05:00.000"));
    make();
    EXPECT_EQ(model->lastChangesRead(), (std::set<Uuid>{studio.id, odd.id}));
    // Exactly what the lookup gives for the one key that is a UUID.
    std::map<std::string, Instant> expected;
    app->read([&] {
        if (auto when = MachineService::lastChange(db(), studioKey, app->deviceKey(), clock)) {
            expected.emplace(studioKey, *when);
        }
    });
    EXPECT_EQ(model->remoteLastChanges(), expected);

    SyncConfig rowSync;
    rowSync.rowSyncOn = true;
    model->syncSettings().setConfig(rowSync);
    // With row sync on, the end of a run empties the map even though the other Mac's timers are
    // unchanged.
    model->syncRunEnded({});
    EXPECT_TRUE(model->remoteLastChanges().empty());
}

TEST_F(AppModelApplyTest, TheIdleQuestionIsTrimmedToItsRunningTimers) {
    const TimeEntry a = runningHere(at("2025-03-10 09:00:00.000"));
    const TimeEntry b = entryOf(site, std::nullopt, studioKey, at("2025-03-10 09:00:00.000"));
    make();
    std::vector<std::optional<IdlePrompt>> calls;
    model->setIdlePromptDidChange([&](const std::optional<IdlePrompt>& p) { calls.push_back(p); });
    IdlePrompt prompt;
    prompt.idleSince = at("2025-03-10 09:30:00.000");
    prompt.entryIds = {a.id, b.id};
    model->setIdlePrompt(prompt);

    TimerService(app, hereKey).stop(a.id, at("2025-03-10 10:00:00.000"), false);
    model->refresh();
    ASSERT_TRUE(model->idlePrompt());
    // The stopped timer leaves the question, which goes on for the other one.
    EXPECT_EQ(model->idlePrompt()->entryIds, std::vector<Uuid>{b.id});
    // Neither setting the question nor trimming it calls the callback; only closing it does, once
    // and with no value.
    EXPECT_TRUE(calls.empty());

    TimerService(app, studioKey).stop(b.id, at("2025-03-10 10:00:00.000"), false);
    model->refresh();
    EXPECT_FALSE(model->idlePrompt());
    EXPECT_EQ(calls, std::vector<std::optional<IdlePrompt>>{std::nullopt});
    // The question was closed by the upkeep and not by an answer, and the mark records that along
    // with the time.
    EXPECT_TRUE(model->idleMarkIsSettle());
    EXPECT_EQ(model->idleAnsweredAt(), model->now());

    // The prompt still names both timers, and neither runs any more. The flag alone keeps
    // refresh() from trimming or closing it.
    prompt.stoppedBySleep = true;
    model->setIdlePrompt(prompt);
    model->refresh();
    EXPECT_EQ(model->idlePrompt(), prompt) << "timers stopped by sleep are not expected to run";
}

TEST_F(AppModelApplyTest, ThePopoverClockCatchesUpOnlyWhenItOpens) {
    make();
    told.clear();
    model->setPopoverIsOpen(true);
    EXPECT_EQ(toldOf(Property::popoverNow), 0u) << "clocks already equal";
    clock += std::chrono::seconds(5);
    model->refresh();
    model->setPopoverIsOpen(false);
    // The refresh came while the popover was open and five seconds had passed, yet its clock still
    // shows the time of the start.
    EXPECT_EQ(model->popoverNow(), at("2025-03-10 11:00:00.000"));
    model->setPopoverIsOpen(true);
    // Opening an open popover changes nothing, so the one notice comes from the call before, which
    // moved the clock to 11:00:05.
    model->setPopoverIsOpen(true);
    EXPECT_EQ(model->popoverNow(), clock);
    EXPECT_EQ(toldOf(Property::popoverNow), 1u);
}

TEST_F(AppModelApplyTest, ObservableTextsNotifyOnlyOnADifferentValue) {
    make();
    told.clear();
    model->setLastError(std::nullopt);
    model->setLastError("Broken");
    model->setLastError("Broken");
    model->setLastError(std::nullopt);
    // Four calls, two changes: none to "Broken" and back to none. The first and third calls repeat
    // the value already held.
    EXPECT_EQ(toldOf(Property::lastError), 2u);
    // Pause is already the value at the start, so nobody is told, but the store is written all the
    // same.
    model->setSleepBehavior(SleepBehavior::pause);
    EXPECT_EQ(toldOf(Property::sleepBehavior), 0u);
    EXPECT_EQ(store.storedString(AppModel::sleepBehaviorKey), "pause") << "stored on every set";
}

TEST_F(AppModelApplyTest, ClosingThePopoverTakesItOffTheQuestionsViewersEvenWhenClosed) {
    make();
    model->decisions().open(DecisionsModel::Viewer::popover);
    ASSERT_TRUE(model->decisions().hasPageOpen());
    ASSERT_FALSE(model->popoverIsOpen());
    // The flag does not change here. Were the call to return early for that reason, the popover
    // would stay listed as a viewer.
    model->setPopoverIsOpen(false);
    EXPECT_FALSE(model->decisions().hasPageOpen());
}

}  // namespace
}  // namespace quib::testing
