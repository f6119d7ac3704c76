#include "actionlog/LogSwitchConversion.hpp"

#include "actionlog/ActionKind.hpp"
#include "actionlog/ActionScope.hpp"
#include "database/Database.hpp"
#include "database/LoggedTable.hpp"
#include "database/LoggingTriggers.hpp"
#include "database/RecordAccess.hpp"
#include "database/SyncRecordType.hpp"
#include "model/ColumnValue.hpp"
#include "support/Uuid.hpp"

namespace quib::LogSwitch {

namespace {

std::string baselineKind(LoggedTable table) {
    if (table == LoggedTable::snapshotHead) return std::string(kindText(ActionKind::snapshotHead));
    return std::string(tableNoun(table)) + ".baseline";
}

// One insert action per row, in id order, numbered after the machine's last action.
void convertRows(Database& db, const std::string& machine, std::int64_t wall, LoggedTable table) {
    const std::string name(tableName(table));
    const std::string fields = fieldsExpression("", db.columnNames(name));
    // The table's name comes from the fixed list of logged tables, its columns from the
    // schema, never from data.
    db.execute(
        "INSERT INTO action(machine, seq, atWall, atCount, kind, grp, tbl, target, op, fields, "
        "background)\nSELECT ?, (SELECT COALESCE(MAX(seq), 0) FROM action WHERE machine = ?) + "
        "ROW_NUMBER() OVER (ORDER BY id),\n       ?, 0, ?, NULL, ?, id, 'insert', " +
            fields + ", 0\nFROM " + quoteIdentifier(name) + " ORDER BY id",
        {machine, machine, wall, baselineKind(table), name});
}

// A deletion the older row sync remembered becomes a delete, unless the record is back.
void convertTombstones(Database& db, const std::string& machine, std::int64_t wall) {
    if (!db.tableExists("tombstone")) return;
    for (const Row& row :
         db.query("SELECT recordType, recordName FROM tombstone ORDER BY recordType, recordName")) {
        const auto* type = std::get_if<std::string>(&row[0]);
        const auto* recordName = std::get_if<std::string>(&row[1]);
        if (type == nullptr || recordName == nullptr) continue;
        std::optional<SyncRecordType> recordType = syncRecordTypeFromRaw(*type);
        if (!recordType) continue;
        std::optional<LoggedTable> table = loggedTableNamed(syncTable(*recordType));
        std::optional<Uuid> id = Uuid::parse(*recordName);
        if (!table || !id) continue;
        const std::string name(tableName(*table));
        // A record back under its id is no deletion, whether its row keeps the id as a
        // blob or, written by an older version, as text.
        if (storedKey(db, name, "id", columnValue(*id))) continue;
        db.execute(
            "INSERT INTO action(machine, seq, atWall, atCount, kind, grp, tbl, target, op, "
            "fields, background)\nVALUES (?, (SELECT COALESCE(MAX(seq), 0) + 1 FROM action WHERE "
            "machine = ?), ?, 0, ?, NULL, ?, ?, 'delete', '{}', 0)",
            {machine, machine, wall, baselineKind(*table), name, columnValue(*id)});
    }
}

}  // namespace

void prepareRows(Database& db, const DataSteps& steps) {
    if (steps.alignCurrencyCodes) steps.alignCurrencyCodes(db);
    if (steps.alignCurrencies) steps.alignCurrencies(db);
    db.execute(
        "UPDATE time_entry SET copiesFrozen = 1 WHERE endedAt IS NOT NULL AND projectId IN "
        "(SELECT id FROM project WHERE repository IS NOT NULL)");
}

void switchToActionLog(Database& db, const std::string& machine, Instant at,
                       const DataSteps& steps) {
    // The repairs are no one's edits: the baselines below record their result.
    ActionScope::quiet(db, QuietReason::derived, [&] { prepareRows(db, steps); });
    const std::int64_t wall = at.time_since_epoch().count();
    markSwitched(db, false, at);
    for (LoggedTable table : loggedTablesReplayOrder) convertRows(db, machine, wall, table);
    convertTombstones(db, machine, wall);
}

}  // namespace quib::LogSwitch
