/*
 * Lets a new report read take rate histories and lifetime totals from an earlier one. A yes from
 * answers has to come first: it proves that the held inputs and their totals exist, which the
 * other methods use unchecked, and it fills the project set that keeps consults. The two copying
 * methods then serve the projects that keeps approved.
 */
#include "reports/HeldPricing.hpp"

#include <algorithm>

#include "reports/ReportInputs.hpp"

namespace quib {

bool HeldPricing::answers(const ReportInputs& into, Instant now) const {
    if (!inputs || !inputs->billingEnabled || !inputs->tracked || inputs->entriesOnly) return false;
    if (!into.billingEnabled || into.entriesOnly) return false;
    if (inputs->range.lower != into.range.lower || !(inputs->calendar == into.calendar) ||
        inputs->billingIncrementMinutes != into.billingIncrementMinutes)
        return false;
    // Month figures are of the month the totals were read in.
    if (inputs->tracked->monthStart != into.calendar.startOfMonth(now)) return false;
    // Refilled only on a yes; after a no the set still holds what an earlier call left.
    heldProjects.clear();
    for (const TimeEntry& entry : inputs->entries) heldProjects.insert(entry.projectId);
    return true;
}

bool HeldPricing::keeps(const Project& project) const {
    if (changed.count(project.id) || !heldProjects.count(project.id)) return false;
    const auto held = std::find_if(inputs->projects.begin(), inputs->projects.end(),
                                   [&](const Project& p) { return p.id == project.id; });
    // Compares the whole record, so an edited project is turned down even if it is not listed as
    // changed.
    return held != inputs->projects.end() && *held == project;
}

void HeldPricing::keepHistory(const Project& project, ReportInputs& into) const {
    if (const auto found = inputs->histories.find(project.id); found != inputs->histories.end())
        into.histories[project.id] = found->second;
}

void HeldPricing::keepTotals(const Project& project, ReportInputs& into) const {
    // A project without held totals, or a target that tracks none, is left as it is.
    const auto found = inputs->tracked->finished.find(project.id);
    if (found != inputs->tracked->finished.end() && into.tracked)
        into.tracked->finished[project.id] = found->second;
}

}  // namespace quib
