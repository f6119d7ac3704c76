#pragma once
// A coding agent's process as the session logic knows it: its pid and its start, which tells
// it apart from a later process that was given the same pid.
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "database/AgentSession.hpp"
#include "platform/ProcessTable.hpp"
#include "support/Instant.hpp"

namespace quib {

// The process the agent ran a hook in: the shell it started for the hook line, or the hook
// command itself.
struct HookLaunch {
    // When it began, at the earliest and as the wall clock reads now; none where the table
    // cannot tell. An asynchronous hook may run well after its launch.
    std::optional<Instant> at;
    // Names that process for good: its boot, pid and start on the boot clock. Hooks that one
    // shell runs one after the other share it.
    std::string launcher;
    friend bool operator==(const HookLaunch&, const HookLaunch&) = default;
};

struct AgentProcess {
    std::int32_t pid = 0;
    // The start as the wall clock read it when the process was looked up.
    Instant startedAt{};
    // The start on the boot clock, where the table tells it.
    std::optional<BootStart> bootStart;

    // Command names stepped over when the agent is sought above a hook command.
    static const std::set<std::string>& wrapperNames();
    // The most wrappers stepped over.
    static constexpr int wrapperLimit = 12;

    // The process table's facts of one pid; none when it does not run or is a zombie.
    static std::optional<ProcessInfo> processInfo(std::int32_t pid, const ProcessTable& table);
    static std::optional<AgentProcess> find(std::int32_t pid, const ProcessTable& table);
    // The first process from `pid` up through its parents that is not a wrapper.
    static std::optional<AgentProcess> agent(std::int32_t above, const ProcessTable& table);
    // The launch of this process's hook: the shell it runs the hook line in (this process's
    // parent, when that is a wrapper), else this process. None when the table cannot tell.
    static std::optional<HookLaunch> hookLaunched(const ProcessTable& table);

    // Whether this is the process the session recorded: the same pid, begun at the same tick
    // of the same boot, whatever the wall clock did since. A row that holds no boot-clock
    // start (written before it was kept) is judged by the wall-clock starts, at most 2 s
    // apart; one that holds no start at all, by the pid alone.
    bool isRecordedIn(const AgentSession& session) const;
    // Records this process as the session's.
    void recordIn(AgentSession& session) const;

    friend bool operator==(const AgentProcess&, const AgentProcess&) = default;
};

}  // namespace quib
