/*
 * Checks how the controller combines the stored switch, the account's answer, the engine's reports
 * and the count of waiting rows into one status and progress. The fixture has two runners, loop
 * for the controller's work and engineRunner for the engine's, and neither runs by itself. Running
 * loop alone halts a test where the account has answered but the engine has sent nothing, while
 * settle runs both until they are quiet. Some tests skip the engine and pass statuses or
 * upload-all signals straight to the controller, to fix the order in which they arrive.
 */
#include "sync/rowsync/CloudSync.hpp"

#include <gtest/gtest.h>

#include "CloudSyncFixture.hpp"
#include "settings/SyncExclusion.hpp"

namespace quib::CloudSyncTest {
namespace {

using rowsync_testing::CloudSyncMac;
using Kind = SyncStatus::Kind;
using Phase = SyncProgress::Phase;

class CloudSyncTest : public ::testing::Test {
protected:
    CloudSyncMac mac;

    // Usable only after mac.make(), since the pointer is empty until then and again after a reset.
    CloudSync& sync() { return *mac.sync; }
    // Stands in for a report of the engine, stamped with the virtual time.
    void report(const SyncStatus& status) { sync().receiveStatus(status, mac.now); }

    // The answer comes through loop, and the callback writes to a local, so the loop is run before
    // returning. An empty result means that no answer came.
    std::optional<SyncReadiness> readiness() {
        std::optional<SyncReadiness> answer;
        sync().readiness([&](SyncReadiness given) { answer = given; });
        mac.loop.runAll();
        return answer;
    }
};

TEST_F(CloudSyncTest, CreationReadsTheStoredSwitchTimeAndNoticeStrictlyAndWritesNothingBack) {
    struct Case {
        const char* name;
        // Empty leaves the key unset, which is a case of its own beside a stored value of the
        // wrong type.
        std::optional<PlistValue> enabled;
        std::optional<PlistValue> lastSync;
        bool enabledRead;
        std::optional<Instant> lastSyncRead;
    };
    // 250 ms is the .25 of the stored 1'700'000'000.25. A quarter has an exact binary form, so the
    // instants can be compared for equality.
    const Instant then = fromUnixSeconds(1'700'000'000) + Milliseconds(250);
    // Only a real boolean true switches sync on; the number 1 and the text "true" read as off. A
    // last sync of 0.0 or -3.0 seconds reads as no sync at all.
    const std::vector<Case> cases = {
        {"nothing stored", std::nullopt, std::nullopt, false, std::nullopt},
        {"a real true", PlistValue::boolean(true), PlistValue::real(1'700'000'000.25), true, then},
        {"the number 1", PlistValue::integer(1), PlistValue::real(0.0), false, std::nullopt},
        {"the text true", PlistValue::string("true"), PlistValue::real(-3.0), false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous controller goes before the defaults it was built over are replaced.
        mac.sync.reset();
        mac.defaults = UserDefaults::inMemory();
        if (c.enabled) mac.defaults.set(CloudSync::enabledKey, *c.enabled);
        if (c.lastSync) mac.defaults.set(CloudSync::lastSyncKey, *c.lastSync);
        mac.defaults.setBool(CloudSync::accountNoticeKey, true);
        // Taken just before creation, so the comparison below also catches a rejected value, such
        // as the number 1, being rewritten in a tidier form.
        const auto stored = mac.defaults.dictionaryRepresentation();
        mac.make();
        EXPECT_EQ(sync().isEnabled(), c.enabledRead);
        EXPECT_EQ(sync().isRunning(), c.enabledRead);
        EXPECT_EQ(sync().lastSyncAt(), c.lastSyncRead);
        EXPECT_TRUE(sync().progress().showsAccountNotice);
        EXPECT_EQ(sync().progress().phase, Phase::normal);
        EXPECT_EQ(sync().status().kind(), c.enabledRead ? Kind::syncing : Kind::off);
        EXPECT_EQ(mac.defaults.dictionaryRepresentation(), stored);
    }
}

TEST_F(CloudSyncTest, AnUnsignedBuildStoresTheSwitchButNeverStartsOrAsksTheAccount) {
    mac.defaults.setBool(CloudSync::enabledKey, true);
    mac.make(false);
    EXPECT_EQ(sync().status(), SyncStatus::unavailable("this build is not signed for iCloud"));
    EXPECT_TRUE(mac.engines.empty());
    // The fixture fills this function when the controller subscribes to account changes; empty
    // means it did not subscribe.
    EXPECT_FALSE(mac.accountChanged);

    // Off and then on, so the true found below was written by the second call and is not the one
    // stored at the top.
    sync().setEnabled(false);
    sync().setEnabled(true);
    EXPECT_EQ(mac.defaults.storedBool(CloudSync::enabledKey), true);
    EXPECT_TRUE(sync().isEnabled());
    // isEnabled gives the stored wish, while isOn and canSync also depend on whether the build can
    // sync.
    EXPECT_FALSE(sync().isOn());
    EXPECT_FALSE(sync().canSync());
    EXPECT_EQ(sync().status(), SyncStatus::unavailable("this build is not signed for iCloud"));
    EXPECT_TRUE(mac.engines.empty());

    EXPECT_EQ(readiness(), SyncReadiness::unavailable("this build is not signed for iCloud"));
    // Both runners are emptied before the count is read, so a question still waiting in a queue
    // would be noticed.
    mac.settle();
    EXPECT_EQ(mac.accountAsks, 0);
}

TEST_F(CloudSyncTest, TheAppsOwnControllerIsNeverAvailableHere) {
    mac.defaults.setBool(CloudSync::enabledKey, true);
    // Takes no availability flag, engine maker or account source, unlike the controller the
    // fixture builds. Even with the switch stored as on it stays unavailable.
    CloudSync own(mac.data.app, mac.defaults, mac.loop);
    EXPECT_FALSE(own.isAvailable());
    EXPECT_FALSE(own.isRunning());
    EXPECT_EQ(own.status(), SyncStatus::unavailable("this build is not signed for iCloud"));
}

TEST_F(CloudSyncTest, ReadinessFollowsTheAccountAndChangesNothing) {
    struct Case {
        const char* name;
        CloudAccount account;
        std::optional<CloudError> failure;
        SyncReadiness expected;
    };
    // The failed row also sets an available account: the source throws before it returns that
    // value, so the failure decides the answer.
    const std::vector<Case> cases = {
        {"available", CloudAccount::available, std::nullopt, SyncReadiness::ready()},
        {"restricted", CloudAccount::restricted, std::nullopt,
         SyncReadiness::unavailable("iCloud is restricted on this Mac")},
        {"no account", CloudAccount::noAccount, std::nullopt, SyncReadiness::noAccount()},
        {"temporarily", CloudAccount::temporarilyUnavailable, std::nullopt,
         SyncReadiness::temporarilyUnavailable()},
        {"could not determine", CloudAccount::unknown, std::nullopt,
         SyncReadiness::unavailable("Quib could not reach iCloud; try again in a moment")},
        {"failed", CloudAccount::available, CloudError(CloudErrorCode::networkUnavailable),
         SyncReadiness::unavailable("no internet connection")},
    };
    mac.make();
    // Creation asks for the account once by itself. That question is finished here, so the counts
    // below belong to readiness alone.
    mac.settle();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mac.account = c.account;
        mac.accountFailure = c.failure;
        mac.heard.clear();
        const int asked = mac.accountAsks;
        EXPECT_EQ(readiness(), c.expected);
        EXPECT_EQ(mac.accountAsks, asked + 1);
        // A readiness question only informs its caller. Even the answer that there is no account
        // leaves the status off, unlike the controller's own check, which would show it.
        EXPECT_TRUE(mac.heard.empty());
        EXPECT_EQ(sync().status(), SyncStatus::off());
    }
}

TEST_F(CloudSyncTest, SwitchingOnWhileTheLogSyncIsOnIsRefusedAndChangesNothingElse) {
    mac.defaults.setBool("actionSyncEnabled", true);
    mac.make();
    mac.settle();
    sync().setEnabled(true);
    EXPECT_EQ(sync().refusal(), std::string(SyncExclusion::logSyncIsOn));
    EXPECT_FALSE(sync().isEnabled());
    // The key is absent, not false: the refusal comes before anything is written.
    EXPECT_FALSE(mac.defaults.contains(CloudSync::enabledKey));
    EXPECT_EQ(sync().status(), SyncStatus::off());
    EXPECT_TRUE(mac.engines.empty());
    EXPECT_EQ(mac.heard, std::vector<CloudSync::Property>{CloudSync::Property::refusal});

    // Switching off is allowed although the log sync is still on. It clears the refusal and does
    // write the key.
    sync().setEnabled(false);
    EXPECT_EQ(sync().refusal(), std::nullopt);
    EXPECT_EQ(mac.defaults.storedBool(CloudSync::enabledKey), false);
}

TEST_F(CloudSyncTest, SwitchingOnAgainRewritesTheKeyAndKeepsTheOneEngine) {
    mac.make();
    sync().setEnabled(true);
    ASSERT_EQ(mac.engines.size(), 1u);
    EXPECT_EQ(mac.engine().starts, 1);
    // A leftover refusal and a missing key are planted while the engine runs. The second switch-on
    // has to repair both without making or starting another engine.
    sync().setRefusal(std::string("earlier"));
    mac.defaults.remove(CloudSync::enabledKey);
    sync().setEnabled(true);
    EXPECT_EQ(sync().refusal(), std::nullopt);
    EXPECT_EQ(mac.defaults.storedBool(CloudSync::enabledKey), true);
    EXPECT_EQ(mac.engines.size(), 1u);
    EXPECT_EQ(mac.engine().starts, 1);
}

TEST_F(CloudSyncTest, ReloadFollowsTheStoredSwitchWithoutWritingIt) {
    mac.make();
    sync().setEnabled(true);
    mac.settle();
    ASSERT_TRUE(sync().isRunning());

    mac.defaults.setInt(CloudSync::enabledKey, 1);  // not a boolean: reads as off
    sync().reload();
    EXPECT_FALSE(sync().isEnabled());
    EXPECT_FALSE(sync().isRunning());
    // engines keeps stopped engines too, so this still refers to the first one.
    EXPECT_EQ(mac.engine().stops, 1);
    EXPECT_EQ(sync().status(), SyncStatus::off());
    // The stored number survives: reload reads the switch and does not turn it into a boolean.
    EXPECT_EQ(mac.defaults.storedInt(CloudSync::enabledKey), 1);

    mac.defaults.setBool(CloudSync::enabledKey, true);
    mac.defaults.setBool("actionSyncEnabled", true);  // reload does not ask
    sync().reload();
    EXPECT_TRUE(sync().isRunning());
    // A restart makes a new engine through the factory; the stopped one is not started again.
    EXPECT_EQ(mac.engines.size(), 2u);
}

TEST_F(CloudSyncTest, SwitchingOnUploadsTheRowsAndTheCountsAndLastSyncFollow) {
    const Uuid company = mac.data.company();
    mac.data.project(company);
    mac.make();
    mac.settle();
    mac.heard.clear();

    sync().setEnabled(true);
    // Neither runner has run yet, so this status was set within setEnabled itself.
    EXPECT_EQ(sync().status(), SyncStatus::syncing());
    EXPECT_EQ(sync().progress().pending, 2);  // the counts arrive before the start returns
    EXPECT_EQ(mac.defaults.storedBool(CloudSync::enabledKey), true);
    mac.settle();
    EXPECT_EQ(mac.data.count("SELECT COUNT(*) FROM sync_pending"), 0);
    EXPECT_EQ(sync().status(), SyncStatus::idle());
    // The virtual clock has not moved during the upload, so the time of the finished sync equals
    // now exactly.
    EXPECT_EQ(sync().lastSyncAt(), mac.now);
    EXPECT_EQ(mac.defaults.storedDouble(CloudSync::lastSyncKey), fractionalUnixSeconds(mac.now));
    EXPECT_EQ(sync().progress().pending, 0);
    EXPECT_EQ(sync().progress().phase, Phase::normal);

    // A row written after the start is handed over by the pending-rows observer.
    mac.now += Milliseconds(60'000);
    mac.data.company("Second");
    EXPECT_EQ(sync().progress().pending, 0);  // the count and the hand-over wait for the loop
    // Runs the controller's side alone. The new row is counted and handed to the engine, but
    // engineRunner has not sent it, so one row is still pending.
    mac.loop.runAll();
    EXPECT_EQ(sync().progress().pending, 1);
    EXPECT_GE(mac.engine().queues, 1);
    mac.settle();
    EXPECT_EQ(mac.data.count("SELECT COUNT(*) FROM sync_pending"), 0);
    EXPECT_EQ(sync().lastSyncAt(), mac.now);

    // Another Mac of the account receives both companies.
    CloudSyncMac other(mac.backing);
    other.now = mac.now;
    other.make();
    other.sync->setEnabled(true);
    other.settle();
    other.sync->syncNow();
    other.settle();
    EXPECT_EQ(other.data.count("SELECT COUNT(*) FROM company"), 2);
    EXPECT_EQ(other.sync->status(), SyncStatus::idle());
}

TEST_F(CloudSyncTest, AFailedCycleKeepsItsErrorThroughTheIdleThatEndsIt) {
    mac.make();
    sync().setEnabled(true);
    mac.settle();
    const auto before = sync().lastSyncAt();
    // Moves the clock so that a last sync written by mistake would differ from the earlier one.
    mac.now += Milliseconds(5000);

    // The error marks the cycle as failed. The idle that follows ends the cycle but neither hides
    // the message nor counts as a successful sync.
    report(SyncStatus::error("iCloud is busy, Quib will try again"));
    report(SyncStatus::idle());
    EXPECT_EQ(sync().status(), SyncStatus::error("iCloud is busy, Quib will try again"));
    EXPECT_EQ(sync().lastSyncAt(), before);

    // A new syncing report opens a fresh cycle, so its idle counts again and last sync moves on by
    // the 5 seconds.
    report(SyncStatus::syncing());
    report(SyncStatus::idle());
    EXPECT_EQ(sync().status(), SyncStatus::idle());
    EXPECT_EQ(sync().lastSyncAt(), mac.now);
}

TEST_F(CloudSyncTest, ReportsWhileTheSwitchIsOffAreDropped) {
    mac.make();
    mac.settle();
    // Covers each kind an engine can report here, with an upload-all signal after each, because a
    // late signal could otherwise raise a phase that no running engine would end.
    for (const auto& status : {SyncStatus::idle(), SyncStatus::syncing(), SyncStatus::error("x"),
                               SyncStatus::noAccount()}) {
        report(status);
        sync().beginUploadAll(Phase::firstSync, 4);
    }
    EXPECT_EQ(sync().status(), SyncStatus::off());
    EXPECT_EQ(sync().lastSyncAt(), std::nullopt);
    EXPECT_EQ(sync().progress().phase, Phase::normal);
}

TEST_F(CloudSyncTest, AnUploadAllSignalOvertakenByTheUploadEndsAtOnce) {
    mac.data.company();
    mac.make();
    sync().setEnabled(true);
    // The row has not gone up yet, so the phase can begin.
    sync().beginUploadAll(Phase::firstSync, 1);
    EXPECT_EQ(sync().progress().phase, Phase::firstSync);
    mac.settle();
    // From here the signal's count of 1 is out of date. With no row waiting there is no later drop
    // of the count to end a phase, so it must not stay raised.
    EXPECT_EQ(mac.data.count("SELECT COUNT(*) FROM sync_pending"), 0);
    // The signal of the first sync reached the owner after the rows had gone up.
    sync().beginUploadAll(Phase::firstSync, 1);
    EXPECT_EQ(sync().progress().phase, Phase::normal);
    EXPECT_EQ(sync().progress().pending, 0);
}

TEST_F(CloudSyncTest, WhileNoAccountShowsOnlyAnUploadAllSignalLeadsOut) {
    for (const char* name : {"A", "B", "C"}) mac.data.company(name);
    mac.account = CloudAccount::noAccount;
    mac.make();
    sync().setEnabled(true);
    mac.loop.runAll();  // the account check; the engine has not run yet
    ASSERT_EQ(sync().status(), SyncStatus::noAccount());
    for (const auto& status : {SyncStatus::syncing(), SyncStatus::idle(), SyncStatus::error("x"),
                               SyncStatus::noAccount()}) {
        // An engine that does not know of the missing account may still report progress or errors.
        // None of these may replace the message that tells the user to sign in.
        report(status);
        EXPECT_EQ(sync().status(), SyncStatus::noAccount());
    }
    EXPECT_EQ(sync().lastSyncAt(), std::nullopt);

    // The account source still answers that there is no account, so it is the signal alone that
    // moves the status here. Its 3 becomes the total of the upload.
    sync().beginUploadAll(Phase::firstSync, 3);
    EXPECT_EQ(sync().status(), SyncStatus::syncing());
    EXPECT_EQ(sync().progress().phase, Phase::firstSync);
    EXPECT_EQ(sync().progress().total, 3);
}

TEST_F(CloudSyncTest, TheAccountCheckLeavesNoAccountByWhoSaidIt) {
    // The engine said no account: once the account is back the cycle counts as failed, so the
    // status is idle and the engine's next idle is dropped.
    mac.make();
    sync().setEnabled(true);
    mac.settle();
    const auto before = sync().lastSyncAt();
    mac.account = CloudAccount::noAccount;
    mac.accountFailure = CloudError(CloudErrorCode::networkFailure);  // the check's ask fails
    report(SyncStatus::noAccount());
    EXPECT_EQ(sync().status(), SyncStatus::noAccount());
    mac.settle();
    // A failed question says nothing about the account, so the status stays as the engine left it.
    EXPECT_EQ(sync().status(), SyncStatus::noAccount());
    mac.accountFailure.reset();
    mac.account = CloudAccount::available;
    // Fires the account-change notice, which makes the controller ask again; this time the source
    // answers.
    mac.accountChanged();
    mac.settle();
    EXPECT_EQ(sync().status(), SyncStatus::idle());
    // The later time would show up in last sync if the next idle were counted.
    mac.now += Milliseconds(1000);
    report(SyncStatus::idle());
    EXPECT_EQ(sync().lastSyncAt(), before);

    // The check said no account first: back to syncing.
    CloudSyncMac second;
    second.account = CloudAccount::noAccount;
    second.make();
    second.sync->setEnabled(true);
    // Only loop runs, so the status comes from the account check and not from the engine.
    second.loop.runAll();
    ASSERT_EQ(second.sync->status(), SyncStatus::noAccount());
    second.account = CloudAccount::available;
    second.accountChanged();
    // Again without engineRunner: a finished engine cycle would turn syncing into idle before the
    // check below.
    second.loop.runAll();
    EXPECT_EQ(second.sync->status(), SyncStatus::syncing());
}

TEST_F(CloudSyncTest, NoAccountFoundWhileSwitchedOffStillShows) {
    mac.account = CloudAccount::noAccount;
    mac.make();
    EXPECT_EQ(sync().status(), SyncStatus::off());
    // Creation asks for the account even with the switch off, and the answer is shown once the
    // loop runs.
    mac.loop.runAll();
    EXPECT_EQ(sync().status(), SyncStatus::noAccount());
    EXPECT_FALSE(sync().canSync());
    EXPECT_FALSE(sync().isOn());
    sync().setEnabled(false);  // a stop keeps no account
    EXPECT_EQ(sync().status(), SyncStatus::noAccount());

    mac.account = CloudAccount::available;
    mac.accountChanged();
    mac.loop.runAll();
    // The account is back but the switch is still off, so the status returns to off and not to
    // syncing.
    EXPECT_EQ(sync().status(), SyncStatus::off());
    EXPECT_TRUE(sync().canSync());
}

TEST_F(CloudSyncTest, FetchesAreAskedForAtMostOncePerInterval) {
    mac.make();
    sync().fetchIfStale(60);  // no engine: nothing, and the last fetch stays in the past
    sync().setEnabled(true);
    // The reference stays good because the fixture keeps its engines, and no second one is made in
    // this test.
    auto& engine = mac.engine();
    sync().fetchIfStale(60);
    // The start does not count as a fetch, so the first request goes through.
    EXPECT_EQ(engine.fetches, 1);
    mac.now += Milliseconds(30'000);
    sync().fetchIfStale(60);
    EXPECT_EQ(engine.fetches, 1);
    mac.now += Milliseconds(30'000);
    // The last fetch is now exactly 60 seconds old, which counts as stale; at 30 seconds it did
    // not.
    sync().fetchIfStale(60);
    EXPECT_EQ(engine.fetches, 2);
    // The last fetch was at second 60 and the clock now says 50, an age of minus 10. A time in the
    // future counts as stale; otherwise fetching would pause until second 120, 70 seconds from
    // here.
    mac.now -= Milliseconds(10'000);  // the clock went back
    sync().fetchIfStale(60);
    EXPECT_EQ(engine.fetches, 3);

    const int queued = engine.queues;
    // Ignores the interval: the last fetch was at this same instant, yet both the queue and the
    // fetch are asked for.
    sync().syncNow();
    EXPECT_EQ(engine.queues, queued + 1);
    EXPECT_EQ(engine.fetches, 4);
}

TEST_F(CloudSyncTest, SyncNowWithoutAnEngineStillCountsAsAFetch) {
    mac.make();
    // Unlike fetchIfStale, this notes the time of the fetch even with no engine. The request after
    // switching on, at the same instant, therefore finds a fresh fetch and asks for nothing.
    sync().syncNow();
    sync().setEnabled(true);
    sync().fetchIfStale(60);
    EXPECT_EQ(mac.engine().fetches, 0);
}

TEST_F(CloudSyncTest, AnAccountChangeWithNothingToUploadStillRaisesTheNotice) {
    mac.make();
    sync().setEnabled(true);
    mac.settle();
    mac.heard.clear();
    // With 0 rows there is no upload to show, so the phase stays normal, but the user still has to
    // learn of the other account. Phase and notice are therefore set independently.
    sync().beginUploadAll(Phase::accountChanged, 0);
    EXPECT_EQ(sync().progress().phase, Phase::normal);
    EXPECT_TRUE(sync().progress().showsAccountNotice);
    EXPECT_EQ(mac.defaults.storedBool(CloudSync::accountNoticeKey), true);
    EXPECT_EQ(mac.heard, std::vector<CloudSync::Property>{CloudSync::Property::progress});

    sync().acknowledgeAccountChange();
    EXPECT_FALSE(sync().progress().showsAccountNotice);
    // Acknowledging stores false and does not remove the key.
    EXPECT_EQ(mac.defaults.storedBool(CloudSync::accountNoticeKey), false);
}

TEST_F(CloudSyncTest, SwitchingOffStopsTheEngineAndCancelsTheUpload) {
    mac.data.company();
    mac.make();
    sync().setEnabled(true);
    sync().beginUploadAll(Phase::firstSync, 1);
    ASSERT_EQ(sync().progress().phase, Phase::firstSync);
    sync().setEnabled(false);
    EXPECT_FALSE(sync().isRunning());
    EXPECT_EQ(mac.engine().stops, 1);
    EXPECT_EQ(sync().progress().phase, Phase::normal);
    EXPECT_EQ(sync().progress().total, 0);
    // Only the upload's phase and total are reset. The company was never sent, so it still waits
    // and is still counted.
    EXPECT_EQ(sync().progress().pending, 1);
    EXPECT_EQ(sync().status(), SyncStatus::off());

    // Nothing reaches the stopped engine, and its late reports are dropped.
    mac.data.company("Later");
    // First run of either runner since the switch-on, so work posted before the stop arrives only
    // now and must do nothing.
    mac.settle();
    // Zero also for the first company: it was there before the start, which needs no separate
    // hand-over.
    EXPECT_EQ(mac.engine().queues, 0);
    EXPECT_EQ(sync().status(), SyncStatus::off());
    // A second Mac on the same cloud shows what really arrived there: neither company did.
    CloudSyncMac other(mac.backing);
    other.make();
    other.sync->setEnabled(true);
    other.settle();
    EXPECT_EQ(other.data.count("SELECT COUNT(*) FROM company"), 0);
}

TEST_F(CloudSyncTest, AWriteOfAnotherProcessIsHandedOverAndCounted) {
    mac.make();
    sync().setEnabled(true);
    mac.settle();
    mac.data.company();  // the observers' reads wait on the loop, which does not run
    const int queued = mac.engine().queues;
    // Hands the rows over and counts them within the call, without waiting for loop.
    sync().databaseChangedElsewhere();
    EXPECT_EQ(mac.engine().queues, queued + 1);
    EXPECT_EQ(sync().progress().pending, 1);

    sync().setEnabled(false);
    mac.data.company("Other");
    sync().databaseChangedElsewhere();
    // Two rows wait in the table by now, but with the switch off the call does nothing and the
    // count keeps its last value.
    EXPECT_EQ(sync().progress().pending, 1);
}

TEST_F(CloudSyncTest, AReleasedControllerIgnoresWhatStillArrives) {
    mac.make();
    sync().setEnabled(true);
    // Leaves a question open, so that its answer is still on the way when the controller goes.
    sync().readiness([](SyncReadiness) {});
    mac.data.company();
    mac.sync.reset();
    // The fixture shares ownership of the engine, so its counters can be read after the controller
    // is gone.
    EXPECT_GE(mac.engine().stops, 1);
    mac.settle();  // the posted reports, counts and account answers find nobody
    // The row stays queued because the engine was stopped before it could send it, and the next
    // controller can pick it up.
    EXPECT_EQ(mac.data.count("SELECT COUNT(*) FROM sync_pending"), 1);
}

}  // namespace
}  // namespace quib::CloudSyncTest
