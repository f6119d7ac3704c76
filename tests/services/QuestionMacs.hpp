#pragma once
// Macs as in-memory databases under their own machine keys, and the hand-over of one Mac's
// log to another as a receive does it, so that two Macs changing one record apart leave
// real questions between machines in both databases.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "actionlog/ActionLogQuestions.hpp"
#include "actionlog/ActionScope.hpp"
#include "actionlog/ActionSyncPosition.hpp"
#include "actionlog/ActionSyncRecords.hpp"
#include "actionlog/ActionSyncResettle.hpp"
#include "actionlog/ActionSyncWire.hpp"
#include "actionlog/AppDatabase.hpp"
#include "actionlog/MachineIdentity.hpp"
#include "database/Database.hpp"
#include "database/RecordAccess.hpp"
#include "services/DataServices.hpp"
#include "services/RecordBuilders.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib::testing {

struct QuestionMac {
    std::string key;
    std::shared_ptr<AppDatabase> app;

    explicit QuestionMac(std::string machineKey)
        : key(std::move(machineKey)), app(AppDatabase::inMemory(DataServices::groupEndSteps())) {
        MachineIdentity::switchMachine(app->writer(), key);
    }

    // A Mac over a database opened elsewhere (a data folder's), under the key it holds.
    QuestionMac(std::shared_ptr<AppDatabase> opened, std::string machineKey)
        : key(std::move(machineKey)), app(std::move(opened)) {}

    Database& db() { return app->writer(); }

    // One change group of `kind` stamped at `clock`.
    template <class Body>
    void scoped(ActionKind kind, Instant clock, Body&& body, bool background = false) {
        ScopeSettings settings;
        settings.clock = [clock] { return clock; };
        settings.background = background;
        app->write([&] { ActionScope::scope(db(), kind, body, settings); });
    }

    template <class Record>
    Record add(ActionKind kind, Record record, Instant clock) {
        scoped(kind, clock, [&] { insertRecord(db(), record); });
        return record;
    }

    void exec(ActionKind kind, Instant clock, const std::string& sql,
              const std::vector<DatabaseValue>& values, bool background = false) {
        scoped(
            kind, clock, [&] { db().execute(sql, values); }, background);
    }

    void name(const std::string& shown, Instant clock) {
        exec(ActionKind::machineRename, clock, "UPDATE device SET name = ? WHERE id = ?",
             {shown, columnValue(*Uuid::parse(key))});
    }
};

// Every action of `from` that `to` lacks, moved into `to`'s log in log order and settled
// there, in one write of `to`.
inline void ship(QuestionMac& from, QuestionMac& to) {
    const std::vector<ActionSync::Wire> wires =
        ActionSync::outgoing(from.db(), ActionSync::position(to.db()), std::nullopt);
    to.app->write([&] {
        std::vector<ActionSync::Wire> sorted = wires;
        std::stable_sort(sorted.begin(), sorted.end(), ActionSync::wireOrderLess);
        std::vector<ActionSync::Change> changes;
        for (const ActionSync::Wire& wire : sorted) {
            to.db().execute(
                "INSERT INTO action(machine, seq, atWall, atCount, kind, grp, tbl, target, op, "
                "fields, background, seen, version, groupEnd, origin, saw)\n"
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                wire.insertArguments());
            to.db().execute(
                "INSERT INTO log_seen(machine, seq) VALUES (?, ?) ON CONFLICT(machine) DO "
                "UPDATE SET seq = MAX(seq, excluded.seq)",
                {wire.machine, wire.seq});
            changes.push_back(ActionSync::Change::of(wire.loggedAction()));
        }
        ActionSync::whileReplaying(to.db(), changes);
        // As a receive ends: the questions worked out from the rows and the log.
        ActionLog::clearSettledConfusions(to.db());
    });
}

// Both ways: afterwards each holds the other's actions.
inline void swap(QuestionMac& a, QuestionMac& b) {
    ship(a, b);
    ship(b, a);
}

}  // namespace quib::testing
