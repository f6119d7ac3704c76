#pragma once
// The command fixture with records made through the core services, for the commands that
// need what no command makes: archived records, running timers of several machines, named
// machines, chosen sort orders.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "actionlog/ActionScope.hpp"
#include "actionlog/AppDatabase.hpp"
#include "cli/CommandFixture.hpp"
#include "database/RecordAccess.hpp"
#include "model/Calendar.hpp"
#include "model/Company.hpp"
#include "model/Project.hpp"
#include "model/TimeEntry.hpp"
#include "services/CompanyService.hpp"
#include "services/ProjectService.hpp"

namespace quib::cli::testing {

// Companies, projects and running timers are made through the core, on a writable handle of
// the fixture's data folder that is closed again before the command runs.
class SeededCommandTest : public CommandTest {
protected:
    Company company(const std::string& name) const {
        return CompanyService(writable())
            .add(name, "#336699", "EUR", std::nullopt, false, true, now - std::chrono::hours(48));
    }
    Project project(const Company& owner, const std::string& name) const {
        return ProjectService(writable())
            .add(owner.id, name, BillingType::hourly, 8000, 0, 0, std::nullopt, std::nullopt,
                 now - std::chrono::hours(48));
    }
    void archive(const Company& record) const {
        Company changed = record;
        changed.isArchived = true;
        CompanyService(writable())
            .update(changed, std::nullopt, now - std::chrono::hours(24), Calendar::utc());
    }
    void archive(const Project& record) const {
        Project changed = record;
        changed.isArchived = true;
        ProjectService(writable())
            .update(changed, std::nullopt, now - std::chrono::hours(24), Calendar::utc());
    }

    // This machine's key, as the command's own open of the folder will hold it.
    std::optional<std::string> hereKey() const { return writable()->deviceKey(); }

    // A running timer started `minutes` before now; `machine` none is this machine's.
    TimeEntry running(const Project& on, int minutes,
                      std::optional<std::string> machine = std::nullopt,
                      std::optional<std::string> agentSession = std::nullopt) const {
        auto db = writable();
        TimeEntry entry;
        entry.id = Uuid::random();
        entry.projectId = on.id;
        entry.startedAt = now - std::chrono::minutes(minutes);
        entry.deviceKey = machine ? machine : db->deviceKey();
        entry.agentSession = std::move(agentSession);
        entry.createdAt = entry.updatedAt = entry.startedAt;
        db->write([&] {
            ActionScope::scope(db->writer(), ActionKind::entryStart,
                               [&] { insertRecord(db->writer(), entry); });
        });
        return entry;
    }

    void nameMachine(const std::string& key, const std::string& name) const {
        auto db = writable();
        const Uuid id = *Uuid::parse(key);
        db->write([&] {
            ActionScope::scope(db->writer(), ActionKind::entryCreate, [&] {
                db->writer().execute(
                    "INSERT INTO device(id, name, createdAt, updatedAt) VALUES (?, ?, "
                    "'2024-01-01 00:00:00.000', '2024-01-01 00:00:00.000')",
                    {Blob(id.bytes().begin(), id.bytes().end()), name});
            });
        });
    }

    // Stores a sort order as it is, as a merge from another machine might leave it.
    void setSortOrder(const std::string& table, const Uuid& id, std::int64_t sortOrder) const {
        auto db = writable();
        const ActionKind kind =
            table == "company" ? ActionKind::companyEdit : ActionKind::projectEdit;
        db->write([&] {
            ActionScope::scope(db->writer(), kind, [&] {
                db->writer().execute("UPDATE " + table + " SET sortOrder = ? WHERE id = ?",
                                     {columnValue(sortOrder), columnValue(id)});
            });
        });
    }

    template <class Record>
    Record stored(const Uuid& id) const {
        auto db = openDatabase();
        auto record = db->read([&] { return fetchRecord<Record>(db->writer(), columnValue(id)); });
        EXPECT_TRUE(record.has_value());
        return record.value_or(Record{});
    }

    std::size_t actionCount() const { return actions().size(); }
    // The kinds logged after the first `from` actions, each once, sorted.
    std::vector<std::string> kindsAfter(std::size_t from) const {
        std::vector<std::string> kinds;
        const auto all = actions();
        for (std::size_t i = from; i < all.size(); ++i) {
            if (std::find(kinds.begin(), kinds.end(), all[i].kind) == kinds.end()) {
                kinds.push_back(all[i].kind);
            }
        }
        std::sort(kinds.begin(), kinds.end());
        return kinds;
    }
    void expectNoUnscoped() const {
        for (const LoggedAction& action : actions()) EXPECT_NE(action.kind, "unscoped");
    }

    static std::string idPrefix(const Uuid& id) { return id.text().substr(0, 8); }
};

}  // namespace quib::cli::testing
