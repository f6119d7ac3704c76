#pragma once
// A sync engine over one Mac's handle on a record store, for Linux, where no such engine
// exists: pending zone and record changes in its state (saved as JSON through state
// updates, with the feed's token and the account it last saw), a send of what is pending
// whenever its task runner runs it, a fetch over the zone's change feed and a read of records
// by name. Events reach the delegate in the order a real engine gives them: an account change
// first, then willSync, the changes, the state and didSync. Every call, its runner's tasks
// and the fetches included, comes on that runner's one thread.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/TaskRunner.hpp"
#include "support/Json.hpp"
#include "sync/cloud/CloudStore.hpp"
#include "sync/rowsync/SyncEngineBackend.hpp"

namespace quib {

class EmulatedSyncEngine final : public SyncEngineBackend,
                                 public std::enable_shared_from_this<EmulatedSyncEngine> {
public:
    static constexpr std::size_t batchLimit = 400;

    static std::shared_ptr<EmulatedSyncEngine> make(std::shared_ptr<CloudStore> store,
                                                    std::string zone,
                                                    const std::optional<Json>& state,
                                                    SyncEngineDelegate& delegate,
                                                    TaskRunner& runner);

    void addPendingRecordZoneChanges(const std::vector<PendingRecordZoneChange>& changes) override;
    void removePendingRecordZoneChanges(
        const std::vector<PendingRecordZoneChange>& changes) override;
    void addPendingZoneSave() override;
    void fetchChanges() override;
    SyncRecordAnswers records(const std::vector<std::string>& recordNames) override;

    // The store's account as it stands now against the one the state last saw; a change
    // is told to the delegate. The account-change notice calls it.
    void checkAccount();
    // Sends what is pending now, in batches; the runner calls it after a change is queued.
    void send();

    std::vector<PendingRecordZoneChange> pendingRecordZoneChanges() const { return pending_; }
    bool zoneSavePending() const { return zonePending_; }
    Json state() const;

private:
    EmulatedSyncEngine(std::shared_ptr<CloudStore> store, std::string zone,
                       SyncEngineDelegate& delegate, TaskRunner& runner);
    void scheduleSend();
    void emit(const SyncEvent& event);
    void emitState();
    void markUndecrypted(std::vector<SyncRecord>& records);
    void fetchPages();
    CloudError readableConflict(const CloudError& error);

    std::shared_ptr<CloudStore> store_;
    std::string zone_;
    SyncEngineDelegate& delegate_;
    TaskRunner& runner_;
    std::vector<PendingRecordZoneChange> pending_;
    bool zonePending_ = false;
    std::optional<std::string> token_;
    std::optional<std::string> user_;
    bool sendScheduled_ = false;
};

}  // namespace quib
