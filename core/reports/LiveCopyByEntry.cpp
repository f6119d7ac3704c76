/*
 * Gathers from the database what LiveCopy::build needs for a list of entries and returns the
 * resulting copies keyed by entry id. The reads are staged, so the call ends early when no entry
 * runs as agent time or no usable link exists. Copies already made from the running entries are
 * read too and added to the list, since build can leave out a copied entry only when it sees the
 * copy.
 */
#include <algorithm>

#include "database/Database.hpp"
#include "database/RecordAccess.hpp"
#include "reports/LiveCopy.hpp"

namespace quib {

std::unordered_map<Uuid, LiveCopy> LiveCopy::byEntry(Database& db,
                                                     const std::vector<TimeEntry>& entries,
                                                     Instant now) {
    std::unordered_map<Uuid, LiveCopy> copies;
    std::vector<ColumnValue> runningIds;
    for (const TimeEntry& entry : entries) {
        if (entry.isRunning() && entry.agentSession) runningIds.push_back(columnValue(entry.id));
    }
    if (runningIds.empty()) return copies;

    std::vector<RepositoryLink> links = fetchRecords<RepositoryLink>(db);
    std::vector<ColumnValue> linked;
    for (const RepositoryLink& link : links) {
        if (!link.isIgnored && link.projectId) linked.push_back(columnValue(*link.projectId));
    }
    // The two early returns also keep the IN lists for linked and runningIds from being built
    // without a value; itemIds has its own check.
    if (linked.empty()) return copies;

    std::unordered_map<Uuid, Project> projects;
    for (Project& project : fetchRecords<Project>(db)) projects.emplace(project.id, project);
    std::unordered_map<Uuid, Company> companies;
    for (Company& company : fetchRecords<Company>(db)) companies.emplace(company.id, company);
    std::vector<ColumnValue> itemIds;
    for (const TimeEntry& entry : entries) {
        if (entry.planItemId) itemIds.push_back(columnValue(*entry.planItemId));
    }
    std::unordered_map<Uuid, PlanItem> items;
    if (!itemIds.empty()) {
        for (PlanItem& item :
             fetchRecords<PlanItem>(db, "\"id\" IN (" + valueMarks(itemIds.size()) + ")", itemIds)) {
            items.emplace(item.id, item);
        }
    }
    std::vector<PlanItem> linkedToDos = fetchRecords<PlanItem>(
        db, "\"projectId\" IN (" + valueMarks(linked.size()) + ")", linked, "\"createdAt\"");
    std::vector<TimeEntry> all = entries;
    for (TimeEntry& copy : fetchRecords<TimeEntry>(
             db, "\"copiedFromId\" IN (" + valueMarks(runningIds.size()) + ")", runningIds)) {
        all.push_back(std::move(copy));
    }
    // With the widest range and no company filter, a copy runs from its entry's start to now, and
    // no company is turned away by the filter.
    for (LiveCopy& copy : build(InstantRange{distantPast, distantFuture}, now, all, projects,
                                companies, items, links, linkedToDos, std::nullopt)) {
        copies.emplace(copy.entryId, std::move(copy));
    }
    return copies;
}

}  // namespace quib
