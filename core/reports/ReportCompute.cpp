// The computation of a report from its inputs: pure, the same inputs and now
// always giving the same report.
#include <algorithm>
#include <iterator>
#include <unordered_map>
#include <unordered_set>

#include "model/Agent.hpp"
#include "model/AgentAmounts.hpp"
#include "model/Earnings.hpp"
#include "model/PriorTimeLedger.hpp"
#include "model/ProjectProgress.hpp"
#include "reports/AgentUncopied.hpp"
#include "reports/BilledTime.hpp"
#include "reports/Report.hpp"

namespace quib {

namespace {

// An agent company's projects are never billed.
Project nonBillableCopy(const Project& project) {
    if (project.billingType == BillingType::nonBillable) return project;
    Project copy = project;
    copy.assignBillingType(BillingType::nonBillable);
    copy.rateMinor = 0;
    copy.amountMinor = 0;
    copy.prepaidSeconds = 0;
    return copy;
}

}  // namespace

Report Report::compute(const ReportInputs& inputs, Instant now) {
    const InstantRange& range = inputs.range;

    // Companies shown, and the agents' own companies, whatever the filter.
    std::vector<Company> shownCompanies;
    std::unordered_set<Uuid> shownIds;
    std::vector<Company> agentCompanies;
    std::unordered_set<Uuid> agentIds;
    for (const Company& company : inputs.companies) {
        if (company.agent) {
            agentCompanies.push_back(company);
            agentIds.insert(company.id);
        }
        const bool filtered = !inputs.companyIds || inputs.companyIds->count(company.id) > 0;
        if (!filtered) continue;
        if (inputs.companyIds || !company.agent || inputs.countsAgentTime) {
            shownCompanies.push_back(company);
            shownIds.insert(company.id);
        }
    }

    std::vector<Project> priced;
    priced.reserve(inputs.projects.size());
    for (const Project& project : inputs.projects)
        priced.push_back(agentIds.count(project.companyId) ? nonBillableCopy(project) : project);
    std::vector<Project> shownProjects;
    std::vector<Project> agentProjects;
    for (const Project& project : priced) {
        if (shownIds.count(project.companyId)) shownProjects.push_back(project);
        if (agentIds.count(project.companyId)) agentProjects.push_back(project);
    }

    std::unordered_map<Uuid, Company> companiesById;
    for (const Company& company : inputs.companies) companiesById.emplace(company.id, company);
    std::unordered_map<Uuid, Project> projectsById;
    for (const Project& project : priced) projectsById.emplace(project.id, project);
    std::unordered_map<Uuid, PlanItem> itemsById;
    for (const PlanItem& item : inputs.items) itemsById.emplace(item.id, item);

    std::unordered_map<std::string, std::string> agentNames;
    for (const Company& company : agentCompanies) agentNames.try_emplace(*company.agent, company.name);
    const std::unordered_map<Uuid, Uuid> targets =
        AgentUncopied::targets(inputs.links, projectsById, companiesById);

    const int increment =
        inputs.billingEnabled && inputs.billingIncrementMinutes >= 1 ? inputs.billingIncrementMinutes : 0;
    std::unordered_map<Uuid, ProjectHistory> histories(inputs.histories.begin(),
                                                       inputs.histories.end());
    PriorTimeLedger ledger(std::move(histories), range.lower, inputs.calendar);

    std::unordered_map<Uuid, std::vector<Uuid>> questionIndex;
    for (const ReportQuestion& question : inputs.questions)
        for (const Uuid& entry : question.entries) questionIndex[entry].push_back(question.id);

    std::vector<const TimeEntry*> ordered;
    ordered.reserve(inputs.entries.size());
    for (const TimeEntry& entry : inputs.entries) ordered.push_back(&entry);
    std::stable_sort(ordered.begin(), ordered.end(), [](const TimeEntry* a, const TimeEntry* b) {
        return a->startedAt < b->startedAt;
    });

    // Worked out once per company and project, not once per entry.
    std::unordered_map<Uuid, Currency> companyCurrencies;
    for (const Company& company : inputs.companies) companyCurrencies.emplace(company.id, company.currency());
    std::unordered_map<Uuid, std::optional<std::string>> ownColors;
    for (const Project& project : priced) ownColors.emplace(project.id, project.ownColorHex());

    static const std::vector<ExistingAgentCopy> noCopies;
    std::vector<ReportEntry> entries;
    std::vector<ReportEntry> agentEntries;
    entries.reserve(ordered.size());
    for (const TimeEntry* source : ordered) {
        const TimeEntry& entry = *source;
        const auto project = projectsById.find(entry.projectId);
        if (project == projectsById.end()) continue;
        const auto company = companiesById.find(project->second.companyId);
        if (company == companiesById.end()) continue;
        const bool isAgent = company->second.agent.has_value();
        const bool shown = shownIds.count(company->first) > 0;
        if (!isAgent && !shown) continue;
        if (entry.isRunning() && !(now > range.lower)) continue;

        const double seconds = entry.duration(range, now);
        const double billed = BilledTime::seconds(seconds, increment);
        std::int64_t money = 0;
        std::optional<std::string> agent;
        if (isAgent) {
            agent = company->second.agent;
        } else {
            money = ledger.price(entry, project->second, range, now, billed);
            agent = entry.agent;
        }

        ReportEntry made;
        made.id = entry.id;
        made.companyId = company->second.id;
        made.projectId = project->second.id;
        made.companyName = company->second.name;
        made.companyColorHex = company->second.colorHex;
        made.projectName = project->second.name;
        made.billingType = project->second.billingType;
        made.currency = companyCurrencies.at(company->first);
        if (entry.planItemId) {
            if (const auto item = itemsById.find(*entry.planItemId); item != itemsById.end())
                made.planItemTitle = item->second.title;
        }
        made.note = entry.note;
        made.startedAt = entry.startedAt;
        made.endedAt = entry.endedAt;
        made.seconds = seconds;
        if (inputs.billingEnabled && Earnings::ticks(made.billingType)) made.billedSeconds = billed;
        made.amountMinor = inputs.billingEnabled ? money : 0;
        made.isArchived = project->second.isArchived || company->second.isArchived;
        made.projectColorHex = ownColors.at(project->first);
        made.planItemId = entry.planItemId;
        made.isAgentTime = isAgent;
        made.agent = agent;
        if (agent) {
            if (const auto named = agentNames.find(*agent); named != agentNames.end()) {
                made.agentName = named->second;
            } else if (const std::optional<Agent> known = Agent::named(*agent)) {
                made.agentName = known->name;
            } else {
                made.agentName = *agent;
            }
        }
        made.agentSession = entry.agentSession;
        made.copiedFromId = entry.copiedFromId;
        if (entry.stretches) {
            made.amounts = agentAmounts(entry, range, now);
            AgentSpans spans = stretchSpans(entry, range, now);
            made.unattendedSpans = std::move(spans.unattended);
            made.waitingSpans = std::move(spans.waiting);
        }
        made.startZone = entry.startZone;
        if (const auto questions = questionIndex.find(entry.id); questions != questionIndex.end())
            made.questionIds = questions->second;

        if (isAgent && inputs.entriesOnly) {
            if (shown) entries.push_back(made);
            agentEntries.push_back(std::move(made));
        } else if (isAgent) {
            const auto copies = inputs.copies.find(entry.id);
            made.copiedTo = copies == inputs.copies.end() ? noCopies : copies->second;
            const auto target = targets.find(entry.projectId);
            made.isUncopied = AgentUncopied::waits(
                entry, made.copiedTo,
                target == targets.end() ? std::nullopt : std::optional<Uuid>(target->second),
                inputs.linkCover, inputs.sessionCopies, now);
            if (shown) entries.push_back(made);
            agentEntries.push_back(std::move(made));
        } else {
            entries.push_back(std::move(made));
        }
    }

    Report report;
    report.range = range;
    report.now = now;
    report.calendar = inputs.calendar;
    report.companyIds = inputs.companyIds;
    report.billingIncrementMinutes = increment;
    report.billingEnabled = inputs.billingEnabled;
    report.countsAgentTime = inputs.countsAgentTime;

    if (inputs.entriesOnly) {
        for (const ReportEntry& entry : entries) report.totalSeconds += entry.seconds;
        std::reverse(entries.begin(), entries.end());
        std::reverse(agentEntries.begin(), agentEntries.end());
        report.entries = std::move(entries);
        report.agentEntries = std::move(agentEntries);
        return report;
    }

    report.companies = companyTotals(
        shownCompanies, shownProjects, entries, inputs.billingEnabled,
        [&](const Project& project, const Company& company) {
            return flatMinor(project, company, range, inputs.histories, inputs.calendar);
        });

    if (inputs.billingEnabled && inputs.tracked) {
        for (const CompanyTotal& company : report.companies) {
            for (const ProjectTotal& total : company.projects) {
                const TrackedSeconds tracked =
                    inputs.tracked->seconds(total.project.id, now, inputs.calendar);
                const std::optional<ProjectProgress> progress =
                    ProjectProgress::make(total.project, tracked, now, inputs.calendar);
                if (!progress) continue;
                report.progress.push_back(ReportProgressItem{
                    company.company.id, company.company.name, company.company.colorHex,
                    total.project.id, total.project.name, company.company.currency(), *progress,
                    total.project.ownColorHex()});
            }
        }
    }
    report.currencies = currencyTotals(report.companies, inputs.billingEnabled);

    report.projects = ProjectSlice::build(report.companies, ReportColoring::automatic);
    std::unordered_map<Uuid, std::int64_t> positions;
    std::unordered_map<Uuid, Uuid> slicesCompany;
    for (std::size_t i = 0; i < report.projects.size(); ++i) {
        positions.emplace(report.projects[i].projectId, static_cast<std::int64_t>(i));
        slicesCompany.emplace(report.projects[i].projectId, report.projects[i].companyId);
    }
    report.buckets =
        ReportBucket::build(entries, range, now, positions, slicesCompany, inputs.calendar);
    if (std::none_of(entries.begin(), entries.end(),
                     [](const ReportEntry& e) { return e.isAgentTime; })) {
        report.timeline = DayTimeline::build(entries, report.projects, range, now);
    } else {
        std::vector<ReportEntry> own;
        own.reserve(entries.size());
        for (const ReportEntry& entry : entries)
            if (!entry.isAgentTime) own.push_back(entry);
        report.timeline = DayTimeline::build(own, report.projects, range, now);
    }

    for (const ReportEntry& entry : entries) report.totalSeconds += entry.seconds;
    report.agents = companyTotals(agentCompanies, agentProjects, agentEntries, false);
    report.buckets = AgentUncopied::spread(agentEntries, std::move(report.buckets), range);

    for (const ReportQuestion& question : inputs.questions) {
        if (question.table == "plan_item") {
            const bool held = std::any_of(entries.begin(), entries.end(), [&](const ReportEntry& e) {
                return e.planItemId == question.record;
            });
            if (!held) continue;
        }
        bool taken = question.companies.empty();
        if (!taken) {
            taken = std::any_of(question.companies.begin(), question.companies.end(),
                                [&](const Uuid& id) { return shownIds.count(id) > 0; });
        }
        if (!taken && !inputs.companyIds) {
            taken = !std::all_of(question.companies.begin(), question.companies.end(),
                                 [&](const Uuid& id) { return agentIds.count(id) > 0; });
        }
        if (taken) report.openQuestions.push_back(question);
    }

    // Latest start first, reversed in place: a second vector of a year's entries would hold
    // the process's peak memory.
    std::reverse(entries.begin(), entries.end());
    std::reverse(agentEntries.begin(), agentEntries.end());
    report.entries = std::move(entries);
    report.agentEntries = std::move(agentEntries);

    // Only a report of less than two calendar days looks for live copies.
    if (report.bucketUnit() == ReportBucketUnit::hour) {
        report.liveCopies = LiveCopy::build(range, now, inputs.entries, projectsById,
                                            companiesById, itemsById, inputs.links,
                                            inputs.linkedToDos, inputs.companyIds);
        report.timeline.taskLanes = TimelineLane::placing(
            report.liveCopies, std::move(report.timeline.taskLanes), projectsById, companiesById);
    }
    return report;
}

}  // namespace quib
