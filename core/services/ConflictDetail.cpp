/*
 * Hashes a question with its later history and outcomes, and the groups such questions are
 * gathered in. It builds on the hashes of Conflict and ConflictAction: a group adds the hash of
 * each detail, and a detail that of its question.
 */
#include "services/ConflictDetail.hpp"

#include "model/RecordHash.hpp"

std::size_t std::hash<quib::ConflictDetail>::operator()(
    const quib::ConflictDetail& detail) const noexcept {
    quib::RecordHasher hasher;
    hasher.add(std::hash<quib::Conflict>{}(detail.conflict));
    for (const quib::ConflictAction& action : detail.since) {
        hasher.add(std::hash<quib::ConflictAction>{}(action));
    }
    for (const auto& [letter, values] : detail.under) {
        // Whether there are values goes in first, so a side that leaves no values at all feeds the
        // hasher differently from one with an empty map.
        hasher.add(letter).add(values.has_value());
        if (values) quib::hashConflictValues(hasher, *values);
    }
    for (const std::string& id : detail.overruled) hasher.add(id);
    for (const auto& [letter, amounts] : detail.amounts) {
        hasher.add(letter);
        for (const quib::ConflictAmount& amount : amounts) {
            hasher.add(amount.project).add(amount.billingType).add(amount.field);
            hasher.add(amount.minor).add(amount.currency).add(amount.typedIn);
        }
    }
    return hasher.value();
}

std::size_t std::hash<quib::ConflictGroup>::operator()(
    const quib::ConflictGroup& group) const noexcept {
    quib::RecordHasher hasher;
    hasher.add(group.key).add(group.table).add(group.record).add(group.title);
    for (const quib::ConflictDetail& detail : group.questions) {
        hasher.add(std::hash<quib::ConflictDetail>{}(detail));
    }
    return hasher.value();
}
