#pragma once
// `agent todo [<title>] --session <id>`: run by the agent itself to name the work a session
// is on, or, without a title, to list the to-dos it may reuse. Quiet for sessions that are
// not recorded.
#include <optional>
#include <string>
#include <vector>

#include "cli/frame/ArgumentParser.hpp"
#include "cli/frame/CLIContext.hpp"
#include "cli/frame/CommandTree.hpp"
#include "cli/output/CommandOutput.hpp"
#include "support/Json.hpp"
#include "support/Uuid.hpp"

namespace quib::cli {

struct AgentToDo {
    struct Output {
        std::string session;
        std::optional<std::string> todo;
        std::optional<Uuid> todoId;
        std::optional<Uuid> projectId;
        std::optional<std::vector<std::string>> todos;

        Json toJson() const;
    };
    static CommandOutput run(CLIContext& context, const std::optional<std::string>& title,
                             const std::string& session);
};

CommandSpec agentToDoSpec();
CommandOutput agentToDoBody(CLIContext& context, const ParsedCommand& command);

}  // namespace quib::cli
