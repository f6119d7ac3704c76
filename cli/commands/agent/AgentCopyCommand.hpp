#pragma once
// `agent copy`: agent time copied onto one of the user's own projects, one entry, a part of
// it or its whole row of the day, or only shown with --dry-run.
#include <optional>
#include <string>

#include "cli/frame/ArgumentParser.hpp"
#include "cli/frame/CLIContext.hpp"
#include "cli/frame/CommandTree.hpp"
#include "cli/output/CommandOutput.hpp"

namespace quib::cli {

struct AgentCopyCommand {
    std::string entry;
    std::string project;
    std::optional<std::string> company;
    std::optional<std::string> todo;
    bool noTodo = false;
    std::optional<std::string> from;
    std::optional<std::string> to;
    bool row = false;
    bool extend = false;
    bool parallel = false;
    bool dryRun = false;

    // The option checks come first, then the entry, then the take-over checks, then the
    // project: each failure ends the run before anything later is read.
    CommandOutput run(CLIContext& context) const;
};

CommandSpec agentCopyCommand();
CommandOutput agentCopyBody(CLIContext& context, const ParsedCommand& command);

}  // namespace quib::cli
