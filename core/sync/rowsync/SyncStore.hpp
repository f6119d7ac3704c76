#pragma once
// The row sync's one door to its side tables and the synced rows: what waits to be uploaded,
// the record to upload for a row, what is known of each record in the store, the engine's
// saved state and flags, and a start over. Its record codec says which columns travel, under
// which field names and in which value kinds, which of them encrypted, and how a local record
// meets a newer one from the store. Every operation is one read or one write.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "database/DatabaseValue.hpp"
#include "database/Row.hpp"
#include "database/SyncRecordType.hpp"
#include "sync/SyncCounts.hpp"
#include "sync/rowsync/SyncApplyResult.hpp"
#include "sync/rowsync/SyncRecord.hpp"

namespace quib {

class AppDatabase;
class Database;

struct PendingChange {
    enum class Kind { save, remove };
    SyncRecordType type = SyncRecordType::company;
    std::string recordName;
    Kind kind = Kind::save;

    friend bool operator==(const PendingChange&, const PendingChange&) = default;
};

struct PendingSave {
    SyncRecordType type = SyncRecordType::company;
    std::int64_t generation = 0;

    friend bool operator==(const PendingSave&, const PendingSave&) = default;
};

class SyncStore {
public:
    static constexpr std::string_view defaultZone = "quib";

    explicit SyncStore(std::shared_ptr<AppDatabase> db,
                       std::string zone = std::string(defaultZone));

    AppDatabase& database() const { return *db_; }
    const std::string& zone() const { return zone_; }

    SyncCounts counts() const;
    std::int64_t pendingCount() const;
    std::int64_t orphanCount() const;
    // Saves first, then deletions; rows of an unknown type are skipped.
    std::vector<PendingChange> pendingChanges() const;
    std::optional<PendingSave> pendingSave(const std::string& recordName) const;
    // None when the row has gone since it was queued, or the name is no row's.
    std::optional<SyncRecord> recordForUpload(SyncRecordType type,
                                              const std::string& recordName) const;
    // With a generation only while the row is still at it, so a row changed during its
    // upload stays pending. True when a row went.
    bool clearPendingSave(SyncRecordType type, const std::string& recordName,
                          std::optional<std::int64_t> generation) const;
    void clearTombstone(const std::string& recordName) const;
    void saveSystemFields(const SyncRecord& record) const;
    void deleteSystemFields(const std::string& recordName) const;
    bool hasSystemFields(const std::string& recordName) const;
    std::vector<std::string> lockedRecordNames() const;
    void forgetLocked(const std::string& recordName) const;
    std::optional<std::string> stateData() const;
    // None removes the saved state.
    void saveStateData(const std::optional<std::string>& data) const;
    bool flag(const std::string& key) const;
    void setFlag(const std::string& key, bool on) const;
    std::optional<std::string> userRecordName() const;
    void setUserRecordName(const std::string& name) const;
    bool rowExists(const std::string& recordName) const;
    // Every synced row (no link copy) pending; rows already pending go up a generation.
    void markAllPending() const;
    // Forgets all that is known of the store (system fields, parked and locked records, the
    // engine's state, the zone flag) and queues every row again; the account's name and the
    // deletions waiting stay.
    void resetCloudState() const;
    // Writes other Macs' records and deletions into the rows in one write and one logged
    // scope, without queueing them again: a local change newer by its time stands, a local
    // deletion stands against the version this Mac last knew, a record whose parent has not
    // arrived is parked and retried, one this Mac cannot decrypt is set aside. One record's
    // failure is reported and leaves the rest applied; only a failure around the records
    // throws, and then nothing stays.
    SyncApplyResult apply(const std::vector<SyncRecord>& modified,
                          const std::vector<std::string>& deleted) const;

    // The statements an apply runs inside its own write.
    static void queueSave(Database& db, SyncRecordType type, const std::string& recordName);
    static void writeSystemFields(Database& db, const SyncRecord& record);
    static void queueAllRows(Database& db);

    // A row's id from its record name: only the canonical upper-case UUID text counts, the
    // one form every Mac writes, so no row is known under two names.
    static std::optional<Uuid> recordId(std::string_view recordName);

    // The table's columns in table order less those that never travel, read once per table
    // and process. A read that fails caches nothing.
    static const std::vector<std::string>& syncedColumns(Database& db, const std::string& table);
    // Those of them declared NOT NULL.
    static const std::set<std::string>& requiredColumns(Database& db, const std::string& table);

    // The record to upload for `row` (all columns of the type's table). Stored system fields
    // of the same record make it a change of the version the store last confirmed; those of
    // another record are ignored. Throws SyncRecordArchive::Unreadable for bytes that do not
    // open.
    static SyncRecord makeRecord(SyncRecordType type, const Row& row,
                                 const std::vector<std::string>& columns, const std::string& zone,
                                 const std::optional<std::string>& systemFields);
    static std::optional<CloudValue> recordValue(const Row& row, const std::string& column);
    // The values to write, by column; a column whose field is absent or of the wrong kind
    // has no entry.
    static std::map<std::string, DatabaseValue> rowValues(const SyncRecord& record,
                                                          const std::vector<std::string>& columns);
    // The record's encrypted fields this Mac cannot read: a listed one without a value, or a
    // required one missing.
    static std::set<std::string> unreadableFields(const SyncRecord& record,
                                                  const std::set<std::string>& columns);
    static std::string archiveRecord(const SyncRecord& record);
    static std::string archiveSystemFields(const SyncRecord& record);
    // The local record's fields onto `target`: plain fields only the target has stay, an
    // encrypted field the local record lacks goes.
    static void copyFields(const SyncRecord& local, SyncRecord& target);
    // The server's record carrying the local values when the local edit is strictly newer
    // by `updatedAt`; none when the server's version stands.
    static std::optional<SyncRecord> newerLocal(const SyncRecord& local, const SyncRecord& server);

private:
    std::shared_ptr<AppDatabase> db_;
    std::string zone_;
};

}  // namespace quib
