/*
 * Runs real system programs through `ChildProcess::run` and checks what comes back: an exit status
 * with the captured output, or nothing when the program can't be started or outlives its time
 * limit.
 */
#include "platform/ChildProcess.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "settings/TempFolder.hpp"

namespace quib {
namespace {

using namespace std::chrono_literals;
using testing::TempFolder;

TEST(ChildProcessTest, GivesTheOutputAndExitStatus) {
    const auto outcome = ChildProcess::run("/bin/sh", {"-c", "printf 'a b\\n'; exit 3"}, {}, 5s);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->exitStatus, 3);
    EXPECT_EQ(outcome->output, "a b\n");
}

TEST(ChildProcessTest, SeesOnlyTheGivenEnvironmentAndNoInput) {
    const auto outcome =
        ChildProcess::run("/usr/bin/env", {}, {{"ONLY", "this"}}, 5s);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->output, "ONLY=this\n");
    // `cat` ends at once only if its input is empty; with an open input it would run into the time
    // limit and give no outcome.
    const auto input = ChildProcess::run("/bin/cat", {}, {}, 5s);
    ASSERT_TRUE(input);
    EXPECT_EQ(input->output, "");
}

TEST(ChildProcessTest, OutputIsCutAtTheLimit) {
    const auto outcome =
        ChildProcess::run("/bin/sh", {"-c", "head -c 200000 /dev/zero"}, {}, 5s, 1000);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->output.size(), 1000u);
}

TEST(ChildProcessTest, AMissingProgramGivesNothing) {
    EXPECT_FALSE(ChildProcess::run("/nonexistent/program", {}, {}, 1s));
}

TEST(ChildProcessTest, TimeOutEndsTheWholeGroupEvenWhenTerminationIsIgnored) {
    TempFolder folder;
    const std::string pids = (folder / "pids").string();
    const auto start = std::chrono::steady_clock::now();
    // An ignored signal stays ignored across `exec`, so `sleep` shrugs off TERM too and only a
    // kill ends it. `exec` also keeps the process id, so the number written by `$$` is still
    // right.
    const auto outcome = ChildProcess::run(
        "/bin/sh", {"-c", "trap '' TERM; echo $$ > " + pids + "; exec sleep 30"}, {},
        500ms);
    EXPECT_FALSE(outcome);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    std::ifstream in(pids);
    pid_t group = 0;
    in >> group;
    // With 0, the probe below would ask about the test's own process group.
    ASSERT_GT(group, 0);
    // Neither a live process nor a zombie of the group is left.
    EXPECT_NE(::kill(-group, 0), 0);
    // ESRCH says that the group has no process; EPERM would mean that one still exists.
    EXPECT_EQ(errno, ESRCH);
}

}  // namespace
}  // namespace quib
