#pragma once
// Macs as in-memory databases under their own machine keys, written through the services,
// and the hand-over of one Mac's log to another as a receive does it: the wires held in
// the inbox first, then moved into the log in log order and re-settled.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "actionlog/ActionScope.hpp"
#include "actionlog/ActionSyncPosition.hpp"
#include "actionlog/ActionSyncRecords.hpp"
#include "actionlog/ActionSyncResettle.hpp"
#include "actionlog/ActionSyncWire.hpp"
#include "actionlog/AppDatabase.hpp"
#include "actionlog/MachineIdentity.hpp"
#include "database/Database.hpp"
#include "database/RecordAccess.hpp"
#include "database/Statement.hpp"
#include "model/Company.hpp"
#include "model/PlanItem.hpp"
#include "model/Project.hpp"
#include "model/TimeEntry.hpp"
#include "services/DataServices.hpp"
#include "services/RecordBuilders.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"
#include "timers/TimerService.hpp"

namespace quib::testing {

inline Instant mergeTime(const std::string& stored) {
    std::optional<Instant> instant = parseStoredInstant(stored);
    if (!instant) throw std::invalid_argument("bad instant in test: " + stored);
    return *instant;
}

struct Mac {
    std::string key;
    std::shared_ptr<AppDatabase> app;

    explicit Mac(std::string machineKey)
        : key(std::move(machineKey)), app(AppDatabase::inMemory(DataServices::groupEndSteps())) {
        MachineIdentity::switchMachine(app->writer(), key);
    }

    Database& db() { return app->writer(); }

    TimerService timers(Instant clock) const {
        return TimerService(app, key).withClock([clock] { return clock; });
    }

    // One change group of `kind` at `clock`.
    template <class Body>
    void scoped(ActionKind kind, Instant clock, Body&& body) {
        ScopeSettings settings;
        settings.clock = [clock] { return clock; };
        app->write([&] { ActionScope::scope(db(), kind, body, settings); });
    }

    template <class Record>
    Record add(ActionKind kind, Record record, Instant clock) {
        scoped(kind, clock, [&] { insertRecord(db(), record); });
        return record;
    }

    // Gives this Mac's device row a name (empty: only the placeholder shows).
    void name(const std::string& shown, Instant clock) {
        scoped(ActionKind::machineRename, clock, [&] {
            db().execute("UPDATE device SET name = ? WHERE id = ?",
                         {shown, columnValue(*Uuid::parse(key))});
        });
    }

    std::optional<TimeEntry> entry(const Uuid& id) {
        return fetchRecord<TimeEntry>(db(), columnValue(id));
    }
};

// Inside `to`'s write transaction: every action of `from` that `to` lacks goes into
// `to`'s inbox, as the screening of a receive leaves it; one held already stays as it is.
inline void holdFrom(Mac& from, Mac& to, Instant now) {
    const std::vector<ActionSync::Wire> wires =
        ActionSync::outgoing(from.db(), ActionSync::position(to.db()), std::nullopt);
    for (const ActionSync::Wire& wire : wires) {
        if (to.db().scalarInteger("SELECT COUNT(*) FROM action_inbox WHERE machine = ? AND seq = ?",
                                  {wire.machine, wire.seq}) > 0) {
            continue;
        }
        std::vector<DatabaseValue> values = wire.insertArguments();
        values.push_back(columnValue(now));
        to.db().execute(
            "INSERT INTO action_inbox(machine, seq, atWall, atCount, kind, grp, tbl, target, op, "
            "fields, background, seen, version, groupEnd, origin, saw, receivedAt)\n"
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            values);
    }
}

// Inside `to`'s write transaction: every held action moves into the log in log order,
// raising log_seen, and the records they touch are re-settled. Answers the actions.
inline std::vector<LoggedAction> applyHeld(Mac& to) {
    Database& db = to.db();
    std::vector<ActionSync::Wire> held;
    for (const Row& row : db.query("SELECT * FROM action_inbox")) {
        held.push_back(ActionSync::Wire::fromRow(row));
    }
    std::stable_sort(held.begin(), held.end(), ActionSync::wireOrderLess);
    std::vector<ActionSync::Change> changes;
    std::vector<LoggedAction> applied;
    for (const ActionSync::Wire& wire : held) {
        db.execute("DELETE FROM action_inbox WHERE machine = ? AND seq = ?",
                   {wire.machine, wire.seq});
        db.execute(
            "INSERT INTO action(machine, seq, atWall, atCount, kind, grp, tbl, target, op, "
            "fields, background, seen, version, groupEnd, origin, saw)\n"
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            wire.insertArguments());
        db.execute(
            "INSERT INTO log_seen(machine, seq) VALUES (?, ?) ON CONFLICT(machine) DO UPDATE "
            "SET seq = MAX(seq, excluded.seq)",
            {wire.machine, wire.seq});
        applied.push_back(wire.loggedAction());
        changes.push_back(ActionSync::Change::of(applied.back()));
    }
    ActionSync::whileReplaying(db, changes);
    return applied;
}

// A whole receive of `from`'s news into `to`, with nothing looked at in between.
inline void ship(Mac& from, Mac& to, Instant now) {
    to.app->write([&] {
        holdFrom(from, to, now);
        applyHeld(to);
    });
}

}  // namespace quib::testing
