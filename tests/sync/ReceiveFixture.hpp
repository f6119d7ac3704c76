/*
 * Builds in-memory Macs whose logs a test carries across by hand: `wires` on one Peer yields what
 * the other lacks, and the test passes that to the other's `receive`. The services and the raw
 * queries of a Peer share one AppDatabase, so a change made through a service is there for the
 * next `wires` call. Nothing travels by itself, so the order of the calls decides what each Mac
 * has seen when it writes.
 */
#pragma once
// Macs that exchange actions directly: each a database of its own with its own machine
// key, written through the services; their wires come from the log's outgoing side.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "actionlog/ActionReplay.hpp"
#include "actionlog/ActionScope.hpp"
#include "actionlog/ActionSyncPosition.hpp"
#include "actionlog/ActionSyncWire.hpp"
#include "actionlog/AppDatabase.hpp"
#include "actionlog/MachineIdentity.hpp"
#include "database/Database.hpp"
#include "database/Transaction.hpp"
#include "services/CompanyService.hpp"
#include "services/DataServices.hpp"
#include "services/ProjectService.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"
#include "sync/ActionSyncReceive.hpp"

namespace quib::testing {

inline const std::string macHere = "11111111-1111-4111-8111-111111111111";
inline const std::string macDevbox = "22222222-2222-4222-8222-222222222222";
inline const std::string macLaptop = "33333333-3333-4333-8333-333333333333";

// The clock may tick finer than a millisecond; floor rounds towards the past, so the result is
// never later than the moment it was read.
inline Instant wallNow() {
    return std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

inline std::int64_t millis(Instant at) {
    return at.time_since_epoch().count();
}

class Peer {
public:
    // The key is bound before a test can write, so actions logged later have a machine to be
    // logged under.
    explicit Peer(const std::string& key)
        : app(AppDatabase::inMemory(DataServices::groupEndSteps())) {
        MachineIdentity::bindMachine(app->writer(), key);
    }

    // Declared before the services: members are initialised in declaration order, and both
    // services take `app` in their initialisers.
    std::shared_ptr<AppDatabase> app;
    CompanyService companies{app};
    ProjectService projects{app};

    Database& db() { return app->writer(); }

    Company addCompany(const std::string& name) {
        return companies.add(name, "#ff8800", "EUR", std::nullopt, false, true, wallNow());
    }

    // Every logged action beyond `lacking`.
    std::vector<ActionSync::Wire> wires(const ActionSync::Position& lacking = {}) {
        return ActionSync::outgoing(db(), lacking, std::nullopt);
    }

    ActionSync::Receipt receive(const std::vector<ActionSync::Wire>& wires, Instant now = wallNow(),
                                const ActionSync::Limits& limits = {},
                                const ActionSync::Pieces& pieces = {}) {
        return app->write([&] {
            return ActionSync::receiveBody(db(), wires, now, {}, true, {}, std::nullopt, limits,
                                           pieces);
        });
    }

    // The dump lines of the user's records, which two Macs that exchanged everything
    // hold alike.
    std::vector<std::string> records() {
        std::vector<std::string> lines;
        for (std::string& line : ActionReplay::dump(db())) {
            // The colon and space belong to the prefix, so a table whose name merely begins alike
            // does not match. No prefix begins another, so a line is added at most once.
            for (const char* table : {"company: ", "project: ", "plan_item: ", "time_entry: "}) {
                if (line.starts_with(table)) lines.push_back(line);
            }
        }
        return lines;
    }

    std::int64_t count(const std::string& sql) { return db().scalarInteger(sql); }
};

}  // namespace quib::testing
