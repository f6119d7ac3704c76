#pragma once
// `entry add` and its old name `add-entry`: a finished span of work recorded by hand.
#include <optional>
#include <string>

#include "cli/commands/entry/EntryTimes.hpp"
#include "cli/frame/CLIContext.hpp"
#include "cli/output/CommandOutput.hpp"

namespace quib::cli {

struct EntryAddCommand {
    std::string project;
    std::optional<std::string> company;
    std::optional<std::string> todo;
    NewEntryTimes times;
    std::optional<std::string> note;

    CommandOutput run(CLIContext& context) const;
};

}  // namespace quib::cli
