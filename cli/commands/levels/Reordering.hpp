#pragma once
#include <string>
#include <vector>

#include "cli/frame/ArgumentParser.hpp"
#include "cli/frame/CLIContext.hpp"
#include "cli/frame/CommandTree.hpp"
#include "cli/output/CommandOutput.hpp"
#include "model/Company.hpp"
#include "model/Project.hpp"

namespace quib::cli {

CommandSpec companyReorderSpec();
CommandOutput companyReorderBody(CLIContext& context, const ParsedCommand& command);

CommandSpec projectReorderSpec();
CommandOutput projectReorderBody(CLIContext& context, const ParsedCommand& command);

// "Acme, Baker (archived), Carter": every company in the order given.
std::string companyOrderText(const std::vector<Company>& companies);
// "Acme: Website, General, Old site (archived)": the company, then its projects in the order
// given.
std::string projectOrderText(const std::vector<Project>& projects, const Company& company);

}  // namespace quib::cli
