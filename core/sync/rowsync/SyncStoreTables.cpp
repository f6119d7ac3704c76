/*
 * Keeps the sync bookkeeping in SQLite side tables beside the synced rows: queued saves in
 * sync_pending, deletions in tombstone, archived system fields in sync_record, and single values
 * in sync_state. A queued row is listed by pendingChanges, turned into a record by recordForUpload
 * and taken off the queue by clearPendingSave, with its generation number telling whether it was
 * queued again meanwhile. Most methods wrap their work in db_->read or db_->write;
 * writeSystemFields, queueSave and queueAllRows take a Database instead and open no block, so a
 * caller can run them inside its own write.
 */
#include <sqlite3.h>

#include <algorithm>
#include <array>

#include "actionlog/AppDatabase.hpp"
#include "database/Database.hpp"
#include "database/DatabaseError.hpp"
#include "database/SqlFunction.hpp"
#include "sync/rowsync/SyncRecordArchive.hpp"
#include "sync/rowsync/SyncStore.hpp"

namespace quib {

namespace {

// Saves and deletions wait in separate tables, so the total is a sum: 3 pending saves and 2
// tombstones give 5.
constexpr std::string_view rowSyncPendingSQL =
    "SELECT (SELECT COUNT(*) FROM sync_pending) + (SELECT COUNT(*) FROM tombstone)";

// A result that is not an integer, NULL included, counts as 0 rather than as an error.
std::int64_t sideTableCount(Database& db, std::string_view sql) {
    const DatabaseValue value = db.scalar(sql);
    if (const auto* number = std::get_if<std::int64_t>(&value)) return *number;
    return 0;
}

// Accepts a blob or a text value, since sync_state holds both: saveStateData binds a blob and
// setUserRecordName binds text. NULL or a number gives nullopt.
std::optional<std::string> sideTableBytes(const DatabaseValue& value) {
    if (const auto* blob = std::get_if<Blob>(&value))
        return std::string(blob->begin(), blob->end());
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    return std::nullopt;
}

Blob sideTableBlob(std::string_view bytes) {
    return Blob(bytes.begin(), bytes.end());
}

// The record name of an id value made in one call rather than by the five pieces of its hex
// text that the triggers' expression joins: the same text for every value (the hex digits of
// its bytes, cut at 8, 4, 4, 4 and 12 digits, a piece past the end empty), at a fraction of
// the cost when a whole table is queued.
constexpr const char* queueRecordNameFunction = "quib_sync_record_name";

// Reads values[0] without checking the argument count, which holds because the function is
// registered for exactly one argument. A 16-byte id gives 32 digits and a 36-character name; the
// two bytes AB CD give "ABCD----", because the four hyphens are written whatever the length.
void queueRecordNameOf(sqlite3_context* context, int, sqlite3_value** values) {
    static constexpr char digits[] = "0123456789ABCDEF";
    static constexpr std::array<std::pair<std::size_t, std::size_t>, 5> pieces = {
        {{0, 8}, {8, 4}, {12, 4}, {16, 4}, {20, 12}}};
    // The blob is fetched before its size, the order SQLite asks for, as fetching may convert the
    // value. For an empty or NULL value the pointer may be null, but the size is then 0 and the
    // loop below never reads it.
    const auto* bytes = static_cast<const unsigned char*>(sqlite3_value_blob(values[0]));
    const auto size = static_cast<std::size_t>(std::max(0, sqlite3_value_bytes(values[0])));
    // Only the first 32 digits can reach the name.
    std::array<char, 32> hex{};
    const std::size_t hexSize = std::min<std::size_t>(hex.size(), 2 * size);
    for (std::size_t i = 0; i < hexSize; ++i) {
        const unsigned char byte = bytes[i / 2];
        hex[i] = digits[i % 2 == 0 ? byte >> 4 : byte & 0x0F];
    }
    std::array<char, 36> name{};
    std::size_t length = 0;
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        if (p > 0) name[length++] = '-';
        const auto [start, count] = pieces[p];
        // When the digits end before this piece starts, the bound is below start and the loop body
        // does not run, which leaves the piece empty.
        for (std::size_t i = start; i < std::min(hexSize, start + count); ++i) {
            name[length++] = hex[i];
        }
    }
    // The name lives in a stack array, so SQLITE_TRANSIENT is needed to make SQLite take its own
    // copy before this function returns.
    sqlite3_result_text(context, name.data(), static_cast<int>(length), SQLITE_TRANSIENT);
}

// SQLite functions belong to one connection, so this must run on the same Database that later
// executes the statement naming the function.
void defineQueueRecordName(Database& db) {
    SqlFunction{queueRecordNameFunction, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                queueRecordNameOf}
        .defineOn(db);
}

}  // namespace

SyncStore::SyncStore(std::shared_ptr<AppDatabase> db, std::string zone)
    : db_(std::move(db)), zone_(std::move(zone)) {}

SyncCounts SyncStore::counts() const {
    return db_->read([&] { return SyncCounts::fetch(db_->writer()); });
}

std::int64_t SyncStore::pendingCount() const {
    return db_->read([&] { return sideTableCount(db_->writer(), rowSyncPendingSQL); });
}

std::int64_t SyncStore::orphanCount() const {
    return db_->read(
        [&] { return sideTableCount(db_->writer(), "SELECT COUNT(*) FROM sync_orphan"); });
}

std::vector<PendingChange> SyncStore::pendingChanges() const {
    return db_->read([&] {
        Database& db = db_->writer();
        std::vector<PendingChange> changes;
        auto add = [&](std::string_view sql, PendingChange::Kind kind) {
            for (const Row& row : db.query(sql)) {
                // A row whose type text is not recognised is left out of the list but stays in its
                // table.
                const auto type = syncRecordTypeFromRaw(row.text("recordType"));
                if (type) changes.push_back({*type, row.text("recordName"), kind});
            }
        };
        add("SELECT recordType, recordName FROM sync_pending", PendingChange::Kind::save);
        add("SELECT recordType, recordName FROM tombstone", PendingChange::Kind::remove);
        return changes;
    });
}

// Looks the save up by name alone, whatever its type. The generation returned here is what
// clearPendingSave needs to remove this very version of the save and not a later one.
std::optional<PendingSave> SyncStore::pendingSave(const std::string& recordName) const {
    return db_->read([&]() -> std::optional<PendingSave> {
        const auto row = db_->writer().queryRow(
            "SELECT recordType, generation FROM sync_pending WHERE recordName = ?", {recordName});
        if (!row) return std::nullopt;
        const auto type = syncRecordTypeFromRaw(row->text("recordType"));
        if (!type) return std::nullopt;
        return PendingSave{*type, row->integer("generation")};
    });
}

std::optional<SyncRecord> SyncStore::recordForUpload(SyncRecordType type,
                                                     const std::string& recordName) const {
    // A name that does not parse as an id cannot match a row, so it is turned away before the
    // database is touched.
    const auto id = recordId(recordName);
    if (!id) return std::nullopt;
    return db_->read([&]() -> std::optional<SyncRecord> {
        Database& db = db_->writer();
        const std::string table(syncTable(type));
        const auto row = db.queryRow("SELECT * FROM " + quoteIdentifier(table) + " WHERE id = ?",
                                     {columnValue(*id)});
        if (!row) return std::nullopt;
        std::optional<std::string> systemFields;
        // A record without a sync_record row is still built, with systemFields left empty.
        if (const auto stored = db.queryRow(
                "SELECT systemFields FROM sync_record WHERE recordType = ? AND recordName = ?",
                {std::string(syncRawValue(type)), recordName})) {
            systemFields = sideTableBytes(stored->value("systemFields"));
        }
        return makeRecord(type, *row, syncedColumns(db, table), zone_, systemFields);
    });
}

// With a generation, the row goes only if it has not been queued again. Say a save is read at
// generation 0 and the row is then edited: queueSave makes it 1, the delete for 0 matches nothing,
// false is returned and the newer save stays queued. Without a generation the row goes whatever
// its number.
bool SyncStore::clearPendingSave(SyncRecordType type, const std::string& recordName,
                                 std::optional<std::int64_t> generation) const {
    return db_->write([&] {
        Database& db = db_->writer();
        const std::string raw(syncRawValue(type));
        if (generation) {
            db.execute(
                "DELETE FROM sync_pending WHERE recordType = ? AND recordName = ? AND generation "
                "= ?",
                {raw, recordName, *generation});
        } else {
            db.execute("DELETE FROM sync_pending WHERE recordType = ? AND recordName = ?",
                       {raw, recordName});
        }
        // changes() reports on the latest statement, so it has to be read here, before another one
        // runs in this connection.
        return db.changes() > 0;
    });
}

void SyncStore::clearTombstone(const std::string& recordName) const {
    db_->write(
        [&] { db_->writer().execute("DELETE FROM tombstone WHERE recordName = ?", {recordName}); });
}

// Replaces what was stored for the record. The type is stored just as the record carries it, while
// recordForUpload searches by syncRawValue, so the two texts must agree for the fields to be found
// again.
void SyncStore::writeSystemFields(Database& db, const SyncRecord& record) {
    db.execute(
        "INSERT OR REPLACE INTO sync_record(recordType, recordName, systemFields) VALUES (?, ?, ?)",
        {record.type, record.name, sideTableBlob(archiveSystemFields(record))});
}

void SyncStore::saveSystemFields(const SyncRecord& record) const {
    db_->write([&] { writeSystemFields(db_->writer(), record); });
}

// Matches by name alone, so rows under any record type go.
void SyncStore::deleteSystemFields(const std::string& recordName) const {
    db_->write([&] {
        db_->writer().execute("DELETE FROM sync_record WHERE recordName = ?", {recordName});
    });
}

bool SyncStore::hasSystemFields(const std::string& recordName) const {
    return db_->read([&] {
        return db_->writer().scalarInteger(
                   "SELECT EXISTS(SELECT 1 FROM sync_record WHERE recordName = ?)", {recordName}) !=
               0;
    });
}

std::vector<std::string> SyncStore::lockedRecordNames() const {
    return db_->read([&] {
        std::vector<std::string> names;
        for (const Row& row :
             db_->writer().query("SELECT recordName FROM sync_locked ORDER BY recordName")) {
            names.push_back(row.text("recordName"));
        }
        return names;
    });
}

void SyncStore::forgetLocked(const std::string& recordName) const {
    db_->write([&] {
        db_->writer().execute("DELETE FROM sync_locked WHERE recordName = ?", {recordName});
    });
}

std::optional<std::string> SyncStore::stateData() const {
    return db_->read([&]() -> std::optional<std::string> {
        const auto row =
            db_->writer().queryRow("SELECT value FROM sync_state WHERE key = 'engineState'");
        if (!row) return std::nullopt;
        return sideTableBytes(row->value("value"));
    });
}

// Passing nullopt deletes the row, after which stateData gives nullopt again. Empty data is
// different: it keeps a row.
void SyncStore::saveStateData(const std::optional<std::string>& data) const {
    db_->write([&] {
        Database& db = db_->writer();
        if (data) {
            db.execute("INSERT OR REPLACE INTO sync_state(key, value) VALUES ('engineState', ?)",
                       {sideTableBlob(*data)});
        } else {
            db.execute("DELETE FROM sync_state WHERE key = 'engineState'");
        }
    });
}

// A flag is on when its key has a row; the stored value is not looked at. Flags share sync_state
// with 'engineState' and 'userRecordName', so a flag key must differ from those.
bool SyncStore::flag(const std::string& key) const {
    return db_->read([&] {
        return db_->writer().scalarInteger("SELECT EXISTS(SELECT 1 FROM sync_state WHERE key = ?)",
                                           {key}) != 0;
    });
}

void SyncStore::setFlag(const std::string& key, bool on) const {
    db_->write([&] {
        if (on) {
            db_->writer().execute("INSERT OR REPLACE INTO sync_state(key, value) VALUES (?, 1)",
                                  {key});
        } else {
            db_->writer().execute("DELETE FROM sync_state WHERE key = ?", {key});
        }
    });
}

std::optional<std::string> SyncStore::userRecordName() const {
    return db_->read([&]() -> std::optional<std::string> {
        const auto row =
            db_->writer().queryRow("SELECT value FROM sync_state WHERE key = 'userRecordName'");
        if (!row) return std::nullopt;
        return sideTableBytes(row->value("value"));
    });
}

void SyncStore::setUserRecordName(const std::string& name) const {
    db_->write([&] {
        db_->writer().execute(
            "INSERT OR REPLACE INTO sync_state(key, value) VALUES ('userRecordName', ?)", {name});
    });
}

// The name does not tell the type, so each synced table is tried in turn and the first match ends
// the search.
bool SyncStore::rowExists(const std::string& recordName) const {
    const auto id = recordId(recordName);
    if (!id) return false;
    return db_->read([&] {
        Database& db = db_->writer();
        for (SyncRecordType type : allSyncRecordTypes) {
            const std::string sql = "SELECT EXISTS(SELECT 1 FROM " +
                                    quoteIdentifier(syncTable(type)) + " WHERE id = ?)";
            if (db.scalarInteger(sql, {columnValue(*id)}) != 0) return true;
        }
        return false;
    });
}

// A first save starts at generation 0. Queuing the same record again keeps one row and raises its
// number, say from 3 to 4, so that a clear holding the old number misses it.
void SyncStore::queueSave(Database& db, SyncRecordType type, const std::string& recordName) {
    db.execute(
        "INSERT INTO sync_pending(recordType, recordName, generation) VALUES (?, ?, 0)\n"
        "ON CONFLICT(recordType, recordName) DO UPDATE SET generation = generation + 1",
        {std::string(syncRawValue(type)), recordName});
}

void SyncStore::queueAllRows(Database& db) {
    // The rows go in in the order of their ids, which is the order of their names: a whole
    // table queued in random order rewrites the pending table's pages over and over. The id
    // index gives that order without a sort, and holds all that is read unless some time
    // entry is to be left out: a walk through the table first says whether any is (link
    // copies are rare), which costs far less than looking up every entry's row from the
    // index. Each name is made by one call. The tables go in the order of their types' names,
    // the queue's own order, so that into an empty queue every row goes in after the last.
    defineQueueRecordName(db);
    std::array<SyncRecordType, allSyncRecordTypes.size()> types = allSyncRecordTypes;
    std::sort(types.begin(), types.end(),
              [](SyncRecordType a, SyncRecordType b) { return syncRawValue(a) < syncRawValue(b); });
    for (SyncRecordType type : types) {
        std::string filter = "true";
        // The test finds just the rows the filter would drop. For linkCopy 0, NOT gives 1 and the
        // row passes; for 1 it gives 0, and for NULL it gives NULL, and both are "IS NOT 1". With
        // none found, "true" keeps the same rows without reading the column.
        if (type == SyncRecordType::timeEntry &&
            db.scalarInteger(
                "SELECT EXISTS(SELECT 1 FROM time_entry WHERE (NOT linkCopy) IS NOT 1)") != 0) {
            filter = "NOT linkCopy";
        }
        // The outer "WHERE true" is there for the parser: after a bare SELECT, SQLite could take
        // ON CONFLICT for the ON of a join. Rows already queued get a higher generation, as in
        // queueSave.
        db.execute("INSERT INTO sync_pending(recordType, recordName, generation)\nSELECT ?, " +
                       std::string(queueRecordNameFunction) + "(id), 0 FROM (SELECT id FROM " +
                       quoteIdentifier(syncTable(type)) + " WHERE " + filter +
                       " ORDER BY id) WHERE true\nON CONFLICT(recordType, recordName) DO UPDATE "
                       "SET generation = generation + 1",
                   {std::string(syncRawValue(type))});
    }
}

void SyncStore::markAllPending() const {
    db_->write([&] { queueAllRows(db_->writer()); });
}

// Forgets what was learned from the server and queues the local rows again, in one write block.
// Tombstones, queued saves and other sync_state keys such as 'userRecordName' are kept, so waiting
// deletions are still listed by pendingChanges.
void SyncStore::resetCloudState() const {
    db_->write([&] {
        Database& db = db_->writer();
        db.executeScript(
            "DELETE FROM sync_record; DELETE FROM sync_orphan; DELETE FROM sync_locked;");
        db.execute("DELETE FROM sync_state WHERE key IN ('engineState', 'zoneSaved', 'applying')");
        queueAllRows(db);
    });
}

}  // namespace quib
