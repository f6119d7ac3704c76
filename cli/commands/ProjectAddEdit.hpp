#pragma once
#include "cli/ArgumentParser.hpp"
#include "cli/CLIContext.hpp"
#include "cli/CommandOutput.hpp"
#include "cli/CommandTree.hpp"

namespace quib::cli {

CommandSpec projectAddSpec();
CommandOutput projectAddBody(CLIContext& context, const ParsedCommand& command);

CommandSpec projectEditSpec();
CommandOutput projectEditBody(CLIContext& context, const ParsedCommand& command);

}  // namespace quib::cli
