/*
 * Picks the entry in one pass: resumable filters each entry by itself, and the latest end among
 * those that pass wins.
 */
#include "timers/LastTimer.hpp"

#include <algorithm>
#include <chrono>

namespace quib {

namespace {

std::chrono::sys_seconds wholeSecond(Instant instant) {
    return std::chrono::floor<std::chrono::seconds>(instant);
}

// The check for an end comes before the tests that dereference endedAt; lastStopped relies on it
// too when it compares ends.
bool resumable(const TimeEntry& entry, const std::set<Uuid>& activeProjectIds,
               const std::vector<PlanItem>& items, const std::optional<std::string>& deviceKey) {
    if (entry.agentSession) return false;
    if (!entry.endedAt) return false;
    // A copy made when its time was already over was never a timer of its own.
    if (entry.copiedFromId && *entry.endedAt <= entry.createdAt) return false;
    // Both ends are floored first, so clock seconds count, not elapsed time: 10:00:00.900 to
    // 10:00:01.100 passes, 10:00:00.100 to 10:00:00.900 does not.
    if (wholeSecond(*entry.endedAt) - wholeSecond(entry.startedAt) < std::chrono::seconds{1}) {
        return false;
    }
    if (entry.deviceKey && entry.deviceKey != deviceKey) return false;
    if (!activeProjectIds.contains(entry.projectId)) return false;
    if (entry.planItemId) {
        auto item = std::find_if(items.begin(), items.end(),
                                 [&](const PlanItem& p) { return p.id == *entry.planItemId; });
        // A to-do that is not in the list does not rule the entry out.
        if (item != items.end() && item->isCompleted()) return false;
    }
    return true;
}

}  // namespace

std::optional<TimeEntry> LastTimer::lastStopped(const std::vector<TimeEntry>& entries,
                                                const std::set<Uuid>& activeProjectIds,
                                                const std::vector<PlanItem>& items,
                                                const std::optional<std::string>& deviceKey) {
    const TimeEntry* latest = nullptr;
    for (const TimeEntry& entry : entries) {
        if (!resumable(entry, activeProjectIds, items, deviceKey)) continue;
        // The strict comparison keeps the earlier entry in the list on equal ends.
        if (!latest || *entry.endedAt > *latest->endedAt) latest = &entry;
    }
    if (!latest) return std::nullopt;
    return *latest;
}

}  // namespace quib
