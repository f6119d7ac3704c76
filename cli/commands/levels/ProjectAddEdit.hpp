#pragma once
#include "cli/frame/ArgumentParser.hpp"
#include "cli/frame/CLIContext.hpp"
#include "cli/frame/CommandTree.hpp"
#include "cli/input/ProjectFieldOptions.hpp"
#include "cli/output/CommandOutput.hpp"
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
