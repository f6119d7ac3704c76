#include <algorithm>
#include <exception>
#include <set>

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

std::optional<Instant> localUpdatedAt(Database& db, const std::string& table, const Uuid& id) {
    const auto row = db.queryRow(
        "SELECT updatedAt FROM " + quoteIdentifier(table) + " WHERE id = ?", {columnValue(id)});
    if (!row) return std::nullopt;
    const auto text = row->optionalText("updatedAt");
    if (!text) return std::nullopt;
    return parseStoredInstant(*text);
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

// One fetched deletion; true when the row was kept for a change waiting to go up.
bool applyDeletion(Database& db, const std::string& name, const std::set<std::string>& deleted) {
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
    }
    for (const Uuid& entry : ownEntries) {
        if (!deleted.contains(entry.text())) {
            SyncStore::queueSave(db, SyncRecordType::timeEntry, entry.text());
        }
    }
    return false;
}

// This Mac deleted the row while the store still holds the very version it last knew: the
// deletion stands and goes up.
bool isEcho(Database& db, const SyncRecord& record) {
    if (!record.changeTag || !hasTombstone(db, record.name)) return false;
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
        const auto known = SyncRecordArchive::read(bytes);
        return known && known->changeTag && *known->changeTag == *record.changeTag;
    } catch (const SyncRecordArchive::Unreadable&) {
        return false;
    }
}

void park(Database& db, SyncRecordType type, const SyncRecord& record,
          const std::optional<Instant>& local, Instant fetched) {
    const std::string raw(syncRawValue(type));
    if (local && fetched > *local) {
        db.execute("DELETE FROM sync_pending WHERE recordType = ? AND recordName = ?",
                   {raw, record.name});
    }
    const std::string bytes = SyncStore::archiveRecord(record);
    db.execute(
        "INSERT OR REPLACE INTO sync_orphan(recordType, recordName, record) VALUES (?, ?, ?)",
        {raw, record.name, Blob(bytes.begin(), bytes.end())});
    SyncStore::writeSystemFields(db, record);
}

// One fetched record; true when it was written (or the newer local row kept against it).
bool applyRecord(Database& db, const SyncRecord& record, const std::set<std::string>& deleted) {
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
        // An older copy parked for its parent must not come back over this newer version
        // once the parent arrives: the locked record is fetched again whole when readable.
        db.execute("DELETE FROM sync_orphan WHERE recordName = ?", {record.name});
        return false;
    }
    db.execute("DELETE FROM sync_locked WHERE recordName = ?", {record.name});

    if (*type == SyncRecordType::timeEntry) {
        const auto copy =
            db.queryRow("SELECT linkCopy FROM time_entry WHERE id = ?", {columnValue(*id)});
        if (copy && copy->optionalInteger("linkCopy").value_or(0) != 0) {
            // This Mac's own derived copy: it goes without a trace, the fetched entry takes
            // its place.
            ActionScope::quiet(db, QuietReason::derived, [&] {
                db.execute("DELETE FROM time_entry WHERE id = ?", {columnValue(*id)});
            });
        }
    }

    const auto& columns = SyncStore::syncedColumns(db, table);
    auto values = SyncStore::rowValues(record, columns);
    const auto local = localUpdatedAt(db, table, *id);
    const auto fetchedField = record.field("updatedAt");
    const Instant fetched =
        fetchedField && fetchedField->date() ? *fetchedField->date() : distantPast;

    bool cleared = false;
    for (const ParentReference& reference : parentsOf(*type)) {
        const auto value = values.find(reference.column);
        if (value == values.end()) continue;
        const auto parent = uuidInValue(value->second);
        if (!parent || rowIn(db, reference.parent, *parent)) continue;
        const std::string parentName = parent->text();
        if (reference.clearable && (deleted.contains(parentName) || hasTombstone(db, parentName))) {
            values.erase(value);
            cleared = true;
            continue;
        }
        park(db, *type, record, local, fetched);
        return false;
    }

    if (local && *local > fetched) {
        SyncStore::writeSystemFields(db, record);
        SyncStore::queueSave(db, *type, record.name);
        db.execute("DELETE FROM sync_orphan WHERE recordName = ?", {record.name});
        return true;
    }

    std::vector<std::string> insertColumns;
    std::vector<std::string> marks;
    std::vector<std::string> updates;
    std::vector<DatabaseValue> arguments;
    if (*type == SyncRecordType::timeEntry) {
        // A new entry from another Mac keeps the copies that Mac made; an existing one keeps
        // its own setting.
        insertColumns.push_back(quoteIdentifier("copiesFrozen"));
        marks.emplace_back("1");
    }
    for (const auto& column : columns) {
        insertColumns.push_back(quoteIdentifier(column));
        marks.emplace_back("?");
        const auto value = values.find(column);
        arguments.push_back(value == values.end() ? DatabaseValue() : value->second);
        if (column != "id") {
            updates.push_back(quoteIdentifier(column) + " = excluded." + quoteIdentifier(column));
        }
    }
    auto joined = [](const std::vector<std::string>& parts) {
        std::string text;
        for (const auto& part : parts) {
            if (!text.empty()) text += ", ";
            text += part;
        }
        return text;
    };
    db.execute("INSERT INTO " + quoteIdentifier(table) + " (" + joined(insertColumns) +
                   ") VALUES (" + joined(marks) + ") ON CONFLICT(id) DO UPDATE SET " +
                   joined(updates),
               arguments);
    SyncStore::writeSystemFields(db, record);
    if (*type == SyncRecordType::timeEntry) {
        const auto ended = values.find("endedAt");
        if (ended != values.end() && !isNull(ended->second)) {
            db.execute("DELETE FROM heartbeat WHERE entryId = ?", {columnValue(*id)});
        }
    }
    if (cleared) {
        SyncStore::queueSave(db, *type, record.name);
    } else {
        db.execute("DELETE FROM sync_pending WHERE recordType = ? AND recordName = ?",
                   {raw, record.name});
    }
    db.execute("DELETE FROM sync_orphan WHERE recordName = ?", {record.name});
    db.execute("DELETE FROM tombstone WHERE recordType = ? AND recordName = ?", {raw, record.name});
    return true;
}

template <class Step>
void inSavepoint(Database& db, const std::string& name, std::vector<SyncApplyFailure>& failures,
                 Step&& step) {
    Savepoint savepoint(db);
    try {
        step();
        savepoint.release();
    } catch (...) {
        const std::string message = describe(std::current_exception());
        savepoint.rollback();
        failures.push_back({name, message});
    }
}

std::int64_t orphanCountIn(Database& db) {
    const DatabaseValue value = db.scalar("SELECT COUNT(*) FROM sync_orphan");
    if (const auto* number = std::get_if<std::int64_t>(&value)) return *number;
    return 0;
}

void retryParked(Database& db, const std::set<std::string>& deleted,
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
            inSavepoint(db, name, failures, [&] { applyRecord(db, *record, deleted); });
        }
        const std::int64_t now = orphanCountIn(db);
        if (now <= 0 || now >= count) break;
        count = now;
    }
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
            for (const auto& name : deleted) {
                inSavepoint(db, name, result.failures, [&] {
                    if (applyDeletion(db, name, deletedNames)) result.keptLocally.push_back(name);
                });
            }
            std::vector<const SyncRecord*> ordered;
            for (const auto& record : modified) ordered.push_back(&record);
            std::stable_sort(
                ordered.begin(), ordered.end(),
                [](const SyncRecord* a, const SyncRecord* b) { return rankOf(*a) < rankOf(*b); });
            for (const SyncRecord* record : ordered) {
                inSavepoint(db, record->name, result.failures, [&] {
                    if (!isEcho(db, *record)) applyRecord(db, *record, deletedNames);
                });
            }
            retryParked(db, deletedNames, result.failures);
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
