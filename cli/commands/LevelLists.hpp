/*
 * Declares the spec and body pairs behind the `list` verbs of companies and projects; a spec
 * describes what its body runs.
 */
#pragma once
#include "cli/ArgumentParser.hpp"
#include "cli/CLIContext.hpp"
#include "cli/CommandOutput.hpp"
#include "cli/CommandTree.hpp"

namespace quib::cli {

CommandSpec companyListSpec();
CommandOutput companyListBody(CLIContext& context, const ParsedCommand& command);

CommandSpec projectListSpec();
CommandOutput projectListBody(CLIContext& context, const ParsedCommand& command);

}  // namespace quib::cli
