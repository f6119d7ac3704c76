#pragma once
// Macs for the fold's tests: in-memory databases under machine keys of their own, whose
// clocks run a few days behind so that their work lies before today's UTC midnight, with
// the services to write through, a way to hand one Mac's actions to another, and the fold
// on this Mac put together from its pieces as the compaction entry runs them.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "actionlog/ActionLog.hpp"
#include "actionlog/ActionScope.hpp"
#include "actionlog/ActionSyncReplay.hpp"
#include "actionlog/ActionSyncResettle.hpp"
#include "actionlog/ActionSyncWire.hpp"
#include "actionlog/AppDatabase.hpp"
#include "actionlog/MachineIdentity.hpp"
#include "database/RecordAccess.hpp"
#include "database/Transaction.hpp"
#include "services/CompanyService.hpp"
#include "services/DataServices.hpp"
#include "services/LinkCopies.hpp"
#include "services/ProjectService.hpp"
#include "services/TimeEntryService.hpp"
#include "sync/CompactionFold.hpp"
#include "sync/CompactionGuard.hpp"
#include "sync/CompactionSnapshot.hpp"

namespace quib::foldfixture {

inline constexpr std::int64_t dayMs = 86'400'000;
inline const std::string keyA = "0A000000-0000-4000-8000-00000000000A";
inline const std::string keyB = "0B000000-0000-4000-8000-00000000000B";
inline const std::string keyC = "0C000000-0000-4000-8000-00000000000C";

// The latest UTC midnight at or before the system clock, in milliseconds.
inline std::int64_t todayCut() {
    const std::int64_t now = systemNow().time_since_epoch().count();
    return now - now % dayMs;
}

inline Instant instantAt(std::int64_t ms) {
    return Instant(std::chrono::milliseconds(ms));
}

class Mac {
public:
    // Writes under `key`, its clock `daysBehind` days behind the system's.
    explicit Mac(const std::string& key, double daysBehind = 3)
        : app(AppDatabase::inMemory(DataServices::groupEndSteps())) {
        MachineIdentity::bindMachine(db(), key);
        behind(daysBehind);
    }
    // The same over a database of the caller's, one with a file for instance.
    Mac(const std::string& key, std::shared_ptr<AppDatabase> database, double daysBehind = 3)
        : app(std::move(database)) {
        MachineIdentity::bindMachine(db(), key);
        behind(daysBehind);
    }

    std::shared_ptr<AppDatabase> app;

    Database& db() { return app->writer(); }
    void behind(double days) { MachineIdentity::setClockSkew(db(), -days * 86'400); }
    Instant now() const { return systemNow(); }

    Company company(const std::string& name) {
        return CompanyService(app).add(name, "#336699", "USD", std::nullopt, false, true, now());
    }
    Project project(const Company& company, const std::string& name) {
        return ProjectService(app).add(company.id, name, BillingType::hourly, 9000, 0, 0,
                                       std::nullopt, std::nullopt, now());
    }
    TimeEntry entry(const Project& project, Instant start, Instant end) {
        return TimeEntryService(app).add(project.id, std::nullopt, start, end, std::nullopt,
                                         std::nullopt, now());
    }

    std::vector<LoggedAction> log() { return ActionLog::actions(db(), std::nullopt, std::nullopt); }
    std::int64_t count(const std::string& sql) { return db().scalarInteger(sql); }
};

// Hands `to` every action of `from` it lacks and settles its rows to the merged log, as a
// receive would (the seen marks too).
inline void deliver(Mac& from, Mac& to) {
    const std::vector<LoggedAction> actions = from.log();
    to.app->write([&] {
        for (const LoggedAction& action : actions) {
            if (to.db().scalarInteger("SELECT COUNT(*) FROM action WHERE machine = ? AND seq = ?",
                                      {action.machine, action.seq}) > 0) {
                continue;
            }
            to.db().execute(
                "INSERT INTO action(machine, seq, atWall, atCount, kind, grp, tbl, target, op, "
                "fields, background, seen, version, groupEnd, origin, saw) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                ActionSync::Wire(action).insertArguments());
            to.db().execute(
                "INSERT INTO log_seen(machine, seq) VALUES (?, ?) "
                "ON CONFLICT(machine) DO UPDATE SET seq = MAX(seq, excluded.seq)",
                {action.machine, action.seq});
        }
        ActionSync::rebuildFromLog(to.db());
        LinkCopies::refreshLinkCopies(to.db());
    });
}

// The snapshot `mac` would make at `cut` as its own maker, read and built as the decision
// does.
inline Compaction::Snapshot snapshotOf(Mac& mac, std::int64_t cut, const std::string& maker,
                                       const Compaction::Batches& batches = {}) {
    Compaction::Folded folded =
        mac.app->read([&] { return Compaction::readFolded(mac.db(), cut, maker); });
    return Compaction::buildSnapshot(folded.actions, cut, maker, folded.schema, batches,
                                     folded.stated);
}

// The replay of the snapshot and everything at or after its cut: what the log gives once
// the fold is written.
inline ActionSync::Replayed replayAfterFold(Mac& mac, const Compaction::Snapshot& snapshot) {
    std::vector<LoggedAction> actions;
    for (const ActionSync::Wire& wire : snapshot.actions) actions.push_back(wire.loggedAction());
    mac.app->read([&] {
        Statement statement = mac.db().prepare(
            "SELECT * FROM action WHERE atWall >= ? ORDER BY atWall, atCount, machine, seq");
        statement.bind(1, snapshot.head.cut);
        while (statement.step()) actions.push_back(LoggedAction::fromRow(statement.row()));
        statement.reset();
    });
    return ActionSync::scratchReplay(actions);
}

// The write of a fold on this Mac: the guard's picture, the fold, the guard's check, in one
// transaction.
inline Compaction::FoldResult foldGuarded(Mac& mac, const Compaction::Snapshot& snapshot) {
    const ActionSync::Replayed replayed = replayAfterFold(mac, snapshot);
    return mac.app->write([&] {
        const Compaction::GuardPicture before = Compaction::readGuardPicture(mac.db());
        Compaction::FoldResult result = Compaction::writeFold(
            mac.db(), snapshot.actions, snapshot.head, std::nullopt, mac.now(), &replayed, true);
        Compaction::checkGuard(mac.db(), before, snapshot);
        return result;
    });
}

}  // namespace quib::foldfixture
