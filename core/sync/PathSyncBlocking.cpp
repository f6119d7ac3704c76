/*
 * Runs a sync pass on the caller's own thread, and tells from the stored row and the join state
 * whether a path join is complete.
 */
#include "sync/PathSyncBlocking.hpp"

#include "actionlog/AppDatabase.hpp"
#include "actionlog/PathState.hpp"
#include "database/Database.hpp"
#include "sync/PathSync.hpp"

namespace quib::PathSync {

Outcome runBlocking(AppDatabase& app, ActionPath& path, Instant now, bool fold) {
    return blocking([&] { return run(app, path, now, fold); });
}

bool joinedThroughAPath(AppDatabase& app) {
    Database& db = app.writer();
    return app.read([&] {
        // Without this table the query below would fail in SQLite.
        if (!db.tableExists("path_state")) return false;
        const auto row = db.queryRow("SELECT pathId FROM path_state WHERE id = 1");
        if (!row || !row->optionalText("pathId")) return false;
        return PathState::joined(db);
    });
}

}  // namespace quib::PathSync
