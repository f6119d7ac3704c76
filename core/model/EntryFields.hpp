#pragma once
// The five fields of a time entry that a user edits.
#include <functional>
#include <optional>
#include <string>

#include "model/TimeEntry.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct EntryFields {
    Uuid projectId{};
    std::optional<Uuid> planItemId{};
    Instant startedAt{};
    std::optional<Instant> endedAt{};  // none while running
    std::optional<std::string> note{};

    EntryFields() = default;
    EntryFields(Uuid project, std::optional<Uuid> planItem, Instant start,
                std::optional<Instant> end, std::optional<std::string> text = std::nullopt)
        : projectId(project),
          planItemId(planItem),
          startedAt(start),
          endedAt(end),
          note(std::move(text)) {}
    // The fields exactly as stored.
    explicit EntryFields(const TimeEntry& entry)
        : EntryFields(entry.projectId, entry.planItemId, entry.startedAt, entry.endedAt,
                      entry.note) {}

    // Both absent, or both present and equal once floored to the whole second.
    static bool sameTime(const std::optional<Instant>& a, const std::optional<Instant>& b);

    // Times compare exactly here, not to the second.
    friend bool operator==(const EntryFields&, const EntryFields&) = default;
};

}  // namespace quib

template <>
struct std::hash<quib::EntryFields> {
    std::size_t operator()(const quib::EntryFields& fields) const noexcept;
};
