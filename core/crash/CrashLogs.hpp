#pragma once
// This product's crash logs among those of every program: the diagnostic-reports folder
// under the home folder and its "Retired" folder, each incident once, newest first.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crash/CrashLog.hpp"
#include "platform/Environment.hpp"

namespace quib {

struct CrashLogs {
    std::vector<std::filesystem::path> folders;
    std::string bundleID;

    static constexpr std::string_view defaultBundleID = "com.dravilon.quib";
    // Named for a folder of crash logs; nothing reads it: the folders are always the two
    // under the home folder, where the writer leaves the tool's logs too.
    static constexpr std::string_view folderVariable = "QUIB_CRASH_LOGS";

    CrashLogs(std::vector<std::filesystem::path> folders, std::string bundleID);
    // The two folders under the environment's home folder (none without one).
    static CrashLogs forEnvironment(const Environment& environment,
                                    std::optional<std::string> bundleID = std::nullopt);
    // Where crash logs are read from and written under a home folder.
    static std::filesystem::path reportsFolder(const std::filesystem::path& home);

    bool isQuibs(const CrashLog& log) const;
    // Reads only the entries named like this product's logs; folders that cannot be listed
    // and files that are no such log are passed over.
    std::vector<CrashLog> all() const;

    // Whether a file name is that of a log of the app or the tool.
    static bool isCandidateName(std::string_view name);
};

}  // namespace quib
