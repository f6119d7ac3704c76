/*
 * Runs SyncFreshness on fixed inputs: a configuration, a path state, three flags and an instant go
 * in, and either a reason with the time it counts from comes out, or nothing. The tests begin with
 * the threshold, go on to the conditions that must hold before a Mac may be called offline, then
 * to the choice of reason and the sentences made from it. They measure age from one fixed noon, so
 * no result depends on when the tests run.
 */
#include "sync/SyncFreshness.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace quib {
namespace {

using std::chrono::seconds;
using Reason = SyncFreshness::Reason;

// The parse result is dereferenced during static initialization, so this text must stay in the
// stored format.
const Instant noon = *parseStoredInstant("2024-03-01 12:00:00.000");

// With the default interval of 60 the threshold is 300 seconds, the floor; tests that pass no
// interval rely on that.
SyncConfig readyFolder(std::int64_t interval = 60) {
    SyncConfig config;
    config.enabled = true;
    config.path = SyncConfig::Path::folder;
    config.folder = "/Volumes/Share";
    config.interval = interval;
    return config;
}

PathState receivedAgo(seconds ago) {
    PathState state;
    state.lastReceiveAt = noon - ago;
    return state;
}

TEST(SyncFreshnessTest, ThresholdIsFiveMinutesOrThreeIntervals) {
    // The larger of 300 seconds and three intervals: 100 gives exactly 300, the last interval the
    // floor covers, and 101 gives 303.
    EXPECT_EQ(SyncFreshness::threshold(60), seconds(300));
    EXPECT_EQ(SyncFreshness::threshold(100), seconds(300));
    EXPECT_EQ(SyncFreshness::threshold(101), seconds(303));
    EXPECT_EQ(SyncFreshness::threshold(3600), seconds(10800));
    EXPECT_EQ(SyncFreshness::firstRunGrace(15), seconds(60));
    EXPECT_EQ(SyncFreshness::firstRunGrace(3600), seconds(3600));
}

// The limit itself already counts as offline, and ages are not rounded up to whole seconds: at
// interval 60, 299,999 ms is still fresh and 300 s is not.
TEST(SyncFreshnessTest, OfflineFromExactlyTheThresholdOn) {
    struct Case {
        std::int64_t interval;
        std::chrono::milliseconds ago;
        bool offline;
    };
    using std::chrono::milliseconds;
    const Case cases[] = {
        {60, seconds(300), true},           {60, seconds(299), false},
        {60, milliseconds(299'999), false}, {101, seconds(303), true},
        {101, seconds(302), false},         {3600, seconds(10800), true},
        {3600, seconds(10799), false},      {60, seconds(0), false},
    };
    for (const auto& c : cases) {
        PathState state;
        state.lastReceiveAt = noon - c.ago;
        // The app is passed as not running and no run time is set, so an offline row does get a
        // reason; here only its presence matters, not which one it is.
        auto freshness =
            SyncFreshness::make(readyFolder(c.interval), state, true, false, true, noon);
        EXPECT_EQ(freshness.isOffline(), c.offline) << c.interval << " " << c.ago.count();
        EXPECT_EQ(freshness.reason.has_value(), c.offline);
        // The time reported is the last receive itself, not the moment the threshold was crossed:
        // at interval 60 and age 300 s it is 11:55, not noon.
        if (c.offline) {
            EXPECT_EQ(freshness.offlineSince, state.lastReceiveAt);
        }
    }
}

TEST(SyncFreshnessTest, NeverOfflineWithoutEverythingItNeeds) {
    // A day is far past the 300-second threshold, so age alone would make each row that uses it
    // offline; what keeps it quiet is the one condition the row takes away.
    const PathState old = receivedAgo(seconds(86400));
    SyncConfig notReady = readyFolder();
    notReady.folder.reset();
    SyncConfig heldByRowSync = readyFolder();
    heldByRowSync.rowSyncOn = true;

    struct Case {
        const char* name;
        SyncConfig config;
        PathState state;
        bool joined;
        bool firstRunDone;
    };
    const Case cases[] = {
        {"not joined", readyFolder(), old, false, true},
        {"first run not done", readyFolder(), old, true, false},
        {"no folder", notReady, old, true, true},
        {"row sync on", heldByRowSync, old, true, true},
        {"never received", readyFolder(), PathState{}, true, true},
    };
    for (const auto& c : cases) {
        auto freshness =
            SyncFreshness::make(c.config, c.state, c.joined, true, c.firstRunDone, noon);
        // The path is filled in even when nothing is reported, so a caller must look at the
        // reason, not the path, to tell whether the Mac is offline.
        EXPECT_EQ(freshness, (SyncFreshness{std::nullopt, std::nullopt, c.config.path})) << c.name;
        EXPECT_EQ(freshness.statusLine("12:04"), std::nullopt) << c.name;
        EXPECT_EQ(freshness.popoverLine("12:04"), std::nullopt) << c.name;
    }
}

// A run later than the last receive means syncing was tried and brought nothing: failing, whether
// or not the app runs. Otherwise the app decides between stalled and appNotRunning. The comparison
// is strict, as a run at the same instant may be the one that received.
TEST(SyncFreshnessTest, ReasonFollowsTheLastRunAndTheApp) {
    const Instant received = noon - seconds(3600);
    struct Case {
        const char* name;
        std::optional<Instant> lastRun;
        bool appRunning;
        Reason expected;
    };
    const Case cases[] = {
        {"ran after receiving", received + seconds(1), false, Reason::failing},
        {"ran after, app running", received + seconds(1), true, Reason::failing},
        {"ran at the same instant", received, true, Reason::stalled},
        {"same instant, no app", received, false, Reason::appNotRunning},
        {"never ran, app running", std::nullopt, true, Reason::stalled},
        {"never ran, no app", std::nullopt, false, Reason::appNotRunning},
        {"ran before receiving", received - seconds(5), false, Reason::appNotRunning},
    };
    for (const auto& c : cases) {
        PathState state;
        state.lastReceiveAt = received;
        state.lastRunAt = c.lastRun;
        auto freshness = SyncFreshness::make(readyFolder(), state, true, c.appRunning, true, noon);
        EXPECT_EQ(freshness, (SyncFreshness{received, c.expected, SyncConfig::Path::folder}))
            << c.name;
    }
}

TEST(SyncFreshnessTest, SentencesPerReasonAndPath) {
    // An hour before noon does not match the 12:04 passed below, which shows that the sentences
    // use the caller's text and do not format the instant themselves.
    const Instant since = noon - seconds(3600);
    struct Case {
        Reason reason;
        SyncConfig::Path path;
        std::optional<std::string> status;
        std::optional<std::string> popover;
    };
    const Case cases[] = {
        {Reason::failing, SyncConfig::Path::folder,
         "Offline since 12:04: syncing has failed since then (quib-cli logsync status says why).",
         "Offline since 12:04"},
        {Reason::stalled, SyncConfig::Path::icloud, "Not synced since 12:04.",
         "Not synced since 12:04"},
        {Reason::appNotRunning, SyncConfig::Path::icloud,
         "Not synced since 12:04: only the Quib app syncs through iCloud, and it is not running.",
         std::nullopt},
        {Reason::appNotRunning, SyncConfig::Path::folder,
         "Not synced since 12:04: run quib-cli logsync now, or open Quib.", std::nullopt},
    };
    // Built directly, without make, so each reason can be paired with a path whatever the state
    // would have led to.
    for (const auto& c : cases) {
        SyncFreshness freshness{since, c.reason, c.path};
        EXPECT_EQ(freshness.statusLine("12:04"), c.status) << SyncFreshness::rawValue(c.reason);
        EXPECT_EQ(freshness.popoverLine("12:04"), c.popover) << SyncFreshness::rawValue(c.reason);
    }
}

TEST(SyncFreshnessTest, ReasonsTravelAsTheirRawText) {
    for (Reason reason : {Reason::failing, Reason::stalled, Reason::appNotRunning}) {
        EXPECT_EQ(SyncFreshness::reasonFromRawValue(SyncFreshness::rawValue(reason)), reason);
    }
    // The round trip above would still pass if both directions changed together, so one spelling
    // is pinned here.
    EXPECT_EQ(SyncFreshness::rawValue(Reason::appNotRunning), "appNotRunning");
    EXPECT_EQ(SyncFreshness::reasonFromRawValue("Failing"), std::nullopt);
    EXPECT_EQ(SyncFreshness::reasonFromRawValue(""), std::nullopt);
}

TEST(SyncFreshnessTest, ICloudPathIsReadyWithoutAFolder) {
    // The path is left at its default, which is iCloud, and no folder is set; 600 seconds is past
    // the threshold, so only readiness could hold the reason back.
    SyncConfig config;
    config.enabled = true;
    auto freshness = SyncFreshness::make(config, receivedAgo(seconds(600)), true, false, true, noon);
    EXPECT_EQ(freshness.reason, Reason::appNotRunning);
    EXPECT_EQ(freshness.path, SyncConfig::Path::icloud);
}

}  // namespace
}  // namespace quib
