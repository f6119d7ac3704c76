/*
 * Finds the money fields of a project draft that block saving and words the messages for them. The
 * constructor first asks needsChecking whether the draft's billing terms are new or changed, and
 * only then fills messages, at most one per field. marking() lays problems with the typed text
 * over these, and message() and saveBlockedText() read the outcome.
 */
#include "model/ProjectDraftValidation.hpp"

namespace quib {

const std::vector<ProjectField>& ProjectFields::allCases() {
    // Built once on first use, so the returned reference stays valid for later calls.
    static const std::vector<ProjectField> all{ProjectField::rate, ProjectField::amount,
                                               ProjectField::prepaidHours};
    return all;
}

std::string_view ProjectFields::rawValue(ProjectField field) {
    switch (field) {
        case ProjectField::rate:
            return "rate";
        case ProjectField::amount:
            return "amount";
        case ProjectField::prepaidHours:
            return "prepaidHours";
    }
    return "";
}

std::optional<ProjectField> ProjectFields::fromRawValue(std::string_view text) {
    // Searches through allCases(), so a new field is found by its text only when it is listed
    // there as well as named in rawValue.
    for (ProjectField field : allCases()) {
        if (rawValue(field) == text) return field;
    }
    return std::nullopt;
}

namespace {

// Lets an old project with unfinished terms still be renamed: an hourly one saved with rate 0 gets
// no message while its rate and type stay the same. A project not saved before, or one with a new
// billing type, is checked in any case.
bool needsChecking(const Project& draft, const std::optional<Project>& saved) {
    if (!saved || draft.billingType != saved->billingType) return true;
    const bool rate = draft.rateMinor != saved->rateMinor;
    const bool amount = draft.amountMinor != saved->amountMinor;
    const bool prepaid = draft.prepaidSeconds != saved->prepaidSeconds;
    // Only the fields the billing type uses count as changes. A different amount left over on an
    // hourly project does not start a check.
    switch (draft.billingType) {
        case BillingType::hourly:
            return rate;
        case BillingType::cappedHourly:
            return rate || amount;
        case BillingType::prepaidHours:
            return rate || prepaid;
        case BillingType::monthlyRetainer:
        case BillingType::fixedFee:
            return amount;
        case BillingType::nonBillable:
            return false;
    }
    return false;
}

}  // namespace

ProjectDraftValidation::ProjectDraftValidation(const Project& draft,
                                               const std::optional<Project>& saved) {
    if (!needsChecking(draft, saved)) return;
    const BillingType type = draft.billingType;
    const bool hasRate = type == BillingType::hourly || type == BillingType::cappedHourly ||
                         type == BillingType::prepaidHours;
    // Once checking starts, the type's rate is tested even if another field was the one changed. A
    // capped project saved with rate 0 whose cap is edited is therefore asked for its rate too.
    if (hasRate && draft.rateMinor <= 0) messages[ProjectField::rate] = "Enter an hourly rate.";
    if (type == BillingType::cappedHourly && draft.amountMinor <= 0) {
        messages[ProjectField::amount] = "The cap must be more than zero.";
    }
    if (type == BillingType::prepaidHours && draft.prepaidSeconds <= 0) {
        messages[ProjectField::prepaidHours] = "Enter the prepaid hours.";
    }
}

ProjectDraftValidation ProjectDraftValidation::marking(
    const std::map<ProjectField, AmountFieldProblem>& problems) const {
    ProjectDraftValidation copy = *this;
    for (const auto& [field, problem] : problems) {
        // Replaces the constructor's message for the field, or adds one where it had none, so a
        // field is still counted once. This object keeps its own messages.
        copy.messages[field] = std::string(quib::message(problem));
    }
    return copy;
}

std::optional<std::string> ProjectDraftValidation::message(ProjectField field) const {
    auto found = messages.find(field);
    if (found == messages.end()) return std::nullopt;
    return found->second;
}

std::optional<std::string> ProjectDraftValidation::saveBlockedText() const {
    if (messages.empty()) return std::nullopt;
    // One field needs the singular wording; with a rate and an amount marked, the text below reads
    // "Fix 2 fields to save".
    if (messages.size() == 1) return std::string("Fix 1 field to save");
    return "Fix " + std::to_string(messages.size()) + " fields to save";
}

}  // namespace quib
