#pragma once
// What the opening of a database asks about the one-time switch of an older
// database to the action log, without changing anything.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/Instant.hpp"

namespace quib {

class Database;

struct LogSwitchChecks {
    // Whether an existing database still has to be switched to the log.
    static bool isNeeded(Database& db);
    // Whether "v16_action_log" is among the applied migrations.
    static bool actionLogMigrated(Database& db);
    // The newest failure report of this build beside the database, if any.
    static std::optional<std::filesystem::path> failureReport(
        const std::filesystem::path& databaseFile);
    // The safety copies beside the database, newest first.
    static std::vector<std::filesystem::path> backups(const std::filesystem::path& databaseFile);
};

// "yyyy-MM-dd-HHmmss" in UTC: the stamp in the names of safety copies and reports.
std::string backupStamp(Instant at);

}  // namespace quib
