/*
 * Tests how the agent is found above the shells of a hook, how a recorded process is judged alive
 * or gone, and how the launch of a hook is dated and named. Most tests read a process table filled
 * by hand, so pids, starts and boots are exact and no real process matters. The last one forks
 * real shells and reads the system's own table. Two tests check that a presence takes its readings
 * late and keeps them.
 */
#include "agents/AgentProcess.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "agents/AgentPresence.hpp"

namespace quib {
namespace {

// A process table written by the test.
class FakeTable final : public ProcessTable {
public:
    // Keyed by pid. A row gives the name, the parent's pid, the start by the wall clock and, where
    // known, the start on the boot clock.
    std::map<std::int32_t, ProcessInfo> rows;
    std::optional<ProcessInfo> info(std::int32_t pid) const override {
        auto found = rows.find(pid);
        // A pid without a row is answered like a process that is gone or cannot be read.
        if (found == rows.end()) return std::nullopt;
        return found->second;
    }
    std::optional<Instant> modified(const std::string&) const override { return std::nullopt; }
    std::int32_t self() const override { return me; }
    std::int32_t parentOfSelf() const override {
        // When the test gave this process no row, its parent reads as pid 1.
        return rows.contains(me) ? rows.at(me).parent : 1;
    }
    std::optional<Instant> earliestWallClock(const BootStart& start) const override {
        // Ticks mean something only within their own boot, so a start from another boot cannot be
        // placed in time.
        if (start.boot != "this boot") return std::nullopt;
        // A tick is 10 ms here: 6000 ticks come to 60 s after booted.
        return booted + Milliseconds(start.ticks * 10);
    }
    std::optional<BootTime> bootTime() const override {
        // Each reading gives a later time, 1000 ms and then 2000 ms, so a needless second reading
        // shows in the value as well as in the count.
        ++bootReads;
        return BootTime{"this boot", Milliseconds(1000 * bootReads)};
    }
    std::int32_t me = 2;
    Instant booted{};
    mutable int bootReads = 0;
};

Instant started(int seconds) { return Instant(Milliseconds(seconds * 1000LL)); }

TEST(AgentProcessTest, TheAgentIsFoundOverWrappersOnly) {
    FakeTable table;
    // The chain runs from 80 up through 70 and 60 to 50. From 70, "sh" and "bash" are passed over
    // and "node" is the agent. From 80 the search stops at once, since "Bash" with a capital is
    // not a wrapper's name; the starting process is itself a candidate.
    table.rows[50] = {"node", 1, started(5), std::nullopt};
    table.rows[60] = {"bash", 50, started(6), std::nullopt};
    table.rows[70] = {"sh", 60, started(7), std::nullopt};
    table.rows[80] = {"Bash", 70, started(8), std::nullopt};
    EXPECT_EQ(AgentProcess::agent(70, table), (AgentProcess{50, started(5), std::nullopt}));
    EXPECT_EQ(AgentProcess::agent(80, table), (AgentProcess{80, started(8), std::nullopt}))
        << "exact names";
    // The search ends at pid 1 without taking it for an agent, and a pid with no row gives
    // nothing.
    EXPECT_EQ(AgentProcess::agent(1, table), std::nullopt);
    EXPECT_EQ(AgentProcess::agent(99, table), std::nullopt);

    // Only wrappers up to pid 1.
    FakeTable wrappers;
    wrappers.rows[10] = {"env", 1, started(1), std::nullopt};
    wrappers.rows[11] = {"zsh", 10, started(1), std::nullopt};
    EXPECT_EQ(AgentProcess::agent(11, wrappers), std::nullopt);

    // Twelve wrappers in a row stop the search, whatever lies above.
    FakeTable deep;
    deep.rows[100] = {"node", 1, started(1), std::nullopt};
    // Pids 101 to 112 are twelve shells. From 112 the search spends its twelve looks on them and
    // never reaches 100. From 111 there are eleven shells, so the twelfth look finds "node". The
    // bound also ends the walk if the parents should form a loop.
    for (int pid = 101; pid <= 112; ++pid) {
        deep.rows[pid] = {"sh", pid - 1, started(1), std::nullopt};
    }
    EXPECT_EQ(AgentProcess::agent(112, deep), std::nullopt);
    EXPECT_EQ(AgentProcess::agent(111, deep), (AgentProcess{100, started(1), std::nullopt}));
}

TEST(AgentProcessTest, LivenessComparesTheRecordedStart) {
    FakeTable table;
    table.rows[42] = {"node", 1, started(100), std::nullopt};
    AgentSession session;
    // The answer has three values: nullopt says that nothing can be judged, which is the case with
    // no pid recorded or with one that is zero or negative, and must not be read as "gone".
    EXPECT_EQ(AgentPresence::liveness(session, table), std::nullopt);
    for (int pid : {0, -3}) {
        session.pid = pid;
        EXPECT_EQ(AgentPresence::liveness(session, table), std::nullopt);
    }
    session.pid = 42;
    // No start is recorded yet, so it is enough that the pid exists.
    EXPECT_EQ(AgentPresence::liveness(session, table), true);
    // The starts may differ a little: 2 s apart still passes for the same process, 2.5 s does not.
    // The comparison is needed because a pid is used again after its process ends.
    session.processStartedAt = started(100) + Milliseconds(2000);
    EXPECT_EQ(AgentPresence::liveness(session, table), true);
    session.processStartedAt = started(100) - Milliseconds(2500);
    EXPECT_EQ(AgentPresence::liveness(session, table), false);
    session.pid = 43;
    EXPECT_EQ(AgentPresence::liveness(session, table), false);
}

TEST(AgentProcessTest, LivenessGoesByTheStartOnTheBootClockWhenTheRowHoldsIt) {
    // The agent began 6000 ticks after this boot; the wall clock has since been stepped, so
    // its start reads 10 minutes later than the one recorded.
    FakeTable table;
    table.rows[42] = {"node", 1, started(700), BootStart{"this boot", 6000}};
    struct Case {
        std::optional<std::string> boot;
        std::optional<std::int64_t> ticks;
        Instant recorded;
        bool alive;
        const char* why;
    };
    // When the session holds a boot and ticks, these decide alone: the first case is alive
    // although the wall clocks are 600 s apart, and the next two are not although they agree
    // exactly. Without them the wall-clock starts are compared, as in the last two cases.
    for (const Case& c : std::vector<Case>{
             {"this boot", 6000, started(100), true, "the same tick of the same boot"},
             {"this boot", 6001, started(700), false, "another start on the same boot"},
             {"last boot", 6000, started(700), false, "the same tick of an earlier boot"},
             {std::nullopt, std::nullopt, started(699), true, "an older row: 1 s apart"},
             {std::nullopt, std::nullopt, started(100), false, "an older row: 10 min apart"}}) {
        SCOPED_TRACE(c.why);
        AgentSession session;
        session.pid = 42;
        session.processStartedAt = c.recorded;
        session.processBoot = c.boot;
        session.processTicks = c.ticks;
        EXPECT_EQ(AgentPresence::liveness(session, table), c.alive);
    }
}

TEST(AgentProcessTest, AHookWasLaunchedWhenTheShellItRunsInStarted) {
    FakeTable table;
    // The wall-clock starts below agree with this moment plus 10 ms per tick: pid 60 has 6000
    // ticks, so 1000 s + 60 s = 1060 s.
    table.booted = started(1000);
    table.rows[40] = {"bash", 1, started(1001), BootStart{"this boot", 100}};
    table.rows[50] = {"node", 40, started(1002), BootStart{"this boot", 200}};
    table.rows[60] = {"sh", 50, started(1060), BootStart{"this boot", 6000}};
    table.rows[80] = {"quib-cli", 60, started(1090), BootStart{"this boot", 9000}};
    table.rows[85] = {"quib-cli", 40, started(1091), BootStart{"this boot", 9100}};
    table.rows[90] = {"quib-cli", 50, started(1095), BootStart{"this boot", 9500}};
    table.rows[95] = {"quib-cli", 60, started(1095), BootStart{"another boot", 9500}};
    table.rows[99] = {"quib-cli", 1, started(1099), BootStart{"this boot", 9900}};
    struct Case {
        std::int32_t self;
        std::optional<HookLaunch> launched;
        const char* why;
    };
    // The launcher is the parent if that is a shell, otherwise the command itself. For 80 the
    // parent is "sh" 60, so its start counts and not the command's own 1090; for 90 the parent is
    // "node", so its own 1095 does. The text joins boot, pid and ticks, which tells one launch
    // from another even when a pid comes round again.
    for (const Case& c : std::vector<Case>{
             {80, HookLaunch{started(1060), "this boot/60/6000"},
              "the shell the agent runs the hook line in"},
             {85, HookLaunch{started(1001), "this boot/40/100"},
              "a shell started long before says so too"},
             {90, HookLaunch{started(1095), "this boot/90/9500"},
              "the command itself, run by the agent without a shell"},
             {95, HookLaunch{started(1060), "this boot/60/6000"},
              "the launch is the shell's, whatever the command's boot"},
             {99, HookLaunch{started(1099), "this boot/99/9900"}, "a command left to init"},
             {12, std::nullopt, "this process cannot be read"}}) {
        SCOPED_TRACE(c.why);
        // Changing me moves the question to another row; the parent follows from that row.
        table.me = c.self;
        EXPECT_EQ(AgentProcess::hookLaunched(table), c.launched);
    }
    // A launcher whose boot the table cannot place gives no moment, but is still named.
    table.me = 80;
    table.rows[60].bootStart = BootStart{"another boot", 6000};
    EXPECT_EQ(AgentProcess::hookLaunched(table),
              (HookLaunch{std::nullopt, "another boot/60/6000"}));
    // One whose start on the boot clock is unknown gives nothing.
    table.rows[60].bootStart.reset();
    EXPECT_EQ(AgentProcess::hookLaunched(table), std::nullopt);
}

TEST(AgentProcessTest, TheSystemPresenceAsksForIdleTimeOnceAndOnlyWhenNeeded) {
    struct CountingIdle final : IdleSource {
        mutable int asked = 0;
        // The comma operator counts the question first and then gives 42 as the answer.
        double secondsSinceLastInput() const override { return ++asked, 42.0; }
    };
    auto idle = std::make_shared<CountingIdle>();
    AgentPresence presence = AgentPresence::system(idle);
    // Building the presence must not ask yet; the first call to idleSeconds does, and the second
    // gets the kept answer.
    EXPECT_EQ(idle->asked, 0);
    EXPECT_EQ(presence.idleSeconds(), 42.0);
    EXPECT_EQ(presence.idleSeconds(), 42.0);
    EXPECT_EQ(idle->asked, 1);
    EXPECT_TRUE(presence.judgesSilence);
}

// One run's steps place its events by one reading of the boot clock, as they do by one now.
TEST(AgentProcessTest, TheSystemPresenceReadsTheBootClockOnceAndOnlyWhenNeeded) {
    FakeTable table;
    AgentPresence presence = AgentPresence::system(nullptr, table);
    EXPECT_EQ(table.bootReads, 0);
    // Copied before the first reading, yet both give 1000 ms. Had each kept a reading of its own,
    // the second would have got 2000 ms, so the reading is shared between copies.
    const AgentPresence copy = presence;
    EXPECT_EQ(presence.bootClock(), (BootTime{"this boot", Milliseconds(1000)}));
    EXPECT_EQ(copy.bootClock(), (BootTime{"this boot", Milliseconds(1000)}));
    EXPECT_EQ(table.bootReads, 1);
}

TEST(AgentProcessTest, TheAgentAboveTwoRealShellsIsThisProcess) {
    // The pid in the name keeps test programs that run at the same time out of each other's
    // folder.
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("agentprocess-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::path pidFile = folder / "pid";
    // outer shell -> middle shell -> the program (the inner script becomes it).
    std::ofstream(folder / "outer.sh") << "/bin/sh " << (folder / "middle.sh").string() << "\ntrue\n";
    // The closing "true" keeps the line before it from being the last command. Some shells replace
    // themselves with their last command, which would take a level out of the chain.
    std::ofstream(folder / "middle.sh") << "/bin/sh " << (folder / "inner.sh").string() << "\ntrue\n";
    // The pid is written beside the file and then moved into place, so the loop below cannot read
    // half a number. exec keeps the pid, so the number written by the inner shell is also that of
    // "sleep".
    std::ofstream(folder / "inner.sh") << "echo $$ > " << pidFile.string() << ".tmp && mv "
                                       << pidFile.string() << ".tmp " << pidFile.string()
                                       << "\nexec sleep 5\n";
    pid_t shell = fork();
    if (shell == 0) {
        execl("/bin/sh", "sh", (folder / "outer.sh").c_str(), static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit ends the child without running the test program's
        // exit handlers or flushing its copied buffers.
        _exit(127);
    }
    ASSERT_GT(shell, 0);
    std::int32_t program = 0;
    // Waits up to about 3 s (300 times 10 ms). A file that is absent or holds no number leaves
    // program at 0 and the loop goes on.
    for (int i = 0; i < 300 && program == 0; ++i) {
        std::ifstream in(pidFile);
        if (!(in >> program)) program = 0;
        if (program == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GT(program, 0);
    // Wait until the inner shell has become the program.
    std::optional<ProcessInfo> info;
    for (int i = 0; i < 300; ++i) {
        info = SystemProcessTable::shared().info(program);
        // The pid exists before the exec, under the shell's name, so the name is what tells that
        // the change has happened.
        if (info && info->name == "sleep") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(info.has_value());
    // Started from the program's parent, as a hook command starts from its own.
    std::optional<ProcessInfo> middle = SystemProcessTable::shared().info(info->parent);
    ASSERT_TRUE(middle.has_value());
    EXPECT_EQ(middle->name, "sh");
    // Confirms that no shell dropped out: the middle one sits directly below the outer one that
    // was forked here.
    EXPECT_EQ(middle->parent, shell);
    std::optional<AgentProcess> agent = AgentProcess::agent(info->parent, SystemProcessTable::shared());
    ASSERT_TRUE(agent.has_value());
    EXPECT_EQ(agent->pid, getpid());
    // The pid alone could match by chance; equality also compares the recorded start with that of
    // a direct lookup.
    EXPECT_EQ(agent, AgentProcess::find(getpid(), SystemProcessTable::shared()));

    // With "sleep" gone, the middle and outer shells run their "true" and end, so the wait for the
    // outer one returns long before the 5 s are over.
    kill(program, SIGKILL);
    waitpid(shell, nullptr, 0);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace quib
