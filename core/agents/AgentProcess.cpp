#include "agents/AgentProcess.hpp"

namespace quib {

const std::set<std::string>& AgentProcess::wrapperNames() {
    static const std::set<std::string> names{"sh",  "bash", "zsh", "dash", "fish",    "ksh",
                                             "tcsh", "csh", "env", "quib", "quib-cli"};
    return names;
}

std::optional<ProcessInfo> AgentProcess::processInfo(std::int32_t pid, const ProcessTable& table) {
    return table.info(pid);
}

std::optional<AgentProcess> AgentProcess::find(std::int32_t pid, const ProcessTable& table) {
    std::optional<ProcessInfo> info = processInfo(pid, table);
    if (!info) return std::nullopt;
    return AgentProcess{pid, info->startedAt};
}

std::optional<AgentProcess> AgentProcess::agent(std::int32_t above, const ProcessTable& table) {
    std::int32_t pid = above;
    for (int skipped = 0;;) {
        if (pid <= 1) return std::nullopt;
        std::optional<ProcessInfo> info = processInfo(pid, table);
        if (!info) return std::nullopt;
        if (!wrapperNames().contains(info->name)) return AgentProcess{pid, info->startedAt};
        if (++skipped >= wrapperLimit) return std::nullopt;
        pid = info->parent;
    }
}

}  // namespace quib
