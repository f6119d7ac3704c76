/*
 * Runs rebuildFromLog inside whileReplaying, then counts every row of each logged table. The
 * answer is therefore the size of those tables after the rebuild, not the number of records that
 * `changes` names.
 */
#include "sync/ActionSyncSettle.hpp"

#include "actionlog/ActionSyncRows.hpp"
#include "database/Database.hpp"
#include "database/LoggedTable.hpp"

namespace quib::ActionSync {

std::int64_t settleAgain(Database& db, const std::vector<Change>& changes) {
    return whileReplaying(db, changes, [](Database& on, const std::vector<Change>&) {
        rebuildFromLog(on);
        std::size_t rows = 0;
        for (LoggedTable table : loggedTablesReplayOrder) {
            rows += static_cast<std::size_t>(
                on.scalarInteger("SELECT COUNT(*) FROM " + quoteIdentifier(tableName(table))));
        }
        return rows;
    });
}

}  // namespace quib::ActionSync
