#pragma once
// Row sets of the record tables as field texts (column name to SQL literal), the records
// the log deleted, and the changes that turn one row set into another: what a join and a
// rejoin compare before and after they take in another log. Only Rows::read touches the
// database; everything else works on values.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "actionlog/ActionSyncRecords.hpp"
#include "actionlog/ActionSyncReplay.hpp"
#include "actionlog/CompactionHead.hpp"
#include "actionlog/LoggedAction.hpp"
#include "actionlog/SettleSchema.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {
class Database;
namespace Settle {
struct Causality;
}
}  // namespace quib

namespace quib::Rejoin {

using FieldTexts = std::map<std::string, std::string>;
using RowMap = std::map<ActionSync::Record, FieldTexts>;

struct Rows {
    RowMap rows;
    // Records a delete action names that have no row now.
    std::set<ActionSync::Record> tombstones;

    // Every row of the record tables (time entries only where linkCopy is 0), and the
    // records of the log's deletes that have no row. Runs inside the caller's transaction;
    // throws the database's errors.
    static Rows read(Database& db);
    // The same with only the rows of `only`: the tombstones are those of every row. A long
    // log's rows, held as texts, would take several times the database's own room.
    static Rows read(Database& db, const std::set<ActionSync::Record>& only);
    // The record tables' rows of a scratch replay (each row's "id" and "fields" columns);
    // no tombstones. Throws when a row's id does not read.
    static Rows replayed(const ActionSync::TableRows& tables);
    // The same rows of a scratch replay of `log`, read column by column: equal to
    // replayed(ActionSync::scratchRows(log)), without a JSON text per row. Throws what the
    // replay throws.
    static Rows replayed(const std::vector<LoggedAction>& log);
    // The rows full-row actions leave, in the given order: each insert or update sets the
    // record's row whole from its fields, a delete adds the tombstone and keeps the row.
    static Rows fromActions(const std::vector<LoggedAction>& actions);
    // The rows a scratch replay of `log` gives once the deletes that race with one of the
    // `given` actions are left out (given deletes, snapshot heads, baselines and snapshots
    // always stay). `run` is the causality of the same log. Throws what the replay throws.
    static Rows sparing(const std::vector<LoggedAction>& log,
                        const std::vector<LoggedAction>& given, const Settle::Causality& run);

    friend bool operator==(const Rows&, const Rows&) = default;
};

// Per parent record, the (child record, column) pairs whose column names it.
using Children =
    std::map<ActionSync::Record, std::vector<std::pair<ActionSync::Record, std::string>>>;

// The cascading foreign keys of each row; a link to a table the log does not know throws
// ReplayError::unknownTable naming "the one on record <id>".
Children children(const RowMap& rows, const std::map<std::string, Settle::Schema::Rules>& cascade);

// The parents a record's row names through the cascading keys, in the rules' order; a
// link to a table the log does not know, or a field naming no id, is passed over.
std::vector<ActionSync::Record> parents(
    const ActionSync::Record& of, const Rows& mine,
    const std::map<std::string, Settle::Schema::Rules>& cascade);
std::vector<ActionSync::Record> parents(
    std::string_view table, const FieldTexts& fields,
    const std::map<std::string, Settle::Schema::Rules>& cascade);

struct Change {
    ActionSync::Record record;
    std::string op;         // "insert", "update" or "delete"
    FieldTexts fields;      // an insert's whole row, an update's changed fields, none for a delete
    FieldTexts stated;      // the current side's texts of what the change overwrites or deletes
    bool reported = false;  // an insert that brings back a row the current side had deleted

    friend bool operator==(const Change&, const Change&) = default;
};

struct Changes {
    // Deletes first, children before parents; then inserts and updates, parents first.
    std::vector<Change> changes;
    // With keepTheirs: target deletes not carried over because the current side holds a
    // descendant of the record the target never had; in record order.
    std::vector<ActionSync::Record> held;
};

// The changes that turn the current rows (`from`, `fromGone`) into the target rows (`to`,
// `gone`). With keepTheirs the current side's values win unless the target row was edited
// strictly later, a row the current side deleted comes back only as an ancestor of a row
// it lacks, and nothing is stated.
Changes changes(const RowMap& to, const std::set<ActionSync::Record>& gone, const RowMap& from,
                const std::set<ActionSync::Record>& fromGone, bool keepTheirs,
                const std::map<std::string, Settle::Schema::Rules>& cascade);

// "entry.create", "todo.edit", "company.delete" …: the table's noun and the op's verb.
std::string kind(const ActionSync::Record& record, std::string_view op);

// Per time entry, the canonical key of the machine its first insert credits (the insert's
// origin, else its machine); inserts under snapshot keys count for nobody.
std::map<ActionSync::Record, std::string> entryOrigins(const std::vector<LoggedAction>& actions);

// The eight field texts of a device row this Mac states about itself.
FieldTexts deviceFields(const Uuid& id, std::string_view name,
                        const std::optional<std::string>& statedBy, Instant createdAt,
                        Instant updatedAt);

// The saw text of a change: for a delete, "?" for every field of their row but id,
// createdAt and updatedAt; otherwise this Mac's row (or nothing), as fields JSON.
std::string sawText(const ActionSync::Record& record, std::string_view op, const RowMap& own,
                    const RowMap& theirs);

// The fields a forget writes on a device row: when, up to which seq, and the successor.
FieldTexts forgetFields(std::int64_t seq, const std::optional<std::string>& successor, Instant at);

// A new machine key in upper case, never one that would name a snapshot.
std::string newKey();

// What the head covers of the machine, keys compared in canonical form; where two
// spellings of one key meet, the larger seq. 0 when it names none.
std::int64_t covered(const Compaction::Head& head, std::string_view machine);

// The row with its "deviceKey" moved to `newKey` when it names (as a quoted UUID in either
// case) one of `keys` or `stated`; entries in `keep` stay as they are.
FieldTexts movedDeviceKey(FieldTexts row, const std::optional<Uuid>& entry,
                          const std::set<Uuid>& keep, const std::vector<std::string>& keys,
                          const std::vector<std::string>& stated, std::string_view newKey);

}  // namespace quib::Rejoin
