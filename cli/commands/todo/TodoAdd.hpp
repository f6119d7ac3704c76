#pragma once
#include "cli/frame/ArgumentParser.hpp"
#include "cli/frame/CLIContext.hpp"
#include "cli/frame/CommandTree.hpp"
#include "cli/output/CommandOutput.hpp"

namespace quib::cli {

// `todo add`: a to-do for today on the named project, or on the one the quick add would pick,
// remembered for the next add; with --start its timer too.
CommandSpec todoAddSpec();
CommandOutput todoAddBody(CLIContext& context, const ParsedCommand& command);

}  // namespace quib::cli
