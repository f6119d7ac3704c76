/*
 * Gives service tests a fresh in-memory database each, along with shortcuts to fill it and to
 * inspect the action log. Seeding goes through the same write and action scope as other changes,
 * so it leaves actions of its own; a test that wants only those of the call it checks takes mark()
 * after seeding and passes it to actionsSince(). The text forms made from that result, by kind or
 * by group, are then easy to compare.
 */
#pragma once
// A migrated database without a file, with helpers to seed records and to
// read back the actions a write recorded.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "actionlog/ActionScope.hpp"
#include "actionlog/AppDatabase.hpp"
#include "database/RecordAccess.hpp"
#include "model/Calendar.hpp"
#include "model/Company.hpp"
#include "model/PlanItem.hpp"
#include "model/Project.hpp"
#include "model/TimeEntry.hpp"
#include "services/DataServices.hpp"
#include "services/RecordBuilders.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib::testing {

// Throws on text that does not parse, so a mistyped literal stops the test instead of giving a
// wrong time.
inline Instant at(const std::string& storedText) {
    std::optional<Instant> instant = parseStoredInstant(storedText);
    if (!instant) throw std::invalid_argument("bad instant in test: " + storedText);
    return *instant;
}

struct RecordedAction {
    std::string kind;
    std::string group;
    std::string table;
    std::string op;
};

// The error of the kind given that the body throws; none when it returns.
template <class Error, class Body>
std::optional<Error> thrownError(Body&& body) {
    // Only the given type and types derived from it are caught; other exceptions pass through and
    // fail the test. The error is returned as a copy of type Error.
    try {
        body();
    } catch (const Error& error) {
        return error;
    }
    return std::nullopt;
}

class ServicesTest : public ::testing::Test {
protected:
    // The group end steps are passed in so that derived rows, such as link copies, are written in
    // tests too.
    std::shared_ptr<AppDatabase> app = AppDatabase::inMemory(DataServices::groupEndSteps());
    Calendar utc = Calendar::utc();

    // Looks up app on each call, so a test may replace app and the helpers follow.
    Database& db() { return app->writer(); }

    // The rowid of the last action so far; actions after it are a write's.
    std::int64_t mark() { return db().scalarInteger("SELECT COALESCE(MAX(rowid), 0) FROM action"); }

    std::vector<RecordedAction> actionsSince(std::int64_t after) {
        std::vector<RecordedAction> actions;
        for (const Row& row :
             db().query("SELECT kind, grp, tbl, op FROM action WHERE rowid > ? AND kind <> "
                        "'machine.announce' ORDER BY rowid",
                        {after})) {
            // An action without a group gets an empty string, which groups() then counts as a
            // group of its own.
            actions.push_back({row.text("kind"), row.optionalText("grp").value_or(""),
                               row.text("tbl"), row.text("op")});
        }
        return actions;
    }
    static std::vector<std::string> kinds(const std::vector<RecordedAction>& actions) {
        std::vector<std::string> list;
        for (const RecordedAction& a : actions) list.push_back(a.kind + " " + a.table + " " + a.op);
        return list;
    }
    static std::set<std::string> groups(const std::vector<RecordedAction>& actions) {
        std::set<std::string> set;
        for (const RecordedAction& a : actions) set.insert(a.group);
        return set;
    }

    template <class Record>
    void seed(const Record& record) {
        // Records are logged under entryCreate whatever their type, so a seeded company does not
        // appear as company.create.
        app->write([&] {
            ActionScope::scope(db(), ActionKind::entryCreate, [&] { insertRecord(db(), record); });
        });
    }

    Company seedCompany(const std::string& name = "Acme", const std::string& code = "USD",
                        std::optional<std::string> agent = std::nullopt,
                        std::int64_t sortOrder = 0) {
        Company c = newCompany(name, code, std::move(agent), sortOrder);
        seed(c);
        return c;
    }

    Project seedProject(const Company& company, const std::string& name = "Site",
                        BillingType type = BillingType::hourly, std::int64_t rate = 0,
                        std::int64_t amount = 0) {
        Project p = newProject(company, name, type, rate);
        // Set before seeding, since the builder takes no amount and the row is written by seed().
        p.amountMinor = amount;
        seed(p);
        return p;
    }

    PlanItem seedTodo(const Project& project, const std::string& title = "Design",
                      bool completed = false) {
        // The planned day is fixed, and a completed to-do is done at noon UTC on that same day.
        PlanItem t = newTodo(project, title, "2025-01-01");
        if (completed) t.completedAt = at("2025-01-01 12:00:00.000");
        seed(t);
        return t;
    }

    TimeEntry seedEntry(const Project& project, Instant start, std::optional<Instant> end,
                        std::optional<Uuid> todo = std::nullopt,
                        std::optional<std::string> agentSession = std::nullopt,
                        std::optional<std::string> deviceKey = std::nullopt) {
        // agentSession is passed without a move because the next line still tests it; a session
        // also makes the entry Claude's.
        TimeEntry e = newEntry(project, start, end, todo, std::move(deviceKey), agentSession);
        if (agentSession) e.agent = "claude";
        seed(e);
        return e;
    }

    template <class Record>
    std::optional<Record> load(const Uuid& id) {
        return fetchRecord<Record>(db(), columnValue(id));
    }
    std::int64_t count(const std::string& table) {
        // Counts each row of the table, link copies among them.
        return db().scalarInteger("SELECT COUNT(*) FROM " + table);
    }
};

}  // namespace quib::testing
