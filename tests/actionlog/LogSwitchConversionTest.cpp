/*
 * Checks the one-time switch of an older database to the action log, which happens when the
 * database is opened. Each test writes a file as it stood before the log, opens it through
 * AppDatabase and looks at the actions, the safety copies, the report and the files left in the
 * folder. A switch that works turns every row into a baseline insert and keeps a copy of the old
 * file. One that fails puts the old contents back and writes a report, and that report stops later
 * attempts.
 */
#include "actionlog/LogSwitchConversion.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "OpenFixture.hpp"
#include "actionlog/AppDatabase.hpp"
#include "database/AppMigrations.hpp"
#include "database/Database.hpp"
#include "database/LogSwitchChecks.hpp"
#include "support/Files.hpp"

namespace quib {
namespace {

namespace fs = std::filesystem;
using testing::blobOf;
using testing::DataFolder;
using Case = OpenError::Case;

const std::string keptKey = "ABCDEF01-2345-4678-89AB-CDEF01234567";

// Every table's rows in a fixed text form: what a restored file must give back.
std::vector<std::string> contentDump(const fs::path& file) {
    Database db = Database::open(file.string());
    std::vector<std::string> lines;
    // Indexes and triggers are listed with their SQL as well, so a change of the schema shows up
    // even where no row differs.
    for (const Row& table : db.query("SELECT name, sql FROM sqlite_master ORDER BY type, name")) {
        lines.push_back(table.text("name") + ": " + table.optionalText("sql").value_or(""));
        // Only tables go on to have their rows read. Indexes that SQLite makes by itself have no
        // SQL, and rfind from position 0 is a test for the start of the text.
        if (!table.optionalText("sql") || table.text("sql").rfind("CREATE TABLE", 0) != 0) continue;
        const std::string name = table.text("name");
        std::vector<std::string> quoted;
        // quote() writes a value as an SQL literal, which keeps NULL, text and blobs apart. It
        // also turns NULL into the text NULL; a bare NULL would make the whole concatenation below
        // NULL.
        for (const std::string& column : db.columnNames(name)) {
            quoted.push_back("quote(" + quoteIdentifier(column) + ")");
        }
        std::string list;
        for (const std::string& q : quoted) list += (list.empty() ? "" : " || ',' || ") + q;
        // Each row becomes one text, and sorting by that text makes the dump independent of the
        // order in which the file stores its rows.
        for (const Row& row :
             db.query("SELECT " + list + " FROM " + quoteIdentifier(name) + " ORDER BY 1")) {
            lines.push_back("  " + std::get<std::string>(row[0]));
        }
    }
    return lines;
}

struct Older {
    std::vector<Uuid> companies;
    std::vector<Uuid> projects;
    std::vector<Uuid> entries;
};

// A database last written before the action log: plain rows, migrated up to the last
// migration before it.
Older makeOlder(const DataFolder& data, int companies, int projects, int entries) {
    fs::create_directories(data.folder());
    Database db = Database::open(data.file().string());
    // The mode is recorded in the file itself, so later connections use a write-ahead log too,
    // with its -wal and -shm files beside the database.
    db.query("PRAGMA journal_mode = WAL");
    appMigrator().migrate(db, "v15_agent_made_todo");
    Older older;
    for (int i = 0; i < companies; ++i) {
        older.companies.push_back(testing::insertCompany(db, "Company " + std::to_string(i)));
    }
    // Parents are taken in turn: with three companies, project 3 goes to company 0 again. The
    // index is a remainder by the number of parents, so projects need at least one company and
    // entries at least one project.
    for (int i = 0; i < projects; ++i) {
        Uuid id = Uuid::random();
        db.execute(
            "INSERT INTO project(id, companyId, name, billingType, currencyCode, createdAt, "
            "updatedAt) VALUES (?, ?, ?, 'hourly', 'EUR', '2025-01-01 00:00:00.000', "
            "'2025-01-01 00:00:00.000')",
            {blobOf(id), blobOf(older.companies[std::size_t(i) % older.companies.size()]),
             "Project " + std::to_string(i)});
        older.projects.push_back(id);
    }
    // Each entry has the note it's, which puts a quote through the literals of the log and gives
    // unprovable() a text to find its rows by.
    for (int i = 0; i < entries; ++i) {
        Uuid id = Uuid::random();
        db.execute(
            "INSERT INTO time_entry(id, projectId, startedAt, endedAt, note, createdAt, updatedAt) "
            "VALUES (?, ?, '2025-01-02 09:00:00.000', '2025-01-02 10:00:00.000', 'it''s', "
            "'2025-01-02 09:00:00.000', '2025-01-02 10:00:00.000')",
            {blobOf(id), blobOf(older.projects[std::size_t(i) % older.projects.size()])});
        older.entries.push_back(id);
    }
    return older;
}

// Opens the database in the expectation that it fails and hands back the error. Exceptions of
// another type pass through to the test.
OpenError switchOpenError(const AppDatabase::OpenOptions& options) {
    try {
        AppDatabase::onDisk(options);
    } catch (const OpenError& error) {
        return error;
    }
    ADD_FAILURE() << "the open succeeded";
    // Reached only after the failure is recorded; the value just lets the caller go on to its own
    // checks.
    return OpenError(Case::failed, "", "");
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // A directory iterator gives no fixed order, so the names are sorted to make two listings
    // comparable.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(LogSwitchConversion, EveryRowOfAnOlderDatabaseBecomesOneBaselineInsert) {
    DataFolder data;
    Older older = makeOlder(data, 3, 5, 40);

    auto app = data.open();
    Database& db = app->writer();
    const std::string machine = *app->deviceKey();

    std::vector<std::pair<std::string, Blob>> expected;
    // Takes the ids by value, so sorting them leaves the lists of older as they were made.
    const auto add = [&](const char* table, std::vector<Uuid> ids) {
        std::sort(ids.begin(), ids.end());
        for (const Uuid& id : ids) expected.emplace_back(table, blobOf(id));
    };
    // The order of these calls is the order expected in the log: companies, then projects, then
    // entries, and by id within each table. A parent thus comes before the rows that refer to it.
    add("company", older.companies);
    add("project", older.projects);
    add("time_entry", older.entries);

    std::vector<Row> actions = db.query(
        "SELECT seq, tbl, target, kind, op, atCount, grp, background, machine, atWall, fields "
        "FROM action ORDER BY seq");
    // 3 companies, 5 projects and 40 entries.
    ASSERT_EQ(actions.size(), 48u);
    for (std::size_t i = 0; i < actions.size(); ++i) {
        const Row& action = actions[i];
        EXPECT_EQ(action.integer("seq"), std::int64_t(i + 1));
        EXPECT_EQ(action.text("tbl"), expected[i].first) << i;
        EXPECT_EQ(action.blob("target"), expected[i].second) << i;
        // The kind uses "entry" where the table is called time_entry; the other two kinds use the
        // table's name.
        const std::string noun = expected[i].first == "time_entry" ? "entry" : expected[i].first;
        EXPECT_EQ(action.text("kind"), noun + ".baseline");
        EXPECT_EQ(action.text("op"), "insert");
        EXPECT_EQ(action.integer("atCount"), 0);
        EXPECT_FALSE(action.optionalText("grp"));
        EXPECT_EQ(action.integer("background"), 0);
        EXPECT_EQ(action.text("machine"), machine);
        // The whole conversion carries a single instant, and the log_switched row below must hold
        // the same one.
        EXPECT_EQ(action.integer("atWall"), actions[0].integer("atWall"));
    }
    // The first eight actions are the companies and projects, so index 8 is the first entry. Its
    // note it's is stored as an SQL literal inside the JSON, with the quote doubled.
    EXPECT_NE(actions[8].text("fields").find("\"note\":\"'it''s'\""), std::string::npos)
        << actions[8].text("fields");

    Row mark = *db.queryRow("SELECT fresh, build, at FROM log_switched");
    EXPECT_EQ(mark.integer("fresh"), 0);
    EXPECT_EQ(mark.integer("build"), 104);
    EXPECT_EQ(parseStoredInstant(mark.text("at"))->time_since_epoch().count(),
              actions[0].integer("atWall"));
    EXPECT_FALSE(LogSwitchChecks::isNeeded(db));
    ASSERT_EQ(LogSwitchChecks::backups(data.file()).size(), 1u);
    EXPECT_FALSE(LogSwitchChecks::failureReport(data.file()));

    // The copy holds the database as it was before: no log yet, the same rows.
    Database copy = Database::open(LogSwitchChecks::backups(data.file())[0].string());
    EXPECT_FALSE(copy.tableExists("action"));
    EXPECT_EQ(copy.scalarInteger("SELECT COUNT(*) FROM time_entry"), 40);

    // Closes the database first, so that the second open starts from the file and has to find out
    // there that the switch is done.
    app.reset();
    auto again = data.open();
    EXPECT_EQ(again->writer().scalarInteger("SELECT COUNT(*) FROM action WHERE kind LIKE "
                                            "'%.baseline'"),
              48)
        << "switched once";
    EXPECT_EQ(LogSwitchChecks::backups(data.file()).size(), 1u);
}

TEST(LogSwitchConversion, OnlyDeletionsOfRecordsThatAreGoneBecomeDeletes) {
    DataFolder data;
    Older older = makeOlder(data, 1, 1, 1);
    const Uuid gone = Uuid::random();
    const Uuid goneCompany = Uuid::random();
    {
        // The block ends this plain connection before the app opens the same file.
        Database db = Database::open(data.file().string());
        // Five deletions, of which two should reach the log: the record must be gone, its name
        // must be a uuid and its type must belong to a logged table. The uuids are written in both
        // letter cases, and both forms have to be understood.
        const std::vector<std::pair<std::string, std::string>> tombstones = {
            {"TimeEntry", gone.text()},
            {"TimeEntry", older.entries[0].lowerText()},  // back again
            {"TimeEntry", "not-a-uuid"},
            {"Heartbeat", Uuid::random().text()},  // no logged table
            {"Company", goneCompany.lowerText()},
        };
        for (const auto& [type, name] : tombstones) {
            db.execute(
                "INSERT INTO tombstone(recordType, recordName, deletedAt) VALUES (?, ?, "
                "'2025-01-03 00:00:00.000')",
                {type, name});
        }
    }
    auto app = data.open();
    std::vector<Row> deletes = app->writer().query(
        "SELECT seq, kind, tbl, target, fields FROM action WHERE op = 'delete' ORDER BY seq");
    // The company, the project and the entry that still exist take seq 1 to 3 as inserts, so the
    // deletes start at 4.
    ASSERT_EQ(deletes.size(), 2u);
    // Tombstones are read in type then name order: "Company" before "TimeEntry".
    EXPECT_EQ(deletes[0].integer("seq"), 4);
    EXPECT_EQ(deletes[0].text("kind"), "company.baseline");
    EXPECT_EQ(deletes[0].blob("target"), blobOf(goneCompany));
    EXPECT_EQ(deletes[1].integer("seq"), 5);
    EXPECT_EQ(deletes[1].text("kind"), "entry.baseline");
    EXPECT_EQ(deletes[1].text("tbl"), "time_entry");
    EXPECT_EQ(deletes[1].blob("target"), blobOf(gone));
    // A delete carries no column values, only the target.
    EXPECT_EQ(deletes[1].text("fields"), "{}");
}

TEST(LogSwitchConversion, FinishedEntriesOfRepositoryProjectsHaveTheirCopiesFrozen) {
    DataFolder data;
    Older older = makeOlder(data, 1, 2, 0);
    {
        Database db = Database::open(data.file().string());
        db.execute("UPDATE project SET repository = '/src/app' WHERE id = ?",
                   {blobOf(older.projects[0])});
        for (const Uuid& project : older.projects) {
            // The end time is put into the SQL as text because one of the two is NULL. Each
            // project gets a finished entry and a running one, four in all.
            for (const char* ended : {"'2025-01-02 10:00:00.000'", "NULL"}) {
                db.execute(std::string("INSERT INTO time_entry(id, projectId, startedAt, endedAt, "
                                       "createdAt, updatedAt) VALUES (?, ?, '2025-01-02 "
                                       "09:00:00.000', ") +
                               ended + ", '2025-01-02 09:00:00.000', '2025-01-02 09:00:00.000')",
                           {blobOf(Uuid::random()), blobOf(project)});
            }
        }
    }
    auto app = data.open();
    Database& db = app->writer();
    // Of the four entries only the finished one in the project with a repository qualifies; the
    // next check makes sure that it is that one.
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM time_entry WHERE copiesFrozen = 1"), 1);
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM time_entry WHERE copiesFrozen = 1 AND "
                               "endedAt IS NOT NULL AND projectId = ?",
                               {blobOf(older.projects[0])}),
              1);
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM action WHERE kind NOT LIKE '%.baseline'"), 0)
        << "the repair itself writes no action";
    // The member is compared with the text 1 because fields hold literals as strings. Finding it
    // in an insert shows that the row was repaired before its baseline was written.
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM action WHERE json_extract(fields, "
                               "'$.copiesFrozen') = '1'"),
              1)
        << "the baseline records the repaired row";
}

// The replay rebuilds the tables from the log alone; a refresh that removes a row there
// leaves the database holding a line its log cannot give back.
AppDatabase::OpenOptions unprovable(const DataFolder& data) {
    auto options = data.options();
    // Matches each entry that makeOlder writes, so a database with one entry ends up differing in
    // exactly one line.
    options.dataSteps.refreshLinkCopies = [](Database& db) {
        db.execute("DELETE FROM time_entry WHERE note = 'it''s'");
    };
    return options;
}

TEST(LogSwitchConversion, ASwitchItsLogCannotProveIsPutBackWithAReport) {
    DataFolder data;
    makeOlder(data, 1, 1, 1);
    data.put("device-key", keptKey);
    const std::vector<std::string> before = contentDump(data.file());

    const OpenError failed = switchOpenError(unprovable(data));

    ASSERT_EQ(failed.which(), Case::switchFailed);
    EXPECT_EQ(failed.path(), data.file().string());
    // For a failed switch the detail of the error is the path of the report, which lies next to
    // the database.
    const fs::path report = failed.detail();
    EXPECT_EQ(report.parent_path(), data.folder());
    EXPECT_TRUE(report.filename().string().starts_with("quib-switch-failed-"));
    const std::string text = readFile(report);
    // The single line is the entry that the refresh removed during the replay.
    EXPECT_TRUE(text.starts_with("Build: 104\nQuib could not switch " + data.file().string() +
                                 " to its action log: the replay of the converted log differs "
                                 "from the database in 1 line. The database was put back"))
        << text;
    // The differing lines follow after an empty line, each beginning with the side that holds it;
    // here the database still has the entry and the replay does not.
    EXPECT_NE(text.find("\n\ndatabase: time_entry: "), std::string::npos) << text;

    const std::vector<fs::path> backups = LogSwitchChecks::backups(data.file());
    ASSERT_EQ(backups.size(), 1u);
    // Contents are compared and not bytes, since a copy may lay out the same rows differently. The
    // file has to equal its backup, and through it the state before the attempt.
    EXPECT_EQ(contentDump(data.file()), contentDump(backups[0]));
    EXPECT_EQ(contentDump(data.file()), before);
    // A write-ahead log of the abandoned switch must not stay beside the restored file, where
    // SQLite would look for it on the next open. The name used while restoring must be gone as
    // well.
    for (const std::string& name : namesIn(data.folder())) {
        EXPECT_FALSE(name.ends_with("-wal") || name.ends_with("-shm")) << name;
        EXPECT_FALSE(name.starts_with(".quib-restoring-")) << name;
    }

    // The report blocks every later attempt of this build, and nothing is touched.
    const std::string bytes = readFile(data.file());
    const std::vector<std::string> files = namesIn(data.folder());
    // This open uses the plain options, without the step that broke the first one, and still
    // fails: the report alone decides. The error names that same report, and no second one is
    // written.
    EXPECT_EQ(switchOpenError(data.options()),
              OpenError(Case::switchFailed, data.file().string(), report.string()));
    EXPECT_EQ(readFile(data.file()), bytes);
    EXPECT_EQ(namesIn(data.folder()), files);
}

TEST(LogSwitchConversion, AnyOtherErrorOfTheConversionIsReportedWithItsDescription) {
    DataFolder data;
    makeOlder(data, 1, 1, 1);
    const std::vector<std::string> before = contentDump(data.file());
    auto options = data.options();
    options.dataSteps.alignCurrencies = [](Database&) {
        throw std::runtime_error("no rate for XTS");
    };

    const OpenError failed = switchOpenError(options);

    ASSERT_EQ(failed.which(), Case::switchFailed);
    // The whole report is compared, so after the description of the exception nothing may follow
    // but the line end. There are no differing lines to list, as no replay was compared.
    EXPECT_EQ(readFile(failed.detail()), "Build: 104\nQuib could not switch " +
                                             data.file().string() +
                                             " to its action log: no rate for XTS\n");
    EXPECT_EQ(contentDump(data.file()), before);
}

TEST(LogSwitchConversion, ASecondAttemptAfterTheMigrationsUsesTheEarlierCopy) {
    DataFolder data;
    makeOlder(data, 1, 1, 2);
    const std::vector<std::string> before = contentDump(data.file());
    // The name has the form that LogSwitchChecks::backups looks for, so the open finds this copy
    // and does not make its own.
    const fs::path earlier = data.folder() / "quib-before-action-log-2025-01-01-000000.sqlite";
    {
        // An attempt stopped after its copy and its migrations, before the conversion.
        Database db = Database::open(data.file().string());
        // The copy comes before the migrations; taken after them, it would hold the half-switched
        // schema that the last check rules out.
        db.vacuumInto(earlier);
        appMigrator().migrate(db);
        // Migrating alone does not count as switched. If it did, the open below would skip the
        // conversion and not fail.
        ASSERT_TRUE(LogSwitchChecks::isNeeded(db));
    }

    const OpenError failed = switchOpenError(unprovable(data));

    ASSERT_EQ(failed.which(), Case::switchFailed);
    EXPECT_EQ(LogSwitchChecks::backups(data.file()), std::vector<fs::path>{earlier})
        << "no copy of the half-switched file";
    EXPECT_EQ(contentDump(data.file()), before) << "back to before the migrations";
}

TEST(LogSwitchConversion, TheSafetyCopyTakesOnlyTheKeyFilesThatExist) {
    struct Case {
        bool host;
        std::size_t copies;
    };
    // Without the host file there are copies of the database and of device-key, which makes 2;
    // with it there is one more.
    for (const Case& c : std::vector<Case>{{false, 2}, {true, 3}}) {
        DataFolder data;
        makeOlder(data, 1, 0, 0);
        data.put("device-key", keptKey);
        if (c.host) data.put("device-key-host", testing::hostA);
        auto app = data.open();
        // The key that was in the folder is used as it is, not replaced during the switch.
        EXPECT_EQ(*app->deviceKey(), keptKey);
        std::size_t copies = 0;
        for (const std::string& name : namesIn(data.folder())) {
            // Looks for the marker anywhere in the name, because the copies of the database and of
            // the key files begin differently.
            if (name.find("-before-action-log-") != std::string::npos) ++copies;
        }
        EXPECT_EQ(copies, c.copies) << (c.host ? "with" : "without") << " device-key-host";
    }
}

TEST(LogSwitchConversion, DailyCopiesAreMadeForASwitchedDatabaseOnly) {
    DataFolder data;
    makeOlder(data, 1, 0, 0);
    auto app = data.open();
    // The first call finds no earlier copy and makes one.
    app->dailyCopyIfDue(systemNow());
    EXPECT_EQ(namesIn(data.folder() / "daily-copies").size(), 1u);

    DataFolder fresh;
    // There was no older file here, so the open creates the database with its log from the start,
    // and no folder for copies appears.
    fresh.open()->dailyCopyIfDue(systemNow());
    EXPECT_FALSE(fs::exists(fresh.folder() / "daily-copies"));
    // A database in memory has no file to copy; the call has to return quietly.
    auto memory = AppDatabase::inMemory();
    EXPECT_NO_THROW(memory->dailyCopyIfDue(systemNow()));
}

}  // namespace
}  // namespace quib
