#include "app/AppSnapshot.hpp"

#include <chrono>
#include <unordered_map>
#include <unordered_set>

#include "actionlog/ActionLog.hpp"
#include "actionlog/MachineService.hpp"
#include "database/Database.hpp"
#include "database/Row.hpp"
#include "database/Statement.hpp"
#include "services/RecordQueries.hpp"
#include "sync/RejoinStatus.hpp"

namespace quib {

namespace {

bool looksAtItsPast(BillingType type) {
    return type == BillingType::hourly || type == BillingType::cappedHourly ||
           type == BillingType::prepaidHours || type == BillingType::fixedFee;
}

}  // namespace

std::vector<Uuid> AppSnapshot::pricedProjects(const std::vector<Project>& projects,
                                              const std::vector<TimeEntry>& entries) {
    std::unordered_map<Uuid, BillingType> billing;
    billing.reserve(projects.size());
    for (const Project& project : projects) billing.emplace(project.id, project.billingType);
    std::vector<Uuid> priced;
    std::unordered_set<Uuid> taken;
    for (const TimeEntry& entry : entries) {
        const auto found = billing.find(entry.projectId);
        if (found == billing.end() || !looksAtItsPast(found->second)) continue;
        if (taken.insert(entry.projectId).second) priced.push_back(entry.projectId);
    }
    return priced;
}

AppSnapshot AppSnapshot::read(Database& db, const DayKey& day, const Calendar& calendar,
                              const std::optional<std::string>& key, Rejoin::StatusCache* cache) {
    AppSnapshot snapshot;
    const InstantRange range = day.range(calendar);

    std::vector<Company> active = RecordQueries::activeCompanies(db, false);
    std::unordered_set<Uuid> agentCompanyIds;
    for (const Company& company : active) {
        if (company.isAgent()) agentCompanyIds.insert(company.id);
    }
    std::vector<Project> activeProjects = RecordQueries::activeProjects(db, false);
    for (const Project& project : activeProjects) {
        if (agentCompanyIds.count(project.companyId)) snapshot.agentProjects.push_back(project);
    }

    // Every project under any agent company, archived ones and archived companies too: their
    // to-dos and entries are never the user's own.
    std::unordered_set<Uuid> agentProjectIds;
    {
        Statement statement = db.prepare(
            "SELECT project.id FROM project JOIN company ON company.id = project.companyId "
            "WHERE company.agent IS NOT NULL");
        while (statement.step()) {
            agentProjectIds.insert(Row({"id"}, {statement.value(0)}).uuid("id"));
        }
    }

    std::vector<TimeEntry> entries = RecordQueries::overlapping(db, range);

    for (Company& company : active) {
        (company.isAgent() ? snapshot.agentCompanies : snapshot.companies)
            .push_back(std::move(company));
    }
    std::vector<Uuid> priced = pricedProjects(activeProjects, entries);
    for (Project& project : activeProjects) {
        if (!agentCompanyIds.count(project.companyId))
            snapshot.projects.push_back(std::move(project));
    }

    for (PlanItem& item : RecordQueries::visible(db, day)) {
        if (!agentProjectIds.count(item.projectId)) snapshot.items.push_back(std::move(item));
    }
    for (TimeEntry& entry : entries) {
        (agentProjectIds.count(entry.projectId) ? snapshot.agentEntries : snapshot.todayEntries)
            .push_back(std::move(entry));
    }

    if (!priced.empty()) {
        snapshot.histories = RecordQueries::projectHistories(db, priced, range.lower, calendar, 0);
    }

    snapshot.machineNames = MachineService::names(db, key);
    snapshot.conflictMarks = ConflictMarks::read(db);

    const std::string logKey = key.value_or(std::string(memoryMachine));
    // The rejoin check compares with the real time, not a model's clock.
    snapshot.rejoinReason =
        Rejoin::status(db, logKey, toInstant(std::chrono::system_clock::now()), cache);
    const DatabaseValue seq =
        db.scalar("SELECT MAX(seq) FROM action WHERE machine = ?", {DatabaseValue(logKey)});
    if (const auto* number = std::get_if<std::int64_t>(&seq)) snapshot.ownSeq = *number;
    snapshot.pathState = PathState::read(db);
    snapshot.syncJoined = PathState::joined(db);
    return snapshot;
}

}  // namespace quib
