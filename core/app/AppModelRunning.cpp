// The menu bar's running timers: counts, colours and elapsed times of the running to-dos.
#include <unordered_set>

#include "app/AppModel.hpp"
#include "model/CaseMapping.hpp"
#include "model/DurationFormat.hpp"

namespace quib {

// Turns the model's list of running entries into what a front end shows, without changing
// anything. The elapsed-time texts both look up the to-do's entry through runningEntry, give
// nothing when there is none, and measure against either now_ or popoverNow_, which the tick moves
// on only while the popover is open.
RunningNow AppModel::runningNow() const {
    return RunningNow{static_cast<int>(runningEntries_.size()),
                      static_cast<int>(localRunningEntries().size()), unlistedRunningText()};
}

std::string AppModel::runningColorHex(const PlanItem& item, const Company& under) const {
    if (const Project* owner = project(item.projectId); owner && owner->colorHex) {
        // A colour made up of spaces and tabs counts as none, so the company's colour is used
        // instead.
        const std::string_view trimmed = casemapping::trimSpacesAndTabs(*owner->colorHex);
        if (!trimmed.empty()) return std::string(trimmed);
    }
    return under.colorHex;
}

std::optional<std::string> AppModel::runningClockText(const PlanItem& item, Clock clock) const {
    const TimeEntry* entry = runningEntry(item);
    if (!entry) return std::nullopt;
    return DurationFormat::clock(entry->duration(clock == Clock::app ? now_ : popoverNow_));
}

std::optional<std::string> AppModel::runningSpokenText(const PlanItem& item, Clock clock) const {
    const TimeEntry* entry = runningEntry(item);
    if (!entry) return std::nullopt;
    return DurationFormat::precise(entry->duration(clock == Clock::app ? now_ : popoverNow_));
}

// The result follows the order of projects and their to-dos, not the order in which timers
// started. Entries without a to-do add nothing here.
std::vector<PlanItem> AppModel::runningItems(const Company& of) const {
    std::unordered_set<Uuid> running;
    for (const TimeEntry& entry : runningEntries_) {
        if (entry.planItemId) running.insert(*entry.planItemId);
    }
    if (running.empty()) return {};
    std::vector<PlanItem> found;
    for (const Project& each : projects(of)) {
        for (const PlanItem& todo : items(each)) {
            // Once each, though several Macs may run it.
            if (running.erase(todo.id) > 0) found.push_back(todo);
        }
    }
    return found;
}

}  // namespace quib
