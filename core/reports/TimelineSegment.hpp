#pragma once
// The visible part of one time entry on a report's day timeline.
#include <chrono>
#include <optional>
#include <string>

#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct TimelineSegment {
    Uuid entryId{};
    Uuid projectId{};
    std::optional<std::string> planItemTitle{};
    Instant start{};  // cut to the range, on a whole second
    Instant end{};    // cut to the range (now while running), on a whole second
    bool isRunning = false;
    // Only when the entry also carries its to-do's title.
    std::optional<Uuid> planItemId{};

    const Uuid& id() const { return entryId; }
    double seconds() const { return std::chrono::duration<double>(end - start).count(); }

    friend bool operator==(const TimelineSegment&, const TimelineSegment&) = default;
};

}  // namespace quib
