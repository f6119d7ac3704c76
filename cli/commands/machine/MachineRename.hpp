#pragma once
// `machine rename <machine> <name>`: the name every machine shows for one of them.
#include <string_view>

#include "cli/frame/CLIContext.hpp"
#include "cli/output/CommandOutput.hpp"

namespace quib::cli {

struct MachineRename {
    static CommandOutput run(CLIContext& context, std::string_view machine, std::string_view name);
};

}  // namespace quib::cli
