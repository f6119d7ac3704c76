/*
 * Compares optional times by whole second and feeds the five fields to one hasher.
 */
#include "model/EntryFields.hpp"

#include "model/RecordHash.hpp"

namespace quib {

bool EntryFields::sameTime(const std::optional<Instant>& a, const std::optional<Instant>& b) {
    if (!a || !b) return !a && !b;
    // Flooring compares clock seconds, not distance: 09:00:00.999 and 09:00:01.000 differ though a
    // millisecond apart.
    return std::chrono::floor<std::chrono::seconds>(*a) ==
           std::chrono::floor<std::chrono::seconds>(*b);
}

}  // namespace quib

std::size_t std::hash<quib::EntryFields>::operator()(const quib::EntryFields& f) const noexcept {
    return quib::RecordHasher()
        .add(f.projectId)
        .add(f.planItemId)
        .add(f.startedAt)
        .add(f.endedAt)
        .add(f.note)
        .value();
}
