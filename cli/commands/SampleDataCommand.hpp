/*
 * Declares the spec and the body of the sample data command as a pair.
 */
#pragma once
#include "cli/ArgumentParser.hpp"
#include "cli/CLIContext.hpp"
#include "cli/CommandOutput.hpp"
#include "cli/CommandTree.hpp"

namespace quib::cli {

CommandSpec seedSampleDataSpec();
CommandOutput seedSampleDataBody(CLIContext& context, const ParsedCommand& command);

}  // namespace quib::cli
