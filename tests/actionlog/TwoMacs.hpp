#pragma once
// Two Macs' databases, each writing its own actions through action scopes under its own
// machine key, and the hand-over of one's new actions into the other's log, as a receive
// puts them there (the rows left to the re-settling the test runs).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "MergeReadsFixture.hpp"
#include "actionlog/ActionScope.hpp"
#include "actionlog/ActionSyncResettle.hpp"
#include "actionlog/LoggedAction.hpp"
#include "actionlog/MachineIdentity.hpp"
#include "database/Database.hpp"
#include "database/Row.hpp"
#include "database/SchemaTemplate.hpp"
#include "database/Transaction.hpp"

namespace quib::testing {

struct Mac {
    std::string key;
    Database db = SchemaTemplate::freshSchemaDatabase();
    // The last of this Mac's own actions already handed to the other.
    std::int64_t handedUpTo = 0;

    explicit Mac(std::string machine) : key(std::move(machine)) {
        MachineIdentity::bindMachine(db, key);
    }

    // One change group of `kind`, logged by the triggers.
    void write(ActionKind kind, const std::string& sql, const std::vector<DatabaseValue>& values,
               ScopeSettings settings = {}) {
        writeTransaction(db, [&] {
            ActionScope::scope(
                db, kind, [&] { db.execute(sql, values); }, std::move(settings));
        });
    }

    // Several statements in one group.
    template <class Body>
    void group(ActionKind kind, Body body, ScopeSettings settings = {}) {
        writeTransaction(db, [&] { ActionScope::scope(db, kind, body, std::move(settings)); });
    }

    std::vector<LoggedAction> ownActionsAfter(std::int64_t seq) {
        std::vector<LoggedAction> actions;
        for (const Row& row : db.query(
                 "SELECT * FROM action WHERE machine = ? AND seq > ? ORDER BY seq", {key, seq})) {
            actions.push_back(LoggedAction::fromRow(row));
        }
        return actions;
    }
};

// Puts `from`'s own actions not handed over yet into `to`'s log and seen map, and answers
// them as changes; the rows of `to` are not touched.
inline std::vector<ActionSync::Change> handOver(Mac& from, Mac& to) {
    std::vector<ActionSync::Change> changes;
    writeTransaction(to.db, [&] {
        for (const LoggedAction& action : from.ownActionsAfter(from.handedUpTo)) {
            putAction(to.db, action);
            to.db.execute(
                "INSERT INTO log_seen(machine, seq) VALUES (?, ?)\n"
                "ON CONFLICT(machine) DO UPDATE SET seq = MAX(seq, excluded.seq)",
                {action.machine, action.seq});
            changes.push_back(ActionSync::Change::of(action));
            from.handedUpTo = action.seq;
        }
    });
    return changes;
}

// Hands `from`'s new actions over and re-settles what they touch in `to`.
inline std::int64_t receive(Mac& from, Mac& to) {
    std::vector<ActionSync::Change> changes = handOver(from, to);
    return writeTransaction(to.db, [&] { return ActionSync::whileReplaying(to.db, changes); });
}

}  // namespace quib::testing
