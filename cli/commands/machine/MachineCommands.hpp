#pragma once
// The machines that write this data's log: list them, rename one, forget one that is gone.
#include "cli/frame/ArgumentParser.hpp"
#include "cli/frame/CLIContext.hpp"
#include "cli/frame/CommandTree.hpp"
#include "cli/output/CommandOutput.hpp"

namespace quib::cli {

// `machine`, with `list` (the default), `rename`, `forget` and `rejoin`.
CommandSpec machineGroup();

CommandOutput machineListBody(CLIContext& context, const ParsedCommand& command);
CommandOutput machineRenameBody(CLIContext& context, const ParsedCommand& command);
CommandOutput machineForgetBody(CLIContext& context, const ParsedCommand& command);
CommandOutput machineRejoinBody(CLIContext& context, const ParsedCommand& command);

}  // namespace quib::cli
