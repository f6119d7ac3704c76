/*
 * Reads the totals of waiting row-sync work with one scalar query each and words the unreadable
 * ones.
 */
#include "sync/SyncCounts.hpp"

#include <variant>

#include "database/Database.hpp"

namespace quib {

namespace {

// A result that is not an integer, NULL included, counts as 0.
std::int64_t count(Database& db, std::string_view sql) {
    const DatabaseValue value = db.scalar(sql);
    const auto* number = std::get_if<std::int64_t>(&value);
    return number ? *number : 0;
}

}  // namespace

SyncCounts SyncCounts::fetch(Database& db) {
    SyncCounts counts;
    // Three rows in sync_pending and two in tombstone give 5.
    counts.pending =
        count(db, "SELECT (SELECT COUNT(*) FROM sync_pending) + (SELECT COUNT(*) FROM tombstone)");
    counts.orphans = count(db, "SELECT COUNT(*) FROM sync_orphan");
    counts.locked = count(db, "SELECT COUNT(*) FROM sync_locked");
    return counts;
}

std::string SyncCounts::lockedClause(std::int64_t count,
                                     const std::function<std::string(std::int64_t)>& number) {
    // `number` is not called for a count of 1.
    const std::string records = count == 1 ? "1 record" : number(count) + " records";
    return records + " can't be read on this Mac yet";
}

}  // namespace quib
