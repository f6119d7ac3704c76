#pragma once
// The one way the agent commands reach the process: standard input, the tool's own command
// path, the lookup of the coding agent's settings file and the folder the tool started in.
// Its functions are called when a command needs them, never when the runtime is built.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/Environment.hpp"

namespace quib {

struct AgentRuntime {
    using SettingsLookup =
        std::function<std::optional<std::filesystem::path>(const Environment& environment)>;

    // A folder that exists and holds nothing.
    static constexpr const char* nowhere = "/var/empty";

    // Reads standard input to its end; called at most once per command.
    std::function<std::string()> readInput;
    // What installed hooks run: the tool's own command path.
    std::string command;
    // Finds the coding agent's usual settings file; absent when no lookup is possible.
    std::optional<SettingsLookup> claudeSettings;
    // Absolute path of the folder the tool was started in.
    std::string currentDirectory;

    // Reads nothing from the process: empty input, the tool's bare name, no settings
    // lookup, and the empty folder as its current one.
    static const AgentRuntime& none();
    // This process's runtime, from its argument 0 and environment.
    static AgentRuntime system(const std::string& argument0, const Environment& environment);

    // PATH of the environment; none when it is not set.
    static std::optional<std::string> searchPath(const Environment& environment);
    // An absolute argument 0 as it is; a bare name found as an executable in an absolute
    // PATH folder; else this process's executable, else argument 0 unchanged.
    static std::string commandPath(const std::string& argument0,
                                   const std::optional<std::string>& searchPath);
};

}  // namespace quib
