#pragma once
// One sync pass of this Mac's database over one path: identify the path, join it the first
// time, list this Mac's own files, fetch and receive the other Macs' batches, and record
// what the pass learned. A pass is a plain call; each database access in it is one read or
// one write transaction, and the path is asked one thing at a time.
#include <sys/types.h>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "actionlog/ActionSyncCut.hpp"
#include "actionlog/PathState.hpp"
#include "platform/LockFile.hpp"
#include "support/Instant.hpp"
#include "sync/ActionPath.hpp"
#include "sync/Fetched.hpp"
#include "sync/PathSyncOutcome.hpp"
#include "sync/PathSyncOwnFiles.hpp"

namespace quib {

class AppDatabase;
struct MachineChain;
struct Skipped;

namespace PathSync {

// An empty path is joined only when two listings this far apart both found it empty.
inline constexpr std::chrono::seconds firstAfter{60};
// How long one of this Mac's files may stay unreadable before it counts as spoilt.
inline constexpr std::chrono::seconds spoiltAfter{3'600};
// How long the prune waits after this Mac's snapshot went out.
inline constexpr std::chrono::seconds pruneGrace{1'209'600};

// A pass that failed after it had cut timers: the caller still reports the cuts. Its text
// is the cause's.
class RunFailed : public std::runtime_error {
public:
    RunFailed(std::exception_ptr error, std::vector<ActionSync::Cut> cuts);

    const std::exception_ptr& error() const { return error_; }
    const std::vector<ActionSync::Cut>& cuts() const { return cuts_; }

private:
    std::exception_ptr error_;
    std::vector<ActionSync::Cut> cuts_;
};

// Asks for a safety copy of the database before the snapshot `key` is adopted; thrown out
// of the merge's write, which then leaves nothing.
class BackupFirst : public std::runtime_error {
public:
    explicit BackupFirst(std::optional<std::string> key);

    const std::optional<std::string>& key() const { return key_; }

private:
    std::optional<std::string> key_;
};

// The error unchanged without cuts or when it already carries them; else the error and the
// cuts together.
std::exception_ptr runFailed(std::exception_ptr error, const std::vector<ActionSync::Cut>& cuts);

// The text a pass stores for a failure: a std::exception's what(), else a fixed text.
std::string describe(const std::exception_ptr& error);

// Whether a file the path skipped holds this Mac's first join back. A damaged file of this
// Mac's own keys (`chain`) does not: it holds what this Mac wrote, and once joined the pass
// checks it as any file of its own.
bool holdsTheJoin(const Skipped& file, const MachineChain& chain);

// The final write of a pass that did not fail. `state` is the pass's copy; the times,
// `skipped`, `behind`, the path's note and, unless the pass went on but took nothing in, the
// path's cursor are written with it in one write transaction. The note counts what waits on
// the path from `fetched` when the pass made a fetch and the database can be read. Returns
// `outcome`. Throws the write's errors; nothing is stored then.
Outcome finish(AppDatabase& app, PathState state, const Outcome& outcome, const BehindMap& behind,
               ActionPath& path, const std::optional<Fetched>& fetched, bool received, bool sent,
               bool goOn, bool resetCursor, bool isNew, Instant now);

// Called once right after the path's identity reached the pass's state, before anything is
// listed, fetched or joined.
using AfterIdentify = std::function<void()>;

// The lock file beside the database that one pass at a time holds.
inline constexpr const char* passLockFileName = "logsync.lock";
// How long a pass, or a leave, waits for another pass of the same database to let go of the
// pass lock: as long as a write waits for the database's own lock. A pass that was stopped
// (Ctrl-Z, a signal) or hangs on a folder that does not answer holds it for good.
inline constexpr std::chrono::seconds passLockPatience{5};

// Another pass of this database held the pass lock for longer than a pass waits. Its text
// says so, names that pass's process where it marked the lock, and what to do.
class PassLockHeld : public std::runtime_error {
public:
    explicit PassLockHeld(std::optional<pid_t> holder);

    const std::optional<pid_t>& holder() const { return holder_; }

private:
    std::optional<pid_t> holder_;
};

// Waits for the pass lock of the database's folder, and marks it with this process; nothing
// for a database without a file, or where the lock file cannot be made. Throws PassLockHeld
// when another pass still holds it after `patience`.
std::optional<LockFile> waitForPassLock(const AppDatabase& app,
                                        std::chrono::milliseconds patience = passLockPatience);

// One pass: identifies the path, joins it the first time, checks this Mac's own files,
// fetches and receives, sets aside its own damaged files and sends them again, sends this
// Mac's new actions, writes its checks, folds when `fold` allows and compaction is due, prunes
// what its own snapshot covers, and writes the state. Throws the path's and the database's
// errors after recording them in the stored state (reading the machine key or the state fails
// before anything is recorded), wrapped in RunFailed when the pass had cut timers. A failed
// fold is no failure: it is the last error. Passes of one database file run one at a time:
// each holds the pass lock of the database's folder and waits for it first, so a pass must
// never be started from inside another; one that waits longer than passLockPatience throws
// PassLockHeld before it has read or written anything.
Outcome run(AppDatabase& app, ActionPath& path, Instant now, bool fold,
            const AfterIdentify& afterIdentify = {});

}  // namespace PathSync
}  // namespace quib
