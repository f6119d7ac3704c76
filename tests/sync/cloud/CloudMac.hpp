#pragma once
// One Mac of a test over the emulated store: its own database in memory, its own handle on
// the one store and its own long-lived cloud path, every clock read from the test's `now`.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "actionlog/AppDatabase.hpp"
#include "actionlog/MachineIdentity.hpp"
#include "actionlog/PathState.hpp"
#include "database/Database.hpp"
#include "model/Project.hpp"
#include "services/CompanyService.hpp"
#include "services/DataServices.hpp"
#include "services/ProjectService.hpp"
#include "services/TimeEntryService.hpp"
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
    // A company of its own with one project and an hour's entry of that note, ended an hour
    // ago. The services stamp it with the real clock.
    void addEntry(const std::string& note, const std::string& company) {
        const Uuid companyId = CompanyService(app)
                                   .add(company, "#112233", "EUR", std::nullopt, false, false,
                                        systemNow())
                                   .id;
        const Project project =
            ProjectService(app).add(companyId, "Site", BillingType::hourly, 9000, 0, 0,
                                    std::nullopt, std::nullopt, systemNow());
        TimeEntryService(app).add(project.id, std::nullopt, systemNow() - std::chrono::hours(2),
                                  systemNow() - std::chrono::hours(1), note, std::nullopt,
                                  systemNow());
    }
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
