/*
 * Translates between database rows and cloud sync records, in both directions, and merges two
 * copies of one record. On the way out, makeRecord turns each column into a cloud value through
 * recordValue; on the way back, rowValues turns the fields into column values. Both directions
 * classify a column by the ending of its name, so they have to agree on that rule. The column
 * lists per table are computed once and shared by the whole process behind a lock.
 */
#include <algorithm>
#include <mutex>

#include "database/Database.hpp"
#include "model/InstantRange.hpp"
#include "sync/rowsync/SyncEncryptedFields.hpp"
#include "sync/rowsync/SyncRecordArchive.hpp"
#include "sync/rowsync/SyncStore.hpp"

namespace quib {

namespace {

// Never emptied and never overwritten, so a reference handed out stays good.
template <class Value>
struct CodecColumnCache {
    std::mutex lock;
    // Inserting into a std::map moves no existing element, so a reference to one table's value
    // survives later inserts for other tables.
    std::map<std::string, Value> byTable;
};

// Allocated once and never deleted, so no destructor runs at exit while another thread or static
// object still holds a reference into it.
CodecColumnCache<std::vector<std::string>>& codecSyncedCache() {
    static auto* cache = new CodecColumnCache<std::vector<std::string>>();
    return *cache;
}

CodecColumnCache<std::set<std::string>>& codecRequiredCache() {
    static auto* cache = new CodecColumnCache<std::set<std::string>>();
    return *cache;
}

// The key is the table name alone, not the database, so the first answer for a table holds until
// the process ends, an empty one included. Schema changes to a table must come before its first
// lookup. If compute throws, nothing is stored and the next call tries again.
template <class Value, class Compute>
const Value& codecCachedColumns(CodecColumnCache<Value>& cache, const std::string& table,
                                Compute compute) {
    {
        std::lock_guard held(cache.lock);
        if (auto found = cache.byTable.find(table); found != cache.byTable.end()) {
            return found->second;
        }
    }
    // Read outside the lock: two threads may both read, the first to store wins and the
    // second's equal list is dropped.
    Value value = compute();
    std::lock_guard held(cache.lock);
    // When another thread has stored the table meanwhile, try_emplace leaves its entry alone and
    // returns that one, so both callers share one object.
    return cache.byTable.try_emplace(table, std::move(value)).first->second;
}

// A table with no record type excludes nothing, so all its columns count as synced.
std::vector<std::string> codecUnsyncedOf(const std::string& table) {
    const auto type = syncRecordTypeOfTable(table);
    return type ? syncUnsyncedColumns(*type) : std::vector<std::string>{};
}

bool codecIsUnsynced(const std::vector<std::string>& unsynced, const std::string& column) {
    return std::find(unsynced.begin(), unsynced.end(), column) != unsynced.end();
}

enum class CodecValueKind { date, reference, plain };

// The name alone decides, and case matters: "updatedAt" is a date and "ownerId" a reference, while
// "format" and "id" are plain. Naming a new column therefore also picks how it is converted.
CodecValueKind codecKindOf(std::string_view column) {
    if (column.ends_with("At")) return CodecValueKind::date;
    if (column.ends_with("Id") && column != "id") return CodecValueKind::reference;
    return CodecValueKind::plain;
}

std::optional<Instant> codecUpdatedAt(const SyncRecord& record) {
    if (auto value = record.field("updatedAt")) return value->date();
    return std::nullopt;
}

}  // namespace

// Accepts only the exact spelling that text() produces. A name that parses but is written
// differently is refused, so two record names can't lead to the same row id.
std::optional<Uuid> SyncStore::recordId(std::string_view recordName) {
    const auto id = Uuid::parse(recordName);
    if (!id || id->text() != recordName) return std::nullopt;
    return id;
}

const std::vector<std::string>& SyncStore::syncedColumns(Database& db, const std::string& table) {
    return codecCachedColumns(codecSyncedCache(), table, [&] {
        const auto unsynced = codecUnsyncedOf(table);
        std::vector<std::string> names;
        for (const auto& column : db.columns(table)) {
            if (!codecIsUnsynced(unsynced, column.name)) names.push_back(column.name);
        }
        return names;
    });
}

const std::set<std::string>& SyncStore::requiredColumns(Database& db, const std::string& table) {
    return codecCachedColumns(codecRequiredCache(), table, [&] {
        const auto unsynced = codecUnsyncedOf(table);
        std::set<std::string> names;
        for (const auto& column : db.columns(table)) {
            // Unsynced columns are left out even when NOT NULL, since an incoming record isn't
            // expected to carry them.
            if (column.notNull && !codecIsUnsynced(unsynced, column.name))
                names.insert(column.name);
        }
        return names;
    });
}

// An empty result means there is nothing usable to send. A date or reference column that fails to
// convert ends there and never falls through to the plain cases, so malformed text isn't sent as
// an ordinary string.
std::optional<CloudValue> SyncStore::recordValue(const Row& row, const std::string& column) {
    const DatabaseValue& value = row.value(column);
    switch (codecKindOf(column)) {
        case CodecValueKind::date: {
            const auto* text = std::get_if<std::string>(&value);
            if (!text) return std::nullopt;
            const auto instant = parseStoredInstant(*text);
            if (!instant) return std::nullopt;
            return CloudValue::ofDate(*instant);
        }
        case CodecValueKind::reference: {
            const auto id = uuidInValue(value);
            if (!id) return std::nullopt;
            return CloudValue::ofString(id->text());
        }
        case CodecValueKind::plain:
            break;
    }
    if (const auto* number = std::get_if<std::int64_t>(&value)) return CloudValue::ofInt(*number);
    if (const auto* real = std::get_if<double>(&value)) return CloudValue::ofDouble(*real);
    if (const auto* text = std::get_if<std::string>(&value)) return CloudValue::ofString(*text);
    if (const auto* blob = std::get_if<Blob>(&value)) {
        return CloudValue::ofBytes(std::string(blob->begin(), blob->end()));
    }
    return std::nullopt;
}

SyncRecord SyncStore::makeRecord(SyncRecordType type, const Row& row,
                                 const std::vector<std::string>& columns, const std::string& zone,
                                 const std::optional<std::string>& systemFields) {
    const std::string name = row.uuid("id").text();
    SyncRecord record(std::string(syncRawValue(type)), name, zone);
    if (systemFields) {
        auto stored = SyncRecordArchive::read(*systemFields);
        // The archive counts only if it names the same record. Just the change tag and
        // modification time are taken from it; the field values come from the row.
        if (stored && stored->sameID(record)) {
            record.changeTag = stored->changeTag;
            record.modified = stored->modified;
        }
    }
    const auto& encrypted = syncEncryptedFields(type);
    for (const auto& column : columns) {
        // The id already travels as the record name.
        if (column == "id") continue;
        auto value = recordValue(row, column);
        if (encrypted.contains(column)) {
            record.setEncrypted(column, std::move(value));
        } else {
            record.setField(column, std::move(value));
        }
    }
    return record;
}

// A column missing from the result had no usable value in the record. The "id" entry comes from
// the record name, whether or not columns lists it, and is absent when recordId refuses that name.
std::map<std::string, DatabaseValue> SyncStore::rowValues(const SyncRecord& record,
                                                          const std::vector<std::string>& columns) {
    std::map<std::string, DatabaseValue> values;
    if (const auto id = recordId(record.name)) values.emplace("id", columnValue(*id));
    const auto& encrypted = syncEncryptedFields(record.type);
    for (const auto& column : columns) {
        if (column == "id") continue;
        // Read where it stands: a fetch of thousands of records copies no value twice.
        const CloudValue* value = nullptr;
        if (encrypted.contains(column)) {
            const auto found = record.encrypted.find(column);
            // An encrypted key can be present without a value; it is skipped here and reported by
            // unreadableFields.
            if (found != record.encrypted.end() && found->second) value = &*found->second;
        } else {
            const auto found = record.fields.find(column);
            if (found != record.fields.end()) value = &found->second;
        }
        if (value == nullptr) continue;
        switch (codecKindOf(column)) {
            case CodecValueKind::date:
                if (const auto date = value->date()) values.emplace(column, columnValue(*date));
                // Moves on to the next column, so a value of the wrong type is dropped instead of
                // being stored as plain.
                continue;
            case CodecValueKind::reference:
                if (const auto text = value->string()) {
                    if (const auto id = Uuid::parse(*text))
                        values.emplace(column, columnValue(*id));
                }
                continue;
            case CodecValueKind::plain:
                break;
        }
        // The first accessor to answer sets the stored type; a value that answers as both double
        // and integer is stored as a double.
        if (const auto real = value->doubleValue()) {
            values.emplace(column, *real);
        } else if (const auto number = value->intValue()) {
            values.emplace(column, *number);
        } else if (auto text = value->string()) {
            values.emplace(column, std::move(*text));
        } else if (const auto bytes = value->bytes()) {
            values.emplace(column, Blob(bytes->begin(), bytes->end()));
        }
    }
    return values;
}

// Combines two checks: encrypted keys present without a value, and requested columns with no
// encrypted value at all. If a and b are encrypted, a is present but empty and b is missing, then
// columns {b} gives {a, b}, while an empty set gives {a}.
std::set<std::string> SyncStore::unreadableFields(const SyncRecord& record,
                                                  const std::set<std::string>& columns) {
    const auto& encrypted = syncEncryptedFields(record.type);
    std::set<std::string> unreadable;
    if (encrypted.empty()) return unreadable;
    for (const auto& [key, value] : record.encrypted) {
        if (!value && encrypted.contains(key)) unreadable.insert(key);
    }
    for (const auto& column : columns) {
        if (encrypted.contains(column) && !record.encryptedValue(column)) unreadable.insert(column);
    }
    return unreadable;
}

std::string SyncStore::archiveRecord(const SyncRecord& record) {
    return SyncRecordArchive::whole(record);
}

std::string SyncStore::archiveSystemFields(const SyncRecord& record) {
    return SyncRecordArchive::systemFields(record);
}

// Plain fields that local lacks stay as they are in target. Encrypted keys are walked from the
// type's list instead, so one without a value in local is still passed on as empty.
void SyncStore::copyFields(const SyncRecord& local, SyncRecord& target) {
    const auto& encrypted = syncEncryptedFields(local.type);
    for (const auto& [key, value] : local.fields) {
        // A plain field bearing an encrypted column's name is held back, so its value isn't copied
        // in the clear.
        if (!encrypted.contains(key)) target.setField(key, value);
    }
    for (const auto& key : encrypted) target.setEncrypted(key, local.encryptedValue(key));
}

// Local wins only when strictly later. Equal times give nullopt, and so do two records without a
// date, as both count as distantPast.
std::optional<SyncRecord> SyncStore::newerLocal(const SyncRecord& local, const SyncRecord& server) {
    const Instant localTime = codecUpdatedAt(local).value_or(distantPast);
    const Instant serverTime = codecUpdatedAt(server).value_or(distantPast);
    if (localTime <= serverTime) return std::nullopt;
    // Starting from the server's copy keeps its change tag and any plain fields that local doesn't
    // have.
    SyncRecord merged = server;
    copyFields(local, merged);
    return merged;
}

}  // namespace quib
