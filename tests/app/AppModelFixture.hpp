#pragma once
// The timer fixture with an app model over its database: a fixed wall clock the test moves,
// an in-memory store, a manual loop and a zone watch moved by hand; the model is made when a
// test asks, so each test can prepare what the start reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AppModel.hpp"
#include "model/Heartbeat.hpp"
#include "platform/IdleSource.hpp"
#include "platform/ZoneWatch.hpp"
#include "timers/TimerServiceFixture.hpp"

namespace quib::testing {

class AppModelTest : public TimerServiceTest {
protected:
    Instant clock = at("2025-03-10 11:00:00.000");
    UserDefaults store = UserDefaults::inMemory();
    std::shared_ptr<ManualTaskRunner> loop = std::make_shared<ManualTaskRunner>();
    std::shared_ptr<ManualZoneWatch> zones = std::make_shared<ManualZoneWatch>("UTC");
    std::shared_ptr<AppModel> model;
    std::vector<AppModel::Property> told;
    Company acme;
    Project site;

    void SetUp() override {
        acme = seedCompany();
        site = seedProject(acme);
    }

    AppModel::Arguments arguments() {
        AppModel::Arguments given;
        given.db = app;
        given.idleSource = std::make_shared<FixedIdleSource>(0);
        given.deviceKey = hereKey;
        given.wallClock = [this] { return clock; };
        given.store = store;
        given.calendar = utc;
        given.loop = loop;
        given.zoneWatch = zones;
        return given;
    }

    void make() { make(arguments()); }
    void make(AppModel::Arguments given) {
        model = AppModel::make(std::move(given));
        model->observe([this](AppModel::Property property) { told.push_back(property); });
    }
    // Runs what the loop holds: deliveries, the sync pass and its end.
    void settle() { loop->runAll(); }

    TimeEntry runningHere(Instant start, std::optional<Uuid> todo = std::nullopt) {
        return entryOf(site, todo, hereKey, start);
    }
    void heartbeat(const TimeEntry& entry, Instant beat) {
        app->write([&] {
            db().execute("INSERT INTO heartbeat(entryId, lastAliveAt) VALUES (?, ?)",
                         Heartbeat{entry.id, beat}.toColumns());
        });
    }
    std::size_t toldOf(AppModel::Property property) const {
        return static_cast<std::size_t>(std::count(told.begin(), told.end(), property));
    }
};

}  // namespace quib::testing
