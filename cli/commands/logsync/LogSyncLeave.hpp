#pragma once
// `logsync leave`: takes this Mac off its shared sync folder for good, so it folds its log
// alone again as one that never joined. Its key stays in the folder for the other Macs to
// forget.
#include <optional>
#include <string>

#include "cli/frame/CLIContext.hpp"
#include "cli/output/CommandOutput.hpp"
#include "support/Json.hpp"

namespace quib::cli {

struct LogSyncLeave {
    // Every key always written; an absent text as null.
    struct Output {
        bool left = false;
        std::optional<std::string> pathId;
        std::optional<std::string> key;

        Json toJson() const;
    };

    static constexpr const char* question =
        "Take this Mac off its sync folder for good? It folds alone again; forget it on your "
        "other Macs.";

    static CommandOutput run(CLIContext& context, bool yes);
};

}  // namespace quib::cli
