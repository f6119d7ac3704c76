#pragma once
// `man` (hidden): prints the manual page on standard output, or inside {"page"} with --json.
#include "cli/frame/ArgumentParser.hpp"
#include "cli/frame/CommandBodies.hpp"
#include "cli/frame/CommandTree.hpp"
#include "cli/output/CommandOutput.hpp"

namespace quib::cli {

CommandSpec manCommand();

CommandOutput manBody(StandaloneScene& scene, const ParsedCommand& command);

}  // namespace quib::cli
