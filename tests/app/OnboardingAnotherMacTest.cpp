/*
 * Runs the ending of the welcome for someone who already uses another Mac:
 * Onboarding::useFromAnotherMac switches on either log sync or row sync, or answers with a
 * refusal. The fixture builds a CloudSync over an in-memory store, a hand-run task loop, an idle
 * engine and a settable account, and run() drains the loop and returns the answer as text. The
 * tests then read the switches back from the store. The refusal tests set up one obstacle after
 * another to pin the order of the checks, and confirm that a refusal leaves the welcome
 * unfinished.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Onboarding.hpp"
#include "services/ServicesFixture.hpp"
#include "settings/SyncConfig.hpp"
#include "sync/SyncSettings.hpp"
#include "sync/rowsync/CloudSync.hpp"

namespace quib::testing {
namespace {

using Refusal = Onboarding::AnotherMacRefusal;

// The row sync's engine, counted and otherwise idle: the welcome only switches it on.
class IdleEngine final : public SyncEngineControl {
public:
    // The count lets a refusal prove that the engine was never started.
    void start() override { ++starts; }
    void queuePending() override {}
    void fetchChanges() override {}
    void stop() override {}
    int starts = 0;
};

// Members are destroyed in reverse order, so sync, declared after the store, the loop and the
// engine it works with, goes before them. Keep that order when adding fields.
class OnboardingAnotherMacTest : public ServicesTest {
protected:
    UserDefaults store = UserDefaults::inMemory();
    ManualTaskRunner loop;
    CloudAccount account = CloudAccount::available;
    std::optional<std::string> accountFailure;
    int accountAsks = 0;
    std::shared_ptr<IdleEngine> engine = std::make_shared<IdleEngine>();
    std::unique_ptr<CloudSync> sync;
    SyncSettings settings{store};
    ICloudAvailability::Answer iCloud{true, std::nullopt};

    void make(bool signedForICloud = true) {
        // The callbacks capture the fixture and read its fields when called, so a test can change
        // the account after the controller has been built.
        sync = std::make_unique<CloudSync>(
            app, store, loop, signedForICloud,
            [this](SyncStore, SyncEventHandler::StatusCallback,
                   SyncEventHandler::UploadAllCallback) { return engine; },
            [this] {
                // Counted ahead of a possible throw, so a failed ask is counted as well.
                ++accountAsks;
                if (accountFailure) throw std::runtime_error(*accountFailure);
                return account;
            },
            [](std::function<void()>) -> std::shared_ptr<void> { return std::make_shared<int>(0); },
            [] { return at("2025-03-10 12:00:00.000"); });
        loop.runAll();  // the controller's own first look at the account
        // Clears the ask made while settling, so the count covers just what a test does
        // afterwards.
        accountAsks = 0;
    }

    // What the ending answered once the loop ran: "" for switched on, else the refusal's text.
    std::optional<std::string> run(VisibleSync::Kind visible) {
        // Built here with the signed default unless the test has already called make(), which it
        // does to change the store after construction or to pass false.
        if (!sync) make();
        std::optional<std::string> answer;
        // The answer starts as nullopt, so a callback that never comes can't be mistaken for
        // success, which is the empty string. The callback writes to a local variable, so the loop
        // has to be drained before this method returns.
        Onboarding::useFromAnotherMac(
            store, *sync, settings, visible, iCloud,
            [&](std::optional<Refusal> refusal) { answer = refusal ? refusal->what() : ""; });
        loop.runAll();
        return answer;
    }
    // Covers both sync switches, the onboarded mark and the engine, so a refusal that had already
    // done half the work would fail here.
    void expectNothingOn() {
        EXPECT_FALSE(SyncConfig::readEnabled(store));
        EXPECT_FALSE(SyncConfig::readRowSyncOn(store));
        EXPECT_FALSE(Onboarding::isOnboarded(store));
        EXPECT_EQ(engine->starts, 0);
    }
};

TEST_F(OnboardingAnotherMacTest, RefusalTexts) {
    // The reason is set into a sentence that ends in one full stop, whether or not the reason
    // brings its own.
    EXPECT_STREQ(Refusal::unavailable("this build is not signed for iCloud").what(),
                 "iCloud sync can't run here: this build is not signed for iCloud.");
    EXPECT_STREQ(Refusal::unavailable("no network.").what(),
                 "iCloud sync can't run here: no network.");
    // Refusals are equal when their kind and their reason agree; a different reason is enough to
    // tell two apart.
    EXPECT_EQ(Refusal::unavailable("a."), Refusal::unavailable("a."));
    EXPECT_FALSE(Refusal::unavailable("a") == Refusal::unavailable("b"));
    EXPECT_FALSE(Refusal::noAccount() == Refusal::temporarilyUnavailable());
}

TEST_F(OnboardingAnotherMacTest, LogSyncSwitchesOnThroughICloudAndEndsTheWelcome) {
    EXPECT_EQ(run(VisibleSync::Kind::actionLog), "");
    EXPECT_TRUE(SyncConfig::readEnabled(store));
    // Log sync needs a path as well as its switch, and this ending records iCloud as that path.
    EXPECT_EQ(store.storedString("syncPath"), "icloud");
    EXPECT_FALSE(SyncConfig::readRowSyncOn(store));
    EXPECT_TRUE(Onboarding::isOnboarded(store));
}

TEST_F(OnboardingAnotherMacTest, LogSyncRefusalsInTheirOrder) {
    const std::string rowSyncOn =
        "Row sync, the older iCloud sync (sync.enabled), is on. Turn it off first: the two never "
        "run at once.";
    make();
    // Row sync on (switched on by another process) is refused before the iCloud answer is
    // looked at.
    store.setBool("iCloudSyncEnabled", true);
    // Two obstacles stand at once here, so the text that comes back shows which check runs first.
    // The zero asks show that the account is not reached either.
    iCloud = {false, std::string("not here")};
    EXPECT_EQ(run(VisibleSync::Kind::actionLog), rowSyncOn);
    EXPECT_EQ(accountAsks, 0);
    EXPECT_FALSE(SyncConfig::readEnabled(store));
    EXPECT_FALSE(Onboarding::isOnboarded(store));
    store.remove("iCloudSyncEnabled");

    // Without a reason of its own, an unavailable answer is worded as a build not signed for
    // iCloud.
    iCloud = {false, std::nullopt};
    EXPECT_EQ(run(VisibleSync::Kind::actionLog),
              "iCloud sync can't run here: this build is not signed for iCloud.");
    iCloud = {false, std::string("sandboxed.")};
    EXPECT_EQ(run(VisibleSync::Kind::actionLog), "iCloud sync can't run here: sandboxed.");
    EXPECT_EQ(accountAsks, 0);
    iCloud = {true, std::nullopt};

    // These refusals come from the account, the last check, so iCloud itself has to be available
    // again before this loop.
    const struct {
        CloudAccount account;
        const char* text;
    } accounts[] = {
        {CloudAccount::noAccount, "Sign in to iCloud in System Settings first, then try again."},
        {CloudAccount::temporarilyUnavailable,
         "iCloud isn't ready on this Mac yet: check your Apple Account in System Settings, then "
         "try again."},
        {CloudAccount::restricted, "iCloud sync can't run here: iCloud is restricted on this Mac."},
    };
    for (const auto& c : accounts) {
        SCOPED_TRACE(c.text);
        account = c.account;
        EXPECT_EQ(run(VisibleSync::Kind::actionLog), c.text);
        expectNothingOn();
    }
}

TEST_F(OnboardingAnotherMacTest, RowSyncSwitchesOnAndEndsTheWelcome) {
    EXPECT_EQ(run(VisibleSync::Kind::rowSync), "");
    EXPECT_TRUE(sync->isEnabled());
    EXPECT_TRUE(SyncConfig::readRowSyncOn(store));
    EXPECT_FALSE(SyncConfig::readEnabled(store));
    EXPECT_TRUE(Onboarding::isOnboarded(store));
}

TEST_F(OnboardingAnotherMacTest, RowSyncRefusalsInTheirOrder) {
    make();
    // Written straight to the store after the controller was built, so the refusal has to notice a
    // switch that was turned on later.
    store.setBool("actionSyncEnabled", true);
    EXPECT_EQ(run(VisibleSync::Kind::rowSync),
              "Sync with your other Macs (logsync.enabled) is on. Turn it off first: the two "
              "never run at once.");
    EXPECT_EQ(accountAsks, 0);  // iCloud is asked nothing
    EXPECT_FALSE(SyncConfig::readRowSyncOn(store));
    EXPECT_FALSE(Onboarding::isOnboarded(store));
    store.remove("actionSyncEnabled");

    // This process's own iCloud answer is not consulted on this path; the readiness is.
    iCloud = {false, std::string("ignored")};
    account = CloudAccount::noAccount;
    EXPECT_EQ(run(VisibleSync::Kind::rowSync),
              "Sign in to iCloud in System Settings first, then try again.");
    expectNothingOn();

    // The old controller goes first; otherwise the new one would be constructed while the old one
    // still worked on the same store and loop. The explicit make(false) also keeps run() from
    // building a signed one.
    sync.reset();
    make(false);
    // The account is still noAccount from the step above, yet the refusal is about signing, so
    // signing is checked before the account.
    EXPECT_EQ(run(VisibleSync::Kind::rowSync),
              "iCloud sync can't run here: this build is not signed for iCloud.");
    expectNothingOn();
}

}  // namespace
}  // namespace quib::testing
