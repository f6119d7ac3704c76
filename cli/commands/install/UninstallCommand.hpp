#pragma once
// `uninstall`: takes every link of the tool's (and the manual page's beside it) away again.
#include "cli/frame/ArgumentParser.hpp"
#include "cli/frame/CommandBodies.hpp"
#include "cli/frame/CommandTree.hpp"
#include "cli/output/CommandOutput.hpp"

namespace quib::cli {

CommandSpec uninstallCommand();

CommandOutput uninstallBody(StandaloneScene& scene, const ParsedCommand& command);

}  // namespace quib::cli
