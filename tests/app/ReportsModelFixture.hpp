/*
 * Lets a test of the reports window seed its rows first and build the model afterwards with
 * make(), so that the first read already sees them. make() joins the services' app, the settings
 * and the surroundings, then records each property the model announces in told. Time stands still
 * until moveTo() or moveBy() changes it for model and loop alike. The remaining helpers read the
 * outcome back, from the model's report or from the stored rows.
 */
#pragma once
// A reports window model over a migrated database seeded through the services: a clock the
// test moves, the manual loop (whose timers follow the same clock), a zone watch moved by
// hand, an in-process notification centre and an in-memory settings store.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "app/ReportsModel.hpp"
#include "platform/DistributedNotifications.hpp"
#include "platform/ZoneWatch.hpp"
#include "services/ChangeNotification.hpp"
#include "services/ServicesFixture.hpp"
#include "settings/DefaultsSettings.hpp"
#include "settings/UserDefaults.hpp"

namespace quib::testing {

class ReportsModelTest : public ServicesTest {
protected:
    // A Wednesday.
    Instant clock = at("2025-03-12 11:00:00.000");
    // Starts from clock, so it has to be declared after it; members are initialised in the order
    // they stand.
    std::shared_ptr<ManualTaskRunner> loop = std::make_shared<ManualTaskRunner>(clock);
    std::shared_ptr<ManualZoneWatch> zones = std::make_shared<ManualZoneWatch>("UTC");
    std::shared_ptr<InProcessNotificationCenter> center =
        std::make_shared<InProcessNotificationCenter>();
    UserDefaults store = UserDefaults::inMemory();
    std::shared_ptr<DefaultsSettings> defaults = std::make_shared<DefaultsSettings>(store);
    std::shared_ptr<ReportsModel> model;
    // Grows across repeated calls of make(). A test that counts announcements clears it first.
    std::vector<ReportsModel::Property> told;
    Company acme;
    Project site;

    void SetUp() override {
        acme = seedCompany("Acme");
        site = seedProject(acme, "Site");
    }

    ReportsModel::Surroundings surroundings() {
        ReportsModel::Surroundings around;
        around.loop = loop;
        around.zoneWatch = zones;
        around.notifications = center;
        // Reads the member on each call, so the model sees a moved clock without being told.
        around.clock = [this] { return clock; };
        around.locale = "en_GB";
        return around;
    }

    void make(std::optional<ReportPeriod> period = ReportPeriod::thisWeek(), bool ticking = true,
              bool withSettings = true) {
        model = ReportsModel::make(app, withSettings ? defaults : nullptr, std::move(period),
                                   ticking, utc, surroundings());
        // Attached once the model exists, so what happens while it is being made isn't recorded.
        model->observe([this](ReportsModel::Property property) { told.push_back(property); });
    }
    // Moves the clock and the loop's timers together.
    void moveTo(Instant to) {
        // The clock goes first: a timer that fires during advanceTo() then already reads the new
        // time.
        clock = to;
        loop->advanceTo(to);
    }
    void moveBy(Milliseconds by) { moveTo(clock + by); }
    std::size_t toldOf(ReportsModel::Property property) const {
        return static_cast<std::size_t>(std::count(told.begin(), told.end(), property));
    }
    std::vector<Uuid> entryIds() const {
        std::vector<Uuid> ids;
        // No report gives an empty list, the same as a report without entries.
        if (model->report())
            for (const ReportEntry& entry : model->report()->entries) ids.push_back(entry.id);
        return ids;
    }
    TimeEntry storedEntry(const Uuid& id) {
        std::optional<TimeEntry> entry = load<TimeEntry>(id);
        // A missing row throws, which fails the test at once instead of comparing an empty entry.
        if (!entry) throw std::runtime_error("no entry " + id.text());
        return *entry;
    }
    std::optional<std::string> storedZone(const Uuid& id) { return storedEntry(id).startZone; }
    TimeEntry finished(const Project& project, const std::string& start, const std::string& end,
                       std::optional<Uuid> todo = std::nullopt) {
        return seedEntry(project, at(start), at(end), todo);
    }
};

}  // namespace quib::testing
