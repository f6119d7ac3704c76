#pragma once
// Writing a snapshot into the live action log in place of everything older than its cut,
// inside the caller's write transaction: the fold on this Mac, the adoption of another
// Mac's snapshot and rejoin all write through `writeFold`.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "actionlog/ActionSyncRecords.hpp"
#include "actionlog/ActionSyncReplay.hpp"
#include "actionlog/ActionSyncWire.hpp"
#include "actionlog/CompactionHead.hpp"
#include "actionlog/SettleOutcome.hpp"
#include "support/Instant.hpp"

namespace quib {
class Database;
}

namespace quib::Compaction {

class SnapshotWires;

struct FoldResult {
    // Ordinary actions older than the cut that left the log (neither snapshot actions nor
    // held ones).
    std::int64_t folded = 0;
    // Actions and held actions older than the cut that the snapshot's covers lack.
    std::int64_t overtaken = 0;
    // With keep set: the rows, as they stood before the fold, of the records that
    // overtaken inserts had made, with their makers and whether this Mac worked on them.
    ActionSync::KeepSet kept;
};

// Inside the caller's write transaction: removes every action older than the head's cut
// and, when given, every action of `replacedKey`; clears the inbox of held actions older
// than the cut and of the new key; inserts `actions`; raises log_seq, log_seen and
// log_refused (never lowering them); adds one log_snapshot row stamped `createdAt`; then
// rewrites the logged tables and the open questions to `replayed` (the replay of the
// snapshot and every later action), or, when it is null, to a replay of the whole log
// that remains. With `keep`, captures the rows overtaken inserts made and refreshes the
// link copies at the end. Throws database and replay errors; the caller rolls back.
FoldResult writeFold(Database& db, const std::vector<ActionSync::Wire>& actions, const Head& head,
                     const std::optional<std::string>& replacedKey, Instant createdAt,
                     const ActionSync::Replayed* replayed, bool keep);

// What the write brings the logged tables and the open questions to: the replay of the
// snapshot and every later action, held whole, or left in the `scratch` database a long
// log's replay was written to, beside its questions; neither replays the log that remains.
struct FoldReplay {
    const ActionSync::Replayed* whole = nullptr;
    Database* scratch = nullptr;
    const std::vector<Settle::Question>* questions = nullptr;
};

// The same with the rows taken from `replay`.
FoldResult writeFold(Database& db, const std::vector<ActionSync::Wire>& actions, const Head& head,
                     const std::optional<std::string>& replacedKey, Instant createdAt,
                     const FoldReplay& replay, bool keep);
// The same with the snapshot's actions held apart (a long log's), read back in order as
// they are written.
FoldResult writeFold(Database& db, const SnapshotWires& actions, const Head& head,
                     const std::optional<std::string>& replacedKey, Instant createdAt,
                     const FoldReplay& replay, bool keep);

}  // namespace quib::Compaction
