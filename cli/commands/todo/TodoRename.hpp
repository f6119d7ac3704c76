#pragma once
#include "cli/frame/ArgumentParser.hpp"
#include "cli/frame/CLIContext.hpp"
#include "cli/frame/CommandTree.hpp"
#include "cli/output/CommandOutput.hpp"

namespace quib::cli {

// `todo rename`: one to-do, named by its current title or id, gets a new title.
CommandSpec todoRenameSpec();
CommandOutput todoRenameBody(CLIContext& context, const ParsedCommand& command);

}  // namespace quib::cli
