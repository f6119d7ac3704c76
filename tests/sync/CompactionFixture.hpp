#pragma once
// Macs for the fold's tests: each a database of its own bound to its own key, writing
// through the services at chosen times, and a delivery that hands one Mac's new actions
// to another as a receive would: into the log, the rows applied, the seen clock raised.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "actionlog/ActionScope.hpp"
#include "actionlog/AppDatabase.hpp"
#include "actionlog/ApplyActions.hpp"
#include "actionlog/LoggedAction.hpp"
#include "actionlog/MachineIdentity.hpp"
#include "database/Database.hpp"
#include "database/Transaction.hpp"
#include "model/Calendar.hpp"
#include "model/Company.hpp"
#include "services/CompanyService.hpp"
#include "services/DataServices.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib::testing {

inline constexpr std::int64_t foldDayMillis = 86'400'000;

// A point in time `hours` after the UTC midnight `day` days from 2024-03-10.
inline Instant foldTime(int day, double hours) {
    const std::int64_t base = 1'710'028'800'000;  // 2024-03-10 00:00:00 UTC
    return Instant(
        Milliseconds(base + day * foldDayMillis + static_cast<std::int64_t>(hours * 3'600'000.0)));
}
inline std::int64_t foldMidnight(int day) {
    return foldTime(day, 0).time_since_epoch().count();
}

// The name the next announce gives its Mac.
inline std::string& announcedName() {
    static std::string name = "Desk";
    return name;
}
inline std::string announcedNameSource() {
    return announcedName();
}

class FoldMac {
public:
    FoldMac(std::string key, std::string name)
        : key_(std::move(key)),
          name_(std::move(name)),
          app_(AppDatabase::inMemory(DataServices::groupEndSteps())) {
        MachineIdentity::setComputerNameSource(announcedNameSource);
        MachineIdentity::bindMachine(app_->writer(), key_);
    }

    // A Mac on a database opened elsewhere (a file), under the key it holds.
    FoldMac(std::shared_ptr<AppDatabase> app, std::string name)
        : key_(app->deviceKey().value_or("memory")), name_(std::move(name)), app_(std::move(app)) {
        MachineIdentity::setComputerNameSource(announcedNameSource);
    }

    const std::string& key() const { return key_; }
    const std::string& name() const { return name_; }
    AppDatabase& app() { return *app_; }
    const std::shared_ptr<AppDatabase>& shared() { return app_; }
    Database& db() { return app_->writer(); }

    // The services stamp their actions with the connection's skewed clock: set so that
    // this write lands at `at`, give or take the few milliseconds the write takes.
    void writeAt(Instant at) {
        announcedName() = name_;
        const auto ahead = at - systemNow();
        MachineIdentity::setClockSkew(db(), static_cast<double>(ahead.count()) / 1000.0);
    }

    Company addCompany(const std::string& name, Instant at) {
        writeAt(at);
        return CompanyService(app_).add(name, "#112233", "EUR", std::nullopt, false, false, at);
    }
    void renameCompany(Company company, const std::string& name, Instant at) {
        writeAt(at);
        const Company loaded = company;
        company.name = name;
        CompanyService(app_).update(company, loaded, at, Calendar::utc());
    }

    void removeCompany(const Company& company, Instant at) {
        writeAt(at);
        CompanyService(app_).remove(company.id, at);
    }

    // Every action of this Mac's log, in log order.
    std::vector<LoggedAction> log() {
        std::vector<LoggedAction> actions;
        for (const Row& row :
             db().query("SELECT * FROM action ORDER BY atWall, atCount, machine, seq")) {
            actions.push_back(LoggedAction::fromRow(row));
        }
        return actions;
    }

    // Hands `to` every action of this Mac's log that `to` does not hold yet.
    void deliverTo(FoldMac& to) {
        std::vector<LoggedAction> fresh;
        for (const LoggedAction& action : log()) {
            if (to.db().scalarInteger("SELECT COUNT(*) FROM action WHERE machine = ? AND seq = ?",
                                      {action.machine, action.seq}) == 0) {
                fresh.push_back(action);
            }
        }
        writeTransaction(to.db(), [&] {
            for (const LoggedAction& action : fresh) {
                DatabaseValue group, seen, origin, groupEnd;
                if (action.group) group = *action.group;
                if (action.seen) seen = *action.seen;
                if (action.origin) origin = *action.origin;
                if (action.groupEnd) groupEnd = std::int64_t{*action.groupEnd ? 1 : 0};
                to.db().execute(
                    "INSERT INTO action(machine, seq, atWall, atCount, kind, grp, tbl, target, "
                    "op, fields, background, seen, version, groupEnd, origin) VALUES (?, ?, ?, "
                    "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                    {action.machine, action.seq, action.atWall, action.atCount, action.kind, group,
                     action.table, columnValue(action.target), action.op, action.fields,
                     std::int64_t{action.background ? 1 : 0}, seen, action.version, groupEnd,
                     origin});
                to.db().execute(
                    "INSERT INTO log_seen(machine, seq) VALUES (?, ?) ON CONFLICT(machine) DO "
                    "UPDATE SET seq = MAX(seq, excluded.seq)",
                    {action.machine, action.seq});
            }
            ActionScope::quiet(to.db(), QuietReason::replaying, [&] {
                ActionReplay::Applier applier(to.db());
                for (const LoggedAction& action : fresh) applier.apply(action, nullptr);
            });
        });
    }

private:
    std::string key_;
    std::string name_;
    std::shared_ptr<AppDatabase> app_;
};

// Both ways, this one first.
inline void exchange(FoldMac& a, FoldMac& b) {
    a.deliverTo(b);
    b.deliverTo(a);
}

}  // namespace quib::testing
