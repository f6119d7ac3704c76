#pragma once
// The one way the agent commands reach the process: standard input, the tool's own command
// path, the lookup of the coding agent's settings file and the folder the tool started in.
// Its functions are called when a command needs them, never when the runtime is built.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "agents/AgentPresence.hpp"
#include "agents/AgentProcess.hpp"
#include "agents/RepositoryResolving.hpp"
#include "model/InstantRange.hpp"
#include "platform/Environment.hpp"

namespace quib {

struct AgentRuntime {
    using SettingsLookup =
        std::function<std::optional<std::filesystem::path>(const Environment& environment)>;

    using ExecutableLookup = std::function<std::optional<std::string>()>;

    // A folder that exists and holds nothing.
    static constexpr const char* nowhere = "/var/empty";
    // The most a hook's standard input may hold; a payload with a long pasted prompt stays
    // far below, and a runaway writer cannot exhaust memory inside the agent's loop.
    static constexpr std::size_t inputLimit = std::size_t{16} << 20;

    // Reads standard input to its end, at most inputLimit bytes; longer input reads as
    // nothing (no payload). Called at most once per command.
    std::function<std::string()> readInput;
    // Names the code repository of a folder: git at /usr/bin/git with a 2-second time-out.
    std::shared_ptr<const RepositoryResolving> resolver;
    // What installed hooks run: the tool's own command path.
    std::string command;
    // Finds the coding agent's usual settings file; absent when no lookup is possible.
    std::optional<SettingsLookup> claudeSettings;
    // Absolute path of the folder the tool was started in.
    std::string currentDirectory;
    // The user's idle time (read once, on first use), the agent processes' liveness and the
    // transcripts' last writes.
    std::function<AgentPresence()> presence;
    // The agent's process above this one's parent, stepping over shells.
    std::function<std::optional<AgentProcess>()> process;
    // The machine's last completed sleep; none when it is not known.
    std::function<std::optional<InstantRange>()> lastSleep;
    // The launch of this process's hook, which may have waited since; none when it cannot be
    // told.
    std::function<std::optional<HookLaunch>()> hookLaunched;

    // Reads nothing from the process: empty input, the tool's bare name, no settings
    // lookup, the empty folder as its current one, an unknown presence, no agent process,
    // no sleep and no launch.
    static const AgentRuntime& none();
    // What `system` learns of the process besides its arguments and environment.
    struct ProcessFacts {
        std::string currentDirectory;
        ExecutableLookup ownExecutable;  // the running program's path, none when unreadable
    };
    // The facts of this process, given the folder it was started in (which only the
    // program's entry point reads); the program's own path is looked up when asked for.
    static ProcessFacts processFacts(std::string currentDirectory);
    // This process's runtime, from its argument 0, environment and facts.
    static AgentRuntime system(const std::string& argument0, const Environment& environment,
                               const ProcessFacts& facts);

    // The bytes of the descriptor up to its end, or empty when it holds more than `limit`
    // (reading stops there) or fails.
    static std::string readAtMost(int fd, std::size_t limit);

    // PATH of the environment; none when it is not set.
    static std::optional<std::string> searchPath(const Environment& environment);
    // A regular file this process may execute: what a hook's program must be to run.
    static bool isExecutable(const std::string& path);
    // An absolute argument 0 as it is; a bare name found as an executable in an absolute
    // PATH folder; else this process's executable, else argument 0 unchanged.
    static std::string commandPath(const std::string& argument0,
                                   const std::optional<std::string>& searchPath);
    static std::string commandPath(const std::string& argument0,
                                   const std::optional<std::string>& searchPath,
                                   const ExecutableLookup& ownExecutable);
};

}  // namespace quib
