#pragma once
// `machine list`: one line per machine, this Mac first, and why this Mac must rejoin when it
// must.
#include "cli/frame/CLIContext.hpp"
#include "cli/output/CommandOutput.hpp"

namespace quib::cli {

struct MachineList {
    static CommandOutput run(CLIContext& context);
};

}  // namespace quib::cli
