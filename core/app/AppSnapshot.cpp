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

std::vector<const Project*> AppSnapshot::pricedProjects(const std::vector<Project>& projects,
                                                        const std::vector<TimeEntry>& entries) {
    // The first project of an id, as a search in list order finds it.
    std::unordered_map<Uuid, const Project*> byId;
    byId.reserve(projects.size());
    for (const Project& project : projects) byId.emplace(project.id, &project);
    std::vector<const Project*> priced;
    std::unordered_set<Uuid> taken;
    for (const TimeEntry& entry : entries) {
        const auto found = byId.find(entry.projectId);
        if (found == byId.end() || !looksAtItsPast(found->second->billingType)) continue;
        if (taken.insert(entry.projectId).second) priced.push_back(found->second);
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
    // Read while the projects stand where the list points: a fixed fee only dates its fee by
    // its first start and a monthly cap counts only its month, so neither walks its years.
    const std::vector<const Project*> priced = pricedProjects(activeProjects, entries);
    if (!priced.empty()) {
        snapshot.histories = RecordQueries::pricingHistories(db, priced, range.lower, calendar, 0);
    }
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
