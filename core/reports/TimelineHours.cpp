#include "reports/TimelineHours.hpp"

#include <algorithm>
#include <limits>

namespace quib {

Instant TimelineHours::date(std::int64_t hour, Instant of, const Calendar& calendar) {
    const Instant dayStart = calendar.startOfDay(of);
    // Further than an int of days reaches is far outside any calendar; held there, the day
    // arithmetic below cannot overflow.
    constexpr std::int64_t reach = 24 * static_cast<std::int64_t>(std::numeric_limits<int>::max());
    hour = std::clamp(hour, -reach, reach);
    const std::int64_t days = hour >= 0 ? hour / 24 : -((-(hour + 1)) / 24) - 1;
    const int hourOfDay = static_cast<int>(hour - 24 * days);
    const auto dayCount = static_cast<int>(days);
    const Instant base = days == 0 ? dayStart : calendar.addingDays(dayStart, dayCount);
    const CivilDateTime day = calendar.fields(base);
    const std::optional<Instant> found = calendar.instant(day.year, day.month, day.day, hourOfDay);
    return found ? *found : base + std::chrono::hours(hourOfDay);
}

}  // namespace quib
