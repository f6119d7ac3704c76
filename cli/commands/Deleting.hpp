/*
 * Declares the company and project delete commands, each as a spec to describe it and a body to
 * run it.
 */
#pragma once
#include "cli/ArgumentParser.hpp"
#include "cli/CLIContext.hpp"
#include "cli/CommandOutput.hpp"
#include "cli/CommandTree.hpp"

namespace quib::cli {

CommandSpec companyDeleteSpec();
CommandOutput companyDeleteBody(CLIContext& context, const ParsedCommand& command);

CommandSpec projectDeleteSpec();
CommandOutput projectDeleteBody(CLIContext& context, const ParsedCommand& command);

}  // namespace quib::cli
