#pragma once
// `entry edit <id>`: only what is named changes; an edit that changes nothing says so and
// writes nothing.
#include <optional>
#include <string>

#include "cli/frame/CLIContext.hpp"
#include "cli/output/CommandOutput.hpp"

namespace quib::cli {

struct EntryEditCommand {
    std::string id;
    std::optional<std::string> project;
    std::optional<std::string> company;
    std::optional<std::string> todo;
    bool noTodo = false;
    std::optional<std::string> start;
    std::optional<std::string> end;
    std::optional<std::string> duration;
    bool allowOver24h = false;
    std::optional<std::string> note;
    std::optional<std::string> zone;
    bool anyMac = false;

    CommandOutput run(CLIContext& context) const;
};

}  // namespace quib::cli
