#include "reports/TimelineMotion.hpp"

namespace quib {

TimelineMotion TimelineMotion::between(const std::optional<TimelineLayout>& previous,
                                       const TimelineLayout& next) {
    if (!previous) return still();
    if (previous->day == next.day) return *previous == next ? still() : ease();
    // The keys' text order is the calendar's.
    return otherDay(previous->day < next.day);
}

}  // namespace quib
