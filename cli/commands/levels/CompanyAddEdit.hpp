/*
 * Declares, for adding and for editing a company, a spec builder and the body that turns the
 * parsed command into output.
 */
#pragma once
#include "cli/frame/ArgumentParser.hpp"
#include "cli/frame/CLIContext.hpp"
#include "cli/frame/CommandTree.hpp"
#include "cli/output/CommandOutput.hpp"

namespace quib::cli {

CommandSpec companyAddSpec();
CommandOutput companyAddBody(CLIContext& context, const ParsedCommand& command);

CommandSpec companyEditSpec();
CommandOutput companyEditBody(CLIContext& context, const ParsedCommand& command);

}  // namespace quib::cli
