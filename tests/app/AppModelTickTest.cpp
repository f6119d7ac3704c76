/*
 * Checks what one tick of the model does: move its clocks, start a new day, write heartbeats,
 * check agents and look for changes made by another connection. Most tests call tick by hand with
 * a chosen time, often without moving the fixture's clock, so the steps follow the argument.
 * Failures are forced with temporary SQL triggers that are dropped again to show the recovery. One
 * test instead lets a timer on a manual loop do the ticking, and the last one works on a database
 * file so that a second connection can write to it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "app/AppModelFixture.hpp"

namespace quib::testing {
namespace {

using namespace std::chrono_literals;
using Property = AppModel::Property;

class AppModelTickTest : public AppModelTest {
protected:
    // Refuses every heartbeat write until lifted.
    void refuseHeartbeats() {
        // Both statements are refused because a beat may insert an entry's row or update the one
        // it has.
        db().executeScript(
            "CREATE TEMP TRIGGER refuseBeatInsert BEFORE INSERT ON heartbeat "
            "BEGIN SELECT RAISE(ABORT, 'heartbeat refused'); END;"
            "CREATE TEMP TRIGGER refuseBeatUpdate BEFORE UPDATE ON heartbeat "
            "BEGIN SELECT RAISE(ABORT, 'heartbeat refused'); END;");
    }
    void allowHeartbeats() {
        // Both have to go before refuseHeartbeats can run again, since creating a trigger whose
        // name exists is an error.
        db().executeScript("DROP TRIGGER refuseBeatInsert; DROP TRIGGER refuseBeatUpdate;");
    }
};

TEST_F(AppModelTickTest, TheAppClockMovesEveryTickAndThePopoverClockOnlyWhileOpen) {
    make();
    settle();
    const Instant start = model->popoverNow();
    model->tick(clock + 1s);
    EXPECT_EQ(model->now(), clock + 1s);
    // With the popover closed its clock stays where it was, while the app clock has already moved.
    EXPECT_EQ(model->popoverNow(), start);
    model->setPopoverIsOpen(true);
    told.clear();
    model->tick(clock + 2s);
    EXPECT_EQ(model->popoverNow(), clock + 2s);
    EXPECT_EQ(toldOf(Property::popoverNow), 1u);
    // No keep-awake was attached: its step is skipped without a failure.
    EXPECT_FALSE(model->lastError());
}

TEST_F(AppModelTickTest, MidnightWhileAnAnswerIsPickedStartsTheDayOnTheFirstTickAfter) {
    make();
    settle();
    // The question need not exist. What matters is that the pick counts as running until the loop
    // is settled.
    model->decisions().pick("no-such-question", "a", clock, [](bool) {});
    ASSERT_TRUE(model->decisions().isPicking());
    const Instant midnight = at("2025-03-11 00:00:01.000");
    clock = midnight;
    model->tick(midnight);
    // The tick past midnight moves the time but holds back the day while the pick runs. The next
    // tick after the pick makes up for it.
    EXPECT_EQ(model->today().string(), "2025-03-10");
    EXPECT_EQ(model->now(), midnight);
    settle();  // the pick ends
    ASSERT_FALSE(model->decisions().isPicking());
    model->tick(midnight + 1s);
    EXPECT_EQ(model->today().string(), "2025-03-11");
}

TEST_F(AppModelTickTest, AFailingNewDayIsTriedAgainOnEveryTickUntilItSucceeds) {
    PlanItem left = newTodo(site, "Left over", "2025-03-10");
    // The trigger below fires on updated rows, so the rollover needs an unfinished item from the
    // old day to fail on.
    seed(left);
    make();
    settle();
    db().executeScript(
        "CREATE TEMP TRIGGER refuseRollover BEFORE UPDATE ON plan_item "
        "BEGIN SELECT RAISE(ABORT, 'rollover refused'); END;");
    clock = at("2025-03-11 00:00:01.000");
    model->tick(clock);
    EXPECT_EQ(model->today().string(), "2025-03-10");
    ASSERT_TRUE(model->lastError());
    // The day must stay on the 10th after a failure. If it moved on regardless, later ticks would
    // see no new day and the item would be left behind.
    model->tick(clock + 1s);
    EXPECT_EQ(model->today().string(), "2025-03-10");
    db().executeScript("DROP TRIGGER refuseRollover;");
    model->tick(clock + 2s);
    EXPECT_EQ(model->today().string(), "2025-03-11");
    // The success also takes back the error that the failed attempts had left.
    EXPECT_FALSE(model->lastError());
}

TEST_F(AppModelTickTest, HeartbeatsComeAtTheFirstTickAndEvery15SecondsWhileATimerRunsHere) {
    const TimeEntry entry = runningHere(at("2025-03-10 10:00:00.000"));
    make();
    settle();
    model->tick(clock);
    EXPECT_EQ(model->lastBeat(), clock);
    EXPECT_EQ(heartbeatOf(entry.id), clock);
    // 14 s after the last beat is too early and 15 s is enough, so the limit itself counts as due.
    model->tick(clock + 14s);
    EXPECT_EQ(heartbeatOf(entry.id), clock);
    model->tick(clock + 15s);
    EXPECT_EQ(heartbeatOf(entry.id), clock + 15s);
    EXPECT_EQ(model->lastBeat(), clock + 15s);
}

TEST_F(AppModelTickTest, WithoutATimerOfThisMacNoHeartbeatIsWritten) {
    const TimeEntry elsewhere =
        entryOf(site, std::nullopt, studioKey, at("2025-03-10 10:00:00.000"));
    make();
    settle();
    model->tick(clock);
    model->tick(clock + 30s);
    // The mark still has its starting value, distantPast, which is also why a first tick with a
    // timer here beats at once.
    EXPECT_EQ(model->lastBeat(), distantPast);
    EXPECT_FALSE(heartbeatOf(elsewhere.id));
}

TEST_F(AppModelTickTest, AClockSetBackChecksAgentsAtOnceAndBeats15SecondsAfterTheChange) {
    const TimeEntry entry = runningHere(at("2025-03-10 10:00:00.000"));
    make();
    settle();
    model->tick(clock);
    EXPECT_EQ(model->lastAgentCheck(), clock);
    const Instant back = clock - 1h;
    model->tick(back);
    EXPECT_EQ(model->lastAgentCheck(), back);
    // Without the change report the beat waits for the old mark.
    model->tick(back + 15s);
    EXPECT_EQ(model->lastBeat(), clock);
    // The report moves the mark to the reported time. The next beat is then due 15 s later, at 30
    // s and not at 29 s.
    model->clockChanged(back + 15s);
    EXPECT_EQ(model->lastBeat(), back + 15s);
    model->tick(back + 29s);
    EXPECT_EQ(model->lastBeat(), back + 15s);
    model->tick(back + 30s);
    EXPECT_EQ(model->lastBeat(), back + 30s);
    EXPECT_EQ(heartbeatOf(entry.id), back + 30s);
}

TEST_F(AppModelTickTest, AGoodHeartbeatTakesBackOnlyTheErrorABeatCaused) {
    runningHere(at("2025-03-10 10:00:00.000"));
    make();
    settle();
    refuseHeartbeats();
    model->tick(clock);
    ASSERT_TRUE(model->lastError());
    const std::string beatText = *model->lastError();
    EXPECT_NE(beatText.find("heartbeat refused"), std::string::npos);
    // beatError keeps the text a failed beat put into lastError. A later good beat can compare the
    // two and clear lastError only if it is still that text.
    EXPECT_EQ(model->beatError(), beatText);
    allowHeartbeats();
    model->tick(clock + 15s);
    EXPECT_FALSE(model->lastError());
    EXPECT_FALSE(model->beatError());

    refuseHeartbeats();
    model->tick(clock + 30s);
    EXPECT_EQ(model->lastError(), beatText);
    // Another step has replaced the beat's text, so the good beat at 45 s clears beatError but
    // leaves this message standing.
    model->setLastError(std::string("Another step failed."));
    allowHeartbeats();
    model->tick(clock + 45s);
    EXPECT_EQ(model->lastError(), "Another step failed.");
    EXPECT_FALSE(model->beatError());
}

TEST_F(AppModelTickTest, ATickingModelTicksOnItsLoopAndStopsOnceReleased) {
    // Replaced before arguments() is called, so the model is built on this loop. Its wall clock
    // reads the loop's time, and advancing the loop moves both together.
    loop = std::make_shared<ManualTaskRunner>(clock);
    const std::size_t before = loop->activeTimers();
    AppModel::Arguments given = arguments();
    given.ticking = true;
    given.wallClock = [this] { return loop->now(); };
    make(given);
    settle();
    EXPECT_TRUE(model->isTicking());
    EXPECT_EQ(loop->activeTimers(), before + 1);
    loop->advance(3s);
    EXPECT_EQ(model->now(), loop->now());
    std::weak_ptr<AppModel> weak = model;
    model.reset();
    // The timer must not keep the model alive, and it has to leave the loop with it: the count
    // returns to its old value and a further advance runs nothing.
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(loop->activeTimers(), before);
    EXPECT_EQ(loop->advance(2s), 0u);
}

TEST_F(AppModelTickTest, AModelMadeWithoutTickingHasNoClock) {
    make();
    EXPECT_FALSE(model->isTicking());
}

// Over a database file, where a second connection stands for the command-line tool.
class AppModelDataVersionTest : public AppModelTest {
protected:
    std::filesystem::path folder;

    void SetUp() override {
        namespace fs = std::filesystem;
        std::string pattern = (fs::temp_directory_path() / "quib-tick-XXXXXX").string();
        // mkdtemp writes the real folder name over the X's in place, so pattern holds the path
        // afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        // Set before the base SetUp runs, so that code already finds the database on disk.
        app = openData();
        AppModelTest::SetUp();
    }
    void TearDown() override {
        // The model goes first because it uses the database, and the folder is removed after both
        // are released.
        model.reset();
        app.reset();
        std::filesystem::remove_all(folder);
    }
    // Each call opens a new connection to the same folder. The first creates the database and a
    // later one finds it there.
    std::shared_ptr<AppDatabase> openData() {
        AppDatabase::OpenOptions options;
        options.directory = folder / "data";
        options.createIfMissing = true;
        options.groupEndSteps = DataServices::groupEndSteps();
        options.dataSteps = DataServices::dataSteps();
        return AppDatabase::onDisk(options);
    }
};

TEST_F(AppModelDataVersionTest, AnotherConnectionsCommitRefreshesOnTheNextTickAndOwnWritesDoNot) {
    make();
    settle();
    EXPECT_FALSE(model->dataVersionChanged());  // the first look only records
    ASSERT_TRUE(model->lastDataVersion());
    model->timers().start(site.id, std::nullopt, true, clock);
    // The model's own write does not count as a change, otherwise each of its writes would cause a
    // needless refresh on the next tick.
    EXPECT_FALSE(model->dataVersionChanged());
    settle();

    auto tool = openData();
    const TimeEntry started =
        TimerService(tool, studioKey).start(site.id, std::nullopt, true, clock);
    const auto runs = [&] {
        return std::any_of(model->runningEntries().begin(), model->runningEntries().end(),
                           [&](const TimeEntry& entry) { return entry.id == started.id; });
    };
    // The other connection has committed, but the model keeps its old list until a tick looks at
    // the data version.
    EXPECT_FALSE(runs());
    model->tick(clock + 1s);
    EXPECT_TRUE(runs());
    // The tick has already recorded the new version, so the same commit is not reported twice.
    EXPECT_FALSE(model->dataVersionChanged());
}

}  // namespace
}  // namespace quib::testing
