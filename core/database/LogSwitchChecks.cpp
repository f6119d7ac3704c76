/*
 * Answers whether the switch to the action log is still due and which reports and safety copies
 * lie beside the database. The first comes from the applied migrations and the log_switched row,
 * the second from file names alone. Those names carry the stamp of backupStamp, whose fixed width
 * lets namesBeside put the newest first by plain text order.
 */
#include "database/LogSwitchChecks.hpp"

#include <algorithm>
#include <cstdio>

#include "database/AppMigrations.hpp"
#include "database/Database.hpp"
#include "database/LogSwitch.hpp"
#include "support/Files.hpp"

namespace quib {

namespace fs = std::filesystem;

namespace {

// Names in the database's folder with that beginning and end, newest stamp first.
std::vector<std::string> namesBeside(const fs::path& databaseFile, std::string_view prefix,
                                     std::string_view suffix) {
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator it(databaseFile.parent_path(), error);
    if (error) return names;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) return {};
        std::string name = it->path().filename().string();
        // The length test keeps prefix and suffix from sharing characters: "ab" and "bc" must not
        // both match in "abc".
        if (name.size() >= prefix.size() + suffix.size() && name.starts_with(prefix) &&
            name.ends_with(suffix)) {
            names.push_back(name);
        }
    }
    std::sort(names.rbegin(), names.rend());
    return names;
}

}  // namespace

bool LogSwitchChecks::actionLogMigrated(Database& db) {
    auto applied = appMigrator().appliedMigrations(db);
    return std::find(applied.begin(), applied.end(), "v16_action_log") != applied.end();
}

bool LogSwitchChecks::isNeeded(Database& db) {
    auto applied = appMigrator().appliedMigrations(db);
    // A database with no applied migration is new and has nothing to switch.
    if (applied.empty()) return false;
    if (std::find(applied.begin(), applied.end(), "v16_action_log") == applied.end()) return true;
    // This test must come before the query, which would fail on a missing table.
    if (!db.tableExists("log_switched")) return true;
    return db.scalarInteger("SELECT EXISTS(SELECT 1 FROM log_switched)") == 0;
}

std::optional<fs::path> LogSwitchChecks::failureReport(const fs::path& databaseFile) {
    // The line feed closes the number, so a report of build 1041 does not pass for one of build
    // 104.
    std::string header = "Build: " + std::to_string(LogSwitch::buildNumber) + "\n";
    for (const std::string& name : namesBeside(databaseFile, "quib-switch-failed-", ".txt")) {
        fs::path report = databaseFile.parent_path() / name;
        try {
            if (readFile(report).starts_with(header)) return report;
        } catch (...) {
        }
    }
    return std::nullopt;
}

std::vector<fs::path> LogSwitchChecks::backups(const fs::path& databaseFile) {
    std::vector<fs::path> paths;
    for (const std::string& name :
         namesBeside(databaseFile, "quib-before-action-log-", ".sqlite")) {
        paths.push_back(databaseFile.parent_path() / name);
    }
    return paths;
}

std::string backupStamp(Instant at) {
    using namespace std::chrono;
    // floor, unlike a truncating cast, also gives the right day before 1970, so the time of day is
    // never negative.
    auto day = floor<days>(at);
    year_month_day date{day};
    hh_mm_ss<milliseconds> time{at - day};
    char text[32];
    // Zero padding keeps each field's width: 9:05:07 becomes "090507", and fractions of a second
    // are dropped. Without it, text order would no longer be time order, which the sorting here
    // and in LogSwitch::dailyCopy needs.
    std::snprintf(text, sizeof text, "%04d-%02u-%02u-%02ld%02ld%02lld", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), long(time.hours().count()),
                  long(time.minutes().count()), static_cast<long long>(time.seconds().count()));
    return text;
}

}  // namespace quib
