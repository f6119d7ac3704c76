// The one read of everything a report needs.
#include <algorithm>
#include <unordered_set>

#include "actionlog/ConflictMarks.hpp"
#include "database/Database.hpp"
#include "database/RecordAccess.hpp"
#include "reports/Report.hpp"
#include "services/ConflictService.hpp"
#include "services/RecordQueries.hpp"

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

ReportInputs Report::loadInputs(Database& db, const InstantRange& range, Instant now,
                                const Calendar& calendar,
                                const std::optional<std::set<Uuid>>& companyIds,
                                int billingIncrementMinutes, bool billingEnabled,
                                bool countsAgentTime, bool entriesOnly) {
    ReportInputs inputs;
    inputs.entriesOnly = entriesOnly;
    inputs.range = range;
    inputs.calendar = calendar;
    inputs.companyIds = companyIds;
    inputs.billingEnabled = billingEnabled;
    inputs.countsAgentTime = countsAgentTime;
    const int step = billingEnabled ? billingIncrementMinutes : 0;
    inputs.billingIncrementMinutes = step;

    inputs.entries = RecordQueries::overlapping(db, range);

    std::unordered_set<Uuid> agentProjects;
    {
        Statement statement = db.prepare(
            "SELECT project.id FROM project JOIN company ON company.id = project.companyId "
            "WHERE company.agent IS NOT NULL");
        while (statement.step()) agentProjects.insert(Row({"id"}, {statement.value(0)}).uuid("id"));
    }
    std::vector<TimeEntry> agentEntries;
    for (const TimeEntry& entry : inputs.entries)
        if (agentProjects.count(entry.projectId)) agentEntries.push_back(entry);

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
            inputs.linkedToDos = fetchRecords<PlanItem>(
                db, "projectId IN (" + valueMarks(linkedIds.size()) + ")", linkedIds,
                "createdAt");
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
                    values, "startedAt");
            }
        }
        inputs.sessionCopies = AgentSessionCopy::fetch(db, uncopied, now);
    }

    const ConflictMarks marks = ConflictMarks::read(db);
    // Only a database with an open question pays for reading them.
    if (marks.questionCount > 0) inputs.questions = ConflictService::reportQuestions(db, range);

    inputs.companies = fetchRecords<Company>(db, {}, {}, "sortOrder, name");
    inputs.projects = fetchRecords<Project>(db, {}, {}, "sortOrder, name");

    if (billingEnabled) {
        // Only the projects whose figures read them, each from the index of
        // every entry's project, start and end.
        std::unordered_map<Uuid, const Project*> projectsById;
        for (const Project& project : inputs.projects) projectsById[project.id] = &project;
        std::vector<Uuid> priced;
        std::vector<Uuid> progressed;
        std::unordered_set<Uuid> seen;
        for (const TimeEntry& entry : inputs.entries) {
            if (agentProjects.count(entry.projectId) || !seen.insert(entry.projectId).second)
                continue;
            const auto project = projectsById.find(entry.projectId);
            if (project == projectsById.end()) continue;
            const BillingType type = project->second->billingType;
            // A fixed fee's history only dates its fee, a figure of the totals.
            if (usesHistory(type) && !(entriesOnly && type == BillingType::fixedFee))
                priced.push_back(entry.projectId);
            if (showsProgress(type) && !entriesOnly) progressed.push_back(entry.projectId);
        }
        inputs.histories =
            RecordQueries::projectHistories(db, priced, range.lower, calendar, step);
        if (!entriesOnly)
            inputs.tracked = TrackedTotals::fetch(db, progressed, now, calendar, step);
    }

    std::vector<ColumnValue> itemIds;
    std::unordered_set<Uuid> namedItems;
    for (const TimeEntry& entry : inputs.entries)
        if (entry.planItemId && namedItems.insert(*entry.planItemId).second)
            itemIds.push_back(columnValue(*entry.planItemId));
    inputs.items = fetchRecordsIn<PlanItem>(db, "id", itemIds);
    return inputs;
}

Report Report::build(Database& db, const InstantRange& range, Instant now,
                     const Calendar& calendar, const std::optional<std::set<Uuid>>& companyIds,
                     int billingIncrementMinutes, bool billingEnabled, bool countsAgentTime) {
    return compute(loadInputs(db, range, now, calendar, companyIds, billingIncrementMinutes,
                              billingEnabled, countsAgentTime),
                   now);
}

Report Report::buildEntries(Database& db, const InstantRange& range, Instant now,
                            const Calendar& calendar,
                            const std::optional<std::set<Uuid>>& companyIds,
                            int billingIncrementMinutes, bool billingEnabled,
                            bool countsAgentTime) {
    return compute(loadInputs(db, range, now, calendar, companyIds, billingIncrementMinutes,
                              billingEnabled, countsAgentTime, true),
                   now);
}

Report Report::build(Database& db, const InstantRange& range, Instant now,
                     const Calendar& calendar, const std::optional<Uuid>& companyId,
                     int billingIncrementMinutes, bool billingEnabled, bool countsAgentTime) {
    std::optional<std::set<Uuid>> companyIds;
    if (companyId) companyIds = std::set<Uuid>{*companyId};
    return build(db, range, now, calendar, companyIds, billingIncrementMinutes, billingEnabled,
                 countsAgentTime);
}

}  // namespace quib
