#pragma once
// The file work of an older database's one-time switch to the action log: the safety copy
// taken before it, the restore and report when it did not hold, and the daily copies kept
// for a while after it. The conversion itself lives with the log (LogSwitchConversion).
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/Instant.hpp"

namespace quib {

class Database;

namespace LogSwitch {

inline constexpr int buildNumber = 104;

// Names kept beside the database file.
inline constexpr std::string_view backupPrefix = "quib-before-action-log-";
inline constexpr std::string_view keyBackupInfix = "-before-action-log-";
inline constexpr std::string_view reportPrefix = "quib-switch-failed-";
// A copy of the safety copy on its way into the database's place; one that a kill left
// behind is swept under the open's folder lock.
inline constexpr std::string_view restoringPrefix = ".quib-restoring-";
inline constexpr std::string_view dailyCopiesFolder = "daily-copies";

// How long after the switch daily copies are kept, and how many.
inline constexpr std::int64_t dailyCopySeconds = 2'419'200;
inline constexpr std::size_t dailyCopiesKept = 7;

// A switch that did not hold: the database is to be put back from `backup`, and `details`
// (ending with a line feed) go into the report.
class Failed : public std::runtime_error {
public:
    Failed(std::filesystem::path backup, std::string details);
    const std::filesystem::path& backup() const { return backup_; }
    const std::string& details() const { return details_; }

private:
    std::filesystem::path backup_;
    std::string details_;
};

// Writes the database's copy (outside any transaction) under `making` and moves it to
// `target` once it is whole: a copy cut short is removed and never stands under the name.
void copyDatabase(Database& db, const std::filesystem::path& making,
                  const std::filesystem::path& target);

// The first name in `folder` that nothing stands under: prefix-<stamp>.sqlite, then
// prefix-<stamp>-2.sqlite, -3 and so on, the stamp that of backupStamp.
std::filesystem::path stampedCopyName(const std::filesystem::path& folder, std::string_view prefix,
                                      Instant at);

// Creates `log_switched` when missing and (re)writes its one row. Runs
// inside the caller's write transaction.
void markSwitched(Database& db, bool fresh, Instant at);

// Writes the database's copy (outside any transaction) under `making` and moves it to
// `target` once it is whole; a copy cut short is removed with its journal and the error
// passes on. Every safety copy beside the database is made this way.
void copyDatabase(Database& db, const std::filesystem::path& making,
                  const std::filesystem::path& target);

// Copies the database (outside any transaction) and its key files beside it, stamped with
// `at`; answers the database copy's path.
std::filesystem::path makeBackup(Database& db, const std::filesystem::path& databaseFile,
                                 Instant at);

// The report's details for a switch whose replay differed in `lines`.
std::string failureText(const std::vector<std::string>& lines,
                        const std::filesystem::path& databaseFile);

// Puts the database back from the failure's safety copy and writes the report beside it;
// answers the report's path. No connection may be open on the database.
std::filesystem::path restore(const std::filesystem::path& databaseFile, const Failed& failure,
                              Instant now);

// The day's copy for four weeks after a switch that converted rows, seven kept; after that
// the copies' folder goes. Runs outside any transaction.
void dailyCopy(Database& db, const std::filesystem::path& databaseFile, Instant now);

}  // namespace LogSwitch

}  // namespace quib
