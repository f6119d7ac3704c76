#pragma once
// One Mac of a test over the emulated store: its own database in memory, its own handle on
// the one store and its own long-lived cloud path, every clock read from the test's `now`.
#include <cstdint>
#include <memory>
#include <string>

#include "actionlog/AppDatabase.hpp"
#include "actionlog/MachineIdentity.hpp"
#include "actionlog/PathState.hpp"
#include "database/Database.hpp"
#include "services/DataServices.hpp"
#include "settings/ICloudAvailability.hpp"
#include "support/Instant.hpp"
#include "sync/PathSync.hpp"
#include "sync/PathSyncBlocking.hpp"
#include "sync/cloud/CloudPath.hpp"
#include "sync/cloud/EmulatedCloudStore.hpp"

namespace quib::testing {

class CloudMac {
public:
    CloudMac(std::string machineKey, const std::shared_ptr<EmulatedCloudStore::Backing>& backing,
             const Instant* clock, std::string zone)
        : key(std::move(machineKey)),
          app(AppDatabase::inMemory(DataServices::groupEndSteps())),
          clock_(clock),
          zone_(std::move(zone)) {
        MachineIdentity::setComputerNameSource(computerName);
        MachineIdentity::bindMachine(app->writer(), key);
        store = std::make_shared<EmulatedCloudStore>(backing, [this] { return *clock_; });
        path = newPath();
    }
    // A path object as a new process makes it: it knows only what it is resumed from.
    std::unique_ptr<CloudPath> newPath() {
        return std::make_unique<CloudPath>(
            store, zone_, "development", ICloudAvailability::Answer{true, std::nullopt},
            [this] { return *clock_; }, "UTC");
    }
    PathSync::Outcome pass() { return PathSync::runBlocking(*app, *path, *clock_, true); }
    Database& db() { return app->writer(); }
    PathState state() {
        return app->read([&] { return PathState::read(app->writer()); });
    }

    std::string key;
    std::shared_ptr<AppDatabase> app;
    std::shared_ptr<EmulatedCloudStore> store;
    std::unique_ptr<CloudPath> path;

private:
    static std::string computerName() { return "Cloud Mac"; }

    const Instant* clock_;
    std::string zone_;
};

}  // namespace quib::testing
