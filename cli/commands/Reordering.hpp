/*
 * Declares the spec and body pairs behind the `reorder` verbs; companies and projects each have
 * their own pair.
 */
#pragma once
#include "cli/ArgumentParser.hpp"
#include "cli/CLIContext.hpp"
#include "cli/CommandOutput.hpp"
#include "cli/CommandTree.hpp"

namespace quib::cli {

CommandSpec companyReorderSpec();
CommandOutput companyReorderBody(CLIContext& context, const ParsedCommand& command);

CommandSpec projectReorderSpec();
CommandOutput projectReorderBody(CLIContext& context, const ParsedCommand& command);

}  // namespace quib::cli
