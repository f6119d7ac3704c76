#pragma once
// `agent install` and `agent remove`: the agent's hooks into or out of its settings file,
// the agent's company made, and the sessions still recording ended when nothing reports.
#include <optional>
#include <string>

#include "cli/frame/ArgumentParser.hpp"
#include "cli/frame/CLIContext.hpp"
#include "cli/frame/CommandTree.hpp"
#include "cli/output/CommandOutput.hpp"
#include "support/Json.hpp"
#include "support/Uuid.hpp"

namespace quib::cli {

struct AgentInstall {
    struct Output {
        std::string agent;
        bool installed = true;
        std::string settings;
        std::string company;
        Uuid companyId;
        bool archived = false;  // written only when true

        Json toJson() const;
    };
    static CommandOutput run(CLIContext& context, const std::string& agent,
                             const std::optional<std::string>& settings);
};

struct AgentRemove {
    struct Output {
        std::string agent;
        bool installed = false;  // the usual settings file still holds the hooks
        bool removed = false;
        std::string settings;
        int ended = 0;

        Json toJson() const;
    };
    static CommandOutput run(CLIContext& context, const std::string& agent,
                             const std::optional<std::string>& settings);
};

CommandSpec agentInstallSpec();
CommandSpec agentRemoveSpec();
CommandOutput agentInstallBody(CLIContext& context, const ParsedCommand& command);
CommandOutput agentRemoveBody(CLIContext& context, const ParsedCommand& command);

}  // namespace quib::cli
