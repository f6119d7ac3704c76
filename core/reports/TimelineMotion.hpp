#pragma once
// How the day timeline moves from one drawing to the next: not at all, easing the blocks
// into place, or sliding to another day (the later day coming in from the side it lies on).
#include <optional>

#include "reports/TimelineLayout.hpp"

namespace quib {

struct TimelineMotion {
    enum class Kind { otherDay, still, ease };
    Kind kind = Kind::still;
    bool later = false;  // only for `otherDay`: the new day comes after the old one

    static TimelineMotion otherDay(bool later) { return {Kind::otherDay, later}; }
    static TimelineMotion still() { return {Kind::still, false}; }
    static TimelineMotion ease() { return {Kind::ease, false}; }

    // `still` without a previous layout or when nothing changed.
    static TimelineMotion between(const std::optional<TimelineLayout>& previous,
                                  const TimelineLayout& next);

    friend bool operator==(const TimelineMotion&, const TimelineMotion&) = default;
};

}  // namespace quib
