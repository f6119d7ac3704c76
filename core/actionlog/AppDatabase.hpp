#pragma once
// The one handle on Quib's database: finds the data folder, checks and opens
// quib.sqlite, brings its schema up to date, settles this Mac's machine key and
// binds it to the writing connection.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "actionlog/ActionScope.hpp"
#include "actionlog/DataSteps.hpp"
#include "actionlog/MachineIdentity.hpp"
#include "actionlog/StrictGuard.hpp"
#include "database/Database.hpp"
#include "database/OpenError.hpp"
#include "database/Transaction.hpp"
#include "platform/Environment.hpp"

namespace quib {

class AppDatabase {
public:
    static constexpr const char* fileName = "quib.sqlite";
    static constexpr const char* deviceKeyFileName = "device-key";
    static constexpr const char* deviceKeyHostFileName = "device-key-host";
    static constexpr const char* clockSkewVariable = "QUIB_CLOCK_SKEW_SECONDS";

    struct OpenOptions {
        // The data folder; none means the default folder of `environment`.
        std::optional<std::filesystem::path> directory;
        bool readOnly = false;
        bool createIfMissing = false;
        // May apply missing migrations and do the one-time work of an open.
        bool migrating = true;
        // The tool always works on one connection; kept for callers that say so.
        bool singleConnection = true;
        // Refuse commits that change logged tables outside an action scope.
        bool strict = false;
        // Whether the app holds the data folder (asked only when it matters).
        std::function<bool()> appRunningElsewhere;
        Environment environment;
        // This Mac's hardware UUID; none leaves the key files unchecked.
        std::function<std::optional<std::string>()> host;
        // What every change group on the connection ends with, the opening's own included.
        GroupEndSteps groupEndSteps;
        // The data services' work that switching an older database to the log runs.
        DataSteps dataSteps;
    };

    // The folder "quib" in the user's data folder ($XDG_DATA_HOME, else
    // ~/.local/share). Throws std::runtime_error without a home folder.
    static std::filesystem::path defaultDirectory(const Environment& environment);
    // The test clock skew the environment asks for, in seconds; none when
    // unset, malformed, zero, not finite or beyond 366 days.
    static std::optional<double> clockSkew(const Environment& environment);

    // Throws OpenError for the failures it names, and the file system's errors.
    static std::shared_ptr<AppDatabase> onDisk(const OpenOptions& options);
    // A migrated database without a file, connection bound to "memory".
    static std::shared_ptr<AppDatabase> inMemory(GroupEndSteps groupEndSteps = {});
    // A handle over a connection whose schema is already current (a copy in memory): no
    // folder, no migration, no key files. The connection writes under `key` ("memory" when
    // none), which the handle holds.
    static std::shared_ptr<AppDatabase> overConnection(Database db,
                                                       const std::optional<std::string>& key);
    // A private copy of this database that stands in for it where its file may not be
    // written: it names the same file and this machine's key, ends its change groups with
    // `groupEndSteps`, and what is written to it goes nowhere else (it counts as read-only, so
    // nothing folds or compacts into the file through it). The copy is a temporary file that
    // SQLite removes itself, so its size costs disk, not memory. Taken outside any transaction.
    std::shared_ptr<AppDatabase> privateCopy(GroupEndSteps groupEndSteps);

    AppDatabase(const AppDatabase&) = delete;
    AppDatabase& operator=(const AppDatabase&) = delete;

    Database& writer() { return db_; }
    const std::optional<std::filesystem::path>& fileURL() const { return file_; }
    bool isReadOnly() const { return readOnly_; }
    bool openedOnEmptyLog() const { return openedOnEmptyLog_; }
    // This Mac's machine key; follows later switches of the connection's machine.
    std::optional<std::string> deviceKey() const {
        return heldKey_.withLock([](const std::optional<std::string>& key) { return key; });
    }

    // Reads and writes hold one lock for their whole transaction: the connection is one,
    // so a background write and a read on the owner's thread wait for each other instead
    // of nesting their transactions on it. The lock is recursive so that a
    // transaction begun inside another on the same thread fails as SQLite says, not by
    // hanging.

    // Runs `body` in a write transaction and commits. A commit the strict
    // guard refuses throws UnscopedWrite; nothing of the write stays.
    template <class Body>
    auto write(Body&& body) {
        std::lock_guard lock(transactionLock_);
        try {
            return writeTransaction(db_, std::forward<Body>(body));
        } catch (const DatabaseError& error) {
            rethrowRefusal(error);
            throw;
        }
    }
    // Runs `body` holding the same lock, outside any transaction: for work SQLite refuses
    // inside one, such as a copy of the whole database.
    template <class Body>
    auto outsideTransactions(Body&& body) {
        std::lock_guard lock(transactionLock_);
        return body();
    }
    // Runs `body` in a read transaction; outside any other transaction.
    template <class Body>
    auto read(Body&& body) {
        std::lock_guard lock(transactionLock_);
        Transaction transaction(db_, Transaction::Mode::deferred);
        return body();
    }
    // Runs `body` under the same lock with no transaction: for changes to the connection
    // itself (its hooks) while other threads may be writing through it.
    template <class Body>
    auto locked(Body&& body) {
        std::lock_guard lock(transactionLock_);
        return body();
    }

    // Moves the write-ahead log into the file and empties it: (frames in the
    // log, frames moved).
    std::pair<std::int64_t, std::int64_t> checkpoint();
    // Before a short process leaves this connection to its end instead of closing it: moves
    // the log into the file and empties it, as closing the last connection would, without
    // waiting on anyone. False when that could not be done whole (another connection is
    // reading or writing, an error): the connection must then be closed as usual. True at
    // once for a read-only connection, which has nothing to fold.
    bool foldLogForExit() noexcept;
    // The day's safety copy of a database switched to the log in the last four weeks, when
    // it has none yet; nothing for a database in memory. Runs outside any transaction.
    void dailyCopyIfDue(Instant now);
    // Throws OpenError::damagedInUse unless SQLite's quick check finds nothing.
    void checkPages();

private:
    AppDatabase(Database db, std::optional<std::filesystem::path> file, bool openedOnEmptyLog,
                bool readOnly);
    void initialise(bool migrating, bool existed, const std::function<bool()>& appRunningElsewhere,
                    const OpenOptions& options);
    void switchToActionLog(const std::filesystem::path& backup, const std::string& machine,
                           const DataSteps& steps);
    void adoptRunningEntries(const std::string& key, const std::optional<std::string>& previous);
    void rethrowRefusal(const DatabaseError& error);
    std::string pathText() const;

    // Declared first so that it closes last: the guard watches it.
    Database db_;
    std::unique_ptr<StrictGuard> guard_;
    std::optional<std::filesystem::path> file_;
    KeyHolder heldKey_;
    std::recursive_mutex transactionLock_;
    bool openedOnEmptyLog_ = false;
    bool readOnly_ = false;
};

}  // namespace quib
