/*
 * Declares the company add and edit commands, each as a spec to describe it and a body to run it.
 */
#pragma once
#include "cli/ArgumentParser.hpp"
#include "cli/CLIContext.hpp"
#include "cli/CommandOutput.hpp"
#include "cli/CommandTree.hpp"

namespace quib::cli {

CommandSpec companyAddSpec();
CommandOutput companyAddBody(CLIContext& context, const ParsedCommand& command);

CommandSpec companyEditSpec();
CommandOutput companyEditBody(CLIContext& context, const ParsedCommand& command);

}  // namespace quib::cli
