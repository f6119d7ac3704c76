#include "sync/PathSync.hpp"

#include <filesystem>
#include <string>
#include <utility>

#include "actionlog/AppDatabase.hpp"
#include "actionlog/MachineIdentity.hpp"
#include "database/Database.hpp"
#include "database/MachineChain.hpp"
#include "platform/LockFile.hpp"
#include "support/Files.hpp"
#include "sync/ActionSyncHeld.hpp"
#include "sync/PathSyncEnd.hpp"
#include "sync/PathSyncIndex.hpp"
#include "sync/PathSyncPass.hpp"
#include "sync/PathSyncResend.hpp"
#include "sync/PathSyncStatus.hpp"
#include "sync/RejoinStatus.hpp"

namespace quib::PathSync {

namespace {

// A pass that failed from the identity on: the stored state records the failure, keeps the
// pass's behind map and the path's note, and drops a cursor that belongs to another path.
// The write's own failure is passed over so that the caller sees the pass's error.
[[noreturn]] void errorExit(Pass& pass, std::exception_ptr error) {
    PathState state = pass.state;
    state.lastError = describe(error);
    state.lastRunAt = pass.now;
    state.behind = pass.behind;
    state.pathNote = pass.path.note();
    if (state.pathNote) state.pathNote->asOf = fractionalUnixSeconds(pass.now);
    try {
        pass.app.write([&] {
            writePathState(pass.app.writer(), state, pass.isNew);
            if (pass.resetCursor) clearPathIndex(pass.app.writer());
        });
    } catch (...) {
    }
    const auto thrown = runFailed(error, pass.outcome.cuts);
    pass.path.endRun();
    std::rethrow_exception(thrown);
}

// The identity reached the state: another path than the stored one starts afresh. A state
// without a path is one that never joined, or one a leave kept only the marks of: what this
// Mac was found behind on, or could not verify, still holds on the next path.
void applyIdentity(Pass& pass) {
    PathState& state = pass.state;
    if (!state.pathId || *state.pathId != pass.identity.id) {
        const bool keepMarks = !state.pathId;
        state.pathId = pass.identity.id;
        state.snapshotSentAt.reset();
        state.snapshotSentKey.reset();
        state.emptySeenAt.reset();
        state.pathNote.reset();
        state.ownChecked.clear();
        state.ownCheckedMark.reset();
        state.unreadableSince.clear();
        if (!keepMarks) {
            state.unverified.clear();
            pass.behind.clear();
        }
        pass.resetCursor = state.token.has_value() || state.pathIndex.has_value();
    } else {
        pass.resetCursor = false;
    }
    if (pass.identity.probed) state.probed = pass.identity.probed;
    state.pathFrom = pass.identity.from;
}

// What keeps this Mac's work from the other Macs however the pass went, read after every
// step: a forget of this Mac that the log holds (the others refuse what it sends from
// there on), a snapshot waiting here that moved on without this Mac's latest work (the
// others refuse what it sends from before the snapshot's cut, and this Mac cannot take the
// snapshot), and a log clock that runs ahead of the pass's clock by more than the others'
// bound (each new action is stamped at least that far ahead, and the others hold it until
// their clocks reach it). The snapshots are asked in the status's order: after the forget,
// and only when the pass found nothing of this Mac's behind, which has a line of its own.
void noteStanding(Pass& pass) {
    Database& db = pass.app.writer();
    pass.app.read([&] {
        const MachineChain chain =
            pass.goOn ? pass.keys.machine : readMachineChain(db, pass.machine);
        if (const std::optional<std::string> key = Rejoin::forgottenKey(db, chain)) {
            pass.outcome.needsRejoin = Rejoin::Reason::forgotten;
            pass.outcome.forgottenBy = Rejoin::forgottenBy(db, *key, chain);
        } else if (pass.behind.empty()) {
            pass.outcome.needsRejoin = Rejoin::movedOnWithout(db, chain, pass.now);
        }
        pass.outcome.stampsAheadMs = ActionSync::stampsAhead(db, pass.now);
    });
}

}  // namespace

RunFailed::RunFailed(std::exception_ptr error, std::vector<ActionSync::Cut> cuts)
    : std::runtime_error(describe(error)), error_(std::move(error)), cuts_(std::move(cuts)) {}

BackupFirst::BackupFirst(std::optional<std::string> key)
    : std::runtime_error(
          "A snapshot from another Mac waits for a safety copy of this database before it is "
          "adopted."),
      key_(std::move(key)) {}

std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "The sync failed for an unknown reason.";
    }
}

std::exception_ptr runFailed(std::exception_ptr error, const std::vector<ActionSync::Cut>& cuts) {
    if (cuts.empty()) return error;
    try {
        std::rethrow_exception(error);
    } catch (const RunFailed&) {
        return error;
    } catch (...) {
    }
    return std::make_exception_ptr(RunFailed(error, cuts));
}

namespace {

std::string passLockHeldSentence(const std::optional<pid_t>& holder) {
    const std::string seconds = std::to_string(passLockPatience.count());
    if (!holder) {
        return "Another sync pass of this Mac has held " + std::string(passLockFileName) +
               " for more than " + seconds +
               " seconds: it may still be working, be stopped, or wait on a folder that does "
               "not answer. Let it finish, resume it or end it, then try again.";
    }
    const std::string pid = std::to_string(*holder);
    return "Another sync pass of this Mac (process " + pid + ") has held " +
           std::string(passLockFileName) + " for more than " + seconds +
           " seconds: it may still be working, be stopped, or wait on a folder that does not "
           "answer. Let it finish, resume it (fg, or kill -CONT " +
           pid + ") or end it (kill " + pid + "), then try again.";
}

}  // namespace

PassLockHeld::PassLockHeld(std::optional<pid_t> holder)
    : std::runtime_error(passLockHeldSentence(holder)), holder_(holder) {}

std::optional<LockFile> waitForPassLock(const AppDatabase& app,
                                        std::chrono::milliseconds patience) {
    const auto& file = app.fileURL();
    if (!file) return std::nullopt;
    const std::filesystem::path folder = file->parent_path();
    std::optional<LockFile> lock;
    try {
        lock = LockFile::waitFor(folder, passLockFileName, patience);
    } catch (const FileError&) {
        // A data folder that cannot hold the lock file goes on without it, as it did
        // before: the database's own locks still keep its data whole.
        return std::nullopt;
    }
    if (!lock) throw PassLockHeld(LockFile::holderOf(folder / passLockFileName));
    lock->markHolder();
    return lock;
}

Outcome run(AppDatabase& app, ActionPath& path, Instant now, bool fold,
            const AfterIdentify& afterIdentify) {
    // Two passes of one database at once would both send what neither had sent yet and
    // each report it: the later one waits, and then finds what the first one did.
    const std::optional<LockFile> passLock = waitForPassLock(app);
    path.beginRun();
    Pass pass(app, path, now);
    Database& db = app.writer();
    try {
        pass.machine = MachineIdentity::machineOf(db);
        pass.state = app.read([&] { return PathState::read(db); });
        pass.isNew = app.read([&] {
            if (!db.tableExists("path_state")) return true;
            return db.scalarInteger("SELECT EXISTS(SELECT 1 FROM path_state WHERE id = 1)") == 0;
        });
    } catch (...) {
        path.endRun();
        throw;
    }

    try {
        path.resume(
            pass.state.token, pass.state.pathIndex,
            [&app, &db] { return app.read([&] { return readPathIndex(db); }); },
            [&app, &db] { return app.read([&] { return readIndexAnswers(db); }); });
        path.restore(pass.state.pathNote);
    } catch (...) {
        path.endRun();
        throw;
    }
    pass.behind = pass.state.behind;

    std::optional<std::string> foldFailure;
    try {
        pass.joined = app.read([&] { return PathState::joined(db); });
        pass.identity = path.identify(
            pass.joined ? pass.state.pathId : std::nullopt,
            pass.joined ? pass.state.pathFrom : std::vector<std::string>{}, pass.state.probed);
        applyIdentity(pass);
        if (afterIdentify) afterIdentify();

        if (!pass.joined) {
            firstJoin(pass);
        } else {
            pass.goOn = true;
            pass.skipReceive = false;
        }
        if (pass.goOn) {
            ownFilesAndReceive(pass);
            setAsideStep(pass);
            resendStep(pass);
            sendStep(pass);
            writeChecks(pass);
            foldFailure = foldWhenDue(pass, fold);
            pruneWhenCovered(pass);
        }
        noteStanding(pass);
    } catch (...) {
        errorExit(pass, std::current_exception());
    }

    pass.outcome.behind = !pass.behind.empty();
    pass.state.lastError = lastErrorOf(pass.outcome, pass.goOn, foldFailure, pass.sendText);

    // Both sides name an object, so that the fetch is handed over, never copied.
    static const std::optional<Fetched> noFetch;
    Outcome outcome;
    try {
        outcome = finish(app, pass.state, pass.outcome, pass.behind, path,
                         pass.goOn ? pass.fetched : noFetch, pass.goOn && pass.receiveDone,
                         pass.sent, pass.goOn, pass.resetCursor, pass.isNew, now);
    } catch (...) {
        const auto thrown = runFailed(std::current_exception(), pass.outcome.cuts);
        path.endRun();
        std::rethrow_exception(thrown);
    }
    path.endRun();
    return outcome;
}

Outcome finish(AppDatabase& app, PathState state, const Outcome& outcome, const BehindMap& behind,
               ActionPath& path, const std::optional<Fetched>& fetched, bool received, bool sent,
               bool goOn, bool resetCursor, bool isNew, Instant now) {
    state.lastRunAt = now;
    if (received) state.lastReceiveAt = now;
    if (sent) state.lastSendAt = now;
    state.skipped = outcome.skipped;
    state.behind = behind;

    // What waits on the path is counted from this pass's own fetch where it can be; the
    // path's own counts stand when it cannot.
    state.pathNote = path.note();
    if (state.pathNote) {
        if (const auto view = PathSyncStatus::folderView(app, path, fetched)) {
            state.pathNote->toSend = view->toSend;
            state.pathNote->offChain = view->offChain;
            state.pathNote->waitingOnNames = view->waitingOnNames;
        }
        state.pathNote->asOf = fractionalUnixSeconds(now);
    }

    std::optional<PathCursorChange> change;
    if (!(goOn && !received)) change = path.cursor();
    if (change && resetCursor && !change->rebuilt) change->token.reset();

    Database& db = app.writer();
    app.write([&] {
        writePathState(db, state, isNew);
        if (resetCursor) clearPathIndex(db);
        if (change) writePathIndex(db, *change);
    });
    return outcome;
}

}  // namespace quib::PathSync
