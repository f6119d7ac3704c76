/*
 * Routes each sync event to the store, the scheduler and the status callback. Rows leave through a
 * generation check: noteInFlight remembers which generation was handed out, and the matching saved
 * record clears the pending mark only for that generation. Refused saves are requeued, dropped or
 * settled as conflicts, and a lost zone or a changed account leads to a full upload. Incoming
 * records, whether fetched normally or asked for again because they were locked, go through the
 * same apply step, which sets the error shown when a sync ends. The fields under the lock carry
 * state from one event to the next, above all a reset still owed.
 */
#include "sync/rowsync/SyncEventHandler.hpp"

#include <algorithm>

#include "model/InstantRange.hpp"

namespace quib {

namespace {

// Joins several lambdas into one overload set for std::visit. An event alternative that no lambda
// accepts fails to compile, so a new kind of event cannot be dropped silently.
template <class... F>
struct EventVisitor : F... {
    using F::operator()...;
};
// Deduces the base list from the lambdas, whose types cannot be spelled out.
template <class... F>
EventVisitor(F...) -> EventVisitor<F...>;

// Runs a store or scheduler call whose failure must not stop the rest of the event. A result
// assigned inside the body keeps its earlier value when the call throws, so callers initialise it
// to the answer that a failure should give.
template <class Body>
void ignoringErrors(Body&& body) {
    try {
        body();
    } catch (...) {
    }
}

// Both codes mean that requeueing single records cannot help, since the zone itself has to be
// saved again first.
bool zoneGone(const CloudError& error) {
    return error.code() == CloudErrorCode::zoneNotFound ||
           error.code() == CloudErrorCode::userDeletedZone;
}

// A missing record, a missing field and a field that holds no date all count as the oldest
// instant, so they lose against any real date and tie with each other.
Instant updatedAtOrPast(const std::optional<SyncRecord>& record) {
    if (!record) return distantPast;
    const auto value = record->field("updatedAt");
    if (!value || !value->date()) return distantPast;
    return *value->date();
}

}  // namespace

SyncEventHandler::SyncEventHandler(SyncStore store, StatusCallback onStatus,
                                   UploadAllCallback onUploadAll)
    : store_(std::move(store)),
      onStatus_(std::move(onStatus)),
      onUploadAll_(std::move(onUploadAll)) {}

// A later note for the same name replaces the earlier one, so the map holds the generation handed
// out last.
void SyncEventHandler::noteInFlight(const std::string& recordName, std::int64_t generation) {
    fields_.withLock([&](Fields& f) { f.inFlight.insert_or_assign(recordName, generation); });
}

void SyncEventHandler::setHadSavedState(bool had) {
    fields_.withLock([&](Fields& f) { f.hadSavedState = had; });
}

bool SyncEventHandler::hadSavedState() const {
    return fields_.withLock([](const Fields& f) { return f.hadSavedState; });
}

std::optional<std::string> SyncEventHandler::applyError() const {
    return fields_.withLock([](const Fields& f) { return f.applyError; });
}

// Call sites hold no lock on the fields here, so the callback may itself call hadSavedState() or
// applyError().
void SyncEventHandler::report(const SyncStatus& status) const {
    if (onStatus_) onStatus_(status);
}

// Only the first failure is named. Three failures that begin with "a" give "3 records could not be
// applied (a and 2 more)"; no failures give an empty string.
std::string SyncEventHandler::failureSentence(const SyncApplyResult& result) {
    const auto n = result.failures.size();
    if (n == 0) return {};
    const std::string& first = result.failures.front().recordName;
    if (n == 1) return "a record could not be applied (" + first + ")";
    return std::to_string(n) + " records could not be applied (" + first + " and " +
           std::to_string(n - 1) + " more)";
}

void SyncEventHandler::handle(const SyncEvent& event, SyncScheduler& scheduler) {
    std::visit(
        EventVisitor{
            [&](const SyncEvent::StateUpdate& update) {
                // Without state there is nothing to store, and the user is told, whereas a store
                // that throws while saving is passed over.
                if (update.state) {
                    ignoringErrors([&] { store_.saveStateData(update.state); });
                } else {
                    report(SyncStatus::error("the sync state could not be saved"));
                }
            },
            [&](const SyncEvent::AccountChange& change) { accountChange(change, scheduler); },
            [&](const SyncEvent::FetchedDatabaseChanges& changes) {
                const auto& zones = changes.deletedZones;
                // Deleted zones other than the store's own are ignored. Losing its own means the
                // cloud has none of the rows any more.
                if (std::find(zones.begin(), zones.end(), store_.zone()) != zones.end()) {
                    uploadEverything(scheduler);
                }
            },
            [&](const SyncEvent::FetchedRecordZoneChanges& changes) {
                fetched(changes.modified, changes.deleted, scheduler);
            },
            [&](const SyncEvent::SentDatabaseChanges& sent) {
                const auto& zones = sent.savedZones;
                // The flag is set only when the store's own zone is among those saved.
                if (std::find(zones.begin(), zones.end(), store_.zone()) != zones.end()) {
                    ignoringErrors([&] { store_.setFlag("zoneSaved", true); });
                }
                for (const auto& failure : sent.failures) report(SyncStatus::failure(failure));
            },
            [&](const SyncEvent::SentRecordZoneChanges& sent) {
                // Successes are settled before failures, because a lost zone found further down
                // resets the cloud state and queues everything anew.
                for (const auto& record : sent.saved) savedRecord(record, scheduler);
                for (const auto& name : sent.deleted) {
                    ignoringErrors([&] { store_.clearTombstone(name); });
                }
                // Both lists are searched before acting, so a batch in which many records failed
                // for the lost zone starts one full upload, not one per record.
                const bool saveLostZone =
                    std::any_of(sent.failedSaves.begin(), sent.failedSaves.end(),
                                [](const auto& failed) { return zoneGone(failed.second); });
                const bool deleteLostZone =
                    std::any_of(sent.failedDeletes.begin(), sent.failedDeletes.end(),
                                [](const auto& failed) { return zoneGone(failed.second); });
                if (saveLostZone || deleteLostZone) uploadEverything(scheduler);
                for (const auto& [record, error] : sent.failedSaves) {
                    // Saves that failed for the lost zone are skipped, since the full upload above
                    // has already queued the pending rows.
                    if (!zoneGone(error)) refusedSave(record, error, scheduler);
                }
                for (const auto& failed : sent.failedDeletes) {
                    // The record is already absent from the cloud, which is what the deletion
                    // wanted, so its tombstone goes as it does after a successful delete. Other
                    // failures leave the tombstone in place.
                    if (failed.second.code() == CloudErrorCode::unknownItem) {
                        ignoringErrors([&] { store_.clearTombstone(failed.first); });
                    }
                }
            },
            [&](const SyncEvent::WillSync&) { report(SyncStatus::syncing()); },
            [&](const SyncEvent::DidSync&) {
                // A reset that failed earlier is tried again at the end of each sync until it
                // succeeds. Only then are the pending rows queued, because the reset has to come
                // before the upload that relies on it.
                if (fields_.withLock([](const Fields& f) { return f.resetOwed; })) {
                    if (resetCloudState()) scheduler.queuePending();
                }
                // An apply error outlives the event that caused it and is shown in place of idle
                // until a later apply succeeds in full.
                const auto error = applyError();
                report(error ? SyncStatus::error(*error) : SyncStatus::idle());
                // Runs after the status report, so an error found while applying the records asked
                // for again is reported last and stays visible.
                retryLocked(scheduler);
            },
        },
        event.kind);
}

// Returns whether the store was reset. A failure is remembered in resetOwed, which the end of the
// next sync checks.
bool SyncEventHandler::resetCloudState() {
    try {
        store_.resetCloudState();
        fields_.withLock([](Fields& f) { f.resetOwed = false; });
        return true;
    } catch (const std::exception& error) {
        fields_.withLock([](Fields& f) { f.resetOwed = true; });
        report(SyncStatus::error(SyncStatus::reason(error)));
        return false;
    }
}

void SyncEventHandler::uploadEverything(SyncScheduler& scheduler) {
    // The result is not needed here: the zone and the rows are queued either way, and a failed
    // reset is made up for, with another queueing, when a sync ends.
    resetCloudState();
    scheduler.saveZone();
    scheduler.queuePending();
}

void SyncEventHandler::accountChange(const SyncEvent::AccountChange& change,
                                     SyncScheduler& scheduler) {
    // Signing out uploads nothing and keeps the saved-state flag. The user's name is stored if
    // given, so that a later sign-in can be compared with it.
    if (change.change == SyncAccountChange::signOut) {
        if (change.user) ignoringErrors([&] { store_.setUserRecordName(*change.user); });
        report(SyncStatus::noAccount());
        return;
    }
    // The old name has to be read before the new one overwrites it, or each account would look
    // like the same one.
    std::optional<std::string> stored;
    ignoringErrors([&] { stored = store_.userRecordName(); });
    if (change.user) ignoringErrors([&] { store_.setUserRecordName(*change.user); });
    SyncProgress::Phase phase;
    if (change.user && stored && *change.user == *stored) {
        // The same user signing in again needs no reset: the rows still pending are queued and the
        // upload callback is not called.
        if (change.change == SyncAccountChange::signIn) {
            scheduler.queuePending();
            report(SyncStatus::syncing());
            return;
        }
        phase = SyncProgress::Phase::accountChanged;
    } else if (change.user && stored) {
        phase = SyncProgress::Phase::accountChanged;
    } else {
        // With either name unknown the accounts cannot be compared, so the kind of change and the
        // saved-state flag decide. A sign-in without saved state gives firstSync.
        phase = SyncProgress::phaseFor(change.change, hadSavedState());
    }
    uploadEverything(scheduler);
    // Set after the phase was chosen; set earlier, it would turn a first sync into the normal
    // phase.
    setHadSavedState(true);
    report(SyncStatus::syncing());
    // Counted after the reset, so the callback gets the number as the reset left it, or 0 when
    // counting fails.
    std::int64_t pending = 0;
    ignoringErrors([&] { pending = store_.pendingCount(); });
    if (onUploadAll_) onUploadAll_(phase, pending);
}

void SyncEventHandler::savedRecord(const SyncRecord& record, SyncScheduler& scheduler) {
    // Done before the type check, so the system fields are kept even for a record whose type is
    // not recognised.
    ignoringErrors([&] { store_.saveSystemFields(record); });
    const auto type = syncRecordTypeFromRaw(record.type);
    if (!type) return;
    // Finding and erasing happen under one lock, so a noted generation is used once. The store is
    // called after the lock is released.
    const auto generation = fields_.withLock([&](Fields& f) -> std::optional<std::int64_t> {
        const auto found = f.inFlight.find(record.name);
        if (found == f.inFlight.end()) return std::nullopt;
        const std::int64_t g = found->second;
        f.inFlight.erase(found);
        return g;
    });
    // No generation was noted for this name, so there is none to compare and the pending save is
    // cleared without one.
    if (!generation) {
        ignoringErrors([&] { store_.clearPendingSave(*type, record.name, std::nullopt); });
        return;
    }
    // Stays false when the store throws as well, so the row is sent once more rather than taken as
    // finished.
    bool cleared = false;
    ignoringErrors([&] { cleared = store_.clearPendingSave(*type, record.name, generation); });
    // Changed again after this version was built: the newer row goes up.
    if (!cleared) scheduler.requeueSave(record.name);
}

void SyncEventHandler::refusedSave(const SyncRecord& record, const CloudError& error,
                                   SyncScheduler& scheduler) {
    using C = CloudErrorCode;
    switch (error.code()) {
        // These are shown to the user and tried again; the next group is retried without a
        // message.
        case C::quotaExceeded:
        case C::limitExceeded:
        case C::serverResponseLost:
            report(SyncStatus::failure(error));
            scheduler.requeueSave(record.name);
            return;
        case C::networkUnavailable:
        case C::networkFailure:
        case C::serviceUnavailable:
        case C::requestRateLimited:
        case C::operationCancelled:
        case C::batchRequestFailed:
        case C::zoneBusy:
        case C::accountTemporarilyUnavailable:
            scheduler.requeueSave(record.name);
            return;
        // Reported but not requeued. The pending mark stays, so the row goes out when pending rows
        // are next queued, for instance after a sign-in.
        case C::notAuthenticated:
            report(SyncStatus::failure(error));
            return;
        case C::unknownItem: {
            // The stored system fields belong to a record the cloud no longer has, so they go
            // before the row is queued again.
            ignoringErrors([&] { store_.deleteSystemFields(record.name); });
            bool exists = false;
            ignoringErrors([&] { exists = store_.rowExists(record.name); });
            if (exists) {
                // Gone from the zone but not from here: it goes up again as a new record.
                scheduler.requeueSave(record.name);
            } else if (const auto type = syncRecordTypeFromRaw(record.type)) {
                ignoringErrors([&] { store_.clearPendingSave(*type, record.name, std::nullopt); });
            }
            return;
        }
        case C::serverRecordChanged:
            settleConflict(record, error, scheduler);
            return;
        // No retry is made for the remaining codes: the error is shown and the pending mark
        // removed, so the same refusal does not repeat.
        default:
            report(SyncStatus::failure(error));
            if (const auto type = syncRecordTypeFromRaw(record.type)) {
                ignoringErrors([&] { store_.clearPendingSave(*type, record.name, std::nullopt); });
            }
            return;
    }
}

void SyncEventHandler::settleConflict(const SyncRecord& record, const CloudError& error,
                                      SyncScheduler& scheduler) {
    if (!error.serverRecord()) return;
    const SyncRecord server = SyncRecord::fromCloud(*error.serverRecord(), store_.zone());
    // First choice: if the comparison yields a local version to keep, its system fields are stored
    // before the requeue, so that they are in place when the upload is built.
    if (const auto merged = SyncStore::newerLocal(record, server)) {
        ignoringErrors([&] { store_.saveSystemFields(*merged); });
        scheduler.requeueSave(record.name);
        return;
    }
    std::vector<std::string> revived;
    // Otherwise the server's copy is applied like a fetched record. Names it brings back must
    // leave the deletion queue, or the queued deletion would remove them again.
    ignoringErrors([&] { revived = store_.apply({server}, {}).revived; });
    if (!revived.empty()) scheduler.forgetPendingDeletions(revived);
    std::optional<PendingSave> pending;
    try {
        pending = store_.pendingSave(record.name);
    } catch (...) {
        return;
    }
    // Nothing is waiting under this name after the apply, so the conflict is over.
    if (!pending) return;
    std::vector<std::string> locked;
    ignoringErrors([&] { locked = store_.lockedRecordNames(); });
    // A locked record is neither requeued nor cleared here; retryLocked asks for it again when a
    // sync ends.
    if (std::find(locked.begin(), locked.end(), record.name) != locked.end()) return;
    std::optional<SyncRecord> local;
    ignoringErrors([&] { local = store_.recordForUpload(pending->type, record.name); });
    const std::optional<SyncRecord> attempted = record;
    // Compares the row as it stands now with the version that was refused. If the refused one was
    // dated 10:00 and the row now says 10:05, or still 10:00, it goes up again; if the row is
    // older or cannot be built, the pending save is cleared.
    if (updatedAtOrPast(local) >= updatedAtOrPast(attempted)) {
        scheduler.requeueSave(record.name);
    } else {
        ignoringErrors(
            [&] { store_.clearPendingSave(pending->type, record.name, pending->generation); });
    }
}

void SyncEventHandler::fetched(const std::vector<SyncRecord>& modified,
                               const std::vector<std::string>& deleted, SyncScheduler& scheduler) {
    SyncApplyResult result;
    try {
        // The whole batch is applied in one call. If that throws, nothing is requeued, and the
        // error is kept for the end of the sync.
        result = store_.apply(modified, deleted);
    } catch (const std::exception& error) {
        const std::string sentence = SyncStatus::reason(error);
        fields_.withLock([&](Fields& f) { f.applyError = sentence; });
        report(SyncStatus::error(sentence));
        return;
    }
    // Rows whose local version was kept are sent up so that the cloud receives it.
    for (const auto& name : result.keptLocally) scheduler.requeueSave(name);
    if (!result.revived.empty()) scheduler.forgetPendingDeletions(result.revived);
    std::optional<std::string> sentence;
    // Records that failed outweigh a failure in the derived data, as only one sentence can be
    // shown.
    if (!result.failures.empty()) {
        sentence = failureSentence(result);
    } else if (result.derivedFailure) {
        sentence = "the changes applied, but the link copies could not be worked out (" +
                   *result.derivedFailure + "); the next change tries again";
    }
    // Assigned even when empty, which is how a clean apply removes the error of an earlier one.
    fields_.withLock([&](Fields& f) { f.applyError = sentence; });
    if (sentence) report(SyncStatus::error(*sentence));
}

// Asks the cloud again for records that are stored as locked and applies those that now arrive.
void SyncEventHandler::retryLocked(SyncScheduler& scheduler) {
    std::vector<std::string> names;
    try {
        names = store_.lockedRecordNames();
    } catch (...) {
        return;
    }
    if (names.empty()) return;
    // Testing and setting the flag under one lock lets a single retry run at a time; a second
    // caller leaves at once.
    const bool busy = fields_.withLock([](Fields& f) {
        if (f.retryingLocked) return true;
        f.retryingLocked = true;
        return false;
    });
    if (busy) return;
    SyncRecordAnswers answers;
    // If the request throws, the answers stay empty, each name is passed over below, and the
    // records remain locked for the next sync.
    ignoringErrors([&] { answers = scheduler.records(names); });
    std::vector<SyncRecord> readable;
    for (const auto& name : names) {
        const auto answer = answers.find(name);
        if (answer == answers.end()) continue;
        if (const auto* failure = std::get_if<CloudError>(&answer->second)) {
            // The cloud no longer has the record, so asking again is pointless and it is
            // forgotten. After other errors it stays locked.
            if (failure->code() == CloudErrorCode::unknownItem) {
                ignoringErrors([&] { store_.forgetLocked(name); });
            }
            continue;
        }
        readable.push_back(std::get<SyncRecord>(answer->second));
    }
    if (!readable.empty()) fetched(readable, {}, scheduler);
    // Paths past the busy check have to reach this line; an early return added above would leave
    // the flag set and end all later retries.
    fields_.withLock([](Fields& f) { f.retryingLocked = false; });
}

}  // namespace quib
