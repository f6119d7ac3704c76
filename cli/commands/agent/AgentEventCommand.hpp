#pragma once
// `agent event <name>`: what the agent's hooks run, with the hook's JSON on standard input.
#include <string_view>

#include "cli/frame/ArgumentParser.hpp"
#include "cli/frame/CLIContext.hpp"
#include "cli/frame/CommandTree.hpp"
#include "cli/output/CommandOutput.hpp"

namespace quib::cli {

struct AgentEvent {
    // An unknown word answers at once, reading nothing; a known one reads the input, the
    // presence, the agent's process and the last sleep, once each and in that order, then
    // hands them to the hook handler and prints its reply, if any.
    static CommandOutput run(CLIContext& context, std::string_view name);
};

CommandSpec agentEventSpec();
CommandOutput agentEventBody(CLIContext& context, const ParsedCommand& command);

}  // namespace quib::cli
