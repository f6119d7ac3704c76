#pragma once
// The questions between machines: list them, show one, pick a side.
#include "cli/frame/ArgumentParser.hpp"
#include "cli/frame/CLIContext.hpp"
#include "cli/frame/CommandTree.hpp"
#include "cli/output/CommandOutput.hpp"

namespace quib::cli {

// `conflict`, with `list` (the default), `show` and `pick`.
CommandSpec conflictGroup();

CommandOutput conflictListBody(CLIContext& context, const ParsedCommand& command);
CommandOutput conflictShowBody(CLIContext& context, const ParsedCommand& command);
CommandOutput conflictPickBody(CLIContext& context, const ParsedCommand& command);

}  // namespace quib::cli
