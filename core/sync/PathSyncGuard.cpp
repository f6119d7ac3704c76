/*
 * Runs a join or a receive so that a snapshot adoption can wait for a safety copy, and turns a
 * refusal into an empty result. Both entry points wrap their operation in a lambda for one shared
 * routine, which passes it a callback to call before adopting. The callback notes the snapshot's
 * key in a record local to that routine, and on the first attempt may throw to stop it. The
 * operation can therefore run twice, and the record later tells a refused adoption from a refused
 * join.
 */
#include "sync/PathSyncGuard.hpp"

#include <utility>

#include "actionlog/AppDatabase.hpp"
#include "database/Database.hpp"
#include "sync/PathSync.hpp"
#include "sync/RejoinBackup.hpp"
#include "sync/RejoinValues.hpp"

namespace quib::PathSync {

namespace {

using Attempt = std::function<void(const ActionSync::BeforeAdopt&)>;

// Both guards: runs `attempt`, and once more after a safety copy when it asked for one.
// False when the join or the adoption was refused; the refusal is then in `outcome` (and, for
// an adoption, already stored).
bool guarded(AppDatabase& app, PathState& state, Outcome& outcome,
             const std::optional<std::filesystem::path>& file, Instant now,
             const Attempt& attempt) {
    AdoptionRecord record;
    // Anything but a stored false asks for a copy.
    const bool needsCopy = file.has_value() && state.needsBackup != false;
    try {
        try {
            attempt(adoptionCheck(record, needsCopy, state.backedUpFor));
        } catch (const BackupFirst& first) {
            if (!first.key()) throw;
            // The first attempt's write is gone, so the copy holds the log as it was before
            // anything of the adoption touched it.
            if (file) Rejoin::backUp(app.writer(), *file, adoptCopyPrefix, now);
            // Set only once the copy is written; if the retry is refused too, the key is stored
            // with the refusal below.
            state.backedUpFor = first.key();
            attempt(noteAdoption(record));
        }
    } catch (const Rejoin::Failed& refusal) {
        // No key means the callback never ran: the refusal came before any adoption, and nothing
        // is stored.
        if (!record.key) {
            outcome.refusedJoin = refusal.reason();
            return false;
        }
        const std::string& snapshot = *record.key;
        // Snapshot A refused at 10:00 and again at 12:00 keeps 10:00; snapshot B refused at 12:00
        // starts at 12:00.
        const Instant since =
            state.refusedSnapshot == snapshot && state.refusedSince ? *state.refusedSince : now;
        app.write([&] {
            writeRefusal(app.writer(), refusal.reason(), snapshot, since, state.backedUpFor);
        });
        // The state in memory changes only after the write went through, so a throwing write
        // leaves it as it was.
        state.needsBackup = true;
        state.refusedSnapshot = snapshot;
        state.refusedSince = since;
        outcome.refusedAdoption = refusal.reason();
        return false;
    }
    if (record.key) {
        outcome.adopted = true;
        state.needsBackup = false;
        state.refusedSnapshot.reset();
        state.refusedSince.reset();
    }
    return true;
}

}  // namespace

// The callback keeps a reference to the record, which must outlive it, but its own copy of the
// key.
ActionSync::BeforeAdopt adoptionCheck(AdoptionRecord& record, bool needsCopy,
                                      std::optional<std::string> backedUpFor) {
    return
        [&record, needsCopy, backedUpFor = std::move(backedUpFor)](const Compaction::Head& head) {
            record.key = head.key;
            // With a copy noted for A, adopting A goes ahead, while B throws.
            if (!needsCopy || backedUpFor == head.key) return;
            throw BackupFirst(head.key);
        };
}

ActionSync::BeforeAdopt noteAdoption(AdoptionRecord& record) {
    return [&record](const Compaction::Head& head) { record.key = head.key; };
}

std::optional<ActionSync::Joined> guardedJoin(AppDatabase& app, PathState& state, Outcome& outcome,
                                              const std::optional<std::filesystem::path>& file,
                                              Instant now, const JoinOperation& join) {
    std::optional<ActionSync::Joined> joined;
    const bool done =
        guarded(app, state, outcome, file, now,
                [&](const ActionSync::BeforeAdopt& beforeAdopt) { joined = join(beforeAdopt); });
    if (!done) return std::nullopt;
    return joined;
}

std::optional<ActionSync::Receipt> guardedReceive(AppDatabase& app, PathState& state,
                                                  Outcome& outcome,
                                                  const std::optional<std::filesystem::path>& file,
                                                  Instant now, const ReceiveOperation& receive) {
    std::optional<ActionSync::Receipt> receipt;
    const bool done = guarded(
        app, state, outcome, file, now,
        [&](const ActionSync::BeforeAdopt& beforeAdopt) { receipt = receive(beforeAdopt); });
    if (!done) return std::nullopt;
    return receipt;
}

void writeRefusal(Database& db, const std::string& reason, const std::string& snapshot,
                  Instant since, const std::optional<std::string>& backedUpFor) {
    // An UPDATE of a missing row changes nothing and reports no error, so the refusal would be
    // lost.
    db.execute("INSERT OR IGNORE INTO path_state(id) VALUES (1)");
    db.execute(
        "UPDATE path_state SET needsBackup = 1, lastError = ?, refusedSnapshot = ?, "
        "refusedSince = ?, backedUpFor = ? WHERE id = 1",
        {reason, snapshot, storedInstantText(since),
         backedUpFor ? DatabaseValue(*backedUpFor) : DatabaseValue(std::monostate{})});
}

}  // namespace quib::PathSync
