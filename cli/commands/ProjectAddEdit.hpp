#pragma once
#include "cli/ArgumentParser.hpp"
#include "cli/CLIContext.hpp"
#include "cli/CommandOutput.hpp"
#include "cli/CommandTree.hpp"
#include "cli/ProjectFieldOptions.hpp"
#include "model/Company.hpp"

namespace quib::cli {

CommandSpec projectAddSpec();
CommandOutput projectAddBody(CLIContext& context, const ParsedCommand& command);

CommandSpec projectEditSpec();
CommandOutput projectEditBody(CLIContext& context, const ParsedCommand& command);

// An agent's company keeps its own time and bills nothing: billing options other than a
// bare `--billing non-billable` are refused on it. Throws CLIError usage.
void checkAgentBilling(const Company& company, const ProjectFieldOptions& fields);

}  // namespace quib::cli
