/*
 * Follows the idle question from the tick that raises it to the answer that closes it. The tests
 * set the seconds since the last input and the clock, then tick the model; once the threshold is
 * reached, the question appears in the model and in the store, and the callback is told. An answer
 * first has to take the stored question, and only then are timers ended or restarted. The store is
 * shared with other processes, so some tests remove the question from it, make it unwritable or
 * hold the answer lock. Sleep, wake and termination are played by calling the model directly.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "app/AppModelFixture.hpp"
#include "platform/LockFile.hpp"
#include "timers/PendingIdlePrompt.hpp"

namespace quib::testing {
namespace {

using namespace std::chrono_literals;

// Seconds since the last input, as the test sets them.
class SetIdleSource final : public IdleSource {
public:
    double seconds = 0;
    double secondsSinceLastInput() const override { return seconds; }
};

class AppModelIdleTest : public AppModelTest {
protected:
    // Shared with the model, so a test can change the seconds after the model is made.
    std::shared_ptr<SetIdleSource> idle = std::make_shared<SetIdleSource>();
    std::vector<std::optional<IdlePrompt>> changes;

    // Timers a test needs from the start must be running before this call. The loop is emptied
    // before the callback is set, so changes holds only what the test itself causes.
    void makeIdle() {
        AppModel::Arguments given = arguments();
        given.idleSource = idle;
        given.idleThreshold = 300;
        make(given);
        settle();
        model->setIdlePromptDidChange(
            [this](const std::optional<IdlePrompt>& prompt) { changes.push_back(prompt); });
    }
    // The clock moves first, so the model's wall clock and the time given to the tick agree.
    void tickAt(Instant at) {
        clock = at;
        model->tick(at);
    }
};

TEST_F(AppModelIdleTest, AQuestionComesOnceTheIdleTimeReachesTheThreshold) {
    const TimeEntry entry = runningHere(at("2025-03-10 10:00:00.000"));
    makeIdle();
    idle->seconds = 299;
    tickAt(clock);
    EXPECT_FALSE(model->idlePrompt());
    // The threshold itself counts: 299 s ask nothing, 300 s do. The tick is at 11:00:01, so the
    // idle time began at 10:55:01.
    idle->seconds = 300;
    tickAt(clock + 1s);
    ASSERT_TRUE(model->idlePrompt());
    EXPECT_EQ(model->idlePrompt()->idleSince, clock - 300s);
    EXPECT_EQ(model->idlePrompt()->reason, IdlePrompt::Reason::noInput);
    EXPECT_EQ(model->idlePrompt()->entryIds, std::vector<Uuid>{entry.id});
    EXPECT_EQ(PendingIdlePrompt::load(store), model->idlePrompt());
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], model->idlePrompt());
}

TEST_F(AppModelIdleTest, AfterKeepTheNextQuestionNeedsAWholeThresholdFromTheAnswer) {
    clock = at("2025-03-10 09:55:00.000");
    runningHere(at("2025-03-10 09:00:00.000"));
    makeIdle();
    idle->seconds = 300;
    tickAt(clock);  // 09:55, input at 09:50
    ASSERT_TRUE(model->idlePrompt());
    const Instant answered = at("2025-03-10 10:00:00.000");
    clock = answered;
    model->respondToIdle(IdleResponse::keep, answered);
    EXPECT_FALSE(model->idlePrompt());
    EXPECT_FALSE(PendingIdlePrompt::load(store));
    EXPECT_EQ(model->idleAnsweredAt(), answered);
    // The input is still the one of 09:50, far beyond the threshold, but only 299 s have passed
    // since the answer at 10:00.
    idle->seconds = 899;  // no input since 09:50
    tickAt(at("2025-03-10 10:04:59.000"));
    EXPECT_FALSE(model->idlePrompt());
    idle->seconds = 900;
    tickAt(at("2025-03-10 10:05:00.000"));
    ASSERT_TRUE(model->idlePrompt());
    // The new question starts at the answer and not at 09:50, so time the user chose to keep is
    // not asked about twice.
    EXPECT_EQ(model->idlePrompt()->idleSince, answered);
}

TEST_F(AppModelIdleTest, AQuestionSettledByTheUpkeepIsNotAskedAgainUntilTheUserComesBack) {
    const TimeEntry entry = runningHere(at("2025-03-10 10:00:00.000"));
    makeIdle();
    idle->seconds = 400;
    tickAt(clock);
    ASSERT_TRUE(model->idlePrompt());
    // Stopped elsewhere: the upkeep closes the question.
    const Instant base = clock + 10s;
    // Stopping the only timer leaves the question with nothing to ask about, and the next refresh
    // closes it.
    model->timers().stop(entry.id, base, false);
    clock = base;
    model->refresh();
    EXPECT_FALSE(model->idlePrompt());
    EXPECT_TRUE(model->idleMarkIsSettle());
    // A new timer, the user still away.
    model->timers().start(site.id, std::nullopt, true, base + 20s);
    model->refresh();
    // The last input is then at 10:53:30, before the question was settled at 11:00:10. After a
    // settled question, unlike after Keep, a whole threshold is not enough: there must be new
    // input first.
    idle->seconds = 1000;
    tickAt(base + 600s);
    EXPECT_FALSE(model->idlePrompt());
    // Back at base + 600 s, then away again for a threshold.
    idle->seconds = 300;
    tickAt(base + 900s);
    ASSERT_TRUE(model->idlePrompt());
    // 300 s back from base + 900 s is base + 600 s, which lies after the settling, so the model
    // may ask again.
    EXPECT_EQ(model->idlePrompt()->idleSince, base + 600s);
}

TEST_F(AppModelIdleTest, AnAnswerTheToolGaveFirstClosesTheQuestionWithoutWriting) {
    const TimeEntry entry = runningHere(at("2025-03-10 10:00:00.000"));
    makeIdle();
    idle->seconds = 600;
    tickAt(clock);
    ASSERT_TRUE(model->idlePrompt());
    store.remove(PendingIdlePrompt::storeKey);  // the tool took it
    // The stored question is gone, so this answer has nothing to take. A discard would otherwise
    // have ended the entry at 10:50; here it only closes the question and tells the callback.
    model->respondToIdle(IdleResponse::discard, clock + 1s);
    EXPECT_FALSE(model->idlePrompt());
    EXPECT_FALSE(storedEntry(entry.id).endedAt);
    ASSERT_FALSE(changes.empty());
    EXPECT_FALSE(changes.back());
}

TEST_F(AppModelIdleTest, AnswersInTheAppApplyToTheTakenQuestion) {
    struct Case {
        IdleResponse response;
        bool ends;     // the entry ends at the question's start
        bool resumes;  // a new timer runs from the answer
    };
    const std::vector<Case> cases = {
        {IdleResponse::keep, false, false},
        {IdleResponse::discard, true, false},
        {IdleResponse::discardAndContinue, true, true},
    };
    // Each case gets its own database and store, and SetUp() then seeds the company and project
    // again into the new database. Otherwise the timers of one case would still be there in the
    // next.
    for (const Case& c : cases) {
        SCOPED_TRACE(idleResponseName(c.response));
        app = AppDatabase::inMemory(DataServices::groupEndSteps());
        store = UserDefaults::inMemory();
        clock = at("2025-03-10 11:00:00.000");
        AppModelTest::SetUp();
        const TimeEntry entry = runningHere(at("2025-03-10 10:00:00.000"));
        makeIdle();
        idle->seconds = 600;
        tickAt(clock);
        ASSERT_TRUE(model->idlePrompt());
        const Instant answered = clock + 1min;
        clock = answered;
        model->respondToIdle(c.response, answered);
        EXPECT_FALSE(model->idlePrompt());
        EXPECT_FALSE(model->lastError());
        const TimeEntry after = storedEntry(entry.id);
        EXPECT_EQ(after.endedAt.has_value(), c.ends);
        if (c.ends) {
            // The tick at 11:00 with 600 s without input puts the question's start at 10:50; the
            // answer at 11:01 does not move the end.
            EXPECT_EQ(after.endedAt, at("2025-03-10 10:50:00.000"));
        }
        const std::vector<TimeEntry> local = model->localRunningEntries();
        // A resumed timer is a new entry that starts at the answer; the old one is left out by its
        // id.
        const bool resumed = std::any_of(local.begin(), local.end(), [&](const TimeEntry& e) {
            return e.id != entry.id && e.startedAt == answered;
        });
        EXPECT_EQ(resumed, c.resumes);
    }
}

TEST_F(AppModelIdleTest, DiscardAndContinueOnASleepQuestionResumesAtTheWake) {
    const TimeEntry entry = runningHere(at("2025-03-10 10:00:00.000"));
    makeIdle();
    // Set before the sleep, so that the wake raises a question.
    model->setSleepBehavior(SleepBehavior::ask);
    const Instant asleep = at("2025-03-10 11:00:00.000");
    clock = asleep;
    model->systemWillSleep(asleep);
    const Instant awake = asleep + 1h;
    clock = awake;
    model->systemDidWake(awake);
    ASSERT_TRUE(model->idlePrompt());
    const Instant answered = awake + 5min;
    clock = answered;
    model->respondToIdle(IdleResponse::discardAndContinue, answered);
    EXPECT_EQ(storedEntry(entry.id).endedAt, asleep);
    const std::vector<TimeEntry> local = model->localRunningEntries();
    ASSERT_EQ(local.size(), 1u);
    // Asleep from 11:00 to 12:00, answered at 12:05: the old entry ends at 11:00 and the new one
    // starts at 12:00. The five minutes before the answer count as work, unlike after a question
    // about missing input, where the new timer starts at the answer.
    EXPECT_EQ(local[0].startedAt, awake);
}

TEST_F(AppModelIdleTest, DiscardAndContinueAfterTheTimersWereStoppedBySleepRestartsNothing) {
    const TimeEntry entry = runningHere(at("2025-03-10 10:00:00.000"));
    makeIdle();
    idle->seconds = 600;
    tickAt(clock);
    ASSERT_TRUE(model->idlePrompt());
    // Termination keeps the open question and marks its timers as stopped.
    model->prepareForTermination(clock + 1min);
    ASSERT_TRUE(model->idlePrompt()->stoppedBySleep);
    model->respondToIdle(IdleResponse::discardAndContinue, clock + 2min);
    // The discard still sets the end to the question's start, 10:50, but a timer that was already
    // stopped is not started again.
    EXPECT_EQ(storedEntry(entry.id).endedAt, at("2025-03-10 10:50:00.000"));
    EXPECT_TRUE(model->localRunningEntries().empty());
}

TEST_F(AppModelIdleTest, AnAnswerElsewhereRestartsPausedTimersUnlessItDiscarded) {
    for (const IdleResponse response : {IdleResponse::keep, IdleResponse::discard}) {
        SCOPED_TRACE(idleResponseName(response));
        app = AppDatabase::inMemory(DataServices::groupEndSteps());
        store = UserDefaults::inMemory();
        clock = at("2025-03-10 11:00:00.000");
        AppModelTest::SetUp();
        runningHere(at("2025-03-10 10:00:00.000"));
        makeIdle();
        idle->seconds = 600;
        tickAt(clock);
        ASSERT_TRUE(model->idlePrompt());
        const Instant asleep = clock + 1min;
        clock = asleep;
        // The model still has its default behaviour, pause, so the sleep pauses the timer and the
        // wake leaves a pausedWake to be resolved.
        model->systemWillSleep(asleep);
        clock = asleep + 5min;
        model->systemDidWake(clock);
        ASSERT_TRUE(model->pausedWake());
        // The question was answered elsewhere. The response passed in then decides only about the
        // paused timers: Keep restarts the one timer, Discard leaves it stopped, and both clear
        // the paused state.
        store.remove(PendingIdlePrompt::storeKey);
        model->respondToIdle(response, clock);
        EXPECT_FALSE(model->pausedWake());
        EXPECT_TRUE(model->pausedForSleep().empty());
        EXPECT_EQ(model->localRunningEntries().size(), response == IdleResponse::keep ? 1u : 0u);
    }
}

TEST_F(AppModelIdleTest, AStoreThatCannotBeWrittenKeepsTheQuestionAndSaysWhy) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "quib-idle-XXXXXX").string();
    // mkdtemp fills in the name in place, so pattern holds the real path only after this call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    store = UserDefaults::file(folder / "defaults.plist");
    const TimeEntry entry = runningHere(at("2025-03-10 10:00:00.000"));
    makeIdle();
    idle->seconds = 600;
    tickAt(clock);
    ASSERT_TRUE(model->idlePrompt());
    // The store's write lock cannot be opened, so no write can land.
    const fs::path writeLock = store.filePath()->string() + ".lock";
    // The file has to go before a folder can take its name. This comes after the tick, because the
    // question itself must have reached the store.
    fs::remove(writeLock);
    fs::create_directory(writeLock);
    model->respondToIdle(IdleResponse::discard, clock + 1min);
    // The question could not be taken from the store, so the answer is not applied: question and
    // entry stay as they were, and the error tells the user.
    EXPECT_TRUE(model->idlePrompt());
    EXPECT_TRUE(PendingIdlePrompt::load(store));
    EXPECT_TRUE(model->lastError());
    EXPECT_FALSE(storedEntry(entry.id).endedAt);
    // The model was given this store, so it goes before the folder does.
    model.reset();
    fs::remove_all(folder);
}

// Over a database file: the answer lock lies beside it.
class AppModelIdleLockTest : public AppModelIdleTest {
protected:
    std::filesystem::path folder;

    void SetUp() override {
        namespace fs = std::filesystem;
        std::string pattern = (fs::temp_directory_path() / "quib-idle-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        AppDatabase::OpenOptions options;
        options.directory = folder / "data";
        options.createIfMissing = true;
        options.groupEndSteps = DataServices::groupEndSteps();
        options.dataSteps = DataServices::dataSteps();
        app = AppDatabase::onDisk(options);
        // Comes last because it seeds the company and project into the database opened above.
        AppModelIdleTest::SetUp();
    }
    void TearDown() override {
        // The model was given the database, so it is released first, then the database, and the
        // folder once both are gone.
        model.reset();
        app.reset();
        std::filesystem::remove_all(folder);
    }
};

TEST_F(AppModelIdleLockTest, WhileAnotherProcessHoldsTheAnswerLockTheAppWritesNothing) {
    const TimeEntry entry = runningHere(at("2025-03-10 10:00:00.000"));
    makeIdle();
    idle->seconds = 600;
    tickAt(clock);
    ASSERT_TRUE(model->idlePrompt());
    // The lock is claimed in the folder of the database file, where the app looks for it too.
    const std::filesystem::path databaseFolder = app->fileURL()->parent_path();
    {
        // The other process's own open file description.
        std::optional<LockFile> held =
            LockFile::claim(databaseFolder, PendingIdlePrompt::lockFileName);
        ASSERT_TRUE(held);
        model->respondToIdle(IdleResponse::discard, clock + 1min);
        EXPECT_TRUE(model->idlePrompt());
        EXPECT_TRUE(PendingIdlePrompt::load(store));
        EXPECT_FALSE(storedEntry(entry.id).endedAt);
    }
    // The lock was released at the end of the block. The question was left whole, so the same
    // answer now goes through and ends the entry at 10:50.
    model->respondToIdle(IdleResponse::discard, clock + 2min);
    EXPECT_FALSE(model->idlePrompt());
    EXPECT_EQ(storedEntry(entry.id).endedAt, at("2025-03-10 10:50:00.000"));
}

}  // namespace
}  // namespace quib::testing
