#pragma once
// What the agent commands share: the agent the user named, and the settings file the hook
// installer works on with the command the hooks will run.
#include <optional>
#include <string>
#include <string_view>

#include "agents/AgentRecording.hpp"
#include "agents/AgentSessionService.hpp"
#include "agents/ClaudeInstaller.hpp"
#include "cli/frame/CLIContext.hpp"
#include "model/Agent.hpp"

namespace quib::cli {

struct AgentCommand {
    // The agent by id or name, trimmed and case-folded; CLIError::invalid naming the typed
    // text, with the known ids as candidates, otherwise.
    static Agent agent(std::string_view named);
    // `--settings` when given ("~" expanded with the run's environment, a relative path
    // taken from the runtime's folder, "." and ".." folded away), else the runtime's lookup
    // of the usual file. Reads nothing. CLIError::usage for a blank --settings,
    // CLIError::unavailable when there is neither.
    static ClaudeCode::Installer installer(const CLIContext& context,
                                           const std::optional<std::string>& settings);
    // The installer of the agent's usual settings file, none when the runtime has no lookup.
    static std::optional<ClaudeCode::Installer> usualInstaller(const CLIContext& context);

    // The session service of the run: new entries record the run's own zone.
    static AgentSessionService sessionService(const CLIContext& context);
    // Turning recording on and off, with the session service's steps handed in.
    static AgentRecording recording(const CLIContext& context);
};

}  // namespace quib::cli
