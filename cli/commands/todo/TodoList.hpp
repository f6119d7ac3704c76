#pragma once
#include "cli/frame/ArgumentParser.hpp"
#include "cli/frame/CLIContext.hpp"
#include "cli/frame/CommandTree.hpp"
#include "cli/output/CommandOutput.hpp"

namespace quib::cli {

// `todo list`: today's to-dos company by company, or with --all every to-do newest day first.
CommandSpec todoListSpec();
CommandOutput todoListBody(CLIContext& context, const ParsedCommand& command);

}  // namespace quib::cli
