#pragma once
// `log compact`: fold the log now, or say what a fold would do, or what holds it back.
#include <optional>
#include <string>

#include "cli/frame/CLIContext.hpp"
#include "cli/output/CommandOutput.hpp"
#include "sync/CompactionEntry.hpp"

namespace quib::cli {

struct LogCompact {
    static CommandOutput run(CLIContext& context, bool dryRun);
    // `cut` is the cut already written as text.
    static std::string sentence(const Compaction::Result& result,
                                const std::optional<std::string>& cut, bool dryRun);
    static std::string holdLine(const Compaction::Hold& hold);
    static Json toJson(const Compaction::Result& result, const std::optional<std::string>& cut);
};

}  // namespace quib::cli
