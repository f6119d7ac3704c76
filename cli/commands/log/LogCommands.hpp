#pragma once
// The action log: list it, or fold it now.
#include "cli/frame/ArgumentParser.hpp"
#include "cli/frame/CLIContext.hpp"
#include "cli/frame/CommandTree.hpp"
#include "cli/output/CommandOutput.hpp"

namespace quib::cli {

// `log`, with `list` (the default) and `compact`.
CommandSpec logGroup();

CommandOutput logListBody(CLIContext& context, const ParsedCommand& command);
CommandOutput logCompactBody(CLIContext& context, const ParsedCommand& command);

}  // namespace quib::cli
