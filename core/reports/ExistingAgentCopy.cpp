/*
 * Finds the copies made of the given agent entries and gives each the names of its project and
 * company. The rows are fetched by the entry they were copied from and sorted, then their projects
 * and companies are looked up through two maps that live for one call.
 */
#include "reports/ExistingAgentCopy.hpp"

#include <algorithm>
#include <map>
#include <optional>

#include "database/Database.hpp"
#include "database/RecordAccess.hpp"
#include "model/Company.hpp"
#include "model/Project.hpp"
#include "model/TimeEntry.hpp"
#include "services/RecordQueries.hpp"

namespace quib {

std::vector<ExistingAgentCopy> ExistingAgentCopy::fetch(Database& db,
                                                        std::span<const Uuid> originals) {
    std::vector<ColumnValue> ids;
    ids.reserve(originals.size());
    for (const Uuid& original : originals) ids.push_back(columnValue(original));
    std::vector<TimeEntry> rows = fetchRecordsIn<TimeEntry>(db, "copiedFromId", ids, "rowid");
    // Sorted here by start, then creation, then id, so that the result does not depend on the
    // order in which the rows were fetched.
    std::stable_sort(rows.begin(), rows.end(), [](const TimeEntry& a, const TimeEntry& b) {
        if (a.startedAt != b.startedAt) return a.startedAt < b.startedAt;
        if (a.createdAt != b.createdAt) return a.createdAt < b.createdAt;
        return a.id < b.id;
    });

    // A failed lookup is remembered too, as an empty value, so a missing project is asked for once
    // however many copies name it. Three copies in one project cost one project read and one
    // company read.
    std::map<Uuid, std::optional<Project>> projects;
    std::map<Uuid, std::optional<Company>> companies;
    std::vector<ExistingAgentCopy> copies;
    for (const TimeEntry& row : rows) {
        // The field is optional and is dereferenced below.
        if (!row.copiedFromId) continue;
        auto project = projects.find(row.projectId);
        if (project == projects.end())
            project =
                projects
                    .emplace(row.projectId, fetchRecord<Project>(db, columnValue(row.projectId)))
                    .first;
        if (!project->second) continue;
        const Uuid companyId = project->second->companyId;
        auto company = companies.find(companyId);
        if (company == companies.end())
            company = companies.emplace(companyId, fetchRecord<Company>(db, columnValue(companyId)))
                          .first;
        if (!company->second) continue;
        copies.push_back(ExistingAgentCopy{row.id, *row.copiedFromId, project->second->id,
                                           project->second->name, company->second->name});
    }
    return copies;
}

}  // namespace quib
