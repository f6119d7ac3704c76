/*
 * Runs the app's migrations on in-memory databases and checks the schema they end in, the data
 * they carry over and the rules of the Migrator itself. The expected names, tables, indexes and
 * triggers are written out here, so a new migration has to be entered in these lists as well.
 * Tests of a single step migrate up to a named migration, put in rows as they looked then and
 * migrate on. The last tests register small migrations of their own to show rollback, the foreign
 * key check and the refusal to run inside a transaction.
 */
#include "database/AppMigrations.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>

#include "database/AgentSession.hpp"
#include "database/Database.hpp"
#include "database/RecordAccess.hpp"
#include "database/SchemaDump.hpp"
#include "database/Transaction.hpp"

namespace quib {
namespace {

using testing::describedColumns;
using testing::objectNames;
using testing::schemaDump;

// The clock the migrations are given. It reads 2023-11-14 22:13:20 UTC, the time that later tests
// expect in columns filled from the current time.
Instant fixedNow() {
    return Instant(std::chrono::milliseconds(1'700'000'000'000));
}  // 2023-11-14

// Makes a new migrator on each call. What has been applied is recorded in the database, so one
// migrator can continue where another stopped.
Migrator migrator() {
    return appMigrator([] { return fixedNow(); });
}

Database migratedDatabase() {
    Database db = Database::openInMemory();
    migrator().migrate(db);
    return db;
}

// Order is position in this list, not the number in the name: v16_sync_locked comes after v25,
// shares its number with v16_action_log, and there is no v12. The full name is what gets recorded
// in schema_migration, so a renamed migration would count as one not yet applied.
const std::vector<std::string> registrationOrder = {"v1_core",
                                                    "v2_sync",
                                                    "v3_company_header",
                                                    "v4_project_cap_reset",
                                                    "v5_sync_pending_generation",
                                                    "v6_time_entry_device_key",
                                                    "v7_heartbeat_entry_fk",
                                                    "v8_archived_at",
                                                    "v9_project_currency",
                                                    "v10_project_color",
                                                    "v11_agent_time",
                                                    "v13_entry_zone",
                                                    "v14_agent_title",
                                                    "v15_agent_made_todo",
                                                    "v16_action_log",
                                                    "v17_device",
                                                    "v18_receiving",
                                                    "v19_settling",
                                                    "v20_compaction",
                                                    "v21_rejoin",
                                                    "v22_path_sync",
                                                    "v23_cloud_path",
                                                    "v24_sync_locked",
                                                    "v25_sync_skips_link_copies",
                                                    "v16_sync_locked",
                                                    "v26_entry_totals_index",
                                                    "v27_open_todo_index",
                                                    "v28_project_read_indexes",
                                                    "v29_entry_device_times",
                                                    "v30_entry_span_index",
                                                    "v31_todo_title_index",
                                                    "v32_action_seen_index",
                                                    "v33_open_todo_rows_index",
                                                    "v34_entry_agent_session_index",
                                                    "v35_entry_odd_times_index",
                                                    "v36_entry_stored_span_index",
                                                    "v37_path_state_stamps_mark",
                                                    "v38_path_index_answers",
                                                    "v39_agent_process_boot",
                                                    "v40_agent_launcher_and_boot_signs",
                                                    "v41_project_billing_index"};

TEST(AppMigrationsTest, RegistersEveryMigrationInOrder) {
    Migrator m = migrator();
    std::vector<std::string> names;
    for (const auto& migration : m.migrations()) names.push_back(migration.name);
    EXPECT_EQ(names, registrationOrder);
}

// The whole schema, column by column, as the migrations define it.
const std::map<std::string, std::vector<std::string>> expectedTables = {
    {"company",
     {"id TEXT NOT NULL PK1", "name TEXT NOT NULL", "colorHex TEXT NOT NULL",
      "currencyCode TEXT NOT NULL", "sortOrder INTEGER NOT NULL DEFAULT 0",
      "isArchived BOOLEAN NOT NULL DEFAULT 0", "createdAt DATETIME NOT NULL",
      "updatedAt DATETIME NOT NULL", "headerValue TEXT", "archivedAt DATETIME", "agent TEXT"}},
    {"project",
     {"id TEXT NOT NULL PK1", "companyId TEXT NOT NULL", "name TEXT NOT NULL",
      "billingType TEXT NOT NULL", "rateMinor INTEGER NOT NULL DEFAULT 0",
      "amountMinor INTEGER NOT NULL DEFAULT 0", "prepaidSeconds INTEGER NOT NULL DEFAULT 0",
      "sortOrder INTEGER NOT NULL DEFAULT 0", "isArchived BOOLEAN NOT NULL DEFAULT 0",
      "createdAt DATETIME NOT NULL", "updatedAt DATETIME NOT NULL", "capReset TEXT",
      "archivedAt DATETIME", "currencyCode TEXT", "colorHex TEXT", "repository TEXT"}},
    {"plan_item",
     {"id TEXT NOT NULL PK1", "projectId TEXT NOT NULL", "title TEXT NOT NULL",
      "plannedDay TEXT NOT NULL", "completedAt DATETIME", "sortOrder INTEGER NOT NULL DEFAULT 0",
      "createdAt DATETIME NOT NULL", "updatedAt DATETIME NOT NULL"}},
    {"time_entry",
     {"id TEXT NOT NULL PK1", "projectId TEXT NOT NULL", "planItemId TEXT",
      "startedAt DATETIME NOT NULL", "endedAt DATETIME", "note TEXT", "createdAt DATETIME NOT NULL",
      "updatedAt DATETIME NOT NULL", "deviceKey TEXT", "agent TEXT", "agentSession TEXT",
      "copiedFromId TEXT", "stretches TEXT", "startZone TEXT",
      "linkCopy BOOLEAN NOT NULL DEFAULT 0", "copiesFrozen BOOLEAN NOT NULL DEFAULT 0"}},
    {"heartbeat", {"entryId TEXT NOT NULL PK1", "lastAliveAt DATETIME NOT NULL"}},
    {"sync_pending",
     {"recordType TEXT NOT NULL PK1", "recordName TEXT NOT NULL PK2",
      "generation INTEGER NOT NULL DEFAULT 0"}},
    {"tombstone",
     {"recordType TEXT NOT NULL PK1", "recordName TEXT NOT NULL PK2",
      "deletedAt DATETIME NOT NULL"}},
    {"sync_record",
     {"recordType TEXT NOT NULL PK1", "recordName TEXT NOT NULL PK2",
      "systemFields BLOB NOT NULL"}},
    {"sync_orphan",
     {"recordType TEXT NOT NULL PK1", "recordName TEXT NOT NULL PK2", "record BLOB NOT NULL"}},
    {"sync_state", {"key TEXT NOT NULL PK1", "value BLOB"}},
    {"sync_locked", {"recordType TEXT NOT NULL PK1", "recordName TEXT NOT NULL PK2"}},
    {"repository_link",
     {"id TEXT NOT NULL PK1", "repository TEXT NOT NULL", "name TEXT NOT NULL", "projectId TEXT",
      "isIgnored BOOLEAN NOT NULL DEFAULT 0", "createdAt DATETIME NOT NULL",
      "updatedAt DATETIME NOT NULL"}},
    {"agent_session",
     {"session TEXT NOT NULL PK1",
      "agent TEXT NOT NULL",
      "entryId TEXT",
      "projectId TEXT",
      "planItemId TEXT",
      "repository TEXT",
      "directory TEXT",
      "state TEXT NOT NULL",
      "promptedAt DATETIME",
      "turnStartedAt DATETIME",
      "turn TEXT",
      "turnEndedAt DATETIME",
      "seenAt DATETIME NOT NULL",
      "pid INTEGER",
      "processStartedAt DATETIME",
      "transcript TEXT",
      "createdAt DATETIME NOT NULL",
      "titleSource TEXT",
      "autoTitle TEXT",
      "madeToDo TEXT",
      "processBoot TEXT",
      "processTicks INTEGER",
      "promptLauncher TEXT",
      "seenBoot TEXT",
      "seenBootMillis INTEGER"}},
    {"link_copy_skip",
     {"id BLOB PK1", "sourceId BLOB NOT NULL", "projectId BLOB NOT NULL",
      "createdAt TEXT NOT NULL"}},
    {"action",
     {"machine TEXT NOT NULL PK1", "seq INTEGER NOT NULL PK2", "atWall INTEGER NOT NULL",
      "atCount INTEGER NOT NULL", "kind TEXT NOT NULL", "grp TEXT", "tbl TEXT NOT NULL",
      "target BLOB NOT NULL", "op TEXT NOT NULL", "fields TEXT NOT NULL",
      "background INTEGER NOT NULL DEFAULT 0", "seen TEXT", "version INTEGER NOT NULL DEFAULT 1",
      "groupEnd INTEGER", "origin TEXT", "saw TEXT"}},
    {"log_seq", {"machine TEXT PK1", "lastSeq INTEGER NOT NULL", "lastWall INTEGER"}},
    {"log_scope",
     {"depth INTEGER PK1", "kind TEXT NOT NULL", "tbl TEXT NOT NULL", "kinds TEXT",
      "background INTEGER NOT NULL DEFAULT 0"}},
    {"log_tx",
     {"atWall INTEGER NOT NULL", "atCount INTEGER NOT NULL", "grp TEXT NOT NULL",
      "machine TEXT NOT NULL"}},
    {"log_quiet", {"why TEXT PK1"}},
    {"log_snapshot",
     {"id INTEGER PK1", "machine TEXT NOT NULL", "firstSeq INTEGER NOT NULL",
      "lastSeq INTEGER NOT NULL", "atWall INTEGER NOT NULL", "atCount INTEGER NOT NULL",
      "folded INTEGER NOT NULL", "createdAt TEXT NOT NULL", "cut INTEGER",
      "overtaken INTEGER NOT NULL DEFAULT 0"}},
    {"device",
     {"id BLOB PK1", "name TEXT NOT NULL", "forgottenAt TEXT", "createdAt TEXT NOT NULL",
      "updatedAt TEXT NOT NULL", "forgottenSeq INTEGER", "successor TEXT", "statedBy TEXT"}},
    {"action_inbox",
     {"machine TEXT NOT NULL PK1", "seq INTEGER NOT NULL PK2", "atWall INTEGER NOT NULL",
      "atCount INTEGER NOT NULL", "kind TEXT NOT NULL", "grp TEXT", "tbl TEXT NOT NULL",
      "target BLOB NOT NULL", "op TEXT NOT NULL", "fields TEXT NOT NULL",
      "background INTEGER NOT NULL DEFAULT 0", "seen TEXT", "version INTEGER NOT NULL DEFAULT 1",
      "groupEnd INTEGER", "receivedAt TEXT NOT NULL", "origin TEXT", "saw TEXT"}},
    {"log_seen", {"machine TEXT PK1", "seq INTEGER NOT NULL"}},
    {"log_clock", {"machine TEXT PK1", "aheadMs INTEGER NOT NULL", "atWall INTEGER NOT NULL"}},
    {"decision",
     {"id BLOB NOT NULL PK1", "tbl TEXT NOT NULL", "record BLOB NOT NULL", "unit TEXT NOT NULL",
      "chosen TEXT NOT NULL", "createdAt TEXT NOT NULL"}},
    {"log_confusion",
     {"id BLOB NOT NULL PK1", "kind TEXT NOT NULL", "tbl TEXT NOT NULL", "record BLOB NOT NULL",
      "unit TEXT NOT NULL", "sides TEXT NOT NULL", "provisional INTEGER NOT NULL",
      "closedBy TEXT"}},
    {"snapshot_head",
     {"id BLOB NOT NULL PK1", "cut INTEGER NOT NULL", "maker TEXT NOT NULL", "covers TEXT NOT NULL",
      "walls TEXT NOT NULL", "createdAt TEXT NOT NULL", "updatedAt TEXT NOT NULL", "folded TEXT"}},
    {"log_compact_try", {"id INTEGER PK1", "day TEXT NOT NULL", "heldBack TEXT"}},
    {"log_join", {"id INTEGER PK1", "joinedAt TEXT NOT NULL"}},
    {"log_refused", {"machine TEXT PK1", "seq INTEGER NOT NULL"}},
    {"path_state",
     {"id INTEGER PK1",      "pathId TEXT",          "pathFrom TEXT",        "lastRunAt TEXT",
      "lastReceiveAt TEXT",  "lastSendAt TEXT",      "lastFoldAt TEXT",      "lastError TEXT",
      "skipped TEXT",        "unreadableSince TEXT", "ownChecked TEXT",      "needsBackup INTEGER",
      "snapshotSentAt TEXT", "snapshotSentKey TEXT", "behind TEXT",          "emptySeenAt TEXT",
      "backedUpFor TEXT",    "joinBackedUpFor TEXT", "refusedSnapshot TEXT", "refusedSince TEXT",
      "unverified TEXT",     "probed TEXT",          "token BLOB",           "pathIndex TEXT",
      "pathNote TEXT",       "ownCheckedMark TEXT",  "indexAnswers BLOB"}},
    {"log_rejoined", {"old TEXT PK1", "new TEXT NOT NULL", "ownTo INTEGER NOT NULL"}},
    {"path_index",
     {"name TEXT PK1", "type TEXT", "key TEXT", "first INTEGER", "last INTEGER", "writer TEXT",
      "format INTEGER", "size INTEGER", "modified REAL", "endsGroup INTEGER", "head TEXT",
      "state TEXT", "batch TEXT", "length INTEGER"}},
    {"log_switched",
     {"id INTEGER PK1", "at TEXT NOT NULL", "build INTEGER NOT NULL", "fresh INTEGER NOT NULL"}},
    {"schema_migration", {"name TEXT NOT NULL PK1"}},
};

TEST(AppMigrationsTest, FreshDatabaseHasExactlyTheSchemaTables) {
    Database db = migratedDatabase();
    std::vector<std::string> tables;
    for (const std::string& name : objectNames(db, "table")) {
        // SQLite creates sqlite_sequence by itself once a table uses AUTOINCREMENT, so it is not
        // part of the schema stated above.
        if (name != "sqlite_sequence") tables.push_back(name);
    }
    std::vector<std::string> expected;
    for (const auto& [name, columns] : expectedTables) expected.push_back(name);
    std::sort(expected.begin(), expected.end());
    // Compares the names first, so a table that is new or gone shows up here; the loop below can
    // only look at tables that are listed.
    EXPECT_EQ(tables, expected);
    for (const auto& [name, columns] : expectedTables) {
        // A column reads as name, type, NOT NULL, default and PK with its place in the primary
        // key: in `action`, machine is PK1 and seq PK2. The order of columns counts too, so one
        // added later by ALTER TABLE stands last in its list, such as seenBootMillis in
        // agent_session.
        EXPECT_EQ(describedColumns(db, name), columns) << "table " << name;
    }
}

TEST(AppMigrationsTest, FreshDatabaseHasTheForeignKeys) {
    Database db = migratedDatabase();
    std::vector<std::string> keys;
    // Asking the listed tables is enough, since the test before this one fails if there are
    // others.
    for (const auto& [table, columns] : expectedTables) {
        for (const ForeignKeyInfo& key : db.foreignKeys(table)) {
            // Gives for example "heartbeat.entryId -> time_entry(id) CASCADE". The delete action
            // is included because it decides what goes along with a row: deleting an entry deletes
            // its heartbeat, but only clears entryId in an agent session.
            keys.push_back(table + "." + key.from + " -> " + key.table + "(" + key.to + ") " +
                           key.onDelete);
        }
    }
    std::vector<std::string> expected = {
        "agent_session.entryId -> time_entry(id) SET NULL",
        "heartbeat.entryId -> time_entry(id) CASCADE",
        "link_copy_skip.projectId -> project(id) CASCADE",
        "link_copy_skip.sourceId -> time_entry(id) CASCADE",
        "plan_item.projectId -> project(id) CASCADE",
        "project.companyId -> company(id) CASCADE",
        "repository_link.projectId -> project(id) CASCADE",
        "time_entry.planItemId -> plan_item(id) SET NULL",
        "time_entry.projectId -> project(id) CASCADE",
    };
    // Just the found keys are sorted, so a new line in the expected list has to go in its
    // alphabetical place.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, expected);
}

TEST(AppMigrationsTest, FreshDatabaseHasTheNamedIndexesAndTriggers) {
    Database db = migratedDatabase();
    std::vector<std::string> indexes = {
        "action_group",
        "action_order",
        "action_parent_link_copy_skip_projectId",
        "action_parent_link_copy_skip_sourceId",
        "action_parent_plan_item_projectId",
        "action_parent_project_companyId",
        "action_parent_repository_link_projectId",
        "action_parent_time_entry_planItemId",
        "action_parent_time_entry_projectId",
        "action_seen_wall",
        "action_target",
        "index_plan_item_on_projectId",
        "index_project_on_companyId",
        "index_time_entry_on_projectId",
        "log_confusion_record",
        "plan_item_on_plannedDay",
        "plan_item_open",
        "plan_item_open_rows",
        "plan_item_title_key",
        "project_billing",
        "project_repository",
        "time_entry_agent_session",
        "time_entry_device_times",
        "time_entry_odd_times",
        "time_entry_on_copiedFromId",
        "time_entry_on_endedAt",
        "time_entry_on_planItemId",
        "time_entry_on_startedAt",
        "time_entry_span",
        "time_entry_stored_spans",
        "time_entry_totals",
    };
    // The list above is compared as it stands, so a new index belongs in its sorted place there.
    EXPECT_EQ(objectNames(db, "index"), indexes);
    // sqlite_master keeps the text of the CREATE statement, so even the line break before WHERE
    // counts. The index covers just the actions of one table and is built on a value taken out of
    // their JSON.
    EXPECT_EQ(db.scalar("SELECT sql FROM sqlite_master WHERE name = "
                        "'action_parent_link_copy_skip_sourceId'"),
              DatabaseValue("CREATE INDEX action_parent_link_copy_skip_sourceId ON "
                            "action(json_extract(fields, '$.sourceId'))\nWHERE tbl = "
                            "'link_copy_skip'"));

    std::vector<std::string> triggers;
    // Trigger names follow one pattern, table, purpose and operation, as in "project_log_insert".
    // These nine tables write to the action log.
    for (std::string table : {"company", "project", "plan_item", "time_entry", "repository_link",
                              "link_copy_skip", "device", "decision", "snapshot_head"}) {
        for (std::string op : {"insert", "update", "delete"}) {
            triggers.push_back(table + "_log_" + op);
        }
    }
    // Five of those tables also have the triggers for row sync.
    for (std::string table : {"company", "project", "plan_item", "time_entry", "repository_link"}) {
        for (std::string op : {"insert", "update", "delete"}) {
            triggers.push_back(table + "_sync_" + op);
        }
    }
    // 9 tables times 3 operations and 5 times 3 make 27 + 15 = 42. This guards the generated list,
    // so that a slip in the loops is not mistaken for a fault of the schema.
    ASSERT_EQ(triggers.size(), 42u);
    std::sort(triggers.begin(), triggers.end());
    EXPECT_EQ(objectNames(db, "trigger"), triggers);
    // Only the time entries' row-sync triggers skip link copies.
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND "
                               "sql LIKE '%AND NOT ___.linkCopy%'"),
              3);
}

// Only the statement that states the whole condition of the open to-dos' rows index reads
// from it: the others' plans, and with them the order they find rows in, stay as they were.
TEST(AppMigrationsTest, TheOpenToDoRowsIndexServesOnlyTheStatementThatAsksForIt) {
    Database db = migratedDatabase();
    // EXPLAIN QUERY PLAN describes how a statement would run without running it, so the UPDATE
    // below changes nothing. The details of all steps are joined into one string to be searched.
    const auto plan = [&](const std::string& sql) {
        std::string steps;
        for (const Row& row : db.query("EXPLAIN QUERY PLAN " + sql)) steps += row.text("detail");
        return steps;
    };
    // SQLite uses a partial index only if the statement's own WHERE implies the index's condition.
    // These four ask for open to-dos but say nothing of sortOrder, so the index is closed to them.
    for (const std::string sql :
         {"SELECT * FROM plan_item WHERE projectId = x'00' AND completedAt IS NULL ORDER BY "
          "createdAt",
          "SELECT * FROM plan_item WHERE completedAt IS NULL",
          "SELECT id, title FROM plan_item WHERE completedAt IS NULL AND projectId = x'00'",
          "UPDATE plan_item SET plannedDay = '2030-01-01' WHERE completedAt IS NULL AND "
          "plannedDay < '2030-01-01'"}) {
        EXPECT_EQ(plan(sql).find("plan_item_open_rows"), std::string::npos) << sql;
    }
    // sortOrder is declared NOT NULL, so the extra condition filters out no row; it is there to
    // let the planner take the index. COVERING means that the four columns are read from the index
    // without visiting the table, which holds only while the statement asks for no others.
    EXPECT_NE(plan("SELECT rowid, id, projectId, title FROM plan_item WHERE completedAt IS NULL "
                   "AND sortOrder IS NOT NULL")
                  .find("COVERING INDEX plan_item_open_rows"),
              std::string::npos);
}

// A report holding an agent's entry looks up the other entries of its session: through the
// sessions' index, never a walk of every entry.
TEST(AppMigrationsTest, AnAgentSessionsEntriesAreFoundThroughTheirIndex) {
    Database db = migratedDatabase();
    std::string steps;
    for (const Row& row : db.query("EXPLAIN QUERY PLAN SELECT * FROM time_entry WHERE "
                                   "\"agentSession\" IN ('a', 'b') ORDER BY rowid")) {
        steps += row.text("detail");
    }
    // The index name appears in the plan only when it is used; a walk of the table would read as a
    // scan without it. The joined steps are printed on failure to show what was chosen instead.
    EXPECT_NE(steps.find("INDEX time_entry_agent_session"), std::string::npos) << steps;
}

TEST(AppMigrationsTest, EmptyDatabaseEndsSwitchedAndComplete) {
    Database db = migratedDatabase();
    // The row exists only because the database held no records: one with records is left without
    // this table, as DatabaseWithRecordsIsLeftForTheSwitch shows.
    Row row = *db.queryRow("SELECT id, at, build, fresh FROM log_switched");
    EXPECT_EQ(row.integer("id"), 1);
    EXPECT_EQ(row.text("at"), "2023-11-14 22:13:20.000");
    // The build number recorded with the switch, the same 104 as in the facts of the crash report
    // tests. It has to follow the number the library uses.
    EXPECT_EQ(row.integer("build"), 104);
    EXPECT_EQ(row.integer("fresh"), 1);
    Migrator m = migrator();
    EXPECT_TRUE(m.completed(db));
    EXPECT_FALSE(m.superseded(db));
    // The applied names come back in the order of registration. Sorted by name, v10 would stand
    // before v1_core's successors and v16_sync_locked next to v16_action_log.
    EXPECT_EQ(m.appliedMigrations(db), registrationOrder);
    // Keys are off while migrations run, so this shows that they were switched on again
    // afterwards.
    EXPECT_EQ(db.scalarInteger("PRAGMA foreign_keys"), 1);
    // Running again changes nothing.
    std::vector<std::string> before = schemaDump(db);
    // With all names recorded there is nothing left to run, and the schema stays as it was,
    // statement for statement.
    m.migrate(db);
    EXPECT_EQ(schemaDump(db), before);
}

TEST(AppMigrationsTest, DatabaseStoppedAfterAnyMigrationReachesTheSameSchema) {
    Database reference = migratedDatabase();
    std::vector<std::string> full = schemaDump(reference);
    // Takes each of the 41 names as the point where an older build stopped, so an upgrade from
    // there has to give the same schema as a new database. A migration that builds on something
    // made only in a later step, or on a text that has since changed, fails here with the name of
    // its stop.
    for (const std::string& stop : registrationOrder) {
        Database db = Database::openInMemory();
        migrator().migrate(db, stop);
        Migrator m = migrator();
        EXPECT_EQ(m.appliedMigrations(db).back(), stop);
        // Complete means that the last one has been applied too. For that stop the second run
        // below has nothing to do and still has to give the full schema.
        EXPECT_EQ(m.completed(db), stop == registrationOrder.back());
        m.migrate(db);
        EXPECT_EQ(schemaDump(db), full) << "stopped after " << stop;
    }
}

TEST(AppMigrationsTest, UnknownRecordedMigrationMarksNewerDatabase) {
    Database db = migratedDatabase();
    db.execute("INSERT INTO schema_migration(name) VALUES ('v99_future')");
    // The two answers are independent. A recorded name that this migrator does not know makes the
    // database superseded; completed asks only whether the known ones are all recorded, and they
    // are.
    EXPECT_TRUE(migrator().superseded(db));
    EXPECT_TRUE(migrator().completed(db));
}

// Seeds one company, project, to-do and entry with text ids the way the
// earliest builds stored them.
void seedRecords(Database& db) {
    // The X'..' literals are blobs, which SQLite keeps as blobs even in a TEXT column, so later
    // statements have to look for X'01' and not '01'. Acme is archived and was updated in 2030,
    // after the tests' fixed clock; its project Site is archived with an earlier date, and Beta is
    // not archived. The statements name only columns that exist by v6, so the rows can be put in
    // at that stage or later.
    db.executeScript(R"sql(
INSERT INTO company(id, name, colorHex, currencyCode, sortOrder, isArchived, createdAt, updatedAt)
VALUES (X'01', 'Acme', '#112233', 'EUR', 0, 1,
        '2023-01-01 00:00:00.000', '2030-01-01 00:00:00.000'),
       (X'02', 'Beta', '#445566', 'USD', 1, 0,
        '2023-01-01 00:00:00.000', '2023-02-01 00:00:00.000');
INSERT INTO project(id, companyId, name, billingType, isArchived, createdAt, updatedAt)
VALUES (X'11', X'01', 'Site', 'hourly', 1,
        '2023-01-01 00:00:00.000', '2023-03-01 00:00:00.000'),
       (X'12', X'02', 'App', 'hourly', 0,
        '2023-01-01 00:00:00.000', '2023-03-01 00:00:00.000');
INSERT INTO time_entry(id, projectId, startedAt, createdAt, updatedAt)
VALUES (X'21', X'11', '2023-04-01 09:00:00.000',
        '2023-04-01 09:00:00.000', '2023-04-01 09:00:00.000');
)sql");
}

TEST(AppMigrationsTest, DatabaseWithRecordsIsLeftForTheSwitch) {
    Database db = Database::openInMemory();
    // Stops just before v16_action_log, so the records are older than the log and no trigger has
    // written an action for them.
    migrator().migrate(db, "v15_agent_made_todo");
    seedRecords(db);
    migrator().migrate(db);
    // The remaining migrations run, but a database that already has records does not get
    // log_switched, and its rows are not copied into the log either. An empty one gets both the
    // table and its row at once.
    EXPECT_FALSE(db.tableExists("log_switched"));
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM action"), 0);
}

TEST(AppMigrationsTest, EarlyMigrationsCarryTheirData) {
    Database db = Database::openInMemory();
    // The stages matter: v7, v8 and v9 each change rows that have to be there before they run.
    migrator().migrate(db, "v6_time_entry_device_key");
    seedRecords(db);
    // The heartbeat for X'99' has no entry. It can be stored at this stage because the reference
    // to time_entry only comes with v7. Seeding has queued rows for upload through the sync
    // triggers, and clearing the queue removes them from the counts that follow.
    db.executeScript(
        "INSERT INTO heartbeat(entryId, lastAliveAt) VALUES (X'21', '2023-04-01 09:05:00.000'), "
        "(X'99', '2023-04-01 09:05:00.000');"
        "DELETE FROM sync_pending;");
    migrator().migrate(db, "v8_archived_at");
    // Cleared once more after v7 and v8, so that the count of 0 below speaks of v9 alone.
    db.executeScript("DELETE FROM sync_pending");
    migrator().migrate(db, "v9_project_currency");

    // v7: only the heartbeat whose entry exists survives, and it follows its entry.
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM heartbeat"), 1);
    // v8: an archived row changed after the migration's time gets that time.
    EXPECT_EQ(db.scalar("SELECT archivedAt FROM company WHERE id = X'01'"),
              DatabaseValue("2023-11-14 22:13:20.000"));
    // The earlier of the row's updatedAt and the current time is taken. Here that is updatedAt,
    // 2023-03-01; for the company above, updated in 2030, it was the clock's 2023-11-14.
    EXPECT_EQ(db.scalar("SELECT archivedAt FROM project WHERE id = X'11'"),
              DatabaseValue("2023-03-01 00:00:00.000"));
    EXPECT_TRUE(isNull(db.scalar("SELECT archivedAt FROM company WHERE id = X'02'")));
    // v9: every project gets its company's currency, without queuing uploads.
    EXPECT_EQ(db.scalar("SELECT currencyCode FROM project WHERE id = X'11'"), DatabaseValue("EUR"));
    EXPECT_EQ(db.scalar("SELECT currencyCode FROM project WHERE id = X'12'"), DatabaseValue("USD"));
    // v9 may not leave its 'applying' mark behind in sync_state.
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM sync_state WHERE key = 'applying'"), 0);
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM sync_pending"), 0);

    migrator().migrate(db);
    // Shows that the reference added by v7 still works after the later migrations: the heartbeat
    // goes with its entry.
    db.execute("DELETE FROM time_entry WHERE id = X'21'");
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM heartbeat"), 0);
}

TEST(AppMigrationsTest, ConditionalColumnsAreAddedOnlyWhenMissing) {
    Database db = Database::openInMemory();
    migrator().migrate(db, "v14_agent_title");
    // Adds by hand the column that v15 would add. SQLite refuses a second column of the same name,
    // so v15 has to look first or this run would throw.
    db.executeScript("ALTER TABLE agent_session ADD COLUMN madeToDo TEXT");
    migrator().migrate(db, "v15_agent_made_todo");
    EXPECT_EQ(db.columnNames("agent_session").back(), "madeToDo");

    // A sync_pending made without generation gets it, and the triggers anew.
    Database early = Database::openInMemory();
    migrator().migrate(early, "v4_project_cap_reset");
    // Rebuilds the table in its form without a generation and takes away one trigger, which v5
    // then has to bring back.
    early.executeScript(
        "DROP TRIGGER company_sync_insert; DROP TABLE sync_pending;"
        "CREATE TABLE sync_pending (recordType TEXT NOT NULL, recordName TEXT NOT NULL, "
        "PRIMARY KEY (recordType, recordName));");
    migrator().migrate(early, "v5_sync_pending_generation");
    EXPECT_EQ(describedColumns(early, "sync_pending").back(),
              "generation INTEGER NOT NULL DEFAULT 0");
    // Four tables with three triggers each at this stage. The full schema has fifteen, as a fifth
    // table joins later.
    EXPECT_EQ(early.scalarInteger(
                  "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE "
                  "'%_sync_%'"),
              12);
}

TEST(AppMigrationsTest, AnAgentSessionRowFromBeforeTheBootClockKeepsItsProcess) {
    Database db = Database::openInMemory();
    // The last stage before v39 and v40, which bring the columns for the boot clock and the
    // launcher.
    migrator().migrate(db, "v38_path_index_answers");
    db.execute(
        "INSERT INTO agent_session(session, agent, state, seenAt, pid, processStartedAt, "
        "createdAt) VALUES ('s', 'claude', 'working', '2024-01-01 10:00:00.000', 4242, "
        "'2024-01-01 09:00:00.120', '2024-01-01 09:30:00.000')");
    migrator().migrate(db);
    // Reading through AgentSession also checks that the record type copes with a row whose new
    // columns are all NULL. If the row were lost, at(0) would throw.
    AgentSession row = fetchRecords<AgentSession>(db).at(0);
    EXPECT_EQ(row.pid, 4242);
    // The milliseconds have to survive: together with the pid, the start time says which process
    // the row means.
    EXPECT_EQ(row.processStartedAt, parseStoredInstant("2024-01-01 09:00:00.120"));
    // The migration does not invent a boot or a tick count from the wall clock time; absent means
    // not known.
    EXPECT_FALSE(row.processBoot.has_value());
    EXPECT_FALSE(row.processTicks.has_value());
    // Nor does it know its prompt's launcher or its last sign on the boot clock: its
    // silence goes by the wall clock, as before.
    EXPECT_FALSE(row.promptLauncher.has_value());
    EXPECT_FALSE(row.seenBootMillis.has_value());
}

TEST(AppMigrationsTest, ReceivingMarksTheLastActionOfEachGroup) {
    Database db = Database::openInMemory();
    // Stops before v18, so the actions below go in without a groupEnd and the migration has to
    // work it out from the rows.
    migrator().migrate(db, "v17_device");
    db.executeScript(R"sql(
INSERT INTO action(machine, seq, atWall, atCount, kind, grp, tbl, target, op, fields)
VALUES ('A', 1, 1, 0, 'company.create', 'g1', 'company', X'01', 'insert', '{}'),
       ('A', 2, 1, 0, 'company.create', 'g1', 'company', X'01', 'insert', '{}'),
       ('A', 3, 2, 0, 'company.create', 'g2', 'company', X'01', 'insert', '{}'),
       ('B', 1, 1, 0, 'company.create', 'g1', 'company', X'01', 'insert', '{}'),
       ('A', 4, 3, 0, 'unscoped', NULL, 'company', X'01', 'insert', '{}');
)sql");
    // Runs v18, which marks the groups, and v19, which fills log_seen, and goes no further.
    migrator().migrate(db, "v19_settling");
    std::vector<std::string> marks;
    for (const Row& row :
         db.query("SELECT machine, seq, groupEnd FROM action ORDER BY machine, seq")) {
        auto end = row.optionalInteger("groupEnd");
        marks.push_back(row.text("machine") + std::to_string(row.integer("seq")) + "=" +
                        (end ? std::to_string(*end) : "NULL"));
    }
    // A group is a machine together with its grp. In A's g1 the row with seq 2 is the last, so A1
    // gets 0 and A2 gets 1; g2 has one row, which is its own end. B's g1 is a separate group
    // despite the same name, so B1 gets 1 as well. A4 belongs to no group and stays NULL.
    EXPECT_EQ(marks, (std::vector<std::string>{"A1=0", "A2=1", "A3=1", "A4=NULL", "B1=1"}));
    // v19 fills log_seen from the log.
    EXPECT_EQ(db.scalarInteger("SELECT seq FROM log_seen WHERE machine = 'A'"), 4);
    EXPECT_EQ(db.scalarInteger("SELECT seq FROM log_seen WHERE machine = 'B'"), 1);
}

TEST(AppMigrationsTest, PathSyncFillsRejoinedFromForgottenMachines) {
    Database db = Database::openInMemory();
    migrator().migrate(db, "v21_rejoin");
    db.execute("INSERT INTO log_quiet(why) VALUES ('test')");
    // Three devices for three cases: a successor without a forgottenSeq, a successor with one, and
    // no successor. The ids are 16-byte blobs, while successors are text in lower case.
    db.executeScript(R"sql(
INSERT INTO device(id, name, createdAt, updatedAt, successor, forgottenSeq)
VALUES (X'000102030405060708090A0B0C0D0E0F', 'Old', 'a', 'b',
        'aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee', NULL),
       (X'100102030405060708090A0B0C0D0E0F', 'Older', 'a', 'b',
        'ffffffff-bbbb-cccc-dddd-eeeeeeeeeeee', 17),
       (X'200102030405060708090A0B0C0D0E0F', 'Here', 'a', 'b', NULL, NULL);
)sql");
    migrator().migrate(db, "v22_path_sync");
    std::vector<Row> rows = db.query("SELECT old, new, ownTo FROM log_rejoined ORDER BY old");
    // The device without a successor gives no row. ASSERT stops the test here, as the lines below
    // would otherwise index past the end.
    ASSERT_EQ(rows.size(), 2u);
    // The blob id becomes UUID text with hyphens and capitals, and the successor is put in
    // capitals too, so that both columns have one form and can be compared as text.
    EXPECT_EQ(rows[0].text("old"), "00010203-0405-0607-0809-0A0B0C0D0E0F");
    EXPECT_EQ(rows[0].text("new"), "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE");
    // A missing forgottenSeq turns into the largest 64-bit integer, a limit that no seq can
    // exceed. A known one, 17 in the next row, is taken over as it is.
    EXPECT_EQ(rows[0].integer("ownTo"), 9223372036854775807);
    EXPECT_EQ(rows[1].integer("ownTo"), 17);
}

TEST(MigratorTest, FailingMigrationLeavesTheDatabaseAsBefore) {
    Migrator m;
    m.registerMigration("one", [](Database& db) { db.executeScript("CREATE TABLE a (x)"); });
    // Fails at its second statement, after the first has already made a table, so the test can
    // tell whether that table is taken back.
    m.registerMigration("two", [](Database& db) {
        db.executeScript("CREATE TABLE b (x)");
        db.executeScript("INSERT INTO nowhere VALUES (1)");
    });
    m.registerMigration("three", [](Database& db) { db.executeScript("CREATE TABLE c (x)"); });
    Database db = Database::openInMemory();
    EXPECT_THROW(m.migrate(db), DatabaseError);
    // Each migration is committed by itself: "one" stays applied and recorded, "two" is undone
    // with its table b, and "three" is not tried. Running on past a failure would put later steps
    // on a schema they do not expect.
    EXPECT_EQ(m.appliedMigrations(db), (std::vector<std::string>{"one"}));
    EXPECT_TRUE(db.tableExists("a"));
    EXPECT_FALSE(db.tableExists("b"));
    EXPECT_FALSE(db.tableExists("c"));
    // After the throw the connection has to be usable again: no transaction left open, and foreign
    // keys back on.
    EXPECT_FALSE(db.inTransaction());
    EXPECT_EQ(db.scalarInteger("PRAGMA foreign_keys"), 1);
    // The name is all that is recorded of a migration, so two with the same name could not be told
    // apart. The second is refused at registration, before it touches a database.
    EXPECT_THROW(m.registerMigration("one", [](Database&) {}), std::logic_error);
}

TEST(MigratorTest, ForeignKeysAreOffInsideAndCheckedBeforeCommit) {
    Migrator m;
    m.registerMigration("parent", [](Database& db) {
        db.executeScript(
            "CREATE TABLE p (id INTEGER PRIMARY KEY);"
            "CREATE TABLE c (pid INTEGER REFERENCES p(id));");
    });
    m.registerMigration("dangling", [](Database& db) {
        EXPECT_EQ(db.scalarInteger("PRAGMA foreign_keys"), 0);
        db.executeScript("INSERT INTO c VALUES (5)");  // accepted while keys are off
    });
    Database db = Database::openInMemory();
    try {
        m.migrate(db);
        // Reached only if migrate does not throw. FAIL ends the test there, so the checks after
        // the catch run only for the expected error.
        FAIL() << "no error";
    } catch (const DatabaseError& error) {
        // The row in c points to a parent 5 that does not exist. The check before commit finds it
        // and reports the same extended code that SQLite gives for a broken reference.
        EXPECT_EQ(error.code(), SQLITE_CONSTRAINT_FOREIGNKEY);
    }
    EXPECT_EQ(m.appliedMigrations(db), (std::vector<std::string>{"parent"}));
    // The insert had succeeded inside the migration, so an empty table shows that the whole step
    // was rolled back, not just left unrecorded.
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM c"), 0);
    EXPECT_EQ(db.scalarInteger("PRAGMA foreign_keys"), 1);
}

TEST(MigratorTest, RefusesToRunInsideATransaction) {
    Database db = Database::openInMemory();
    Transaction transaction(db);
    // In an open transaction the keys could not be switched off, and the caller's rollback could
    // undo migrations already reported as done. migrate therefore throws instead of joining in.
    EXPECT_THROW(migrator().migrate(db), DatabaseError);
}

}  // namespace
}  // namespace quib
