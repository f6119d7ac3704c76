#pragma once
#include <string>

#include "cli/frame/ArgumentParser.hpp"
#include "cli/frame/CLIContext.hpp"
#include "cli/frame/CommandTree.hpp"
#include "cli/lookup/DaySnapshot.hpp"
#include "cli/output/CommandOutput.hpp"
#include "model/PlanItem.hpp"

namespace quib::cli {

// `todo rename`: one to-do, named by its current title or id, gets a new title.
CommandSpec todoRenameSpec();
CommandOutput todoRenameBody(CLIContext& context, const ParsedCommand& command);

// Writes the checked new title of the to-do found on the snapshot and replies; fails with
// "To-do no longer exists." when another process deleted it since it was found.
CommandOutput renameFoundTodo(CLIContext& context, const DaySnapshot& snapshot,
                              const PlanItem& item, const std::string& newTitle);

}  // namespace quib::cli
