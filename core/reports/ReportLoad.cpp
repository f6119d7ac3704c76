// The one read of everything a report needs.
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "actionlog/ConflictMarks.hpp"
#include "database/Database.hpp"
#include "database/DatabaseError.hpp"
#include "database/RecordAccess.hpp"
#include "database/SqlFunction.hpp"
#include "model/ListOrder.hpp"
#include "reports/HeldPricing.hpp"
#include "reports/Report.hpp"
#include "reports/ReportMaking.hpp"
#include "services/ConflictService.hpp"
#include "services/RecordQueries.hpp"
#include "services/StoredTimeReader.hpp"

namespace quib {

namespace {

bool usesHistory(BillingType type) {
    return type == BillingType::hourly || type == BillingType::cappedHourly ||
           type == BillingType::prepaidHours || type == BillingType::fixedFee;
}

bool showsProgress(BillingType type) {
    return type == BillingType::cappedHourly || type == BillingType::prepaidHours;
}

}  // namespace

namespace {

// What the reads after the entries need of them.
struct EntryFacts {
    std::vector<TimeEntry> agentEntries;  // of the agents' projects, by start
    std::vector<Uuid> projects;           // the other projects with entries, earliest first
    std::vector<ColumnValue> itemIds;     // the to-dos the entries name, each once
};

std::unordered_set<Uuid> agentProjectIds(Database& db) {
    std::unordered_set<Uuid> agentProjects;
    // The agents' few companies first, then their projects through the company index: a join
    // led by the projects would read every one of them.
    Statement statement = db.prepare(
        "SELECT id FROM project WHERE companyId IN (SELECT id FROM company WHERE agent IS NOT "
        "NULL)");
    while (statement.step()) agentProjects.insert(Row({"id"}, {statement.value(0)}).uuid("id"));
    return agentProjects;
}

ReportInputs choices(const InstantRange& range, const Calendar& calendar,
                     const std::optional<std::set<Uuid>>& companyIds, int billingIncrementMinutes,
                     bool billingEnabled, bool countsAgentTime, bool entriesOnly) {
    ReportInputs inputs;
    inputs.entriesOnly = entriesOnly;
    inputs.range = range;
    inputs.calendar = calendar;
    inputs.companyIds = companyIds;
    inputs.billingEnabled = billingEnabled;
    inputs.countsAgentTime = countsAgentTime;
    inputs.billingIncrementMinutes = billingEnabled ? billingIncrementMinutes : 0;
    return inputs;
}

// The ids a pass over the to-dos looks for, each as its stored bytes.
using WantedItems = std::unordered_set<std::string_view>;
constexpr const char* wantedItemFunction = "quib_report_item";
constexpr const char* wantedItemsType = "quib.reportItems";

// Whether a row's id is one the report names: asked of every row of the pass, so that only
// the rows named give their titles and come back as results.
void wantedItemCall(sqlite3_context* context, int, sqlite3_value** values) {
    const auto* wanted =
        static_cast<const WantedItems*>(sqlite3_value_pointer(values[1], wantedItemsType));
    bool found = false;
    if (wanted != nullptr && sqlite3_value_type(values[0]) == SQLITE_BLOB) {
        const auto* data = static_cast<const char*>(sqlite3_value_blob(values[0]));
        const int size = sqlite3_value_bytes(values[0]);
        if (data != nullptr && size > 0)
            found = wanted->contains(std::string_view(data, static_cast<std::size_t>(size)));
    }
    sqlite3_result_int(context, found ? 1 : 0);
}

// The to-dos' ids and titles alone, where they stand: all that a report of more than a day
// shows of them. A few are found by their ids, in statements of at most 500 as fetchRecordsIn
// reads them; where the ids are many against the table (a year names thousands), one pass
// over the table finds the same rows for less than a look-up of each: a look-up by id costs
// about as much as a dozen rows of the pass, whose rows not named never leave SQLite.
std::vector<PlanItem> itemTitles(Database& db, const std::vector<ColumnValue>& ids) {
    static constexpr std::array<std::string_view, 2> columns{"id", "title"};
    std::vector<PlanItem> items;
    if (ids.empty()) return items;
    items.reserve(ids.size());
    std::vector<ColumnView> views;
    const auto take = [&](const std::vector<ColumnView>& row) {
        const ColumnReader reader(PlanItem::databaseTableName, columns, row);
        PlanItem item;
        item.id = reader.uuid(0);
        item.title = reader.text(1);
        items.push_back(std::move(item));
    };
    constexpr std::size_t fewest = 64;
    const DatabaseValue top = db.scalar("SELECT MAX(rowid) FROM plan_item");
    const std::int64_t* rows = std::get_if<std::int64_t>(&top);
    if (ids.size() >= fewest && rows && static_cast<std::int64_t>(ids.size()) * 12 > *rows) {
        // The same rows as `id IN (...)` finds: a stored id equal to a bound one, byte for byte.
        WantedItems wanted;
        wanted.reserve(ids.size());
        for (const ColumnValue& id : ids) {
            if (const Blob* bytes = std::get_if<Blob>(&id)) {
                wanted.insert(
                    std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
            }
        }
        SqlFunction{wantedItemFunction, 2, SQLITE_UTF8 | SQLITE_DIRECTONLY, wantedItemCall}
            .defineOn(db);
        Statement statement = db.prepare(std::string("SELECT id, title FROM plan_item WHERE ") +
                                         wantedItemFunction + "(id, ?)");
        const Statement::Hold hold(statement);
        sqlite3_stmt* const handle = statement.handle();
        const int bound = sqlite3_bind_pointer(handle, 1, &wanted, wantedItemsType, nullptr);
        if (bound != SQLITE_OK)
            throw DatabaseError::fromConnection(sqlite3_db_handle(handle), bound);
        // The statement may be kept for later: it holds no pointer to this pass once it ends.
        struct Unbind {
            sqlite3_stmt* handle;
            ~Unbind() {
                sqlite3_reset(handle);
                sqlite3_bind_null(handle, 1);
            }
        } unbind{handle};
        while (statement.step()) {
            statement.readViews(views);
            take(views);
        }
        return items;
    }
    constexpr std::size_t chunk = 500;
    for (std::size_t begin = 0; begin < ids.size(); begin += chunk) {
        const std::size_t count = std::min(chunk, ids.size() - begin);
        const auto first = ids.begin() + static_cast<std::ptrdiff_t>(begin);
        Statement statement =
            db.prepare("SELECT id, title FROM plan_item WHERE id IN (" + valueMarks(count) + ")");
        statement.bindAll(
            std::vector<ColumnValue>(first, first + static_cast<std::ptrdiff_t>(count)));
        const Statement::Hold hold(statement);
        while (statement.step()) {
            statement.readViews(views);
            take(views);
        }
    }
    return items;
}

// Everything but the entries, the companies and the projects, which `inputs` holds already.
// With `titlesOnly` the to-dos hold their ids and titles alone.
void readRest(Database& db, ReportInputs& inputs, const EntryFacts& facts, Instant now,
              bool titlesOnly, const HeldPricing* held = nullptr) {
    const bool entriesOnly = inputs.entriesOnly;
    const int step = inputs.billingIncrementMinutes;
    const std::vector<TimeEntry>& agentEntries = facts.agentEntries;
    // The copies of agent time only decide what waits to be copied, which no list shows.
    if (!agentEntries.empty() && !entriesOnly) {
        std::vector<Uuid> originals;
        originals.reserve(agentEntries.size());
        for (const TimeEntry& entry : agentEntries) originals.push_back(entry.id);
        for (ExistingAgentCopy& copy : ExistingAgentCopy::fetch(db, originals))
            inputs.copies[copy.originalId].push_back(std::move(copy));

        inputs.links = fetchRecords<RepositoryLink>(db);
        std::set<Uuid> linked;
        for (const RepositoryLink& link : inputs.links)
            if (!link.isIgnored && link.projectId) linked.insert(*link.projectId);
        std::vector<ColumnValue> linkedIds;
        for (const Uuid& id : linked) linkedIds.push_back(columnValue(id));

        const bool anyRunning = std::any_of(agentEntries.begin(), agentEntries.end(),
                                            [](const TimeEntry& e) { return e.isRunning(); });
        if (!linked.empty() && anyRunning) {
            inputs.linkedToDos =
                fetchRecords<PlanItem>(db, "projectId IN (" + valueMarks(linkedIds.size()) + ")",
                                       linkedIds, "createdAt, id");
        }
        std::vector<TimeEntry> uncopied;
        for (const TimeEntry& entry : agentEntries)
            if (!entry.isRunning() && !inputs.copies.count(entry.id)) uncopied.push_back(entry);
        if (!linked.empty() && !uncopied.empty()) {
            Instant earliest = uncopied.front().startedAt;
            Instant latest = *uncopied.front().endedAt;
            for (const TimeEntry& entry : uncopied) {
                earliest = std::min(earliest, entry.startedAt);
                latest = std::max(latest, *entry.endedAt);
            }
            if (latest > earliest) {
                std::vector<ColumnValue> values{columnValue(earliest), columnValue(latest)};
                values.insert(values.end(), linkedIds.begin(), linkedIds.end());
                inputs.linkCover = fetchRecords<TimeEntry>(
                    db,
                    "(endedAt IS NULL OR endedAt > ?) AND startedAt < ? AND projectId IN (" +
                        valueMarks(linkedIds.size()) + ")",
                    values, "startedAt, id");
            }
        }
        inputs.sessionCopies = AgentSessionCopy::fetch(db, uncopied, now);
        if (!uncopied.empty() && db.tableExists("link_copy_skip")) {
            constexpr std::size_t perRead = 500;
            for (std::size_t begin = 0; begin < uncopied.size(); begin += perRead) {
                const std::size_t count = std::min(perRead, uncopied.size() - begin);
                std::vector<ColumnValue> ids;
                for (std::size_t i = begin; i < begin + count; ++i)
                    ids.push_back(columnValue(uncopied[i].id));
                for (const Row& row :
                     db.query("SELECT DISTINCT sourceId FROM link_copy_skip WHERE sourceId IN (" +
                                  valueMarks(count) + ")",
                              ids))
                    inputs.skippedSources.insert(row.uuid("sourceId"));
            }
        }
    }

    const ConflictMarks marks = ConflictMarks::read(db);
    // Only a database with an open question pays for reading them.
    if (marks.questionCount > 0)
        inputs.questions = ConflictService::reportQuestions(db, inputs.range);

    if (inputs.billingEnabled) {
        // Only the projects whose figures read them, each from the index of
        // every entry's project, start and end.
        std::unordered_map<Uuid, const Project*> projectsById;
        for (const Project& project : inputs.projects) projectsById[project.id] = &project;
        std::vector<const Project*> priced;
        std::vector<const Project*> progressed;
        for (const Uuid& projectId : facts.projects) {
            const auto project = projectsById.find(projectId);
            if (project == projectsById.end()) continue;
            const BillingType type = project->second->billingType;
            // A fixed fee's history only dates its fee, a figure of the totals.
            if (usesHistory(type) && !(entriesOnly && type == BillingType::fixedFee))
                priced.push_back(project->second);
            if (showsProgress(type) && !entriesOnly) progressed.push_back(project->second);
        }
        // The projects an earlier read priced and no write has touched since keep its
        // figures: only the others are walked.
        std::vector<const Project*> keptPriced;
        std::vector<const Project*> keptProgressed;
        if (held && held->answers(inputs, now)) {
            const auto keep = [&](std::vector<const Project*>& walked,
                                  std::vector<const Project*>& kept) {
                std::erase_if(walked, [&](const Project* project) {
                    if (!held->keeps(*project)) return false;
                    kept.push_back(project);
                    return true;
                });
            };
            keep(priced, keptPriced);
            keep(progressed, keptProgressed);
        }
        if (entriesOnly) {
            inputs.histories = RecordQueries::pricingHistories(db, priced, inputs.range.lower,
                                                               inputs.calendar, step);
        } else {
            inputs.tracked =
                TrackedTotals::fetchWithPrior(db, progressed, now, priced, inputs.range.lower,
                                              inputs.calendar, step, inputs.histories);
        }
        for (const Project* project : keptPriced) held->keepHistory(*project, inputs);
        for (const Project* project : keptProgressed) held->keepTotals(*project, inputs);
    }

    inputs.items = titlesOnly ? itemTitles(db, facts.itemIds)
                              : fetchRecordsIn<PlanItem>(db, "id", facts.itemIds);
}

// The columns of an entry that a report shows or its figures read.
constexpr std::array<std::string_view, 11> reportColumns{
    "id",    "projectId",    "planItemId",   "startedAt", "endedAt",  "note",
    "agent", "agentSession", "copiedFromId", "stretches", "startZone"};

// Reads a row into `entry`, every field of it that the columns hold. Times come in the order
// of the start index, so each of the two ends has a reader that keeps the day it read last.
// The forms every stored row has are read in line; any other form goes to the row's reader.
struct ReportRowReader {
    StoredTimeReader starts;
    StoredTimeReader ends;

    [[gnu::noinline]] static Instant slowInstant(const ColumnReader& row, std::size_t index) {
        return row.instant(index);
    }
    [[gnu::noinline]] static Uuid slowUuid(const ColumnReader& row, std::size_t index) {
        return row.uuid(index);
    }
    [[gnu::noinline]] static void slowText(const ColumnReader& row, std::size_t index,
                                           std::optional<std::string>& into) {
        into = row.optionalText(index);
    }

    [[gnu::always_inline]] static Instant instant(StoredTimeReader& reader, const ColumnReader& row,
                                                  std::span<const ColumnView> views,
                                                  std::size_t index) {
        const ColumnView& cell = views[index];
        std::int64_t milliseconds = 0;
        if (cell.kind == ColumnView::Kind::text && reader.read(cell.bytes, milliseconds))
            return Instant{std::chrono::milliseconds{milliseconds}};
        return slowInstant(row, index);
    }

    // An id stored as its 16 bytes, read where it stands; any other form as the reader does.
    [[gnu::always_inline]] static Uuid uuid(const ColumnReader& row,
                                            std::span<const ColumnView> views, std::size_t index) {
        const ColumnView& cell = views[index];
        if (cell.kind == ColumnView::Kind::blob && cell.bytes.size() == sizeof(Uuid::Bytes)) {
            Uuid::Bytes bytes;
            std::memcpy(bytes.data(), cell.bytes.data(), bytes.size());
            return Uuid(bytes);
        }
        return slowUuid(row, index);
    }
    [[gnu::always_inline]] static void optionalUuid(const ColumnReader& row,
                                                    std::span<const ColumnView> views,
                                                    std::size_t index, std::optional<Uuid>& into) {
        if (views[index].kind == ColumnView::Kind::null) {
            into.reset();
        } else {
            into = uuid(row, views, index);
        }
    }
    // A text copied into what the entry holds already, keeping its room.
    [[gnu::always_inline]] static void optionalText(const ColumnReader& row,
                                                    std::span<const ColumnView> views,
                                                    std::size_t index,
                                                    std::optional<std::string>& into) {
        const ColumnView& cell = views[index];
        if (cell.kind == ColumnView::Kind::null) {
            into.reset();
        } else if (cell.kind == ColumnView::Kind::text) {
            if (into) {
                into->assign(cell.bytes);
            } else {
                into.emplace(cell.bytes);
            }
        } else {
            slowText(row, index, into);
        }
    }

    void read(const ColumnReader& row, std::span<const ColumnView> views, TimeEntry& entry) {
        entry.id = uuid(row, views, 0);
        entry.projectId = uuid(row, views, 1);
        optionalUuid(row, views, 2, entry.planItemId);
        entry.startedAt = instant(starts, row, views, 3);
        if (views[4].kind == ColumnView::Kind::null) {
            entry.endedAt.reset();
        } else {
            entry.endedAt = instant(ends, row, views, 4);
        }
        optionalText(row, views, 5, entry.note);
        optionalText(row, views, 6, entry.agent);
        optionalText(row, views, 7, entry.agentSession);
        optionalUuid(row, views, 8, entry.copiedFromId);
        optionalText(row, views, 9, entry.stretches);
        optionalText(row, views, 10, entry.startZone);
    }
};

// The ids of `ids` in every form a row may store them in: an IN list of these finds each
// row whose id reads as one of them.
std::vector<ColumnValue> keyForms(const std::vector<Uuid>& ids) {
    std::vector<ColumnValue> forms;
    forms.reserve(ids.size() * 3);
    for (const Uuid& id : ids) {
        ColumnValue key = columnValue(id);
        std::vector<ColumnValue> texts = recordaccess::textForms(key);
        forms.push_back(std::move(key));
        for (ColumnValue& text : texts) forms.push_back(std::move(text));
    }
    return forms;
}

// The projects `projectIds` names and their companies, with every agent's company (whose
// names the agents' entries take), each found by its key: what a list of a few entries needs
// of the catalogue. Falls back to the whole tables where a project or a company named is not
// found by its key, so that what is read is always what the whole tables give these entries.
void readOwners(Database& db, ReportInputs& inputs, const std::vector<Uuid>& projectIds) {
    if (projectIds.empty()) {
        inputs.companies = sortedInListOrder(fetchRecords<Company>(db, "agent IS NOT NULL", {}));
        return;
    }
    inputs.projects = sortedInListOrder(fetchRecordsIn<Project>(db, "id", keyForms(projectIds)));
    std::unordered_set<Uuid> found;
    for (const Project& project : inputs.projects) found.insert(project.id);
    if (!std::all_of(projectIds.begin(), projectIds.end(),
                     [&](const Uuid& id) { return found.contains(id); })) {
        inputs.projects = sortedInListOrder(fetchRecords<Project>(db));
    }

    std::vector<Uuid> companyIds;
    std::unordered_set<Uuid> named;
    for (const Project& project : inputs.projects)
        if (named.insert(project.companyId).second) companyIds.push_back(project.companyId);
    std::vector<ColumnValue> forms = keyForms(companyIds);
    constexpr std::size_t mostMarks = 500;
    if (forms.size() <= mostMarks) {
        inputs.companies = sortedInListOrder(fetchRecords<Company>(
            db, "agent IS NOT NULL OR id IN (" + valueMarks(forms.size()) + ")", forms));
        std::unordered_set<Uuid> companies;
        for (const Company& company : inputs.companies) companies.insert(company.id);
        if (std::all_of(companyIds.begin(), companyIds.end(),
                        [&](const Uuid& id) { return companies.contains(id); }))
            return;
    }
    inputs.companies = sortedInListOrder(fetchRecords<Company>(db));
}

// The projects of the agents' companies among those `inputs` holds.
std::unordered_set<Uuid> agentProjectsOf(const ReportInputs& inputs) {
    std::unordered_set<Uuid> agentCompanies;
    for (const Company& company : inputs.companies)
        if (company.agent) agentCompanies.insert(company.id);
    std::unordered_set<Uuid> agentProjects;
    for (const Project& project : inputs.projects)
        if (agentCompanies.contains(project.companyId)) agentProjects.insert(project.id);
    return agentProjects;
}

// What the entries read tell the reads after them, gathered as each entry goes on into the
// report.
struct TakenRows {
    struct Key {
        Instant startedAt{};
        std::int64_t rowId = 0;
        bool operator<(const Key& other) const {
            if (startedAt != other.startedAt) return startedAt < other.startedAt;
            return rowId < other.rowId;
        }
    };
    ReportMaking* making = nullptr;
    const std::unordered_set<Uuid>* agentProjects = nullptr;
    std::unordered_map<Uuid, Key> firstOf;
    std::vector<std::pair<Key, TimeEntry>> agentRows;
    std::unordered_set<Uuid> named;
    EntryFacts facts;
    // What the row taken last found of its project: rows by start mostly follow one another
    // on one project.
    std::optional<Uuid> lastProject;
    bool lastIsAgent = false;
    Key* lastFirst = nullptr;
    std::optional<Uuid> lastItem;  // the to-do named last, in `named` already

    // Inlined into the scan's loop: it runs once a row.
    [[gnu::always_inline]] void take(TimeEntry&& entry, std::int64_t rowId) {
        const Key key{entry.startedAt, rowId};
        if (!lastProject || *lastProject != entry.projectId) {
            lastProject = entry.projectId;
            lastIsAgent = agentProjects->count(entry.projectId) > 0;
            lastFirst = nullptr;
            if (!lastIsAgent) {
                auto [first, fresh] = firstOf.try_emplace(entry.projectId, key);
                lastFirst = &first->second;
            }
        }
        if (lastIsAgent) {
            agentRows.emplace_back(key, entry);
        } else if (key < *lastFirst) {
            *lastFirst = key;
        }
        if (entry.planItemId && (!lastItem || *lastItem != *entry.planItemId)) {
            lastItem = entry.planItemId;
            if (named.insert(*entry.planItemId).second)
                facts.itemIds.push_back(columnValue(*entry.planItemId));
        }
        making->add(std::move(entry), rowId);
    }

    // The facts, in their orders: the agents' entries by start and id, as the entries read
    // for a report come (RecordQueries::overlapping), the projects by their first.
    EntryFacts finish() {
        std::sort(agentRows.begin(), agentRows.end(), [](const auto& a, const auto& b) {
            if (a.first.startedAt != b.first.startedAt) return a.first < b.first;
            if (a.second.id != b.second.id) return a.second.id < b.second.id;
            return a.first < b.first;
        });
        facts.agentEntries.reserve(agentRows.size());
        for (auto& row : agentRows) facts.agentEntries.push_back(std::move(row.second));
        std::vector<std::pair<Key, Uuid>> projects;
        projects.reserve(firstOf.size());
        for (const auto& [projectId, key] : firstOf) projects.emplace_back(key, projectId);
        std::sort(projects.begin(), projects.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& project : projects) facts.projects.push_back(project.second);
        return std::move(facts);
    }
};

// The report made as the entries are read: no entry is held both as read and as shown.
// A list's first rows are held until they are more than a few: a list of a few entries then
// reads only their projects and companies, by their keys; a longer one reads the whole tables
// once, as a report always does, and goes on as its rows come.
Report streamed(Database& db, const InstantRange& range, Instant now, const Calendar& calendar,
                const std::optional<std::set<Uuid>>& companyIds, int billingIncrementMinutes,
                bool billingEnabled, bool countsAgentTime, bool entriesOnly) {
    ReportInputs inputs = choices(range, calendar, companyIds, billingIncrementMinutes,
                                  billingEnabled, countsAgentTime, entriesOnly);
    std::optional<ReportMaking> making;
    std::unordered_set<Uuid> agentProjects;
    if (!entriesOnly) {
        inputs.companies = sortedInListOrder(fetchRecords<Company>(db));
        inputs.projects = sortedInListOrder(fetchRecords<Project>(db));
        agentProjects = agentProjectIds(db);
        making.emplace(inputs, now);
    }

    TakenRows taken;
    taken.agentProjects = &agentProjects;
    if (making) taken.making = &*making;
    ReportRowReader reader;

    // The rows read before the catalogue is, and the projects they name, earliest named first.
    constexpr std::size_t fewRows = 512;
    std::vector<std::pair<TimeEntry, std::int64_t>> held;
    std::vector<Uuid> heldProjects;
    std::unordered_set<Uuid> heldNamed;
    const auto takeHeld = [&] {
        agentProjects = agentProjectsOf(inputs);
        taken.making = &making.emplace(inputs, now);
        for (auto& [entry, rowId] : held) taken.take(std::move(entry), rowId);
        held = {};
    };
    // One entry read into again and again: what it holds is moved on into the report.
    TimeEntry entry;
    RecordQueries::eachOverlapping(
        db, range, reportColumns,
        [&](const ColumnReader& row, std::span<const ColumnView> views, std::int64_t rowId) {
            reader.read(row, views, entry);
            if (taken.making) {
                taken.take(std::move(entry), rowId);
                return;
            }
            if (heldNamed.insert(entry.projectId).second) heldProjects.push_back(entry.projectId);
            held.emplace_back(std::move(entry), rowId);
            if (held.size() > fewRows) {
                inputs.companies = sortedInListOrder(fetchRecords<Company>(db));
                inputs.projects = sortedInListOrder(fetchRecords<Project>(db));
                takeHeld();
            }
        });
    if (!making) {
        readOwners(db, inputs, heldProjects);
        takeHeld();
    }

    EntryFacts facts = taken.finish();
    // A list prices only the entries it shows: the histories of the projects of companies it
    // leaves out are never read.
    if (entriesOnly && companyIds) {
        std::unordered_set<Uuid> left;
        for (const Project& project : inputs.projects)
            if (!companyIds->contains(project.companyId)) left.insert(project.id);
        std::erase_if(facts.projects, [&](const Uuid& id) { return left.contains(id); });
    }

    // Only the live copies of a report of a day read more of a to-do than its title.
    readRest(db, inputs, facts, now, !making->keepsRows());
    return making->finish();
}

}  // namespace

ReportInputs Report::loadInputs(Database& db, const InstantRange& range, Instant now,
                                const Calendar& calendar,
                                const std::optional<std::set<Uuid>>& companyIds,
                                int billingIncrementMinutes, bool billingEnabled,
                                bool countsAgentTime, bool entriesOnly, const HeldPricing* held) {
    ReportInputs inputs = choices(range, calendar, companyIds, billingIncrementMinutes,
                                  billingEnabled, countsAgentTime, entriesOnly);
    inputs.entries = RecordQueries::overlapping(db, range);
    const std::unordered_set<Uuid> agentProjects = agentProjectIds(db);

    EntryFacts facts;
    std::unordered_set<Uuid> seen;
    std::unordered_set<Uuid> named;
    for (const TimeEntry& entry : inputs.entries) {
        if (agentProjects.count(entry.projectId)) {
            facts.agentEntries.push_back(entry);
        } else if (seen.insert(entry.projectId).second) {
            facts.projects.push_back(entry.projectId);
        }
        if (entry.planItemId && named.insert(*entry.planItemId).second)
            facts.itemIds.push_back(columnValue(*entry.planItemId));
    }
    inputs.companies = sortedInListOrder(fetchRecords<Company>(db));
    inputs.projects = sortedInListOrder(fetchRecords<Project>(db));
    readRest(db, inputs, facts, now, false, held);
    return inputs;
}

Report Report::build(Database& db, const InstantRange& range, Instant now, const Calendar& calendar,
                     const std::optional<std::set<Uuid>>& companyIds, int billingIncrementMinutes,
                     bool billingEnabled, bool countsAgentTime) {
    return streamed(db, range, now, calendar, companyIds, billingIncrementMinutes, billingEnabled,
                    countsAgentTime, false);
}

Report Report::buildEntries(Database& db, const InstantRange& range, Instant now,
                            const Calendar& calendar,
                            const std::optional<std::set<Uuid>>& companyIds,
                            int billingIncrementMinutes, bool billingEnabled,
                            bool countsAgentTime) {
    return streamed(db, range, now, calendar, companyIds, billingIncrementMinutes, billingEnabled,
                    countsAgentTime, true);
}

Report Report::build(Database& db, const InstantRange& range, Instant now, const Calendar& calendar,
                     const std::optional<Uuid>& companyId, int billingIncrementMinutes,
                     bool billingEnabled, bool countsAgentTime) {
    std::optional<std::set<Uuid>> companyIds;
    if (companyId) companyIds = std::set<Uuid>{*companyId};
    return build(db, range, now, calendar, companyIds, billingIncrementMinutes, billingEnabled,
                 countsAgentTime);
}

}  // namespace quib
