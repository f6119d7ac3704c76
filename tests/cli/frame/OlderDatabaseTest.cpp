// The first writing command on a database from before the action log switches it, with the
// data services' repairs the tool hands down; a reading command leaves it alone.
#include <gtest/gtest.h>

#include "cli/CommandFixture.hpp"
#include "database/AppMigrations.hpp"
#include "database/Database.hpp"
#include "database/LogSwitchChecks.hpp"
#include "support/Files.hpp"

namespace quib::cli::testing {
namespace {

namespace fs = std::filesystem;

class OlderDatabase : public CommandTest {
protected:
    // A company in euros with a project still priced in yen, as an older version left it.
    void makeOlder() {
        fs::create_directories(dataDir);
        Database db = Database::open((dataDir / "quib.sqlite").string());
        db.query("PRAGMA journal_mode = WAL");
        appMigrator().migrate(db, "v15_agent_made_todo");
        company = Uuid::random();
        project = Uuid::random();
        db.execute(
            "INSERT INTO company(id, name, colorHex, currencyCode, createdAt, updatedAt) VALUES "
            "(?, 'Acme', '#336699', 'EUR', '2024-01-01 00:00:00.000', '2024-01-01 00:00:00.000')",
            {columnValue(company)});
        db.execute(
            "INSERT INTO project(id, companyId, name, billingType, rateMinor, currencyCode, "
            "createdAt, updatedAt) VALUES (?, ?, 'Site', 'hourly', 9000, 'JPY', "
            "'2024-01-01 00:00:00.000', '2024-01-01 00:00:00.000')",
            {columnValue(project), columnValue(company)});
    }
    Uuid company;
    Uuid project;
};

TEST_F(OlderDatabase, TheFirstWritingCommandSwitchesItWithItsRepairs) {
    makeOlder();
    const std::string before = readFile(dataDir / "quib.sqlite");
    const CLIResult reading = run({"company", "list"});
    EXPECT_NE(reading.exitCode, 0);
    EXPECT_EQ(readFile(dataDir / "quib.sqlite"), before) << "a read switches nothing";

    ok({"company", "add", "Beta"});

    auto app = openDatabase();
    Database& db = app->writer();
    EXPECT_EQ(db.scalarInteger("SELECT fresh FROM log_switched"), 0);
    EXPECT_EQ(std::get<std::string>(db.scalar("SELECT currencyCode FROM project WHERE id = ?",
                                              {columnValue(project)})),
              "EUR");
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM action WHERE kind IN ('company.baseline', "
                               "'project.baseline') AND target IN (?, ?)",
                               {columnValue(company), columnValue(project)}),
              2);
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM company WHERE name = 'Beta'"), 1);
    EXPECT_EQ(LogSwitchChecks::backups(dataDir / "quib.sqlite").size(), 1u);
}

}  // namespace
}  // namespace quib::cli::testing
