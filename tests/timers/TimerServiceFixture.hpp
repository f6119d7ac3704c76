#pragma once
// The services fixture with a timer service of a Mac named by its key, a fixed clock,
// and helpers for what other Macs leave in the database: their running entries, their
// device rows and the keep-both decisions on pairs of entries.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "services/ConflictService.hpp"
#include "services/ServicesFixture.hpp"
#include "timers/TimerService.hpp"

namespace quib::testing {

inline const std::string hereKey = "AAAAAAAA-0000-4000-8000-000000000001";
inline const std::string studioKey = "BBBBBBBB-0000-4000-8000-000000000002";
inline const std::string laptopKey = "CCCCCCCC-0000-4000-8000-000000000003";

class TimerServiceTest : public ServicesTest {
protected:
    Instant now = at("2025-03-10 12:00:00.000");
    Instant clockNow = at("2025-03-10 12:00:05.000");

    TimerService timers(std::optional<std::string> key = hereKey) {
        return TimerService(app, std::move(key)).withClock([this] { return clockNow; });
    }

    TimeEntry entryOf(const Project& project, std::optional<Uuid> todo,
                      std::optional<std::string> deviceKey, Instant start,
                      std::optional<Instant> end = std::nullopt,
                      std::optional<std::string> agentSession = std::nullopt) {
        return seedEntry(project, start, end, todo, std::move(agentSession),
                         std::move(deviceKey));
    }

    void device(const std::string& key, const std::string& name) {
        const Uuid id = *Uuid::parse(key);
        app->write([&] {
            ActionScope::scope(db(), ActionKind::entryCreate, [&] {
                db().execute(
                    "INSERT INTO device(id, name, createdAt, updatedAt) VALUES (?, ?, "
                    "'2025-01-01 00:00:00.000', '2025-01-01 00:00:00.000')",
                    {columnValue(id), name});
            });
        });
    }

    // A decision on the pair recorded in a change group of its own; answers its id.
    Uuid decide(const Uuid& a, const Uuid& b, const std::string& chosen = "both") {
        const Uuid id = Uuid::random();
        const ConflictService::DecisionKey key = ConflictService::overlapKey(a, b);
        app->write([&] {
            ActionScope::scope(db(), ActionKind::decisionCreate, [&] {
                db().execute(
                    "INSERT INTO decision(id, tbl, record, unit, chosen, createdAt) VALUES (?, "
                    "'time_entry', ?, ?, ?, ?)",
                    {columnValue(id), columnValue(key.record), key.unit, chosen, columnValue(now)});
            });
        });
        return id;
    }

    // The stored entry; a missing one fails the test where it is asked for.
    TimeEntry storedEntry(const Uuid& id) {
        std::optional<TimeEntry> entry = load<TimeEntry>(id);
        if (!entry) throw std::runtime_error("no entry " + id.text());
        return *entry;
    }

    std::optional<Instant> heartbeatOf(const Uuid& entryId) {
        auto row = db().queryRow("SELECT lastAliveAt FROM heartbeat WHERE entryId = ?",
                                 {columnValue(entryId)});
        if (!row) return std::nullopt;
        return parseStoredInstant(row->text("lastAliveAt"));
    }
};

}  // namespace quib::testing
