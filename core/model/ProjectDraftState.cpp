/*
 * Compares three versions of one project: the baseline the edit began from, the stored record as
 * it is now, and the draft passed in. The draft against the baseline tells whether there is
 * something to save, and the stored record against the baseline tells whether someone else changed
 * it. With no stored record, both answers are no and saving() returns the draft untouched.
 */
#include "model/ProjectDraftState.hpp"

namespace quib {

namespace {

// Equal apart from the bookkeeping fields, which are taken from the baseline.
bool sameOutsideBookkeeping(Project project, const Project& baseline) {
    // The project came by value, so overwriting these fields touches only the local copy.
    project.createdAt = baseline.createdAt;
    project.updatedAt = baseline.updatedAt;
    project.sortOrder = baseline.sortOrder;
    project.archivedAt = baseline.archivedAt;
    project.colorHex = baseline.colorHex;
    return project == baseline;
}

}  // namespace

bool ProjectDraftState::isDirty(const Project& draft) const {
    if (!stored) return false;
    return !sameOutsideBookkeeping(draft, baseline);
}

bool ProjectDraftState::changedElsewhere() const {
    if (!stored) return false;
    // A later time stamp alone is not enough: reordering the project elsewhere may move updatedAt,
    // yet the comparison below ignores it.
    if (!(stored->updatedAt > baseline.updatedAt)) return false;
    return !sameOutsideBookkeeping(*stored, baseline);
}

Project ProjectDraftState::saving(const Project& draft, bool billingEnabled) const {
    if (!stored) return draft;
    Project record = draft;
    record.colorHex = stored->colorHex;
    if (!billingEnabled) {
        record.billingType = stored->billingType;
        record.rateMinor = stored->rateMinor;
        record.amountMinor = stored->amountMinor;
        record.prepaidSeconds = stored->prepaidSeconds;
        record.capReset = stored->capReset;
        record.currencyCode = stored->currencyCode;
    }
    return record;
}

Project ProjectDraftState::settingBillingType(BillingType type, const Project& draft) const {
    Project changed = draft;
    const BillingType previous = draft.billingType;
    changed.assignBillingType(type);
    // A project opened as capped with never, switched to hourly and back, would get monthly from
    // assignBillingType; the opened never is put back here. Choosing the type the draft already
    // has skips this, so a reset edited in the draft survives.
    if (type != previous && type == baseline.billingType) changed.capReset = baseline.capReset;
    return changed;
}

}  // namespace quib

std::size_t std::hash<quib::ProjectDraftState>::operator()(
    const quib::ProjectDraftState& state) const noexcept {
    // keepsMine and the absence of a stored project are mixed in too, as operator== compares them.
    std::size_t h = std::hash<quib::Project>{}(state.baseline);
    h = h * 31 + (state.stored ? std::hash<quib::Project>{}(*state.stored) : 17u);
    return h * 31 + (state.keepsMine ? 1u : 0u);
}
