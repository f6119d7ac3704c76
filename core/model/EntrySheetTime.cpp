/*
 * Moves times of day between calendar days and decides where an end lands. `end` and
 * `endAfterStartTimeChange` both ask `follows` whether the end belongs to the start's day; if so,
 * `combine` puts the time on that day and `EntryValidation::endRolledPastMidnight` moves it on
 * when it falls before the start.
 */
#include "model/EntrySheetTime.hpp"

#include <chrono>

#include "model/EntryValidation.hpp"

namespace quib {

namespace {

// Counting in civil dates makes a day of 23 or 25 hours still count as one.
std::chrono::sys_days civilDay(const CivilDateTime& f) {
    return std::chrono::sys_days{std::chrono::year{f.year} / std::chrono::month{unsigned(f.month)} /
                                 std::chrono::day{unsigned(f.day)}};
}

}  // namespace

Instant EntrySheetTime::combine(Instant day, Instant time, const Calendar& calendar) {
    // Returning the instant untouched keeps the chosen pass of a repeated hour, which rebuilding
    // it from its fields would lose.
    if (calendar.startOfDay(day) == calendar.startOfDay(time)) return time;
    const CivilDateTime t = calendar.fields(time);
    const CivilDateTime d = calendar.fields(day);
    const auto placed = calendar.instant(d.year, d.month, d.day, t.hour, t.minute, t.second);
    if (!placed) return day;
    return *placed + Milliseconds{t.millisecond};
}

Instant EntrySheetTime::wholeMinute(Instant instant, const Calendar& calendar) {
    const CivilDateTime f = calendar.fields(instant);
    // Subtracting, rather than rebuilding from fields, likewise stays in the same pass of a
    // repeated hour.
    return instant - Milliseconds{std::int64_t{f.second} * 1000 + f.millisecond};
}

int EntrySheetTime::days(Instant from, Instant to, const Calendar& calendar) {
    return static_cast<int>(
        (civilDay(calendar.fields(to)) - civilDay(calendar.fields(from))).count());
}

Instant EntrySheetTime::end(Instant settingTime, Instant current, Instant start,
                            const Calendar& calendar) {
    if (!follows(current, start, calendar)) return combine(current, settingTime, calendar);
    // With a start at 22:00 and an end at 01:00 the next day, setting 23:00 gives 23:00 on the
    // start's day, while setting 02:00 rolls to the next day.
    return EntryValidation::endRolledPastMidnight(combine(start, settingTime, calendar), start,
                                                  calendar);
}

bool EntrySheetTime::follows(Instant end, Instant start, const Calendar& calendar) {
    const int apart = days(start, end, calendar);
    // For a start at 22:00, an end at 01:00 the next day follows; one at 23:00 the next day does
    // not, being over a day later.
    return apart == 0 || (apart == 1 && end < calendar.addingDays(start, 1));
}

bool EntrySheetTime::sameTimeOfDay(Instant a, Instant b, const Calendar& calendar) {
    const CivilDateTime x = calendar.fields(a);
    const CivilDateTime y = calendar.fields(b);
    return x.hour == y.hour && x.minute == y.minute;
}

Instant EntrySheetTime::stepTime(Instant time, int minutes, const Calendar& calendar) {
    // Minutes are absolute: a clock change does not lengthen or shorten one.
    return wholeMinute(time, calendar) + std::chrono::minutes{minutes};
}

Instant EntrySheetTime::stepDay(Instant day, int days, const Calendar& calendar) {
    return calendar.addingDays(calendar.startOfDay(day), days);
}

Instant EntrySheetTime::endAfterStartTimeChange(Instant oldStart, Instant newStart, Instant current,
                                                const Calendar& calendar) {
    // Tested against the old start, since the new one may lie on another day. If 09:00 to 10:00
    // gets a start of 11:00, the end rolls to 10:00 the next day.
    if (!follows(current, oldStart, calendar)) return current;
    return EntryValidation::endRolledPastMidnight(combine(newStart, current, calendar), newStart,
                                                  calendar);
}

}  // namespace quib
