/*
 * Works out, from records already in memory, which running agent entries get a preview and what
 * each preview holds. It settles on one link per repository, notes which entries already have a
 * copy, then walks the running agent entries from the earliest start and drops each at the first
 * test it fails. The entry's own project gives the repository and the agent's name, while the
 * link's project gives the place where the copy lands. A record absent from the given maps drops
 * the entry rather than raising an error.
 */
#include "reports/LiveCopy.hpp"

#include <algorithm>
#include <unordered_set>

#include "model/WholeSecond.hpp"
#include "services/AgentService.hpp"

namespace quib {

std::vector<LiveCopy> LiveCopy::build(const InstantRange& range, Instant now,
                                      const std::vector<TimeEntry>& entries,
                                      const std::unordered_map<Uuid, Project>& projects,
                                      const std::unordered_map<Uuid, Company>& companies,
                                      const std::unordered_map<Uuid, PlanItem>& items,
                                      const std::vector<RepositoryLink>& links,
                                      const std::vector<PlanItem>& linkedToDos,
                                      const std::optional<std::set<Uuid>>& companyIds) {
    // The link updated last decides for its repository.
    std::vector<const RepositoryLink*> byUpdate;
    byUpdate.reserve(links.size());
    for (const RepositoryLink& link : links) byUpdate.push_back(&link);
    std::stable_sort(byUpdate.begin(), byUpdate.end(),
                     [](const RepositoryLink* a, const RepositoryLink* b) {
                         if (a->updatedAt != b->updatedAt) return a->updatedAt < b->updatedAt;
                         return a->id < b->id;
                     });
    std::unordered_map<std::string, const RepositoryLink*> linkByRepository;
    // Going from the oldest update to the newest, each assignment overwrites the one before, so
    // the newest link stays; on equal times the greater id wins. Ignored links take part too, so a
    // newer ignored link hides an older usable one and the entry is dropped below.
    for (const RepositoryLink* link : byUpdate) linkByRepository[link->repository] = link;

    // Gathered from all entries before any filter, because a copy may itself have ended or carry
    // no agent session.
    std::unordered_set<Uuid> copied;
    for (const TimeEntry& entry : entries) {
        if (entry.copiedFromId) copied.insert(*entry.copiedFromId);
    }

    std::vector<const TimeEntry*> ordered;
    for (const TimeEntry& entry : entries) {
        if (!entry.endedAt && entry.agentSession) ordered.push_back(&entry);
    }
    // The id breaks ties, so the result does not depend on the order in which the entries came.
    std::stable_sort(ordered.begin(), ordered.end(), [](const TimeEntry* a, const TimeEntry* b) {
        if (a->startedAt != b->startedAt) return a->startedAt < b->startedAt;
        return a->id < b->id;
    });

    std::vector<LiveCopy> copies;
    for (const TimeEntry* entry : ordered) {
        const auto project = projects.find(entry->projectId);
        if (project == projects.end()) continue;
        const auto company = companies.find(project->second.companyId);
        // The entry's own company must be an agent; the target's company, tested further down,
        // must not be.
        if (company == companies.end() || !company->second.agent) continue;
        if (!project->second.repository) continue;
        const auto linkFound = linkByRepository.find(*project->second.repository);
        if (linkFound == linkByRepository.end()) continue;
        const RepositoryLink& link = *linkFound->second;
        if (link.isIgnored || !link.projectId) continue;
        const auto target = projects.find(*link.projectId);
        if (target == projects.end() || target->second.isArchived) continue;
        const auto targetCompany = companies.find(target->second.companyId);
        if (targetCompany == companies.end() || targetCompany->second.isArchived ||
            targetCompany->second.agent) {
            continue;
        }
        // The filter looks at the target's company, not the agent's. No set admits every company,
        // an empty set admits none.
        if (companyIds && !companyIds->contains(targetCompany->second.id)) continue;
        if (copied.contains(entry->id)) continue;

        // The span is clipped to the range: an entry begun at 08:50, seen at 18:00 in a range from
        // 09:00 to 17:00, gives 09:00 to 17:00.
        const Instant start = std::max(wholeSecond(entry->startedAt), wholeSecond(range.lower));
        const Instant end = std::min(wholeSecond(now), wholeSecond(range.upper));
        // An entry begun after the range ends, or not yet a whole second old, has no span left and
        // gets no copy.
        if (!(end > start)) continue;

        LiveCopy copy;
        copy.entryId = entry->id;
        copy.projectId = target->second.id;
        copy.projectName = target->second.name;
        copy.companyId = targetCompany->second.id;
        copy.companyName = targetCompany->second.name;
        copy.agentName = company->second.name;
        copy.repositoryName = project->second.name;
        copy.start = start;
        copy.end = end;

        std::optional<std::string> title;
        if (entry->planItemId) {
            if (const auto item = items.find(*entry->planItemId); item != items.end()) {
                std::string cleaned = AgentService::cleanTitle(item->second.title);
                if (!cleaned.empty()) title = std::move(cleaned);
            }
        }
        if (title) {
            // Only to-dos of the target project are compared, in the order given. A match lends
            // its id and its own title; without one the cleaned title stays alone, and isPending()
            // is then true.
            std::vector<PlanItem> candidates;
            for (const PlanItem& todo : linkedToDos) {
                if (todo.projectId == target->second.id) candidates.push_back(todo);
            }
            if (const auto match = AgentService::todos(*title, candidates)) {
                copy.planItemId = match->id;
                copy.title = match->title;
            } else {
                copy.title = std::move(title);
            }
        }
        copies.push_back(std::move(copy));
    }
    return copies;
}

}  // namespace quib
