/*
 * Declares the hidden `seed-sample-data` command as its spec and the body that runs it.
 */
#pragma once
#include "cli/frame/ArgumentParser.hpp"
#include "cli/frame/CLIContext.hpp"
#include "cli/frame/CommandTree.hpp"
#include "cli/output/CommandOutput.hpp"

namespace quib::cli {

CommandSpec seedSampleDataSpec();
CommandOutput seedSampleDataBody(CLIContext& context, const ParsedCommand& command);

}  // namespace quib::cli
