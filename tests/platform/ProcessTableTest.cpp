/*
 * Compares what SystemProcessTable reports about processes with what the kernel says about
 * children the tests fork themselves. Child supplies a live, renamed or exited process and cleans
 * it up at the end of the test. parseStat is tested on fixed lines and then reused to check the
 * start ticks that info() gives.
 */
#include "platform/ProcessTable.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace quib {
namespace {

// A child that stays until killed; reaped by the destructor.
struct Child {
    pid_t pid = -1;
    explicit Child(const char* name = nullptr, bool exitAtOnce = false) {
        // The pipe makes the constructor wait until the child has taken its name; without it a
        // test could still read the name inherited from the parent.
        int ready[2];
        if (pipe(ready) != 0) return;
        pid = fork();
        if (pid == 0) {
            if (name) prctl(PR_SET_NAME, name, 0, 0, 0);
            char byte = 1;
            (void)!write(ready[1], &byte, 1);
            if (exitAtOnce) _exit(0);
            for (;;) pause();
        }
        char byte = 0;
        (void)!read(ready[0], &byte, 1);
        close(ready[0]);
        close(ready[1]);
    }
    ~Child() {
        // The pid cannot be reused before waitpid reaps the child, so the signal can only reach
        // this child, even one that has already exited.
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

TEST(ProcessTableTest, AStatLineSplitsAtTheLastParenthesis) {
    // The name itself contains parentheses and spaces, so only the last closing one ends it.
    // Counting on from there, S is the state, 17 the parent and 987654 the start, which is field
    // 22 of the line.
    std::string line =
        "4242 (a (b) c) ) S 17 4242 4242 0 -1 4194560 100 0 0 0 1 2 0 0 20 0 1 0 987654 100 10";
    std::optional<SystemProcessTable::StatLine> parsed = SystemProcessTable::parseStat(line);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->name, "a (b) c) ");
    EXPECT_EQ(parsed->state, 'S');
    EXPECT_EQ(parsed->parent, 17);
    EXPECT_EQ(parsed->startTicks, 987654u);

    // The last line has enough fields, so it fails only because its parent is a word instead of a
    // number.
    for (const char* bad : {"", "12 noname S 1", "12 (x) S 1 2 3", "12 (x) S one 1 2 3 4 5 6 7 8 9 "
                                                                  "10 11 12 13 14 15 16 17 18 19"}) {
        EXPECT_FALSE(SystemProcessTable::parseStat(bad).has_value()) << bad;
    }
}

TEST(ProcessTableTest, AProcessRenamedWithSpacesAndParenthesesReadsRight) {
    Child child("x) y (z) q");
    ASSERT_GT(child.pid, 0);
    std::optional<ProcessInfo> info = SystemProcessTable::shared().info(child.pid);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->name, "x) y (z) q");
    EXPECT_EQ(info->parent, getpid());
}

TEST(ProcessTableTest, AZombieIsNotRunning) {
    Child child(nullptr, true);
    ASSERT_GT(child.pid, 0);
    // Not reaped yet: a zombie once it has exited.
    for (int i = 0; i < 200; ++i) {
        siginfo_t info{};
        // WNOWAIT leaves the child unreaped, so it is still a zombie when info() is asked. With
        // WNOHANG the call also succeeds when nothing has exited, and si_pid then stays 0, hence
        // the second condition. The loop gives up after about 2 seconds.
        if (waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOWAIT | WNOHANG) == 0 &&
            info.si_pid == child.pid) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(SystemProcessTable::shared().info(child.pid).has_value());
}

TEST(ProcessTableTest, TheStartTimeIsStableAndRecent) {
    Child child;
    ASSERT_GT(child.pid, 0);
    std::optional<ProcessInfo> first = SystemProcessTable::shared().info(child.pid);
    // The pause lets time pass between the two readings, so a start time that drifted with the
    // clock by more than 10 ms would be noticed.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    std::optional<ProcessInfo> second = SystemProcessTable::shared().info(child.pid);
    ASSERT_TRUE(first && second);
    EXPECT_LE(std::chrono::abs(first->startedAt - second->startedAt), Milliseconds(10));
    Instant now = toInstant(std::chrono::system_clock::now());
    EXPECT_LE(std::chrono::abs(now - first->startedAt), Milliseconds(5000));
}

TEST(ProcessTableTest, TheStartOnTheBootClockIsTheKernelsTicksOfThisBoot) {
    Child child;
    ASSERT_GT(child.pid, 0);
    std::optional<ProcessInfo> info = SystemProcessTable::shared().info(child.pid);
    ASSERT_TRUE(info && info->bootStart);
    // The kernel draws a new boot id at each start. Ticks count from boot, so they mean something
    // only together with this id.
    std::string boot;
    std::ifstream("/proc/sys/kernel/random/boot_id") >> boot;
    EXPECT_EQ(info->bootStart->boot, boot);
    std::ifstream statFile("/proc/" + std::to_string(child.pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    EXPECT_EQ(info->bootStart->ticks,
              static_cast<std::int64_t>(SystemProcessTable::parseStat(stat)->startTicks));

    // On the wall clock that is where the start lies, give or take its rounding.
    std::optional<Instant> earliest =
        SystemProcessTable::shared().earliestWallClock(*info->bootStart);
    ASSERT_TRUE(earliest.has_value());
    EXPECT_LE(std::chrono::abs(*earliest - info->startedAt), Milliseconds(6));
    // The same ticks under another boot's id cannot be placed on this boot's clock, so there must
    // be no answer.
    EXPECT_FALSE(SystemProcessTable::shared()
                     .earliestWallClock({"another boot", info->bootStart->ticks})
                     .has_value());
    EXPECT_EQ(SystemProcessTable::shared().self(), getpid());
}

TEST(ProcessTableTest, NoProcessAndNoFileGiveNothing) {
    // 0 and negative numbers name no single process, so they must give nothing.
    EXPECT_FALSE(SystemProcessTable::shared().info(0).has_value());
    EXPECT_FALSE(SystemProcessTable::shared().info(-5).has_value());
    EXPECT_FALSE(SystemProcessTable::shared().modified("/nonexistent/transcript.jsonl"));
    EXPECT_TRUE(SystemProcessTable::shared().modified("/proc/self/stat") ||
                SystemProcessTable::shared().modified("/etc/hostname"));
    EXPECT_EQ(SystemProcessTable::shared().parentOfSelf(), getppid());
}

}  // namespace
}  // namespace quib
