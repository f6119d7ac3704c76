/*
 * Declares the list commands for companies and for projects: each pairs a spec with a body that
 * runs on the parsed command.
 */
#pragma once
#include "cli/frame/ArgumentParser.hpp"
#include "cli/frame/CLIContext.hpp"
#include "cli/frame/CommandTree.hpp"
#include "cli/output/CommandOutput.hpp"

namespace quib::cli {

CommandSpec companyListSpec();
CommandOutput companyListBody(CLIContext& context, const ParsedCommand& command);

CommandSpec projectListSpec();
CommandOutput projectListBody(CLIContext& context, const ParsedCommand& command);

}  // namespace quib::cli
