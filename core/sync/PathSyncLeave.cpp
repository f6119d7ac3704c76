/*
 * Takes this database off its sync path, and fetches what a path holds so that a rejoin can use
 * it. The leave runs under the pass lock and does its reading and forgetting in one write. The
 * fetch has three entries: the two that take settings build a path and hand it to the one that
 * takes a path, which checks the path's identity against the stored id before fetching. That fetch
 * changes nothing in the database, and failures come back as no chain.
 */
#include "sync/PathSyncLeave.hpp"

#include <algorithm>
#include <exception>
#include <memory>

#include "actionlog/AppDatabase.hpp"
#include "actionlog/MachineService.hpp"
#include "actionlog/PathState.hpp"
#include "database/Database.hpp"
#include "database/MachineChain.hpp"
#include "sync/FolderPath.hpp"
#include "sync/PathError.hpp"
#include "sync/PathSync.hpp"
#include "sync/PathSyncIndex.hpp"
#include "sync/SyncPathMaker.hpp"

namespace quib::PathSync {

Left leave(AppDatabase& app) {
    // A pass still running would write its state back after the leave and undo it: the
    // leave waits for it, as a pass waits for another.
    const std::optional<LockFile> passLock = waitForPassLock(app);
    Left left;
    if (const auto held = app.deviceKey()) left.key = canonicalMachineKey(*held);
    Database& db = app.writer();
    app.write([&] {
        // Read before the forget below, which clears the state this error is stored in.
        const std::optional<std::string> lastError = PathState::read(db).lastError;
        left.startedTwice = lastError && PathError::isStartedTwice(*lastError);
        left.pathId = PathState::forget(db);
        if (left.key) {
            const MachineNameMap names = MachineService::names(db, left.key);
            const auto found = names.find(*left.key);
            if (found != names.end()) left.name = found->second;
        }
    });
    return left;
}

std::optional<Fetched> chainForRejoin(AppDatabase& app, ActionPath& path) noexcept {
    try {
        Database& db = app.writer();
        const PathState state = app.read([&] { return PathState::read(db); });
        if (!state.pathId) return std::nullopt;
        // The index rows are read in a transaction of their own, and only when the path calls for
        // them.
        path.resume(state.token, state.pathIndex,
                    [&app, &db] { return app.read([&] { return readPathIndex(db); }); });
        path.restore(state.pathNote);
        const PathIdentity identity = path.identify(state.pathId, state.pathFrom, state.probed);
        // With A stored, a path that identifies as A passes, and so does B when its `from` lists
        // A; B without A in that list is another path, and its files must not feed this Mac's
        // rejoin.
        if (identity.id != *state.pathId && std::find(identity.from.begin(), identity.from.end(),
                                                      *state.pathId) == identity.from.end()) {
            return std::nullopt;
        }
        return path.fetch({});
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<Fetched> chainForRejoin(AppDatabase& app, const SyncConfig& config) noexcept {
    // Only a shared folder can be reached from this system; a cloud path gives none.
    if (!config.isReady() || config.path != SyncConfig::Path::folder || !config.folder) {
        return std::nullopt;
    }
    try {
        // Building the folder path may throw before the inner call's own catch applies, hence the
        // try here.
        FolderPath folder(*config.folder, FolderPath::IO::live(*config.folder), {});
        return chainForRejoin(app, folder);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<Fetched> chainForRejoin(AppDatabase& app, const SyncConfig& config,
                                      const Environment& environment) noexcept {
    if (!config.isReady() || config.path != SyncConfig::Path::icloud) {
        return chainForRejoin(app, config);
    }
    try {
        const std::unique_ptr<ActionPath> path = makePath(config, environment);
        if (!path) return std::nullopt;
        path->beginRun();
        // This call cannot throw: a failed fetch comes back as none, so the run begun above still
        // reaches its end.
        std::optional<Fetched> chain = chainForRejoin(app, *path);
        path->endRun();
        return chain;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace quib::PathSync
