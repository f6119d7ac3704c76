-- A database as Quib left it before it kept an action log: its schema after the migration
-- "v15_agent_made_todo", with no rows. The fault and kill harnesses build their older
-- folders from it (quibcheck.make_older).

CREATE TABLE schema_migration (name TEXT NOT NULL PRIMARY KEY);

CREATE TABLE company (
    id TEXT PRIMARY KEY NOT NULL,
    name TEXT NOT NULL,
    colorHex TEXT NOT NULL,
    currencyCode TEXT NOT NULL,
    sortOrder INTEGER NOT NULL DEFAULT 0,
    isArchived BOOLEAN NOT NULL DEFAULT 0,
    createdAt DATETIME NOT NULL,
    updatedAt DATETIME NOT NULL
, headerValue TEXT, archivedAt DATETIME, agent TEXT);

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
, capReset TEXT, archivedAt DATETIME, currencyCode TEXT, colorHex TEXT, repository TEXT);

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
, deviceKey TEXT, agent TEXT, agentSession TEXT, copiedFromId TEXT, stretches TEXT, startZone TEXT);

CREATE INDEX index_time_entry_on_projectId ON time_entry(projectId);

CREATE INDEX time_entry_on_planItemId ON time_entry(planItemId);

CREATE INDEX time_entry_on_startedAt ON time_entry(startedAt);

CREATE INDEX time_entry_on_endedAt ON time_entry(endedAt);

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

CREATE TRIGGER company_sync_insert AFTER INSERT ON company WHEN (SELECT value FROM sync_state WHERE key = 'applying') IS NULL
BEGIN
    INSERT INTO sync_pending(recordType, recordName, generation) VALUES ('Company', (substr(hex(NEW.id),1,8)||'-'||substr(hex(NEW.id),9,4)||'-'||substr(hex(NEW.id),13,4)||'-'||substr(hex(NEW.id),17,4)||'-'||substr(hex(NEW.id),21,12)), 0)
        ON CONFLICT(recordType, recordName) DO UPDATE SET generation = generation + 1;
    DELETE FROM tombstone WHERE recordType = 'Company' AND recordName = (substr(hex(NEW.id),1,8)||'-'||substr(hex(NEW.id),9,4)||'-'||substr(hex(NEW.id),13,4)||'-'||substr(hex(NEW.id),17,4)||'-'||substr(hex(NEW.id),21,12));
END;

CREATE TRIGGER company_sync_update AFTER UPDATE ON company WHEN (SELECT value FROM sync_state WHERE key = 'applying') IS NULL
BEGIN
    INSERT INTO sync_pending(recordType, recordName, generation) VALUES ('Company', (substr(hex(NEW.id),1,8)||'-'||substr(hex(NEW.id),9,4)||'-'||substr(hex(NEW.id),13,4)||'-'||substr(hex(NEW.id),17,4)||'-'||substr(hex(NEW.id),21,12)), 0)
        ON CONFLICT(recordType, recordName) DO UPDATE SET generation = generation + 1;
END;

CREATE TRIGGER company_sync_delete AFTER DELETE ON company WHEN (SELECT value FROM sync_state WHERE key = 'applying') IS NULL
BEGIN
    DELETE FROM sync_pending WHERE recordType = 'Company' AND recordName = (substr(hex(OLD.id),1,8)||'-'||substr(hex(OLD.id),9,4)||'-'||substr(hex(OLD.id),13,4)||'-'||substr(hex(OLD.id),17,4)||'-'||substr(hex(OLD.id),21,12));
    DELETE FROM sync_orphan WHERE recordType = 'Company' AND recordName = (substr(hex(OLD.id),1,8)||'-'||substr(hex(OLD.id),9,4)||'-'||substr(hex(OLD.id),13,4)||'-'||substr(hex(OLD.id),17,4)||'-'||substr(hex(OLD.id),21,12));
    INSERT INTO tombstone(recordType, recordName, deletedAt)
        VALUES ('Company', (substr(hex(OLD.id),1,8)||'-'||substr(hex(OLD.id),9,4)||'-'||substr(hex(OLD.id),13,4)||'-'||substr(hex(OLD.id),17,4)||'-'||substr(hex(OLD.id),21,12)), strftime('%Y-%m-%d %H:%M:%f', 'now'))
        ON CONFLICT(recordType, recordName) DO UPDATE SET deletedAt = excluded.deletedAt;
END;

CREATE TRIGGER project_sync_insert AFTER INSERT ON project WHEN (SELECT value FROM sync_state WHERE key = 'applying') IS NULL
BEGIN
    INSERT INTO sync_pending(recordType, recordName, generation) VALUES ('Project', (substr(hex(NEW.id),1,8)||'-'||substr(hex(NEW.id),9,4)||'-'||substr(hex(NEW.id),13,4)||'-'||substr(hex(NEW.id),17,4)||'-'||substr(hex(NEW.id),21,12)), 0)
        ON CONFLICT(recordType, recordName) DO UPDATE SET generation = generation + 1;
    DELETE FROM tombstone WHERE recordType = 'Project' AND recordName = (substr(hex(NEW.id),1,8)||'-'||substr(hex(NEW.id),9,4)||'-'||substr(hex(NEW.id),13,4)||'-'||substr(hex(NEW.id),17,4)||'-'||substr(hex(NEW.id),21,12));
END;

CREATE TRIGGER project_sync_update AFTER UPDATE ON project WHEN (SELECT value FROM sync_state WHERE key = 'applying') IS NULL
BEGIN
    INSERT INTO sync_pending(recordType, recordName, generation) VALUES ('Project', (substr(hex(NEW.id),1,8)||'-'||substr(hex(NEW.id),9,4)||'-'||substr(hex(NEW.id),13,4)||'-'||substr(hex(NEW.id),17,4)||'-'||substr(hex(NEW.id),21,12)), 0)
        ON CONFLICT(recordType, recordName) DO UPDATE SET generation = generation + 1;
END;

CREATE TRIGGER project_sync_delete AFTER DELETE ON project WHEN (SELECT value FROM sync_state WHERE key = 'applying') IS NULL
BEGIN
    DELETE FROM sync_pending WHERE recordType = 'Project' AND recordName = (substr(hex(OLD.id),1,8)||'-'||substr(hex(OLD.id),9,4)||'-'||substr(hex(OLD.id),13,4)||'-'||substr(hex(OLD.id),17,4)||'-'||substr(hex(OLD.id),21,12));
    DELETE FROM sync_orphan WHERE recordType = 'Project' AND recordName = (substr(hex(OLD.id),1,8)||'-'||substr(hex(OLD.id),9,4)||'-'||substr(hex(OLD.id),13,4)||'-'||substr(hex(OLD.id),17,4)||'-'||substr(hex(OLD.id),21,12));
    INSERT INTO tombstone(recordType, recordName, deletedAt)
        VALUES ('Project', (substr(hex(OLD.id),1,8)||'-'||substr(hex(OLD.id),9,4)||'-'||substr(hex(OLD.id),13,4)||'-'||substr(hex(OLD.id),17,4)||'-'||substr(hex(OLD.id),21,12)), strftime('%Y-%m-%d %H:%M:%f', 'now'))
        ON CONFLICT(recordType, recordName) DO UPDATE SET deletedAt = excluded.deletedAt;
END;

CREATE TRIGGER plan_item_sync_insert AFTER INSERT ON plan_item WHEN (SELECT value FROM sync_state WHERE key = 'applying') IS NULL
BEGIN
    INSERT INTO sync_pending(recordType, recordName, generation) VALUES ('PlanItem', (substr(hex(NEW.id),1,8)||'-'||substr(hex(NEW.id),9,4)||'-'||substr(hex(NEW.id),13,4)||'-'||substr(hex(NEW.id),17,4)||'-'||substr(hex(NEW.id),21,12)), 0)
        ON CONFLICT(recordType, recordName) DO UPDATE SET generation = generation + 1;
    DELETE FROM tombstone WHERE recordType = 'PlanItem' AND recordName = (substr(hex(NEW.id),1,8)||'-'||substr(hex(NEW.id),9,4)||'-'||substr(hex(NEW.id),13,4)||'-'||substr(hex(NEW.id),17,4)||'-'||substr(hex(NEW.id),21,12));
END;

CREATE TRIGGER plan_item_sync_update AFTER UPDATE ON plan_item WHEN (SELECT value FROM sync_state WHERE key = 'applying') IS NULL
BEGIN
    INSERT INTO sync_pending(recordType, recordName, generation) VALUES ('PlanItem', (substr(hex(NEW.id),1,8)||'-'||substr(hex(NEW.id),9,4)||'-'||substr(hex(NEW.id),13,4)||'-'||substr(hex(NEW.id),17,4)||'-'||substr(hex(NEW.id),21,12)), 0)
        ON CONFLICT(recordType, recordName) DO UPDATE SET generation = generation + 1;
END;

CREATE TRIGGER plan_item_sync_delete AFTER DELETE ON plan_item WHEN (SELECT value FROM sync_state WHERE key = 'applying') IS NULL
BEGIN
    DELETE FROM sync_pending WHERE recordType = 'PlanItem' AND recordName = (substr(hex(OLD.id),1,8)||'-'||substr(hex(OLD.id),9,4)||'-'||substr(hex(OLD.id),13,4)||'-'||substr(hex(OLD.id),17,4)||'-'||substr(hex(OLD.id),21,12));
    DELETE FROM sync_orphan WHERE recordType = 'PlanItem' AND recordName = (substr(hex(OLD.id),1,8)||'-'||substr(hex(OLD.id),9,4)||'-'||substr(hex(OLD.id),13,4)||'-'||substr(hex(OLD.id),17,4)||'-'||substr(hex(OLD.id),21,12));
    INSERT INTO tombstone(recordType, recordName, deletedAt)
        VALUES ('PlanItem', (substr(hex(OLD.id),1,8)||'-'||substr(hex(OLD.id),9,4)||'-'||substr(hex(OLD.id),13,4)||'-'||substr(hex(OLD.id),17,4)||'-'||substr(hex(OLD.id),21,12)), strftime('%Y-%m-%d %H:%M:%f', 'now'))
        ON CONFLICT(recordType, recordName) DO UPDATE SET deletedAt = excluded.deletedAt;
END;

CREATE TRIGGER time_entry_sync_insert AFTER INSERT ON time_entry WHEN (SELECT value FROM sync_state WHERE key = 'applying') IS NULL
BEGIN
    INSERT INTO sync_pending(recordType, recordName, generation) VALUES ('TimeEntry', (substr(hex(NEW.id),1,8)||'-'||substr(hex(NEW.id),9,4)||'-'||substr(hex(NEW.id),13,4)||'-'||substr(hex(NEW.id),17,4)||'-'||substr(hex(NEW.id),21,12)), 0)
        ON CONFLICT(recordType, recordName) DO UPDATE SET generation = generation + 1;
    DELETE FROM tombstone WHERE recordType = 'TimeEntry' AND recordName = (substr(hex(NEW.id),1,8)||'-'||substr(hex(NEW.id),9,4)||'-'||substr(hex(NEW.id),13,4)||'-'||substr(hex(NEW.id),17,4)||'-'||substr(hex(NEW.id),21,12));
END;

CREATE TRIGGER time_entry_sync_update AFTER UPDATE ON time_entry WHEN (SELECT value FROM sync_state WHERE key = 'applying') IS NULL
BEGIN
    INSERT INTO sync_pending(recordType, recordName, generation) VALUES ('TimeEntry', (substr(hex(NEW.id),1,8)||'-'||substr(hex(NEW.id),9,4)||'-'||substr(hex(NEW.id),13,4)||'-'||substr(hex(NEW.id),17,4)||'-'||substr(hex(NEW.id),21,12)), 0)
        ON CONFLICT(recordType, recordName) DO UPDATE SET generation = generation + 1;
END;

CREATE TRIGGER time_entry_sync_delete AFTER DELETE ON time_entry WHEN (SELECT value FROM sync_state WHERE key = 'applying') IS NULL
BEGIN
    DELETE FROM sync_pending WHERE recordType = 'TimeEntry' AND recordName = (substr(hex(OLD.id),1,8)||'-'||substr(hex(OLD.id),9,4)||'-'||substr(hex(OLD.id),13,4)||'-'||substr(hex(OLD.id),17,4)||'-'||substr(hex(OLD.id),21,12));
    DELETE FROM sync_orphan WHERE recordType = 'TimeEntry' AND recordName = (substr(hex(OLD.id),1,8)||'-'||substr(hex(OLD.id),9,4)||'-'||substr(hex(OLD.id),13,4)||'-'||substr(hex(OLD.id),17,4)||'-'||substr(hex(OLD.id),21,12));
    INSERT INTO tombstone(recordType, recordName, deletedAt)
        VALUES ('TimeEntry', (substr(hex(OLD.id),1,8)||'-'||substr(hex(OLD.id),9,4)||'-'||substr(hex(OLD.id),13,4)||'-'||substr(hex(OLD.id),17,4)||'-'||substr(hex(OLD.id),21,12)), strftime('%Y-%m-%d %H:%M:%f', 'now'))
        ON CONFLICT(recordType, recordName) DO UPDATE SET deletedAt = excluded.deletedAt;
END;

CREATE TABLE "heartbeat" (
    entryId TEXT PRIMARY KEY NOT NULL REFERENCES time_entry(id) ON DELETE CASCADE,
    lastAliveAt DATETIME NOT NULL
);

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

CREATE TRIGGER repository_link_sync_insert AFTER INSERT ON repository_link WHEN (SELECT value FROM sync_state WHERE key = 'applying') IS NULL
BEGIN
    INSERT INTO sync_pending(recordType, recordName, generation) VALUES ('RepositoryLink', (substr(hex(NEW.id),1,8)||'-'||substr(hex(NEW.id),9,4)||'-'||substr(hex(NEW.id),13,4)||'-'||substr(hex(NEW.id),17,4)||'-'||substr(hex(NEW.id),21,12)), 0)
        ON CONFLICT(recordType, recordName) DO UPDATE SET generation = generation + 1;
    DELETE FROM tombstone WHERE recordType = 'RepositoryLink' AND recordName = (substr(hex(NEW.id),1,8)||'-'||substr(hex(NEW.id),9,4)||'-'||substr(hex(NEW.id),13,4)||'-'||substr(hex(NEW.id),17,4)||'-'||substr(hex(NEW.id),21,12));
END;

CREATE TRIGGER repository_link_sync_update AFTER UPDATE ON repository_link WHEN (SELECT value FROM sync_state WHERE key = 'applying') IS NULL
BEGIN
    INSERT INTO sync_pending(recordType, recordName, generation) VALUES ('RepositoryLink', (substr(hex(NEW.id),1,8)||'-'||substr(hex(NEW.id),9,4)||'-'||substr(hex(NEW.id),13,4)||'-'||substr(hex(NEW.id),17,4)||'-'||substr(hex(NEW.id),21,12)), 0)
        ON CONFLICT(recordType, recordName) DO UPDATE SET generation = generation + 1;
END;

CREATE TRIGGER repository_link_sync_delete AFTER DELETE ON repository_link WHEN (SELECT value FROM sync_state WHERE key = 'applying') IS NULL
BEGIN
    DELETE FROM sync_pending WHERE recordType = 'RepositoryLink' AND recordName = (substr(hex(OLD.id),1,8)||'-'||substr(hex(OLD.id),9,4)||'-'||substr(hex(OLD.id),13,4)||'-'||substr(hex(OLD.id),17,4)||'-'||substr(hex(OLD.id),21,12));
    DELETE FROM sync_orphan WHERE recordType = 'RepositoryLink' AND recordName = (substr(hex(OLD.id),1,8)||'-'||substr(hex(OLD.id),9,4)||'-'||substr(hex(OLD.id),13,4)||'-'||substr(hex(OLD.id),17,4)||'-'||substr(hex(OLD.id),21,12));
    INSERT INTO tombstone(recordType, recordName, deletedAt)
        VALUES ('RepositoryLink', (substr(hex(OLD.id),1,8)||'-'||substr(hex(OLD.id),9,4)||'-'||substr(hex(OLD.id),13,4)||'-'||substr(hex(OLD.id),17,4)||'-'||substr(hex(OLD.id),21,12)), strftime('%Y-%m-%d %H:%M:%f', 'now'))
        ON CONFLICT(recordType, recordName) DO UPDATE SET deletedAt = excluded.deletedAt;
END;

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
, titleSource TEXT, autoTitle TEXT, madeToDo TEXT);

INSERT INTO schema_migration(name) VALUES ('v1_core');
INSERT INTO schema_migration(name) VALUES ('v2_sync');
INSERT INTO schema_migration(name) VALUES ('v3_company_header');
INSERT INTO schema_migration(name) VALUES ('v4_project_cap_reset');
INSERT INTO schema_migration(name) VALUES ('v5_sync_pending_generation');
INSERT INTO schema_migration(name) VALUES ('v6_time_entry_device_key');
INSERT INTO schema_migration(name) VALUES ('v7_heartbeat_entry_fk');
INSERT INTO schema_migration(name) VALUES ('v8_archived_at');
INSERT INTO schema_migration(name) VALUES ('v9_project_currency');
INSERT INTO schema_migration(name) VALUES ('v10_project_color');
INSERT INTO schema_migration(name) VALUES ('v11_agent_time');
INSERT INTO schema_migration(name) VALUES ('v13_entry_zone');
INSERT INTO schema_migration(name) VALUES ('v14_agent_title');
INSERT INTO schema_migration(name) VALUES ('v15_agent_made_todo');
