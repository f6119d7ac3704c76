#include "sync/CompactionSnapshot.hpp"

#include <algorithm>
#include <chrono>
#include <unordered_map>

#include "actionlog/ActionLog.hpp"
#include "actionlog/ActionLogQuestions.hpp"
#include "actionlog/ActionSyncConfusions.hpp"
#include "actionlog/ApplyActions.hpp"
#include "actionlog/Compaction.hpp"
#include "actionlog/LogParts.hpp"
#include "actionlog/MachineIdentity.hpp"
#include "actionlog/Settle.hpp"
#include "database/Database.hpp"
#include "database/LoggingTriggers.hpp"
#include "database/MachineChain.hpp"
#include "database/ParentLinks.hpp"
#include "database/Transaction.hpp"
#include "services/LinkCopies.hpp"
#include "support/Json.hpp"
#include "support/PlainJsonObject.hpp"

namespace quib::Compaction {

namespace {

constexpr std::int64_t dayMilliseconds = 86'400'000;

// The eight record tables a snapshot restates, parents first.
constexpr LoggedTable restatedTables[] = {
    LoggedTable::device,       LoggedTable::company,   LoggedTable::project,
    LoggedTable::planItem,     LoggedTable::timeEntry, LoggedTable::repositoryLink,
    LoggedTable::linkCopySkip, LoggedTable::decision,
};

// Actions that restate or remove a record: the merge may have to delete it on a Mac that
// still has it, so the snapshot names it when it is gone.
bool namesKnownRecord(const LoggedAction& action) {
    return action.kind == "snapshot.head" || action.kind.ends_with(".baseline") ||
           action.kind.ends_with(".snapshot") || action.op == "delete";
}

std::string kindOf(LoggedTable table) {
    if (table == LoggedTable::snapshotHead) return "snapshot.head";
    return std::string(tableNoun(table)) + ".snapshot";
}

// Each time entry's origin: the machine (normal form) its first insert names. Some
// hundred thousand entries name a handful of machines, each held once.
class Origins {
public:
    // The first one noted for an entry stands.
    void note(const Uuid& entry, std::string machine) {
        if (of_.contains(entry)) return;
        auto [number, isNew] = numbers_.try_emplace(machine, machines_.size());
        if (isNew) machines_.push_back(std::move(machine));
        of_.emplace(entry, number->second);
    }
    const std::string* find(const Uuid& entry) const {
        auto found = of_.find(entry);
        return found == of_.end() ? nullptr : &machines_[found->second];
    }

private:
    std::unordered_map<Uuid, std::size_t> of_;
    std::unordered_map<std::string, std::size_t> numbers_;
    std::vector<std::string> machines_;
};

// What a build works out of the folded actions taken one at a time in log order: the head's
// covers and walls (from the last earlier head among them, raised by each ordinary action),
// the records a delete may be owed for, and the entries' origins.
class FoldedWalk {
public:
    FoldedWalk(std::int64_t cut, std::string_view maker) {
        head_.key = snapshotKey(maker, cut);
        head_.cut = cut;
        head_.maker = canonicalMachineKey(maker);
    }

    // Throws ReplayError for an action naming a known record in a table that is not logged.
    void note(const LoggedAction& action) {
        ++count_;
        if (action.kind == "snapshot.head") lastHead_ = action;
        if (namesKnownRecord(action) && action.table != "snapshot_head") {
            known_.insert(ActionSync::Record::named(action.table, action.target));
        }
        if (action.table == "time_entry" && action.op == "insert") {
            origins_.note(action.target,
                          canonicalMachineKey(action.origin.value_or(action.machine)));
        }
        if (!isSnapshotKey(action.machine)) {
            const std::string machine = canonicalMachineKey(action.machine);
            std::int64_t& seq = seqs_[machine];
            seq = std::max(seq, action.seq);
            std::int64_t& wall = walls_[machine];
            wall = std::max(wall, action.atWall);
        }
    }

    // The head, once every folded action was noted. Throws what reading the last earlier
    // head as a wire throws.
    Head finish(const Batches& batches, const std::vector<std::string>& stated) {
        // Only the newest earlier head among the folded actions says where the covers start.
        if (lastHead_) {
            if (std::optional<Head> earlier = Head::fromWire(ActionSync::Wire(*lastHead_))) {
                head_.covers = earlier->covers;
                head_.walls = earlier->walls;
            }
        }
        const std::map<std::string, std::int64_t> oldCovers = head_.covers;
        for (const auto& [machine, seq] : seqs_) {
            std::int64_t& cover = head_.covers[machine];
            cover = std::max(cover, seq);
        }
        for (const auto& [machine, wall] : walls_) {
            std::int64_t& last = head_.walls[machine];
            last = std::max(last, wall);
        }
        foldedBatches(oldCovers, batches, stated);
        return head_;
    }

    std::int64_t count() const { return count_; }
    const std::set<ActionSync::Record>& known() const { return known_; }
    const Origins& origins() const { return origins_; }

private:
    // The batch files this snapshot is the first to fold, per own and stated key.
    void foldedBatches(const std::map<std::string, std::int64_t>& oldCovers, const Batches& batches,
                       const std::vector<std::string>& stated) {
        std::map<std::string, std::vector<BatchRange>> ranges;
        for (const auto& [key, list] : batches) {
            auto& into = ranges[canonicalMachineKey(key)];
            into.insert(into.end(), list.begin(), list.end());
        }
        std::set<std::string> statedKeys;
        for (const std::string& key : stated) statedKeys.insert(canonicalMachineKey(key));
        std::set<std::string> keys = statedKeys;
        for (const auto& entry : ranges) keys.insert(entry.first);
        auto coverOf = [](const std::map<std::string, std::int64_t>& covers,
                          const std::string& key) {
            auto found = covers.find(key);
            return found == covers.end() ? std::int64_t{0} : found->second;
        };
        for (const std::string& key : keys) {
            const std::int64_t before = coverOf(oldCovers, key);
            const std::int64_t now = coverOf(head_.covers, key);
            std::vector<std::string> names;
            if (auto found = ranges.find(key); found != ranges.end()) {
                for (const BatchRange& range : found->second) {
                    if (before < range.last && range.first <= now) names.push_back(range.name);
                }
            }
            if (!names.empty()) {
                std::sort(names.begin(), names.end());
                head_.folded.emplace(key, std::move(names));
            } else if (statedKeys.contains(key) && before < now) {
                head_.folded.emplace(key, std::vector<std::string>{});
            }
        }
    }

    Head head_;
    std::int64_t count_ = 0;
    std::optional<LoggedAction> lastHead_;
    std::map<std::string, std::int64_t> seqs_;
    std::map<std::string, std::int64_t> walls_;
    std::set<ActionSync::Record> known_;
    Origins origins_;
};

// Everything the scratch replay's end needs besides the database.
struct ReplayInput {
    const Head& head;
    const Origins& origins;
    const std::set<ActionSync::Record>& known;
};

ActionSync::Wire snapshotWire(const Head& head, std::int64_t seq, LoggedTable table,
                              const Uuid& target, std::string op, std::string fields,
                              std::optional<std::string> origin) {
    return ActionSync::Wire(ActionSync::Wire::Values{
        .machine = head.key,
        .seq = seq,
        .atWall = head.cut,
        .atCount = -1,
        .kind = kindOf(table),
        .group = "snapshot:" + head.key,
        .table = std::string(tableName(table)),
        .target = target,
        .op = std::move(op),
        .fields = std::move(fields),
        .background = false,
        .seen = std::nullopt,
        .version = 1,
        .groupEnd = false,
        .origin = std::move(origin),
        .saw = std::nullopt,
    });
}

// Whether the derived work can read the stored log: only the archived and overlap questions
// look at who made what, and they are worked out only once log_seen names two machines
// that have acted (settledQuestions), which the covers seed below. Nothing else a scratch
// replay runs reads the action table for a result (a scope opened by the derived work
// reads its newest stamp only to stamp actions the scratch never logs).
bool logIsRead(const std::map<std::string, std::int64_t>& covers) {
    return std::count_if(covers.begin(), covers.end(),
                         [](const auto& cover) { return cover.second > 0; }) >= 2;
}

// Stores the folded actions in the scratch log with `store` (which calls its argument with
// each, in log order) when a question may read them, and seeds the seen clock.
void storeFolded(
    Database& scratch, const std::map<std::string, std::int64_t>& covers,
    const std::function<void(const std::function<void(const LoggedAction&)>&)>& store) {
    // One Mac's log is never read back here, and storing it and building its indexes cost
    // a seventh of a fold: the actions go in only when a question may look at them.
    if (!logIsRead(covers)) {
        for (const auto& [machine, seq] : covers) {
            scratch.execute("INSERT INTO log_seen(machine, seq) VALUES (?, ?)", {machine, seq});
        }
        return;
    }
    // Each stored action would update every index of the log; the three the derived work
    // reads through are built once after the rows are in, which costs far less. The parent
    // indexes serve only the merge of received actions, which a scratch database never
    // sees, and are left out.
    std::set<std::string> parentIndexes;
    for (const ParentLink& link : parentLinks(scratch)) {
        parentIndexes.insert(parentIndexName(link.child, link.column));
    }
    std::vector<std::string> indexes;
    for (const Row& row : scratch.query("SELECT name, sql FROM sqlite_master WHERE type = 'index' "
                                        "AND tbl_name = 'action' AND sql IS NOT NULL")) {
        scratch.execute("DROP INDEX " + quoteIdentifier(row.text("name")));
        if (!parentIndexes.contains(row.text("name"))) indexes.push_back(row.text("sql"));
    }
    Statement insert = scratch.prepare(
        "INSERT INTO action(machine, seq, atWall, atCount, kind, grp, tbl, target, op, fields, "
        "background, seen, version, groupEnd, origin, saw)\n"
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    store([&](const LoggedAction& action) {
        const std::vector<DatabaseValue> arguments = ActionSync::Wire(action).insertArguments();
        insert.bindAllInPlace(arguments);
        insert.run();
        insert.reset();
    });
    for (const std::string& index : indexes) scratch.executeScript(index);
    for (const auto& [machine, seq] : covers) {
        scratch.execute("INSERT INTO log_seen(machine, seq) VALUES (?, ?)", {machine, seq});
    }
}

// The folded actions as the scratch replay applies them, each record's run of edits folded
// into its insert where that gives the same rows. Applying a million actions one statement
// at a time is most of a build, and most of them edit a record made earlier in the same
// log: a record whose actions are its one insert followed only by updates, none narrowed by
// settling, none naming a parent or the id (its insert names them, and a parent's presence
// is checked where the insert stands) and each in the plain form with only the table's
// columns, is written once, where its insert stands, with every field's last value.
// Nothing else in a replay reads a row's values before the end (a table with a trigger or
// another unique index than the id's is left as logged), so the rows come out the same. Anything
// else (a delete, a second insert, a device, a field in another form) goes through as logged.
std::vector<LoggedAction> finalStates(std::vector<LoggedAction> actions,
                                      const ActionReplay::ColumnMap& columns,
                                      const Settle::Schema& schema, Database& scratch) {
    // Each record's actions as a chain through `next`, in log order.
    struct Key {
        LoggedTable table;
        Uuid id;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept {
            return std::hash<Uuid>{}(key.id) ^ static_cast<std::size_t>(key.table);
        }
    };
    struct Chain {
        std::size_t first = 0;
        std::size_t last = 0;
        std::size_t count = 0;
    };
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::unordered_map<Key, Chain, KeyHash> chains;
    chains.reserve(actions.size() / 2);
    std::vector<std::size_t> next(actions.size(), none);
    for (std::size_t i = 0; i < actions.size(); ++i) {
        const std::optional<LoggedTable> table = loggedTableNamed(actions[i].table);
        if (!table || *table == LoggedTable::device || *table == LoggedTable::snapshotHead) {
            continue;
        }
        auto [chain, made] = chains.try_emplace(Key{*table, actions[i].target}, Chain{i, i, 1});
        if (made) continue;
        next[chain->second.last] = i;
        chain->second.last = i;
        ++chain->second.count;
    }

    struct TableFacts {
        bool folds = false;
        std::set<std::string, std::less<>> columns;
        std::set<std::string, std::less<>> parents;  // columns naming a parent row
    };
    std::map<LoggedTable, TableFacts> tables;
    auto factsOf = [&](LoggedTable table) -> const TableFacts& {
        auto found = tables.find(table);
        if (found != tables.end()) return found->second;
        TableFacts facts;
        const std::string name(tableName(table));
        // A row's values matter before the end only to a unique index other than the id's,
        // where a passing value could clash, and to a trigger: a table with either is
        // applied as logged.
        facts.folds =
            scratch.scalarInteger(
                "SELECT COUNT(*) FROM pragma_index_list(?) "
                "WHERE \"unique\" = 1 AND origin <> 'pk'",
                {name}) == 0 &&
            scratch.scalarInteger(
                "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND tbl_name = ?",
                {name}) == 0;
        for (std::string& column : scratch.columnNames(name)) facts.columns.insert(column);
        for (const auto* rules : {&schema.cascade, &schema.setNull}) {
            for (const auto& [column, parent] : Settle::Schema::of(*rules, name)) {
                facts.parents.insert(column);
            }
        }
        return tables.emplace(table, std::move(facts)).first->second;
    };

    std::vector<bool> dropped(actions.size(), false);
    // Field name and literal, the last value of each name; a record has a few dozen at most.
    std::vector<std::pair<std::string_view, std::string_view>> merged;
    for (const auto& [key, chain] : chains) {
        if (chain.count < 2) continue;
        const TableFacts& facts = factsOf(key.table);
        bool folds = facts.folds;
        merged.clear();
        for (std::size_t i = chain.first, n = 0; i != none && folds; i = next[i], ++n) {
            const LoggedAction& action = actions[i];
            if (action.op != (n == 0 ? "insert" : "update") || action.kind == "machine.announce" ||
                (!columns.empty() && columns.contains(action.id()))) {
                folds = false;
                break;
            }
            const bool plain = readPlainJsonObject(action.fields, [&](const PlainJsonMember& m) {
                if (!folds) return;
                if (!m.text || !facts.columns.contains(m.key) ||
                    (n > 0 && (m.key == "id" || facts.parents.contains(m.key)))) {
                    folds = false;
                    return;
                }
                auto same = std::find_if(merged.begin(), merged.end(),
                                         [&](const auto& field) { return field.first == m.key; });
                if (same != merged.end()) {
                    same->second = *m.text;
                } else {
                    merged.emplace_back(m.key, *m.text);
                }
            });
            if (!plain) folds = false;
        }
        if (!folds) continue;
        std::sort(merged.begin(), merged.end());
        std::string fields = "{";
        for (const auto& [name, text] : merged) {
            if (fields.size() > 1) fields += ',';
            fields.append("\"").append(name).append("\":\"").append(text).append("\"");
        }
        fields += '}';
        actions[chain.first].fields = std::move(fields);
        for (std::size_t i = next[chain.first]; i != none; i = next[i]) dropped[i] = true;
    }

    std::vector<LoggedAction> applied;
    applied.reserve(actions.size());
    for (std::size_t i = 0; i < actions.size(); ++i) {
        if (!dropped[i]) applied.push_back(std::move(actions[i]));
    }
    return applied;
}

// The derived work at the end of the replay, still inside its quiet stretch: the questions
// settling found, the link copies (frozen a day behind the cut), the questions worked out
// from rows, and the head row. Answers the frozen entries.
std::vector<Uuid> deriveAndWriteHead(Database& scratch, const ReplayInput& input,
                                     const std::vector<Settle::Question>& questions) {
    if (scratch.tableExists("log_confusion")) {
        scratch.execute("DELETE FROM log_confusion WHERE kind NOT IN ('archived', 'overlap')");
        for (const Settle::Question& question : questions) {
            ActionSync::recordConfusion(scratch, question);
        }
    }
    LinkCopies::refreshLinkCopies(scratch);
    const Instant dayBeforeCut{std::chrono::milliseconds(input.head.cut - dayMilliseconds)};
    std::vector<Uuid> frozen = LinkCopies::freezeLinkCopies(scratch, dayBeforeCut);
    LinkCopies::refreshLinkCopies(scratch);
    ActionLog::clearSettledConfusions(scratch);

    const Instant cutInstant{std::chrono::milliseconds(input.head.cut)};
    const std::optional<Uuid> id = Uuid::parse(input.head.key);
    const std::optional<std::string> folded = foldedJSON(input.head.folded);
    scratch.execute("DELETE FROM snapshot_head");
    scratch.execute(
        "INSERT INTO snapshot_head(id, cut, maker, covers, walls, createdAt, updatedAt, folded) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        {id ? columnValue(*id) : DatabaseValue{}, input.head.cut, input.head.maker,
         clockJSON(input.head.covers), clockJSON(input.head.walls), columnValue(cutInstant),
         columnValue(cutInstant), folded ? DatabaseValue{*folded} : DatabaseValue{}});
    return frozen;
}

// The snapshot's actions read out of the replayed scratch, each handed to `put` in order:
// the head, one insert per row, one delete per known record the replay removed; the last
// ends the group. Answers how many rows it restates.
std::int64_t readOut(Database& scratch, const ReplayInput& input,
                     const std::function<void(ActionSync::Wire&&)>& put) {
    std::int64_t seq = 0;
    {
        Statement heads = scratch.prepare(snapshotRowsQuery(scratch, LoggedTable::snapshotHead));
        while (heads.step()) {
            const Row row = heads.row();
            put(snapshotWire(input.head, ++seq, LoggedTable::snapshotHead, row.uuid("id"), "insert",
                             row.text("fields"), std::nullopt));
        }
        heads.reset();
    }
    for (LoggedTable table : restatedTables) {
        // Stepped through rather than read whole: a table of years is a few hundred MB of
        // fields.
        Statement rows = scratch.prepare(snapshotRowsQuery(scratch, table));
        while (rows.step()) {
            const Row row = rows.row();
            std::optional<std::string> origin;
            const Uuid id = row.uuid("id");
            if (table == LoggedTable::timeEntry) {
                const std::string* found = input.origins.find(id);
                if (found == nullptr) {
                    if (std::optional<Uuid> source = row.optionalUuid("copiedFromId")) {
                        found = input.origins.find(*source);
                    }
                }
                if (found != nullptr) origin = *found;
            }
            put(snapshotWire(input.head, ++seq, table, id, "insert", row.text("fields"),
                             std::move(origin)));
        }
        rows.reset();
    }
    const std::int64_t restated = seq - 1;

    for (LoggedTable table : restatedTables) {
        std::set<Uuid> ids;
        Statement statement =
            scratch.prepare("SELECT id FROM " + quoteIdentifier(tableName(table)));
        while (statement.step()) ids.insert(statement.row().uuid("id"));
        statement.reset();
        // Within one table the set's id order is the upper-case text order.
        for (const ActionSync::Record& record : recordsMissing(input.known, table, ids)) {
            put(snapshotWire(input.head, ++seq, table, record.id, "delete", "{}", std::nullopt));
        }
    }
    return restated;
}

bool anyOpen(Database& scratch) {
    return scratch.tableExists("log_confusion") &&
           scratch.scalarInteger(
               "SELECT EXISTS(SELECT 1 FROM log_confusion WHERE closedBy IS NULL)") != 0;
}

// The folded actions, settled as `outcome` says, replayed into the scratch.
Snapshot replayIntoScratch(Database& scratch, std::vector<LoggedAction>& actions,
                           const Settle::Outcome& outcome, const Settle::Schema& schema,
                           const ReplayInput& input) {
    // Nothing the replay derives may pass for a real Mac's work.
    MachineIdentity::bindMachine(scratch, memoryMachine);
    storeFolded(scratch, input.head.covers, [&](const auto& store) {
        for (const LoggedAction& action : actions) store(action);
    });

    Snapshot snapshot;
    snapshot.head = input.head;
    snapshot.source = static_cast<std::int64_t>(actions.size());
    // As the proof replay does: the rows go in without the indexes no constraint needs, which
    // are built before the derived work reads through them.
    const std::vector<std::string> indexes = ActionReplay::deferPlainIndexes(scratch);
    ActionReplay::applyReplaying(
        scratch, finalStates(std::move(actions), outcome.fields, schema, scratch), outcome.fields,
        schema, [&](Database& replayed) {
            for (const std::string& index : indexes) {
                replayed.executeScript(index);
            }
            snapshot.frozen = deriveAndWriteHead(replayed, input, outcome.questions);
        });
    snapshot.open = anyOpen(scratch);
    snapshot.rows = readOut(scratch, input, [&](ActionSync::Wire&& wire) {
        snapshot.actions.push_back(std::move(wire));
    });
    if (!snapshot.actions.empty()) snapshot.actions.back().groupEnd = true;
    return snapshot;
}

// Every action before the cut, in log order, each with its row in the live log.
ActionSync::LogSource foldedSource(Database& db, std::int64_t cut, std::size_t count,
                                   FoldedWalk& walk) {
    ActionSync::LogSource source;
    source.expected = count;
    source.each = [&db, cut, &walk](const ActionSync::LogSource::Take& take) {
        Statement read = db.prepare(
            "SELECT rowid AS logRow, * FROM action WHERE atWall < ? "
            "ORDER BY atWall, atCount, machine, seq");
        read.bind(1, cut);
        while (read.step()) {
            const Row row = read.row();
            LoggedAction action = LoggedAction::fromRow(row);
            walk.note(action);
            take(row.integer("logRow"), std::move(action));
        }
        read.reset();
    };
    source.fetch = ActionSync::LogSource::byRowid(db);
    return source;
}

}  // namespace

Folded readFolded(Database& db, std::int64_t cut, std::string_view key) {
    Folded folded;
    folded.actions = ActionLog::actionsBefore(db, cut);
    folded.schema = Settle::Schema::read(db);
    folded.stated = readMachineChain(db, key).stated;
    return folded;
}

Snapshot buildSnapshot(std::vector<LoggedAction> actions, std::int64_t cut, std::string_view maker,
                       const Settle::Schema& schema, const Batches& batches,
                       const std::vector<std::string>& stated) {
    if (!std::is_sorted(actions.begin(), actions.end(), ActionSync::logOrderLess)) {
        std::stable_sort(actions.begin(), actions.end(), ActionSync::logOrderLess);
    }
    FoldedWalk walk(cut, maker);
    for (const LoggedAction& action : actions) walk.note(action);
    const Head head = walk.finish(batches, stated);

    Settle::Outcome outcome = settleInPlace(actions, schema);
    Database scratch = ActionReplay::scratchDatabase();
    return writeTransaction(scratch, [&] {
        return replayIntoScratch(scratch, actions, outcome, schema,
                                 ReplayInput{head, walk.origins(), walk.known()});
    });
}

std::optional<Snapshot> buildSnapshotInParts(Database& db, std::int64_t cut, std::string_view maker,
                                             const Settle::Schema& schema, const Batches& batches,
                                             const std::vector<std::string>& stated,
                                             const FoldParts& parts) {
    const auto count = static_cast<std::size_t>(
        db.scalarInteger("SELECT COUNT(*) FROM action WHERE atWall < ?", {cut}));
    if (count <= parts.wholeUpTo) return std::nullopt;

    // The light pass: what links the actions, what their clocks read, and what the head
    // and the read-out need, with no action kept. A log that opens with the snapshot it
    // folds again falls apart as well: its members link only through their fields.
    FoldedWalk walk(cut, maker);
    ActionSync::LogParts logParts(foldedSource(db, cut, count, walk), schema, parts.least,
                                  Settle::PartRules{.leadingSnapshotApart = true});
    if (logParts.count() <= 1) return std::nullopt;
    const Head head = walk.finish(batches, stated);
    const ReplayInput input{head, walk.origins(), walk.known()};

    // Its pages past a bounded cache go to a file: the stored log and the rows of years
    // would otherwise all stay in memory.
    Database scratch = ActionReplay::scratchDatabaseInFile();
    Snapshot snapshot;
    snapshot.head = head;
    snapshot.source = static_cast<std::int64_t>(count);
    writeTransaction(scratch, [&] {
        MachineIdentity::bindMachine(scratch, memoryMachine);
        storeFolded(scratch, head.covers, [&](const auto& store) {
            Statement read = db.prepare(
                "SELECT * FROM action WHERE atWall < ? ORDER BY atWall, atCount, machine, seq");
            read.bind(1, cut);
            while (read.step()) store(LoggedAction::fromRow(read.row()));
            read.reset();
        });
        const std::vector<std::string> indexes = ActionReplay::deferPlainIndexes(scratch);
        // Each part settles and is replayed alone, with the clocks of the whole: what it
        // writes is what the whole replay writes of its records.
        std::vector<Settle::Question> questions;
        std::vector<LoggedAction> part;
        while (logParts.next(part)) {
            Settle::Outcome outcome = Settle::settleHandingBack(part, schema, logParts.clocks());
            if (!std::is_sorted(part.begin(), part.end(), ActionSync::logOrderLess)) {
                std::stable_sort(part.begin(), part.end(), ActionSync::logOrderLess);
            }
            questions.insert(questions.end(), std::make_move_iterator(outcome.questions.begin()),
                             std::make_move_iterator(outcome.questions.end()));
            ActionReplay::applyReplaying(
                scratch, finalStates(std::move(part), outcome.fields, schema, scratch),
                outcome.fields, schema);
            part = {};
        }
        std::stable_sort(questions.begin(), questions.end(), Settle::questionLess);
        ActionReplay::applyReplaying(scratch, {}, {}, schema, [&](Database& replayed) {
            for (const std::string& index : indexes) replayed.executeScript(index);
            snapshot.frozen = deriveAndWriteHead(replayed, input, questions);
        });
        snapshot.open = anyOpen(scratch);
        auto held = std::make_shared<SnapshotWires>(parts.keptWires);
        snapshot.rows =
            readOut(scratch, input, [&](ActionSync::Wire&& wire) { held->add(std::move(wire)); });
        held->endGroup();
        snapshot.held = std::move(held);
    });
    return snapshot;
}

void Snapshot::forEach(const std::function<void(const ActionSync::Wire&)>& take) const {
    if (held) {
        held->forEach(take);
        return;
    }
    for (const ActionSync::Wire& wire : actions) take(wire);
}

std::vector<ActionSync::Wire> Snapshot::list() const {
    return held ? held->list() : actions;
}

Settle::Outcome settleInPlace(std::vector<LoggedAction>& actions, const Settle::Schema& schema) {
    // Settling holds each action in its run and changes none of them: they are taken back
    // rather than copied. The log names no action twice, so sorting what comes back restores
    // its order exactly.
    Settle::Run run = Settle::items(std::move(actions), schema);
    Settle::runPasses(run);
    Settle::Outcome outcome = run.outcome();
    actions = std::move(run.actions);
    if (!std::is_sorted(actions.begin(), actions.end(), ActionSync::logOrderLess)) {
        std::stable_sort(actions.begin(), actions.end(), ActionSync::logOrderLess);
    }
    return outcome;
}

bool recordOrder(const ActionSync::Record& a, const ActionSync::Record& b) {
    const std::string_view left = tableName(a.table);
    const std::string_view right = tableName(b.table);
    if (left != right) return left < right;
    // A UUID's bytes sort as its upper-case text does.
    return a.id < b.id;
}

std::vector<ActionSync::Record> recordsMissing(const std::set<ActionSync::Record>& records,
                                               LoggedTable table, const std::set<Uuid>& ids) {
    std::vector<ActionSync::Record> missing;
    for (const ActionSync::Record& record : records) {
        if (record.table == table && !ids.contains(record.id)) missing.push_back(record);
    }
    return missing;
}

std::string clockJSON(const std::map<std::string, std::int64_t>& clock) {
    Json object = Json::object();
    for (const auto& [key, value] : clock) object[key] = value;
    return writeJson(object, {.pretty = false, .escapeSlashes = true});
}

std::optional<std::string> foldedJSON(
    const std::map<std::string, std::vector<std::string>>& folded) {
    if (folded.empty()) return std::nullopt;
    Json object = Json::object();
    for (const auto& [key, names] : folded) {
        std::vector<std::string> sorted = names;
        std::sort(sorted.begin(), sorted.end());
        object[key] = sorted;
    }
    return writeJson(object, {.pretty = false, .escapeSlashes = true});
}

}  // namespace quib::Compaction
