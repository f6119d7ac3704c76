#include "actionlog/AppDatabase.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "actionlog/ActionReplay.hpp"
#include "actionlog/ActionScope.hpp"
#include "actionlog/LogSwitchConversion.hpp"
#include "database/AppMigrations.hpp"
#include "database/DeviceKeyFiles.hpp"
#include "database/LogSwitch.hpp"
#include "database/LogSwitchChecks.hpp"
#include "database/LoggedTable.hpp"
#include "database/LoggingTriggers.hpp"
#include "database/SchemaTemplate.hpp"
#include "platform/HardwareIdentity.hpp"
#include "support/Files.hpp"
#include "support/Uuid.hpp"

namespace quib {

namespace fs = std::filesystem;

namespace {

using Case = OpenError::Case;

// The writable open runs as one unit against other opens of the same folder:
// an exclusive lock on the folder itself, held while the file is created,
// checked, migrated and its key settled. A folder that cannot be locked is
// opened without it; SQLite's own locks still guard the data.
class FolderLock {
public:
    explicit FolderLock(const fs::path& folder) {
        fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0) return;
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(fd_);
                fd_ = -1;
                return;
            }
        }
    }
    ~FolderLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool held() const { return fd_ >= 0; }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_ = -1;
};

// Whether anything stands at the database's name (a dangling link counts). A name that
// cannot be looked at, such as one inside another user's folder, is neither there nor
// missing: the open says why, rather than call the data gone.
bool fileExists(const fs::path& file, const std::string& path) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) == 0) return true;
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) return false;
    throw OpenError(Case::cannotOpen, path, std::strerror(error));
}

// SQLite's own failure to open a file it may not read names no cause; the system's reason
// is taken here first. Non-blocking, so that a FIFO at the name cannot hold the open.
void checkReadable(const fs::path& file, const std::string& path) {
    int fd = -1;
    do {
        fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) throw OpenError(Case::cannotOpen, path, std::strerror(errno));
    ::close(fd);
}

std::int64_t logSize(const fs::path& file) {
    fs::path log = file;
    log += "-wal";
    std::error_code error;
    auto size = fs::file_size(log, error);
    return error ? 0 : static_cast<std::int64_t>(size);
}

// A database is built under a name of this form beside its final name and
// only then moved there, so a file under the final name is always whole.
constexpr std::string_view buildingPrefix = ".quib.sqlite.tmp-";

// What a killed writer left beside the database: a build under its temporary name with
// SQLite's files beside it, the temporary file of a key file that never took its name, a
// safety copy cut short, or a restore's copy of a safety copy that never took the
// database's place.
// Only called under the folder lock, which every build and every writer of the key files
// holds, so none of these is being written now.
void removeAbandonedTemporaries(const fs::path& folder) {
    const std::string keyPrefix = temporaryPrefix(DeviceKeyFiles::keyFileName);
    const std::string hostPrefix = temporaryPrefix(DeviceKeyFiles::hostFileName);
    const std::string backupMakingPrefix = "." + std::string(LogSwitch::backupPrefix);
    std::error_code error;
    std::vector<fs::path> abandoned;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(buildingPrefix) || name.starts_with(keyPrefix) ||
            name.starts_with(hostPrefix) || name.starts_with(LogSwitch::restoringPrefix) ||
            name.starts_with(backupMakingPrefix)) {
            abandoned.push_back(it->path());
        }
    }
    for (const fs::path& path : abandoned) fs::remove(path, error);
}

// Builds the complete schema in a new file under a temporary name, folds its
// log into it, closes it and moves it to `file` without ever replacing what
// stands there. Answers false when another file took the name first.
bool buildNewDatabase(const fs::path& folder, const fs::path& file,
                      const AppDatabase::OpenOptions& options) {
    fs::path building = folder / (std::string(buildingPrefix) + Uuid::random().lowerText());
    const auto besideBuilding = [&](const char* suffix) {
        fs::path path = building;
        path += suffix;
        return path;
    };
    // Once the file has moved, only SQLite's side files are left under the temporary name.
    const auto discard = [&] {
        std::error_code error;
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
            fs::remove(besideBuilding(suffix), error);
        }
    };
    try {
        {
            Database::OpenOptions open;
            open.create = true;
            Database db = Database::open(building.string(), open);
            db.query("PRAGMA journal_mode = WAL");
            ActionScope::setGroupEndSteps(db, options.groupEndSteps);
            if (!SchemaTemplate::installFreshSchema(db, systemNow())) appMigrator().migrate(db);
            // Only the file moves to the final name, so all its log holds must be in it. The
            // fold that closing makes reports no failure: a disk that fails it would leave the
            // schema behind in the log under the temporary name.
            db.query("PRAGMA wal_checkpoint(TRUNCATE)");
        }
        std::error_code error;
        const auto logSize = fs::file_size(besideBuilding("-wal"), error);
        if (!error && logSize > 0) {
            throw DatabaseError("disk I/O error", SQLITE_IOERR);
        }
        if (renameNoReplace(building, file)) {
            discard();
            return true;
        }
    } catch (...) {
        discard();
        throw;
    }
    discard();
    return false;
}

std::optional<std::string> defaultHost() {
    return hardwareUUID();
}

// No row in any logged table and no deletion remembered by the older row sync.
bool holdsNoRecords(Database& db) {
    for (LoggedTable table : allLoggedTables) {
        std::string name(tableName(table));
        if (!db.tableExists(name)) continue;
        // The name comes from the fixed list of logged tables, never from data.
        if (db.scalarInteger("SELECT EXISTS(SELECT 1 FROM " + quoteIdentifier(name) + ")") != 0) {
            return false;
        }
    }
    return !db.tableExists("tombstone") ||
           db.scalarInteger("SELECT EXISTS(SELECT 1 FROM tombstone)") == 0;
}

}  // namespace

fs::path AppDatabase::defaultDirectory(const Environment& environment) {
    auto home = dataHome(environment);
    if (!home) throw std::runtime_error("the data folder cannot be found: no home folder is set");
    return *home / "quib";
}

std::optional<double> AppDatabase::clockSkew(const Environment& environment) {
    auto value = environmentValue(environment, clockSkewVariable);
    if (!value) return std::nullopt;
    std::string_view text = *value;
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    if (text.front() == '+') text.remove_prefix(1);
    double seconds = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds,
                                        std::chars_format::general);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (!std::isfinite(seconds) || seconds == 0 || std::fabs(seconds) > 31'622'400.0) {
        return std::nullopt;
    }
    return seconds;
}

AppDatabase::AppDatabase(Database db, std::optional<fs::path> file, bool openedOnEmptyLog,
                         bool readOnly)
    : db_(std::move(db)),
      file_(std::move(file)),
      openedOnEmptyLog_(openedOnEmptyLog),
      readOnly_(readOnly) {}

std::string AppDatabase::pathText() const {
    return file_ ? file_->string() : noDatabasePath;
}

std::shared_ptr<AppDatabase> AppDatabase::onDisk(const OpenOptions& options) {
    fs::path folder =
        options.directory ? *options.directory : defaultDirectory(options.environment);
    fs::path file = folder / fileName;
    std::string path = file.string();

    const bool there = fileExists(file, path);
    if ((options.readOnly || !options.createIfMissing) && !there) {
        throw OpenError(Case::missing, path);
    }
    if (options.readOnly) {
        checkReadable(file, path);
        // Resolved once: both checks read the same file through its links.
        const fs::path real = resolvedDatabaseFile(file);
        checkDatabaseFile(file, real);
        makeLogFileForReading(file, real);
        try {
            Database::OpenOptions open;
            open.readOnly = true;
            open.create = false;
            std::shared_ptr<AppDatabase> database(
                new AppDatabase(Database::open(path, open), file, false, true));
            database->initialise(
                true, true, [] { return false; }, options);
            return database;
        } catch (const DatabaseError& error) {
            throw OpenError::fromDatabaseError(error, path);
        }
    }

    if (!there) {
        std::error_code error;
        fs::create_directories(folder, error);
        if (error) {
            throw OpenError(Case::cannotOpen, path,
                            "its folder cannot be made (" + error.message() + ")");
        }
    }
    std::shared_ptr<AppDatabase> database;
    {
        FolderLock lock(folder);
        if (lock.held()) removeAbandonedTemporaries(folder);
        bool existed = fileExists(file, path);
        bool built = false;
        // An open that may not migrate cannot make a database, and leaves nothing behind.
        if (!existed && !options.migrating) throw OpenError(Case::needsMigration, path);
        try {
            if (!existed) {
                built = buildNewDatabase(folder, file, options);
                existed = !built;
            }
        } catch (const DatabaseError& error) {
            throw OpenError::fromDatabaseError(error, path);
        }
        if (existed) {
            checkReadable(file, path);
            checkDatabaseFile(file);
        }
        bool emptyLog = logSize(file) == 0;
        try {
            Database::OpenOptions open;
            open.create = false;
            Database db = Database::open(path, open);
            database.reset(new AppDatabase(std::move(db), file, emptyLog, false));
            std::function<bool()> elsewhere =
                options.appRunningElsewhere ? options.appRunningElsewhere : [] { return false; };
            // A database built just now counts as new: nothing in it predates the log.
            database->initialise(options.migrating, existed, elsewhere, options);
        } catch (const DatabaseError& error) {
            throw OpenError::fromDatabaseError(error, path);
        } catch (const LogSwitch::Failed& failure) {
            // The file is replaced and its log removed below: no connection may be left on it.
            database.reset();
            const fs::path report = LogSwitch::restore(file, failure, systemNow());
            throw OpenError(Case::switchFailed, path, report.string());
        }
    }
    if (options.strict) database->guard_ = std::make_unique<StrictGuard>(database->db_);
    return database;
}

std::shared_ptr<AppDatabase> AppDatabase::inMemory(GroupEndSteps groupEndSteps) {
    std::shared_ptr<AppDatabase> database(
        new AppDatabase(Database::openInMemory(true), std::nullopt, false, false));
    OpenOptions options;
    options.groupEndSteps = std::move(groupEndSteps);
    database->initialise(
        true, false, [] { return false; }, options);
    return database;
}

std::shared_ptr<AppDatabase> AppDatabase::overConnection(Database db,
                                                         const std::optional<std::string>& key) {
    std::shared_ptr<AppDatabase> database(
        new AppDatabase(std::move(db), std::nullopt, false, false));
    database->heldKey_.withLock([&](std::optional<std::string>& held) { held = key; });
    MachineIdentity::bindMachine(database->db_, key ? *key : std::string(memoryMachine));
    MachineIdentity::setKeyHolder(database->db_, database->heldKey_);
    return database;
}

std::shared_ptr<AppDatabase> AppDatabase::privateCopy(GroupEndSteps groupEndSteps) {
    // An empty name is SQLite's private temporary database: its pages beyond the cache go to
    // a file in the temporary folder that is gone once the connection (or the process) ends.
    // Nothing of it outlives the process, so nothing is synced; its journal stays in memory.
    Database copy = Database::open("");
    copy.executeScript(
        "PRAGMA cache_size = -32768; PRAGMA synchronous = OFF; PRAGMA journal_mode = MEMORY");
    outsideTransactions([&] { db_.backupTo(copy); });
    std::shared_ptr<AppDatabase> database(new AppDatabase(std::move(copy), file_, false, true));
    const std::optional<std::string> key = deviceKey();
    database->heldKey_.withLock([&](std::optional<std::string>& held) { held = key; });
    MachineIdentity::bindMachine(database->db_, key ? *key : std::string(memoryMachine));
    MachineIdentity::setKeyHolder(database->db_, database->heldKey_);
    ActionScope::setGroupEndSteps(database->db_, std::move(groupEndSteps));
    return database;
}

void AppDatabase::initialise(bool migrating, bool existed,
                             const std::function<bool()>& appRunningElsewhere,
                             const OpenOptions& options) {
    ActionScope::setGroupEndSteps(db_, options.groupEndSteps);
    const bool mayWrite = !readOnly_ && migrating;
    const std::string path = pathText();
    Migrator migrator = appMigrator();
    // The safety copy of an older database that this open switches to the log.
    std::optional<fs::path> backup;

    if (read([&] { return migrator.superseded(db_); })) throw OpenError(Case::newerVersion, path);

    if (mayWrite && existed && file_) {
        if (read([&] { return LogSwitchChecks::isNeeded(db_); })) {
            if (auto report = LogSwitchChecks::failureReport(*file_)) {
                throw OpenError(Case::switchFailed, path, report->string());
            }
            if (appRunningElsewhere()) throw OpenError(Case::switchWaits, path);
            const Instant backupTime = systemNow();
            const bool migratedBefore =
                read([&] { return LogSwitchChecks::actionLogMigrated(db_); });
            // A database without records reaches the log through its migrations alone.
            if (migratedBefore || !read([&] { return holdsNoRecords(db_); })) {
                // An earlier attempt got past the migrations: only its copy still holds the
                // database as it was before them.
                std::vector<fs::path> earlier =
                    migratedBefore ? LogSwitchChecks::backups(*file_) : std::vector<fs::path>{};
                backup = earlier.empty() ? LogSwitch::makeBackup(db_, *file_, backupTime)
                                         : earlier.front();
            }
        }
    }

    if (!read([&] { return migrator.completed(db_); })) {
        if (existed) {
            if (read([&] { return migrator.appliedMigrations(db_).empty(); })) {
                throw OpenError(Case::notQuib, path);
            }
            if (!mayWrite) throw OpenError(Case::needsMigration, path);
            migrator.migrate(db_);
        } else {
            if (!mayWrite) throw OpenError(Case::needsMigration, path);
            if (!SchemaTemplate::installFreshSchema(db_, systemNow())) migrator.migrate(db_);
        }
    }

    std::function<std::optional<std::string>()> hostSource =
        options.host ? options.host : std::function<std::optional<std::string>()>(defaultHost);
    std::optional<std::string> host;
    std::optional<std::string> previous;
    std::optional<std::string> key;
    if (file_) {
        host = hostSource();
        if (mayWrite) {
            // Every change is logged under this Mac's key. A key file that cannot be read
            // must not pass for a missing one (a new key, other keys' timers adopted), and
            // without a key kept beside the file, changes would go into the log under the
            // placeholder of a database in memory, which every Mac shares, and the next run
            // would log under a new key: either is refused before anything is written.
            const auto refuse = [&](const char* what) {
                throw OpenError(Case::cannotOpen, path,
                                std::string("the file device-key that names this Mac in its log "
                                            "cannot be ") +
                                    what);
            };
            try {
                previous = DeviceKeyFiles::storedReadable(*file_, std::nullopt);
            } catch (const FileError&) {
                refuse("read");
            }
            key = DeviceKeyFiles::creatingIfNeeded(*file_, host);
            if (!key) {
                refuse(DeviceKeyFiles::unreadable(*file_) ? "read" : "read or written beside it");
            }
        } else {
            key = DeviceKeyFiles::stored(*file_, host);
        }
    }
    key = read([&] {
        return DeviceKeyFiles::followMachineChain(
            key, db_, mayWrite ? file_ : std::optional<fs::path>(), host);
    });
    heldKey_.withLock([&](std::optional<std::string>& held) { held = key; });

    if (!mayWrite) return;
    std::string machine = key ? *key : std::string(memoryMachine);
    std::optional<double> skew = clockSkew(options.environment);
    MachineIdentity::bindMachine(db_, machine);
    MachineIdentity::setKeyHolder(db_, heldKey_);
    if (skew) MachineIdentity::setClockSkew(db_, *skew);

    if (backup) switchToActionLog(*backup, machine, options.dataSteps);

    if (key && (!previous || *previous != *key)) adoptRunningEntries(*key, previous);
}

void AppDatabase::switchToActionLog(const fs::path& backup, const std::string& machine,
                                    const DataSteps& steps) {
    try {
        writeTransaction(db_, [&] {
            LogSwitch::switchToActionLog(db_, machine, systemNow(), steps);
            // The proof: a replay of the new log alone must give back every row.
            std::vector<std::string> lines = ActionReplay::differences(db_, steps);
            if (!lines.empty())
                throw LogSwitch::Failed(backup, LogSwitch::failureText(lines, *file_));
        });
    } catch (const LogSwitch::Failed&) {
        throw;
    } catch (const std::exception& error) {
        throw LogSwitch::Failed(backup, "Quib could not switch " + pathText() +
                                            " to its action log: " + error.what() + "\n");
    }
}

void AppDatabase::dailyCopyIfDue(Instant now) {
    if (!file_) return;
    LogSwitch::dailyCopy(db_, *file_, now);
}

void AppDatabase::adoptRunningEntries(const std::string& key,
                                      const std::optional<std::string>& previous) {
    writeTransaction(db_, [&] {
        DatabaseValue busy =
            db_.scalar("SELECT EXISTS(SELECT 1 FROM sync_state WHERE key <> 'applying')");
        if (const auto* flag = std::get_if<std::int64_t>(&busy); flag && *flag != 0) return;
        std::string condition =
            previous ? "deviceKey = ? AND endedAt IS NULL"
                     : "deviceKey IS NOT NULL AND deviceKey <> ? AND endedAt IS NULL";
        DatabaseValue match = previous ? DatabaseValue(*previous) : DatabaseValue(key);
        if (db_.scalarInteger("SELECT COUNT(*) FROM time_entry WHERE " + condition, {match}) == 0) {
            return;
        }
        ScopeSettings settings;
        settings.background = true;
        ActionScope::scope(
            db_, ActionKind::entryAdopt,
            [&] {
                db_.execute("UPDATE time_entry SET deviceKey = ? WHERE " + condition,
                            {DatabaseValue(key), match});
            },
            settings);
    });
}

void AppDatabase::rethrowRefusal(const DatabaseError& error) {
    if (guard_ && error.code() == SQLITE_CONSTRAINT_COMMITHOOK) {
        if (auto table = guard_->takeRefusal()) throw UnscopedWrite(*table);
    }
}

std::pair<std::int64_t, std::int64_t> AppDatabase::checkpoint() {
    if (!file_) return {0, 0};
    int frames = 0;
    int moved = 0;
    int rc =
        sqlite3_wal_checkpoint_v2(db_.handle(), "main", SQLITE_CHECKPOINT_PASSIVE, &frames, &moved);
    if (rc != SQLITE_OK) throw DatabaseError::fromConnection(db_.handle(), rc);
    if (frames != moved) return {frames, moved};
    rc = sqlite3_wal_checkpoint_v2(db_.handle(), "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr,
                                   nullptr);
    if (rc != SQLITE_OK) throw DatabaseError::fromConnection(db_.handle(), rc);
    if (openedOnEmptyLog_ && sqlite3_total_changes64(db_.handle()) == 0) return {0, 0};
    return {frames, frames};
}

bool AppDatabase::foldLogForExit() noexcept {
    if (readOnly_) return true;
    if (!file_) return false;
    // A checkpoint that truncates waits on the busy handler; closing never does. Another
    // process in the file means the log stays for it, and the close that follows is the one
    // that decides, as before.
    sqlite3_busy_timeout(db_.handle(), 0);
    int frames = 0;
    int moved = 0;
    const int rc = sqlite3_wal_checkpoint_v2(db_.handle(), "main", SQLITE_CHECKPOINT_TRUNCATE,
                                             &frames, &moved);
    return rc == SQLITE_OK && frames == moved;
}

void AppDatabase::checkPages() {
    std::vector<Row> rows = read([&] { return db_.query("PRAGMA quick_check"); });
    bool ok = rows.size() == 1 && rows.front().size() == 1 &&
              std::holds_alternative<std::string>(rows.front()[0]) &&
              std::get<std::string>(rows.front()[0]) == "ok";
    if (!ok) throw OpenError(Case::damagedInUse, pathText(), "database disk image is malformed");
}

}  // namespace quib
