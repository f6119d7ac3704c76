/*
 * Works out which records made under one machine's chain of keys an adoption has to carry over,
 * from the action log and the rows as they stand. ownEntries and ownRowsToKeep both walk the
 * chain's keys, cap each at the smaller of what the chain owns and what the head covers, and read
 * the inserts up to that number. ownRowsToKeep then climbs from each row to its cascade parents
 * and holds them against the snapshot's records. Those two need the state before the rewrite.
 * keptParents makes a similar climb afterwards without the database, over the rows the rewrite set
 * aside.
 */
#include "sync/ActionSyncOwnWork.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "actionlog/ActionLog.hpp"
#include "actionlog/ActionSyncClocks.hpp"
#include "database/Database.hpp"
#include "database/MachineChain.hpp"
#include "database/RecordAccess.hpp"
#include "database/Statement.hpp"
#include "model/ColumnValue.hpp"
#include "support/PlainJsonObject.hpp"

namespace quib::ActionSync {

namespace {

// A set, so that a key found in both `keys` and `stated` is queried once.
std::set<std::string> chainKeys(const MachineChain& chain) {
    std::set<std::string> keys(chain.keys.begin(), chain.keys.end());
    keys.insert(chain.stated.begin(), chain.stated.end());
    return keys;
}

// How far the key's actions are both this Mac's own and inside what the head covers.
std::int64_t coveredLimit(const MachineChain& chain, const std::string& key,
                          const Compaction::Head& head) {
    // A key the head does not name stays at 0, which the callers skip. Owned up to 40 and covered
    // up to 25 gives 25; owned up to 10 and covered up to 25 gives 10. `key` must come in
    // canonical form, since only the head's side is converted before the comparison.
    std::int64_t covered = 0;
    for (const auto& [machine, seq] : head.covers) {
        if (canonicalMachineKey(machine) == key) {
            covered = seq;
            break;
        }
    }
    return std::min(chain.ownedUpTo(key), covered);
}

// Binds the key's written forms, then `rest`, to a "machine IN (…)" statement.
Statement byForms(Database& db, const std::string& sqlBefore, const std::string& sqlAfter,
                  const std::vector<std::string>& forms, const std::vector<DatabaseValue>& rest) {
    // The forms take the first places and `rest` the ones after, so `rest` must follow the order
    // of the marks in `sqlAfter`. With two forms, a table name and a limit, the forms are bound at
    // 1 and 2, the table at 3 and the limit at 4.
    Statement statement = db.prepare(sqlBefore + valueMarks(forms.size()) + sqlAfter);
    int index = 1;
    for (const std::string& form : forms) statement.bind(index++, form);
    for (const DatabaseValue& value : rest) statement.bind(index++, value);
    return statement;
}

// A column the row lacks, a value that holds no id and a parent table the log does not know are
// each passed over. Two columns naming the same parent give it twice; the climbs weed that out
// with their visited sets.
std::vector<Record> parentsOfRow(const Row& row, LoggedTable table,
                                 const std::map<std::string, Settle::Schema::Rules>& cascade) {
    std::vector<Record> parents;
    for (const auto& [column, parentTable] : Settle::Schema::of(cascade, tableName(table))) {
        std::optional<Uuid> id = row.has(column) ? uuidInValue(row.value(column)) : std::nullopt;
        std::optional<LoggedTable> parent = loggedTableNamed(parentTable);
        if (!id || !parent) continue;
        parents.push_back(Record{*parent, *id});
    }
    return parents;
}

bool decodedLinkCopy(const std::string& fields) {
    std::map<std::string, DatabaseValue> decoded;
    try {
        decoded = ActionLog::decodeFields(fields);
    } catch (const std::exception&) {
        return false;
    }
    auto flag = decoded.find("linkCopy");
    if (flag == decoded.end()) return false;
    const auto* number = std::get_if<std::int64_t>(&flag->second);
    return number != nullptr && *number != 0;
}

// Whether an insert's fields made a link copy. A whole adoption asks this of every own
// entry, so the plain form is searched for the one member; only a nonzero flag is decoded
// in full, since any unreadable member makes the answer no.
bool linkCopyInsert(const std::string& fields) {
    std::optional<std::string_view> flag;
    bool allTexts = true;
    // A member without plain text spoils the short way as much as an object that is not plain:
    // both go to the full decoding. For a plain object a flag of 0 is answered without it, while a
    // flag of 1 still has to pass it.
    const bool plain = readPlainJsonObject(fields, [&](const PlainJsonMember& member) {
        if (!member.text) {
            allTexts = false;
        } else if (member.key == "linkCopy") {
            flag = member.text;
        }
    });
    if (!plain || !allTexts) return decodedLinkCopy(fields);
    if (!flag) return false;
    DatabaseValue value;
    try {
        value = ActionLog::literalValue(*flag);
    } catch (const std::exception&) {
        return false;
    }
    const auto* number = std::get_if<std::int64_t>(&value);
    return number != nullptr && *number != 0 && decodedLinkCopy(fields);
}

}  // namespace

OwnEntries ownEntries(Database& db, const Compaction::Head& head,
                      const std::optional<Compaction::Head>& localHead, std::string_view machine) {
    const MachineChain chain = readMachineChain(db, machine);
    const std::set<std::string> keys = chainKeys(chain);
    // Each insert comes with its entry's row as it stands (none gone): the last insert of an
    // id read gives its fields.
    struct Inserted {
        std::string fields;
        bool linkCopy = false;
        OwnEntry entry;
    };
    std::map<Uuid, Inserted> inserted;
    auto take = [&](Statement& rows, bool byOrigin) {
        while (rows.step()) {
            const Row row = rows.row();
            // Only the local head's query selects `origin`, so `byOrigin` must be tested before
            // that column is read. Rows folded there for a machine outside this chain are dropped.
            if (byOrigin && !keys.contains(canonicalMachineKey(row.text("origin")))) continue;
            inserted.insert_or_assign(
                row.uuid("target"),
                Inserted{row.text("fields"), row.boolean("linkCopy"),
                         OwnEntry{row.optionalUuid("projectId"), row.optionalUuid("companyId")}});
        }
    };
    // The inner join leaves out inserts whose entry has no row any more; the left join keeps
    // entries without a project, with an empty company. `extra` lands in the column list, so it
    // has to begin with a comma.
    auto select = [](std::string_view extra) {
        return "SELECT a.target, a.fields, e.linkCopy, e.projectId, p.companyId" +
               std::string(extra) +
               " FROM action a\n"
               "JOIN time_entry e ON e.id = a.target LEFT JOIN project p ON p.id = e.projectId\n"
               "WHERE a.machine IN (";
    };
    for (const std::string& key : keys) {
        const std::int64_t limit = coveredLimit(chain, key, head);
        if (limit <= 0) continue;
        Statement rows =
            byForms(db, select(""), ")\nAND a.tbl = ? AND a.op = 'insert' AND a.seq <= ?",
                    keySpellings(db, key), {std::string("time_entry"), limit});
        take(rows, false);
    }
    // Read after the chain's own keys, so for an id found in both places the fields from here
    // replace the earlier ones. No seq limit applies: the origin decides instead.
    if (localHead) {
        Statement rows = byForms(db, select(", a.origin"),
                                 ")\nAND a.tbl = ? AND a.op = 'insert' AND a.origin IS NOT NULL",
                                 keySpellings(db, localHead->key), {std::string("time_entry")});
        take(rows, true);
    }

    OwnEntries entries;
    for (auto& [id, insert] : inserted) {
        // Either sign is enough: an entry whose row no longer has the flag still counts as a link
        // copy when its insert set it. The row is asked first, which spares reading the fields.
        if (insert.linkCopy || linkCopyInsert(insert.fields)) continue;
        // `inserted` is walked in id order, so each id belongs at the end and the hint holds.
        entries.emplace_hint(entries.end(), id, std::move(insert.entry));
    }
    return entries;
}

std::vector<Record> cascadeParents(const Record& record, Database& db,
                                   const std::map<std::string, Settle::Schema::Rules>& cascade) {
    const std::optional<Row> row = currentRow(db, record);
    if (!row) return {};
    return parentsOfRow(*row, record.table, cascade);
}

// Any op but a delete counts as carrying the record, so one with both an insert and a delete
// stands in both sets. Wires of tables the log does not know are ignored.
void SnapshotRecords::add(const Wire& wire) {
    std::optional<LoggedTable> table = loggedTableNamed(wire.table);
    if (!table || *table == LoggedTable::snapshotHead) return;
    (wire.op == "delete" ? deleted : present).insert(Record{*table, wire.target});
}

SnapshotRecords SnapshotRecords::of(const std::vector<Wire>& wires) {
    SnapshotRecords records;
    for (const Wire& wire : wires) records.add(wire);
    return records;
}

KeepSet ownRowsToKeep(Database& db, const Compaction::Head& head, const std::vector<Wire>& wires,
                      std::string_view machine) {
    return ownRowsToKeep(db, head, SnapshotRecords::of(wires), machine);
}

KeepSet ownRowsToKeep(Database& db, const Compaction::Head& head, const SnapshotRecords& records,
                      std::string_view machine) {
    const std::set<Record>& deleted = records.deleted;
    const std::set<Record>& present = records.present;

    // A record the snapshot deletes that an insert from the cut on makes again stands after
    // the rewrite: its delete no longer explains why a record below it is gone.
    Statement insertedSince = db.prepare(
        "SELECT EXISTS(SELECT 1 FROM action WHERE tbl = ? AND target = ? AND op = 'insert' AND "
        "atWall >= ?)");
    // The bound is inclusive: with a cut of 1000, an insert stamped 1000 counts and one stamped
    // 999 does not.
    auto madeAgain = [&](const Record& record) {
        insertedSince.bind(1, std::string(tableName(record.table)))
            .bind(2, columnValue(record.id))
            .bind(3, head.cut);
        const bool found =
            insertedSince.step() && insertedSince.value(0) == DatabaseValue{std::int64_t{1}};
        // One statement serves every call, so it is reset before the next one binds it again.
        insertedSince.reset();
        return found;
    };

    const MachineChain chain = readMachineChain(db, machine);
    const Settle::Schema schema = Settle::Schema::read(db);
    std::vector<LoggedAction> keep;
    for (const std::string& key : chainKeys(chain)) {
        const std::int64_t limit = coveredLimit(chain, key, head);
        if (limit <= 0) continue;
        // Most inserts made records the snapshot carries: only the others are read whole.
        Statement rows =
            byForms(db, "SELECT machine, seq, tbl, target FROM action WHERE machine IN (",
                    ") AND op = 'insert' AND seq <= ?", keySpellings(db, key), {limit});
        Statement whole = db.prepare("SELECT * FROM action WHERE machine = ? AND seq = ?");
        while (rows.step()) {
            const Row brief = rows.row();
            std::optional<LoggedTable> table = loggedTableNamed(brief.text("tbl"));
            if (!table) continue;
            const Record record{*table, brief.uuid("target")};
            // For the record itself a delete in the snapshot settles the matter; madeAgain is
            // asked only of the records above it.
            if (present.contains(record) || deleted.contains(record)) continue;
            whole.bind(1, brief.text("machine")).bind(2, brief.integer("seq"));
            if (!whole.step()) {
                whole.reset();
                continue;
            }
            LoggedAction action = LoggedAction::fromRow(whole.row());
            whole.reset();
            if (!currentRow(db, record)) continue;
            std::vector<Record> stack = cascadeParents(record, db, schema.cascade);
            // Without a cascade parent there is nothing above the record that the snapshot could
            // lack.
            if (stack.empty()) continue;
            std::set<Record> visited{record};
            bool missing = false;
            bool dropped = false;
            // Each ancestor ends the climb, lets it go on or closes its branch. Take R below P
            // below C, with P absent from the snapshot. If the snapshot carries C, P sets
            // `missing`, C closes the branch and R is kept. If it deletes C and nothing made C
            // again, R is dropped although P was missing. Had it carried P, C would not be looked
            // at and R would not be kept. A deleted ancestor made again counts as missing unless
            // the snapshot carries it too.
            while (!stack.empty() && !dropped) {
                const Record above = stack.back();
                stack.pop_back();
                // Ends loops among the rows, the record itself included, and spares an ancestor
                // reached by two ways a second look.
                if (!visited.insert(above).second) continue;
                if (deleted.contains(above) && !madeAgain(above)) {
                    dropped = true;
                } else if (!present.contains(above)) {
                    missing = true;
                    for (Record& parent : cascadeParents(above, db, schema.cascade)) {
                        stack.push_back(std::move(parent));
                    }
                }
            }
            if (!dropped && missing) keep.push_back(std::move(action));
        }
    }
    KeepSet kept;
    readRecords(db, keep, kept);
    return kept;
}

KeepSet keptParents(const std::map<Record, Row>& setAside,
                    const std::map<Record, std::string>& setAsideOrigins,
                    const std::map<std::string, Settle::Schema::Rules>& cascade,
                    const std::map<Record, Row>& kept) {
    KeepSet parents;
    std::vector<Record> stack;
    std::set<Record> visited;
    // All kept records are marked before the climb starts, so one that is the parent of another is
    // not returned as a parent as well.
    for (const auto& [record, row] : kept) {
        stack.push_back(record);
        visited.insert(record);
    }
    while (!stack.empty()) {
        const Record record = stack.back();
        stack.pop_back();
        const Row* row = nullptr;
        // A record in both maps is climbed by its kept row, not by the one set aside.
        if (auto found = kept.find(record); found != kept.end()) {
            row = &found->second;
        } else if (auto aside = setAside.find(record); aside != setAside.end()) {
            row = &aside->second;
        }
        if (row == nullptr) continue;
        for (const Record& parent : parentsOfRow(*row, record.table, cascade)) {
            if (!visited.insert(parent).second) continue;
            auto aside = setAside.find(parent);
            // The climb stops at a parent that was not set aside, even if something above it was.
            // With R kept, P set aside and C not, only P is returned.
            if (aside == setAside.end()) continue;
            parents.rows.emplace(parent, aside->second);
            // A parent with no recorded origin still comes back, only without an entry in
            // `origins`.
            if (auto origin = setAsideOrigins.find(parent); origin != setAsideOrigins.end()) {
                parents.origins.emplace(parent, origin->second);
            }
            parents.known.insert(parent);
            stack.push_back(parent);
        }
    }
    return parents;
}

}  // namespace quib::ActionSync
