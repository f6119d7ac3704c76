/*
 * Declares the archive and unarchive commands of companies and projects in pairs: a spec that
 * gives the command's arguments and help, and a body that runs it on the context and returns the
 * reply.
 */
#pragma once
#include "cli/frame/ArgumentParser.hpp"
#include "cli/frame/CLIContext.hpp"
#include "cli/frame/CommandTree.hpp"
#include "cli/output/CommandOutput.hpp"

namespace quib::cli {

CommandSpec companyArchiveSpec();
CommandOutput companyArchiveBody(CLIContext& context, const ParsedCommand& command);

CommandSpec companyUnarchiveSpec();
CommandOutput companyUnarchiveBody(CLIContext& context, const ParsedCommand& command);

CommandSpec projectArchiveSpec();
CommandOutput projectArchiveBody(CLIContext& context, const ParsedCommand& command);

CommandSpec projectUnarchiveSpec();
CommandOutput projectUnarchiveBody(CLIContext& context, const ParsedCommand& command);

}  // namespace quib::cli
