#pragma once
// `install`: links the tool (and the manual page the app carries beside it) into a folder on
// PATH, says where it is linked (--show) or what it would do (--dry-run).
#include "cli/frame/ArgumentParser.hpp"
#include "cli/frame/CommandBodies.hpp"
#include "cli/frame/CommandTree.hpp"
#include "cli/output/CommandOutput.hpp"

namespace quib::cli {

CommandSpec installCommand();

CommandOutput installBody(StandaloneScene& scene, const ParsedCommand& command);

}  // namespace quib::cli
