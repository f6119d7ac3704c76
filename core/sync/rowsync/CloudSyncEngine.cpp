/*
 * Joins a sync backend to the local store: saved state is read to make the backend, pending rows
 * are queued into it, and its events and record requests are answered from the store and the event
 * handler. The backend pointer is shared between threads under a lock, and calls work on a copy
 * taken from it, so a stop can come at any moment. Store errors are caught where the store is read
 * here and treated as nothing saved or nothing to send.
 */
#include "sync/rowsync/CloudSyncEngine.hpp"

namespace quib {

// The store and the status callback are copied before the handler's initialiser moves them, so
// handler_ has to be declared after store_ and onStatus_.
CloudSyncEngine::CloudSyncEngine(SyncStore store, MakeBackend makeBackend, TaskRunner& tasks,
                                 SyncEventHandler::StatusCallback onStatus,
                                 SyncEventHandler::UploadAllCallback onUploadAll)
    : store_(store),
      makeBackend_(std::move(makeBackend)),
      tasks_(tasks),
      onStatus_(onStatus),
      handler_(std::move(store), std::move(onStatus), std::move(onUploadAll)) {}

// The returned copy keeps the backend alive for the caller after the lock is released, so no
// backend call is made with the lock held.
std::shared_ptr<SyncEngineBackend> CloudSyncEngine::running() const {
    std::lock_guard held(lock_);
    return engine_;
}

bool CloudSyncEngine::isRunning() const {
    return running() != nullptr;
}

void CloudSyncEngine::start() {
    std::optional<Json> state;
    try {
        // State that cannot be read or parsed counts as none, both for the backend and for what
        // the handler is told below.
        if (const auto bytes = store_.stateData()) state = parseJson(*bytes);
    } catch (...) {
        state.reset();
    }
    auto engine = makeBackend_(state, *this);
    {
        std::lock_guard held(lock_);
        engine_ = engine;
    }
    handler_.setHadSavedState(state.has_value());
    // A flag that cannot be read counts as not saved, so the zone save is queued again rather than
    // missed.
    bool zoneSaved = false;
    try {
        zoneSaved = store_.flag("zoneSaved");
    } catch (...) {
    }
    if (!zoneSaved) engine->addPendingZoneSave();
    // Asked again instead of using the local pointer, so nothing is queued if stop has run in the
    // meantime.
    if (auto again = running()) EngineScheduler(store_, *again).queuePending();
}

void CloudSyncEngine::queuePending() {
    if (auto engine = running()) EngineScheduler(store_, *engine).queuePending();
}

void CloudSyncEngine::fetchChanges() {
    auto engine = running();
    if (!engine) return;
    auto onStatus = onStatus_;
    // The detached job holds the backend weakly: if stop comes first, the lock fails and no fetch
    // is made. The local pointer is dropped before the job is handed over so that it does not
    // prolong the backend's life either.
    std::weak_ptr<SyncEngineBackend> weak = engine;
    engine.reset();
    tasks_.detach(
        [weak, onStatus] {
            auto held = weak.lock();
            if (!held) return;
            try {
                held->fetchChanges();
            } catch (const std::exception& error) {
                if (onStatus) onStatus(SyncStatus::failure(error));
            }
        },
        [] {});
}

// Drops only this object's hold; a call that took a copy earlier finishes with it.
void CloudSyncEngine::stop() {
    std::lock_guard held(lock_);
    engine_.reset();
}

void CloudSyncEngine::handleEvent(const SyncEvent& event, SyncEngineBackend& engine) {
    // Bound to the backend that raised the event, not to the current one, so follow-up work goes
    // back where the event came from.
    EngineScheduler scheduler(store_, engine);
    handler_.handle(event, scheduler);
}

// Gives nothing when the row has no pending save, has no record to send, or cannot be read. The
// generation noted as in flight is the one read before the record was built.
std::optional<SyncRecord> CloudSyncEngine::recordToSave(const std::string& recordName,
                                                        SyncEngineBackend& engine) {
    std::optional<SyncRecord> record;
    try {
        if (const auto pending = store_.pendingSave(recordName)) {
            record = store_.recordForUpload(pending->type, recordName);
            if (record) handler_.noteInFlight(recordName, pending->generation);
        }
    } catch (...) {
        record.reset();
    }
    if (!record) {
        // Takes the name off the backend's list only; the store is untouched, so a save still
        // pending there is offered again by the next queuePending.
        engine.removePendingRecordZoneChanges({{PendingRecordZoneChange::Kind::save, recordName}});
    }
    return record;
}

// Offers the store's whole pending list each time, with removals as removals and the rest as
// saves. A failed read queues nothing and leaves the rows in the store for a later call.
void CloudSyncEngine::EngineScheduler::queuePending() {
    std::vector<PendingChange> pending;
    try {
        pending = store_.pendingChanges();
    } catch (...) {
        return;
    }
    if (pending.empty()) return;
    std::vector<PendingRecordZoneChange> changes;
    for (const auto& change : pending) {
        changes.push_back({change.kind == PendingChange::Kind::remove
                               ? PendingRecordZoneChange::Kind::remove
                               : PendingRecordZoneChange::Kind::save,
                           change.recordName});
    }
    engine_.addPendingRecordZoneChanges(changes);
}

void CloudSyncEngine::EngineScheduler::requeueSave(const std::string& recordName) {
    engine_.addPendingRecordZoneChanges({{PendingRecordZoneChange::Kind::save, recordName}});
}

// Only entries of the remove kind are built here, and only the backend's list is changed, not the
// store.
void CloudSyncEngine::EngineScheduler::forgetPendingDeletions(
    const std::vector<std::string>& recordNames) {
    std::vector<PendingRecordZoneChange> changes;
    for (const auto& name : recordNames) {
        changes.push_back({PendingRecordZoneChange::Kind::remove, name});
    }
    engine_.removePendingRecordZoneChanges(changes);
}

void CloudSyncEngine::EngineScheduler::saveZone() {
    engine_.addPendingZoneSave();
}

SyncRecordAnswers CloudSyncEngine::EngineScheduler::records(
    const std::vector<std::string>& recordNames) {
    return engine_.records(recordNames);
}

}  // namespace quib
