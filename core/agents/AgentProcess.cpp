/*
 * Looks up processes in the table and ties them to session rows by pid and start. The search for
 * the agent climbs the parent pids past shells and the tool's own names, while the hook's launch
 * looks at the nearest parent only. What recordIn writes into a row is what isRecordedIn later
 * compares, so the two must cover the same fields.
 */
#include "agents/AgentProcess.hpp"

#include <chrono>
#include <string>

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
    return AgentProcess{pid, info->startedAt, info->bootStart};
}

std::optional<AgentProcess> AgentProcess::agent(std::int32_t above, const ProcessTable& table) {
    std::int32_t pid = above;
    for (int skipped = 0;;) {
        // Pid 1 and below end the climb without a lookup: no agent is sought there.
        if (pid <= 1) return std::nullopt;
        std::optional<ProcessInfo> info = processInfo(pid, table);
        if (!info) return std::nullopt;
        if (!wrapperNames().contains(info->name)) {
            return AgentProcess{pid, info->startedAt, info->bootStart};
        }
        // The twelfth wrapper ends the search, which also bounds it should the parent pids form a
        // loop.
        if (++skipped >= wrapperLimit) return std::nullopt;
        pid = info->parent;
    }
}

std::optional<HookLaunch> AgentProcess::hookLaunched(const ProcessTable& table) {
    // The agent runs a hook line in a shell it starts for it, or runs the command itself, so
    // the shell this process was started from, or else this process, began at the launch.
    // Only the nearest shell: one further up may be a terminal's, started long before.
    const std::int32_t own = table.self();
    std::optional<ProcessInfo> self = processInfo(own, table);
    if (!self) return std::nullopt;
    std::optional<ProcessInfo> parent;
    if (self->parent > 1) parent = processInfo(self->parent, table);
    const bool shell = parent && wrapperNames().contains(parent->name);
    const ProcessInfo& launcher = shell ? *parent : *self;
    // Without a start on the boot clock neither the time nor the launcher's name can be formed.
    if (!launcher.bootStart) return std::nullopt;
    const std::int32_t pid = shell ? self->parent : own;
    return HookLaunch{table.earliestWallClock(*launcher.bootStart),
                      launcher.bootStart->boot + "/" + std::to_string(pid) + "/" +
                          std::to_string(launcher.bootStart->ticks)};
}

bool AgentProcess::isRecordedIn(const AgentSession& session) const {
    if (session.pid != pid) return false;
    if (bootStart && session.processBoot && session.processTicks) {
        return bootStart->boot == *session.processBoot && bootStart->ticks == *session.processTicks;
    }
    if (!session.processStartedAt) return true;
    // With no ticks to compare, starts of 10:00:00 and 10:00:02 still count as one process.
    return std::chrono::abs(startedAt - *session.processStartedAt) <= Milliseconds(2000);
}

void AgentProcess::recordIn(AgentSession& session) const {
    session.pid = pid;
    session.processStartedAt = startedAt;
    // Cleared first, since a boot start left from the former process would outrank the new
    // wall-clock start in isRecordedIn.
    session.processBoot.reset();
    session.processTicks.reset();
    if (bootStart) {
        session.processBoot = bootStart->boot;
        session.processTicks = bootStart->ticks;
    }
}

}  // namespace quib
