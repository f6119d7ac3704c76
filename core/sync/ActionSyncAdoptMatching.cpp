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

// Whether the log holds before the cut exactly the numbers the head covers beyond the
// local head, and nothing else but the local snapshot, which goes whole. One walk of the
// log's order index up to the cut, per machine its count and its lowest and highest seq.
bool pastIsCovered(Database& db, const Compaction::Head& head,
                   const std::optional<Compaction::Head>& local) {
    struct Span {
        std::int64_t count = 0;
        std::int64_t low = std::numeric_limits<std::int64_t>::max();
        std::int64_t high = std::numeric_limits<std::int64_t>::min();
    };
    std::map<std::string, Span> spans;
    const std::string localKey = local ? canonicalMachineKey(local->key) : std::string();
    Statement past = db.prepare(
        "SELECT machine, COUNT(*), MIN(seq), MAX(seq) FROM action WHERE atWall < ? GROUP BY "
        "machine");
    past.bind(1, head.cut);
    bool foreign = false;
    while (past.step()) {
        const std::string machine = canonicalMachineKey(past.bytes(0).value_or(std::string_view{}));
        if (Compaction::isSnapshotKey(machine)) {
            if (machine != localKey) foreign = true;
            continue;
        }
        Span& span = spans[machine];
        span.count += std::get<std::int64_t>(past.value(1));
        span.low = std::min(span.low, std::get<std::int64_t>(past.value(2)));
        span.high = std::max(span.high, std::get<std::int64_t>(past.value(3)));
    }
    past.reset();
    if (foreign) return false;
    for (const auto& [machine, span] : spans) {
        const std::int64_t floor = local ? coversOf(*local, machine) : 0;
        const std::int64_t cover = coversOf(head, machine);
        if (span.low <= floor || span.high != cover || span.count != cover - floor) return false;
    }
    for (const auto& [machine, seq] : head.covers) {
        const std::string canonical = canonicalMachineKey(machine);
        const std::int64_t floor = local ? coversOf(*local, canonical) : 0;
        if (seq > floor && !spans.contains(canonical)) return false;
    }
    return true;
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

    MatchingPlan plan;
    {
        Statement since = db.prepare(
            "SELECT tbl, target, op, fields FROM action WHERE atWall >= ? AND machine <> ?\n"
            "ORDER BY atWall, atCount, machine, seq");
        since.bind(1, head.cut).bind(2, local ? local->key : std::string());
        plan.changes = Change::readAll(since);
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

    // A question on a record that does not settle again would stand where the snapshot's
    // replay raises none.
    if (db.tableExists("log_confusion")) {
        Statement questions = db.prepare(
            "SELECT tbl, record FROM log_confusion WHERE kind NOT IN ('archived', 'overlap')");
        while (questions.step()) {
            const std::optional<LoggedTable> table =
                loggedTableNamed(questions.bytes(0).value_or(std::string_view{}));
            const std::optional<Uuid> id = uuidInValue(questions.value(1));
            if (!table || !id || !plan.records.contains(Record{*table, *id})) {
                questions.reset();
                return std::nullopt;
            }
        }
        questions.reset();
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
            checkAdoptionLoss(db, group.head, {}, entries);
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
