#include "services/LinkCopies.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <unordered_set>

#include "actionlog/ActionScope.hpp"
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

// The time a project's own entries take, running ones to the far future, merged into
// sorted, disjoint spans. Only the two instants of each are read.
std::vector<InstantRange> occupiedSpans(Database& db, const Uuid& project) {
    std::vector<InstantRange> raw;
    Statement statement = db.prepare(
        "SELECT startedAt, endedAt FROM time_entry WHERE projectId = ? AND linkCopy = 0");
    statement.bindAll(std::vector<DatabaseValue>{columnValue(project)});
    static constexpr std::array<std::string_view, 2> names{"startedAt", "endedAt"};
    std::vector<DatabaseValue> slots;
    while (statement.step()) {
        statement.readValues(slots);
        const ColumnReader columns(TimeEntry::databaseTableName, names, slots);
        InstantRange r{columns.instant(0), columns.optionalInstant(1).value_or(distantFuture)};
        if (r.upper > r.lower) raw.push_back(r);
    }
    return DateSpans::unionOf(raw);
}

// Every change group's end asks this, and the agents' projects are few among all: the
// partial index on the repository finds them. Ordered by an expression of the rowid, as
// a plain rowid order would have the planner walk the whole table to save a small sort.
std::vector<Project> agentProjectsOf(Database& db) {
    return fetchRecords<Project>(db, "\"repository\" IS NOT NULL", {}, "+rowid");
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
    std::vector<Project> agentProjects = agentProjectsOf(db);
    std::map<std::string, Project> targets = linkTargets(db, agentProjects);
    std::map<Uuid, const Project*> targetOf;
    for (const Project& project : agentProjects) {
        auto found = targets.find(*project.repository);
        if (found != targets.end()) targetOf.emplace(project.id, &found->second);
    }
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

    std::unordered_set<Pair, PairHash> skips;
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

    std::map<Uuid, std::vector<InstantRange>> occupied;
    ToDoCache todoCache;
    std::map<Uuid, std::optional<std::string>> agentOfProject;
    std::map<Uuid, std::string> targetTexts;

    std::vector<TimeEntry> copies;
    for (const TimeEntry& source : sources) {
        if (wholeSecondLength(source.startedAt, *source.endedAt) < 1) continue;
        const Project& target = *targetOf.at(source.projectId);
        if (skips.contains({source.id, target.id})) continue;

        static const std::vector<TimeEntry> none;
        auto plainFound = plainCopies.find(source.id);
        const std::vector<TimeEntry>& plain =
            plainFound == plainCopies.end() ? none : plainFound->second;
        if (std::any_of(plain.begin(), plain.end(),
                        [&](const TimeEntry& c) { return c.projectId != target.id; })) {
            continue;
        }

        auto [spansAt, firstTime] = occupied.try_emplace(target.id);
        std::vector<InstantRange>& spans = spansAt->second;
        if (firstTime) spans = occupiedSpans(db, target.id);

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
        if (pieces.empty()) continue;
        for (const InstantRange& piece : pieces) {
            auto at =
                std::upper_bound(spans.begin(), spans.end(), piece.lower,
                                 [](Instant t, const InstantRange& r) { return t < r.lower; });
            spans.insert(at, piece);
        }

        std::optional<Uuid> todo;
        if (!plain.empty()) {
            const std::optional<Uuid>& last = plain.back().planItemId;
            if (last) {
                auto found = todos.find(*last);
                if (found != todos.end() && found->second.projectId == target.id) todo = *last;
            }
        } else if (source.planItemId) {
            auto found = todos.find(*source.planItemId);
            if (found != todos.end()) {
                todo = linkToDo(db, source, found->second.title, target, todoCache);
            }
        }

        std::optional<std::string> agent = source.agent;
        if (!agent) {
            auto [cached, unknown] = agentOfProject.try_emplace(source.projectId);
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
            targetTexts.try_emplace(target.id, target.id.text()).first->second;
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

void LinkCopies::refreshLinkCopies(Database& db) {
    HoldRefresh hold(db);
    if (!hold.holds()) return;

    std::vector<TimeEntry> desired = computeLinkCopies(db);
    if (desired.empty()) {
        // Nearly every group ends here: no copy is wanted, so the stored ones are only
        // removed, and their ids are all that needs reading.
        std::vector<Uuid> gone;
        for (const Row& row : db.query(
                 "SELECT id FROM time_entry INDEXED BY time_entry_on_copiedFromId WHERE "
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
    std::map<Uuid, TimeEntry> stored;
    std::vector<Uuid> storedOrder;
    for (TimeEntry& e : copiesOf(db, true)) {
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

// ---- skips ----------------------------------------------------------------------

void LinkCopies::skipLinkCopy(Database& db, const Uuid& source, const TimeEntry& copy) {
    db.execute(
        "INSERT INTO link_copy_skip(id, sourceId, projectId, createdAt) VALUES (?, ?, ?, ?)\nON "
        "CONFLICT(id) DO NOTHING",
        {columnValue(skipId(source, copy.projectId)), columnValue(source),
         columnValue(copy.projectId), columnValue(copy.updatedAt)});
    db.execute("DELETE FROM time_entry WHERE copiedFromId = ? AND projectId = ? AND linkCopy = 1",
               {columnValue(source), columnValue(copy.projectId)});
}

void LinkCopies::skipInScope(Database& db, const Uuid& source, const TimeEntry& copy) {
    ScopeSettings settings;
    settings.kinds = {{LoggedTable::timeEntry, ActionKind::entrySkipped}};
    ActionScope::scope(
        db, ActionKind::copySkip, [&] { skipLinkCopy(db, source, copy); }, settings);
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
