#pragma once
// Putting back this Mac's records that a rewrite of the merged log would lose: a record
// that existed before the rewrite, that no insert in the log creates any more and that
// this Mac worked on comes back as a new insert of this Mac.
#include <cstdint>
#include <vector>

#include "actionlog/ActionSyncReceipt.hpp"
#include "actionlog/ActionSyncRecords.hpp"

namespace quib {
class Database;
namespace Settle {
struct Schema;
}
}  // namespace quib

namespace quib::ActionSync {

// Inside the caller's write transaction and outside any action scope: puts back every
// record of `keep` that this Mac worked on (`keep.known`) and that is gone with no insert
// left in the log, parents before children, in one "todo.create" change group with the
// given background flag. Adds the count to `receipt.kept` and what the re-settling of the
// new inserts settled to `receipt.replayed`; answers the count. Nothing is read when
// `keep.known` is empty. Throws the database's errors and ReplayError::unknownTable for a
// foreign-key rule naming a table outside the logged ones.
std::int64_t keepLostRecords(Database& db, const KeepSet& keep, Receipt& receipt, bool background);

// The body of keepLostRecords' change group: inserts the `missing` records from their rows
// in `keep`, in the order given, skipping one whose cascade parent is absent and clearing a
// set-null column whose parent is absent; a time entry's new insert names its maker from
// `keep.origins` as its origin. Then re-settles the group's own actions, adding to
// `receipt.replayed`. Answers how many were put back.
std::int64_t reinsertRecords(Database& db, const std::vector<Record>& missing, const KeepSet& keep,
                             const Settle::Schema& schema, Receipt& receipt);

}  // namespace quib::ActionSync
