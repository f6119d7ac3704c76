#pragma once
#include <string>
#include <vector>

#include "cli/frame/ArgumentParser.hpp"
#include "cli/frame/CLIContext.hpp"
#include "cli/frame/CommandTree.hpp"
#include "cli/output/CommandOutput.hpp"
#include "cli/output/OutputRecords.hpp"

namespace quib::cli {

// `todo delete`: one to-do, named only by its whole title or its id, after asking; its running
// timers stop and its entries stay without it.
CommandSpec todoDeleteSpec();
CommandOutput todoDeleteBody(CLIContext& context, const ParsedCommand& command);

// " and stop its timer", " and stop its timer on Studio", " and stop its 2 timers, one on
// Studio"; empty for no timers.
std::string stopTimersClause(const std::vector<EntryDTO>& timers);

}  // namespace quib::cli
