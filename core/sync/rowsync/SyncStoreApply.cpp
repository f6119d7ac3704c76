#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <map>
#include <set>
#include <span>

#include "actionlog/ActionScope.hpp"
#include "actionlog/AppDatabase.hpp"
#include "database/Database.hpp"
#include "database/Transaction.hpp"
#include "model/InstantRange.hpp"
#include "services/CurrencyAlignment.hpp"
#include "services/LinkCopies.hpp"
#include "sync/rowsync/SyncRecordArchive.hpp"
#include "sync/rowsync/SyncStore.hpp"

namespace quib {

namespace {

constexpr std::string_view parkedUnreadable = "the parked copy could not be read";

struct ParentReference {
    std::string column;
    SyncRecordType parent;
    bool clearable;
};

const std::vector<ParentReference>& parentsOf(SyncRecordType type) {
    using T = SyncRecordType;
    static const std::vector<ParentReference> none;
    static const std::vector<ParentReference> project = {{"companyId", T::company, false}};
    static const std::vector<ParentReference> todo = {{"projectId", T::project, false}};
    static const std::vector<ParentReference> entry = {{"projectId", T::project, false},
                                                       {"planItemId", T::planItem, true}};
    static const std::vector<ParentReference> link = {{"projectId", T::project, true}};
    switch (type) {
        case T::project:
            return project;
        case T::planItem:
            return todo;
        case T::timeEntry:
            return entry;
        case T::repositoryLink:
            return link;
        case T::company:
            break;
    }
    return none;
}

struct ChildTable {
    SyncRecordType type;
    std::string column;
};

const std::vector<ChildTable>& childrenOf(SyncRecordType type) {
    using T = SyncRecordType;
    static const std::vector<ChildTable> none;
    static const std::vector<ChildTable> company = {{T::project, "companyId"}};
    static const std::vector<ChildTable> project = {
        {T::planItem, "projectId"}, {T::timeEntry, "projectId"}, {T::repositoryLink, "projectId"}};
    if (type == T::company) return company;
    if (type == T::project) return project;
    return none;
}

int rankOf(const SyncRecord& record) {
    const auto type = syncRecordTypeFromRaw(record.type);
    return type ? static_cast<int>(*type) : static_cast<int>(allSyncRecordTypes.size());
}

std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an unknown error";
    }
}

// What one apply knows of the tables it writes, so that a statement that cannot change or
// find anything is not run once a record: the small side tables are read whole at the
// start (each set holds every name that may be there: names added during the apply go in,
// names removed stay), which synced tables were empty then, and which rows the apply has
// written since. A side table too large to hold is asked record by record.
struct ApplyKnowledge {
    static constexpr std::int64_t heldAtMost = 1000;

    std::set<std::string> tombstones;
    std::optional<std::set<std::string>> orphans;
    std::optional<std::set<std::string>> locked;
    std::optional<std::set<std::string>> pending;
    std::optional<std::set<DatabaseValue>> heartbeats;
    std::array<bool, allSyncRecordTypes.size()> emptyAtStart{};
    std::array<std::set<Uuid>, allSyncRecordTypes.size()> written;
    // By type and number of rows.
    std::map<std::pair<SyncRecordType, std::size_t>, std::string> insertSQL;

    static bool mayHold(const std::optional<std::set<std::string>>& names,
                        const std::string& name) {
        return !names || names->contains(name);
    }
    static void add(std::optional<std::set<std::string>>& names, const std::string& name) {
        if (names) names->insert(name);
    }
    bool mayHoldTombstone(const std::string& name) const { return tombstones.contains(name); }
    bool mayHoldHeartbeat(const DatabaseValue& entry) const {
        return !heartbeats || heartbeats->contains(entry);
    }
    std::set<Uuid>& writtenOf(SyncRecordType type) {
        return written[static_cast<std::size_t>(type)];
    }
    // Whether a row of that id may exist: only a table that was empty at the start and a row
    // this apply has not written are known to have none.
    bool mayHaveRow(SyncRecordType type, const Uuid& id) {
        return !emptyAtStart[static_cast<std::size_t>(type)] || writtenOf(type).contains(id);
    }
};

std::optional<std::set<std::string>> applySmallNameSet(
    Database& db, const std::string& sql, std::int64_t atMost = ApplyKnowledge::heldAtMost) {
    std::set<std::string> names;
    for (const Row& row : db.query(sql, {atMost + 1})) names.insert(row.text("recordName"));
    if (static_cast<std::int64_t>(names.size()) > atMost) return std::nullopt;
    return names;
}

std::optional<std::set<DatabaseValue>> applySmallHeartbeatSet(Database& db) {
    std::set<DatabaseValue> entries;
    for (const Row& row :
         db.query("SELECT entryId FROM heartbeat LIMIT ?", {ApplyKnowledge::heldAtMost + 1})) {
        // Only ids stored as the 16 bytes an entry's id binds as are compared here.
        if (!std::holds_alternative<Blob>(row[0])) return std::nullopt;
        entries.insert(row[0]);
    }
    if (static_cast<std::int64_t>(entries.size()) > ApplyKnowledge::heldAtMost) {
        return std::nullopt;
    }
    return entries;
}

bool rowIn(Database& db, SyncRecordType type, const Uuid& id) {
    return db.scalarInteger(
               "SELECT EXISTS(SELECT 1 FROM " + quoteIdentifier(syncTable(type)) + " WHERE id = ?)",
               {columnValue(id)}) != 0;
}

std::set<std::string> tombstoneNames(Database& db) {
    std::set<std::string> names;
    for (const Row& row : db.query("SELECT recordName FROM tombstone")) {
        names.insert(row.text("recordName"));
    }
    return names;
}

bool hasTombstone(Database& db, const std::string& name) {
    return db.scalarInteger("SELECT EXISTS(SELECT 1 FROM tombstone WHERE recordName = ?)",
                            {name}) != 0;
}

std::optional<Instant> localUpdatedAt(const Row& row) {
    const auto text = row.optionalText("updatedAt");
    if (!text) return std::nullopt;
    return parseStoredInstant(*text);
}

// Whether writing `next` over `stored` leaves the column as it is: the same storage class and
// the same value (a real bit for bit). Anything else counts as a change, which at worst
// writes a column with the value it holds.
bool applySameValue(const DatabaseValue& stored, const DatabaseValue& next) {
    if (stored.index() != next.index()) return false;
    if (const auto* a = std::get_if<double>(&stored)) {
        const double b = std::get<double>(next);
        return std::memcmp(a, &b, sizeof b) == 0;
    }
    return stored == next;
}

struct Descendant {
    SyncRecordType type;
    std::string name;
    bool cloudHasIt = false;
};

void collectDescendants(Database& db, SyncRecordType type, const Uuid& id,
                        std::vector<Descendant>& out) {
    for (const ChildTable& child : childrenOf(type)) {
        const std::vector<Row> rows =
            db.query("SELECT id FROM " + quoteIdentifier(syncTable(child.type)) + " WHERE " +
                         quoteIdentifier(child.column) + " = ?",
                     {columnValue(id)});
        for (const Row& row : rows) {
            const Uuid childId = row.uuid("id");
            const std::string name = childId.text();
            // A save still waiting may have reached the store with its answer lost: its
            // deletion goes up too, or the store would keep a child of a parent gone
            // everywhere. A deletion of a name the store never had costs one refusal.
            const bool known = db.scalarInteger(
                                   "SELECT EXISTS(SELECT 1 FROM sync_record WHERE recordName = ?) "
                                   "OR EXISTS(SELECT 1 FROM sync_pending WHERE recordName = ?)",
                                   {name, name}) != 0;
            out.push_back({child.type, name, known});
            collectDescendants(db, child.type, childId, out);
        }
    }
}

void applyQueueSave(Database& db, SyncRecordType type, const std::string& name,
                    ApplyKnowledge& known) {
    SyncStore::queueSave(db, type, name);
    ApplyKnowledge::add(known.pending, name);
}

void applyForgetPending(Database& db, const std::string& raw, const std::string& name,
                        const ApplyKnowledge& known) {
    if (ApplyKnowledge::mayHold(known.pending, name)) {
        db.execute("DELETE FROM sync_pending WHERE recordType = ? AND recordName = ?", {raw, name});
    }
}

// One fetched deletion; true when the row was kept for a change waiting to go up.
bool applyDeletion(Database& db, const std::string& name, const std::set<std::string>& deleted,
                   ApplyKnowledge& known) {
    const auto id = SyncStore::recordId(name);
    if (!id) return false;
    if (db.scalarInteger("SELECT EXISTS(SELECT 1 FROM sync_pending WHERE recordName = ?)",
                         {name}) != 0) {
        return true;
    }
    std::optional<SyncRecordType> found;
    for (SyncRecordType type : allSyncRecordTypes) {
        if (rowIn(db, type, *id)) {
            found = type;
            break;
        }
    }
    std::vector<Descendant> descendants;
    std::vector<Uuid> ownEntries;
    if (found) {
        collectDescendants(db, *found, *id, descendants);
        if (*found == SyncRecordType::timeEntry && LinkCopies::skipIfLinkCopy(db, *id)) {
            return false;
        }
        if (*found == SyncRecordType::planItem) {
            LinkCopies::skipLinkCopies(db, *id);
            for (const Row& row :
                 db.query("SELECT id FROM time_entry WHERE planItemId = ? AND linkCopy = 0",
                          {columnValue(*id)})) {
                ownEntries.push_back(row.uuid("id"));
            }
        }
        db.execute("DELETE FROM " + quoteIdentifier(syncTable(*found)) + " WHERE id = ?",
                   {columnValue(*id)});
    }
    auto forget = [&](const std::string& recordName) {
        for (const char* table : {"sync_record", "sync_pending", "sync_orphan", "sync_locked"}) {
            db.execute("DELETE FROM " + std::string(table) + " WHERE recordName = ?", {recordName});
        }
    };
    forget(name);
    for (const Descendant& descendant : descendants) forget(descendant.name);
    const std::string now = storedInstantText(systemNow());
    for (const Descendant& descendant : descendants) {
        if (!descendant.cloudHasIt) continue;
        db.execute(
            "INSERT INTO tombstone(recordType, recordName, deletedAt) VALUES (?, ?, ?)\n"
            "ON CONFLICT(recordType, recordName) DO UPDATE SET deletedAt = excluded.deletedAt",
            {std::string(syncRawValue(descendant.type)), descendant.name, now});
        known.tombstones.insert(descendant.name);
    }
    for (const Uuid& entry : ownEntries) {
        if (!deleted.contains(entry.text())) {
            applyQueueSave(db, SyncRecordType::timeEntry, entry.text(), known);
        }
    }
    return false;
}

// This Mac deleted the row while the store still holds the very version it last knew: the
// deletion stands and goes up.
bool isEcho(Database& db, const SyncRecord& record, const ApplyKnowledge& known) {
    if (!record.changeTag || !known.mayHoldTombstone(record.name) ||
        !hasTombstone(db, record.name)) {
        return false;
    }
    const auto row =
        db.queryRow("SELECT systemFields FROM sync_record WHERE recordName = ?", {record.name});
    if (!row) return false;
    const DatabaseValue& value = row->value("systemFields");
    std::string bytes;
    if (const auto* blob = std::get_if<Blob>(&value)) {
        bytes.assign(blob->begin(), blob->end());
    } else if (const auto* text = std::get_if<std::string>(&value)) {
        bytes = *text;
    } else {
        return false;
    }
    try {
        const auto stored = SyncRecordArchive::read(bytes);
        return stored && stored->changeTag && *stored->changeTag == *record.changeTag;
    } catch (const SyncRecordArchive::Unreadable&) {
        return false;
    }
}

void applyForgetOrphan(Database& db, const std::string& name, const ApplyKnowledge& known) {
    if (ApplyKnowledge::mayHold(known.orphans, name)) {
        db.execute("DELETE FROM sync_orphan WHERE recordName = ?", {name});
    }
}

// What a record of a stretch of new rows leaves for the stretch to write: its new row's
// values, in the order of the type's synced columns, and whether its system fields are to be
// stored.
struct ApplyDeferred {
    std::optional<std::vector<DatabaseValue>> row;
    bool systemFields = false;
};

void applySystemFields(Database& db, const SyncRecord& record, ApplyDeferred* deferred) {
    if (deferred != nullptr) {
        deferred->systemFields = true;
    } else {
        SyncStore::writeSystemFields(db, record);
    }
}

void park(Database& db, SyncRecordType type, const SyncRecord& record,
          const std::optional<Instant>& local, Instant fetched, ApplyKnowledge& known,
          ApplyDeferred* deferred) {
    const std::string raw(syncRawValue(type));
    if (local && fetched > *local) applyForgetPending(db, raw, record.name, known);
    const std::string bytes = SyncStore::archiveRecord(record);
    db.execute(
        "INSERT OR REPLACE INTO sync_orphan(recordType, recordName, record) VALUES (?, ?, ?)",
        {raw, record.name, Blob(bytes.begin(), bytes.end())});
    ApplyKnowledge::add(known.orphans, record.name);
    applySystemFields(db, record, deferred);
}

std::string applyJoined(const std::vector<std::string>& parts) {
    std::string text;
    for (const auto& part : parts) {
        if (!text.empty()) text += ", ";
        text += part;
    }
    return text;
}

// The insert of `rows` new rows of the type: all synced columns in table order, a time
// entry's `copiesFrozen` first and set, so that a new entry from another Mac keeps the
// copies that Mac made.
const std::string& applyInsertSQL(ApplyKnowledge& known, SyncRecordType type,
                                  const std::string& table, const std::vector<std::string>& columns,
                                  std::size_t rows = 1) {
    auto found = known.insertSQL.find({type, rows});
    if (found != known.insertSQL.end()) return found->second;
    std::vector<std::string> insertColumns;
    std::vector<std::string> marks;
    if (type == SyncRecordType::timeEntry) {
        insertColumns.push_back(quoteIdentifier("copiesFrozen"));
        marks.emplace_back("1");
    }
    for (const auto& column : columns) {
        insertColumns.push_back(quoteIdentifier(column));
        marks.emplace_back("?");
    }
    const std::string row = "(" + applyJoined(marks) + ")";
    std::string sql =
        "INSERT INTO " + quoteIdentifier(table) + " (" + applyJoined(insertColumns) + ") VALUES ";
    for (std::size_t i = 0; i < rows; ++i) {
        if (i > 0) sql += ", ";
        sql += row;
    }
    return known.insertSQL.emplace(std::make_pair(type, rows), std::move(sql)).first->second;
}

// One fetched record; true when it was written (or the newer local row kept against it).
// Given `deferred`, neither a new row nor the system fields are written: the caller writes
// them.
bool applyRecord(Database& db, const SyncRecord& record, const std::set<std::string>& deleted,
                 ApplyKnowledge& known, ApplyDeferred* deferred = nullptr) {
    const auto type = syncRecordTypeFromRaw(record.type);
    const auto id = SyncStore::recordId(record.name);
    if (!type || !id) return false;
    const std::string table(syncTable(*type));
    const std::string raw(syncRawValue(*type));
    const auto unreadable =
        SyncStore::unreadableFields(record, SyncStore::requiredColumns(db, table));
    if (!unreadable.empty()) {
        db.execute("INSERT OR REPLACE INTO sync_locked(recordType, recordName) VALUES (?, ?)",
                   {raw, record.name});
        ApplyKnowledge::add(known.locked, record.name);
        // An older copy parked for its parent must not come back over this newer version
        // once the parent arrives: the locked record is fetched again whole when readable.
        applyForgetOrphan(db, record.name, known);
        return false;
    }
    if (ApplyKnowledge::mayHold(known.locked, record.name)) {
        db.execute("DELETE FROM sync_locked WHERE recordName = ?", {record.name});
    }

    // The local row, read once: it says whether this is a link copy, when it was last
    // changed and which of its columns the record changes.
    std::optional<Row> localRow;
    if (known.mayHaveRow(*type, *id)) {
        localRow = db.queryRow("SELECT * FROM " + quoteIdentifier(table) + " WHERE id = ?",
                               {columnValue(*id)});
    }
    if (localRow && *type == SyncRecordType::timeEntry &&
        localRow->optionalInteger("linkCopy").value_or(0) != 0) {
        // This Mac's own derived copy: it goes without a trace, the fetched entry takes
        // its place.
        ActionScope::quiet(db, QuietReason::derived, [&] {
            db.execute("DELETE FROM time_entry WHERE id = ?", {columnValue(*id)});
        });
        localRow.reset();
    }

    const auto& columns = SyncStore::syncedColumns(db, table);
    auto values = SyncStore::rowValues(record, columns);
    const auto local = localRow ? localUpdatedAt(*localRow) : std::nullopt;
    const auto fetchedField = record.field("updatedAt");
    const Instant fetched =
        fetchedField && fetchedField->date() ? *fetchedField->date() : distantPast;

    bool cleared = false;
    for (const ParentReference& reference : parentsOf(*type)) {
        const auto value = values.find(reference.column);
        if (value == values.end()) continue;
        const auto parent = uuidInValue(value->second);
        if (!parent || known.writtenOf(reference.parent).contains(*parent) ||
            rowIn(db, reference.parent, *parent)) {
            continue;
        }
        const std::string parentName = parent->text();
        if (reference.clearable &&
            (deleted.contains(parentName) ||
             (known.mayHoldTombstone(parentName) && hasTombstone(db, parentName)))) {
            values.erase(value);
            cleared = true;
            continue;
        }
        park(db, *type, record, local, fetched, known, deferred);
        return false;
    }

    if (local && *local > fetched) {
        SyncStore::writeSystemFields(db, record);
        applyQueueSave(db, *type, record.name, known);
        applyForgetOrphan(db, record.name, known);
        return true;
    }

    if (!localRow) {
        std::vector<DatabaseValue> arguments;
        arguments.reserve(columns.size());
        for (const auto& column : columns) {
            const auto value = values.find(column);
            arguments.push_back(value == values.end() ? DatabaseValue() : value->second);
        }
        if (deferred != nullptr) {
            deferred->row = std::move(arguments);
        } else {
            db.execute(applyInsertSQL(known, *type, table, columns), arguments);
        }
    } else {
        // The fetched version over the local row: every synced column but the id takes the
        // record's value, NULL where it has none. Only the columns whose value changes are
        // written, so the indexes of those that keep theirs are left alone; a record equal
        // to the row writes nothing, and logs nothing, as a write of the same values would.
        std::string updates;
        std::vector<DatabaseValue> arguments;
        for (const auto& column : columns) {
            if (column == "id") continue;
            const auto value = values.find(column);
            DatabaseValue next = value == values.end() ? DatabaseValue() : value->second;
            if (applySameValue(localRow->value(column), next)) continue;
            if (!updates.empty()) updates += ", ";
            updates += quoteIdentifier(column) + " = ?";
            arguments.push_back(std::move(next));
        }
        if (!updates.empty()) {
            arguments.push_back(columnValue(*id));
            db.execute("UPDATE " + quoteIdentifier(table) + " SET " + updates + " WHERE id = ?",
                       arguments);
        }
    }
    applySystemFields(db, record, deferred);
    if (*type == SyncRecordType::timeEntry) {
        const auto ended = values.find("endedAt");
        const DatabaseValue entry = columnValue(*id);
        if (ended != values.end() && !isNull(ended->second) && known.mayHoldHeartbeat(entry)) {
            db.execute("DELETE FROM heartbeat WHERE entryId = ?", {entry});
        }
    }
    if (cleared) {
        applyQueueSave(db, *type, record.name, known);
    } else {
        applyForgetPending(db, raw, record.name, known);
    }
    applyForgetOrphan(db, record.name, known);
    if (known.mayHoldTombstone(record.name)) {
        db.execute("DELETE FROM tombstone WHERE recordType = ? AND recordName = ?",
                   {raw, record.name});
    }
    return true;
}

// A savepoint of one item under a fixed name, so that its three statements are prepared
// once for the whole apply rather than once an item. Items never nest.
class ApplyItemSavepoint {
public:
    explicit ApplyItemSavepoint(Database& db) : db_(db) {
        db_.execute("SAVEPOINT quib_rowsync_item");
    }
    ~ApplyItemSavepoint() {
        if (!open_) return;
        try {
            rollback();
        } catch (...) {
        }
    }
    ApplyItemSavepoint(const ApplyItemSavepoint&) = delete;
    ApplyItemSavepoint& operator=(const ApplyItemSavepoint&) = delete;

    void release() {
        db_.execute("RELEASE quib_rowsync_item");
        open_ = false;
    }
    void rollback() {
        open_ = false;
        if (!db_.inTransaction()) return;
        db_.execute("ROLLBACK TO quib_rowsync_item");
        db_.execute("RELEASE quib_rowsync_item");
    }

private:
    Database& db_;
    bool open_ = true;
};

// True when the step's changes stay.
template <class Step>
bool inSavepoint(Database& db, const std::string& name, std::vector<SyncApplyFailure>& failures,
                 Step&& step) {
    ApplyItemSavepoint savepoint(db);
    try {
        step();
        savepoint.release();
        return true;
    } catch (...) {
        const std::string message = describe(std::current_exception());
        savepoint.rollback();
        failures.push_back({name, message});
        return false;
    }
}

// One record in a savepoint of its own; a row it wrote is known to exist from then on.
void applyInSavepoint(Database& db, const SyncRecord& record, const std::set<std::string>& deleted,
                      ApplyKnowledge& known, std::vector<SyncApplyFailure>& failures,
                      bool echoTest) {
    bool written = false;
    const bool kept = inSavepoint(db, record.name, failures, [&] {
        if (echoTest && isEcho(db, record, known)) return;
        written = applyRecord(db, record, deleted, known);
    });
    if (!kept || !written) return;
    const auto type = syncRecordTypeFromRaw(record.type);
    const auto id = SyncStore::recordId(record.name);
    if (type && id) known.writtenOf(*type).insert(*id);
}

// Records without a local row, applied in stretches: their new rows and then their system
// fields go in by statements of many rows, which set the logging triggers' programs up once
// rather than once a row, and the stretch has one savepoint instead of one a record. Nothing else
// such a record writes is logged, and a record with a local row writes the stretch first, so the
// group's logged changes keep their order. Any failure in a stretch rolls it back and applies its
// records again one by one, each in a savepoint of its own, as every other record is applied.
class ApplyNewRows {
public:
    static constexpr std::size_t rowsPerStatement = 64;
    static constexpr std::size_t recordsPerStretch = 256;

    ApplyNewRows(Database& db, const std::set<std::string>& deleted, ApplyKnowledge& known,
                 std::vector<SyncApplyFailure>& failures)
        : db_(db), deleted_(deleted), known_(known), failures_(failures) {}
    ~ApplyNewRows() {
        if (!open_ || !db_.inTransaction()) return;
        try {
            db_.execute("ROLLBACK TO quib_rowsync_rows");
            db_.execute("RELEASE quib_rowsync_rows");
        } catch (...) {
        }
    }
    ApplyNewRows(const ApplyNewRows&) = delete;
    ApplyNewRows& operator=(const ApplyNewRows&) = delete;

    void apply(const SyncRecord& record) {
        const auto type = syncRecordTypeFromRaw(record.type);
        const auto id = SyncStore::recordId(record.name);
        const bool fresh = type && id && !names_.contains(record.name) &&
                           !(known_.mayHaveRow(*type, *id) && rowIn(db_, *type, *id));
        if (!fresh || (open_ && *type != type_)) finish();
        if (!fresh) {
            applyInSavepoint(db_, record, deleted_, known_, failures_, true);
            return;
        }
        if (!open_) {
            db_.execute("SAVEPOINT quib_rowsync_rows");
            open_ = true;
            type_ = *type;
        }
        records_.push_back(&record);
        names_.insert(record.name);
        try {
            ApplyDeferred deferred;
            if (!isEcho(db_, record, known_)) applyRecord(db_, record, deleted_, known_, &deferred);
            if (deferred.row) {
                values_.insert(values_.end(), std::make_move_iterator(deferred.row->begin()),
                               std::make_move_iterator(deferred.row->end()));
                order_.push_back(*id);
            }
            if (deferred.systemFields) {
                const std::string bytes = SyncStore::archiveSystemFields(record);
                systemFields_.insert(systemFields_.end(),
                                     {record.type, record.name, Blob(bytes.begin(), bytes.end())});
            }
        } catch (...) {
            fallBack();
            return;
        }
        if (records_.size() >= recordsPerStretch) finish();
    }

    // Writes the stretch's rows.
    void finish() {
        if (!open_) return;
        try {
            insertRows();
            db_.execute("RELEASE quib_rowsync_rows");
        } catch (...) {
            fallBack();
            return;
        }
        open_ = false;
        for (const Uuid& id : order_) known_.writtenOf(type_).insert(id);
        clear();
    }

private:
    void insertRows() {
        const std::string table(syncTable(type_));
        const auto& columns = SyncStore::syncedColumns(db_, table);
        insertMany(values_, columns.size(), [&](std::size_t rows) -> const std::string& {
            return applyInsertSQL(known_, type_, table, columns, rows);
        });
        insertMany(systemFields_, 3,
                   [&](std::size_t rows) -> const std::string& { return systemFieldsSQL(rows); });
    }

    // `values` row after row by statements of many rows: full statements, then what is left
    // by halves, so that a few statement shapes serve every count.
    template <class SQL>
    void insertMany(const std::vector<DatabaseValue>& values, std::size_t width, SQL&& sqlFor) {
        std::size_t at = 0;
        std::size_t left = width == 0 ? 0 : values.size() / width;
        for (std::size_t rows = rowsPerStatement; rows > 0; rows /= 2) {
            while (left >= rows) {
                Statement statement = db_.prepare(sqlFor(rows));
                statement.bindAllInPlace(
                    std::span<const DatabaseValue>(values.data() + at * width, rows * width));
                statement.run();
                at += rows;
                left -= rows;
            }
        }
    }

    // As SyncStore::writeSystemFields, for `rows` records.
    const std::string& systemFieldsSQL(std::size_t rows) {
        auto found = systemFieldsSQL_.find(rows);
        if (found != systemFieldsSQL_.end()) return found->second;
        std::string sql =
            "INSERT OR REPLACE INTO sync_record(recordType, recordName, systemFields) VALUES ";
        for (std::size_t i = 0; i < rows; ++i) sql += i == 0 ? "(?, ?, ?)" : ", (?, ?, ?)";
        return systemFieldsSQL_.emplace(rows, std::move(sql)).first->second;
    }

    void fallBack() {
        const std::vector<const SyncRecord*> records = std::move(records_);
        const bool wasOpen = open_;
        open_ = false;
        clear();
        if (wasOpen && db_.inTransaction()) {
            db_.execute("ROLLBACK TO quib_rowsync_rows");
            db_.execute("RELEASE quib_rowsync_rows");
        }
        for (const SyncRecord* record : records) {
            applyInSavepoint(db_, *record, deleted_, known_, failures_, true);
        }
    }

    void clear() {
        records_.clear();
        names_.clear();
        values_.clear();
        order_.clear();
        systemFields_.clear();
    }

    Database& db_;
    const std::set<std::string>& deleted_;
    ApplyKnowledge& known_;
    std::vector<SyncApplyFailure>& failures_;
    bool open_ = false;
    SyncRecordType type_ = SyncRecordType::company;
    std::vector<const SyncRecord*> records_;  // every record of the stretch
    std::set<std::string> names_;
    std::vector<DatabaseValue> values_;        // the new rows' values, row after row
    std::vector<Uuid> order_;                  // the new rows' ids
    std::vector<DatabaseValue> systemFields_;  // type, name and bytes, record after record
    std::map<std::size_t, std::string> systemFieldsSQL_;
};

std::int64_t orphanCountIn(Database& db) {
    const DatabaseValue value = db.scalar("SELECT COUNT(*) FROM sync_orphan");
    if (const auto* number = std::get_if<std::int64_t>(&value)) return *number;
    return 0;
}

void retryParked(Database& db, const std::set<std::string>& deleted, ApplyKnowledge& known,
                 std::vector<SyncApplyFailure>& failures) {
    std::int64_t count = orphanCountIn(db);
    std::int64_t passesLeft = count;
    while (count > 0 && passesLeft > 0) {
        --passesLeft;
        const std::vector<Row> rows = db.query("SELECT recordName, record FROM sync_orphan");
        for (const Row& row : rows) {
            const std::string name = row.text("recordName");
            const DatabaseValue& bytes = row.value("record");
            std::optional<SyncRecord> record;
            try {
                if (const auto* blob = std::get_if<Blob>(&bytes)) {
                    record = SyncRecordArchive::read(std::string(blob->begin(), blob->end()));
                } else if (const auto* text = std::get_if<std::string>(&bytes)) {
                    record = SyncRecordArchive::read(*text);
                }
            } catch (const SyncRecordArchive::Unreadable&) {
                record.reset();
            }
            if (!record) {
                db.execute("DELETE FROM sync_orphan WHERE recordName = ?", {name});
                failures.push_back({name, std::string(parkedUnreadable)});
                continue;
            }
            applyInSavepoint(db, *record, deleted, known, failures, false);
        }
        const std::int64_t now = orphanCountIn(db);
        if (now <= 0 || now >= count) break;
        count = now;
    }
}

ApplyKnowledge readApplyKnowledge(Database& db, std::set<std::string> tombstones,
                                  std::size_t records) {
    ApplyKnowledge known;
    known.tombstones = std::move(tombstones);
    known.orphans = applySmallNameSet(db, "SELECT recordName FROM sync_orphan LIMIT ?");
    known.locked = applySmallNameSet(db, "SELECT recordName FROM sync_locked LIMIT ?");
    // The queue is read only as far as it is worth: the set saves a statement a record.
    known.pending =
        applySmallNameSet(db, "SELECT recordName FROM sync_pending LIMIT ?",
                          std::min(ApplyKnowledge::heldAtMost, static_cast<std::int64_t>(records)));
    known.heartbeats = applySmallHeartbeatSet(db);
    for (SyncRecordType type : allSyncRecordTypes) {
        known.emptyAtStart[static_cast<std::size_t>(type)] =
            db.scalarInteger("SELECT NOT EXISTS(SELECT 1 FROM " + quoteIdentifier(syncTable(type)) +
                             ")") != 0;
    }
    return known;
}

}  // namespace

SyncApplyResult SyncStore::apply(const std::vector<SyncRecord>& modified,
                                 const std::vector<std::string>& deleted) const {
    SyncApplyResult result;
    db_->write([&] {
        Database& db = db_->writer();
        result = SyncApplyResult();
        ActionScope::Internal internal;
        internal.onGroupEndFailure = [&](const std::exception_ptr& error) {
            result.derivedFailure = describe(error);
        };
        ScopeSettings settings;
        settings.background = true;
        ActionScope::run(db, std::nullopt, settings, internal, [&] {
            db.execute("INSERT OR REPLACE INTO sync_state(key, value) VALUES ('applying', 1)");
            struct ApplyingMark {
                Database& db;
                ~ApplyingMark() {
                    try {
                        db.execute("DELETE FROM sync_state WHERE key = 'applying'");
                    } catch (...) {
                    }
                }
            } mark{db};
            const std::set<std::string> deletedNames(deleted.begin(), deleted.end());
            const std::set<std::string> tombstonesBefore = tombstoneNames(db);
            ApplyKnowledge known =
                readApplyKnowledge(db, tombstonesBefore, modified.size() + deleted.size());
            for (const auto& name : deleted) {
                inSavepoint(db, name, result.failures, [&] {
                    if (applyDeletion(db, name, deletedNames, known)) {
                        result.keptLocally.push_back(name);
                    }
                });
            }
            std::vector<const SyncRecord*> ordered;
            for (const auto& record : modified) ordered.push_back(&record);
            std::stable_sort(
                ordered.begin(), ordered.end(),
                [](const SyncRecord* a, const SyncRecord* b) { return rankOf(*a) < rankOf(*b); });
            {
                ApplyNewRows newRows(db, deletedNames, known, result.failures);
                for (const SyncRecord* record : ordered) newRows.apply(*record);
                newRows.finish();
            }
            retryParked(db, deletedNames, known, result.failures);
            const std::set<std::string> tombstonesAfter = tombstoneNames(db);
            for (const auto& name : tombstonesBefore) {
                if (!tombstonesAfter.contains(name)) result.revived.push_back(name);
            }
            db.execute("DELETE FROM sync_state WHERE key = 'applying'");
            CurrencyAlignment::alignCurrencies(db);
        });
    });
    return result;
}

}  // namespace quib
