#include "database/AppMigrations.hpp"

#include <algorithm>
#include <chrono>

#include "database/Database.hpp"
#include "database/LogSwitch.hpp"
#include "database/LoggedTable.hpp"
#include "database/LoggingTriggers.hpp"
#include "database/ParentLinks.hpp"
#include "database/SyncRecordType.hpp"

namespace quib {

namespace {

void v1Core(Database& db) {
    db.executeScript(R"sql(
CREATE TABLE company (
    id TEXT PRIMARY KEY NOT NULL,
    name TEXT NOT NULL,
    colorHex TEXT NOT NULL,
    currencyCode TEXT NOT NULL,
    sortOrder INTEGER NOT NULL DEFAULT 0,
    isArchived BOOLEAN NOT NULL DEFAULT 0,
    createdAt DATETIME NOT NULL,
    updatedAt DATETIME NOT NULL
);
CREATE TABLE project (
    id TEXT PRIMARY KEY NOT NULL,
    companyId TEXT NOT NULL REFERENCES company(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    billingType TEXT NOT NULL,
    rateMinor INTEGER NOT NULL DEFAULT 0,
    amountMinor INTEGER NOT NULL DEFAULT 0,
    prepaidSeconds INTEGER NOT NULL DEFAULT 0,
    sortOrder INTEGER NOT NULL DEFAULT 0,
    isArchived BOOLEAN NOT NULL DEFAULT 0,
    createdAt DATETIME NOT NULL,
    updatedAt DATETIME NOT NULL
);
CREATE INDEX index_project_on_companyId ON project(companyId);
CREATE TABLE plan_item (
    id TEXT PRIMARY KEY NOT NULL,
    projectId TEXT NOT NULL REFERENCES project(id) ON DELETE CASCADE,
    title TEXT NOT NULL,
    plannedDay TEXT NOT NULL,
    completedAt DATETIME,
    sortOrder INTEGER NOT NULL DEFAULT 0,
    createdAt DATETIME NOT NULL,
    updatedAt DATETIME NOT NULL
);
CREATE INDEX index_plan_item_on_projectId ON plan_item(projectId);
CREATE INDEX plan_item_on_plannedDay ON plan_item(plannedDay);
CREATE TABLE time_entry (
    id TEXT PRIMARY KEY NOT NULL,
    projectId TEXT NOT NULL REFERENCES project(id) ON DELETE CASCADE,
    planItemId TEXT REFERENCES plan_item(id) ON DELETE SET NULL,
    startedAt DATETIME NOT NULL,
    endedAt DATETIME,
    note TEXT,
    createdAt DATETIME NOT NULL,
    updatedAt DATETIME NOT NULL
);
CREATE INDEX index_time_entry_on_projectId ON time_entry(projectId);
CREATE INDEX time_entry_on_planItemId ON time_entry(planItemId);
CREATE INDEX time_entry_on_startedAt ON time_entry(startedAt);
CREATE INDEX time_entry_on_endedAt ON time_entry(endedAt);
CREATE TABLE heartbeat (
    entryId TEXT PRIMARY KEY NOT NULL,
    lastAliveAt DATETIME NOT NULL
);
)sql");
}

void v2Sync(Database& db) {
    db.executeScript(R"sql(
CREATE TABLE sync_pending (
    recordType TEXT NOT NULL,
    recordName TEXT NOT NULL,
    generation INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (recordType, recordName)
);
CREATE TABLE tombstone (
    recordType TEXT NOT NULL,
    recordName TEXT NOT NULL,
    deletedAt DATETIME NOT NULL,
    PRIMARY KEY (recordType, recordName)
);
CREATE TABLE sync_record (
    recordType TEXT NOT NULL,
    recordName TEXT NOT NULL,
    systemFields BLOB NOT NULL,
    PRIMARY KEY (recordType, recordName)
);
CREATE TABLE sync_orphan (
    recordType TEXT NOT NULL,
    recordName TEXT NOT NULL,
    record BLOB NOT NULL,
    PRIMARY KEY (recordType, recordName)
);
CREATE TABLE sync_state (
    key TEXT PRIMARY KEY NOT NULL,
    value BLOB
);
)sql");
    for (SyncRecordType type : {SyncRecordType::company, SyncRecordType::project,
                                SyncRecordType::planItem, SyncRecordType::timeEntry}) {
        installSyncTriggers(db, type, false);
    }
}

void v5SyncPendingGeneration(Database& db) {
    std::vector<std::string> columns = db.columnNames("sync_pending");
    if (std::find(columns.begin(), columns.end(), "generation") == columns.end()) {
        db.executeScript(
            "ALTER TABLE sync_pending ADD COLUMN generation INTEGER NOT NULL DEFAULT 0");
    }
    reinstallSyncTriggers(db);
}

void v7HeartbeatEntryFk(Database& db) {
    db.executeScript(R"sql(
CREATE TABLE heartbeat_new (
    entryId TEXT PRIMARY KEY NOT NULL REFERENCES time_entry(id) ON DELETE CASCADE,
    lastAliveAt DATETIME NOT NULL
);
INSERT INTO heartbeat_new (entryId, lastAliveAt)
SELECT h.entryId, h.lastAliveAt FROM heartbeat h
JOIN time_entry e ON e.id = h.entryId;
DROP TABLE heartbeat;
ALTER TABLE heartbeat_new RENAME TO heartbeat;
)sql");
}

void v8ArchivedAt(Database& db, Instant now) {
    std::string at = storedInstantText(now);
    db.executeScript("ALTER TABLE company ADD COLUMN archivedAt DATETIME");
    db.execute("UPDATE company SET archivedAt = MIN(updatedAt, :now) WHERE isArchived = 1", {at});
    db.executeScript("ALTER TABLE project ADD COLUMN archivedAt DATETIME");
    db.execute("UPDATE project SET archivedAt = MIN(updatedAt, :now) WHERE isArchived = 1", {at});
}

void v9ProjectCurrency(Database& db) {
    db.executeScript("ALTER TABLE project ADD COLUMN currencyCode TEXT");
    db.executeScript("INSERT OR REPLACE INTO sync_state(key, value) VALUES ('applying', 1)");
    try {
        db.executeScript(
            "UPDATE project SET currencyCode = (SELECT currencyCode FROM company WHERE company.id "
            "= project.companyId)");
        db.executeScript("DELETE FROM sync_state WHERE key = 'applying'");
    } catch (...) {
        // The flag must not outlive a failed run, even before the rollback.
        try {
            db.executeScript("DELETE FROM sync_state WHERE key = 'applying'");
        } catch (...) {
        }
        throw;
    }
}

void v11AgentTime(Database& db) {
    db.executeScript(R"sql(
ALTER TABLE company ADD COLUMN agent TEXT;
ALTER TABLE project ADD COLUMN repository TEXT;
ALTER TABLE time_entry ADD COLUMN agent TEXT;
ALTER TABLE time_entry ADD COLUMN agentSession TEXT;
ALTER TABLE time_entry ADD COLUMN copiedFromId TEXT;
ALTER TABLE time_entry ADD COLUMN stretches TEXT;
CREATE INDEX time_entry_on_copiedFromId ON time_entry(copiedFromId);
CREATE TABLE repository_link (
    id TEXT PRIMARY KEY NOT NULL,
    repository TEXT NOT NULL,
    name TEXT NOT NULL,
    projectId TEXT REFERENCES project(id) ON DELETE CASCADE,
    isIgnored BOOLEAN NOT NULL DEFAULT 0,
    createdAt DATETIME NOT NULL,
    updatedAt DATETIME NOT NULL
);
)sql");
    installSyncTriggers(db, SyncRecordType::repositoryLink, false);
    db.executeScript(R"sql(
CREATE TABLE agent_session (
    session TEXT PRIMARY KEY NOT NULL,
    agent TEXT NOT NULL,
    entryId TEXT REFERENCES time_entry(id) ON DELETE SET NULL,
    projectId TEXT,
    planItemId TEXT,
    repository TEXT,
    directory TEXT,
    state TEXT NOT NULL,
    promptedAt DATETIME,
    turnStartedAt DATETIME,
    turn TEXT,
    turnEndedAt DATETIME,
    seenAt DATETIME NOT NULL,
    pid INTEGER,
    processStartedAt DATETIME,
    transcript TEXT,
    createdAt DATETIME NOT NULL
);
)sql");
}

void v15AgentMadeToDo(Database& db) {
    std::vector<std::string> columns = db.columnNames("agent_session");
    if (std::find(columns.begin(), columns.end(), "madeToDo") == columns.end()) {
        db.executeScript("ALTER TABLE agent_session ADD COLUMN madeToDo TEXT");
    }
}

void v39AgentProcessBoot(Database& db) {
    std::vector<std::string> columns = db.columnNames("agent_session");
    if (std::find(columns.begin(), columns.end(), "processBoot") == columns.end()) {
        db.executeScript(
            "ALTER TABLE agent_session ADD COLUMN processBoot TEXT;\n"
            "ALTER TABLE agent_session ADD COLUMN processTicks INTEGER;");
    }
}

void v40AgentLauncherAndBootSigns(Database& db) {
    std::vector<std::string> columns = db.columnNames("agent_session");
    if (std::find(columns.begin(), columns.end(), "promptLauncher") == columns.end()) {
        db.executeScript(
            "ALTER TABLE agent_session ADD COLUMN promptLauncher TEXT;\n"
            "ALTER TABLE agent_session ADD COLUMN seenBoot TEXT;\n"
            "ALTER TABLE agent_session ADD COLUMN seenBootMillis INTEGER;");
    }
}

void v16ActionLog(Database& db, Instant now) {
    db.executeScript(R"sql(
ALTER TABLE time_entry ADD COLUMN linkCopy BOOLEAN NOT NULL DEFAULT 0;
ALTER TABLE time_entry ADD COLUMN copiesFrozen BOOLEAN NOT NULL DEFAULT 0;
CREATE TABLE link_copy_skip (
    id BLOB PRIMARY KEY,
    sourceId BLOB NOT NULL REFERENCES time_entry(id) ON DELETE CASCADE,
    projectId BLOB NOT NULL REFERENCES project(id) ON DELETE CASCADE,
    createdAt TEXT NOT NULL
);
)sql");
    db.executeScript(R"sql(
CREATE TABLE action (
    machine TEXT NOT NULL,
    seq INTEGER NOT NULL,
    atWall INTEGER NOT NULL,
    atCount INTEGER NOT NULL,
    kind TEXT NOT NULL,
    grp TEXT,
    tbl TEXT NOT NULL,
    target BLOB NOT NULL,
    op TEXT NOT NULL,
    fields TEXT NOT NULL,
    background INTEGER NOT NULL DEFAULT 0,
    seen TEXT,
    version INTEGER NOT NULL DEFAULT 1,
    PRIMARY KEY (machine, seq)
);
CREATE INDEX action_order ON action(atWall, atCount, machine, seq);
CREATE INDEX action_target ON action(tbl, target);
CREATE INDEX action_group ON action(grp);
CREATE TABLE log_seq (
    machine TEXT PRIMARY KEY,
    lastSeq INTEGER NOT NULL
);
CREATE TABLE log_scope (
    depth INTEGER PRIMARY KEY,
    kind TEXT NOT NULL,
    tbl TEXT NOT NULL,
    kinds TEXT,
    background INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE log_tx (
    atWall INTEGER NOT NULL,
    atCount INTEGER NOT NULL,
    grp TEXT NOT NULL,
    machine TEXT NOT NULL
);
CREATE TABLE log_quiet (
    why TEXT PRIMARY KEY
);
)sql");
    db.executeScript(R"sql(
CREATE TABLE IF NOT EXISTS log_snapshot (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    machine TEXT NOT NULL,
    firstSeq INTEGER NOT NULL,
    lastSeq INTEGER NOT NULL,
    atWall INTEGER NOT NULL,
    atCount INTEGER NOT NULL,
    folded INTEGER NOT NULL,
    createdAt TEXT NOT NULL
);
)sql");
    installLoggingTriggers(db);
    for (LoggedTable table : allLoggedTables) {
        std::string name(tableName(table));
        if (!db.tableExists(name)) continue;
        // The name comes from the fixed list of logged tables, never from data.
        if (db.scalarInteger("SELECT EXISTS(SELECT 1 FROM " + name + ")") != 0) return;
    }
    // Nothing to convert: the database is born on the log.
    LogSwitch::markSwitched(db, true, now);
}

void v17Device(Database& db) {
    db.executeScript(R"sql(
CREATE TABLE device (
    id BLOB PRIMARY KEY,
    name TEXT NOT NULL,
    forgottenAt TEXT,
    createdAt TEXT NOT NULL,
    updatedAt TEXT NOT NULL
);
ALTER TABLE log_seq ADD COLUMN lastWall INTEGER;
)sql");
    installLoggingTriggers(db);
}

void v18Receiving(Database& db) {
    db.executeScript(R"sql(
CREATE TABLE action_inbox (
    machine TEXT NOT NULL,
    seq INTEGER NOT NULL,
    atWall INTEGER NOT NULL,
    atCount INTEGER NOT NULL,
    kind TEXT NOT NULL,
    grp TEXT,
    tbl TEXT NOT NULL,
    target BLOB NOT NULL,
    op TEXT NOT NULL,
    fields TEXT NOT NULL,
    background INTEGER NOT NULL DEFAULT 0,
    seen TEXT,
    version INTEGER NOT NULL DEFAULT 1,
    groupEnd INTEGER,
    receivedAt TEXT NOT NULL,
    PRIMARY KEY (machine, seq)
);
CREATE TABLE log_seen (
    machine TEXT PRIMARY KEY,
    seq INTEGER NOT NULL
);
CREATE TABLE log_clock (
    machine TEXT PRIMARY KEY,
    aheadMs INTEGER NOT NULL,
    atWall INTEGER NOT NULL
);
)sql");
    db.executeScript("ALTER TABLE action ADD COLUMN groupEnd INTEGER");
    db.executeScript(
        "UPDATE action SET groupEnd = CASE WHEN seq = (SELECT MAX(a.seq) FROM action a\n    WHERE "
        "a.machine = action.machine AND a.grp = action.grp) THEN 1 ELSE 0 END\nWHERE grp IS NOT "
        "NULL");
    db.executeScript("ALTER TABLE device ADD COLUMN forgottenSeq INTEGER");
    installLoggingTriggers(db);
}

void v19Settling(Database& db) {
    db.executeScript(R"sql(
CREATE TABLE decision (
    id BLOB PRIMARY KEY NOT NULL,
    tbl TEXT NOT NULL,
    record BLOB NOT NULL,
    unit TEXT NOT NULL,
    chosen TEXT NOT NULL,
    createdAt TEXT NOT NULL
);
CREATE TABLE log_confusion (
    id BLOB PRIMARY KEY NOT NULL,
    kind TEXT NOT NULL,
    tbl TEXT NOT NULL,
    record BLOB NOT NULL,
    unit TEXT NOT NULL,
    sides TEXT NOT NULL,
    provisional INTEGER NOT NULL,
    closedBy TEXT
);
CREATE INDEX log_confusion_record ON log_confusion(tbl, record);
INSERT INTO log_seen(machine, seq) SELECT machine, MAX(seq) FROM action WHERE true GROUP BY machine
ON CONFLICT(machine) DO UPDATE SET seq = MAX(seq, excluded.seq);
)sql");
    installLoggingTriggers(db);
}

void v20Compaction(Database& db) {
    db.executeScript(R"sql(
CREATE TABLE snapshot_head (
    id BLOB PRIMARY KEY NOT NULL,
    cut INTEGER NOT NULL,
    maker TEXT NOT NULL,
    covers TEXT NOT NULL,
    walls TEXT NOT NULL,
    createdAt TEXT NOT NULL,
    updatedAt TEXT NOT NULL
);
CREATE TABLE log_compact_try (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    day TEXT NOT NULL,
    heldBack TEXT
);
ALTER TABLE action ADD COLUMN origin TEXT;
ALTER TABLE action_inbox ADD COLUMN origin TEXT;
ALTER TABLE log_snapshot ADD COLUMN cut INTEGER;
ALTER TABLE log_snapshot ADD COLUMN overtaken INTEGER NOT NULL DEFAULT 0;
)sql");
    ensureParentIndexes(db);
    installLoggingTriggers(db);
}

void v21Rejoin(Database& db) {
    db.executeScript(R"sql(
ALTER TABLE device ADD COLUMN successor TEXT;
ALTER TABLE device ADD COLUMN statedBy TEXT;
ALTER TABLE action ADD COLUMN saw TEXT;
ALTER TABLE action_inbox ADD COLUMN saw TEXT;
CREATE TABLE log_join (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    joinedAt TEXT NOT NULL
);
CREATE TABLE log_refused (
    machine TEXT PRIMARY KEY,
    seq INTEGER NOT NULL
);
)sql");
    installLoggingTriggers(db);
}

void v22PathSync(Database& db) {
    db.executeScript(R"sql(
CREATE TABLE path_state (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    pathId TEXT,
    pathFrom TEXT,
    lastRunAt TEXT,
    lastReceiveAt TEXT,
    lastSendAt TEXT,
    lastFoldAt TEXT,
    lastError TEXT,
    skipped TEXT,
    unreadableSince TEXT,
    ownChecked TEXT,
    needsBackup INTEGER,
    snapshotSentAt TEXT,
    snapshotSentKey TEXT,
    behind TEXT,
    emptySeenAt TEXT,
    backedUpFor TEXT,
    joinBackedUpFor TEXT,
    refusedSnapshot TEXT,
    refusedSince TEXT,
    unverified TEXT,
    probed TEXT,
    token BLOB,
    pathIndex TEXT
);
)sql");
    db.executeScript(
        "CREATE TABLE log_rejoined (\n    old TEXT PRIMARY KEY,\n    new TEXT NOT NULL,\n    ownTo "
        "INTEGER NOT NULL\n);\n"
        "INSERT OR IGNORE INTO log_rejoined(old, new, ownTo)\n    SELECT upper(hex(substr(id, 1, "
        "4))) || '-' || upper(hex(substr(id, 5, 2))) || '-' || upper(hex(substr(id, 7, 2)))\n      "
        "  || '-' || upper(hex(substr(id, 9, 2))) || '-' || upper(hex(substr(id, 11, 6))),\n       "
        " "
        "upper(successor), COALESCE(forgottenSeq, 9223372036854775807)\n    FROM device WHERE "
        "successor IS NOT NULL;");
    db.executeScript("ALTER TABLE snapshot_head ADD COLUMN folded TEXT");
    installLoggingTriggers(db);
}

void v23CloudPath(Database& db) {
    db.executeScript(R"sql(
CREATE TABLE path_index (
    name TEXT PRIMARY KEY,
    type TEXT,
    key TEXT,
    first INTEGER,
    last INTEGER,
    writer TEXT,
    format INTEGER,
    size INTEGER,
    modified REAL,
    endsGroup INTEGER,
    head TEXT,
    state TEXT,
    batch TEXT,
    length INTEGER
);
ALTER TABLE path_state ADD COLUMN pathNote TEXT;
)sql");
}

void syncLocked(Database& db) {
    if (db.tableExists("sync_locked")) return;
    db.executeScript(R"sql(
CREATE TABLE sync_locked (
    recordType TEXT NOT NULL,
    recordName TEXT NOT NULL,
    PRIMARY KEY (recordType, recordName)
);
)sql");
}

}  // namespace

Migrator appMigrator(std::function<Instant()> now) {
    Migrator m;
    m.registerMigration("v1_core", v1Core);
    m.registerMigration("v2_sync", v2Sync);
    m.registerMigration("v3_company_header", [](Database& db) {
        db.executeScript("ALTER TABLE company ADD COLUMN headerValue TEXT");
    });
    m.registerMigration("v4_project_cap_reset", [](Database& db) {
        db.executeScript("ALTER TABLE project ADD COLUMN capReset TEXT");
    });
    m.registerMigration("v5_sync_pending_generation", v5SyncPendingGeneration);
    m.registerMigration("v6_time_entry_device_key", [](Database& db) {
        db.executeScript("ALTER TABLE time_entry ADD COLUMN deviceKey TEXT");
    });
    m.registerMigration("v7_heartbeat_entry_fk", v7HeartbeatEntryFk);
    m.registerMigration("v8_archived_at", [now](Database& db) { v8ArchivedAt(db, now()); });
    m.registerMigration("v9_project_currency", v9ProjectCurrency);
    m.registerMigration("v10_project_color", [](Database& db) {
        db.executeScript("ALTER TABLE project ADD COLUMN colorHex TEXT");
    });
    m.registerMigration("v11_agent_time", v11AgentTime);
    m.registerMigration("v13_entry_zone", [](Database& db) {
        db.executeScript("ALTER TABLE time_entry ADD COLUMN startZone TEXT");
    });
    m.registerMigration("v14_agent_title", [](Database& db) {
        db.executeScript(
            "ALTER TABLE agent_session ADD COLUMN titleSource TEXT;\n"
            "ALTER TABLE agent_session ADD COLUMN autoTitle TEXT;");
    });
    m.registerMigration("v15_agent_made_todo", v15AgentMadeToDo);
    m.registerMigration("v16_action_log", [now](Database& db) { v16ActionLog(db, now()); });
    m.registerMigration("v17_device", v17Device);
    m.registerMigration("v18_receiving", v18Receiving);
    m.registerMigration("v19_settling", v19Settling);
    m.registerMigration("v20_compaction", v20Compaction);
    m.registerMigration("v21_rejoin", v21Rejoin);
    m.registerMigration("v22_path_sync", v22PathSync);
    m.registerMigration("v23_cloud_path", v23CloudPath);
    m.registerMigration("v24_sync_locked", syncLocked);
    m.registerMigration("v25_sync_skips_link_copies", excludeLinkCopiesFromSync);
    m.registerMigration("v16_sync_locked", syncLocked);
    // Every list sums each project's time: with the three columns in one index the sums
    // read the index alone, in project order, instead of visiting every entry row.
    m.registerMigration("v26_entry_totals_index", [](Database& db) {
        db.executeScript(
            "CREATE INDEX time_entry_totals ON time_entry(projectId, startedAt, endedAt)");
    });
    // A day's to-do list shows every open to-do: the few open ones among years of
    // finished ones are found in this small index instead of a walk over all of them.
    m.registerMigration("v27_open_todo_index", [](Database& db) {
        db.executeScript(
            "CREATE INDEX plan_item_open ON plan_item(completedAt) WHERE completedAt IS NULL");
    });
    // Two project reads run on every command that shows a day or ends a change group:
    // the live retainers, and the projects bound to a repository. Both are found in a
    // small index instead of a walk over every project; each write of a project keeps
    // them up to date for a few more steps.
    m.registerMigration("v28_project_read_indexes", [](Database& db) {
        db.executeScript(
            "CREATE INDEX project_live_billing ON project(billingType) WHERE isArchived = 0;\n"
            "CREATE INDEX project_repository ON project(repository) WHERE repository IS NOT "
            "NULL;");
    });
    // The machine list and a machine's last change read, per machine key in any letter case,
    // the latest time an entry of it started or ended: from this index a few steps per key,
    // instead of grouping every entry ever recorded.
    m.registerMigration("v29_entry_device_times", [](Database& db) {
        db.executeScript(
            "CREATE INDEX time_entry_device_times ON time_entry(UPPER(deviceKey), "
            "COALESCE(endedAt, startedAt))");
    });
    // A period's entries are read from the start index, from the start of the period less
    // the longest span of any entry: this index answers that span, and the running entries,
    // which have none, without a walk over every entry.
    m.registerMigration("v30_entry_span_index", [](Database& db) {
        db.executeScript("CREATE INDEX time_entry_span ON time_entry(" + std::string(entrySpanSQL) +
                         ")");
    });
    // The verbs that change one to-do find it by its title or id: this index answers the
    // title, and the primary key the id, instead of a walk over every to-do ever planned.
    m.registerMigration("v31_todo_title_index", [](Database& db) {
        db.executeScript("CREATE INDEX plan_item_title_key ON plan_item(" +
                         std::string(todoTitleKeySQL) + ")");
    });
    // Settling a few records takes the clocks of every action from the oldest of theirs on;
    // until the first action with a seen clock, each holds its own machine's past alone. This
    // index finds where that stretch ends (years of one Mac's work before it first synced)
    // in a step, and holds only the actions that carry a seen clock.
    m.registerMigration("v32_action_seen_index", [](Database& db) {
        db.executeScript("CREATE INDEX action_seen_wall ON action(atWall) WHERE seen IS NOT NULL");
    });
    // The reports window's drop panel lists every open to-do under its project, in the
    // to-dos' own order: this small index holds all it reads of them, so it reads no row.
    // Its condition's second term, true of every row, is one no other statement states:
    // no other read or write can take it, so none changes the order it finds rows in.
    m.registerMigration("v33_open_todo_rows_index", [](Database& db) {
        db.executeScript(
            "CREATE INDEX plan_item_open_rows ON plan_item(completedAt, projectId, plannedDay, "
            "sortOrder, createdAt, id, title) WHERE completedAt IS NULL AND sortOrder IS NOT "
            "NULL");
    });
    // A report that holds an agent's entry finds the other entries of its session, to show
    // what was already copied: only agents' entries carry a session, so this index is small
    // and that look-up reads them instead of walking every entry ever tracked.
    m.registerMigration("v34_entry_agent_session_index", [](Database& db) {
        db.executeScript(
            "CREATE INDEX time_entry_agent_session ON time_entry(agentSession) "
            "WHERE agentSession IS NOT NULL");
    });
    // A cap that resets monthly shows the time of the current month alone: the entries that
    // can reach into it are the recent ones of the project index, and the few whose times
    // are of another form, which this small index holds, wherever they fall.
    m.registerMigration("v35_entry_odd_times_index", [](Database& db) {
        db.executeScript("CREATE INDEX time_entry_odd_times ON time_entry(projectId) WHERE " +
                         std::string(entryOddTimesSQL));
    });
    // A priced project's time before a range is the sum of its whole history: the rows long
    // done are summed from this index, one stored span a row, and only the recent ones and
    // those of other forms are read time by time.
    m.registerMigration("v36_entry_stored_span_index", [](Database& db) {
        db.executeScript(
            "CREATE INDEX time_entry_stored_spans ON time_entry(projectId, startedAt, endedAt, " +
            std::string(entryStoredSpanSQL) + ")");
    });
    // A held path knows the stamps a pass hands it by the mark they were stored under,
    // instead of comparing every one of this Mac's files each pass. Rows kept from before
    // have no mark: their next write makes one.
    m.registerMigration("v37_path_state_stamps_mark", [](Database& db) {
        db.executeScript("ALTER TABLE path_state ADD COLUMN ownCheckedMark TEXT");
    });
    // A path resumed in a new process answers a pass that finds nothing new from what it
    // derived from its index rows, stored beside them, instead of reading every row again.
    // Rows kept from before hold none, and are read as before.
    m.registerMigration("v38_path_index_answers", [](Database& db) {
        db.executeScript("ALTER TABLE path_state ADD COLUMN indexAnswers BLOB");
    });
    // A session's agent process is known again by where it began on the boot clock, which
    // no step of the wall clock moves. Rows kept from before hold none, and are judged by
    // their wall-clock start as before.
    m.registerMigration("v39_agent_process_boot", v39AgentProcessBoot);
    // A session remembers where its turn's prompt was launched from, so that a Stop from the
    // same shell is known to follow it, and reads its last sign of life on the boot clock too,
    // so that a step of the wall clock is never taken for silence. The table is this Mac's
    // own and never travels.
    m.registerMigration("v40_agent_launcher_and_boot_signs", v40AgentLauncherAndBootSigns);
    // A day's money counts the retainers archived since the day began beside the live ones:
    // one index of every project's billing finds them all in one read, where the live
    // retainers had an index of their own.
    m.registerMigration("v41_project_billing_index", [](Database& db) {
        db.executeScript(
            "DROP INDEX IF EXISTS project_live_billing;\n"
            "CREATE INDEX project_billing ON project(billingType);");
    });
    return m;
}

Migrator appMigrator() {
    return appMigrator([] { return toInstant(std::chrono::system_clock::now()); });
}

}  // namespace quib
