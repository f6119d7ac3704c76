#include "services/LinkCopies.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <unordered_set>

#include "actionlog/ActionScope.hpp"
#include "database/AppMigrations.hpp"
#include "database/ConnectionRegistry.hpp"
#include "database/Database.hpp"
#include "database/RecordAccess.hpp"
#include "database/Statement.hpp"
#include "model/AgentStretch.hpp"
#include "model/Calendar.hpp"
#include "model/Company.hpp"
#include "model/DateSpans.hpp"
#include "model/DayKey.hpp"
#include "model/WholeSecond.hpp"
#include "services/AgentService.hpp"

namespace quib {

namespace {

std::int64_t wholeSecondLength(Instant a, Instant b) {
    return std::chrono::duration_cast<std::chrono::seconds>(wholeSecond(b) - wholeSecond(a))
        .count();
}

// The repositories that have a usable link, with the project it points to.
std::map<std::string, Project> linkTargets(Database& db,
                                           const std::vector<Project>& agentProjects) {
    std::map<std::string, Project> targets;
    std::set<std::string> seen;
    for (const Project& project : agentProjects) {
        const std::string& key = *project.repository;
        if (!seen.insert(key).second) continue;
        std::optional<RepositoryLink> link = AgentService::rule(db, key);
        if (!link || link->isIgnored || !link->projectId) continue;
        std::optional<Project> target = fetchRecord<Project>(db, columnValue(*link->projectId));
        if (!target || target->isArchived) continue;
        std::optional<Company> owner = fetchRecord<Company>(db, columnValue(target->companyId));
        if (!owner || owner->isArchived || owner->agent) continue;
        targets.emplace(key, *target);
    }
    return targets;
}

// The entries that carry a copiedFromId and are link copies or not, read through the index
// on that column: copies are few beside all entries, and the planner would otherwise read
// every entry, on every change group. Decoded straight from the stepping statement, as
// fetchRecords does: a refresh reads every link copy.
std::vector<TimeEntry> copiesOf(Database& db, bool linkCopy, std::string_view order = {}) {
    std::string sql = recordaccess::selectAll<TimeEntry>() +
                      " INDEXED BY time_entry_on_copiedFromId WHERE \"copiedFromId\" IS NOT NULL "
                      "AND \"linkCopy\" = ?";
    if (!order.empty()) sql += " ORDER BY " + std::string(order);
    Statement statement = db.prepare(sql);
    statement.bindAll(std::vector<DatabaseValue>{std::int64_t{linkCopy ? 1 : 0}});
    std::vector<TimeEntry> entries;
    std::vector<DatabaseValue> slots;
    while (statement.step()) {
        statement.readValues(slots);
        entries.push_back(TimeEntry::fromColumns(slots));
    }
    return entries;
}

// Instants in the stored text order as they do in time only within one form of that text:
// a read bounded by them is widened this much and its rows filtered exactly.
constexpr std::chrono::seconds boundSlack{2};

// No finished entry that meets a time started more than the longest span of any entry
// before it: the span index gives that span at once, so the reads below start there and
// never walk a project's years. A second more, as the span counts whole seconds of both ends.
std::chrono::seconds longestReach(Database& db) {
    const DatabaseValue longest =
        db.scalar("SELECT MAX" + std::string(entrySpanSQL) + " FROM time_entry");
    const std::int64_t* seconds = std::get_if<std::int64_t>(&longest);
    constexpr std::int64_t beyondAnySpan = std::int64_t{100'000} * 366 * 86'400;
    return std::chrono::seconds(seconds ? std::clamp<std::int64_t>(*seconds, 0, beyondAnySpan) + 1
                                        : 0);
}

Instant startsFrom(Instant low, std::chrono::seconds reach) {
    return std::max(distantPast, low - reach - boundSlack);
}

// The time a project's own entries take within [low, high), running ones to the far future,
// merged into sorted, disjoint spans; what lies outside can meet no source there. Only the
// two instants of each are read, from the start index, from the longest span of any entry
// before `low` on (`reach`), so a project's years are never walked; running entries and rows
// whose times do not read as times have no span, and the span index gives those apart.
std::vector<InstantRange> occupiedSpans(Database& db, const Uuid& project, Instant low,
                                        Instant high, std::chrono::seconds reach) {
    std::vector<InstantRange> raw;
    static constexpr std::array<std::string_view, 2> names{"startedAt", "endedAt"};
    std::vector<DatabaseValue> slots;
    const auto readAll = [&](Statement& statement) {
        while (statement.step()) {
            statement.readValues(slots);
            const ColumnReader columns(TimeEntry::databaseTableName, names, slots);
            InstantRange r{columns.instant(0), columns.optionalInstant(1).value_or(distantFuture)};
            if (r.upper > r.lower) raw.push_back(r);
        }
    };
    const std::vector<DatabaseValue> near{columnValue(project), columnValue(startsFrom(low, reach)),
                                          columnValue(high + boundSlack),
                                          columnValue(low - boundSlack)};
    Statement spanned = db.prepare(
        "SELECT startedAt, endedAt FROM time_entry WHERE projectId = ? AND linkCopy = 0 AND "
        "startedAt >= ? AND startedAt < ? AND +endedAt > ?");
    spanned.bindAll(near);
    readAll(spanned);
    Statement spanless =
        db.prepare("SELECT startedAt, endedAt FROM time_entry WHERE " + std::string(entrySpanSQL) +
                   " IS NULL AND +projectId = ? AND +linkCopy = 0 AND +startedAt < ? AND "
                   "(endedAt IS NULL OR +endedAt > ?)");
    spanless.bindAll(std::vector<DatabaseValue>{near[0], near[2], near[3]});
    readAll(spanless);
    return DateSpans::unionOf(raw);
}

// Every change group's end asks this, and the agents' projects are few among all: the
// partial index on the repository finds them. Ordered by an expression of the rowid, as
// a plain rowid order would have the planner walk the whole table to save a small sort.
std::vector<Project> agentProjectsOf(Database& db) {
    return fetchRecords<Project>(db, "\"repository\" IS NOT NULL", {}, "+rowid");
}

// Each linked agent project's target, pointing into `targets`, which must outlive the map.
std::map<Uuid, const Project*> targetsByAgentProject(
    const std::vector<Project>& agentProjects, const std::map<std::string, Project>& targets) {
    std::map<Uuid, const Project*> targetOf;
    for (const Project& project : agentProjects) {
        auto found = targets.find(*project.repository);
        if (found != targets.end()) targetOf.emplace(project.id, &found->second);
    }
    return targetOf;
}

// What the copies of many sources share while one computation lives: the to-dos read by id,
// the target projects' to-dos by folded title, each agent project's agent and each target's
// id text.
struct CopyReads {
    std::map<Uuid, PlanItem> todos;
    LinkCopies::ToDoCache todoCache;
    std::map<Uuid, std::optional<std::string>> agentOfProject;
    std::map<Uuid, std::string> targetTexts;
};

// Appends the copies of one source to `copies`. `spans` gives the time the target already
// holds before this source, sorted and disjoint: its own entries and the kept pieces of the
// sources that end before it; asked only when the source can have copies, and the source's
// pieces are put into it.
void appendCopies(Database& db, const TimeEntry& source, const Project& target, bool skipped,
                  const std::vector<TimeEntry>& plain,
                  const std::function<std::vector<InstantRange>&()>& spansOfTarget,
                  CopyReads& reads, std::vector<TimeEntry>& copies) {
    if (wholeSecondLength(source.startedAt, *source.endedAt) < 1) return;
    if (skipped) return;
    if (std::any_of(plain.begin(), plain.end(),
                    [&](const TimeEntry& c) { return c.projectId != target.id; })) {
        return;
    }
    std::vector<InstantRange>& spans = spansOfTarget();

    InstantRange whole{source.startedAt, *source.endedAt};
    auto first = std::upper_bound(spans.begin(), spans.end(), whole.lower,
                                  [](Instant t, const InstantRange& r) { return t < r.upper; });
    std::vector<InstantRange> overlapping;
    for (auto it = first; it != spans.end() && it->lower < whole.upper; ++it) {
        overlapping.push_back(*it);
    }
    std::vector<InstantRange> pieces;
    for (const InstantRange& piece : DateSpans::subtracting(overlapping, {whole})) {
        if (wholeSecondLength(piece.lower, piece.upper) >= 1) pieces.push_back(piece);
    }
    if (pieces.empty()) return;
    for (const InstantRange& piece : pieces) {
        auto at = std::upper_bound(spans.begin(), spans.end(), piece.lower,
                                   [](Instant t, const InstantRange& r) { return t < r.lower; });
        spans.insert(at, piece);
    }

    std::optional<Uuid> todo;
    if (!plain.empty()) {
        const std::optional<Uuid>& last = plain.back().planItemId;
        if (last) {
            auto found = reads.todos.find(*last);
            if (found != reads.todos.end() && found->second.projectId == target.id) todo = *last;
        }
    } else if (source.planItemId) {
        auto found = reads.todos.find(*source.planItemId);
        if (found != reads.todos.end()) {
            todo = LinkCopies::linkToDo(db, source, found->second.title, target, reads.todoCache);
        }
    }

    std::optional<std::string> agent = source.agent;
    if (!agent) {
        auto [cached, unknown] = reads.agentOfProject.try_emplace(source.projectId);
        if (unknown) {
            std::optional<Row> row = db.queryRow(
                "SELECT company.agent FROM project JOIN company ON company.id = "
                "project.companyId WHERE project.id = ?",
                {columnValue(source.projectId)});
            if (row) cached->second = row->optionalText("agent");
        }
        agent = cached->second;
    }

    std::set<Uuid> plainIds;
    for (const TimeEntry& c : plain) plainIds.insert(c.id);
    const std::string sourceText = source.id.text();
    const std::string& targetText =
        reads.targetTexts.try_emplace(target.id, target.id.text()).first->second;
    std::int64_t n = 0;
    for (const InstantRange& piece : pieces) {
        Uuid id;
        do {
            id = DerivedID::make({"link-copy", sourceText, targetText, std::to_string(n)});
            ++n;
        } while (plainIds.contains(id));

        TimeEntry copy;
        copy.id = id;
        copy.projectId = target.id;
        copy.planItemId = todo;
        copy.startedAt = piece.lower;
        copy.endedAt = piece.upper;
        copy.note = source.note;
        copy.deviceKey = source.deviceKey;
        copy.agent = agent;
        copy.copiedFromId = source.id;
        if (source.stretches) {
            copy.stretches = AgentStretch::encode(AgentStretch::fitted(
                AgentStretch::decode(source.stretches), piece.lower, piece.upper));
        }
        copy.startZone = source.startZone;
        copy.linkCopy = true;
        copy.createdAt = copy.updatedAt = *source.endedAt;
        copies.push_back(std::move(copy));
    }
}

// Writes what brings the stored copies among `storedCopies` in line with `desired`, in the
// quiet "derived" stretch: the ones not desired are deleted, the desired ones that differ
// are updated or inserted in their order.
void writeDifference(Database& db, const std::vector<TimeEntry>& desired,
                     std::vector<TimeEntry> storedCopies) {
    std::map<Uuid, TimeEntry> stored;
    std::vector<Uuid> storedOrder;
    for (TimeEntry& e : storedCopies) {
        storedOrder.push_back(e.id);
        Uuid id = e.id;
        stored.emplace(id, std::move(e));
    }
    std::set<Uuid> desiredIds;
    for (const TimeEntry& e : desired) desiredIds.insert(e.id);

    if (!db.inTransaction()) {
        throw std::logic_error("link copies were refreshed outside a transaction");
    }
    std::vector<Uuid> gone;
    for (const Uuid& id : storedOrder) {
        if (!desiredIds.contains(id)) gone.push_back(id);
    }
    std::vector<const TimeEntry*> changed;
    for (const TimeEntry& copy : desired) {
        auto found = stored.find(copy.id);
        if (found == stored.end() || !(found->second == copy)) changed.push_back(&copy);
    }
    // Nothing to bring in line: not even the stretch's own row is written.
    if (gone.empty() && changed.empty()) return;
    ActionScope::quiet(db, QuietReason::derived, [&] {
        for (const Uuid& id : gone) deleteRecord<TimeEntry>(db, columnValue(id));
        for (const TimeEntry* copy : changed) {
            if (!updateRecord(db, *copy)) insertRecord(db, *copy);
        }
    });
}

// The pairs whose copies the user removed.
std::unordered_set<LinkCopies::Pair, LinkCopies::PairHash> readSkips(Database& db) {
    std::unordered_set<LinkCopies::Pair, LinkCopies::PairHash> skips;
    for (const Row& row : db.query("SELECT sourceId, projectId FROM link_copy_skip")) {
        std::optional<Uuid> source;
        std::optional<Uuid> project;
        try {
            source = row.optionalUuid("sourceId");
            project = row.optionalUuid("projectId");
        } catch (const std::exception&) {
            continue;  // a row that names no entry cannot stop any copy
        }
        if (source && project) skips.insert({*source, *project});
    }
    return skips;
}

std::mutex refreshLock;
std::set<std::uint64_t>& refreshing() {
    static std::set<std::uint64_t> connections;
    return connections;
}

}  // namespace

std::size_t LinkCopies::PairHash::operator()(const Pair& pair) const noexcept {
    std::hash<Uuid> h;
    return h(pair.source) * 31 ^ h(pair.target);
}

Uuid LinkCopies::skipId(const Uuid& source, const Uuid& project) {
    return DerivedID::make({"link-copy-skip", source.text(), project.text()});
}

// ---- computation ----------------------------------------------------------------

std::optional<Uuid> LinkCopies::linkToDo(Database& db, const TimeEntry& source,
                                         const std::optional<std::string>& title,
                                         const Project& target, ToDoCache& cache) {
    if (!title) return std::nullopt;
    std::string cleaned = AgentService::cleanTitle(*title);
    if (cleaned.empty()) return std::nullopt;

    auto [groups, isNew] = cache.byProject.try_emplace(target.id);
    if (isNew) {
        for (PlanItem& item : fetchRecords<PlanItem>(
                 db, "\"projectId\" = ?", {columnValue(target.id)}, "\"createdAt\", \"id\"")) {
            groups->second[QuibFold::key(QuibFold::line(item.title))].push_back(std::move(item));
        }
    }
    FoldKey key = QuibFold::key(QuibFold::line(*title));
    std::vector<PlanItem>& candidates = groups->second[key];
    if (std::optional<PlanItem> found = AgentService::todos(*title, candidates)) return found->id;

    Uuid id =
        DerivedID::make({"link-todo", target.id.text(), QuibFold::fold(QuibFold::line(*title))});
    if (std::optional<PlanItem> existing = fetchRecord<PlanItem>(db, columnValue(id))) {
        if (existing->projectId == target.id) return id;
        return std::nullopt;
    }

    Instant ended = source.endedAt.value_or(source.startedAt);
    std::optional<Calendar> zone;
    if (source.startZone) zone = Calendar::make(*source.startZone);
    if (!zone) zone = Calendar::utc();

    std::int64_t sortOrder = 0;
    for (const auto& [unused, items] : groups->second) {
        for (const PlanItem& item : items) sortOrder = std::max(sortOrder, item.sortOrder);
    }
    PlanItem made;
    made.id = id;
    made.projectId = target.id;
    made.title = cleaned;
    made.plannedDay = DayKey(ended, *zone).string();
    made.completedAt = ended;
    made.sortOrder = sortOrder + 1;
    made.createdAt = made.updatedAt = ended;
    ScopeSettings settings;
    settings.background = true;
    ActionScope::scope(
        db, ActionKind::todoCreate, [&] { insertRecord(db, made); }, settings);
    candidates.push_back(made);
    return id;
}

std::vector<TimeEntry> LinkCopies::computeLinkCopies(Database& db) {
    const std::vector<Project> agentProjects = agentProjectsOf(db);
    const std::map<std::string, Project> targets = linkTargets(db, agentProjects);
    const std::map<Uuid, const Project*> targetOf = targetsByAgentProject(agentProjects, targets);
    if (targetOf.empty()) return {};

    std::vector<ColumnValue> ids;
    for (const auto& [id, unused] : targetOf) ids.push_back(columnValue(id));
    std::vector<TimeEntry> sources = fetchRecords<TimeEntry>(
        db,
        "\"projectId\" IN (" + valueMarks(ids.size()) +
            ") AND \"endedAt\" IS NOT NULL AND \"linkCopy\" = 0 AND \"copiesFrozen\" = 0 AND "
            "\"agentSession\" IS NOT NULL",
        ids);
    if (sources.empty()) return {};
    // Ties by the ids' upper-case text, which orders as their bytes do.
    std::stable_sort(sources.begin(), sources.end(), [](const TimeEntry& a, const TimeEntry& b) {
        if (*a.endedAt != *b.endedAt) return *a.endedAt < *b.endedAt;
        return a.id < b.id;
    });

    std::unordered_set<Pair, PairHash> skips = readSkips(db);

    std::map<Uuid, std::vector<TimeEntry>> plainCopies;
    for (TimeEntry& copy : copiesOf(db, false, "\"createdAt\", \"id\"")) {
        plainCopies[*copy.copiedFromId].push_back(std::move(copy));
    }

    // The to-dos of the sources and of their plain copies, read by id.
    std::set<Uuid> todoIds;
    for (const TimeEntry& source : sources) {
        if (source.planItemId) todoIds.insert(*source.planItemId);
    }
    for (const auto& [unused, plain] : plainCopies) {
        for (const TimeEntry& copy : plain) {
            if (copy.planItemId) todoIds.insert(*copy.planItemId);
        }
    }
    std::map<Uuid, PlanItem> todos;
    const std::vector<Uuid> wanted(todoIds.begin(), todoIds.end());
    constexpr std::size_t perRead = 500;
    for (std::size_t from = 0; from < wanted.size(); from += perRead) {
        std::vector<ColumnValue> chunk;
        for (std::size_t i = from; i < std::min(wanted.size(), from + perRead); ++i) {
            chunk.push_back(columnValue(wanted[i]));
        }
        for (PlanItem& item :
             fetchRecords<PlanItem>(db, "\"id\" IN (" + valueMarks(chunk.size()) + ")", chunk)) {
            Uuid id = item.id;
            todos.emplace(id, std::move(item));
        }
    }

    // The time each target's sources cover, the only time their copies can take.
    std::map<Uuid, InstantRange> sourceTime;
    for (const TimeEntry& source : sources) {
        const InstantRange range{source.startedAt, *source.endedAt};
        auto [at, first] = sourceTime.try_emplace(targetOf.at(source.projectId)->id, range);
        if (first) continue;
        at->second.lower = std::min(at->second.lower, range.lower);
        at->second.upper = std::max(at->second.upper, range.upper);
    }
    std::optional<std::chrono::seconds> reachOfSpans;

    std::map<Uuid, std::vector<InstantRange>> occupied;
    CopyReads reads;
    reads.todos = std::move(todos);

    std::vector<TimeEntry> copies;
    for (const TimeEntry& source : sources) {
        const Project& target = *targetOf.at(source.projectId);
        static const std::vector<TimeEntry> none;
        auto plainFound = plainCopies.find(source.id);
        const std::vector<TimeEntry>& plain =
            plainFound == plainCopies.end() ? none : plainFound->second;
        appendCopies(
            db, source, target, skips.contains({source.id, target.id}), plain,
            [&]() -> std::vector<InstantRange>& {
                auto [spansAt, firstTime] = occupied.try_emplace(target.id);
                if (firstTime) {
                    if (!reachOfSpans) reachOfSpans = longestReach(db);
                    const InstantRange& covered = sourceTime.at(target.id);
                    spansAt->second =
                        occupiedSpans(db, target.id, covered.lower, covered.upper, *reachOfSpans);
                }
                return spansAt->second;
            },
            reads, copies);
    }
    return copies;
}

// ---- refresh --------------------------------------------------------------------

LinkCopies::HoldRefresh::HoldRefresh(Database& db) : connection_(connectionId(db)) {
    std::lock_guard lock(refreshLock);
    holds_ = refreshing().insert(connection_).second;
}

LinkCopies::HoldRefresh::~HoldRefresh() {
    if (!holds_) return;
    std::lock_guard lock(refreshLock);
    refreshing().erase(connection_);
}

namespace {

// The whole computation against every stored copy.
void refreshAll(Database& db) {
    std::vector<TimeEntry> desired = LinkCopies::computeLinkCopies(db);
    if (desired.empty()) {
        // Nearly every group ends here: no copy is wanted, so the stored ones are only
        // removed, and their ids are all that needs reading.
        std::vector<Uuid> gone;
        for (const Row& row :
             db.query("SELECT id FROM time_entry INDEXED BY time_entry_on_copiedFromId WHERE "
                      "\"copiedFromId\" IS NOT NULL AND \"linkCopy\" = 1")) {
            gone.push_back(row.uuid("id"));
        }
        if (!db.inTransaction()) {
            throw std::logic_error("link copies were refreshed outside a transaction");
        }
        if (gone.empty()) return;
        ActionScope::quiet(db, QuietReason::derived, [&] {
            for (const Uuid& id : gone) deleteRecord<TimeEntry>(db, columnValue(id));
        });
        return;
    }
    writeDifference(db, desired, copiesOf(db, true));
}

}  // namespace

void LinkCopies::refreshLinkCopies(Database& db) {
    HoldRefresh hold(db);
    if (!hold.holds()) return;
    refreshAll(db);
}

// ---- refresh after a change group ------------------------------------------------------

namespace {

// The outer kinds of the groups that write entries and to-dos through logged changes alone;
// the others (sync, snapshots, adoptions, skips) fall back to the whole refresh.
bool narrowKind(std::string_view kind) {
    if (!kind.starts_with("entry.") && !kind.starts_with("todo.")) return false;
    static constexpr std::array<std::string_view, 6> excluded{"entry.adopt",    "entry.skipped",
                                                              "entry.baseline", "entry.snapshot",
                                                              "todo.baseline",  "todo.snapshot"};
    return std::find(excluded.begin(), excluded.end(), kind) == excluded.end();
}

// The kept pieces of a source that another source's copies must leave alone, with the order
// of the source among all: its end, then its id.
struct HeldPiece {
    Instant sourceEnd;
    Uuid source;
    InstantRange range;
};

struct TargetWork {
    const Project* target = nullptr;
    std::vector<Uuid> agentProjects;
    std::vector<TimeEntry> changed;
    std::vector<InstantRange> ownRaw;
    std::vector<HeldPiece> held;
    std::vector<InstantRange> redone;  // the pieces of this group's sources, kept so far
};

bool timeMeets(const InstantRange& a, const InstantRange& b) {
    return a.lower <= b.upper && b.lower <= a.upper;
}

// Answers false, having written nothing, where the group wrote something the narrow form
// cannot follow; the caller then refreshes everything. The stored copies are taken to be
// those of the state before the group, as every group's end and every other writer of
// derived rows leaves them.
bool refreshNarrowly(Database& db) {
    if (!db.schemaHasTable("log_tx") || !db.schemaHasTable("log_scope")) return false;
    std::optional<Row> outer = db.queryRow("SELECT kind FROM log_scope WHERE depth = 1");
    if (!outer || !narrowKind(outer->text("kind"))) return false;
    // Questions are settled again at the group's end, and that writes rows unlogged.
    if (db.schemaHasTable("log_confusion") &&
        db.scalarInteger("SELECT EXISTS(SELECT 1 FROM log_confusion)") != 0) {
        return false;
    }

    std::set<Uuid> entryIds;
    std::set<Uuid> todoIds;
    {
        // An update's fields hold only the columns it changed: one that moved a row to
        // another project or to another source, or a delete, leaves no trace of where the
        // row was.
        Statement actions = db.prepare(
            "SELECT tbl, target, op, json_type(fields, '$.projectId') IS NOT NULL OR "
            "json_type(fields, '$.copiedFromId') IS NOT NULL AS moved "
            "FROM action WHERE grp = (SELECT grp FROM log_tx)");
        while (actions.step()) {
            const Row& row = actions.row();
            const std::string table = row.text("tbl");
            if (table == "device") continue;
            const std::string op = row.text("op");
            if (op == "delete" || (op == "update" && row.integer("moved") != 0)) return false;
            if (table == "time_entry") {
                entryIds.insert(row.uuid("target"));
            } else if (table == "plan_item") {
                todoIds.insert(row.uuid("target"));
            } else {
                return false;
            }
        }
    }
    if (entryIds.empty() && todoIds.empty()) return true;

    const std::vector<Project> agentProjects = agentProjectsOf(db);
    const std::map<std::string, Project> targets = linkTargets(db, agentProjects);
    const std::map<Uuid, const Project*> targetOf = targetsByAgentProject(agentProjects, targets);
    if (targetOf.empty()) return false;
    std::set<Uuid> targetIds;
    for (const auto& [unused, target] : targets) targetIds.insert(target.id);

    // A to-do of a target holds the copies' to-dos; the others only name the copies of the
    // sources booked on them.
    for (const Uuid& todoId : todoIds) {
        std::optional<Row> item =
            db.queryRow("SELECT projectId FROM plan_item WHERE id = ?", {columnValue(todoId)});
        if (!item || targetIds.contains(item->uuid("projectId"))) return false;
        for (const Row& row : db.query("SELECT id, projectId FROM time_entry WHERE planItemId = ?",
                                       {columnValue(todoId)})) {
            if (targetOf.contains(row.uuid("projectId"))) entryIds.insert(row.uuid("id"));
        }
    }

    std::map<Uuid, TargetWork> work;
    std::set<Uuid> taken;
    const auto take = [&](TimeEntry entry) {
        auto found = targetOf.find(entry.projectId);
        if (found == targetOf.end() || !taken.insert(entry.id).second) return;
        TargetWork& at = work[found->second->id];
        at.target = found->second;
        at.changed.push_back(std::move(entry));
    };
    // A copy made by hand outside every target holds none of a target's time: it only
    // decides where its source's time stands, so that source is done again as if changed.
    std::set<Uuid> copiedSources;
    for (const Uuid& id : entryIds) {
        std::optional<TimeEntry> entry = fetchRecord<TimeEntry>(db, columnValue(id));
        if (!entry || entry->linkCopy) return false;
        if (targetIds.contains(entry->projectId)) return false;
        if (entry->copiedFromId) {
            if (targetOf.contains(entry->projectId)) return false;
            copiedSources.insert(*entry->copiedFromId);
            continue;
        }
        take(std::move(*entry));
    }
    for (const Uuid& id : copiedSources) {
        std::optional<TimeEntry> source = fetchRecord<TimeEntry>(db, columnValue(id));
        if (!source) continue;
        if (source->linkCopy || source->copiedFromId || targetIds.contains(source->projectId))
            return false;
        take(std::move(*source));
    }
    for (const auto& [projectId, target] : targetOf) {
        auto found = work.find(target->id);
        if (found != work.end()) found->second.agentProjects.push_back(projectId);
    }

    // The time a change can reach: each changed source as it is and its copies as they were.
    // Sources whose time meets it are done again; the others keep their copies, which stand
    // for them in the time the target holds.
    std::vector<TimeEntry> redo;
    std::set<Uuid> redoneIds;
    std::vector<TimeEntry> storedCopies;
    std::optional<std::chrono::seconds> reachOfSpans;
    for (auto& [targetId, at] : work) {
        std::vector<InstantRange> reach;
        for (const TimeEntry& entry : at.changed) {
            redoneIds.insert(entry.id);
            if (entry.endedAt) reach.push_back({entry.startedAt, *entry.endedAt});
            for (TimeEntry& copy : fetchRecords<TimeEntry>(
                     db, "\"copiedFromId\" = ? AND \"linkCopy\" = 1", {columnValue(entry.id)})) {
                if (copy.endedAt) reach.push_back({copy.startedAt, *copy.endedAt});
                storedCopies.push_back(std::move(copy));
            }
        }
        if (reach.empty()) continue;
        Instant low = reach.front().lower;
        Instant high = reach.front().upper;
        for (const InstantRange& r : reach) {
            low = std::min(low, r.lower);
            high = std::max(high, r.upper);
        }

        std::vector<ColumnValue> bound;
        for (const Uuid& projectId : at.agentProjects) bound.push_back(columnValue(projectId));
        if (!reachOfSpans) reachOfSpans = longestReach(db);
        bound.push_back(columnValue(startsFrom(low, *reachOfSpans)));
        bound.push_back(columnValue(high + boundSlack));
        bound.push_back(columnValue(low - boundSlack));
        std::vector<TimeEntry> sources = fetchRecords<TimeEntry>(
            db,
            "\"projectId\" IN (" + valueMarks(at.agentProjects.size()) +
                ") AND \"endedAt\" IS NOT NULL AND \"linkCopy\" = 0 AND \"copiesFrozen\" = 0 AND "
                "\"agentSession\" IS NOT NULL AND \"startedAt\" >= ? AND \"startedAt\" <= ? AND "
                "+\"endedAt\" >= ?",
            bound);
        Instant redoLow = low;
        Instant redoHigh = high;
        for (TimeEntry& source : sources) {
            const InstantRange range{source.startedAt, *source.endedAt};
            if (std::none_of(reach.begin(), reach.end(),
                             [&](const InstantRange& r) { return timeMeets(r, range); })) {
                continue;
            }
            redoLow = std::min(redoLow, range.lower);
            redoHigh = std::max(redoHigh, range.upper);
            if (redoneIds.insert(source.id).second) {
                for (TimeEntry& copy :
                     fetchRecords<TimeEntry>(db, "\"copiedFromId\" = ? AND \"linkCopy\" = 1",
                                             {columnValue(source.id)})) {
                    storedCopies.push_back(std::move(copy));
                }
            }
            redo.push_back(std::move(source));
        }

        // The target's own entries and the copies kept for other sources, near what is redone.
        // Running entries and rows whose times do not read as times have no span: the span
        // index gives those apart.
        const std::vector<DatabaseValue> near{
            columnValue(at.target->id), columnValue(startsFrom(redoLow, *reachOfSpans)),
            columnValue(redoHigh + boundSlack), columnValue(redoLow - boundSlack)};
        static constexpr std::array<std::string_view, 2> spanNames{"startedAt", "endedAt"};
        std::vector<DatabaseValue> slots;
        std::vector<InstantRange>& ownRaw = at.ownRaw;
        const auto readOwn = [&](Statement& statement) {
            while (statement.step()) {
                statement.readValues(slots);
                const ColumnReader columns(TimeEntry::databaseTableName, spanNames, slots);
                ownRaw.push_back(
                    {columns.instant(0), columns.optionalInstant(1).value_or(distantFuture)});
            }
        };
        Statement spanned = db.prepare(
            "SELECT startedAt, endedAt FROM time_entry WHERE projectId = ? AND linkCopy = 0 AND "
            "startedAt >= ? AND startedAt < ? AND +endedAt > ?");
        spanned.bindAll(near);
        readOwn(spanned);
        Statement spanless = db.prepare(
            "SELECT startedAt, endedAt FROM time_entry WHERE " + std::string(entrySpanSQL) +
            " IS NULL AND +projectId = ? AND +linkCopy = 0 AND +startedAt < ? AND "
            "(endedAt IS NULL OR +endedAt > ?)");
        spanless.bindAll(std::vector<DatabaseValue>{near[0], near[2], near[3]});
        readOwn(spanless);
        Statement kept = db.prepare(
            "SELECT copiedFromId, createdAt, startedAt, endedAt FROM time_entry WHERE "
            "projectId = ? AND linkCopy = 1 AND startedAt >= ? AND startedAt < ? AND "
            "+endedAt > ?");
        kept.bindAll(near);
        static constexpr std::array<std::string_view, 4> keptNames{"copiedFromId", "createdAt",
                                                                   "startedAt", "endedAt"};
        while (kept.step()) {
            kept.readValues(slots);
            const ColumnReader columns(TimeEntry::databaseTableName, keptNames, slots);
            std::optional<Uuid> source = columns.optionalUuid(0);
            std::optional<Instant> ended = columns.optionalInstant(3);
            if (!source || !ended || redoneIds.contains(*source)) continue;
            at.held.push_back({columns.instant(1), *source, {columns.instant(2), *ended}});
        }
    }
    if (redo.empty() && storedCopies.empty()) return true;

    std::stable_sort(redo.begin(), redo.end(), [](const TimeEntry& a, const TimeEntry& b) {
        if (*a.endedAt != *b.endedAt) return *a.endedAt < *b.endedAt;
        return a.id < b.id;
    });

    CopyReads reads;
    std::set<Uuid> todoWanted;
    std::map<Uuid, std::vector<TimeEntry>> plainCopies;
    for (const TimeEntry& source : redo) {
        if (source.planItemId) todoWanted.insert(*source.planItemId);
        std::vector<TimeEntry>& plain = plainCopies[source.id];
        plain = fetchRecords<TimeEntry>(db, "\"copiedFromId\" = ? AND \"linkCopy\" = 0",
                                        {columnValue(source.id)}, "\"createdAt\", \"id\"");
        for (const TimeEntry& copy : plain) {
            if (copy.planItemId) todoWanted.insert(*copy.planItemId);
        }
    }
    for (const Uuid& id : todoWanted) {
        if (std::optional<PlanItem> item = fetchRecord<PlanItem>(db, columnValue(id))) {
            reads.todos.emplace(id, std::move(*item));
        }
    }
    std::unordered_set<LinkCopies::Pair, LinkCopies::PairHash> skips = readSkips(db);

    std::vector<TimeEntry> desired;
    for (const TimeEntry& source : redo) {
        TargetWork& at = work.at(targetOf.at(source.projectId)->id);
        std::vector<InstantRange> spans;
        const std::size_t before = desired.size();
        appendCopies(
            db, source, *at.target, skips.contains({source.id, at.target->id}),
            plainCopies.at(source.id),
            [&]() -> std::vector<InstantRange>& {
                const InstantRange whole{source.startedAt, *source.endedAt};
                std::vector<InstantRange> raw;
                for (const InstantRange& r : at.ownRaw) {
                    if (r.upper > whole.lower && r.lower < whole.upper) raw.push_back(r);
                }
                for (const HeldPiece& piece : at.held) {
                    const bool earlier = piece.sourceEnd != *source.endedAt
                                             ? piece.sourceEnd < *source.endedAt
                                             : piece.source < source.id;
                    if (earlier && piece.range.upper > whole.lower &&
                        piece.range.lower < whole.upper) {
                        raw.push_back(piece.range);
                    }
                }
                for (const InstantRange& r : at.redone) {
                    if (r.upper > whole.lower && r.lower < whole.upper) raw.push_back(r);
                }
                spans = DateSpans::unionOf(raw);
                return spans;
            },
            reads, desired);
        for (std::size_t i = before; i < desired.size(); ++i) {
            at.redone.push_back({desired[i].startedAt, *desired[i].endedAt});
        }
    }
    writeDifference(db, desired, std::move(storedCopies));
    return true;
}

}  // namespace

void LinkCopies::refreshAfterGroup(Database& db) {
    HoldRefresh hold(db);
    if (!hold.holds()) return;
    if (!refreshNarrowly(db)) refreshAll(db);
}

// ---- skips ----------------------------------------------------------------------

namespace {

void skipPair(Database& db, const LinkCopies::Pair& pair, Instant createdAt) {
    db.execute(
        "INSERT INTO link_copy_skip(id, sourceId, projectId, createdAt) VALUES (?, ?, ?, ?)\nON "
        "CONFLICT(id) DO NOTHING",
        {columnValue(LinkCopies::skipId(pair.source, pair.target)), columnValue(pair.source),
         columnValue(pair.target), columnValue(createdAt)});
    db.execute("DELETE FROM time_entry WHERE copiedFromId = ? AND projectId = ? AND linkCopy = 1",
               {columnValue(pair.source), columnValue(pair.target)});
}

ScopeSettings skipSettings() {
    ScopeSettings settings;
    settings.kinds = {{LoggedTable::timeEntry, ActionKind::entrySkipped}};
    return settings;
}

}  // namespace

void LinkCopies::skipLinkCopy(Database& db, const Uuid& source, const TimeEntry& copy) {
    skipPair(db, {source, copy.projectId}, copy.updatedAt);
}

void LinkCopies::skipInScope(Database& db, const Uuid& source, const TimeEntry& copy) {
    ActionScope::scope(
        db, ActionKind::copySkip, [&] { skipLinkCopy(db, source, copy); }, skipSettings());
}

void LinkCopies::skipPairInScope(Database& db, const DeleteSkip& skip) {
    ActionScope::scope(
        db, ActionKind::copySkip, [&] { skipPair(db, skip.pair, skip.createdAt); }, skipSettings());
}

void LinkCopies::skipLinkCopies(Database& db, const Uuid& todoId) {
    for (const TimeEntry& booked : fetchRecords<TimeEntry>(
             db, "\"planItemId\" = ? AND \"linkCopy\" = 1", {columnValue(todoId)})) {
        std::optional<TimeEntry> still = fetchRecord<TimeEntry>(db, columnValue(booked.id));
        if (!still || !still->linkCopy || !still->copiedFromId) continue;
        skipInScope(db, *still->copiedFromId, *still);
    }
}

bool LinkCopies::skipIfLinkCopy(Database& db, const Uuid& entryId) {
    std::optional<TimeEntry> entry = fetchRecord<TimeEntry>(db, columnValue(entryId));
    if (!entry || !entry->linkCopy || !entry->copiedFromId) return false;
    skipInScope(db, *entry->copiedFromId, *entry);
    return true;
}

bool LinkCopies::copiesInto(Database& db, const Uuid& sourceId, const Uuid& projectId) {
    const std::optional<TimeEntry> source = fetchRecord<TimeEntry>(db, columnValue(sourceId));
    if (!source || source->linkCopy || source->copiesFrozen || !source->agentSession) {
        return false;
    }
    const std::optional<Project> project = fetchRecord<Project>(db, columnValue(source->projectId));
    if (!project || !project->repository) return false;
    const std::map<std::string, Project> targets = linkTargets(db, {*project});
    const auto found = targets.find(*project->repository);
    return found != targets.end() && found->second.id == projectId;
}

std::optional<LinkCopies::DeleteSkip> LinkCopies::skipOfDelete(Database& db,
                                                               const TimeEntry& entry) {
    if (!entry.copiedFromId) return std::nullopt;
    const Pair pair{*entry.copiedFromId, entry.projectId};
    if (entry.linkCopy) return DeleteSkip{pair, entry.updatedAt};
    // An ordinary entry that came from the source only holds the source's time in its own
    // span: deleting it alone would leave that time free for the rule to copy again.
    if (!copiesInto(db, pair.source, pair.target)) return std::nullopt;
    const std::optional<TimeEntry> source = fetchRecord<TimeEntry>(db, columnValue(pair.source));
    return DeleteSkip{pair, source && source->endedAt ? *source->endedAt : entry.updatedAt};
}

std::vector<TimeEntry> LinkCopies::linkCopiesOf(Database& db, const Pair& pair) {
    return fetchRecords<TimeEntry>(
        db, "\"copiedFromId\" = ? AND \"projectId\" = ? AND \"linkCopy\" = 1",
        {columnValue(pair.source), columnValue(pair.target)}, "\"startedAt\", \"id\"");
}

// ---- adoption and freezing ------------------------------------------------------------

void LinkCopies::adoptLinkCopy(Database& db, const Uuid& entryId) {
    std::optional<TimeEntry> entry = fetchRecord<TimeEntry>(db, columnValue(entryId));
    if (!entry || !entry->linkCopy) return;
    if (!db.inTransaction()) {
        throw std::logic_error("a link copy was adopted outside a transaction");
    }
    // Put back under the id as its row held it.
    const ColumnValue key =
        storedKey<TimeEntry>(db, columnValue(entryId)).value_or(columnValue(entryId));
    ActionScope::quiet(db, QuietReason::derived, [&] { deleteRecord<TimeEntry>(db, key); });
    entry->linkCopy = false;
    ActionScope::scope(db, ActionKind::entryEdit, [&] { insertRecord(db, *entry, key); });
}

void LinkCopies::adoptLinkCopies(Database& db, const Uuid& todoId) {
    for (const TimeEntry& booked :
         fetchRecords<TimeEntry>(db, "\"planItemId\" = ? AND \"linkCopy\" = 1",
                                 {columnValue(todoId)}, "\"startedAt\", \"id\"")) {
        adoptLinkCopy(db, booked.id);
    }
}

std::map<std::string, Uuid> LinkCopies::linkTargetsByRepository(Database& db) {
    std::map<std::string, Uuid> byRepository;
    const std::vector<Project> agentProjects = agentProjectsOf(db);
    if (agentProjects.empty()) return byRepository;
    for (const auto& [repository, target] : linkTargets(db, agentProjects)) {
        byRepository.emplace(repository, target.id);
    }
    return byRepository;
}

void LinkCopies::keepCopiesOfChangedLinks(Database& db, const std::map<std::string, Uuid>& before) {
    if (before.empty()) return;
    const std::map<std::string, Uuid> after = linkTargetsByRepository(db);
    std::vector<ColumnValue> projectIds;
    for (const Project& project : agentProjectsOf(db)) {
        const auto was = before.find(*project.repository);
        if (was == before.end()) continue;
        const auto is = after.find(*project.repository);
        if (is != after.end() && is->second == was->second) continue;
        projectIds.push_back(columnValue(project.id));
    }
    if (projectIds.empty()) return;

    std::vector<Uuid> sources;
    for (const Row& row :
         db.query("SELECT id FROM time_entry WHERE projectId IN (" + valueMarks(projectIds.size()) +
                      ") AND endedAt IS NOT NULL AND linkCopy = 0 AND copiesFrozen = 0 AND "
                      "agentSession IS NOT NULL ORDER BY id",
                  projectIds)) {
        sources.push_back(row.uuid("id"));
    }
    ScopeSettings background;
    background.background = true;
    for (const Uuid& source : sources) {
        for (const Row& row :
             db.query("SELECT id FROM time_entry WHERE copiedFromId = ? AND linkCopy = 1 ORDER BY "
                      "startedAt, id",
                      {columnValue(source)})) {
            adoptLinkCopy(db, row.uuid("id"));
        }
        // Background: a Mac that deleted the agent's entry meanwhile is not asked about it.
        ActionScope::scope(
            db, ActionKind::entryAdopt,
            [&] {
                db.execute("UPDATE time_entry SET copiesFrozen = 1 WHERE id = ?",
                           {columnValue(source)});
            },
            background);
    }
}

std::vector<Uuid> LinkCopies::freezeLinkCopies(Database& db, Instant before) {
    std::vector<Project> agentProjects = agentProjectsOf(db);
    if (agentProjects.empty()) return {};
    std::map<std::string, Project> targets = linkTargets(db, agentProjects);
    std::set<std::string> held;
    for (const auto& [key, target] : targets) {
        if (db.scalarInteger("SELECT COUNT(*) FROM time_entry WHERE projectId = ? AND endedAt IS "
                             "NULL AND linkCopy = 0",
                             {columnValue(target.id)}) > 0) {
            held.insert(key);
        }
    }
    std::vector<ColumnValue> projectIds;
    for (const Project& project : agentProjects) {
        if (!held.contains(*project.repository)) projectIds.push_back(columnValue(project.id));
    }
    if (projectIds.empty()) return {};
    std::vector<ColumnValue> bound = projectIds;
    bound.push_back(columnValue(before));

    std::vector<Uuid> frozen;
    for (const Row& row : db.query(
             "SELECT id FROM time_entry WHERE projectId IN (" + valueMarks(projectIds.size()) +
                 ") AND endedAt IS NOT NULL AND endedAt < ? AND linkCopy = 0 AND copiesFrozen = 0 "
                 "AND agentSession IS NOT NULL ORDER BY id",
             bound)) {
        frozen.push_back(row.uuid("id"));
    }
    for (const Uuid& id : frozen) {
        db.execute("UPDATE time_entry SET linkCopy = 0 WHERE copiedFromId = ? AND linkCopy = 1",
                   {columnValue(id)});
        db.execute("UPDATE time_entry SET copiesFrozen = 1 WHERE id = ?", {columnValue(id)});
    }
    return frozen;
}

}  // namespace quib
