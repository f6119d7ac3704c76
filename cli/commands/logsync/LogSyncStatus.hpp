#pragma once
// `logsync status`: whether sync is on, whether this Mac joined its path and what waits, read
// from the database, this Mac's settings and, on a joined folder, the folder itself. Works
// without the app; never writes.
#include <filesystem>
#include <optional>
#include <string>

#include "actionlog/Skipped.hpp"
#include "cli/frame/CLIContext.hpp"
#include "cli/output/CommandOutput.hpp"
#include "support/Json.hpp"

namespace quib::cli {

struct LogSyncStatus {
    // A file the path passed over: `key` left out when it lies under none.
    static Json skippedJson(const Skipped& file);

    // The folder as the user knows it: "~" for the home folder, "~/…" below it, else as is.
    static std::string shownFolder(const std::filesystem::path& folder,
                                   const std::optional<std::filesystem::path>& home);

    static CommandOutput run(CLIContext& context);
};

}  // namespace quib::cli
