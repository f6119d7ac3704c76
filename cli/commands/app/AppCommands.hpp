#pragma once
// `app open` and `app quit`: ask the Quib app running on this database to show its window or
// to quit. Neither starts the app nor waits for it.
#include "cli/frame/ArgumentParser.hpp"
#include "cli/frame/CLIContext.hpp"
#include "cli/frame/CommandTree.hpp"
#include "cli/output/CommandOutput.hpp"

namespace quib::cli {

// `app`, with `open` and `quit` and no default.
CommandSpec appGroup();

CommandOutput appOpenBody(CLIContext& context, const ParsedCommand& command);
CommandOutput appQuitBody(CLIContext& context, const ParsedCommand& command);

}  // namespace quib::cli
