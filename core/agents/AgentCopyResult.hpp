#pragma once
// What one copy of agent time made; the caller keeps it to show the copy and to undo it.
#include <optional>
#include <vector>

#include "model/TimeEntry.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct AgentCopyResult {
    std::vector<TimeEntry> entries{};  // ascending startedAt; a started timer's own entry too
    std::vector<Uuid> createdToDoIds{};  // in the order made
    int skippedRunning = 0;
    std::optional<Instant> madeAt{};

    bool isEmpty() const { return entries.empty(); }
    // Whole-second lengths; a running entry counts up to madeAt, and nothing without it.
    double seconds() const;
    // The first running entry.
    std::optional<TimeEntry> timer() const;

    friend bool operator==(const AgentCopyResult&, const AgentCopyResult&) = default;
};

}  // namespace quib
