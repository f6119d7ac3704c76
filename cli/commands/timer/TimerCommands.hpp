#pragma once
// The timer commands: `status`, `start`, `stop` and `resume`, their options and help, and
// the bodies the frame runs for them.
#include "cli/frame/ArgumentParser.hpp"
#include "cli/frame/CLIContext.hpp"
#include "cli/frame/CommandTree.hpp"
#include "cli/output/CommandOutput.hpp"

namespace quib::cli {

CommandSpec statusCommand();
CommandSpec startCommand();
CommandSpec stopCommand();
CommandSpec resumeCommand();

CommandOutput statusBody(CLIContext& context, const ParsedCommand& command);
CommandOutput startBody(CLIContext& context, const ParsedCommand& command);
CommandOutput stopBody(CLIContext& context, const ParsedCommand& command);
CommandOutput resumeBody(CLIContext& context, const ParsedCommand& command);

}  // namespace quib::cli
