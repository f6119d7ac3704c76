#pragma once
// One Mac of the row sync over the emulated store: its own database, store handle, engine
// and handler, run by a manual runner so a test decides when the engine sends.
#include <memory>
#include <vector>

#include "RowSyncFixture.hpp"
#include "platform/TaskRunner.hpp"
#include "sync/cloud/EmulatedCloudStore.hpp"
#include "sync/rowsync/CloudSyncEngine.hpp"
#include "sync/rowsync/EmulatedSyncEngine.hpp"

namespace quib::rowsync_testing {

struct RowSyncMac {
    RowSyncDatabase data;
    SyncStore store{data.app};
    std::shared_ptr<EmulatedCloudStore> handle;
    ManualTaskRunner runner;
    std::vector<SyncStatus> statuses;
    std::vector<std::pair<SyncProgress::Phase, std::int64_t>> uploads;
    std::shared_ptr<EmulatedSyncEngine> backend;
    CloudSyncEngine engine;

    RowSyncMac(std::shared_ptr<EmulatedCloudStore::Backing> backing, std::function<Instant()> clock)
        : handle(std::make_shared<EmulatedCloudStore>(std::move(backing), std::move(clock))),
          engine(
              store,
              [this](const std::optional<Json>& state, SyncEngineDelegate& delegate) {
                  backend = EmulatedSyncEngine::make(handle, store.zone(), state, delegate, runner);
                  return backend;
              },
              runner, [this](const SyncStatus& status) { statuses.push_back(status); },
              [this](SyncProgress::Phase phase, std::int64_t count) {
                  uploads.emplace_back(phase, count);
              }) {}

    // Sends what waits, then fetches, until the runner is quiet.
    void sync() {
        runner.runAll();
        engine.fetchChanges();
        runner.runAll();
    }
};

}  // namespace quib::rowsync_testing
