#pragma once
// The entry commands: the `entry` group with its verbs, the hidden `add-entry`, their options
// and help, and the bodies the frame runs for them.
#include "cli/frame/ArgumentParser.hpp"
#include "cli/frame/CLIContext.hpp"
#include "cli/frame/CommandTree.hpp"
#include "cli/output/CommandOutput.hpp"

namespace quib::cli {

CommandSpec entryGroup();
CommandSpec addEntryCommand();

CommandOutput entryListBody(CLIContext& context, const ParsedCommand& command);
CommandOutput entryAddBody(CLIContext& context, const ParsedCommand& command);
CommandOutput entryEditBody(CLIContext& context, const ParsedCommand& command);
CommandOutput entryDuplicateBody(CLIContext& context, const ParsedCommand& command);
CommandOutput entrySplitBody(CLIContext& context, const ParsedCommand& command);
CommandOutput entryDeleteBody(CLIContext& context, const ParsedCommand& command);

}  // namespace quib::cli
