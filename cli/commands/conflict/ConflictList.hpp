#pragma once
// `conflict list`: the questions between machines grouped by record, newest first.
#include <string>
#include <vector>

#include "cli/commands/conflict/ConflictOutput.hpp"
#include "cli/frame/CLIContext.hpp"
#include "cli/output/CommandOutput.hpp"

namespace quib::cli {

struct ConflictList {
    struct RecordOutput {
        std::string table;  // as stored
        std::string id;
        std::string title;
        Json toJson() const;
    };
    struct GroupOutput {
        RecordOutput record;
        std::vector<ConflictOutput> questions;  // not detailed
        Json toJson(std::string_view zoneId) const;
    };

    // The open questions, or with `all` the decided ones too.
    static CommandOutput run(CLIContext& context, bool all);
};

}  // namespace quib::cli
