#pragma once
// `sync now`: asks the running app to run the row sync; it never syncs itself.
#include "cli/frame/CLIContext.hpp"
#include "cli/output/CommandOutput.hpp"

namespace quib::cli {

struct SyncNow {
    static CommandOutput run(CLIContext& context);
};

}  // namespace quib::cli
