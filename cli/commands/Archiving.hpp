/*
 * Declares the spec and body pairs for archiving and unarchiving. The specs need no context, so
 * the command tree can be put together before a context exists.
 */
#pragma once
#include "cli/ArgumentParser.hpp"
#include "cli/CLIContext.hpp"
#include "cli/CommandOutput.hpp"
#include "cli/CommandTree.hpp"

namespace quib::cli {

CommandSpec companyArchiveSpec();
// A body may throw CLIError instead of returning, so callers need to handle both ways out.
CommandOutput companyArchiveBody(CLIContext& context, const ParsedCommand& command);

CommandSpec companyUnarchiveSpec();
CommandOutput companyUnarchiveBody(CLIContext& context, const ParsedCommand& command);

CommandSpec projectArchiveSpec();
CommandOutput projectArchiveBody(CLIContext& context, const ParsedCommand& command);

CommandSpec projectUnarchiveSpec();
CommandOutput projectUnarchiveBody(CLIContext& context, const ParsedCommand& command);

}  // namespace quib::cli
