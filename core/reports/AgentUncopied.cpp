/*
 * Decides which agent entries still wait to be copied, which user project each agent project leads
 * to, and how the waiting time falls into report buckets. The three functions keep no state and
 * call none of each other. The project found by targets is of the kind waits takes as its target,
 * and spread relies on the isUncopied flag already being set on the entries.
 */
#include "reports/AgentUncopied.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <string>

#include "model/DateSpans.hpp"

namespace quib {

namespace {

double secondsBetween(Instant from, Instant to) {
    return std::chrono::duration<double>(to - from).count();
}

}  // namespace

// Cheap checks come first: running or empty entries never wait, and any direct copy settles the
// matter. Then copies within the session are tried, and last the user's own time on the target.
bool AgentUncopied::waits(const TimeEntry& entry, const std::vector<ExistingAgentCopy>& copies,
                          const std::optional<Uuid>& target, const std::vector<TimeEntry>& cover,
                          const std::vector<AgentSessionCopy>& sessionCopies, Instant now) {
    if (!entry.endedAt) return false;
    if (!(*entry.endedAt > entry.startedAt)) return false;
    if (!copies.empty()) return false;
    const InstantRange span{entry.startedAt, *entry.endedAt};
    if (entry.agentSession) {
        for (const AgentSessionCopy& copy : sessionCopies) {
            if (copy.session != *entry.agentSession || copy.projectId != entry.projectId) continue;
            const Instant start = std::max(span.lower, copy.span.lower);
            const Instant end = std::min(span.upper, copy.span.upper);
            // Overlaps under a second do not count: a session copy that shares only 0.5 seconds
            // with the entry leaves it waiting.
            if (end > start && secondsBetween(start, end) >= 1.0) return false;
        }
    }
    // Without a linked project there is nothing the user's time could be measured against, so the
    // entry waits.
    if (!target) return true;
    std::vector<InstantRange> covered;
    for (const TimeEntry& other : cover) {
        // The entry must not cover itself.
        if (other.projectId != *target || other.id == entry.id) continue;
        const Instant end = other.endedAt.value_or(now);
        if (end > other.startedAt) covered.push_back(InstantRange{other.startedAt, end});
    }
    const std::vector<InstantRange> rest = DateSpans::subtracting(covered, {span});
    // Each uncovered piece is judged alone and not summed: two gaps of 0.6 seconds count as
    // covered, one gap of 1 second does not.
    return std::any_of(rest.begin(), rest.end(), [](const InstantRange& piece) {
        return secondsBetween(piece.lower, piece.upper) >= 1.0;
    });
}

std::unordered_map<Uuid, Uuid> AgentUncopied::targets(
    const std::vector<RepositoryLink>& links, const std::unordered_map<Uuid, Project>& projects,
    const std::unordered_map<Uuid, Company>& companies) {
    std::vector<const RepositoryLink*> ordered;
    ordered.reserve(links.size());
    for (const RepositoryLink& link : links) ordered.push_back(&link);
    // Oldest first, so that in the map below the latest link of a repository overwrites the
    // earlier ones; the id settles equal times.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const RepositoryLink* a, const RepositoryLink* b) {
                         if (a->updatedAt != b->updatedAt) return a->updatedAt < b->updatedAt;
                         return a->id < b->id;
                     });
    std::map<std::string, const RepositoryLink*> byRepository;
    for (const RepositoryLink* link : ordered) byRepository[link->repository] = link;

    std::unordered_map<Uuid, Uuid> result;
    for (const auto& [id, project] : projects) {
        if (!project.repository) continue;
        const auto company = companies.find(project.companyId);
        if (company == companies.end() || !company->second.agent) continue;
        const auto link = byRepository.find(*project.repository);
        if (link == byRepository.end()) continue;
        const RepositoryLink& rule = *link->second;
        // The newest link has the last word. If it is ignored or has no project, the repository
        // gets no target, even when an older link names one.
        if (rule.isIgnored || !rule.projectId) continue;
        const auto linked = projects.find(*rule.projectId);
        if (linked == projects.end() || linked->second.isArchived) continue;
        const auto owner = companies.find(linked->second.companyId);
        // Time can only go to a project that is not archived, under a company that is neither
        // archived nor an agent's.
        if (owner == companies.end() || owner->second.isArchived || owner->second.agent) continue;
        result[id] = linked->second.id;
    }
    return result;
}

std::vector<ReportBucket> AgentUncopied::spread(const std::vector<ReportEntry>& entries,
                                                std::vector<ReportBucket> buckets,
                                                const InstantRange& range) {
    using std::chrono::floor;
    using std::chrono::seconds;
    for (const ReportEntry& entry : entries) {
        if (!entry.isUncopied || !entry.endedAt) continue;
        // Both ends are floored before they are compared, so 10:00:00.9 to 10:00:02.2 counts as
        // exactly 2 seconds, and an entry within a single second adds nothing.
        const Instant start =
            std::max(floor<seconds>(range.lower), floor<seconds>(entry.startedAt));
        const Instant end = std::min(floor<seconds>(range.upper), floor<seconds>(*entry.endedAt));
        if (!(end > start)) continue;
        // Starts at the first bucket that ends after the entry's start and stops at the first that
        // begins at or after its end, which needs the buckets in time order. With hourly buckets,
        // 9:50–10:20 adds 600 seconds to one and 1200 to the next.
        auto bucket = std::find_if(buckets.begin(), buckets.end(),
                                   [&](const ReportBucket& b) { return b.end > start; });
        for (; bucket != buckets.end() && bucket->start < end; ++bucket) {
            const double overlap =
                secondsBetween(std::max(bucket->start, start), std::min(bucket->end, end));
            if (overlap > 0) bucket->agentUncopiedSeconds += overlap;
        }
    }
    return buckets;
}

}  // namespace quib
