#pragma once
// Held snapshots for the adoption's tests: snapshots of nothing but their head with the
// covers a case needs, a snapshot taken in as this Mac's own, wires parked in the inbox as
// a receive parks them, and one adoption step run the way a receive's cycle runs it.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "FoldFixture.hpp"
#include "actionlog/ActionReplay.hpp"
#include "actionlog/Compaction.hpp"
#include "actionlog/MachineIdentity.hpp"
#include "actionlog/SettleSchema.hpp"
#include "database/Database.hpp"
#include "support/Json.hpp"
#include "sync/ActionSyncAdopt.hpp"
#include "sync/CompactionFold.hpp"
#include "sync/CompactionSnapshot.hpp"

namespace quib::adoptfixture {

using namespace foldfixture;
// Named here so that another fixture's Mac, brought into quib by a test file built in the same
// unity batch, cannot make the name ambiguous.
using foldfixture::Mac;

inline const std::string keyM = "0D000000-0000-4000-8000-00000000000D";
inline const std::string keyN = "0E000000-0000-4000-8000-00000000000E";

// Gives the snapshot's head, in its first wire too, the covers a case claims.
inline void claimCovers(Compaction::Snapshot& snapshot,
                        const std::map<std::string, std::int64_t>& covers) {
    Json fields = parseJson(snapshot.actions.front().fields);
    fields["covers"] = "'" + Compaction::clockJSON(covers) + "'";
    snapshot.actions.front().fields = fields.dump();
    snapshot.head.covers = covers;
}

// A snapshot of no rows, made by `maker` at `cut`, claiming `covers`.
inline Compaction::Snapshot bareSnapshot(std::int64_t cut, const std::string& maker,
                                         const std::map<std::string, std::int64_t>& covers) {
    Compaction::Snapshot snapshot =
        Compaction::buildSnapshot({}, cut, maker, Settle::Schema{}, {}, {});
    claimCovers(snapshot, covers);
    return snapshot;
}

// Takes the snapshot in as the Mac's own newest one.
inline void foldIn(Mac& mac, const Compaction::Snapshot& snapshot) {
    mac.app->write([&] {
        Compaction::writeFold(mac.db(), snapshot.actions, snapshot.head, std::nullopt, mac.now(),
                              nullptr, false);
    });
}

// Parks the wires in the inbox as a receive does.
inline void holdWires(Mac& mac, const std::vector<ActionSync::Wire>& wires) {
    mac.app->write([&] {
        for (const ActionSync::Wire& wire : wires) {
            std::vector<DatabaseValue> values = wire.insertArguments();
            values.emplace_back(std::string("2026-01-01 00:00:00.000"));
            mac.db().execute(
                "INSERT INTO action_inbox(machine, seq, atWall, atCount, kind, grp, tbl, target, "
                "op, fields, background, seen, version, groupEnd, origin, saw, receivedAt) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                values);
        }
    });
}

inline std::string keyOf(Mac& mac) {
    return MachineIdentity::machineOf(mac.db());
}

// One adoption step with no prepared adoption, at `nowMs` (the system clock when none).
inline bool adoptStep(Mac& mac, ActionSync::Receipt& receipt, bool adopting = true,
                      std::optional<std::int64_t> nowMs = std::nullopt) {
    const Instant now = mac.now();
    ActionSync::KeepSet touched;
    return mac.app->write([&] {
        return ActionSync::adoptHeldSnapshot(mac.db(), keyOf(mac), now,
                                             nowMs.value_or(now.time_since_epoch().count()), {},
                                             adopting, {}, {}, receipt, touched);
    });
}

// The dump lines of the user's records.
inline std::vector<std::string> records(Mac& mac) {
    std::vector<std::string> lines;
    for (std::string& line : ActionReplay::dump(mac.db())) {
        for (const char* table : {"company: ", "project: ", "plan_item: ", "time_entry: "}) {
            if (line.starts_with(table)) lines.push_back(line);
        }
    }
    return lines;
}

inline std::int64_t held(Mac& mac) {
    return mac.count("SELECT COUNT(*) FROM action_inbox");
}

}  // namespace quib::adoptfixture
