#pragma once
// The row sync commands: show the older iCloud sync's state as this Mac saved it, and ask the
// running app to sync now. Neither reaches iCloud or changes the database.
#include "cli/frame/ArgumentParser.hpp"
#include "cli/frame/CLIContext.hpp"
#include "cli/frame/CommandTree.hpp"
#include "cli/output/CommandOutput.hpp"

namespace quib::cli {

// `sync`, with `status` (the default) and `now`.
CommandSpec syncGroup();

CommandOutput syncStatusBody(CLIContext& context, const ParsedCommand& command);
CommandOutput syncNowBody(CLIContext& context, const ParsedCommand& command);

}  // namespace quib::cli
