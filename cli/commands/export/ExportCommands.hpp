#pragma once
// The `export` command: its options, help and the body the frame runs for it.
#include "cli/frame/ArgumentParser.hpp"
#include "cli/frame/CLIContext.hpp"
#include "cli/frame/CommandTree.hpp"
#include "cli/output/CommandOutput.hpp"

namespace quib::cli {

CommandSpec exportCommand();
CommandOutput exportBody(CLIContext& context, const ParsedCommand& command);

}  // namespace quib::cli
