#pragma once
// A preview of the copy a running agent entry will leave on the user's linked
// project when it ends. Never stored and never counted.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "database/RepositoryLink.hpp"
#include "model/Calendar.hpp"
#include "model/Company.hpp"
#include "model/InstantRange.hpp"
#include "model/PlanItem.hpp"
#include "model/Project.hpp"
#include "model/TimeEntry.hpp"
#include "reports/LiveCopyCard.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {

class Database;

struct LiveCopy {
    Uuid entryId{};  // the running agent entry
    Uuid projectId{};
    std::string projectName{};
    Uuid companyId{};
    std::string companyName{};
    std::optional<Uuid> planItemId{};  // set only with `title`
    // The to-do's title; without `planItemId`, a to-do the copy will create.
    std::optional<std::string> title{};
    std::string agentName{};
    std::string repositoryName{};
    Instant start{};  // whole seconds, start < end
    Instant end{};

    const Uuid& id() const { return entryId; }
    std::string place() const { return companyName + " / " + projectName; }
    bool isPending() const { return !planItemId && title; }

    // The running agent entries whose repository is linked to a live project
    // of a live, non-agent company (admitted by `companyIds` when given) and
    // that have no copy among `entries`, earliest start first. `linkedToDos`
    // are the linked projects' to-dos, oldest first.
    static std::vector<LiveCopy> build(const InstantRange& range, Instant now,
                                       const std::vector<TimeEntry>& entries,
                                       const std::unordered_map<Uuid, Project>& projects,
                                       const std::unordered_map<Uuid, Company>& companies,
                                       const std::unordered_map<Uuid, PlanItem>& items,
                                       const std::vector<RepositoryLink>& links,
                                       const std::vector<PlanItem>& linkedToDos,
                                       const std::optional<std::set<Uuid>>& companyIds);

    // The live copies of the given entries, read inside the caller's read, keyed by entry id
    // (the first copy of a repeated key stays). Nothing is read when no entry runs as agent
    // time.
    static std::unordered_map<Uuid, LiveCopy> byEntry(Database& db,
                                                      const std::vector<TimeEntry>& entries,
                                                      Instant now);

    // The card the timeline shows for the copy, its start in the calendar's zone and the
    // locale.
    LiveCopyCard card(const Calendar& calendar, std::string_view locale) const;

    friend bool operator==(const LiveCopy&, const LiveCopy&) = default;
};

}  // namespace quib
