#pragma once
// `entry delete <id>...`: one or more entries, all of them or none, after a question.
#include <string>
#include <vector>

#include "cli/frame/CLIContext.hpp"
#include "cli/output/CommandOutput.hpp"

namespace quib::cli {

struct EntryDeleteCommand {
    std::vector<std::string> ids;
    bool anyMac = false;
    bool yes = false;
    CommandOutput run(CLIContext& context) const;
};

}  // namespace quib::cli
