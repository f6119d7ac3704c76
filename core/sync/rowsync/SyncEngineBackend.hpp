#pragma once
// The sync engine as row sync uses it: pending record and zone changes in its state, a
// fetch of changes and a read of records by name. The engine sends what is pending on its
// own schedule and tells its delegate what happened through events.
#include <optional>
#include <string>
#include <vector>

#include "sync/rowsync/SyncEvent.hpp"

namespace quib {

struct PendingRecordZoneChange {
    enum class Kind { save, remove };
    Kind kind = Kind::save;
    std::string recordName;

    friend bool operator==(const PendingRecordZoneChange&,
                           const PendingRecordZoneChange&) = default;
};

class SyncEngineBackend {
public:
    virtual ~SyncEngineBackend() = default;
    virtual void addPendingRecordZoneChanges(
        const std::vector<PendingRecordZoneChange>& changes) = 0;
    virtual void removePendingRecordZoneChanges(
        const std::vector<PendingRecordZoneChange>& changes) = 0;
    virtual void addPendingZoneSave() = 0;
    // Throws the failure of the whole fetch.
    virtual void fetchChanges() = 0;
    virtual SyncRecordAnswers records(const std::vector<std::string>& recordNames) = 0;
};

// What an engine calls back on its own tasks.
class SyncEngineDelegate {
public:
    virtual ~SyncEngineDelegate() = default;
    virtual void handleEvent(const SyncEvent& event, SyncEngineBackend& engine) = 0;
    // The record to send for a pending save; none when there is nothing to send, and the
    // save is then gone from the engine's state.
    virtual std::optional<SyncRecord> recordToSave(const std::string& recordName,
                                                   SyncEngineBackend& engine) = 0;
};

}  // namespace quib
