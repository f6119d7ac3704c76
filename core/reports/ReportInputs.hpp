#pragma once
// Everything a report needs, read in one database read: computed any number
// of times afterwards without reading again.
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "database/RepositoryLink.hpp"
#include "model/Calendar.hpp"
#include "model/Company.hpp"
#include "model/InstantRange.hpp"
#include "model/PlanItem.hpp"
#include "model/Project.hpp"
#include "model/ProjectHistory.hpp"
#include "model/TimeEntry.hpp"
#include "reports/AgentSessionCopy.hpp"
#include "reports/ExistingAgentCopy.hpp"
#include "services/ReportQuestion.hpp"
#include "services/TrackedTotals.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct ReportInputs {
    InstantRange range{};
    Calendar calendar{};
    std::vector<Company> companies{};  // every one, by sort order then name
    std::vector<Project> projects{};   // every one, by sort order then name
    std::vector<TimeEntry> entries{};  // overlapping the range, by start
    // Only the projects whose figures use them: those billed by time and
    // fixed fees with entries in the range, and only while billing is on.
    std::map<Uuid, ProjectHistory> histories{};
    std::vector<PlanItem> items{};  // the to-dos the entries point to
    // Only the capped and prepaid projects with entries in the range, and
    // only while billing is on: the projects progress can be shown for.
    std::optional<TrackedTotals> tracked{};
    std::optional<std::set<Uuid>> companyIds{};
    int billingIncrementMinutes = 0;  // 0 with billing off
    bool billingEnabled = true;
    bool countsAgentTime = false;
    // Only the entries are wanted, as a list shows them: the reads and figures that only
    // totals, progress, buckets, the timeline, live copies and copies of agent time need are
    // left out.
    bool entriesOnly = false;
    std::unordered_map<Uuid, std::vector<ExistingAgentCopy>> copies{};  // by agent entry
    std::vector<RepositoryLink> links{};
    std::vector<PlanItem> linkedToDos{};
    std::vector<TimeEntry> linkCover{};
    std::vector<AgentSessionCopy> sessionCopies{};
    // The agent entries without copies a copy of which the user deleted: they wait for
    // nothing.
    std::set<Uuid> skippedSources{};
    std::vector<ReportQuestion> questions{};
};

}  // namespace quib
