#pragma once
// `entry duplicate` and `entry split`: one finished entry made into two.
#include <optional>
#include <string>

#include "cli/frame/CLIContext.hpp"
#include "cli/output/CommandOutput.hpp"

namespace quib::cli {

struct EntryDuplicateCommand {
    std::string id;
    CommandOutput run(CLIContext& context) const;
};

struct EntrySplitCommand {
    std::string id;
    std::optional<std::string> at;
    CommandOutput run(CLIContext& context) const;
};

}  // namespace quib::cli
