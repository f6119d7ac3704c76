/*
 * Adds up the time a copy made and picks out its timer.
 */
#include "agents/AgentCopyResult.hpp"

#include <algorithm>

#include "agents/WholeSeconds.hpp"

namespace quib {

double AgentCopyResult::seconds() const {
    double total = 0;
    for (const TimeEntry& entry : entries) {
        // Falling back to the start gives a zero length; the max below drops a madeAt before the
        // start.
        const Instant end = entry.endedAt.value_or(madeAt.value_or(entry.startedAt));
        total += std::max(0.0, WholeSeconds::length({entry.startedAt, end}));
    }
    return total;
}

std::optional<TimeEntry> AgentCopyResult::timer() const {
    for (const TimeEntry& entry : entries) {
        if (!entry.endedAt) return entry;
    }
    return std::nullopt;
}

}  // namespace quib
