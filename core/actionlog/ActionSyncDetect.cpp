#include "actionlog/ActionSyncDetect.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "actionlog/ActionLog.hpp"
#include "actionlog/ActionScope.hpp"
#include "actionlog/ActionSyncClocks.hpp"
#include "actionlog/ActionSyncConfusions.hpp"
#include "actionlog/ActionSyncReplay.hpp"
#include "actionlog/ActionSyncRows.hpp"
#include "actionlog/ApplyActions.hpp"
#include "actionlog/FieldsMemo.hpp"
#include "actionlog/SettleParts.hpp"
#include "actionlog/SettleSchema.hpp"
#include "database/Database.hpp"
#include "database/ParentLinks.hpp"
#include "database/Transaction.hpp"
#include "platform/ProcessHeap.hpp"

namespace quib::ActionSync {

namespace {

using Fields = std::map<std::string, DatabaseValue>;

const DatabaseValue* fieldOf(const Fields& fields, std::string_view name) {
    auto at = fields.find(std::string(name));
    return at == fields.end() ? nullptr : &at->second;
}

// An id as a field may hold it: 16 bytes, or the 36-character text in either case.
std::optional<Uuid> uuidIn(const DatabaseValue* value) {
    if (value == nullptr) return std::nullopt;
    if (const auto* blob = std::get_if<Blob>(value)) return Uuid::fromBlob(*blob);
    if (const auto* text = std::get_if<std::string>(value)) return Uuid::parse(*text);
    return std::nullopt;
}

// A text field, or a blob holding its bytes.
std::optional<std::string> textIn(const DatabaseValue* value) {
    if (value == nullptr) return std::nullopt;
    if (const auto* text = std::get_if<std::string>(value)) return *text;
    if (const auto* blob = std::get_if<Blob>(value)) return std::string(blob->begin(), blob->end());
    return std::nullopt;
}

// What a decision insert decides. Its table becomes one of ours only by the logged-table
// lookup: these fields may come from another machine.
std::optional<Record> decidedRecord(const Fields& fields) {
    std::optional<std::string> table = textIn(fieldOf(fields, "tbl"));
    if (!table) return std::nullopt;
    std::optional<LoggedTable> logged = loggedTableNamed(*table);
    std::optional<Uuid> id = uuidIn(fieldOf(fields, "record"));
    if (!logged || !id) return std::nullopt;
    return Record{*logged, *id};
}

// The other entry of an overlap decision.
std::optional<Uuid> overlapPartner(const Fields& fields) {
    constexpr std::string_view prefix = "overlap:";
    std::optional<std::string> unit = textIn(fieldOf(fields, "unit"));
    if (!unit || !unit->starts_with(prefix)) return std::nullopt;
    return Uuid::parse(std::string_view(*unit).substr(prefix.size()));
}

std::vector<DatabaseValue> spellingValues(const Uuid& id) {
    std::vector<DatabaseValue> values;
    for (const std::string& form : idSpellings(id)) values.emplace_back(form);
    return values;
}

// `tbl = ?` beside the partial indexes on `tbl = '<name>'` would have SQLite prepare the
// statement again at every new table bound to it; the table, one of ours, stands in the text
// instead, one kept statement per table.
std::string recordCondition(LoggedTable table) {
    return "tbl = '" + std::string(tableName(table)) + "' AND target = ?";
}

std::string marks(std::size_t count, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) out += separator;
        out += '?';
    }
    return out;
}

constexpr std::size_t keptSeedFields = 4096;
// From this many records on, the freed heap goes back to the system after settling them.
constexpr std::size_t largeSettle = 4096;

// One call's gathering of the records to settle together. Each record's actions are read
// once and kept for the history.
class Closure {
public:
    explicit Closure(Database& db) : db_(db), links_(parentLinks(db)) {}

    void seed(const std::vector<Change>& changes) {
        const bool keep = changes.size() <= keptSeedFields;
        for (const Change& change : changes) {
            const Record record = Record::named(change.table, change.id);
            touch(record);
            // The receive's memo, when it keeps the text, serves the histories below too.
            Fields decoded;
            const Fields* kept = FieldsMemo::kept(change.fields);
            if (kept == nullptr) {
                decoded = ActionLog::decodeFields(change.fields);
                kept =
                    keep ? &seedFields_.try_emplace(change.fields, std::move(decoded)).first->second
                         : &decoded;
            }
            const Fields& fields = *kept;
            if (record.table == LoggedTable::decision && change.op == "insert") {
                if (auto decided = decidedRecord(fields)) touch(*decided);
            }
            bool moves = false;
            for (const ParentLink& link : links_) {
                if (link.child != record.table) continue;
                const DatabaseValue* value = fieldOf(fields, link.column);
                if (value != nullptr) moves = true;
                if (auto parent = uuidIn(value)) touch(Record{link.parent, *parent});
            }
            if (change.op != "update" || moves) propagating_.insert(record);
        }
    }

    void run() {
        std::set<Record> frontier = touched_;
        while (!frontier.empty()) {
            next_.clear();
            wave(frontier);
            frontier = std::move(next_);
        }
    }

    const std::set<Record>& touched() const { return touched_; }

    // Every action of the touched records in parts no action links across, each in log
    // order, moved out of what the waves read a part at a time: a large closure would
    // otherwise hold its history twice while it is gathered. `earliest` gets the earliest
    // wall among them.
    // Whether the waves kept every action they read: else the history is read back from the
    // log part by part (historyInParts).
    bool holdsHistory() {
        for (const Record& record : touched_) {
            if (!actions_.contains(record)) actionsOf(record);
        }
        return !light_;
    }

    std::vector<std::vector<LoggedAction>> takeHistoryInParts(
        const Settle::Schema& schema, std::optional<std::int64_t>& earliest) {
        std::vector<const LoggedAction*> all;
        std::vector<std::vector<LoggedAction>*> lists;
        std::size_t count = 0;
        for (const Record& record : touched_) count += actionsOf(record).size();
        all.reserve(count);
        lists.reserve(touched_.size());
        for (const Record& record : touched_) {
            std::vector<LoggedAction>& of = actionsOf(record);
            lists.push_back(&of);
            for (const LoggedAction& action : of) {
                all.push_back(&action);
                earliest = std::min(earliest.value_or(action.atWall), action.atWall);
            }
        }
        const std::vector<std::size_t> partOf =
            count > Settle::wholeRunUpTo ? Settle::linkedParts(all, schema, Settle::partActions)
                                         : std::vector<std::size_t>(all.size(), 0);
        // A record's actions all fall in one part: each list goes whole.
        std::size_t partCount = 0;
        std::vector<std::size_t> listPart;
        std::vector<std::size_t> sizes;
        listPart.reserve(lists.size());
        std::size_t at = 0;
        for (const std::vector<LoggedAction>* of : lists) {
            const std::size_t part = of->empty() ? 0 : partOf[at];
            at += of->size();
            listPart.push_back(part);
            if (part >= sizes.size()) sizes.resize(part + 1, 0);
            sizes[part] += of->size();
            partCount = std::max(partCount, part + 1);
        }
        std::vector<std::vector<std::size_t>> listsOf(partCount);
        for (std::size_t i = 0; i < lists.size(); ++i) listsOf[listPart[i]].push_back(i);
        std::vector<const LoggedAction*>().swap(all);
        std::vector<std::vector<LoggedAction>> parts(partCount);
        for (std::size_t part = 0; part < partCount; ++part) {
            std::vector<LoggedAction>& into = parts[part];
            into.reserve(sizes[part]);
            for (std::size_t i : listsOf[part]) {
                into.insert(into.end(), std::make_move_iterator(lists[i]->begin()),
                            std::make_move_iterator(lists[i]->end()));
                std::vector<LoggedAction>().swap(*lists[i]);
            }
            sortInLogOrder(into);
        }
        actions_.clear();
        return parts;
    }

    // The history in the same parts, each read back from the log as it is asked for: a
    // light pass over the touched records' actions first finds the parts and `earliest`.
    NextPart historyInParts(const Settle::Schema& schema, std::optional<std::int64_t>& earliest) {
        std::vector<const std::vector<std::int64_t>*> lists;
        lists.reserve(touched_.size());
        std::vector<std::size_t> listPart;
        {
            Settle::PartFinder finder(schema);
            Statement read = db_.prepare("SELECT * FROM action WHERE rowid = ?");
            for (const Record& record : touched_) {
                auto held = actions_.find(record);
                if (held == actions_.end()) {
                    actionsOf(record);
                    held = actions_.find(record);
                }
                lists.push_back(&held->second.rows);
                for (std::int64_t row : held->second.rows) {
                    read.bind(1, row);
                    if (read.step()) {
                        const LoggedAction action = LoggedAction::fromRow(read.row());
                        earliest = std::min(earliest.value_or(action.atWall), action.atWall);
                        finder.add(action);
                    }
                    read.reset();
                }
            }
            const std::size_t count = finder.count();
            const std::vector<std::size_t> partOf = finder.parts(Settle::partActions);
            // A record's actions all fall in one part: each list goes whole.
            listPart.reserve(lists.size());
            std::size_t at = 0;
            for (const std::vector<std::int64_t>* rows : lists) {
                listPart.push_back(rows->empty() || at >= count ? 0 : partOf[at]);
                at += rows->size();
            }
        }
        std::size_t partCount = 0;
        for (std::size_t part : listPart) partCount = std::max(partCount, part + 1);
        auto listsOf =
            std::make_shared<std::vector<std::vector<const std::vector<std::int64_t>*>>>(partCount);
        for (std::size_t i = 0; i < lists.size(); ++i) (*listsOf)[listPart[i]].push_back(lists[i]);
        auto next = std::make_shared<std::size_t>(0);
        return [this, listsOf, next](std::vector<LoggedAction>& part) {
            part.clear();
            if (*next >= listsOf->size()) return false;
            const auto& of = (*listsOf)[(*next)++];
            std::size_t size = 0;
            for (const std::vector<std::int64_t>* rows : of) size += rows->size();
            part.reserve(size);
            Statement read = db_.prepare("SELECT * FROM action WHERE rowid = ?");
            for (const std::vector<std::int64_t>* rows : of) {
                for (std::int64_t row : *rows) {
                    read.bind(1, row);
                    if (read.step()) part.push_back(LoggedAction::fromRow(read.row()));
                    read.reset();
                }
            }
            sortInLogOrder(part);
            return true;
        };
    }

private:
    // Into touched; a record new there joins the next wave.
    void touch(const Record& record) {
        if (touched_.insert(record).second) next_.insert(record);
    }

    void wave(const std::set<Record>& frontier) {
        // A record deleted at any time in the log brings its children, however old the
        // delete.
        for (const Record& record : frontier) {
            if (propagating_.count(record)) continue;
            Statement deleted = db_.prepare("SELECT EXISTS(SELECT 1 FROM action WHERE " +
                                            recordCondition(record.table) + " AND op = 'delete')");
            deleted.bind(1, record.id);
            const bool wasDeleted =
                deleted.step() && deleted.value(0) == DatabaseValue{std::int64_t{1}};
            deleted.reset();
            if (wasDeleted) propagating_.insert(record);
        }
        for (const ParentLink& link : links_) childrenThrough(link, frontier);
        for (const Record& record : frontier) follow(record);
        // What the frontier's records name through their groups and decisions is asked for
        // the whole frontier at once: per record, a join of years would scan every decision
        // in the log once for each record it takes in.
        pullGroups();
        pullDecisions();
    }

    // The children, through one link, of the frontier's propagating records.
    void childrenThrough(const ParentLink& link, const std::set<Record>& frontier) {
        std::vector<std::string> forms;
        for (const Record& record : frontier) {
            if (record.table != link.parent || !propagating_.count(record)) continue;
            for (std::string& form : idSpellings(record.id)) forms.push_back(std::move(form));
        }
        for (std::size_t start = 0; start < forms.size(); start += spellingChunk) {
            const std::size_t count = std::min(spellingChunk, forms.size() - start);
            Statement children = db_.prepare(childTargetsSQL(count, link.child, link.column));
            for (std::size_t i = 0; i < count; ++i) {
                children.bind(static_cast<int>(i + 1), forms[start + i]);
            }
            while (children.step()) {
                const DatabaseValue target = children.value(0);
                std::optional<Uuid> id = uuidIn(&target);
                if (!id) continue;
                const Record child{link.child, *id};
                const bool newTouched = touched_.insert(child).second;
                const bool newPropagating = propagating_.insert(child).second;
                if (newTouched || newPropagating) next_.insert(child);
            }
            children.reset();
        }
    }

    void follow(const Record& record) {
        const std::vector<LoggedAction>& actions = actionsOf(record);
        std::deque<Fields> decoded;
        std::vector<const Fields*> fields;
        fields.reserve(actions.size());
        for (const LoggedAction& action : actions) {
            auto seeded = seedFields_.find(action.fields);
            if (seeded != seedFields_.end()) {
                fields.push_back(&seeded->second);
            } else {
                const Fields* kept = FieldsMemo::kept(action.fields);
                fields.push_back(kept != nullptr ? kept
                                                 : &decoded.emplace_back(
                                                       ActionLog::decodeFields(action.fields)));
            }
        }
        // Parents named by any action, not only the last.
        for (const Fields* of : fields) {
            for (const ParentLink& link : links_) {
                if (link.child != record.table) continue;
                if (auto parent = uuidIn(fieldOf(*of, link.column))) {
                    touch(Record{link.parent, *parent});
                }
            }
        }
        noteGroups(actions);
        if (record.table == LoggedTable::decision) {
            for (std::size_t i = 0; i < actions.size(); ++i) {
                if (actions[i].op != "insert") continue;
                if (auto decided = decidedRecord(*fields[i])) touch(*decided);
                if (auto other = overlapPartner(*fields[i])) {
                    touch(Record{LoggedTable::timeEntry, *other});
                }
            }
            return;
        }
        for (std::string& form : idSpellings(record.id)) decided_.push_back(std::move(form));
        if (record.table == LoggedTable::company && changesCurrency(actions, fields)) {
            const std::vector<DatabaseValue> spellings = spellingValues(record.id);
            Statement projects = db_.prepare(childTargetsSQL(3, LoggedTable::project, "companyId"));
            projects.bindAll(spellings);
            while (projects.step()) {
                const DatabaseValue target = projects.value(0);
                if (auto id = uuidIn(&target)) touch(Record{LoggedTable::project, *id});
            }
            projects.reset();
        }
    }

    static bool changesCurrency(const std::vector<LoggedAction>& actions,
                                const std::vector<const Fields*>& fields) {
        for (std::size_t i = 0; i < actions.size(); ++i) {
            if (actions[i].op == "update" && fields[i]->count("currencyCode")) return true;
        }
        return false;
    }

    // A record's grouped actions, kept for pullGroups: each group that spans its actions, or
    // holds a decision, brings every record it touches.
    void noteGroups(const std::vector<LoggedAction>& actions) {
        for (const LoggedAction& action : actions) {
            if (!action.group || groupsDone_.count(*action.group)) continue;
            const bool spans = spansGroup(action);
            if (!spans && groupsWithoutDecision_.count(*action.group)) continue;
            if (!spans && askedGroups_.insert(*action.group).second) {
                unknownGroups_.push_back(*action.group);
            }
            grouped_.emplace_back(*action.group, spans);
        }
    }

    void pullGroups() {
        std::set<std::string> withDecision;
        if (!unknownGroups_.empty()) {
            withDecision = groupsWithDecisions(db_, unknownGroups_);
            for (const std::string& group : unknownGroups_) {
                if (!withDecision.count(group)) groupsWithoutDecision_.insert(group);
            }
        }
        for (const auto& [group, spans] : grouped_) {
            if (groupsDone_.count(group)) continue;
            if (!spans && !withDecision.count(group)) continue;
            groupsDone_.insert(group);
            Statement members =
                db_.prepare("SELECT DISTINCT tbl, target FROM action WHERE grp = ?");
            members.bind(1, group);
            while (members.step()) {
                std::optional<LoggedTable> table =
                    loggedTableNamed(members.bytes(0).value_or(std::string_view{}));
                const DatabaseValue target = members.value(1);
                std::optional<Uuid> id = uuidIn(&target);
                if (table && id) touch(Record{*table, *id});
            }
            members.reset();
        }
        grouped_.clear();
        unknownGroups_.clear();
        askedGroups_.clear();
    }

    // The decisions about the frontier's records, whatever spelling of the id they use.
    void pullDecisions() {
        for (std::size_t start = 0; start < decided_.size(); start += spellingChunk) {
            const std::size_t count = std::min(spellingChunk, decided_.size() - start);
            Statement decisions = db_.prepare(
                "SELECT DISTINCT target FROM action WHERE tbl = 'decision' AND "
                "json_extract(fields, '$.record') IN (" +
                marks(count, ", ") + ")");
            for (std::size_t i = 0; i < count; ++i) {
                decisions.bind(static_cast<int>(i + 1), decided_[start + i]);
            }
            while (decisions.step()) {
                const DatabaseValue target = decisions.value(0);
                if (auto id = uuidIn(&target)) touch(Record{LoggedTable::decision, *id});
            }
            decisions.reset();
        }
        decided_.clear();
    }

    std::vector<LoggedAction>& actionsOf(const Record& record) {
        auto known = actions_.find(record);
        if (known != actions_.end() && !light_) return known->second.actions;
        std::vector<LoggedAction>& actions = light_ ? reading_ : actions_[record].actions;
        actions.clear();
        std::vector<std::int64_t> rows;
        Statement read = db_.prepare("SELECT rowid AS logRow, * FROM action WHERE " +
                                     recordCondition(record.table));
        read.bind(1, record.id);
        ActionLog::eachAction(read, [&](LoggedAction&& action) {
            actions.push_back(std::move(action));
            rows.push_back(std::get<std::int64_t>(read.value(0)));
        });
        read.reset();
        Held& held = actions_[record];
        if (!light_) {
            heldActions_ += actions.size();
            held.rows = std::move(rows);
            // Past what one run settles whole, the history goes in parts read back from the
            // log: from here on only where each record's actions stand is kept.
            if (heldActions_ > Settle::wholeRunUpTo) {
                light_ = true;
                reading_ = std::move(held.actions);
                for (auto& [of, kept] : actions_) std::vector<LoggedAction>().swap(kept.actions);
                return reading_;
            }
            return held.actions;
        }
        held.rows = std::move(rows);
        return reading_;
    }

    // A record's actions as the waves read them: the actions themselves while the history
    // is small enough to settle whole, and where they stand in the log.
    struct Held {
        std::vector<LoggedAction> actions;
        std::vector<std::int64_t> rows;
    };

    Database& db_;
    const std::vector<ParentLink> links_;
    std::set<Record> touched_;
    std::set<Record> propagating_;
    std::set<Record> next_;
    std::set<std::string> groupsDone_;
    std::set<std::string> groupsWithoutDecision_;
    // The frontier's grouped actions (group, whether it spans) and the groups to ask about.
    std::vector<std::pair<std::string, bool>> grouped_;
    std::vector<std::string> unknownGroups_;
    std::set<std::string> askedGroups_;
    // The id spellings of the frontier's records that decisions may name.
    std::vector<std::string> decided_;
    std::map<Record, Held> actions_;
    std::size_t heldActions_ = 0;
    bool light_ = false;
    // A record's actions just read, once no longer kept.
    std::vector<LoggedAction> reading_;
    // The changes' fields by their text, decoded once: the histories followed next hold the
    // same actions again. Only for a modest seed, so that a long one holds none of them.
    std::map<std::string, Fields, std::less<>> seedFields_;
};

}  // namespace

std::set<Record> detectConflicts(Database& db, const std::vector<Change>& changes) {
    std::set<Record> rewritten;
    return detectConflicts(db, changes, rewritten);
}

namespace {

// `spent`, when given, is the changes' own list, let go once they have seeded the closure.
std::set<Record> detectSeeded(Database& db, const std::vector<Change>& changes,
                              std::vector<Change>* spent, std::set<Record>& rewritten) {
    if (!db.inTransaction()) {
        throw std::logic_error("conflicts were looked for outside a transaction");
    }
    if (changes.empty()) return {};
    Closure closure(db);
    closure.seed(changes);
    if (spent != nullptr) std::vector<Change>().swap(*spent);
    closure.run();
    const std::set<Record>& touched = closure.touched();

    Database scratch = ActionReplay::settlingScratchLike(db);
    std::optional<std::int64_t> earliest;
    std::vector<std::vector<LoggedAction>> history;
    NextPart nextPart;
    if (closure.holdsHistory()) {
        history = closure.takeHistoryInParts(Settle::Schema::read(scratch), earliest);
    } else {
        nextPart = closure.historyInParts(Settle::Schema::read(scratch), earliest);
    }
    std::map<LoggedTable, std::vector<Uuid>> ids;
    for (const Record& record : touched) ids[record.table].push_back(record.id);

    auto clocks = std::make_shared<const Settle::Clocks>(clocksForSettling(db, earliest));
    std::vector<Settle::Question> questions;
    TableRows settled;
    writeTransaction(scratch, [&] {
        const RowReader read = [&](Database& replayed, LoggedTable table) {
            auto listed = ids.find(table);
            if (listed == ids.end()) return std::vector<Row>{};
            return currentRows(replayed, table, listed->second);
        };
        settled = nextPart
                      ? replaySettledParts(scratch, nextPart, clocks, questions, read)
                      : replaySettledParts(scratch, std::move(history), clocks, questions, read);
    });

    TableRows before;
    for (LoggedTable table : loggedTablesReplayOrder) {
        auto listed = ids.find(table);
        before.emplace(table, listed == ids.end() ? std::vector<Row>{}
                                                  : currentRows(db, table, listed->second));
    }
    for (const Record& record : rewrittenRecords(before, settled)) rewritten.insert(record);
    replaceConfusions(db, questions, touched);
    ActionScope::quiet(db, QuietReason::replaying,
                       [&] { dropLinkCopies(ids, db, before, settled); });
    return touched;
}

}  // namespace

std::set<Record> detectConflicts(Database& db, const std::vector<Change>& changes,
                                 std::set<Record>& rewritten) {
    return detectSeeded(db, changes, nullptr, rewritten);
}

std::set<Record> detectConflicts(Database& db, std::vector<Change>&& changes) {
    std::set<Record> rewritten;
    return detectConflicts(db, std::move(changes), rewritten);
}

std::set<Record> detectConflicts(Database& db, std::vector<Change>&& changes,
                                 std::set<Record>& rewritten) {
    std::set<Record> touched = detectSeeded(db, changes, &changes, rewritten);
    // A long receive's settling is gone by now: the steps after it take fresh pages rather
    // than growing past the holes it left.
    if (touched.size() >= largeSettle) releaseFreedHeap();
    return touched;
}

std::optional<std::vector<LoggedAction>> settlingHistory(Database& db,
                                                         const std::vector<Change>& changes) {
    if (changes.empty()) return std::vector<LoggedAction>{};
    Closure closure(db);
    closure.seed(changes);
    closure.run();
    if (!closure.holdsHistory()) return std::nullopt;
    std::optional<std::int64_t> earliest;
    std::vector<LoggedAction> history;
    for (std::vector<LoggedAction>& part :
         closure.takeHistoryInParts(Settle::Schema::read(db), earliest)) {
        history.insert(history.end(), std::make_move_iterator(part.begin()),
                       std::make_move_iterator(part.end()));
    }
    sortInLogOrder(history);
    return history;
}

bool spansGroup(const LoggedAction& action) {
    if (action.op == "delete" && action.kind != "snapshot.head" &&
        !action.kind.ends_with(".baseline") && !action.kind.ends_with(".snapshot")) {
        return true;
    }
    static constexpr std::string_view wholeGroupKinds[] = {"entry.unlink",    "skip.create",
                                                           "entry.split",     "entry.trim",
                                                           "project.rescale", "decision.create"};
    for (std::string_view kind : wholeGroupKinds) {
        if (action.kind == kind) return true;
    }
    if (action.table == "company" && action.op == "update") {
        return ActionLog::decodeFields(action.fields).count("currencyCode") > 0;
    }
    return false;
}

std::set<std::string> groupsWithDecisions(Database& db, const std::vector<std::string>& groups) {
    std::set<std::string> found;
    for (std::size_t start = 0; start < groups.size(); start += groupChunk) {
        const std::size_t count = std::min(groupChunk, groups.size() - start);
        Statement statement =
            db.prepare("SELECT DISTINCT grp FROM action WHERE kind = ? AND grp IN (" +
                       marks(count, ",") + ")");
        statement.bind(1, "decision.create");
        for (std::size_t i = 0; i < count; ++i) {
            statement.bind(static_cast<int>(i + 2), groups[start + i]);
        }
        while (statement.step()) {
            if (auto group = statement.bytes(0)) found.emplace(*group);
        }
        statement.reset();
    }
    return found;
}

}  // namespace quib::ActionSync
