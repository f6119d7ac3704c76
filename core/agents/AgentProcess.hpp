#pragma once
// A coding agent's process as the session logic knows it: its pid and its start time, which
// tells it apart from a later process that was given the same pid.
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "platform/ProcessTable.hpp"
#include "support/Instant.hpp"

namespace quib {

struct AgentProcess {
    std::int32_t pid = 0;
    Instant startedAt{};

    // Command names stepped over when the agent is sought above a hook command.
    static const std::set<std::string>& wrapperNames();
    // The most wrappers stepped over.
    static constexpr int wrapperLimit = 12;

    // The process table's facts of one pid; none when it does not run or is a zombie.
    static std::optional<ProcessInfo> processInfo(std::int32_t pid, const ProcessTable& table);
    static std::optional<AgentProcess> find(std::int32_t pid, const ProcessTable& table);
    // The first process from `pid` up through its parents that is not a wrapper.
    static std::optional<AgentProcess> agent(std::int32_t above, const ProcessTable& table);

    friend bool operator==(const AgentProcess&, const AgentProcess&) = default;
};

}  // namespace quib
