/*
 * Gives an entry's place one form, whether it comes from plain ids, a time entry or a copy target,
 * so that places from different sources can be compared and used as hash keys. The converting
 * constructors are explicit, so nothing becomes a place unnoticed.
 */
#pragma once
// Where a time entry sits: a project, and one of its to-dos or none.
#include <cstddef>
#include <functional>
#include <optional>

#include "model/AgentCopyTarget.hpp"
#include "model/TimeEntry.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct EntryPlace {
    Uuid projectId{};
    std::optional<Uuid> planItemId{};  // none: on the project itself

    EntryPlace() = default;
    explicit EntryPlace(const Uuid& project, std::optional<Uuid> planItem = std::nullopt)
        : projectId(project), planItemId(planItem) {}
    explicit EntryPlace(const TimeEntry& entry)
        : projectId(entry.projectId), planItemId(entry.planItemId) {}
    explicit EntryPlace(const AgentCopyTarget& target)
        : projectId(target.projectId()), planItemId(target.planItemId()) {}

    friend bool operator==(const EntryPlace&, const EntryPlace&) = default;
};

}  // namespace quib

template <>
struct std::hash<quib::EntryPlace> {
    std::size_t operator()(const quib::EntryPlace& place) const noexcept {
        std::size_t h = std::hash<quib::Uuid>{}(place.projectId);
        // The added 1 keeps a to-do that hashes to 0 from adding nothing. With a project hash of 2
        // and a to-do hash of 5 the result is 2 * 31 + 5 + 1 = 68; without a to-do it stays 2.
        if (place.planItemId) h = h * 31 + std::hash<quib::Uuid>{}(*place.planItemId) + 1;
        return h;
    }
};
