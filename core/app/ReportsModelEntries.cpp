// The entry sheet's reads and the edits it makes, each one read or one write through the
// entry service.
#include <algorithm>
#include <chrono>
#include <unordered_map>

#include "app/ReportsModel.hpp"
#include "database/Database.hpp"
#include "database/RecordAccess.hpp"
#include "model/EntryValidation.hpp"
#include "model/ListOrder.hpp"
#include "model/RecordedZone.hpp"

namespace quib {

namespace {

// No row and a null column both come back as nullopt. Rows after the first are ignored, so the
// query itself has to put the wanted one on top.
std::optional<Instant> entriesInstantAt(const std::vector<Row>& rows, std::string_view column) {
    if (rows.empty()) return std::nullopt;
    const std::optional<std::string> text = rows.front().optionalText(column);
    if (!text) return std::nullopt;
    return parseStoredInstant(*text);
}

}  // namespace

void ReportsModel::failed(const std::exception& error) {
    setLastError(sentence(error));
}

// Runs the body inside one database write and turns a std::exception from the body or the write
// itself into the last error and false; success clears the last error. A body hands results out
// through captured variables. These may already be filled when the write still fails, so callers
// look at them only after true.
template <class Body>
bool ReportsModel::writing(Body&& body) {
    try {
        db_->write([&] { body(db_->writer()); });
    } catch (const std::exception& error) {
        failed(error);
        return false;
    }
    setLastError(std::nullopt);
    return true;
}

// The outer optional says whether the read worked, the inner one whether the row exists. Both are
// flattened here, so nullopt means either a failed read or an entry that is gone.
std::optional<TimeEntry> ReportsModel::entry(const Uuid& id) {
    auto found = read([&](Database& db) { return fetchRecord<TimeEntry>(db, columnValue(id)); });
    if (!found) return std::nullopt;
    return *found;
}

bool ReportsModel::addEntry(const Uuid& projectId, const std::optional<Uuid>& planItemId,
                            Instant startedAt, Instant endedAt,
                            const std::optional<std::string>& note,
                            const std::optional<std::string>& startZone, Instant now) {
    // The zone is taken from the first source that has one: the caller, then the applied defaults,
    // then the calendar, and the calendar's only if it passes isReal. If all three fall through,
    // the entry is added with no zone.
    std::optional<std::string> zone = startZone;
    if (!zone) zone = appliedDefaults_.dayTimeZone;
    if (!zone && RecordedZone::isReal(calendar_.zoneId())) zone = calendar_.zoneId();
    // Checked before the write is opened. The refusal is wrapped in the service's own error type
    // so that its sentence is made the same way as for an error thrown during the write.
    if (auto refusal = EntryValidation::check(startedAt, endedAt, now)) {
        failed(TimeEntryService::TimeEntryError(*refusal));
        return false;
    }
    const std::optional<std::string> key = db_->deviceKey();
    std::optional<Uuid> added;
    const bool done = writing([&](Database& db) {
        added = TimeEntryService::addInWrite(db, key, projectId, planItemId, startedAt, endedAt,
                                             note, zone, now)
                    .id;
    });
    if (!done) return false;
    // Set only after the write succeeded, so a failed add leaves the earlier saved id and pending
    // pick untouched.
    setSavedEntryId(added);
    pendingPick_ = added;
    return true;
}

// Works without writing() because one error has to be told apart from the others: an entry changed
// meanwhile gives stale, everything else gives failed.
EntrySaveResult ReportsModel::saveEntry(const Uuid& id, const Uuid& projectId,
                                        const std::optional<Uuid>& planItemId, Instant startedAt,
                                        std::optional<Instant> endedAt,
                                        const std::optional<std::string>& note, bool keepingStop,
                                        const std::optional<std::string>& startZone,
                                        const EntryFields& loaded, Instant now) {
    // The fields are filled by position, and id and projectId share a type, so swapping them would
    // still compile. The closing true is what sets this edit apart from the one in updateEntry,
    // which passes false.
    EntryEdit edit{id,   projectId,   planItemId, startedAt, endedAt,
                   note, keepingStop, startZone,  loaded,    true};
    const std::optional<std::string> key = db_->deviceKey();
    try {
        // The catch for TimeEntryError has to stay ahead of the one for std::exception, which
        // would otherwise take it and make stale unreachable.
        db_->write([&] { TimeEntryService::updateInWrite(db_->writer(), key, edit, now); });
    } catch (const TimeEntryService::TimeEntryError& error) {
        // Returns without touching the last error or the saved id: the caller learns of the
        // conflict from the result alone.
        if (error.kind() == TimeEntryService::TimeEntryError::Case::changedMeanwhile)
            return EntrySaveResult::stale;
        failed(error);
        return EntrySaveResult::failed;
    } catch (const std::exception& error) {
        failed(error);
        return EntrySaveResult::failed;
    }
    setLastError(std::nullopt);
    setSavedEntryId(id);
    return EntrySaveResult::saved;
}

// Here the loaded fields may be absent, and every failure ends as false with its sentence in the
// last error, without a separate result for a conflict.
bool ReportsModel::updateEntry(const Uuid& id, const Uuid& projectId,
                               const std::optional<Uuid>& planItemId, Instant startedAt,
                               std::optional<Instant> endedAt,
                               const std::optional<std::string>& note, bool keepingStop,
                               const std::optional<std::string>& startZone,
                               const std::optional<EntryFields>& loaded, Instant now) {
    EntryEdit edit{id,   projectId,   planItemId, startedAt, endedAt,
                   note, keepingStop, startZone,  loaded,    false};
    const std::optional<std::string> key = db_->deviceKey();
    if (!writing([&](Database& db) { TimeEntryService::updateInWrite(db, key, edit, now); }))
        return false;
    setSavedEntryId(id);
    return true;
}

bool ReportsModel::deleteEntries(const std::vector<Uuid>& ids) {
    return writing([&](Database& db) { TimeEntryService::removeInWrite(db, ids); });
}

std::optional<Uuid> ReportsModel::duplicateEntry(const Uuid& id, Instant now) {
    std::optional<Uuid> copy;
    if (!writing([&](Database& db) { copy = TimeEntryService::duplicateInWrite(db, id, now).id; }))
        return std::nullopt;
    setSavedEntryId(copy);
    return copy;
}

std::optional<std::pair<Uuid, Uuid>> ReportsModel::splitEntry(const Uuid& id, Instant now) {
    std::optional<std::pair<Uuid, Uuid>> parts;
    const bool done = writing([&](Database& db) {
        auto [first, second] = TimeEntryService::splitInWrite(db, id, std::nullopt, now);
        // The earlier part goes first whatever order the service returns: parts starting at 10:30
        // and 9:00 are swapped to 9:00 and 10:30. The saved id below relies on this, since it
        // takes the later part.
        if (second.startedAt < first.startedAt) std::swap(first, second);
        parts = std::make_pair(first.id, second.id);
    });
    if (!done) return std::nullopt;
    setSavedEntryId(parts->second);
    return parts;
}

// Neighbours are looked for in the whole company of the project, not just in the project. An
// unknown project gives empty neighbours. Example with start 10:00 and within 900: entries 8:00 to
// 9:50 and 9:00 to 11:00 give a previous end of 9:50 (600 seconds away) and a covering end of
// 11:00, which wins as the third value. Without the second entry, the third value falls back to
// 9:50.
EntryNeighbours ReportsModel::readNeighbours(Database& db, const std::optional<Uuid>& of,
                                             const Uuid& projectId, Instant start, double within) {
    const std::optional<Row> project =
        db.queryRow("SELECT companyId FROM project WHERE id = ?", {columnValue(projectId)});
    if (!project) return EntryNeighbours();
    const DatabaseValue company = columnValue(project->uuid("companyId"));
    // Each search walks one time index from the start outward and stops at the first entry
    // of the company: none reads the company's whole history.
    const std::string ofCompany = " AND projectId IN (SELECT id FROM project WHERE companyId = ?)";
    // Keeps the entry being edited from turning up as its own neighbour.
    const std::string notEdited = of ? " AND id <> ?" : "";
    const DatabaseValue at = columnValue(start);
    // The values must follow the placeholders: the times first, then the company, then the
    // excluded id. The covering search with an edited entry thus binds at, at, company, id. The id
    // is added under the same condition as its clause, or the counts would differ.
    const auto values = [&](std::vector<DatabaseValue> leading) {
        leading.push_back(company);
        if (of) leading.push_back(columnValue(*of));
        return leading;
    };
    // An entry ending exactly at the start counts as previous. INDEXED BY makes SQLite refuse the
    // statement if the named index is missing or unusable, so renaming an index means changing
    // these queries too.
    const std::optional<Instant> previous = entriesInstantAt(
        db.query("SELECT endedAt FROM time_entry INDEXED BY time_entry_on_endedAt WHERE endedAt "
                 "IS NOT NULL AND endedAt <= ?" +
                     ofCompany + notEdited + " ORDER BY endedAt DESC LIMIT 1",
                 values({at})),
        "endedAt");
    // Strictly later: an entry with the very same start is neither next nor covering.
    const std::optional<Instant> next = entriesInstantAt(
        db.query("SELECT startedAt FROM time_entry INDEXED BY time_entry_on_startedAt WHERE "
                 "startedAt > ?" +
                     ofCompany + notEdited + " ORDER BY startedAt LIMIT 1",
                 values({at})),
        "startedAt");
    // Entries that began before the start and end after it; the latest end wins. A running entry
    // has a null end, which fails the comparison, so it never covers.
    const std::optional<Instant> covering = entriesInstantAt(
        db.query("SELECT endedAt FROM time_entry INDEXED BY time_entry_on_endedAt WHERE endedAt "
                 "> ? AND startedAt < ?" +
                     ofCompany + notEdited + " ORDER BY endedAt DESC LIMIT 1",
                 values({at, at})),
        "endedAt");
    // The distance limit, in seconds and inclusive, applies to the previous end only. The next
    // start and the covering end are returned however far away they are.
    std::optional<Instant> previousEnd;
    if (previous && std::chrono::duration<double>(start - *previous).count() <= within)
        previousEnd = previous;
    return EntryNeighbours(previousEnd, next, covering ? covering : previousEnd);
}

EntryNeighbours ReportsModel::neighbours(const std::optional<Uuid>& of, const Uuid& projectId,
                                         Instant start, double within) {
    // A failed read looks the same to the caller as having no neighbours.
    return read([&](Database& db) { return readNeighbours(db, of, projectId, start, within); })
        .value_or(EntryNeighbours());
}

EntryOverlaps ReportsModel::overlaps(const std::optional<Uuid>& of, const Uuid& projectId,
                                     const std::optional<Uuid>& planItemId, Instant start,
                                     std::optional<Instant> end, Instant now) {
    // A running entry is measured up to now. An empty or reversed span overlaps nothing and is
    // answered without a read.
    const Instant effective = end.value_or(now);
    if (!(effective > start)) return EntryOverlaps::empty();
    return read([&](Database& db) {
               // The end is passed before the start here; both are Instants, so a swap would go
               // unnoticed by the compiler.
               return TimeEntryService::overlapsInRead(db, projectId, planItemId, effective, start,
                                                       of, now);
           })
        .value_or(EntryOverlaps::empty());
}

// Nullopt does not prove that the entry still runs: it is also the answer for a deleted entry or a
// failed read. isStillRunning is the positive test, and it gives false in those two cases.
std::optional<Instant> ReportsModel::stoppedElsewhere(const Uuid& id) {
    const std::optional<TimeEntry> stored = entry(id);
    return stored ? stored->endedAt : std::nullopt;
}

bool ReportsModel::isStillRunning(const Uuid& id) {
    const std::optional<TimeEntry> stored = entry(id);
    return stored && stored->isRunning();
}

namespace {

std::vector<PlanItem> entriesToDosOf(Database& db, const Uuid& projectId) {
    return fetchRecords<PlanItem>(db, "projectId = ?", {columnValue(projectId)},
                                  "plannedDay DESC, sortOrder, createdAt");
}

}  // namespace

std::optional<std::vector<PlanItem>> ReportsModel::planItemChoices(const Uuid& projectId) {
    return read([&](Database& db) { return entriesToDosOf(db, projectId); });
}

// The records by sort order, then by name as the database compares text (bytes); further
// ties keep the table's order. Sorted here, as pointers: the database would build and sort
// whole records to do it.
template <class Record>
std::vector<const Record*> entriesInChoiceOrder(const std::vector<Record>& records) {
    // The pointers reach into the caller's vector, which must outlive the result and not be
    // resized meanwhile.
    std::vector<const Record*> ordered;
    ordered.reserve(records.size());
    for (const Record& record : records) ordered.push_back(&record);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Record* a, const Record* b) { return inListOrder(*a, *b); });
    return ordered;
}

std::vector<EntryProjectChoice> ReportsModel::projectChoices(const std::optional<Uuid>& including) {
    const auto projects = read([](Database& db) { return fetchRecords<Project>(db); });
    if (!projects) return {};
    const auto companies = read([](Database& db) { return fetchRecords<Company>(db); });
    if (!companies) return {};
    const std::vector<const Project*> projectOrder = entriesInChoiceOrder(*projects);
    const std::vector<const Company*> companyOrder = entriesInChoiceOrder(*companies);
    // The project the entry already has, looked up so that the filters below can make exceptions
    // for it; it stays null if the id is unknown.
    const Project* included = nullptr;
    if (including)
        for (const Project* project : projectOrder)
            if (project->id == *including) {
                included = project;
                break;
            }
    const Company* home = nullptr;
    if (included)
        for (const Company* company : companyOrder)
            if (company->id == included->companyId) {
                home = company;
                break;
            }
    std::unordered_map<Uuid, std::vector<const Project*>> byCompany;
    // Filled in sorted order, so each company's list is already sorted.
    for (const Project* project : projectOrder) byCompany[project->companyId].push_back(project);
    std::vector<EntryProjectChoice> choices;
    choices.reserve(projects->size());
    // The condition reads as (home && home->isAgent()) ? … : …. With an agent's company as home,
    // every other company is skipped; otherwise all agent companies are.
    for (const Company* company : companyOrder) {
        // An agent's company is offered only to the entry that already lies in it.
        if (home && home->isAgent() ? company->id != home->id : company->isAgent()) continue;
        const auto own = byCompany.find(company->id);
        if (own == byCompany.end()) continue;
        for (const Project* project : own->second) {
            const bool isIncluded = included && project->id == included->id;
            // An archived project, or one in an archived company, stays only if it is the included
            // one, so the entry's present project can still be shown while its archived siblings
            // are left out.
            if ((project->isArchived || company->isArchived) && !isIncluded) continue;
            choices.push_back({*company, *project});
        }
    }
    return choices;
}

std::optional<EntryProjectChoice> ReportsModel::newEntryProject(
    const std::vector<EntryProjectChoice>& choices) const {
    // Takes the first choice of the filtered company, so the order of the choices decides. With no
    // filter, or no choice in that company, the first of all is used.
    if (choices.empty()) return std::nullopt;
    if (companyId_)
        for (const EntryProjectChoice& choice : choices)
            if (choice.company.id == *companyId_) return choice;
    return choices.front();
}

// Nullopt means a read failed; a project without to-dos gives an empty list instead.
std::optional<std::vector<EntryTodoChoice>> ReportsModel::todoChoices(
    const Uuid& projectId, const std::optional<Uuid>& keeping) {
    const std::optional<std::vector<PlanItem>> items = planItemChoices(projectId);
    if (!items) return std::nullopt;
    std::vector<EntryTodoChoice> choices = EntryTodoChoice::ordered(*items);
    if (!keeping) return choices;
    const bool listed = std::any_of(choices.begin(), choices.end(),
                                    [&](const EntryTodoChoice& c) { return c.id == *keeping; });
    if (listed) return choices;
    // Two layers again: the outer one is empty if the read failed, the inner one if the to-do no
    // longer exists. The latter just leaves the list without it.
    const auto kept = read([&](Database& db) {
        std::optional<std::pair<PlanItem, std::optional<std::string>>> found;
        const std::optional<PlanItem> item = fetchRecord<PlanItem>(db, columnValue(*keeping));
        if (!item) return found;
        const std::optional<Project> project =
            fetchRecord<Project>(db, columnValue(item->projectId));
        // The project's name goes along because the kept to-do may belong to another project than
        // the one listed.
        found.emplace(*item, project ? std::optional<std::string>(project->name) : std::nullopt);
        return found;
    });
    if (!kept) return std::nullopt;
    // Added at the end, after the ordering, so it stands last whatever its planned day.
    if (*kept) choices.emplace_back((*kept)->first, (*kept)->second);
    return choices;
}

}  // namespace quib
