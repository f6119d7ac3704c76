#include "model/EntrySheetTime.hpp"

#include <chrono>

#include "model/EntryValidation.hpp"

namespace quib {

namespace {

std::chrono::sys_days civilDay(const CivilDateTime& f) {
    return std::chrono::sys_days{std::chrono::year{f.year} / std::chrono::month{unsigned(f.month)} /
                                 std::chrono::day{unsigned(f.day)}};
}

}  // namespace

Instant EntrySheetTime::combine(Instant day, Instant time, const Calendar& calendar) {
    if (calendar.startOfDay(day) == calendar.startOfDay(time)) return time;
    const CivilDateTime t = calendar.fields(time);
    const CivilDateTime d = calendar.fields(day);
    const auto placed = calendar.instant(d.year, d.month, d.day, t.hour, t.minute, t.second);
    if (!placed) return day;
    return *placed + Milliseconds{t.millisecond};
}

Instant EntrySheetTime::wholeMinute(Instant instant, const Calendar& calendar) {
    const CivilDateTime f = calendar.fields(instant);
    return instant - Milliseconds{std::int64_t{f.second} * 1000 + f.millisecond};
}

int EntrySheetTime::days(Instant from, Instant to, const Calendar& calendar) {
    return static_cast<int>(
        (civilDay(calendar.fields(to)) - civilDay(calendar.fields(from))).count());
}

Instant EntrySheetTime::end(Instant settingTime, Instant current, Instant start,
                            const Calendar& calendar) {
    const int apart = days(start, current, calendar);
    const bool follows =
        apart == 0 || (apart == 1 && current < calendar.addingDays(start, 1));
    if (!follows) return combine(current, settingTime, calendar);
    return EntryValidation::endRolledPastMidnight(combine(start, settingTime, calendar), start,
                                                  calendar);
}

}  // namespace quib
