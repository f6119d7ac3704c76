#include "sync/ActionSyncAdoptMatching.hpp"

#include <limits>
#include <map>
#include <string_view>
#include <utility>

#include "actionlog/ActionSyncDetect.hpp"
#include "actionlog/ActionSyncSwitch.hpp"
#include "actionlog/Compaction.hpp"
#include "actionlog/SettleRecords.hpp"
#include "actionlog/SettleSchema.hpp"
#include "database/Database.hpp"
#include "database/MachineChain.hpp"
#include "database/Statement.hpp"
#include "database/Transaction.hpp"
#include "model/ColumnValue.hpp"
#include "sync/ActionSyncAdopt.hpp"
#include "sync/ActionSyncOwnWork.hpp"
#include "sync/RejoinValues.hpp"

namespace quib::ActionSync {

namespace {

std::int64_t coversOf(const Compaction::Head& head, const std::string& canonical) {
    for (const auto& [machine, seq] : head.covers) {
        if (canonicalMachineKey(machine) == canonical) return seq;
    }
    return 0;
}

// Whether every action the log holds before the cut is one the head covers, but for the
// local snapshot's, which goes whole: one walk of the log's order index up to the cut, each
// machine's highest seq there. Numbers the head covers that the log lacks are the rows' to
// tell: the snapshot holds what they did, and matches only where that is what is here.
bool pastIsCovered(Database& db, const Compaction::Head& head,
                   const std::optional<Compaction::Head>& local) {
    const std::string localKey = local ? canonicalMachineKey(local->key) : std::string();
    Statement past =
        db.prepare("SELECT machine, MAX(seq) FROM action WHERE atWall < ? GROUP BY machine");
    past.bind(1, head.cut);
    bool covered = true;
    while (covered && past.step()) {
        const std::string machine = canonicalMachineKey(past.bytes(0).value_or(std::string_view{}));
        if (Compaction::isSnapshotKey(machine)) {
            covered = machine == localKey;
        } else {
            covered = std::get<std::int64_t>(past.value(1)) <= coversOf(head, machine);
        }
    }
    past.reset();
    return covered;
}

// This database's rows as snapshot fields, one by id, each table's statement made once.
class RowsHere {
public:
    explicit RowsHere(Database& db) : db_(db) {}

    // Whether the record has a row here (a link copy is none), and its fields when asked.
    bool find(const Record& record, std::string* fields) {
        Statement& lookup = statementOf(record.table);
        lookup.reset();
        lookup.bind(1, record.id);
        const bool found = lookup.step();
        if (found && fields != nullptr) *fields = lookup.bytes(0).value_or(std::string_view{});
        lookup.reset();
        return found;
    }

    // The rows of the table, link copies left out.
    std::int64_t count(LoggedTable table) {
        std::string sql = "SELECT COUNT(*) FROM " + std::string(tableName(table));
        if (table == LoggedTable::timeEntry) sql += " WHERE linkCopy = 0";
        return db_.scalarInteger(sql);
    }

private:
    Statement& statementOf(LoggedTable table) {
        auto found = statements_.find(table);
        if (found != statements_.end()) return found->second;
        std::string sql = "SELECT " + Compaction::snapshotFieldsSQL(db_, table) + " FROM " +
                          std::string(tableName(table)) + " WHERE id = ?";
        if (table == LoggedTable::timeEntry) sql += " AND linkCopy = 0";
        return statements_.emplace(table, db_.prepare(sql)).first->second;
    }

    Database& db_;
    std::map<LoggedTable, Statement> statements_;
};

// Whether the record hangs, along the cascade or set-null keys of its snapshot fields, below
// a record `deleted` holds, climbing through records `odd` holds.
bool belowDeleted(const Record& record, const std::map<Record, std::string>& odd,
                  const std::set<Record>& deleted, const Settle::Schema& schema) {
    std::set<Record> visited{record};
    std::vector<Record> stack{record};
    while (!stack.empty()) {
        const Record at = stack.back();
        stack.pop_back();
        const auto fields = Settle::fieldTexts(odd.at(at));
        if (!fields) continue;
        const std::string_view table = tableName(at.table);
        for (const auto* rules : {&Settle::Schema::of(schema.cascade, table),
                                  &Settle::Schema::of(schema.setNull, table)}) {
            for (const auto& [column, parentTable] : *rules) {
                const auto value = fields->find(column);
                if (value == fields->end()) continue;
                const std::optional<Uuid> id = Settle::recordID(value->second);
                const std::optional<LoggedTable> parent = loggedTableNamed(parentTable);
                if (!id || !parent) continue;
                const Record above{*parent, *id};
                if (deleted.contains(above)) return true;
                if (odd.contains(above) && visited.insert(above).second) stack.push_back(above);
            }
        }
    }
    return false;
}

}  // namespace

std::optional<MatchingPlan> matchingSnapshot(Database& db, const Compaction::Head& head,
                                             std::int64_t count, const SnapshotWires& wires,
                                             const std::optional<Compaction::Head>& local) {
    if (!pastIsCovered(db, head, local)) return std::nullopt;

    // What the log holds from the cut on stays; none of it may be a number the head covers,
    // whose work the snapshot holds already.
    MatchingPlan plan;
    {
        Statement since = db.prepare(
            "SELECT machine, seq, tbl, target, op, fields FROM action WHERE atWall >= ? AND "
            "machine <> ?\nORDER BY atWall, atCount, machine, seq");
        since.bind(1, head.cut).bind(2, local ? local->key : std::string());
        bool after = true;
        while (after && since.step()) {
            const Row row = since.row();
            const std::string machine = canonicalMachineKey(row.text("machine"));
            after =
                !Compaction::isSnapshotKey(machine) && row.integer("seq") > coversOf(head, machine);
            plan.changes.push_back(
                Change{row.text("tbl"), row.uuid("target"), row.text("op"), row.text("fields")});
        }
        since.reset();
        if (!after) return std::nullopt;
    }
    std::set<Record> deleted;
    for (const Change& change : plan.changes) {
        const std::optional<LoggedTable> table = loggedTableNamed(change.table);
        if (!table) return std::nullopt;
        plan.records.insert(Record{*table, change.id});
        if (change.op == "delete") deleted.insert(Record{*table, change.id});
    }

    // Each wire against the row here: the same fields, or a record the work since the cut
    // touched, or a row set apart to be explained below.
    RowsHere here(db);
    std::map<LoggedTable, std::int64_t> carried;  // rows here the snapshot carries too
    std::set<Record> touchedCarried;              // touched records the snapshot carries
    std::map<Record, std::string> odd;
    std::int64_t seen = 0;
    bool matches = true;
    std::string fields;
    wires([&](const Wire& wire) {
        ++seen;
        const std::optional<LoggedTable> table = loggedTableNamed(wire.table);
        // Every wire moves into the log as it stands; a snapshot's carry no seen clock.
        if (!table || wire.seen || wire.seq != seen) {
            matches = false;
        } else if (wire.seq == 1) {
            matches = *table == LoggedTable::snapshotHead && wire.op == "insert";
        } else if (*table == LoggedTable::snapshotHead) {
            matches = false;
        } else {
            const Record record{*table, wire.target};
            const bool touched = plan.records.contains(record);
            if (wire.op == "insert") {
                if (touched) {
                    touchedCarried.insert(record);
                    if (here.find(record, nullptr)) ++carried[*table];
                } else if (!here.find(record, &fields)) {
                    odd.emplace(record, wire.fields);
                } else {
                    ++carried[*table];
                    if (fields != wire.fields) odd.emplace(record, wire.fields);
                }
                matches = odd.size() <= matchingOddRows;
            } else if (wire.op == "delete") {
                matches = touched || !here.find(record, nullptr);
            } else {
                matches = false;
            }
        }
        return matches;
    });
    if (!matches || seen != count) return std::nullopt;

    // Every row here is one the snapshot carries, or one the work since the cut made.
    std::map<LoggedTable, std::int64_t> madeSince;
    for (const Record& record : plan.records) {
        if (touchedCarried.contains(record) || record.table == LoggedTable::snapshotHead) continue;
        if (here.find(record, nullptr)) ++madeSince[record.table];
    }
    for (LoggedTable table : loggedTablesReplayOrder) {
        if (table == LoggedTable::snapshotHead) continue;
        if (here.count(table) != carried[table] + madeSince[table]) return std::nullopt;
    }

    if (!odd.empty()) {
        const Settle::Schema schema = Settle::Schema::read(db);
        for (const auto& [record, snapshotFields] : odd) {
            if (!belowDeleted(record, odd, deleted, schema)) return std::nullopt;
        }
        for (auto& [record, snapshotFields] : odd) {
            plan.changes.push_back(
                Change{std::string(tableName(record.table)), record.id, "insert", snapshotFields});
            plan.records.insert(record);
        }
    }

    return plan;
}

bool adoptMatching(Database& db, const SnapshotGroup& group,
                   const std::optional<Compaction::Head>& local, Instant now, Receipt& receipt,
                   const MatchingPlan* prepared) {
    std::optional<MatchingPlan> checked;
    if (prepared == nullptr) {
        const SnapshotWires wires = [&](const std::function<bool(const Wire&)>& each) {
            forEachGroupWire(db, group, {}, each);
        };
        checked = matchingSnapshot(db, group.head, group.count, wires, local);
        if (!checked) return false;
    }
    const MatchingPlan* plan = prepared != nullptr ? prepared : &*checked;

    // The entries that settle again, as they stand: one that goes must go by a delete.
    OwnEntries entries;
    for (const Record& record : plan->records) {
        if (record.table != LoggedTable::timeEntry) continue;
        const std::optional<Row> row = db.queryRow(
            "SELECT e.projectId, p.companyId FROM time_entry e LEFT JOIN project p ON p.id = "
            "e.projectId WHERE e.id = ? AND e.linkCopy = 0",
            {columnValue(record.id)});
        if (!row) continue;
        entries.emplace(record.id, OwnEntry{uuidInValue(row->value("projectId")),
                                            uuidInValue(row->value("companyId"))});
    }

    Savepoint savepoint(db);
    const PastSwitch switched = switchPast(db, group.head, group.key,
                                           local ? std::optional(local->key) : std::nullopt, now);
    // Under the snapshot a record that does not settle again holds its one insert, which
    // raises no question: what stood on it goes, as the whole adoption's replay leaves none
    // there. Those that settle again have theirs worked out anew.
    if (db.tableExists("log_confusion")) {
        std::vector<Blob> gone;
        Statement questions = db.prepare(
            "SELECT id, tbl, record FROM log_confusion WHERE kind NOT IN ('archived', "
            "'overlap')");
        while (questions.step()) {
            const std::optional<LoggedTable> table =
                loggedTableNamed(questions.bytes(1).value_or(std::string_view{}));
            const std::optional<Uuid> id = uuidInValue(questions.value(2));
            if (table && id && plan->records.contains(Record{*table, *id})) continue;
            const DatabaseValue key = questions.value(0);
            if (const auto* blob = std::get_if<Blob>(&key)) gone.push_back(*blob);
        }
        questions.reset();
        for (const Blob& key : gone) db.execute("DELETE FROM log_confusion WHERE id = ?", {key});
    }
    std::set<Record> rewritten;
    const std::int64_t settled =
        whileReplaying(db, plan->changes, [&](Database& d, const std::vector<Change>& changes) {
            return detectConflicts(d, changes, rewritten).size();
        });
    bool kept = true;
    for (const Record& record : rewritten) {
        if (record.table != LoggedTable::timeEntry || entries.contains(record.id)) continue;
        if (db.scalarInteger("SELECT COUNT(*) FROM time_entry WHERE id = ?",
                             {columnValue(record.id)}) == 0) {
            kept = false;
            break;
        }
    }
    if (kept) {
        try {
            checkAdoptionLoss(db, group.head, std::set<Record>{}, entries);
        } catch (const Rejoin::Failed&) {
            kept = false;
        }
    }
    if (!kept) {
        savepoint.rollback();
        return false;
    }
    savepoint.release();

    receipt.applied.reserve(receipt.applied.size() + static_cast<std::size_t>(group.count));
    for (std::int64_t seq = 1; seq <= group.count; ++seq) {
        receipt.applied.push_back(group.head.key + ":" + std::to_string(seq));
    }
    receipt.rebuilt = true;
    receipt.replayed += settled;
    receipt.overtakenDropped += switched.overtaken;
    return true;
}

}  // namespace quib::ActionSync
