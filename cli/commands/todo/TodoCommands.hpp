#pragma once
// The `todo` group: its nine verbs with their options and help, and the bodies of `todo start`
// and `todo stop`, which are the timer commands seen from the to-do side.
#include "cli/frame/ArgumentParser.hpp"
#include "cli/frame/CLIContext.hpp"
#include "cli/frame/CommandTree.hpp"
#include "cli/output/CommandOutput.hpp"

namespace quib::cli {

CommandSpec todoGroup();

CommandSpec todoStartSpec();
CommandOutput todoStartBody(CLIContext& context, const ParsedCommand& command);
CommandSpec todoStopSpec();
CommandOutput todoStopBody(CLIContext& context, const ParsedCommand& command);

}  // namespace quib::cli
