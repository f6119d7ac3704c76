/*
 * Makes whole copies of a database and puts one back when the switch fails. Each copy is built
 * under a temporary name and moved into place by copyDatabase, which makeBackup and dailyCopy
 * share. The path of makeBackup's copy travels inside Failed to restore, which swaps it in and
 * writes the report. markSwitched leaves the row from which dailyCopy later learns when the switch
 * happened and whether daily copies are due. The stamps from backupStamp tie the names together
 * and make them sort by time.
 */
#include "database/LogSwitch.hpp"

#include <algorithm>

#include "database/Database.hpp"
#include "database/DeviceKeyFiles.hpp"
#include "database/LogSwitchChecks.hpp"
#include "support/Files.hpp"
#include "support/Uuid.hpp"

namespace quib::LogSwitch {

namespace fs = std::filesystem;

namespace {

// Appends to the whole name and does not replace the extension: "quib.sqlite" with "-wal" gives
// "quib.sqlite-wal", the name SQLite uses.
fs::path besideFile(const fs::path& file, std::string_view suffix) {
    fs::path path = file;
    path += std::string(suffix);
    return path;
}

// SQLite's companions of the database file: a log or index that no longer belongs to the
// file that takes its name would be read as part of it.
void removeCompanions(const fs::path& databaseFile) {
    std::error_code ignored;
    fs::remove(besideFile(databaseFile, "-wal"), ignored);
    fs::remove(besideFile(databaseFile, "-shm"), ignored);
}

}  // namespace

// The base class is initialised before the members, so it copies `details` while the text is still
// there; only then is it moved into details_.
Failed::Failed(fs::path backup, std::string details)
    : std::runtime_error(details), backup_(std::move(backup)), details_(std::move(details)) {}

void copyDatabase(Database& db, const fs::path& making, const fs::path& target) {
    try {
        db.vacuumInto(making);
        flushAndMove(making, target);
    } catch (...) {
        // SQLite's journal of the copy goes with it.
        for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
            // Clean-up errors are dropped so that the error that stopped the copy is the one that
            // passes on. The empty suffix stands for the copy itself.
            std::error_code ignored;
            fs::remove(besideFile(making, suffix), ignored);
        }
        throw;
    }
}

fs::path stampedCopyName(const fs::path& folder, std::string_view prefix, Instant at) {
    const std::string stem = std::string(prefix) + "-" + backupStamp(at);
    fs::path candidate = folder / (stem + ".sqlite");
    for (int n = 2;; ++n) {
        std::error_code error;
        // symlink_status does not follow links, so a dangling link also takes a name. The check
        // reserves nothing: another process could still take the name before the caller uses it.
        if (!fs::exists(fs::symlink_status(candidate, error))) return candidate;
        candidate = folder / (stem + "-" + std::to_string(n) + ".sqlite");
    }
}

void markSwitched(Database& db, bool fresh, Instant at) {
    db.executeScript(
        "CREATE TABLE IF NOT EXISTS log_switched (\n    id INTEGER PRIMARY KEY CHECK (id = 1), at "
        "TEXT NOT NULL, build INTEGER NOT NULL, fresh INTEGER NOT NULL)");
    // The fixed id 1 makes a second call replace the row, so dailyCopy finds one row at most.
    db.execute("INSERT OR REPLACE INTO log_switched(id, at, build, fresh) VALUES (1, ?, ?, ?)",
               {storedInstantText(at), std::int64_t{buildNumber}, std::int64_t{fresh ? 1 : 0}});
}

fs::path makeBackup(Database& db, const fs::path& databaseFile, Instant at) {
    const fs::path folder = databaseFile.parent_path();
    // One stamp serves the database copy and both key copies, which shows that they belong
    // together.
    const std::string stamp = backupStamp(at);
    const fs::path target = folder / (std::string(backupPrefix) + stamp + ".sqlite");
    // Only a whole copy may stand under a safety copy's name: a restore trusts it.
    copyDatabase(db, folder / (temporaryPrefix(target) + "copy"), target);
    for (const char* name : {DeviceKeyFiles::keyFileName, DeviceKeyFiles::hostFileName}) {
        const fs::path key = folder / name;
        std::error_code error;
        if (!fs::exists(fs::symlink_status(key, error))) continue;
        const fs::path copy = folder / (std::string(name) + std::string(keyBackupInfix) + stamp);
        // Stamps count whole seconds, so a second backup within the same second meets the first
        // one's name; the older key copy gives way.
        fs::remove(copy, error);
        copyFileExclusively(key, copy);
    }
    return target;
}

std::string failureText(const std::vector<std::string>& lines, const fs::path& databaseFile) {
    // The heading gives the full count while the list stops at 200: 250 differing lines are
    // announced as 250, and the first 200 follow.
    const std::size_t listed = std::min<std::size_t>(lines.size(), 200);
    std::string text = "Quib could not switch " + databaseFile.string() +
                       " to its action log: the replay of the converted log differs from the "
                       "database in " +
                       std::to_string(lines.size()) + (lines.size() == 1 ? " line" : " lines") +
                       ". The database was put back as it was before the switch. The lines (at "
                       "most 200):\n\n";
    for (std::size_t i = 0; i < listed; ++i) {
        if (i > 0) text += '\n';
        text += lines[i];
    }
    text += '\n';
    return text;
}

fs::path restore(const fs::path& databaseFile, const Failed& failure, Instant now) {
    const fs::path folder = databaseFile.parent_path();
    const fs::path restoring =
        folder / (std::string(restoringPrefix) + Uuid::random().text() + ".sqlite");
    // The safety copy is copied, not moved, so it is still there if the restore fails or has to be
    // repeated.
    copyFileExclusively(failure.backup(), restoring);
    // The connections are closed, so their log is folded into the file and gone; whatever
    // is left beside it must not meet the restored file, even if the move below is the last
    // thing this process does.
    removeCompanions(databaseFile);
    std::error_code error;
    // The rename stays within one folder, so the restored file takes the name in one step and no
    // half-written database ever stands there.
    fs::rename(restoring, databaseFile, error);
    if (error) {
        std::error_code ignored;
        fs::remove(restoring, ignored);
        throw FileError("could not put back \"" + databaseFile.string() + "\": " + error.message(),
                        error.value());
    }
    removeCompanions(databaseFile);
    const fs::path report = folder / (std::string(reportPrefix) + backupStamp(now) + ".txt");
    // Written last, once the database is back. The first line must keep this form:
    // LogSwitchChecks::failureReport finds this build's reports by it.
    writeFileAtomically(report, "Build: " + std::to_string(buildNumber) + "\n" + failure.details());
    return report;
}

void dailyCopy(Database& db, const fs::path& databaseFile, Instant now) {
    if (!db.tableExists("log_switched")) return;
    // Only a switch recorded with fresh = 0 gets daily copies. With no such row, or a time that
    // cannot be parsed, nothing is made and nothing is removed.
    std::optional<Row> row = db.queryRow("SELECT at FROM log_switched WHERE fresh = 0");
    if (!row) return;
    const auto* text = std::get_if<std::string>(&(*row)[0]);
    std::optional<Instant> switched = text ? parseStoredInstant(*text) : std::nullopt;
    if (!switched) return;

    const fs::path folder = databaseFile.parent_path() / std::string(dailyCopiesFolder);
    // 2,419,200 seconds are 28 days of 86,400. From then on each call removes the folder, and a
    // failure is left to the next call.
    if (now - *switched >= std::chrono::seconds(dailyCopySeconds)) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        return;
    }
    fs::create_directories(folder);
    // The first ten characters of the stamp are its UTC date, so a day has one name and later
    // calls on that day return early, before any pruning.
    const std::string name = "quib-" + backupStamp(now).substr(0, 10) + ".sqlite";
    const fs::path today = folder / name;
    std::error_code error;
    if (fs::exists(fs::symlink_status(today, error))) return;
    // Made under a name the listing passes over, so a copy cut short never stands as the
    // day's copy.
    copyDatabase(db, folder / ("." + name + ".making"), today);

    std::vector<std::string> copies;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::string entry = it->path().filename().string();
        if (entry.starts_with("quib-")) copies.push_back(std::move(entry));
    }
    if (error) return;
    std::sort(copies.begin(), copies.end());
    // Names sort oldest first. With 9 copies and 7 kept, i takes 0 and 1, and the two oldest go.
    // Adding on the left avoids an unsigned subtraction, which would wrap with fewer than 7
    // copies.
    for (std::size_t i = 0; i + dailyCopiesKept < copies.size(); ++i) {
        std::error_code ignored;
        fs::remove(folder / copies[i], ignored);
    }
}

}  // namespace quib::LogSwitch
