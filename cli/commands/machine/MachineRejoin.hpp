#pragma once
// `machine rejoin`: when the other Macs moved on without this one, go on under a new key and
// send again what they never took; `--dry-run` says what it would do and writes nothing.
#include "cli/frame/CLIContext.hpp"
#include "cli/output/CommandOutput.hpp"

namespace quib::cli {

struct MachineRejoin {
    static CommandOutput run(CLIContext& context, bool dryRun, bool yes);
};

}  // namespace quib::cli
