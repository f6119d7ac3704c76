#pragma once
// One Mac's row-sync controller over the emulated store: its database, user defaults, a
// manual runner for the owner's thread and one for the engine, an account source the test
// sets, and the account-change notice the test fires. The engine is the real one over the
// emulated sync engine, counted on its way through.
#include <memory>
#include <optional>
#include <vector>

#include "RowSyncFixture.hpp"
#include "platform/TaskRunner.hpp"
#include "settings/UserDefaults.hpp"
#include "support/Instant.hpp"
#include "sync/cloud/EmulatedCloudStore.hpp"
#include "sync/rowsync/CloudSync.hpp"
#include "sync/rowsync/CloudSyncEngine.hpp"
#include "sync/rowsync/EmulatedSyncEngine.hpp"

namespace quib::rowsync_testing {

// The calls the controller makes of its engine, passed on to the real one.
class CountingEngine final : public SyncEngineControl {
public:
    explicit CountingEngine(std::shared_ptr<CloudSyncEngine> engine) : engine_(std::move(engine)) {}
    void start() override {
        ++starts;
        engine_->start();
    }
    void queuePending() override {
        ++queues;
        engine_->queuePending();
    }
    void fetchChanges() override {
        ++fetches;
        engine_->fetchChanges();
    }
    void stop() override {
        ++stops;
        engine_->stop();
    }

    int starts = 0;
    int queues = 0;
    int fetches = 0;
    int stops = 0;

private:
    std::shared_ptr<CloudSyncEngine> engine_;
};

struct CloudSyncMac {
    RowSyncDatabase data;
    UserDefaults defaults = UserDefaults::inMemory();
    ManualTaskRunner loop;
    ManualTaskRunner engineRunner;
    std::shared_ptr<EmulatedCloudStore::Backing> backing;
    std::shared_ptr<EmulatedCloudStore> handle;
    Instant now = fromUnixSeconds(1'766'000'000);

    // The account source: its answer, or a failure when `accountFailure` is set.
    CloudAccount account = CloudAccount::available;
    std::optional<CloudError> accountFailure;
    int accountAsks = 0;
    std::function<void()> accountChanged;
    std::vector<std::shared_ptr<CountingEngine>> engines;
    std::vector<CloudSync::Property> heard;
    std::unique_ptr<CloudSync> sync;

    explicit CloudSyncMac(std::shared_ptr<EmulatedCloudStore::Backing> shared =
                              EmulatedCloudStore::Backing::inMemory())
        : backing(std::move(shared)),
          handle(std::make_shared<EmulatedCloudStore>(this->backing, [this] { return now; })) {}

    void make(bool isAvailable = true) {
        sync = std::make_unique<CloudSync>(
            data.app, defaults, loop, isAvailable,
            [this](SyncStore store, SyncEventHandler::StatusCallback onStatus,
                   SyncEventHandler::UploadAllCallback onUploadAll) {
                auto engine = std::make_shared<CloudSyncEngine>(
                    store,
                    [this, zone = store.zone()](const std::optional<Json>& state,
                                                SyncEngineDelegate& delegate) {
                        return EmulatedSyncEngine::make(handle, zone, state, delegate,
                                                        engineRunner);
                    },
                    engineRunner, std::move(onStatus), std::move(onUploadAll));
                engines.push_back(std::make_shared<CountingEngine>(engine));
                return engines.back();
            },
            [this] {
                ++accountAsks;
                if (accountFailure) throw *accountFailure;
                return account;
            },
            [this](std::function<void()> changed) -> std::shared_ptr<void> {
                accountChanged = std::move(changed);
                return std::make_shared<int>(0);
            },
            [this] { return now; });
        sync->changes().observe(
            [this](CloudSync::Property property) { heard.push_back(property); });
    }

    CountingEngine& engine() { return *engines.back(); }

    // Lets the engine send and answer, and the controller hear it, until both are quiet.
    void settle() {
        while (loop.runAll() + engineRunner.runAll() > 0) {
        }
    }
};

}  // namespace quib::rowsync_testing
