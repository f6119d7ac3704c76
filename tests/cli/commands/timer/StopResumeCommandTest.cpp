// `stop` and `resume` through `run`: what they stop or start again, what they leave to another
// Mac, and their replies.
#include <gtest/gtest.h>

#include "cli/commands/timer/StopCommand.hpp"
#include "cli/commands/timer/TimerCommandsFixture.hpp"

namespace quib::cli::testing {
namespace {

using StopCommandTest = TimerCommandTest;
using ResumeCommandTest = TimerCommandTest;

// Having nothing to stop exits with 0, so a script may call `stop` without checking first. The
// reply repeats the scope that was asked for.
TEST_F(StopCommandTest, NothingRunningIsNoFailure) {
    EXPECT_EQ(run({"stop"}), (CLIResult{0, "No timer running.\n", ""}));
    EXPECT_EQ(run({"stop", "-p", "Website"}),
              (CLIResult{0, "No timer running for Website.\n", ""}));
    EXPECT_EQ(run({"stop", "Fix login bug"}),
              (CLIResult{0, "No timer running for Fix login bug.\n", ""}));
    const Json json = okJson({"stop"});
    // Compares the whole object: `stopped` is there as an empty list, and `runningOnAnotherMac` is
    // left out when no other Mac has a timer.
    EXPECT_EQ(json, parseJson("{\"stopped\": []}"));
    // A project that does not exist is an error with exit code 2, unlike an existing one with no
    // timer.
    EXPECT_EQ(run({"stop", "-p", "Nowhere"}).exitCode, 2);
}

// Without `--any-mac`, `stop` ends the local timers and only reports the others. The test takes
// one store through three stages: both running, only devbox's left, and then that one stopped on
// request.
TEST_F(StopCommandTest, StopsThisMacsTimersAndListsAnotherMacs) {
    const TimeEntry mine = entry(docs, clockAt("10:00"));
    const TimeEntry theirs = devboxRuns(login);
    EXPECT_EQ(run({"stop"}),
              (CLIResult{0,
                         "Stopped: Acme \u00B7 Website \u00B7 Write docs (00:30:00)\n"
                         "Running on devbox: Acme \u00B7 Website \u00B7 Fix login bug (01:18:00)\n",
                         ""}));
    // The end written is the moment of the run, 10:30, which gives the 30 minutes in the reply.
    EXPECT_EQ(stored(mine.id).endedAt, now);
    EXPECT_EQ(stored(theirs.id).endedAt, std::nullopt);

    // Only the other Mac's: its line alone, and no write.
    const std::size_t before = actionCount();
    const Json json = okJson({"stop"});
    EXPECT_TRUE(json.at("stopped").empty());
    ASSERT_EQ(json.at("runningOnAnotherMac").size(), 1u);
    EXPECT_EQ(json.at("runningOnAnotherMac")[0].at("machine"), "devbox");
    EXPECT_EQ(json.at("runningOnAnotherMac")[0].at("onAnotherMac"), true);
    EXPECT_EQ(ok({"stop"}),
              "Running on devbox: Acme \u00B7 Website \u00B7 Fix login bug (01:18:00)\n");
    // Covers the JSON run and the text run above: neither logged an action, so reporting another
    // Mac's timer leaves nothing to sync.
    EXPECT_EQ(actionCount(), before);

    // With the flag the other Mac's timer ends at this Mac's current time, 78 minutes after 09:12,
    // and the reply adds where it was started.
    EXPECT_EQ(ok({"stop", "--any-mac"}),
              "Stopped: Acme \u00B7 Website \u00B7 Fix login bug (01:18:00), started on devbox\n");
    EXPECT_EQ(stored(theirs.id).endedAt, now);
}

// Another run may stop and discard the timer between this one's reading of the day and its
// stop: the reply then says that nothing runs, and never comes back empty.
TEST_F(StopCommandTest, ATimerGoneBeforeItsStopIsNoTimerRunning) {
    const TimeEntry mine = entry(docs, clockAt("10:00"));
    // Stands in for the other run: the entry disappears as this run's stop writes its end.
    writable()->writer().executeScript(
        "CREATE TRIGGER vanishing AFTER UPDATE OF endedAt ON time_entry "
        "WHEN NEW.endedAt IS NOT NULL BEGIN DELETE FROM time_entry WHERE id = NEW.id; END");
    EXPECT_EQ(run({"stop"}), (CLIResult{0, "No timer running.\n", ""}));
    // An empty table proves that the stop did reach the entry and set off the trigger. Had the
    // timer merely been overlooked, the reply above would be the same but the entry would still be
    // here.
    EXPECT_TRUE(entries().empty());
    (void)mine;
}

// The entry's fields lie directly in each element of `stopped`, with `recorded` as one more key,
// so a reader finds `id` and `endedAt` without going through a nested `entry`.
TEST_F(StopCommandTest, JsonStoppedIsTheEntryWithRecordedBesideIt) {
    const TimeEntry mine = entry(docs, clockAt("10:00"));
    const Json json = okJson({"stop"});
    ASSERT_EQ(json.at("stopped").size(), 1u);
    const Json& stopped = json.at("stopped")[0];
    EXPECT_EQ(stopped.at("id"), mine.id.text());
    EXPECT_EQ(stopped.at("recorded"), true);
    EXPECT_EQ(stopped.at("running"), false);
    EXPECT_EQ(stopped.at("endedAt"), "2024-05-01T10:30:00Z");
    EXPECT_FALSE(stopped.contains("entry"));
    EXPECT_FALSE(json.contains("runningOnAnotherMac"));
}

// Support is capped at 100.00 at 60.00 an hour, with 90.00 of it earned the day before: its
// money today is what is left of the cap, which only its earlier time can tell.
class CappedTimerTest : public TimerCommandTest {
protected:
    void SetUp() override {
        // The override replaces the base version, so it has to be called, and called first: the
        // project is built and seeded on what the base has set up.
        TimerCommandTest::SetUp();
        support = project("Support");
        support.billingType = BillingType::cappedHourly;
        support.rateMinor = 6'000;
        // Both amounts are in minor units. The 90 minutes seeded below earn 90.00 of the 100.00,
        // so 10.00 is left for the day of the test.
        support.amountMinor = 10'000;
        seed(support);
        timer(clockAt("08:00", "2024-04-30"), clockAt("09:30", "2024-04-30"));
    }

    // Without an end the entry is a running timer; with one it is finished time that uses up part
    // of the cap.
    TimeEntry timer(Instant start, std::optional<Instant> end = std::nullopt) const {
        TimeEntry made;
        made.id = Uuid::random();
        made.projectId = support.id;
        made.startedAt = start;
        made.endedAt = end;
        made.createdAt = made.updatedAt = start;
        seed(made);
        return made;
    }

    // Kept as a member because `timer` takes the project's id from it, so it must be filled in
    // before the first call.
    Project support;
};

TEST_F(CappedTimerTest, AStopShowsWhatIsLeftOfTheCapInItsJsonAndNoMoneyAsText) {
    timer(clockAt("10:00"));
    const Json json = okJson({"stop"});
    ASSERT_EQ(json.at("stopped").size(), 1u);
    // Half an hour at 60.00 would be 30.00, but the cap leaves 10.00. An amount worked out from
    // this entry alone would miss the 90.00 earned the day before.
    EXPECT_EQ(json.at("stopped")[0].at("earned").at("amount"), "10.00");

    // The first timer is already stopped, so a second is needed for the text reply. It runs from
    // 10:10 to 10:30 and shows its 20 minutes without an amount.
    timer(clockAt("10:10"));
    EXPECT_EQ(run({"stop"}), (CLIResult{0, "Stopped: Acme \u00B7 Support (00:20:00)\n", ""}));
    EXPECT_EQ(entries("endedAt IS NULL").size(), 0u);
}

TEST_F(CappedTimerTest, AFreshStartHasEarnedNothingAndARunningOneItsShareOfTheCap) {
    const Json started = okJson({"start", "-p", "Support"});
    // No time has passed yet, so the amount is zero although 10.00 of the cap is still free.
    EXPECT_EQ(started.at("started").at("earned").at("amount"), "0.00");
    EXPECT_EQ(started.at("alreadyRunning"), false);

    // Fifteen minutes at 60.00 would be 15.00, so the expected 10.00 shows that the cap applies to
    // a running timer too.
    now = clockAt("10:45");
    const Json again = okJson({"start", "-p", "Support"});
    EXPECT_EQ(again.at("alreadyRunning"), true);
    // The timer stands under `started` even when this run started nothing; `alreadyRunning` is
    // what tells the two cases apart.
    EXPECT_EQ(again.at("started").at("earned").at("amount"), "10.00");
}

TEST_F(StopCommandTest, AnEmptyTimerIsDroppedAndSaysSo) {
    // The timer starts at the current time, so its length is zero when it is stopped. Such an
    // entry is deleted instead of being kept with an end equal to its start.
    const TimeEntry empty = entry(docs, now);
    EXPECT_EQ(ok({"stop"}),
              "Stopped: Acme \u00B7 Website \u00B7 Write docs (00:00:00, nothing recorded)\n");
    EXPECT_TRUE(entries().empty());
    // Seeded anew because the first run deleted its entry. The JSON still gives the id of the
    // dropped timer, with `recorded` false, so a caller must not expect to find that id in the
    // store.
    const TimeEntry again = entry(docs, now);
    const Json json = okJson({"stop", "-j"});
    EXPECT_EQ(json.at("stopped")[0].at("recorded"), false);
    EXPECT_EQ(json.at("stopped")[0].at("id"), again.id.text());
    (void)empty;
}

TEST_F(StopCommandTest, ScopesByTodoProjectAndCompanyAndLastTakesTheFirstOfEqualStarts) {
    const TimeEntry a = entry(login, clockAt("10:00"));
    const TimeEntry b = entry(docs, clockAt("10:00"));
    // Equal starts come by id, as on every machine: the lower one is the first.
    const bool loginFirst = a.id < b.id;
    // The ids are random, so which timer comes first changes from run to run, and the expected
    // titles are worked out from the comparison.
    const TimeEntry& first = loginFirst ? a : b;
    const TimeEntry& other = loginFirst ? b : a;
    const std::string firstTitle = loginFirst ? login.title : docs.title;
    const std::string otherTitle = loginFirst ? docs.title : login.title;
    EXPECT_EQ(ok({"stop", "--last"}),
              "Stopped: Acme \u00B7 Website \u00B7 " + firstTitle + " (00:30:00)\n");
    EXPECT_EQ(stored(first.id).endedAt, now);
    EXPECT_EQ(stored(other.id).endedAt, std::nullopt);

    // The named to-do was stopped just above. The company matches a timer that still runs, but the
    // scopes narrow each other, so nothing is stopped in its place.
    EXPECT_EQ(ok({"stop", "-c", "Acme", firstTitle}), "No timer running for " + firstTitle + ".\n");
    EXPECT_EQ(ok({"stop", "-p", "Website", "-c", "Acme"}),
              "Stopped: Acme \u00B7 Website \u00B7 " + otherTitle + " (00:30:00)\n");
    // Both earlier timers are stopped by now, so a new one is needed to try the company scope
    // alone.
    entry(docs, clockAt("10:10"));
    EXPECT_EQ(ok({"stop", "-c", "Acme"}),
              "Stopped: Acme \u00B7 Website \u00B7 Write docs (00:20:00)\n");
}

TEST_F(StopCommandTest, AgentTimeIsNeverStopped) {
    TimeEntry agent;
    agent.id = Uuid::random();
    agent.projectId = website.id;
    agent.startedAt = clockAt("10:00");
    // The session is what marks the entry as agent time. It is open and on the Website project,
    // yet neither a plain `stop` nor the project scope with `--any-mac` ends it or mentions it.
    agent.agentSession = "session-1";
    agent.createdAt = agent.updatedAt = agent.startedAt;
    seed(agent);
    EXPECT_EQ(ok({"stop"}), "No timer running.\n");
    EXPECT_EQ(ok({"stop", "-p", "Website", "--any-mac"}), "No timer running for Website.\n");
    EXPECT_EQ(stored(agent.id).endedAt, std::nullopt);
}

// A command built without parsing arguments must have usable defaults: no scope, and both switches
// off.
TEST(StopCommandRecord, MadeInCodeItStopsEverything) {
    const StopCommand stop;
    EXPECT_EQ(stop.title(), std::nullopt);
    EXPECT_EQ(stop.project, std::nullopt);
    EXPECT_EQ(stop.company, std::nullopt);
    EXPECT_FALSE(stop.last);
    EXPECT_FALSE(stop.anyMac);
}

TEST_F(ResumeCommandTest, NothingStoppedTodayIsNothingToResume) {
    // Unlike `stop` with nothing running, this is a failure: exit code 2, an empty standard output
    // and the message on the error stream.
    EXPECT_EQ(run({"resume"}),
              (CLIResult{2, "",
                         "error: Nothing to resume: no timer of this Mac's was stopped today.\n"}));
    // Another Mac's entries and yesterday's never count.
    entry(docs, clockAt("09:00"), clockAt("10:00"), devboxKey);
    // Both entries are finished, so only the Mac in the first and the day in the second keep them
    // from being resumed.
    entry(docs, clockAt("09:00", "2024-04-30"), clockAt("10:00", "2024-04-30"));
    EXPECT_EQ(run({"resume"}).exitCode, 2);
}

TEST_F(ResumeCommandTest, StartsTheLastStoppedAgainOrNamesTheRunningOne) {
    // Two finished timers, so that `resume` has to choose: the one on the login to-do ended last,
    // at 10:00, and is picked.
    entry(docs, clockAt("08:00"), clockAt("09:00"));
    entry(login, clockAt("09:00"), clockAt("10:00"));
    EXPECT_EQ(run({"resume"}),
              (CLIResult{0, "Resumed: Acme \u00B7 Website \u00B7 Fix login bug\n", ""}));
    EXPECT_EQ(entries("endedAt IS NULL").size(), 1u);
    // Counted after the first `resume`, which did write. The two runs that follow find the timer
    // running and must add no action.
    const std::size_t before = actionCount();
    const Json json = okJson({"resume"});
    EXPECT_EQ(json.at("alreadyRunning"), true);
    EXPECT_EQ(json.at("started").at("todo"), "Fix login bug");
    EXPECT_FALSE(json.contains("keptBoth"));
    // The zero shows that `resume` opened a new entry at the current time. Had it reopened the one
    // from 09:00, the reply would say 01:30:00.
    EXPECT_EQ(ok({"resume"}),
              "Already running: Acme \u00B7 Website \u00B7 Fix login bug (00:00:00)\n");
    EXPECT_EQ(actionCount(), before);
}

TEST_F(ResumeCommandTest, AnotherMacRunningTheTodoKeepsItThere) {
    // This Mac's own finished entry makes the to-do the one to resume. Without it the command
    // would fail before looking at devbox.
    entry(login, clockAt("09:00"), clockAt("09:30"));
    devboxRuns(login);
    EXPECT_EQ(run({"resume"}),
              (CLIResult{0,
                         "Already running on devbox: Acme \u00B7 Website \u00B7 Fix login bug "
                         "(01:18:00)\n",
                         ""}));
    const Json json = okJson({"resume"});
    EXPECT_EQ(json.at("alreadyRunning"), true);
    EXPECT_EQ(json.at("started").at("onAnotherMac"), true);
    // The one open entry is devbox's, so nothing was started here although the exit code is 0.
    EXPECT_EQ(entries("endedAt IS NULL").size(), 1u);
}

TEST_F(ResumeCommandTest, UnderAKeepBothDecisionItStartsBeside) {
    const TimeEntry theirs = devboxRuns(login);
    // `--both` is given only here. The later `resume` runs carry no flag and still start beside
    // devbox's timer, so the decision outlasts the stop.
    ok({"start", "Fix login bug", "--both"});
    // The clock has to move before the stop: a timer of zero length would be dropped, leaving
    // `resume` nothing to start again.
    now = clockAt("10:45");
    ok({"stop"});
    now = clockAt("11:00");
    EXPECT_EQ(ok({"resume"}),
              "Resumed: Acme \u00B7 Website \u00B7 Fix login bug. It runs on devbox too; both are "
              "kept.\n");
    // The clock still stands at 11:00, when this timer was resumed, so it is empty and gets
    // dropped. The next `resume` goes back to the entry from 10:30 to 10:45.
    ok({"stop"});
    now = clockAt("11:10");
    const Json json = okJson({"resume"});
    ASSERT_EQ(json.at("keptBoth").size(), 1u);
    EXPECT_EQ(json.at("keptBoth")[0].at("entryId"), theirs.id.text());
    EXPECT_EQ(json.at("keptBoth")[0].at("machine"), "devbox");
    EXPECT_EQ(json.at("keptBoth")[0].at("machineKey"), devboxKey);
    EXPECT_EQ(json.at("alreadyRunning"), false);
}

TEST_F(ResumeCommandTest, TwoMacsWithoutNamesAreAnotherMacOnce) {
    // Two other Macs run the same to-do, and neither key has a name stored with it.
    entry(login, clockAt("09:00"), std::nullopt, "EEEEEEEE-0000-4000-8000-000000000005");
    entry(login, clockAt("09:05"), std::nullopt, "FFFFFFFF-0000-4000-8000-000000000006");
    // The text says `another Mac` once for both, since repeating it would tell the reader nothing.
    // The JSON below lists both timers and leaves out `machine` where there is no name.
    const std::string kept = " It runs on another Mac too; both are kept.\n";
    EXPECT_EQ(ok({"start", "Fix login bug", "--both"}),
              "Started: Acme \u00B7 Website \u00B7 Fix login bug." + kept);
    now = clockAt("10:45");
    ok({"stop"});
    now = clockAt("11:00");
    EXPECT_EQ(ok({"resume"}), "Resumed: Acme \u00B7 Website \u00B7 Fix login bug." + kept);
    ok({"stop"});
    const Json json = okJson({"resume"});
    ASSERT_EQ(json.at("keptBoth").size(), 2u);
    EXPECT_FALSE(json.at("keptBoth")[0].contains("machine"));
}

}  // namespace
}  // namespace quib::cli::testing
