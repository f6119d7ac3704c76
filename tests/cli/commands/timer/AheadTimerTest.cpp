// A timer whose start lies ahead of the clock, as one started on a machine whose clock was
// ahead: `status`, `stop` and `resume` see it whatever day it starts on, and a stop ends it at
// its start and says how to give it its real times.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/commands/timer/TimerCommandsFixture.hpp"

namespace quib::cli::testing {
namespace {

class AheadTimerTest : public TimerCommandTest {
protected:
    // Started tomorrow at 09:00; the clock reads 2024-05-01 10:30.
    TimeEntry tomorrows() const { return entry(login, clockAt("09:00", "2024-05-02")); }

    std::string editCommand(const TimeEntry& timer) const {
        return "`quib-cli entry edit " + timer.id.text().substr(0, 8) + "`";
    }
};

TEST_F(AheadTimerTest, StatusListsItMarkedAndSaysWhatToDo) {
    const TimeEntry timer = tomorrows();
    EXPECT_EQ(ok({"status", "--style", "plain"}),
              "Running        Company / Project   Elapsed    Earned                   Started\n"
              "-------------  -----------------  --------  --------  ------------------------\n"
              "Fix login bug  Acme · Website     00:00:00  0.00 USD  2024-05-02 09:00 (ahead)\n"
              "Ahead of the clock: Acme · Website · Fix login bug starts 2024-05-02 09:00. "
              "Stopping it ends it at its start; " +
                  editCommand(timer) +
                  " then gives it its real times.\n"
                  "\n"
                  "Today (2024-05-01)      Time    Earned    Timer\n"
                  "------------------  --------  --------  -------\n"
                  "Acme                00:00:00  0.00 USD  running\n"
                  "\n"
                  "Tracked today   00:00:00\n"
                  "Billable today  0.00 USD\n");

    const Json json = okJson({"status"});
    ASSERT_EQ(json.at("running").size(), 1u);
    EXPECT_EQ(json.at("running")[0].at("id"), timer.id.text());
    EXPECT_EQ(json.at("running")[0].at("startedAt"), "2024-05-02T09:00:00Z");
    EXPECT_EQ(json.at("running")[0].at("seconds"), 0);
    EXPECT_EQ(json.at("todaySeconds"), 0);
}

TEST_F(AheadTimerTest, EveryStopEndsItAtItsStartAndSaysSo) {
    struct Case {
        std::vector<std::string> arguments;
        Instant start;
        std::string when;  // the start as the reply names it
    };
    const Instant tomorrow = clockAt("09:00", "2024-05-02");
    const std::vector<Case> cases = {
        {{"stop"}, tomorrow, "2024-05-02 09:00"},
        {{"stop", "-p", "Website"}, tomorrow, "2024-05-02 09:00"},
        {{"stop", "-c", "Acme"}, tomorrow, "2024-05-02 09:00"},
        {{"stop", "Fix login bug"}, tomorrow, "2024-05-02 09:00"},
        {{"todo", "stop", "fix login"}, tomorrow, "2024-05-02 09:00"},
        {{"stop", "--last"}, clockAt("09:00", "2025-01-01"), "2025-01-01 09:00"},
        // Later today, after the clock's 10:30: seen before, and said now too.
        {{"stop"}, clockAt("11:00"), "11:00"},
    };
    for (const Case& one : cases) {
        const TimeEntry timer = entry(login, one.start);
        EXPECT_EQ(run(one.arguments),
                  (CLIResult{0,
                             "Stopped: Acme · Website · Fix login bug (00:00:00). Its start (" +
                                 one.when + ") lies ahead of the clock, so it ends there: " +
                                 editCommand(timer) + " gives it its real times.\n",
                             ""}))
            << one.when;
        EXPECT_EQ(stored(timer.id).endedAt, one.start);
        EXPECT_EQ(run({"stop"}), (CLIResult{0, "No timer running.\n", ""}));
    }
}

TEST_F(AheadTimerTest, ResumeNamesItAsRunning) {
    tomorrows();
    EXPECT_EQ(run({"resume"}),
              (CLIResult{0, "Already running: Acme · Website · Fix login bug (00:00:00)\n", ""}));
    EXPECT_EQ(okJson({"resume"}).at("alreadyRunning"), true);
    EXPECT_EQ(entries().size(), 1u);
}

// Another Mac's timer from an ahead clock is left running there and stopped only when asked.
TEST_F(AheadTimerTest, AnotherMacsAheadTimerIsLeftRunningUnlessAsked) {
    devboxRuns(docs);
    const TimeEntry theirs = entry(login, clockAt("09:00", "2024-05-02"), std::nullopt, devboxKey);
    EXPECT_EQ(run({"stop"}),
              (CLIResult{0,
                         "Running on devbox: Acme · Website · Write docs (01:18:00)\n"
                         "Running on devbox: Acme · Website · Fix login bug (00:00:00)\n",
                         ""}));
    EXPECT_EQ(ok({"stop", "--any-mac", "Fix login bug"}),
              "Stopped: Acme · Website · Fix login bug (00:00:00), started on devbox. Its start "
              "(2024-05-02 09:00) lies ahead of the clock, so it ends there: " +
                  editCommand(theirs) + " gives it its real times.\n");
    EXPECT_EQ(stored(theirs.id).endedAt, theirs.startedAt);
}

}  // namespace
}  // namespace quib::cli::testing
