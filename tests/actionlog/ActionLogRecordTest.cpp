// The actions of one record: the log's lookup by target names the logged tables, which
// keeps it on the (tbl, target) index, and finds the very rows the target alone finds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actionlog/ActionLog.hpp"
#include "actionlog/ActionScope.hpp"
#include "actionlog/AppDatabase.hpp"
#include "database/Database.hpp"
#include "database/Row.hpp"

namespace quib {
namespace {

// The reference answer for the lookup under test. It names no table, and it orders by clock, then
// machine and seq, so the two lists must agree in order as well as in content. An id is spelled
// machine:seq, such as "M:2".
std::vector<std::string> idsWhereTargetAlone(Database& db, const Uuid& target) {
    std::vector<std::string> ids;
    for (const Row& row :
         db.query("SELECT machine, seq FROM action WHERE target = ? ORDER BY atWall, atCount, "
                  "machine, seq",
                  {columnValue(target)})) {
        ids.push_back(row.text("machine") + ":" + std::to_string(row.integer("seq")));
    }
    return ids;
}

// Relies on action.id() having the same machine:seq form as the strings built above, since the
// test compares plain strings.
std::vector<std::string> idsOf(const std::vector<LoggedAction>& actions) {
    std::vector<std::string> ids;
    for (const LoggedAction& action : actions) ids.push_back(action.id());
    return ids;
}

TEST(ActionLogRecord, TheLookupByTargetFindsWhatTheTargetAloneFindsThroughTheIndex) {
    auto app = AppDatabase::inMemory();
    Database& db = app->writer();
    const Uuid company = Uuid::random();
    const Uuid project = Uuid::random();
    app->write([&] {
        // The three scopes share one transaction but log separately: the company is created and
        // later renamed, the project is created once.
        ActionScope::scope(db, ActionKind::companyCreate, [&] {
            db.execute(
                "INSERT INTO company(id, name, currencyCode, colorHex, sortOrder, createdAt, "
                "updatedAt) VALUES (?, 'Acme', 'EUR', '#336699', 0, '2025-01-01 00:00:00.000', "
                "'2025-01-01 00:00:00.000')",
                {columnValue(company)});
        });
        ActionScope::scope(db, ActionKind::projectCreate, [&] {
            db.execute(
                "INSERT INTO project(id, companyId, name, billingType, rateMinor, sortOrder, "
                "createdAt, updatedAt) VALUES (?, ?, 'Site', 'hourly', 0, 0, "
                "'2025-01-01 00:00:00.000', '2025-01-01 00:00:00.000')",
                {columnValue(project), columnValue(company)});
        });
        ActionScope::scope(db, ActionKind::companyEdit, [&] {
            db.execute("UPDATE company SET name = 'Acme Ltd' WHERE id = ?", {columnValue(company)});
        });
    });
    // The third target is a fresh id that nothing was logged for, so both sides must come back
    // empty.
    for (const Uuid& target : {company, project, Uuid::random()}) {
        EXPECT_EQ(idsOf(ActionLog::actions(db, target, std::nullopt)),
                  idsWhereTargetAlone(db, target));
    }
    // The creation and the rename make two; the project's insert names the company as its parent
    // but is logged under the project's own id.
    EXPECT_EQ(ActionLog::actions(db, company, std::nullopt).size(), 2u);
    // Asking for this machine's actions must give the same two. Without a device key the log
    // writes under "memory", hence the fallback.
    EXPECT_EQ(
        ActionLog::actions(db, company, std::string(app->deviceKey().value_or("memory"))).size(),
        2u);

    // The plan SQLite makes of the lookup searches the index; the target alone scans.
    std::string tables;
    for (const LoggedTable table : allLoggedTables) {
        // The first name gets no leading comma, so the list reads 'a', 'b' and fits between the
        // brackets of IN.
        tables += (tables.empty() ? "'" : ", '") + std::string(tableName(table)) + "'";
    }
    // SQLite returns a plan as rows whose detail column describes a step. Joining them lets one
    // find look through the whole plan.
    const auto plan = [&](const std::string& where) {
        std::string text;
        for (const Row& row : db.query("EXPLAIN QUERY PLAN SELECT * FROM action WHERE " + where,
                                       {columnValue(company)})) {
            text += row.text("detail") + "\n";
        }
        return text;
    };
    EXPECT_NE(plan("tbl IN (" + tables + ") AND target = ?").find("USING INDEX action_target"),
              std::string::npos);
    EXPECT_EQ(plan("target = ?").find("action_target"), std::string::npos);
}

}  // namespace
}  // namespace quib
