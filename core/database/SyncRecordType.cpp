/*
 * Maps record types to the names the sync tables use and to their database tables, and builds the
 * SQL triggers that record local changes. An insert or update raises a row in sync_pending, and a
 * delete replaces it with a tombstone. Both are keyed by raw type name and the id written as text,
 * so the triggers and the later clean-up must build those names the same way. Installing fails on
 * an existing trigger, so the functions that change triggers drop them first.
 */
#include "database/SyncRecordType.hpp"

#include "database/Database.hpp"

namespace quib {

// The triggers write these strings into recordType, and excludeLinkCopiesFromSync spells
// 'TimeEntry' out itself. Changing one would leave rows already stored under the old name
// unmatched.
std::string_view syncRawValue(SyncRecordType type) {
    switch (type) {
        case SyncRecordType::company:
            return "Company";
        case SyncRecordType::project:
            return "Project";
        case SyncRecordType::planItem:
            return "PlanItem";
        case SyncRecordType::timeEntry:
            return "TimeEntry";
        case SyncRecordType::repositoryLink:
            return "RepositoryLink";
    }
    return "";
}

std::string_view syncTable(SyncRecordType type) {
    switch (type) {
        case SyncRecordType::company:
            return "company";
        case SyncRecordType::project:
            return "project";
        case SyncRecordType::planItem:
            return "plan_item";
        case SyncRecordType::timeEntry:
            return "time_entry";
        case SyncRecordType::repositoryLink:
            return "repository_link";
    }
    return "";
}

std::vector<std::string> syncUnsyncedColumns(SyncRecordType type) {
    if (type == SyncRecordType::timeEntry) return {"linkCopy", "copiesFrozen"};
    return {};
}

// The match is exact, case included: "Company" is found, while "company" gives none.
std::optional<SyncRecordType> syncRecordTypeFromRaw(std::string_view raw) {
    for (SyncRecordType type : allSyncRecordTypes) {
        if (syncRawValue(type) == raw) return type;
    }
    return std::nullopt;
}

std::optional<SyncRecordType> syncRecordTypeOfTable(std::string_view table) {
    for (SyncRecordType type : allSyncRecordTypes) {
        if (syncTable(type) == table) return type;
    }
    return std::nullopt;
}

// For a 16-byte id, hex() gives 32 upper-case digits, and substr counts from 1: digits 1-8, 9-12,
// 13-16, 17-20 and 21-32. The expression is pasted in five times, so it must give the same value
// each time.
std::string syncRecordNameSQL(std::string_view idExpression) {
    std::string hex = "hex(" + std::string(idExpression) + ")";
    return "(substr(" + hex + ",1,8)||'-'||substr(" + hex + ",9,4)||'-'||substr(" + hex +
           ",13,4)||'-'||substr(" + hex + ",17,4)||'-'||substr(" + hex + ",21,12))";
}

void installSyncTriggers(Database& db, SyncRecordType type, bool skipLinkCopies) {
    std::string t(syncTable(type));
    std::string r(syncRawValue(type));
    // While sync_state holds a non-null value under 'applying', none of the three triggers acts,
    // so changes made then aren't queued.
    std::string when = "(SELECT value FROM sync_state WHERE key = 'applying') IS NULL";
    // The extra condition names linkCopy, so skipLinkCopies may be true only for a table with that
    // column.
    std::string whenNew = when + (skipLinkCopies ? " AND NOT NEW.linkCopy" : "");
    std::string whenOld = when + (skipLinkCopies ? " AND NOT OLD.linkCopy" : "");
    std::string newName = syncRecordNameSQL("NEW.id");
    std::string oldName = syncRecordNameSQL("OLD.id");
    // A first insert queues generation 0, and two updates after it raise it to 2. Inserting also
    // removes an old tombstone, so an id that returns isn't listed as deleted too. A delete clears
    // the pending and orphan rows and stamps the tombstone in UTC, renewing the time if one
    // exists. The ON CONFLICT clauses need a unique key over recordType and recordName in
    // sync_pending and tombstone.
    const std::vector<std::string> lines = {
        "CREATE TRIGGER " + t + "_sync_insert AFTER INSERT ON " + t + " WHEN " + whenNew,
        "BEGIN",
        "    INSERT INTO sync_pending(recordType, recordName, generation) VALUES ('" + r + "', " +
            newName + ", 0)",
        "        ON CONFLICT(recordType, recordName) DO UPDATE SET generation = generation + 1;",
        "    DELETE FROM tombstone WHERE recordType = '" + r + "' AND recordName = " + newName +
            ";",
        "END;",
        "CREATE TRIGGER " + t + "_sync_update AFTER UPDATE ON " + t + " WHEN " + whenNew,
        "BEGIN",
        "    INSERT INTO sync_pending(recordType, recordName, generation) VALUES ('" + r + "', " +
            newName + ", 0)",
        "        ON CONFLICT(recordType, recordName) DO UPDATE SET generation = generation + 1;",
        "END;",
        "CREATE TRIGGER " + t + "_sync_delete AFTER DELETE ON " + t + " WHEN " + whenOld,
        "BEGIN",
        "    DELETE FROM sync_pending WHERE recordType = '" + r + "' AND recordName = " + oldName +
            ";",
        "    DELETE FROM sync_orphan WHERE recordType = '" + r + "' AND recordName = " + oldName +
            ";",
        "    INSERT INTO tombstone(recordType, recordName, deletedAt)",
        "        VALUES ('" + r + "', " + oldName + ", strftime('%Y-%m-%d %H:%M:%f', 'now'))",
        "        ON CONFLICT(recordType, recordName) DO UPDATE SET deletedAt = excluded.deletedAt;",
        "END;",
    };
    std::string sql;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) sql += "\n";
        sql += lines[i];
    }
    db.executeScript(sql);
}

namespace {

// The names must match those installSyncTriggers builds, such as time_entry_sync_insert. A trigger
// that doesn't exist is passed over.
void dropSyncTriggers(Database& db, std::string_view table) {
    for (std::string_view word : {"insert", "update", "delete"}) {
        db.executeScript("DROP TRIGGER IF EXISTS " + std::string(table) + "_sync_" +
                         std::string(word));
    }
}

}  // namespace

void reinstallSyncTriggers(Database& db) {
    for (SyncRecordType type : {SyncRecordType::company, SyncRecordType::project,
                                SyncRecordType::planItem, SyncRecordType::timeEntry}) {
        dropSyncTriggers(db, syncTable(type));
        // Passing false gives time_entry triggers that queue link copies as well, and that don't
        // need the linkCopy column. Running this after excludeLinkCopiesFromSync undoes the
        // exclusion.
        installSyncTriggers(db, type, false);
    }
}

void excludeLinkCopiesFromSync(Database& db) {
    dropSyncTriggers(db, "time_entry");
    installSyncTriggers(db, SyncRecordType::timeEntry, true);
    // Removes link copies queued by the earlier triggers, after the new ones are in place. Pending
    // rows hold only the text name, so each id is converted to the same form before comparing.
    db.executeScript(
        "DELETE FROM sync_pending WHERE recordType = 'TimeEntry'\n    AND recordName IN "
        "(SELECT " +
        syncRecordNameSQL("id") + " FROM time_entry WHERE linkCopy)");
}

}  // namespace quib
