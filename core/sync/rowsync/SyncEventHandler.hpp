#pragma once
// What each event of the sync engine means for row sync: which fetched changes go into the
// database, what is kept of saved records, how a refused save is retried, dropped or settled
// against the store's copy, when everything is uploaded again, how records this Mac could
// not read are fetched again, and which status the controller shows. It never throws.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "support/Locked.hpp"
#include "sync/rowsync/SyncEvent.hpp"
#include "sync/rowsync/SyncStatus.hpp"
#include "sync/rowsync/SyncStore.hpp"

namespace quib {

class SyncEventHandler {
public:
    using StatusCallback = std::function<void(const SyncStatus&)>;
    using UploadAllCallback = std::function<void(SyncProgress::Phase, std::int64_t)>;

    SyncEventHandler(SyncStore store, StatusCallback onStatus, UploadAllCallback onUploadAll);

    void handle(const SyncEvent& event, SyncScheduler& scheduler);

    // The record provider's note of the generation it handed out for a name.
    void noteInFlight(const std::string& recordName, std::int64_t generation);
    void setHadSavedState(bool had);
    bool hadSavedState() const;
    std::optional<std::string> applyError() const;

    // "a record could not be applied (<name>)", or "<n> records could not be applied (<name>
    // and <n - 1> more)".
    static std::string failureSentence(const SyncApplyResult& result);

private:
    struct Fields {
        bool hadSavedState = false;
        std::optional<std::string> applyError;
        std::map<std::string, std::int64_t> inFlight;
        bool resetOwed = false;
        bool retryingLocked = false;
    };

    void accountChange(const SyncEvent::AccountChange& change, SyncScheduler& scheduler);
    void uploadEverything(SyncScheduler& scheduler);
    bool resetCloudState();
    void savedRecord(const SyncRecord& record, SyncScheduler& scheduler);
    void refusedSave(const SyncRecord& record, const CloudError& error, SyncScheduler& scheduler);
    void settleConflict(const SyncRecord& record, const CloudError& error,
                        SyncScheduler& scheduler);
    void fetched(const std::vector<SyncRecord>& modified, const std::vector<std::string>& deleted,
                 SyncScheduler& scheduler);
    void retryLocked(SyncScheduler& scheduler);
    void report(const SyncStatus& status) const;

    SyncStore store_;
    StatusCallback onStatus_;
    UploadAllCallback onUploadAll_;
    Locked<Fields> fields_;
};

}  // namespace quib
