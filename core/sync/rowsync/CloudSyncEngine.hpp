#pragma once
// The row sync's side of the sync engine: makes the engine with the state saved from the
// last run, hands it the pending rows, builds the records it asks for and passes every event
// to the handler. Start, queue, fetch and stop are the controller's; the engine sends by
// itself once changes are queued.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/TaskRunner.hpp"
#include "support/Json.hpp"
#include "sync/rowsync/SyncEngineBackend.hpp"
#include "sync/rowsync/SyncEngineControl.hpp"
#include "sync/rowsync/SyncEventHandler.hpp"

namespace quib {

class CloudSyncEngine final : public SyncEngineDelegate, public SyncEngineControl {
public:
    using MakeBackend = std::function<std::shared_ptr<SyncEngineBackend>(
        const std::optional<Json>& state, SyncEngineDelegate& delegate)>;

    // `tasks` runs the fetches the controller asks for, away from its caller.
    CloudSyncEngine(SyncStore store, MakeBackend makeBackend, TaskRunner& tasks,
                    SyncEventHandler::StatusCallback onStatus,
                    SyncEventHandler::UploadAllCallback onUploadAll);

    void start() override;
    void queuePending() override;
    // The fetch holds the engine weakly: one asked for before a stop finds it gone.
    void fetchChanges() override;
    void stop() override;

    void handleEvent(const SyncEvent& event, SyncEngineBackend& engine) override;
    std::optional<SyncRecord> recordToSave(const std::string& recordName,
                                           SyncEngineBackend& engine) override;

    SyncEventHandler& handler() { return handler_; }
    bool isRunning() const;

    // The scheduler the handler acts through: the engine that delivered an event.
    class EngineScheduler final : public SyncScheduler {
    public:
        EngineScheduler(const SyncStore& store, SyncEngineBackend& engine)
            : store_(store), engine_(engine) {}
        void queuePending() override;
        void requeueSave(const std::string& recordName) override;
        void forgetPendingDeletions(const std::vector<std::string>& recordNames) override;
        void saveZone() override;
        SyncRecordAnswers records(const std::vector<std::string>& recordNames) override;

    private:
        const SyncStore& store_;
        SyncEngineBackend& engine_;
    };

private:
    std::shared_ptr<SyncEngineBackend> running() const;

    SyncStore store_;
    MakeBackend makeBackend_;
    TaskRunner& tasks_;
    SyncEventHandler::StatusCallback onStatus_;
    SyncEventHandler handler_;
    mutable std::mutex lock_;
    std::shared_ptr<SyncEngineBackend> engine_;
};

}  // namespace quib
