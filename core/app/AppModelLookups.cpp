// The app model's lookups over its lists, the running entries of companies and to-dos, the
// agents' lines and the lists of Mac names. Views call these on every redraw: each is one
// pass over the lists it reads, with a hash set built once per call where it needs one.
#include <algorithm>
#include <unordered_set>

#include "app/AppModel.hpp"

namespace quib {

namespace {

std::unordered_set<Uuid> companyProjectIds(const std::vector<Project>& projects,
                                           const Uuid& companyId) {
    std::unordered_set<Uuid> ids;
    for (const Project& project : projects) {
        if (project.companyId == companyId) ids.insert(project.id);
    }
    return ids;
}

// Whether the entry is another Mac's under this Mac's key `here`: an entry without a key is
// this Mac's; without a key here, every keyed entry is another's.
bool remoteUnder(const TimeEntry& entry, const std::optional<std::string>& here) {
    if (!entry.deviceKey) return false;
    if (!here) return true;
    return *entry.deviceKey != *here;
}

}  // namespace

const Company* AppModel::company(const Uuid& id) const {
    for (const Company& each : companies_) {
        if (each.id == id) return &each;
    }
    return nullptr;
}

const Project* AppModel::project(const Uuid& id) const {
    for (const Project& each : projects_) {
        if (each.id == id) return &each;
    }
    return nullptr;
}

const PlanItem* AppModel::item(const std::optional<Uuid>& id) const {
    if (!id) return nullptr;
    for (const PlanItem& each : items_) {
        if (each.id == *id) return &each;
    }
    return nullptr;
}

std::vector<Project> AppModel::projects(const Company& of) const {
    std::vector<Project> found;
    for (const Project& each : projects_) {
        if (each.companyId == of.id) found.push_back(each);
    }
    return found;
}

std::vector<PlanItem> AppModel::items(const Project& of) const {
    std::vector<PlanItem> found;
    for (const PlanItem& each : items_) {
        if (each.projectId == of.id) found.push_back(each);
    }
    std::stable_sort(found.begin(), found.end(), PlanItem::todoOrder);
    return found;
}

std::vector<PlanItem> AppModel::items(const Company& of) const {
    const std::unordered_set<Uuid> ids = companyProjectIds(projects_, of.id);
    std::vector<PlanItem> found;
    if (ids.empty()) return found;
    for (const PlanItem& each : items_) {
        if (ids.count(each.projectId)) found.push_back(each);
    }
    std::stable_sort(found.begin(), found.end(), PlanItem::todoOrder);
    return found;
}

const TimeEntry* AppModel::runningEntry(const Company& of) const {
    const std::unordered_set<Uuid> ids = companyProjectIds(projects_, of.id);
    if (ids.empty()) return nullptr;
    for (const TimeEntry& entry : runningEntries_) {
        if (ids.count(entry.projectId)) return &entry;
    }
    return nullptr;
}

const TimeEntry* AppModel::runningEntry(const PlanItem& of) const {
    const TimeEntry* anywhere = nullptr;
    for (const TimeEntry& entry : runningEntries_) {
        if (entry.planItemId != of.id) continue;
        if (!isRemote(entry)) return &entry;
        if (!anywhere) anywhere = &entry;
    }
    return anywhere;
}

std::vector<Company> AppModel::runningCompanies() const {
    std::vector<Company> found;
    std::unordered_set<Uuid> taken;
    for (const TimeEntry& entry : runningEntries_) {
        const Project* owner = project(entry.projectId);
        if (!owner) continue;
        const Company* running = company(owner->companyId);
        if (!running) continue;
        if (taken.insert(running->id).second) found.push_back(*running);
    }
    return found;
}

bool AppModel::isRemote(const TimeEntry& entry) const {
    // The key is read only for an entry that has one: the database's is read under its lock.
    if (!entry.deviceKey) return false;
    return remoteUnder(entry, timers_.deviceKey());
}

std::vector<TimeEntry> AppModel::remoteRunningEntries(const PlanItem& of) const {
    std::vector<TimeEntry> found;
    for (const TimeEntry& entry : runningEntries_) {
        if (entry.planItemId == of.id && isRemote(entry)) found.push_back(entry);
    }
    return found;
}

bool AppModel::questionTouchesToday() const {
    return conflictMarks_.touches(todayEntries_, [this](const Uuid& projectId) {
        const Project* found = project(projectId);
        return found ? std::optional<Uuid>(found->companyId) : std::nullopt;
    });
}

std::vector<AgentLine> AppModel::agentLines() const {
    return AgentLine::lines(agentCompanies_, agentProjects_, agentEntries_);
}

std::vector<std::string> AppModel::uniqueNames(const std::vector<std::string>& names) {
    std::vector<std::string> kept;
    for (const std::string& name : names) {
        if (std::find(kept.begin(), kept.end(), name) == kept.end()) kept.push_back(name);
    }
    return kept;
}

std::string AppModel::joinedMacNames(const std::vector<std::string>& names) {
    if (names.empty()) return "another Mac";
    std::string text = names.front();
    for (std::size_t i = 1; i < names.size(); ++i) {
        text += i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    return text;
}

}  // namespace quib
