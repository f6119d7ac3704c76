#pragma once
// Whether an agent entry still waits to be copied onto the user's own time,
// and where its repository's time goes.
#include <optional>
#include <unordered_map>
#include <vector>

#include "database/RepositoryLink.hpp"
#include "model/Company.hpp"
#include "model/Project.hpp"
#include "model/TimeEntry.hpp"
#include "reports/AgentSessionCopy.hpp"
#include "reports/ExistingAgentCopy.hpp"
#include "reports/ReportBucket.hpp"
#include "reports/ReportEntry.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct AgentUncopied {
    // A finished entry waits while nothing of its session copies it and, when
    // its repository is linked, a second or more of it is not covered by the
    // user's own time on the linked project.
    static bool waits(const TimeEntry& entry, const std::vector<ExistingAgentCopy>& copies,
                      const std::optional<Uuid>& target, const std::vector<TimeEntry>& cover,
                      const std::vector<AgentSessionCopy>& sessionCopies, Instant now);

    // Agent project id to the id of the user's project its repository is
    // linked to; the most recently updated link of a repository decides.
    static std::unordered_map<Uuid, Uuid> targets(
        const std::vector<RepositoryLink>& links,
        const std::unordered_map<Uuid, Project>& projects,
        const std::unordered_map<Uuid, Company>& companies);

    // The buckets with the whole-second time of every finished, uncopied
    // entry inside the range added where it falls.
    static std::vector<ReportBucket> spread(const std::vector<ReportEntry>& entries,
                                            std::vector<ReportBucket> buckets,
                                            const InstantRange& range);
};

}  // namespace quib
