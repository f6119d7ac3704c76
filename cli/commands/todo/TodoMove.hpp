#pragma once
#include "cli/frame/ArgumentParser.hpp"
#include "cli/frame/CLIContext.hpp"
#include "cli/frame/CommandTree.hpp"
#include "cli/output/CommandOutput.hpp"

namespace quib::cli {

// `todo move`: one to-do to another active project of its own company.
CommandSpec todoMoveSpec();
CommandOutput todoMoveBody(CLIContext& context, const ParsedCommand& command);

}  // namespace quib::cli
