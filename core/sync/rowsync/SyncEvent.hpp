#pragma once
// An event of the sync engine in row sync's terms, and the operations through which the
// handling of one acts back on the engine that delivered it.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "sync/cloud/CloudStore.hpp"
#include "sync/rowsync/SyncProgress.hpp"
#include "sync/rowsync/SyncRecord.hpp"

namespace quib {

struct SyncEvent {
    struct StateUpdate {
        std::optional<std::string> state;  // none: the state could not be encoded
    };
    struct AccountChange {
        SyncAccountChange change = SyncAccountChange::signIn;
        std::optional<std::string> user;
    };
    struct FetchedDatabaseChanges {
        std::vector<std::string> deletedZones;
    };
    struct FetchedRecordZoneChanges {
        std::vector<SyncRecord> modified;
        std::vector<std::string> deleted;
    };
    struct SentDatabaseChanges {
        std::vector<std::string> savedZones;
        std::vector<CloudError> failures;
    };
    struct SentRecordZoneChanges {
        std::vector<SyncRecord> saved;
        std::vector<std::string> deleted;
        std::vector<std::pair<SyncRecord, CloudError>> failedSaves;
        std::vector<std::pair<std::string, CloudError>> failedDeletes;
    };
    struct WillSync {};
    struct DidSync {};

    using Kind =
        std::variant<StateUpdate, AccountChange, FetchedDatabaseChanges, FetchedRecordZoneChanges,
                     SentDatabaseChanges, SentRecordZoneChanges, WillSync, DidSync>;
    Kind kind;
};

using SyncRecordAnswers = std::map<std::string, std::variant<SyncRecord, CloudError>>;

// What the handling of an event may ask of the engine. Record IDs are names in the store's
// zone.
class SyncScheduler {
public:
    virtual ~SyncScheduler() = default;
    // Every pending save and deletion of the store, handed to the engine.
    virtual void queuePending() = 0;
    virtual void requeueSave(const std::string& recordName) = 0;
    virtual void forgetPendingDeletions(const std::vector<std::string>& recordNames) = 0;
    virtual void saveZone() = 0;
    // Records of the engine's database by name; throws for a failure of the whole read.
    virtual SyncRecordAnswers records(const std::vector<std::string>& recordNames) = 0;
};

}  // namespace quib
