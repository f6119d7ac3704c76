/*
 * Copies the links to time entries out of two tables, values as stored; sessions without an entry
 * are left out, and nothing is written.
 */
#include "actionlog/ActionSyncLinks.hpp"

#include "database/Database.hpp"

namespace quib::ActionSync {

SavedLinks saveLinks(Database& db) {
    SavedLinks saved;
    for (const Row& row : db.query("SELECT entryId, lastAliveAt FROM heartbeat")) {
        saved.heartbeats.emplace_back(row[0], row[1]);
    }
    for (const Row& row :
         db.query("SELECT session, entryId FROM agent_session WHERE entryId IS NOT NULL")) {
        saved.sessions.emplace_back(row[0], row[1]);
    }
    return saved;
}

}  // namespace quib::ActionSync
