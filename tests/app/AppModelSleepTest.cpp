/*
 * Checks what happens to running timers, agent entries and an open idle question when the Mac
 * sleeps and wakes or the app quits. A test starts timers, builds the model and then plays the
 * Mac's part through sleep() and wake(). When sleep pauses timers, their entries end and are
 * remembered in pausedForSleep(). The wake then starts them again, reports in a notice line why it
 * did not, or, while a question is open, holds them in pausedWake() until the answer. There, skip
 * counts the items at the front of the list that slept too long to be restarted.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "agents/AgentPresence.hpp"
#include "app/AppModelFixture.hpp"
#include "services/AgentService.hpp"
#include "timers/AppNotices.hpp"
#include "timers/PendingIdlePrompt.hpp"

namespace quib::testing {
namespace {

using namespace std::chrono_literals;

// Adds two to-dos in one project and helpers for sleep and wake. The helpers do not run the loop,
// so what a test sees right after them was done within the call.
class AppModelSleepTest : public AppModelTest {
protected:
    PlanItem design;
    PlanItem review;

    void SetUp() override {
        // The base goes first, because seedTodo() and site belong to it.
        AppModelTest::SetUp();
        design = seedTodo(site, "Design");
        review = seedTodo(site, "Review");
    }
    // The running entries of this Mac, by to-do.
    std::optional<TimeEntry> runningOf(const PlanItem& todo) {
        // Looks up by to-do, since a test does not know the id of a timer the model restarted. The
        // first match is returned, and nothing if the to-do has no running timer on this Mac.
        for (const TimeEntry& entry : model->localRunningEntries()) {
            if (entry.planItemId == todo.id) return entry;
        }
        return std::nullopt;
    }
    std::vector<std::string> noticeLines() {
        return AppNotices::noticeLines(model->recoveryNotice());
    }
    // Compares whole lines, so the exact wording, the count and the time in a notice are all under
    // test.
    bool hasLine(const std::string& line) {
        const std::vector<std::string> lines = noticeLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    void sleep(Instant at) {
        // The clock moves before the call, so code that reads the clock and code that uses the
        // given instant agree.
        clock = at;
        model->systemWillSleep(at);
    }
    void wake(Instant at) {
        clock = at;
        model->systemDidWake(at);
    }
    IdlePrompt question(const std::vector<TimeEntry>& entries, Instant since) {
        IdlePrompt prompt;
        prompt.idleSince = since;
        // Keeps the order of the entries given. The fields not set here stay at their defaults.
        for (const TimeEntry& entry : entries) prompt.entryIds.push_back(entry.id);
        return prompt;
    }
};

TEST_F(AppModelSleepTest, APausedShortSleepStopsBothTimersAndStartsThemAgainOnWake) {
    const TimeEntry a = runningHere(at("2025-03-10 10:00:00.000"), design.id);
    const TimeEntry b = runningHere(at("2025-03-10 10:30:00.000"), review.id);
    make();
    settle();
    // An old error is put in place to show that a pause followed by a good restart clears it.
    model->setLastError(std::string("An older failure."));
    const Instant asleep = at("2025-03-10 11:00:00.000");
    sleep(asleep);
    EXPECT_EQ(storedEntry(a.id).endedAt, asleep);
    EXPECT_EQ(storedEntry(b.id).endedAt, asleep);
    EXPECT_EQ(model->pausedForSleep().size(), 2u);
    EXPECT_TRUE(model->localRunningEntries().empty());

    // Asleep at 11:00 and awake at 11:20: the old entries end at 11:00 and the timers run again
    // from 11:20, so the 20 minutes between belong to neither to-do.
    const Instant awake = asleep + 20min;
    wake(awake);
    ASSERT_TRUE(runningOf(design));
    ASSERT_TRUE(runningOf(review));
    EXPECT_EQ(runningOf(design)->startedAt, awake);
    EXPECT_EQ(runningOf(review)->startedAt, awake);
    EXPECT_FALSE(model->lastError());
    EXPECT_EQ(model->idleAnsweredAt(), awake);
    EXPECT_TRUE(model->pausedForSleep().empty());
    EXPECT_FALSE(model->sleptAt());
}

TEST_F(AppModelSleepTest, ASleepOfAnHourRestartsNothingAndSaysSo) {
    // Late in the evening, so that the hour of sleep runs past midnight, from 23:10 to 00:10.
    clock = at("2025-03-10 23:00:00.000");
    runningHere(at("2025-03-10 22:00:00.000"), design.id);
    runningHere(at("2025-03-10 22:30:00.000"), review.id);
    make();
    settle();
    const Instant asleep = at("2025-03-10 23:10:00.000");
    sleep(asleep);
    // Exactly 3600 seconds already counts as a long sleep. The notice names the time of the pause,
    // 23:10, not that of the wake.
    wake(asleep + 3600s);
    EXPECT_TRUE(model->localRunningEntries().empty());
    EXPECT_TRUE(hasLine(
        "2 timers were paused at 23:10 when the Mac went to sleep and not restarted after a long "
        "sleep."));
}

TEST_F(AppModelSleepTest, APendingQuestionHoldsTheRestartAndALongSecondSleepSkipsEveryItem) {
    const TimeEntry a = runningHere(at("2025-03-10 10:00:00.000"), design.id);
    const TimeEntry b = runningHere(at("2025-03-10 10:30:00.000"), review.id);
    make();
    settle();
    // The question stays open through both sleeps, and it is what keeps the first wake from
    // restarting anything, although ten minutes is short enough.
    model->raiseIdlePrompt(question({a, b}, at("2025-03-10 10:50:00.000")));
    const Instant first = at("2025-03-10 11:00:00.000");
    sleep(first);
    ASSERT_TRUE(model->idlePrompt());
    EXPECT_TRUE(model->idlePrompt()->stoppedBySleep);
    wake(first + 10min);
    EXPECT_TRUE(model->localRunningEntries().empty());
    ASSERT_TRUE(model->pausedWake());
    // Both timers could still be restarted, so skip is 0.
    EXPECT_EQ(model->pausedWake()->skip, 0u);
    EXPECT_EQ(model->pausedWake()->sleptAt, first);

    // No timer is running at this second sleep, from 11:20 to 13:20. Its two hours still rule out
    // the timers paused earlier: skip goes from 0 to 2, while sleptAt stays at 11:00, the time
    // they were paused.
    sleep(first + 20min);
    wake(first + 20min + 2h);
    ASSERT_TRUE(model->pausedWake());
    EXPECT_EQ(model->pausedWake()->skip, 2u);
    EXPECT_EQ(model->pausedWake()->sleptAt, first);
    EXPECT_TRUE(model->localRunningEntries().empty());
}

TEST_F(AppModelSleepTest, ATimerPausedAgainBelowTheSkipMovesToTheEndAndRestarts) {
    const TimeEntry a = runningHere(at("2025-03-10 10:00:00.000"), design.id);
    const TimeEntry b = runningHere(at("2025-03-10 10:30:00.000"), review.id);
    make();
    settle();
    model->raiseIdlePrompt(question({a, b}, at("2025-03-10 10:50:00.000")));
    const Instant first = at("2025-03-10 11:00:00.000");
    sleep(first);
    wake(first + 2h);
    ASSERT_TRUE(model->pausedWake());
    // The list is Design, Review and both lie below the skip after two hours of sleep.
    ASSERT_EQ(model->pausedWake()->skip, 2u);

    // The user starts Design again before answering; the next sleep pauses it afresh.
    clock = first + 2h + 1min;
    const TimeEntry again = model->timers().start(site.id, design.id, true, clock);
    // Brings the timer just started into the model at once, without running the loop.
    model->refresh();
    sleep(first + 2h + 10min);
    // Design leaves its old place at the front and joins the end as a new item, so the list is
    // Review, Design and still has two items. One of the skipped items has gone, so skip drops
    // from 2 to 1.
    ASSERT_EQ(model->pausedForSleep().size(), 2u);
    EXPECT_EQ(model->pausedForSleep()[0].planItemId, review.id);
    EXPECT_EQ(model->pausedForSleep()[1].entryId, again.id);
    wake(first + 2h + 20min);
    ASSERT_TRUE(model->pausedWake());
    // The second sleep lasted ten minutes, from 13:10 to 13:20, so it adds nothing to the skip.
    EXPECT_EQ(model->pausedWake()->skip, 1u);

    const Instant answered = first + 2h + 21min;
    clock = answered;
    // The answer releases the held restart. With skip at 1, Review at index 0 is left out and goes
    // into the notice with its own pause time of 11:00, while Design at index 1 starts at 13:21,
    // the time of the answer rather than of the wake.
    model->idleAnsweredElsewhere(IdleResponse::keep, answered);
    EXPECT_FALSE(model->pausedWake());
    EXPECT_FALSE(model->idlePrompt());
    ASSERT_TRUE(runningOf(design));
    EXPECT_EQ(runningOf(design)->startedAt, answered);
    EXPECT_FALSE(runningOf(review));
    EXPECT_TRUE(hasLine(
        "1 timer was paused at 11:00 when the Mac went to sleep and not restarted after a long "
        "sleep."));
}

TEST_F(AppModelSleepTest, AToDoMovedDuringTheSleepRestartsInItsNewProject) {
    const Project other = seedProject(acme, "Other");
    runningHere(at("2025-03-10 10:00:00.000"), design.id);
    make();
    settle();
    const Instant asleep = at("2025-03-10 11:00:00.000");
    sleep(asleep);
    // Moved in the database while the timer is paused. The restart must follow the to-do's present
    // project, not the one its timer had at 11:00.
    model->planItems().move(design.id, other.id, asleep + 1min);
    wake(asleep + 5min);
    ASSERT_TRUE(runningOf(design));
    EXPECT_EQ(runningOf(design)->projectId, other.id);
}

TEST_F(AppModelSleepTest, WorkNowRunningOnAnotherMacIsNotRestartedAndSaysWhere) {
    struct Case {
        std::vector<std::pair<std::string, std::optional<std::string>>> macs;  // key, name
        std::string line;
    };
    // A further Mac key. The second case uses two Macs without a stored name, for which the line
    // says "another Mac".
    const std::string fourth = "DDDDDDDD-0000-4000-8000-000000000004";
    const std::vector<Case> cases = {
        {{{studioKey, "Studio"}}, "Design runs on Studio now, so it was not restarted here."},
        {{{laptopKey, std::nullopt}, {fourth, std::nullopt}},
         "Design runs on another Mac now, so it was not restarted here."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // gtest runs SetUp once for the whole test, so each case gets a new database and runs
        // SetUp again by hand to seed it.
        app = AppDatabase::inMemory(DataServices::groupEndSteps());
        AppModelSleepTest::SetUp();
        runningHere(at("2025-03-10 10:00:00.000"), design.id);
        make();
        settle();
        const Instant asleep = at("2025-03-10 11:00:00.000");
        sleep(asleep);
        for (const auto& [key, name] : c.macs) {
            if (name) device(key, *name);
            // The other Mac's entry begins a minute into the sleep, so at the wake the same to-do
            // is already being timed elsewhere.
            entryOf(site, design.id, key, asleep + 1min);
        }
        wake(asleep + 5min);
        EXPECT_FALSE(runningOf(design));
        EXPECT_TRUE(hasLine(c.line)) << ::testing::PrintToString(noticeLines());
        // Leaving the timer alone here is a decision, told by a notice, and must not be reported
        // as a failure.
        EXPECT_FALSE(model->lastError());
    }
}

TEST_F(AppModelSleepTest, AskingRaisesASleepQuestionOnlyPastTheThreshold) {
    const TimeEntry a = runningHere(at("2025-03-10 10:00:00.000"), design.id);
    make();
    settle();
    model->setSleepBehavior(SleepBehavior::ask);
    const Instant asleep = at("2025-03-10 11:00:00.000");
    sleep(asleep);
    // When asking, the timer is not stopped at the sleep. It gets a heartbeat at that moment
    // instead.
    EXPECT_EQ(heartbeatOf(a.id), asleep);
    // The threshold is 300 seconds here: 299 raises nothing, and the second sleep, from 11:10 to
    // 11:15, raises the question at exactly 300.
    wake(asleep + 299s);
    EXPECT_FALSE(model->idlePrompt());

    const Instant again = asleep + 10min;
    sleep(again);
    wake(again + 300s);
    ASSERT_TRUE(model->idlePrompt());
    EXPECT_EQ(model->idlePrompt()->reason, IdlePrompt::Reason::sleep);
    // The question covers the second sleep alone. The shorter one before it is not added.
    EXPECT_EQ(model->idlePrompt()->idleSince, again);
    EXPECT_EQ(model->idlePrompt()->wokeAt, again + 300s);
    EXPECT_EQ(model->idlePrompt()->entryIds, std::vector<Uuid>{a.id});
    EXPECT_FALSE(model->idlePrompt()->stoppedBySleep);
    EXPECT_FALSE(storedEntry(a.id).endedAt);
}

TEST_F(AppModelSleepTest, KeepRunningOnlyBeatsAtTheSleep) {
    const TimeEntry a = runningHere(at("2025-03-10 10:00:00.000"), design.id);
    make();
    settle();
    model->setSleepBehavior(SleepBehavior::keepRunning);
    const Instant asleep = at("2025-03-10 11:00:00.000");
    sleep(asleep);
    EXPECT_EQ(heartbeatOf(a.id), asleep);
    EXPECT_EQ(model->lastBeat(), asleep);
    EXPECT_TRUE(model->pausedForSleep().empty());
    // Two hours would rule out a restart if the timer had been paused. Here there is no question
    // and the entry stays open.
    wake(asleep + 2h);
    EXPECT_FALSE(model->idlePrompt());
    EXPECT_FALSE(storedEntry(a.id).endedAt);
}

TEST_F(AppModelSleepTest, AWakeCutsTheSleepOutOfAgentEntriesOnlyFromAMinuteOn) {
    struct Case {
        std::chrono::seconds slept;
        bool cut;
    };
    for (const Case& c : std::vector<Case>{{59s, false}, {60s, true}, {2h, true}}) {
        SCOPED_TRACE(c.slept.count());
        app = AppDatabase::inMemory(DataServices::groupEndSteps());
        AppModelSleepTest::SetUp();
        make();
        settle();
        // With this setting the user's own timers run on through a sleep, yet agent entries are
        // still cut.
        model->setSleepBehavior(SleepBehavior::keepRunning);
        const Instant started = at("2025-03-10 10:50:00.000");
        model->agentSessions().prompted(
            Agent::claude(), "s1", RepositoryIdentity{"github.com/ann/quib", "quib"},
            std::string("/home/ann/quib"), true, std::nullopt, std::nullopt, std::nullopt,
            AgentPresence::unknown(), started);
        const Instant asleep = at("2025-03-10 11:00:00.000");
        sleep(asleep);
        // For 60 seconds the first part ends at 11:00:00 and the second starts at 11:01:00. For 59
        // seconds the one entry stays open across the sleep.
        wake(asleep + c.slept);
        // Sorted by start, so index 0 is the part before the sleep and index 1 the part after it.
        const std::vector<TimeEntry> agents =
            fetchRecords<TimeEntry>(db(), "\"agentSession\" = 's1'", {}, "\"startedAt\"");
        ASSERT_EQ(agents.size(), c.cut ? 2u : 1u);
        if (c.cut) {
            EXPECT_EQ(agents[0].endedAt, asleep);
            EXPECT_EQ(agents[1].startedAt, asleep + c.slept);
        } else {
            EXPECT_FALSE(agents[0].endedAt);
        }
    }
}

TEST_F(AppModelSleepTest, QuittingStopsTimersAndKeepsTheQuestionMarkedStopped) {
    const TimeEntry a = runningHere(at("2025-03-10 10:00:00.000"), design.id);
    make();
    settle();
    model->raiseIdlePrompt(question({a}, at("2025-03-10 10:50:00.000")));
    const Instant quit = at("2025-03-10 11:00:00.000");
    model->prepareForTermination(quit);
    EXPECT_EQ(storedEntry(a.id).endedAt, quit);
    // Read from the store and not from the model, because the store is what outlives the quit.
    const std::optional<IdlePrompt> stored = PendingIdlePrompt::load(store);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->stoppedBySleep);
}

TEST_F(AppModelSleepTest, AFailedRestartIsCountedInTheSummary) {
    runningHere(at("2025-03-10 10:00:00.000"), design.id);
    runningHere(at("2025-03-10 10:30:00.000"), review.id);
    make();
    settle();
    const Instant asleep = at("2025-03-10 11:00:00.000");
    sleep(asleep);
    // Review is deleted before the wake.
    model->planItems().remove(review.id, asleep + 1min);
    wake(asleep + 5min);
    // One failed restart must not keep the other timer from starting.
    EXPECT_TRUE(runningOf(design));
    ASSERT_TRUE(model->lastError());
    // The summary counts both outcomes and ends with the text of the last error, so the error must
    // be there before it is read.
    EXPECT_TRUE(hasLine("1 timer resumed, 1 could not: " + *model->lastError()))
        << ::testing::PrintToString(noticeLines());
}

}  // namespace
}  // namespace quib::testing
