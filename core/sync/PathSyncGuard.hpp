#pragma once
// The adoption guard around the two steps of a pass that may replace much of the log at once:
// the first join and the receive, either of which may adopt another Mac's snapshot. Before an
// adoption that needs one, the guard has the operation roll back, writes a safety copy beside
// the database and runs the operation once more; a refused adoption is recorded at once, so
// that it survives a pass that fails later.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "actionlog/ActionSyncReceipt.hpp"
#include "actionlog/PathState.hpp"
#include "support/Instant.hpp"
#include "sync/ActionSyncJoin.hpp"
#include "sync/ActionSyncReceive.hpp"
#include "sync/PathSyncOutcome.hpp"

namespace quib {

class AppDatabase;
class Database;

namespace PathSync {

// The safety copy a pass writes before it adopts another Mac's snapshot.
inline constexpr const char* adoptCopyPrefix = "quib-before-adopt";

// The key of the snapshot whose adoption the guarded operation began; none while none began.
// The merge calls the guard's callbacks on the pass's own thread, from inside the write it
// runs there, so the record is a plain value: nothing else can reach it while the guard runs.
struct AdoptionRecord {
    std::optional<std::string> key;
};

// The callback of a first attempt: records the snapshot and, when a copy is needed and none
// was written for that snapshot yet, throws BackupFirst so that the operation's write rolls
// back. `backedUpFor` is the key the last copy was written for when the guard began.
ActionSync::BeforeAdopt adoptionCheck(AdoptionRecord& record, bool needsCopy,
                                      std::optional<std::string> backedUpFor);

// The callback of the attempt after the copy: only records the snapshot; never throws.
ActionSync::BeforeAdopt noteAdoption(AdoptionRecord& record);

// An operation the guard runs, given the callback the merge calls before it adopts.
using JoinOperation = std::function<ActionSync::Joined(const ActionSync::BeforeAdopt&)>;
using ReceiveOperation = std::function<ActionSync::Receipt(const ActionSync::BeforeAdopt&)>;

// Runs the join behind the guard. `file` is the database file (none in memory: no copy is
// ever written then). `state` takes `backedUpFor`, `needsBackup` and the refusal fields in
// memory; `outcome` takes `adopted`, `refusedAdoption` or `refusedJoin`. None when the join
// or its adoption was refused. Throws what the join, the copy or the refusal write throws,
// other than the refusal itself.
std::optional<ActionSync::Joined> guardedJoin(AppDatabase& app, PathState& state, Outcome& outcome,
                                              const std::optional<std::filesystem::path>& file,
                                              Instant now, const JoinOperation& join);

// The same for a receive.
std::optional<ActionSync::Receipt> guardedReceive(AppDatabase& app, PathState& state,
                                                  Outcome& outcome,
                                                  const std::optional<std::filesystem::path>& file,
                                                  Instant now, const ReceiveOperation& receive);

// Records a refused adoption of `snapshot` in row 1 of `path_state` (created when missing),
// inside the caller's write: the next adoption needs a copy again, and the reason becomes
// the last error.
void writeRefusal(Database& db, const std::string& reason, const std::string& snapshot,
                  Instant since, const std::optional<std::string>& backedUpFor);

}  // namespace PathSync
}  // namespace quib
