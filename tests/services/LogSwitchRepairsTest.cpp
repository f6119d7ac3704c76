// The switch of an older database to the action log with the data services' own work handed
// down, as the tool opens it: the currency repairs before the conversion, the link copies'
// refresh in the proof replay.
#include <gtest/gtest.h>

#include "actionlog/OpenFixture.hpp"
#include "database/AppMigrations.hpp"
#include "database/Database.hpp"
#include "database/LogSwitchChecks.hpp"
#include "services/DataServices.hpp"
#include "support/Files.hpp"

namespace quib {
namespace {

namespace fs = std::filesystem;
using testing::blobOf;
using testing::DataFolder;

// Starts from the data folder's own options and fills in the two hooks that DataServices supplies,
// so both tests open the file with the services' work taking part in the switch.
AppDatabase::OpenOptions servicesOptions(const DataFolder& data) {
    auto options = data.options();
    options.groupEndSteps = DataServices::groupEndSteps();
    options.dataSteps = DataServices::dataSteps();
    return options;
}

// Plain SQL stores the currency exactly as given, with no service to bring it in line with the
// company. It names its columns, so it works on the v15 schema and on the present one.
Uuid insertProject(Database& db, const Uuid& company, const std::string& currency) {
    Uuid id = Uuid::random();
    db.execute(
        "INSERT INTO project(id, companyId, name, billingType, rateMinor, currencyCode, "
        "createdAt, updatedAt) VALUES (?, ?, 'Site', 'hourly', 9000, ?, "
        "'2025-01-01 00:00:00.000', '2025-01-01 00:00:00.000')",
        {blobOf(id), blobOf(company), currency});
    return id;
}

TEST(LogSwitchRepairs, AProjectOutOfLineWithItsCompanysCurrencyIsConvertedRepaired) {
    DataFolder data;
    fs::create_directories(data.folder());
    Uuid project;
    {
        // The inner scope closes this handle before onDisk opens the same file. Stopping at a
        // named migration leaves the later ones, and the switch to the log, for that open.
        Database older = Database::open(data.file().string());
        appMigrator().migrate(older, "v15_agent_made_todo");
        project = insertProject(older, testing::insertCompany(older), "JPY");
    }
    auto app = AppDatabase::onDisk(servicesOptions(data));
    Database& db = app->writer();
    EXPECT_EQ(std::get<std::string>(
                  db.scalar("SELECT currencyCode FROM project WHERE id = ?", {blobOf(project)})),
              "EUR");
    // The value inside the JSON is itself written as an SQL literal, which is why the expected
    // text carries single quotes of its own.
    EXPECT_EQ(std::get<std::string>(db.scalar(
                  "SELECT json_extract(fields, '$.currencyCode') FROM action WHERE target = ?",
                  {blobOf(project)})),
              "'EUR'")
        << "the baseline holds the repaired row";
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM action WHERE kind NOT LIKE '%.baseline'"), 0)
        << "the repair logs nothing of its own";
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM action WHERE target = ?", {blobOf(project)}),
              1);
    EXPECT_EQ(db.scalarInteger("SELECT fresh FROM log_switched"), 0);
}

TEST(LogSwitchRepairs, ALinkCopyWhoseSourceIsGoneFailsTheSwitchAndIsPutBack) {
    DataFolder data;
    // Brings the file to the present schema first, since the inserts and deletes below need the
    // linkCopy column and the log tables.
    data.open();
    {
        // Rows written without the log, as a database before it held them.
        Database db = Database::open(data.file().string());
        const Uuid company = testing::insertCompany(db);
        const Uuid project = insertProject(db, company, "EUR");
        // copiedFromId is a random id that no row has. The refresh in the replay finds no source
        // asking for this copy, so the database holds one row that the replayed log doesn't.
        db.execute(
            "INSERT INTO time_entry(id, projectId, startedAt, endedAt, createdAt, updatedAt, "
            "copiedFromId, linkCopy) VALUES (?, ?, '2025-01-02 09:00:00.000', '2025-01-02 "
            "10:00:00.000', '2025-01-02 09:00:00.000', '2025-01-02 10:00:00.000', ?, 1)",
            {blobOf(Uuid::random()), blobOf(project), Uuid::random().text()});
        // Emptying these three tables comes after the inserts, so nothing logged so far remains
        // and the next open takes the file for one not yet switched.
        db.executeScript("DELETE FROM action; DELETE FROM log_seq; DELETE FROM log_switched;");
    }

    // Begins as a different case, so the check of which() below also fails when nothing is thrown.
    OpenError failed(OpenError::Case::failed, "");
    try {
        AppDatabase::onDisk(servicesOptions(data));
        ADD_FAILURE() << "the open succeeded";
    } catch (const OpenError& error) {
        failed = error;
    }

    ASSERT_EQ(failed.which(), OpenError::Case::switchFailed);
    const std::string report = readFile(failed.detail());
    EXPECT_TRUE(report.starts_with("Build: 104\nQuib could not switch " + data.file().string() +
                                   " to its action log: the replay of the converted log differs "
                                   "from the database in 1 line."))
        << report;
    EXPECT_NE(report.find("database: time_entry: "), std::string::npos) << report;
    // Opened as a bare Database, because AppDatabase would start the switch again and change what
    // is being checked.
    Database restored = Database::open(data.file().string());
    EXPECT_EQ(restored.scalarInteger("SELECT COUNT(*) FROM time_entry WHERE linkCopy = 1"), 1);
    EXPECT_EQ(restored.scalarInteger("SELECT COUNT(*) FROM action"), 0);
    EXPECT_EQ(restored.scalarInteger("SELECT COUNT(*) FROM log_switched"), 0);
    EXPECT_EQ(LogSwitchChecks::backups(data.file()).size(), 1u);
}

}  // namespace
}  // namespace quib
